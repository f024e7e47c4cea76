// SPDX-License-Identifier: GPL-3.0-or-later
// TExtBitmap as a container and its image operations, each checked against a
// per-pixel reference written here from the definition.

#include "imaging/ExtBitmap.h"

#include "platform/ParallelRows.h"
#include "tests/imaging/ExtBitmapFixtures.h"

#include <algorithm>
#include <random>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kestrava {
namespace {

using test::PixelBytes;
using test::RandomImage;
using ::testing::HasSubstr;

// The weights add up to 26 - 10 = 16, which is 1 << 4, so with a shift of 4 a flat area keeps its
// value.
constexpr std::array<int, 9> kSharpen{-1, -1, -1, -2, 26, -2, -1, -1, -1};
// These add up to 16 - 8 = 8, or 1 << 3, and so belong with a shift of 3. A changed weight needs
// its shift checked as well.
constexpr std::array<int, 9> kSharpenMore{-1, -1, -1, -1, 16, -1, -1, -1, -1};

// Right for 8-bit and 24-bit images only; a 32-bit or packed image would also get 1, so callers
// must keep to the two plain formats.
int BytesPerPixel(const TExtBitmap& image) {
    return image.PixelFormat() == TPixelFormat::pf24bit ? 3 : 1;
}

// The definition: out(x, y, c) = clamp(sum w(i, j) in(x + i - 1, y + j - 1, c)
// >> shift, 0, 255) inside; the outermost rows and columns keep their values.
TExtBitmap ReferenceConvolve(const TExtBitmap& in, const std::array<int, 9>& w, int shift) {
    // The copy supplies the border pixels. The loops read from the input alone, so a result
    // already written can't leak into its neighbour's sum.
    TExtBitmap out = in;
    const int bpp = BytesPerPixel(in);
    for (int y = 1; y + 1 < in.Height(); ++y)
        for (int x = 1; x + 1 < in.Width(); ++x)
            for (int c = 0; c < bpp; ++c) {
                // Wide enough for the largest kernel below, where a single product reaches 2^30 x
                // 255, about 2^38.
                long long sum = 0;
                for (int j = 0; j < 3; ++j)
                    for (int i = 0; i < 3; ++i)
                        sum += static_cast<long long>(w[static_cast<std::size_t>(3 * j + i)]) *
                               in.ScanLine(y + j - 1)[(x + i - 1) * bpp + c];
                // The shift rounds towards minus infinity, not towards zero: a sum of -1 shifted
                // by 4 stays -1, and 1400 shifted by 4 gives 87. A division would differ for
                // negative sums, though the clamp then turns those into 0.
                sum >>= shift;
                out.ScanLine(y)[x * bpp + c] =
                    static_cast<std::uint8_t>(std::clamp<long long>(sum, 0, 255));
            }
    return out;
}

// Restores the automatic thread count however a test ends.
struct TThreadCount {
    // Must be a named local variable: a temporary would be destroyed at the end of its statement
    // and put the count back before the test body ran.
    explicit TThreadCount(int threads) { SetParallelRowsThreads(threads); }
    ~TThreadCount() { SetParallelRowsThreads(0); }
};

// --- Container -----------------------------------------------------------------------

TEST(ExtBitmapContainer, RowBytesPerFormat) {
    struct Row {
        int width;
        TPixelFormat format;
        std::size_t bytes;
    };
    // Packed widths round up to whole bytes: 9 one-bit pixels need 2 bytes, and 3 four-bit pixels
    // are 12 bits, also 2 bytes. A negative width counts as an empty row. The last width would
    // take 4700 bytes in a BMP file, where rows are padded to multiples of four.
    const Row rows[] = {
        {9, TPixelFormat::pf1bit, 2},
        {8, TPixelFormat::pf1bit, 1},
        {3, TPixelFormat::pf4bit, 2},
        {3, TPixelFormat::pf8bit, 3},
        {3, TPixelFormat::pf24bit, 9},
        {3, TPixelFormat::pf32bit, 12},
        {0, TPixelFormat::pf24bit, 0},
        {-4, TPixelFormat::pf8bit, 0},
        // 24-bit rows of 1566 pixels hold 4698 bytes with no padding in memory.
        {1566, TPixelFormat::pf24bit, 4698},
    };
    for (const auto& row : rows)
        EXPECT_EQ(TExtBitmap::RowBytesFor(row.width, row.format), row.bytes) << row.width;
}

// An 8-bit image has a usable palette from construction on, with entry i holding the grey i, so
// pixel values can be read as grey levels without a SetPalette call.
TEST(ExtBitmapContainer, NewImageIsZeroedWithGreyRamp) {
    TExtBitmap image(5, 4, TPixelFormat::pf8bit);
    EXPECT_EQ(image.Width(), 5);
    EXPECT_EQ(image.Height(), 4);
    EXPECT_EQ(image.Pixels().size(), 20u);
    EXPECT_TRUE(
        std::all_of(image.Pixels().begin(), image.Pixels().end(), [](auto b) { return b == 0; }));
    EXPECT_TRUE(image.HasPalette());
    EXPECT_EQ(image.Palette(), TExtBitmap::GreyRamp());
    EXPECT_EQ(image.Palette()[77], (TPaletteEntry{77, 77, 77}));
    // Rows are contiguous: row r starts r x RowBytes after row 0.
    EXPECT_EQ(image.ScanLine(3) - image.ScanLine(0), 15);
}

TEST(ExtBitmapContainer, SetSizeKeepsWhatFitsAndZeroesTheRest) {
    TExtBitmap image = RandomImage(4, 3, TPixelFormat::pf24bit);
    const TExtBitmap before = image;
    // The row length goes from 12 to 18 bytes, so the kept part of row 1 has to move from byte 12
    // to byte 18 of the buffer. Copying the old buffer straight through would shear the picture.
    image.SetSize(6, 2);
    ASSERT_EQ(image.Pixels().size(), 36u);
    for (int y = 0; y < 2; ++y) {
        // The first 12 bytes are the four old pixels; the loop after this one covers the two new
        // columns.
        for (int b = 0; b < 12; ++b)
            EXPECT_EQ(image.ScanLine(y)[b], before.ScanLine(y)[b]);
        for (int b = 12; b < 18; ++b)
            EXPECT_EQ(image.ScanLine(y)[b], 0);
    }
    // Growing only the height must leave the earlier rows in place and clear the added ones, of
    // which row 4 is the last.
    image.SetHeight(5);
    EXPECT_EQ(image.ScanLine(4)[0], 0);
    EXPECT_EQ(image.ScanLine(1)[5], before.ScanLine(1)[5]);

    // Negative sizes are taken as zero and do not throw.
    image.SetSize(-3, -1);
    EXPECT_EQ(image.Width(), 0);
    EXPECT_EQ(image.Height(), 0);
    EXPECT_TRUE(image.Empty());

    // One zero dimension is enough to make the image empty and release its claim to any pixels.
    TExtBitmap other(7, 7, TPixelFormat::pf8bit);
    other.SetHeight(0);
    EXPECT_TRUE(other.Empty());
    EXPECT_TRUE(other.Pixels().empty());
}

// The pixel buffer keeps its memory when it shrinks: what grows back into
// it, and what Reset makes in it, must be zero, not the pixels that were
// there. ResetForOverwrite makes the same picture for a caller that writes
// every byte.
TEST(ExtBitmapContainer, PixelsGrownBackIntoTheBufferAreZeroUnlessForOverwrite) {
    for (const TPixelFormat format : {TPixelFormat::pf8bit, TPixelFormat::pf24bit}) {
        TExtBitmap image = RandomImage(64, 40, format, 3);
        // With the lowest bit set in each byte, any old pixel that survives the shrinking and
        // growing shows up as non-zero.
        for (auto& b : image.Pixels())
            b = static_cast<std::uint8_t>(b | 1); // no zero byte
        image.SetHeight(1);
        image.SetHeight(40);
        // Rows 1 to 39 were cut off and came back, hence 39 row lengths from the start of row 1.
        EXPECT_TRUE(std::all_of(image.ScanLine(1), image.ScanLine(1) + 39 * image.RowBytes(),
                                [](std::uint8_t b) { return b == 0; }));
        EXPECT_NE(image.ScanLine(0)[0], 0) << "the row kept";
        for (auto& b : image.Pixels())
            b = 0xFF;
        // Size and format are the same as before, so this also catches a Reset that would skip the
        // clearing when nothing about the shape changes.
        image.Reset(64, 40, format);
        EXPECT_TRUE(std::all_of(image.Pixels().begin(), image.Pixels().end(),
                                [](std::uint8_t b) { return b == 0; }));
        // An all-black palette differs from the grey ramp, so the palette check below can only
        // pass if ResetForOverwrite builds the ramp again.
        image.SetPalette(TPalette{});
        // Only the shape and palette are checked from here on. The pixel values are left out
        // because the caller is expected to write them, and a test must not rely on them.
        image.ResetForOverwrite(30, 7, TPixelFormat::pf8bit);
        EXPECT_EQ(image.Width(), 30);
        EXPECT_EQ(image.Height(), 7);
        EXPECT_EQ(image.PixelFormat(), TPixelFormat::pf8bit);
        EXPECT_EQ(image.Pixels().size(), 210u);
        EXPECT_TRUE(image.HasPalette());
        EXPECT_EQ(image.Palette(), TExtBitmap::GreyRamp());
        // Going to a format without a palette also has to drop the one the 8-bit picture had.
        image.ResetForOverwrite(5, 2, TPixelFormat::pf24bit);
        EXPECT_EQ(image.RowBytes(), 15u);
        EXPECT_FALSE(image.HasPalette());
    }
}

TEST(ExtBitmapContainer, ShrinkingAPackedRowClearsBitsPastTheLastPixel) {
    TExtBitmap image(8, 1, TPixelFormat::pf1bit);
    image.ScanLine(0)[0] = 0xFF;
    // The leftmost pixel sits in the highest bit, so three pixels keep 1110 0000, which is 0xE0.
    // The five bits behind them share the byte and would otherwise stay set.
    image.SetWidth(3);
    EXPECT_EQ(image.ScanLine(0)[0], 0xE0);
    // The byte count is 1 for both widths, so no new memory is zeroed here; the result depends on
    // the clearing done when the row shrank.
    image.SetWidth(8); // the pixels that come back are new, so zero
    EXPECT_EQ(image.ScanLine(0)[0], 0xE0);
}

TEST(ExtBitmapContainer, AssignCopiesAndStaysIndependent) {
    TExtBitmap a = RandomImage(3, 3, TPixelFormat::pf8bit);
    TPalette palette = TExtBitmap::GreyRamp();
    // One entry that differs from the grey ramp is needed to tell a copied palette from a freshly
    // built default one.
    palette[1] = {9, 8, 7};
    a.SetPalette(palette);
    TExtBitmap b;
    b.Assign(a);
    EXPECT_EQ(PixelBytes(b), PixelBytes(a));
    EXPECT_EQ(b.Palette()[1], (TPaletteEntry{9, 8, 7}));
    // Flipping all bits guarantees a different value, whatever the random byte was. If the two
    // images shared a buffer, both would change and the check would fail.
    b.ScanLine(0)[0] ^= 0xFF;
    EXPECT_NE(b.ScanLine(0)[0], a.ScanLine(0)[0]);
}

TEST(ExtBitmapContainer, SetPaletteWithFewerEntriesClearsTheRest) {
    TExtBitmap image(1, 1, TPixelFormat::pf8bit);
    // The source has a grey at index 16 as well, so a black entry there shows that the count was
    // obeyed and the rest cleared.
    image.SetPalette(TExtBitmap::GreyRamp(), 16);
    EXPECT_EQ(image.Palette()[15], (TPaletteEntry{15, 15, 15}));
    EXPECT_EQ(image.Palette()[16], (TPaletteEntry{0, 0, 0}));
}

TEST(ExtBitmapContainer, ResetEmptiesAndRebuilds) {
    TExtBitmap image = RandomImage(4, 4, TPixelFormat::pf8bit);
    // With the palette gone beforehand, the grey ramp found at the end must come from Reset and
    // can't be a leftover.
    image.RemovePalette();
    // The new picture needs 2 x 3 x 3 = 18 bytes, more than the 16 random ones held before, so
    // both reused and added bytes must turn out zero.
    image.Reset(2, 3, TPixelFormat::pf24bit);
    EXPECT_EQ(image.PixelFormat(), TPixelFormat::pf24bit);
    EXPECT_EQ(image.Pixels().size(), 18u);
    EXPECT_TRUE(
        std::all_of(image.Pixels().begin(), image.Pixels().end(), [](auto b) { return b == 0; }));
    image.Reset(2, 2, TPixelFormat::pf8bit);
    EXPECT_TRUE(image.HasPalette());
    EXPECT_EQ(image.Palette(), TExtBitmap::GreyRamp());
}

// --- Pixel format ----------------------------------------------------------------------

TEST(ExtBitmapFormat, PaletteImageBecomesItsPaletteColours) {
    TExtBitmap image(2, 1, TPixelFormat::pf8bit);
    TPalette palette = TExtBitmap::GreyRamp();
    // Palette entries are listed red, green, blue while pixels are stored blue, green, red, so
    // this entry appears reversed in the 24-bit row. Its three values differ to make a swapped
    // order visible.
    palette[5] = {200, 100, 50};
    image.SetPalette(palette);
    image.ScanLine(0)[0] = 5;
    // Entry 6 is still the ramp's grey, giving 6 in all three bytes.
    image.ScanLine(0)[1] = 6;
    image.SetPixelFormat(TPixelFormat::pf24bit);
    ASSERT_EQ(image.PixelFormat(), TPixelFormat::pf24bit);
    const std::uint8_t* row = image.ScanLine(0);
    EXPECT_EQ(std::vector<int>(row, row + 6), (std::vector<int>{50, 100, 200, 6, 6, 6})); // B, G, R
}

TEST(ExtBitmapFormat, ColourToGreyUsesTheWeightedSum) {
    struct Row {
        std::uint8_t blue, green, red, grey;
    };
    // (11 B + 59 G + 30 R) / 100, rounded down.
    const Row rows[] = {{255, 0, 0, 28},
                        {0, 255, 0, 150},
                        {0, 0, 255, 76},
                        {255, 255, 255, 255},
                        {0, 0, 0, 0},
                        {10, 20, 30, 21}};
    // The sum is formed before the one division. The mixed colour gives 110 + 1180 + 900 = 2190,
    // so 21. White gives 255, whereas rounding each channel on its own would add 28 + 150 + 76 and
    // end at 254.
    for (const TPixelFormat from : {TPixelFormat::pf24bit, TPixelFormat::pf32bit}) {
        TExtBitmap image(static_cast<int>(std::size(rows)), 1, from);
        // A 32-bit pixel has a fourth byte, left zero here, which takes no part in the grey.
        const std::size_t bpp = from == TPixelFormat::pf24bit ? 3 : 4;
        for (std::size_t i = 0; i < std::size(rows); ++i) {
            image.ScanLine(0)[bpp * i] = rows[i].blue;
            image.ScanLine(0)[bpp * i + 1] = rows[i].green;
            image.ScanLine(0)[bpp * i + 2] = rows[i].red;
        }
        // Converts a copy, because the original is still needed in colour for ConvertToGreyscale,
        // which must give the same bytes.
        TExtBitmap viaFormat = image;
        viaFormat.SetPixelFormat(TPixelFormat::pf8bit);
        EXPECT_EQ(viaFormat.Palette(), TExtBitmap::GreyRamp());
        for (std::size_t i = 0; i < std::size(rows); ++i)
            EXPECT_EQ(viaFormat.ScanLine(0)[i], rows[i].grey) << i;
        // ConvertToGreyscale acts on 24-bit images only; the next test pins down that a 32-bit one
        // is left as it is.
        if (from == TPixelFormat::pf24bit) {
            image.ConvertToGreyscale();
            ASSERT_EQ(image.PixelFormat(), TPixelFormat::pf8bit);
            EXPECT_TRUE(image.HasPalette());
            EXPECT_EQ(PixelBytes(image), PixelBytes(viaFormat));
        }
    }
}

TEST(ExtBitmapFormat, ConvertToGreyscaleLeavesOtherFormatsAlone) {
    for (const TPixelFormat format :
         {TPixelFormat::pf8bit, TPixelFormat::pf32bit, TPixelFormat::pf4bit}) {
        TExtBitmap image = RandomImage(5, 3, format);
        const auto before = PixelBytes(image);
        // An unsuitable format is ignored without an exception here, unlike in the sharpening and
        // rotating methods, which throw.
        image.ConvertToGreyscale();
        EXPECT_EQ(image.PixelFormat(), format);
        EXPECT_EQ(PixelBytes(image), before);
    }
}

TEST(ExtBitmapFormat, TwentyFourAndThirtyTwoBitKeepTheColours) {
    TExtBitmap image = RandomImage(3, 2, TPixelFormat::pf24bit);
    const auto before = PixelBytes(image);
    image.SetPixelFormat(TPixelFormat::pf32bit);
    EXPECT_EQ(image.RowBytes(), 12u);
    // Compares the green byte of pixel (2, 1): offset 4 x 2 + 1 in its 32-bit row, and 9 + 6 + 1 =
    // 16 in the old 24-bit buffer, whose rows have no padding.
    EXPECT_EQ(image.ScanLine(1)[4 * 2 + 1], before[3 * 3 + 3 * 2 + 1]);
    // The way back must drop exactly the fourth byte of each pixel, so the round trip loses
    // nothing.
    image.SetPixelFormat(TPixelFormat::pf24bit);
    EXPECT_EQ(PixelBytes(image), before);
}

TEST(ExtBitmapFormat, PackedImagesUnpackThroughTheirPalette) {
    TExtBitmap image(3, 1, TPixelFormat::pf4bit);
    TPalette palette{};
    palette[1] = {10, 20, 30};
    palette[15] = {1, 2, 3};
    image.SetPalette(palette, 16);
    // The left pixel is in the high half of the byte. With three pixels the low half of the second
    // byte is unused and must not turn into a fourth.
    image.ScanLine(0)[0] = 0x1F; // pixels 1, 15
    image.ScanLine(0)[1] = 0x10; // pixel 1
    // The two targets are reached differently: 8-bit keeps the indices and takes the palette
    // along, while 24-bit looks each index up and writes its colour. A copy is used so that both
    // start from the packed image.
    TExtBitmap eight = image;
    eight.SetPixelFormat(TPixelFormat::pf8bit);
    EXPECT_EQ(std::vector<int>(eight.ScanLine(0), eight.ScanLine(0) + 3),
              (std::vector<int>{1, 15, 1}));
    EXPECT_EQ(eight.Palette()[15], (TPaletteEntry{1, 2, 3}));
    image.SetPixelFormat(TPixelFormat::pf24bit);
    EXPECT_EQ(std::vector<int>(image.ScanLine(0), image.ScanLine(0) + 9),
              (std::vector<int>{30, 20, 10, 3, 2, 1, 30, 20, 10}));
}

TEST(ExtBitmapFormat, SetGreyPaletteOnlyForEightBitWithPalette) {
    TExtBitmap image(2, 2, TPixelFormat::pf8bit);
    TPalette palette{};
    palette[3] = {1, 1, 1};
    image.SetPalette(palette);
    image.SetGreyPalette();
    EXPECT_EQ(image.Palette(), TExtBitmap::GreyRamp());

    TExtBitmap colour(2, 2, TPixelFormat::pf24bit);
    // A 24-bit image can hold a palette when given one, and SetGreyPalette must leave it alone
    // because its pixels are not indices.
    colour.SetPalette(palette);
    colour.SetGreyPalette();
    EXPECT_EQ(colour.Palette(), palette);
}

// --- Convolution and sharpening ----------------------------------------------------------

TEST(ExtBitmapConvolve, MatchesTheDefinitionForEveryKernelWidth) {
    struct Row {
        const char* why;
        std::array<int, 9> weights;
        int shift;
    };
    // Most of these rows stress one property of the sum. In the limiting kernel the centre alone
    // can give 40 x 255 >> 2 = 2550 and the neighbours -36 x 255 >> 2 = -2295. In the asymmetric
    // one, weight 1 belongs to the upper left neighbour, so a mirrored or transposed kernel gives
    // other values. The identity must return the input with a shift of 0.
    const Row rows[] = {
        {"Sharpen kernel", kSharpen, 4},
        {"Sharpen more kernel", kSharpenMore, 3},
        {"results above 255 and below 0 are limited", {0, -9, 0, -9, 40, -9, 0, -9, 0}, 2},
        {"asymmetric weights keep their places", {1, 2, 3, 4, 5, 6, 7, 8, 9}, 5},
        {"sums beyond 16 bits", {300, -200, 100, 0, 50, 0, -100, 200, -300}, 7},
        {"sums beyond 32 bits",
         {1 << 30, -(1 << 30), 1 << 29, 7, 1 << 30, 3, -(1 << 29), 1, 1},
         30},
        {"identity", {0, 0, 0, 0, 1, 0, 0, 0, 0}, 0},
    };
    for (const auto& row : rows)
        for (const TPixelFormat format : {TPixelFormat::pf8bit, TPixelFormat::pf24bit})
            for (const int width : {3, 37, 70}) {
                // Width 3 leaves a single inner column, the smallest case that changes anything.
                // The other widths give longer rows, of 37 and 70 bytes in 8-bit and 111 and 210
                // in 24-bit, so code that works in blocks meets different remainders.
                const TExtBitmap original =
                    RandomImage(width, 9, format, static_cast<unsigned>(width));
                TExtBitmap image = original;
                image.Convolve3x3(row.weights, row.shift);
                EXPECT_EQ(PixelBytes(image),
                          PixelBytes(ReferenceConvolve(original, row.weights, row.shift)))
                    << row.why << ", width " << width;
            }
}

TEST(ExtBitmapConvolve, ResultDoesNotDependOnTheThreadCount) {
    // Each result row needs the unsharpened rows above and below it. Where the shares of two
    // threads meet, a neighbour that was already overwritten would show up as a difference from
    // the reference.
    const TExtBitmap original = RandomImage(101, 523, TPixelFormat::pf24bit, 7);
    // This also fixes what the two named methods compute: Sharpen is the first kernel with shift
    // 4, SharpenMore the second with shift 3.
    const auto expected = PixelBytes(ReferenceConvolve(original, kSharpen, 4));
    const auto expectedMore = PixelBytes(ReferenceConvolve(original, kSharpenMore, 3));
    for (const int threads : {1, 2, 3, 7}) {
        // Lives for one pass of the loop, so the automatic count is back before the next value is
        // set.
        TThreadCount count(threads);
        TExtBitmap image = original;
        image.Sharpen();
        EXPECT_EQ(PixelBytes(image), expected) << threads << " threads";
        image = original;
        image.SharpenMore();
        EXPECT_EQ(PixelBytes(image), expectedMore) << threads << " threads";
    }
}

TEST(ExtBitmapConvolve, UniformImageKeepsItsValue) {
    for (const TPixelFormat format : {TPixelFormat::pf8bit, TPixelFormat::pf24bit}) {
        TExtBitmap image(20, 10, format);
        std::fill(image.Pixels().begin(), image.Pixels().end(), 173);
        // Inside, Sharpen gives 173 x 16 >> 4 and SharpenMore 173 x 8 >> 3, both 173 again, and
        // the border is not touched. A kernel whose weights don't match its shift would brighten
        // or darken the picture.
        image.Sharpen();
        image.SharpenMore();
        EXPECT_TRUE(std::all_of(
            image.Pixels().begin(), image.Pixels().end(), [](auto b) { return b == 173; }));
    }
}

TEST(ExtBitmapConvolve, TooFewRowsLeaveTheImageUnchanged) {
    // With two rows no pixel has a neighbour both above and below, so the convolution has nothing
    // to write.
    TExtBitmap two = RandomImage(10, 2, TPixelFormat::pf8bit);
    const auto twoBefore = PixelBytes(two);
    two.Sharpen();
    EXPECT_EQ(PixelBytes(two), twoBefore);

    // The fixed filter needs five rows, the convolution three.
    TExtBitmap four = RandomImage(10, 4, TPixelFormat::pf8bit);
    const auto fourBefore = PixelBytes(four);
    // ReferenceConvolve knows nothing of the five-row limit and would change this image, so
    // comparisons of SharpenMore with it need at least five rows.
    four.SharpenMore();
    EXPECT_EQ(PixelBytes(four), fourBefore);
    // Reuses the image that SharpenMore left alone; four rows give Sharpen two inner rows to
    // change.
    four.Sharpen();
    EXPECT_NE(PixelBytes(four), fourBefore);
}

TEST(ExtBitmapConvolve, SharpenMoreIsStrongerThanSharpen) {
    // A vertical step from 100 to 150: both filters overshoot on either
    // side, SharpenMore by more.
    TExtBitmap step(8, 6, TPixelFormat::pf8bit);
    // Six rows satisfy the five-row minimum of SharpenMore, and row 2, which is checked below, is
    // an inner one.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            step.ScanLine(y)[x] = x < 4 ? 100 : 150;
    TExtBitmap sharp = step, sharper = step;
    sharp.Sharpen();
    sharper.SharpenMore();
    // At column 3 the right-hand neighbours are 50 brighter. Sharpen gives (1600 - 4 x 50) >> 4 =
    // 87 and SharpenMore (800 - 3 x 50) >> 3 = 81. At column 4 the signs turn round: 2600 >> 4 =
    // 162 and 1350 >> 3 = 168.
    EXPECT_LT(sharp.ScanLine(2)[3], 100);
    EXPECT_GT(sharp.ScanLine(2)[4], 150);
    EXPECT_LT(sharper.ScanLine(2)[3], sharp.ScanLine(2)[3]);
    EXPECT_GT(sharper.ScanLine(2)[4], sharp.ScanLine(2)[4]);
}

TEST(ExtBitmapConvolve, OtherFormatsAreRefusedAndLeftUnchanged) {
    struct Row {
        const char* operation;
        void (*run)(TExtBitmap&);
        const char* message;
    };
    // The three sharpening methods share one message, while FixedFilter and Rotate name
    // themselves. The texts are compared in full, so a changed wording has to be changed here too.
    const Row rows[] = {
        {"Sharpen",
         [](TExtBitmap& i) { i.Sharpen(); },
         "Error: Sharpen called without 8-bit or 24-bit pixels."},
        {"Convolve3x3",
         [](TExtBitmap& i) { i.Convolve3x3(kSharpen, 4); },
         "Error: Sharpen called without 8-bit or 24-bit pixels."},
        {"SharpenMore",
         [](TExtBitmap& i) { i.SharpenMore(); },
         "Error: Sharpen called without 8-bit or 24-bit pixels."},
        {"FixedFilter",
         [](TExtBitmap& i) { i.FixedFilter(10); },
         "Error: FixedFilter called without 8-bit or 24-bit pixels."},
        {"Rotate",
         [](TExtBitmap& i) { i.Rotate(); },
         "Error: Rotate called without 8-bit or 24-bit pixels."},
    };
    for (const auto& row : rows)
        for (const TPixelFormat format :
             {TPixelFormat::pf1bit, TPixelFormat::pf4bit, TPixelFormat::pf32bit}) {
            // Also refused when the image is too small to change.
            TExtBitmap image = RandomImage(6, 2, format);
            // Two rows would be left unchanged in a supported format as well. The exception
            // therefore has to come from a format check made before any early return for small
            // images.
            const auto before = PixelBytes(image);
            try {
                row.run(image);
                // Reached only if nothing was thrown. It records the failure without leaving the
                // test, so the remaining formats and operations still run.
                ADD_FAILURE() << row.operation << " accepted format " << static_cast<int>(format);
            } catch (const EInvalidGraphicOperation& e) {
                EXPECT_STREQ(e.what(), row.message) << row.operation;
            }
            EXPECT_EQ(PixelBytes(image), before);
            EXPECT_EQ(image.PixelFormat(), format);
        }
}

TEST(ExtBitmapConvolve, UnknownFixedFilterIsRefused) {
    TExtBitmap image = RandomImage(6, 6, TPixelFormat::pf8bit);
    const auto before = PixelBytes(image);
    // The image is 8-bit and large enough, which leaves the filter number as the only reason for
    // the refusal.
    EXPECT_THROW(image.FixedFilter(3), EInvalidGraphicOperation);
    EXPECT_EQ(PixelBytes(image), before);
}

TEST(ExtBitmapConvolve, ShiftOutsideTheIntegerWidthIsRefused) {
    TExtBitmap image = RandomImage(6, 6, TPixelFormat::pf8bit);
    // Together with the kernel table above, which uses shifts of 0 and 30, these two values mark
    // both ends of the accepted range.
    EXPECT_THROW(image.Convolve3x3(kSharpen, -1), EInvalidGraphicOperation);
    EXPECT_THROW(image.Convolve3x3(kSharpen, 31), EInvalidGraphicOperation);
}

// --- Rotate and Negative ------------------------------------------------------------------

TEST(ExtBitmapRotate, TurnsByHalfATurn) {
    for (const TPixelFormat format : {TPixelFormat::pf8bit, TPixelFormat::pf24bit})
        for (const int width : {1, 2, 3, 7})
            for (const int height : {3, 4, 131}) {
                // Odd heights have a middle row that must be reversed within itself, such as row
                // 65 of 131; width 1 leaves only the exchange of rows. Heights start at 3 because
                // two-row images are not turned.
                const TExtBitmap original =
                    RandomImage(width, height, format, static_cast<unsigned>(height + width));
                const int bpp = BytesPerPixel(original);
                for (const int threads : {1, 3}) {
                    TThreadCount count(threads);
                    TExtBitmap image = original;
                    image.Rotate();
                    for (int y = 0; y < height; ++y)
                        for (int x = 0; x < width; ++x)
                            for (int c = 0; c < bpp; ++c)
                                ASSERT_EQ(
                                    image.ScanLine(y)[x * bpp + c],
                                    original.ScanLine(height - 1 - y)[(width - 1 - x) * bpp + c])
                                    << width << " x " << height << ", threads " << threads;
                    // Two half turns make a full one, so the original must come back exactly.
                    image.Rotate();
                    EXPECT_EQ(PixelBytes(image), PixelBytes(original));
                }
            }
}

TEST(ExtBitmapRotate, TwoRowsStayAsTheyAre) {
    TExtBitmap image = RandomImage(5, 2, TPixelFormat::pf24bit);
    const auto before = PixelBytes(image);
    // Returns quietly even though the format is supported, so callers can't take the absence of an
    // exception as proof that the picture was turned.
    image.Rotate();
    EXPECT_EQ(PixelBytes(image), before);
}

TEST(ExtBitmapNegative, InvertsEveryByteOfPlainFormats) {
    for (const TPixelFormat format : {TPixelFormat::pf8bit, TPixelFormat::pf24bit}) {
        const TExtBitmap original = RandomImage(5, 3, format);
        TExtBitmap image = original;
        TPalette palette = TExtBitmap::GreyRamp();
        // Differs from the ramp so that a palette that was inverted or rebuilt would be noticed.
        // For 8-bit images Negative changes the pixel values and leaves the colours they stand
        // for.
        palette[0] = {1, 2, 3};
        if (format == TPixelFormat::pf8bit) image.SetPalette(palette);
        image.Negative();
        for (std::size_t i = 0; i < image.Pixels().size(); ++i)
            ASSERT_EQ(image.Pixels()[i], 255 - original.Pixels()[i]);
        if (format == TPixelFormat::pf8bit) {
            EXPECT_EQ(image.Palette()[0], palette[0]);
        }
        // 255 - (255 - v) is v, so a second call restores the picture.
        image.Negative();
        EXPECT_EQ(PixelBytes(image), PixelBytes(original));
    }
    TExtBitmap packed = RandomImage(5, 3, TPixelFormat::pf4bit);
    const auto before = PixelBytes(packed);
    // Packed formats are left alone without an exception.
    packed.Negative();
    EXPECT_EQ(PixelBytes(packed), before);
}

// --- MergeOverlay ---------------------------------------------------------------------------

TEST(ExtBitmapMergeOverlay, NonBlackOverlayPixelsReplaceWithShifts) {
    // Wide enough for runs of black pixels to be skipped eight at a time,
    // with a remainder; lit pixels scattered so that some blocks hold one
    // pixel whose only non-zero byte is its red one.
    constexpr int kWidth = 29, kHeight = 4;
    // In each row lit pixels are 11 columns apart: row 0 has 0, 11 and 22, row 1 has 7 and 18.
    // Blocks of eight pixels with nothing lit therefore occur between them.
    const auto lit = [](int x, int y) { return (3 * x + y) % 11 == 0; };
    TExtBitmap overlay(kWidth, kHeight, TPixelFormat::pf24bit);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (lit(x, y)) {
                std::uint8_t* p = overlay.ScanLine(y) + 3 * x;
                // At odd columns blue and green are 0 and only red is set, as in (0, 0, 1) at
                // column 11 of row 0. Red is y + 1, at least 1, so a lit pixel can't come out
                // black and be taken for an empty one.
                p[0] = static_cast<std::uint8_t>(x % 2 ? 0 : x + 1);
                p[1] = static_cast<std::uint8_t>(x % 2 ? 0 : 2);
                p[2] = static_cast<std::uint8_t>(y + 1);
            }
    struct Row {
        const char* why;
        int rowShift;
        int columnShift;
    };
    const Row rows[] = {{"no shift", 0, 0},
                        {"overlay moves up", 1, 0},
                        {"overlay moves right", 0, 2},
                        {"both, negative", -2, -1},
                        {"right by more than a block", 0, 11},
                        {"beyond the image", 9, 0},
                        {"far left", 0, -99}};
    for (const auto& row : rows) {
        TExtBitmap target(kWidth, kHeight, TPixelFormat::pf24bit);
        // The overlay's values stop at 29, so 50 can't be mistaken for a copied byte.
        std::fill(target.Pixels().begin(), target.Pixels().end(), 50);
        MergeOverlay(target, overlay, row.rowShift, true, row.columnShift);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                // Maps back from the target: (x, y) takes the overlay's pixel (x - columnShift, y
                // + rowShift). With a column shift of 2, overlay column 0 lands in column 2; with
                // a row shift of 1, overlay row 1 lands in row 0.
                const int oy = y + row.rowShift, ox = x - row.columnShift;
                const std::uint8_t* p = target.ScanLine(y) + 3 * x;
                // Pixels shifted past an edge are dropped and do not wrap round to the other side.
                // The checks use the shifted position, because the overlay's colours were made
                // from its own coordinates.
                if (oy >= 0 && oy < kHeight && ox >= 0 && ox < kWidth && lit(ox, oy))
                    EXPECT_EQ(std::vector<int>(p, p + 3),
                              (std::vector<int>{ox % 2 ? 0 : ox + 1, ox % 2 ? 0 : 2, oy + 1}))
                        << row.why << " at " << x << "," << y;
                else
                    EXPECT_EQ(std::vector<int>(p, p + 3), (std::vector<int>{50, 50, 50}))
                        << row.why << " at " << x << "," << y;
            }
    }
}

TEST(ExtBitmapMergeOverlay, GreyTargetTakesTheOverlayGreyUnlessItShouldStandOut) {
    TExtBitmap overlay(3, 1, TPixelFormat::pf24bit);
    // Greys 28 (pure blue), 0 (black), 255 (white).
    overlay.ScanLine(0)[0] = 255;
    // Bytes 6 to 8 are the third pixel. The second stays black and has to let the target's 0x0F
    // through.
    std::fill(overlay.ScanLine(0) + 6, overlay.ScanLine(0) + 9, 255);
    TExtBitmap target(3, 1, TPixelFormat::pf8bit);
    std::fill(target.Pixels().begin(), target.Pixels().end(), 0x0F);
    // With the fourth argument false the target receives the overlay's own weighted grey, 11 x 255
    // / 100 = 28 for the blue pixel, whatever was there before.
    MergeOverlay(target, overlay, 0, false, 0);
    EXPECT_EQ(std::vector<int>(target.ScanLine(0), target.ScanLine(0) + 3),
              (std::vector<int>{28, 0x0F, 255}));
}

// Outlines on a grey picture (the Infrared product) must be seen whatever
// the picture is: an exclusive-or with their grey left them a median of 12
// grey levels from the picture around them. Drawn across a dark half, a
// bright half and a mid-grey band, each textured, every outline pixel is now
// at least 100 levels from the mean of the picture around it.
TEST(ExtBitmapMergeOverlay, OutlinesOnAGreyPictureStandOutFromIt) {
    constexpr int kWidth = 120, kHeight = 60;
    TExtBitmap picture(kWidth, kHeight, TPixelFormat::pf8bit);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const int base = x < 40 ? 35 : x < 80 ? 128 : 215;
            // The texture runs from -20 to 20, so the three parts span 15 to 55, 108 to 148 and
            // 195 to 235. None of the sums leaves the byte range, and the middle band has means
            // close to half-way, the hardest case for contrast.
            const int texture = static_cast<int>((x * 37 + y * 101) % 41) - 20;
            picture.ScanLine(y)[x] = static_cast<std::uint8_t>(base + texture);
        }
    TExtBitmap overlay(kWidth, kHeight, TPixelFormat::pf24bit);
    for (int x = 0; x < kWidth; ++x) { // a blue line (grey 28) and a yellow one (grey 227)
        overlay.ScanLine(20)[3 * x] = 255;
        overlay.ScanLine(40)[3 * x + 1] = overlay.ScanLine(40)[3 * x + 2] = 255;
    }
    // The untouched picture is kept: the means below are taken from it, since the merged one would
    // mix the lines into their own surroundings.
    TExtBitmap merged = picture;
    MergeOverlay(merged, overlay, 0, true, 0);
    std::vector<int> contrast;
    for (int y : {20, 40})
        for (int x = 0; x < kWidth; ++x) {
            int sum = 0, count = 0;
            // The same 9 x 9 window that the merge goes by, cut off at the edges. At column 0 only
            // 5 columns remain, so 45 pixels are averaged.
            for (int v = std::max(0, y - 4); v <= std::min(kHeight - 1, y + 4); ++v)
                for (int u = std::max(0, x - 4); u <= std::min(kWidth - 1, x + 4); ++u) {
                    sum += picture.ScanLine(v)[u];
                    ++count;
                }
            // Around a mean of 35 the line is white, 220 levels away. At a mean of 128 it is black
            // and still 128 away.
            contrast.push_back(std::abs(merged.ScanLine(y)[x] - sum / count));
        }
    EXPECT_GE(*std::min_element(contrast.begin(), contrast.end()), 100);
    // Everything but the outlines stays as it was.
    for (int y = 0; y < kHeight; ++y) {
        if (y == 20 || y == 40) continue;
        EXPECT_TRUE(
            std::equal(picture.ScanLine(y), picture.ScanLine(y) + kWidth, merged.ScanLine(y)))
            << y;
    }
}

// The grey that stands out is white where the picture's mean over the 9 x 9
// pixels around (clipped at the edges) is below half-way, else black: every
// pixel of pictures whose rows are padded, near the edges and inside, on
// greys whose means fall either side of half-way and on it.
TEST(ExtBitmapMergeOverlay, StandOutGreyFollowsTheMeanAroundEveryPixel) {
    // One generator serves the three widths without being seeded again, so each picture continues
    // the sequence and the test repeats exactly from run to run.
    std::mt19937 random(16);
    for (const int width : {9, 37, 64}) {
        constexpr int kHeight = 23;
        TExtBitmap picture(width, kHeight, TPixelFormat::pf8bit);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < width; ++x) // 127 and 128 in blocks: means near half-way
                picture.ScanLine(y)[x] = static_cast<std::uint8_t>(
                    (x / 5 + y / 3) % 3 == 0 ? 127 + random() % 2 : random() % 256);
        TExtBitmap overlay(width, kHeight, TPixelFormat::pf24bit);
        // Lighting the whole overlay makes each pixel of the result a decision of its own. It also
        // means that a merge taking its means from pixels it had already turned black or white
        // would go wrong.
        std::fill(overlay.Pixels().begin(), overlay.Pixels().end(), std::uint8_t{200});
        TExtBitmap merged = picture;
        MergeOverlay(merged, overlay, 0, true, 0);
        TExtBitmap listed = picture;
        // The list form has to decide from the same means as the layer form, so both are held
        // against one expected value.
        TOverlayPixels(overlay).MergeInto(listed, 0, true, 0);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < width; ++x) {
                long long sum = 0, count = 0;
                for (int v = std::max(0, y - 4); v <= std::min(kHeight - 1, y + 4); ++v)
                    for (int u = std::max(0, x - 4); u <= std::min(width - 1, x + 4); ++u) {
                        sum += picture.ScanLine(v)[u];
                        ++count;
                    }
                // Compares the mean with 127.5 without dividing. Over 81 pixels a sum of 10327
                // gives 20654 < 20655, so white, while 10328 gives black. Exactly half-way needs
                // an even count: 30 pixels adding up to 3825 give 7650 on both sides, so black.
                const int want = 2 * sum < 255 * count ? 255 : 0;
                ASSERT_EQ(merged.ScanLine(y)[x], want) << width << " wide, at " << x << "," << y;
                ASSERT_EQ(listed.ScanLine(y)[x], want) << width << " wide, at " << x << "," << y;
            }
    }
}

// A copy is the picture whatever the buffer it lands in held before: larger,
// smaller, of the same size, of another format, or nothing; the copied-from
// picture stays as it was.
TEST(ExtBitmapCopy, CopiesArePicturesEqualToTheOriginalWhateverTheyHeldBefore) {
    TExtBitmap original = RandomImage(37, 11, TPixelFormat::pf8bit, 5);
    TPalette palette{};
    // Three channels that differ from the grey ramp, so a copy that kept or rebuilt a default
    // palette would not match.
    for (std::size_t i = 0; i < palette.size(); ++i)
        palette[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), 9};
    original.SetPalette(palette);
    // Kept in a separate vector, not in another TExtBitmap, so the expected pixels don't depend on
    // the copying under test.
    const std::vector<std::uint8_t> pixels(original.Pixels().begin(), original.Pixels().end());
    const TExtBitmap before[] = {TExtBitmap(),
                                 RandomImage(64, 64, TPixelFormat::pf24bit, 2),
                                 RandomImage(3, 2, TPixelFormat::pf24bit, 3),
                                 RandomImage(37, 11, TPixelFormat::pf8bit, 4),
                                 TExtBitmap(40, 11, TPixelFormat::pf1bit)};
    for (const TExtBitmap& held : before) {
        TExtBitmap copy = held;
        copy = original;
        const TExtBitmap constructed(original);
        // Both pointers must have one type for the braced list to be deduced, and the constructed
        // copy is const; hence the cast on the first.
        for (const TExtBitmap* c : {static_cast<const TExtBitmap*>(&copy), &constructed}) {
            EXPECT_EQ(c->Width(), 37);
            EXPECT_EQ(c->Height(), 11);
            EXPECT_EQ(c->PixelFormat(), TPixelFormat::pf8bit);
            EXPECT_TRUE(c->HasPalette());
            EXPECT_EQ(c->Palette(), palette);
            // Given both ends of both ranges, equal also fails on different lengths, so bytes left
            // over from a larger picture would be noticed.
            EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), c->Pixels().begin(), c->Pixels().end()))
                << held.Width() << " x " << held.Height() << " held before";
        }
    }
    TExtBitmap& self = original;
    // Self-assignment must not clear or resize the buffer before reading from it.
    original = self;
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), original.Pixels().begin(), original.Pixels().end()));
    const TExtBitmap empty;
    // Assigning an empty image has to drop the old pixels, not just skip a copy of zero bytes.
    original = empty;
    EXPECT_TRUE(original.Empty());
    EXPECT_TRUE(original.Pixels().empty());
}

TEST(ExtBitmapMergeOverlay, MismatchedOverlayChangesNothing) {
    const TExtBitmap target = RandomImage(4, 4, TPixelFormat::pf24bit);
    TExtBitmap lit(4, 4, TPixelFormat::pf24bit);
    // A valid overlay with no black pixel. In the last merge below only the target's format can be
    // the reason that nothing changes.
    std::fill(lit.Pixels().begin(), lit.Pixels().end(), 200);
    TExtBitmap taller(4, 5, TPixelFormat::pf24bit);
    std::fill(taller.Pixels().begin(), taller.Pixels().end(), 200);
    TExtBitmap grey(4, 4, TPixelFormat::pf8bit);
    std::fill(grey.Pixels().begin(), grey.Pixels().end(), 200);
    for (const TExtBitmap* overlay : {&taller, &grey}) {
        TExtBitmap image = target;
        // An overlay of another size or format is ignored quietly, so a caller gets no sign that
        // the merge did not happen.
        MergeOverlay(image, *overlay, 0, false, 0);
        EXPECT_EQ(PixelBytes(image), PixelBytes(target));
    }
    TExtBitmap packed = RandomImage(4, 4, TPixelFormat::pf32bit);
    const auto before = PixelBytes(packed);
    MergeOverlay(packed, lit, 0, false, 0);
    EXPECT_EQ(PixelBytes(packed), before);
}

// The list of an overlay's lit pixels merges exactly as the layer does, for
// colour and grey pictures, with and without standing out, at every shift,
// including pixels lit in one byte only and rows of no lit pixel.
TEST(ExtBitmapMergeOverlay, LitPixelListMergesAsTheLayer) {
    constexpr int kWidth = 37, kHeight = 23;
    TExtBitmap layer(kWidth, kHeight, TPixelFormat::pf24bit);
    unsigned seed = 12345;
    // The comma runs the step first and then returns bits 16 to 30 of the new seed, a value from 0
    // to 32767. Unsigned overflow wraps by definition, so the sequence is the same on each run.
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    for (int y = 0; y < kHeight; ++y) {
        if (y % 5 == 2) continue; // a row with nothing lit
        for (int x = 0; x < kWidth; ++x) {
            if (next() % 7 != 0) continue;
            std::uint8_t* p = layer.ScanLine(y) + 3 * x;
            // 1 + next() % 255 lies between 1 and 255, so this byte is lit. The right side of the
            // assignment is evaluated before the index, so swapping the two draws would make
            // another picture.
            p[next() % 3] = static_cast<std::uint8_t>(1 + next() % 255);
            // About half of the pixels get a second draw. It may pick the same byte again and may
            // store 0, so a few pixels can end up black after all.
            if (next() % 2) p[next() % 3] = static_cast<std::uint8_t>(next() % 256);
        }
    }
    const TOverlayPixels pixels(layer);
    // About one pixel in seven of 18 rows is drawn, near 95 of 666. The limit guards against a
    // layer so empty that the comparisons below would prove little.
    ASSERT_GT(pixels.Count(), 50u);
    struct Row {
        TPixelFormat format;
        bool standOut;
        int rowShift, columnShift;
    };
    // Column shift 40 exceeds the width of 37 and row shift 30 the height of 23, so those two rows
    // move the whole overlay out of the picture.
    const Row rows[] = {{TPixelFormat::pf24bit, true, 0, 0},
                        {TPixelFormat::pf24bit, false, 3, -2},
                        {TPixelFormat::pf24bit, true, -7, 9},
                        {TPixelFormat::pf24bit, true, 0, 40},
                        {TPixelFormat::pf8bit, true, 0, 0},
                        {TPixelFormat::pf8bit, false, 0, 0},
                        {TPixelFormat::pf8bit, true, 2, 5},
                        {TPixelFormat::pf8bit, false, -4, -11},
                        {TPixelFormat::pf8bit, true, 30, 0}};
    for (const Row& row : rows) {
        const TExtBitmap picture = RandomImage(kWidth, kHeight, row.format);
        TExtBitmap byLayer = picture, byList = picture;
        MergeOverlay(byLayer, layer, row.rowShift, row.standOut, row.columnShift);
        // One list serves all rows of the table, so merging must not use it up or alter it.
        pixels.MergeInto(byList, row.rowShift, row.standOut, row.columnShift);
        EXPECT_EQ(PixelBytes(byList), PixelBytes(byLayer))
            << (row.format == TPixelFormat::pf8bit ? "grey" : "colour") << " standOut "
            << row.standOut << " shift " << row.rowShift << "," << row.columnShift;
        // Without a check for change, two merges that both did nothing would pass. Only the
        // unshifted rows are asked, because some of the shifts leave nothing to draw.
        if (row.rowShift == 0 && row.columnShift == 0) {
            EXPECT_NE(PixelBytes(byList), PixelBytes(picture)) << "the merge changed something";
        }
    }
    // A list of another size, or of a layer that is no 24-bit one, changes nothing.
    TExtBitmap other = RandomImage(kWidth, kHeight + 1, TPixelFormat::pf24bit);
    const auto before = PixelBytes(other);
    // The target is one row taller than the layer the list was made from. The list carries its own
    // size for this comparison.
    pixels.MergeInto(other, 0, true, 0);
    EXPECT_EQ(PixelBytes(other), before);
    // A layer of the wrong format gives an empty list of width 0 and does not throw.
    const TOverlayPixels grey(RandomImage(kWidth, kHeight, TPixelFormat::pf8bit));
    EXPECT_EQ(grey.Width(), 0);
    EXPECT_EQ(grey.Count(), 0u);
}

} // namespace
} // namespace kestrava
