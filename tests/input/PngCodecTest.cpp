// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/PngCodec.h"

#include "InputFixtures.h"
#include "platform/ParallelRows.h"

#include <cstring>
#include <gtest/gtest.h>
#include <png.h>
#include <string>
#include <vector>
#include <zlib.h>

using namespace kestrava;
using namespace kestrava::test;

namespace {

// Tests the PNG encoder and decoder from three sides: round trips through both, files built byte
// by byte with chosen depths, palettes and false sizes, and the encoder's output read by libpng.
// HandMadePng puts a file together from AppendChunk calls, and Append32 writes the lengths, sizes
// and checksums in it. Append32 puts the highest byte first, as PNG requires, so 3 becomes 0, 0,
// 0, 3. None of these helpers checks that the claimed size fits the rows, which lets a test claim
// a picture far larger than its data.
void Append32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// type must have four characters. The length counts the data alone, while the CRC covers type and
// data, which is why the two are first joined in typed.
void AppendChunk(std::vector<std::uint8_t>& out,
                 const char* type,
                 const std::vector<std::uint8_t>& data) {
    Append32(out, static_cast<std::uint32_t>(data.size()));
    std::vector<std::uint8_t> typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    out.insert(out.end(), typed.begin(), typed.end());
    Append32(out,
             static_cast<std::uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
}

// A PNG made chunk by chunk: header, optional palette, the given rows
// (filter byte 0 each) deflated.
std::vector<std::uint8_t> HandMadePng(std::uint32_t width,
                                      std::uint32_t height,
                                      int depth,
                                      int colourType,
                                      const std::vector<std::uint8_t>& rawRows,
                                      const std::vector<std::uint8_t>& palette = {}) {
    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<std::uint8_t> header;
    Append32(header, width);
    Append32(header, height);
    header.push_back(static_cast<std::uint8_t>(depth));
    header.push_back(static_cast<std::uint8_t>(colourType));
    // The three zeros are the compression method, the filter method and no interlacing.
    header.push_back(0);
    header.push_back(0);
    header.push_back(0);
    AppendChunk(out, "IHDR", header);
    if (!palette.empty()) AppendChunk(out, "PLTE", palette);
    // compressBound gives the largest size the deflated rows can need. compress then puts the true
    // size in size, and the buffer is cut to it so that no unused bytes enter the IDAT chunk.
    uLongf size = compressBound(static_cast<uLong>(rawRows.size()));
    std::vector<std::uint8_t> packed(size);
    compress(packed.data(), &size, rawRows.data(), static_cast<uLong>(rawRows.size()));
    packed.resize(size);
    AppendChunk(out, "IDAT", packed);
    AppendChunk(out, "IEND", {});
    return out;
}

} // namespace

TEST(PngCodec, GreyPicturesOfEveryDepthReadAsEightBits) {
    const TExtBitmap ramp = Ramp(37, 11, 5);
    // 8-bit grey: exact; 16-bit grey (b * 257): scaled back exactly.
    EXPECT_TRUE(SamePixels(DecodePng(EncodePng(ramp)), ramp));
    EXPECT_TRUE(SamePixels(DecodePng(EncodePng(ramp, true)), ramp));
    EXPECT_EQ(ReadPngSize(EncodePng(ramp)).height, 11);

    // 16-bit values that are not b * 257 round to the nearest 8-bit value.
    std::vector<std::uint8_t> rows = {0, 0x80, 0x7F, 0xFF, 0xFF, 0x00, 0x00};
    // After the filter byte the samples are 0x807F, 0xFFFF and 0, high byte first. 0x807F is
    // 32895, one short of 128 * 257, so a division that cut off the fraction would give 127.
    const TExtBitmap wide = DecodePng(HandMadePng(3, 1, 16, 0, rows));
    EXPECT_EQ(wide.ScanLine(0)[0], 128); // 0x807F / 257 = 127.9
    EXPECT_EQ(wide.ScanLine(0)[1], 255);
    EXPECT_EQ(wide.ScanLine(0)[2], 0);

    // 4-bit grey: 0..15 spread over 0..255.
    const TExtBitmap nibbles = DecodePng(HandMadePng(2, 1, 4, 0, {0, 0x0F}));
    EXPECT_EQ(nibbles.ScanLine(0)[0], 0);
    // Both pixels share the byte 0x0F, the left one in its high half; 15 * 17 = 255.
    EXPECT_EQ(nibbles.ScanLine(0)[1], 255);
}

TEST(PngCodec, PaletteEntriesReadAsTheirGrey) {
    // Entries: black, white, mid grey (90, 90, 90), pure red.
    const std::vector<std::uint8_t> palette = {0, 0, 0, 255, 255, 255, 90, 90, 90, 255, 0, 0};
    // The first 0 is the row's filter byte; the other four are the palette indices 0 to 3.
    const TExtBitmap picture = DecodePng(HandMadePng(4, 1, 8, 3, {0, 0, 1, 2, 3}, palette));
    EXPECT_EQ(picture.PixelFormat(), TPixelFormat::pf8bit);
    EXPECT_EQ(picture.ScanLine(0)[0], 0);
    EXPECT_EQ(picture.ScanLine(0)[1], 255);
    EXPECT_EQ(picture.ScanLine(0)[2], 90);
    EXPECT_NEAR(picture.ScanLine(0)[3], 76, 1); // 0.299 x 255
}

TEST(PngCodec, DamagedAndHostileFilesAreRefusedWithAReason) {
    const std::vector<std::uint8_t> good = EncodePng(Ramp(64, 40));
    // Signature and IHDR take 33 bytes, so the cut at 40 falls inside the next chunk's length and
    // type. Cutting 30 from the end removes the 12-byte IEND and 18 bytes before it. The bomb
    // claims 960 million pixels.
    struct Row {
        std::vector<std::uint8_t> bytes;
        const char* reason;
    } rows[] = {
        {{'B', 'M', 0, 0}, "not a PNG file"},
        {std::vector<std::uint8_t>(good.begin(), good.begin() + 40), "damaged PNG file"},
        {std::vector<std::uint8_t>(good.begin(), good.end() - 30), "damaged PNG file"},
        // A bomb: 16000 x 60000 claimed by a file of a few dozen bytes.
        {HandMadePng(16000, 60000, 8, 0, {0, 1, 2, 3}), "more than its"},
        {HandMadePng(100000, 10, 8, 0, {0, 1}), "damaged PNG file"},
        {HandMadePng(0, 10, 8, 0, {0}), "damaged PNG file"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.reason);
        // Only EBitmapError is caught: another kind of exception leaves the test body and fails
        // it, and a picture that decodes is a failure as well.
        try {
            DecodePng(row.bytes);
            ADD_FAILURE() << "decoded";
        } catch (const EBitmapError& e) {
            EXPECT_NE(std::string(e.what()).find(row.reason), std::string::npos) << e.what();
        }
    }
}

// The writer's files, read by libpng itself (its own reader takes colour as
// RGB): every sample as written, for grey, 16-bit grey and colour, pictures
// of one pixel, one row, one column and rows on both sides of the pieces
// the rows are deflated in; the same bytes on one thread as on several.
TEST(PngCodec, WrittenPicturesReadBackByLibpngAsTheyWereWhateverTheThreads) {
    const struct {
        int width, height;
        TPixelFormat format;
        bool sixteenBits;
    } cases[] = {{1, 1, TPixelFormat::pf24bit, false}, {67, 1, TPixelFormat::pf24bit, false},
                 {1, 130, TPixelFormat::pf24bit, false}, {67, 130, TPixelFormat::pf24bit, false},
                 {67, 129, TPixelFormat::pf8bit, false}, {5, 64, TPixelFormat::pf8bit, true},
                 {33, 65, TPixelFormat::pf8bit, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) +
                     (c.format == TPixelFormat::pf24bit ? " colour" : c.sixteenBits ? " grey 16" : " grey"));
        TExtBitmap picture(c.width, c.height, c.format);
        const int bytes = c.width * (c.format == TPixelFormat::pf24bit ? 3 : 1);
        // Noise, runs and steps: every filter prediction and runs of every length.
        std::uint32_t seed = 12345;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < bytes; ++x) {
                seed = seed * 1664525u + 1013904223u;
                // Bands of seven rows take turns: noise, then steps of nine equal bytes, then 255
                // at every fifth byte with 0 between. Byte 20 of row 8 is in the second band: 2 *
                // 40 + 8 = 88.
                picture.ScanLine(y)[x] = static_cast<std::uint8_t>(
                    (y / 7) % 3 == 0 ? seed >> 24 : (y / 7) % 3 == 1 ? (x / 9) * 40 + y : 255 * (x % 5 == 0));
            }
        SetParallelRowsThreads(1);
        const std::vector<std::uint8_t> one = EncodePng(picture, c.sixteenBits);
        for (const int threads : {3, 7}) {
            SetParallelRowsThreads(threads);
            EXPECT_TRUE(EncodePng(picture, c.sixteenBits) == one) << threads << " threads";
        }
        // Done before the ASSERT lines below, which leave the test at once on failure and would
        // keep 7 threads set for later tests.
        SetParallelRowsThreads(0);

        png_image image;
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_memory(&image, one.data(), one.size())) << image.message;
        EXPECT_EQ(static_cast<int>(image.width), c.width);
        EXPECT_EQ(static_cast<int>(image.height), c.height);
        const bool colour = c.format == TPixelFormat::pf24bit;
        // BGR is the order in which the scan lines keep colour, so the bytes can be compared
        // directly. The format is set before PNG_IMAGE_SIZE, which works out the buffer from it.
        image.format = colour ? PNG_FORMAT_BGR : c.sixteenBits ? PNG_FORMAT_LINEAR_Y : PNG_FORMAT_GRAY;
        std::vector<std::uint8_t> read(PNG_IMAGE_SIZE(image));
        ASSERT_TRUE(png_image_finish_read(&image, nullptr, read.data(), 0, nullptr)) << image.message;
        EXPECT_EQ(image.warning_or_error, 0) << image.message;
        int wrong = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < bytes; ++x) {
                const std::uint8_t written = picture.ScanLine(y)[x];
                if (c.sixteenBits) {
                    std::uint16_t sample;
                    // The row stride was given as 0, so rows follow each other without padding,
                    // and each sample is two bytes in the machine's own order.
                    std::memcpy(&sample, &read[2 * (static_cast<std::size_t>(y) * bytes + x)], 2);
                    wrong += sample != written * 257;
                } else {
                    wrong += read[static_cast<std::size_t>(y) * bytes + x] != written;
                }
            }
        EXPECT_EQ(wrong, 0);
    }
}
