// SPDX-License-Identifier: GPL-3.0-or-later
// The BMP codec of TExtBitmap: file layout, every depth and row order, the
// three tolerated faults, and damaged files (which must raise EBitmapError
// and never read outside the bytes given; run under ASan to see the latter).

#include "imaging/ExtBitmap.h"
#include "platform/FileIO.h"
#include "tests/imaging/ExtBitmapFixtures.h"

#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kestrava {
namespace {

using test::Get32;
using test::PixelBytes;
using test::Put16;
using test::Put32;
using test::RandomImage;
using test::TBmpFile;
using ::testing::HasSubstr;

// Random pixels with the bits past the last pixel of packed rows cleared, as
// a decoded image has them.
TExtBitmap CleanRandomImage(int width, int height, TPixelFormat format, unsigned seed) {
    TExtBitmap image = RandomImage(width, height, format, seed);
    const int bits = format == TPixelFormat::pf1bit ? 1 : format == TPixelFormat::pf4bit ? 4 : 8;
    const int used = (width * bits) % 8;
    if (used != 0)
        for (int y = 0; y < height; ++y)
            image.ScanLine(y)[image.RowBytes() - 1] &=
                static_cast<std::uint8_t>(0xFF << (8 - used));
    return image;
}

TExtBitmap Decode(const std::vector<std::uint8_t>& bytes) {
    TExtBitmap image;
    image.LoadFromMemory(bytes);
    return image;
}

// --- Layout of written files ------------------------------------------------------------

TEST(ExtBitmapBmp, TwentyFourBitFileHasNoColourTableAndPaddedBottomUpRows) {
    TExtBitmap image(3, 2, TPixelFormat::pf24bit);
    for (std::size_t i = 0; i < 18; ++i)
        image.Pixels()[i] = static_cast<std::uint8_t>(i + 1);
    image.SetPalette(TExtBitmap::GreyRamp()); // a palette must not make it into the file
    const auto bytes = image.EncodeBmp();

    ASSERT_EQ(bytes.size(), 54u + 2 * 12);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    EXPECT_EQ(Get32(bytes, 2), bytes.size());
    EXPECT_EQ(Get32(bytes, 10), 54u); // pixel data right after the headers
    EXPECT_EQ(Get32(bytes, 14), 40u);
    EXPECT_EQ(Get32(bytes, 18), 3u);
    EXPECT_EQ(Get32(bytes, 22), 2u);
    EXPECT_EQ(bytes[28], 24);
    EXPECT_EQ(Get32(bytes, 30), 0u);
    EXPECT_EQ(Get32(bytes, 34), 24u);
    EXPECT_EQ(Get32(bytes, 46), 0u);
    // Bottom row first, each 9 bytes of B, G, R then 3 zero bytes.
    const std::vector<std::uint8_t> data(bytes.begin() + 54, bytes.end());
    EXPECT_EQ(data, (std::vector<std::uint8_t>{10, 11, 12, 13, 14, 15, 16, 17, 18, 0, 0, 0,
                                               1,  2,  3,  4,  5,  6,  7,  8,  9,  0, 0, 0}));
}

TEST(ExtBitmapBmp, EightBitFileCarriesItsPaletteOrTheGreyRamp) {
    TExtBitmap image(3, 2, TPixelFormat::pf8bit);
    for (std::size_t i = 0; i < 6; ++i)
        image.Pixels()[i] = static_cast<std::uint8_t>(i * 40);
    TPalette palette = TExtBitmap::GreyRamp();
    palette[40] = {1, 2, 3};
    image.SetPalette(palette);
    auto bytes = image.EncodeBmp();
    ASSERT_EQ(bytes.size(), 1078u + 2 * 4);
    EXPECT_EQ(Get32(bytes, 10), 1078u);
    EXPECT_EQ(bytes[28], 8);
    EXPECT_EQ(std::vector<int>(bytes.begin() + 54 + 4 * 40, bytes.begin() + 54 + 4 * 41),
              (std::vector<int>{3, 2, 1, 0}));
    EXPECT_EQ(std::vector<int>(bytes.begin() + 1078, bytes.end()),
              (std::vector<int>{120, 160, 200, 0, 0, 40, 80, 0}));

    image.RemovePalette();
    bytes = image.EncodeBmp();
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(bytes[54 + 4 * static_cast<std::size_t>(i)], i);
}

TEST(ExtBitmapBmp, EveryDepthRoundTrips) {
    for (const TPixelFormat format : {TPixelFormat::pf1bit,
                                      TPixelFormat::pf4bit,
                                      TPixelFormat::pf8bit,
                                      TPixelFormat::pf24bit,
                                      TPixelFormat::pf32bit})
        for (const int width : {1, 3, 13})
            for (const int height : {1, 4}) {
                TExtBitmap image =
                    CleanRandomImage(width, height, format, static_cast<unsigned>(width * height));
                TPalette palette{};
                for (std::size_t i = 0; i < 256; ++i)
                    palette[i] = {
                        static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), 7};
                if (format == TPixelFormat::pf8bit) image.SetPalette(palette);
                const TExtBitmap back = Decode(image.EncodeBmp());
                ASSERT_EQ(back.PixelFormat(), format);
                ASSERT_EQ(back.Width(), width);
                ASSERT_EQ(back.Height(), height);
                EXPECT_EQ(PixelBytes(back), PixelBytes(image))
                    << "format " << static_cast<int>(format) << ", " << width << " x " << height;
                if (format == TPixelFormat::pf8bit) {
                    EXPECT_EQ(back.Palette(), palette);
                }
            }
}

// SaveToFile writes the rows straight from the image (and their padding) in
// many pieces; the file must be exactly the encoded bytes, also when the rows
// take more than one system call (1024 pieces each).
TEST(ExtBitmapBmp, SavedFileHoldsExactlyTheEncodedBytes) {
    const auto folder = test::ImagingScratch("bmp-saved-bytes");
    struct Case {
        TPixelFormat format;
        int width, height;
    };
    const Case cases[] = {{TPixelFormat::pf1bit, 9, 5},
                          {TPixelFormat::pf4bit, 7, 3},
                          {TPixelFormat::pf8bit, 6, 4},
                          {TPixelFormat::pf8bit, 3, 2500},
                          {TPixelFormat::pf24bit, 5, 7},
                          {TPixelFormat::pf24bit, 1568, 1100},
                          {TPixelFormat::pf32bit, 3, 3},
                          {TPixelFormat::pf24bit, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.format)) + ": " + std::to_string(c.width) +
                     " x " + std::to_string(c.height));
        const TExtBitmap image = CleanRandomImage(c.width, c.height, c.format, 11);
        const auto file = folder / "saved.bmp";
        image.SaveToFile(file);
        EXPECT_EQ(ReadWholeFile(file), image.EncodeBmp());
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                            std::filesystem::directory_iterator()),
              1)
        << "a temporary file was left";
}

TEST(ExtBitmapBmp, EmptyImageWritesAndReadsAsEmpty) {
    const TExtBitmap empty;
    EXPECT_TRUE(Decode(empty.EncodeBmp()).Empty());
}

// --- Reading files of other writers --------------------------------------------------------

TEST(ExtBitmapBmp, TopDownRowsReadTheSameAsBottomUp) {
    const TExtBitmap image = RandomImage(5, 3, TPixelFormat::pf24bit);
    TBmpFile file;
    file.width = 5;
    file.height = -3;
    file.bits = 24;
    for (int y = 0; y < 3; ++y) { // top row first, 15 bytes + 1 padding
        file.data.insert(file.data.end(), image.ScanLine(y), image.ScanLine(y) + 15);
        file.data.push_back(0);
    }
    EXPECT_EQ(PixelBytes(Decode(file.Bytes())), PixelBytes(image));
}

TEST(ExtBitmapBmp, PackedFilesKeepFormatAndPaletteUntilConverted) {
    // 1-bit, 10 x 2: rows of 2 bytes padded to 4, bottom row first.
    TBmpFile file;
    file.width = 10;
    file.height = 2;
    file.bits = 1;
    file.table = {{255, 0, 0}, {0, 0, 255}}; // red, blue
    file.data = {0x00,
                 0x40,
                 0,
                 0, // bottom: pixel 9 set
                 0x80,
                 0x00,
                 0,
                 0}; // top: pixel 0 set
    TExtBitmap image = Decode(file.Bytes());
    ASSERT_EQ(image.PixelFormat(), TPixelFormat::pf1bit);
    EXPECT_EQ(image.RowBytes(), 2u);
    EXPECT_EQ(image.ScanLine(0)[0], 0x80);
    EXPECT_EQ(image.ScanLine(1)[1], 0x40);
    EXPECT_EQ(image.Palette()[1], (TPaletteEntry{0, 0, 255}));
    EXPECT_THROW(image.Sharpen(), EInvalidGraphicOperation);

    image.SetPixelFormat(TPixelFormat::pf24bit);
    const auto pixel = [&](int x, int y) {
        const std::uint8_t* p = image.ScanLine(y) + 3 * x;
        return std::vector<int>{p[2], p[1], p[0]}; // R, G, B
    };
    EXPECT_EQ(pixel(0, 0), (std::vector<int>{0, 0, 255}));
    EXPECT_EQ(pixel(1, 0), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(pixel(9, 1), (std::vector<int>{0, 0, 255}));

    // 4-bit, 3 x 1, a table of 3 colours.
    TBmpFile four;
    four.width = 3;
    four.height = 1;
    four.bits = 4;
    four.coloursUsed = 3;
    four.table = {{0, 0, 0}, {10, 20, 30}, {40, 50, 60}};
    four.data = {0x12, 0x00, 0, 0};
    TExtBitmap nibbles = Decode(four.Bytes());
    ASSERT_EQ(nibbles.PixelFormat(), TPixelFormat::pf4bit);
    EXPECT_EQ(nibbles.Palette()[2], (TPaletteEntry{40, 50, 60}));
    EXPECT_EQ(nibbles.Palette()[3], (TPaletteEntry{0, 0, 0}));
    nibbles.SetPixelFormat(TPixelFormat::pf8bit);
    EXPECT_EQ(std::vector<int>(nibbles.ScanLine(0), nibbles.ScanLine(0) + 3),
              (std::vector<int>{1, 2, 0}));
}

TEST(ExtBitmapBmp, ThirtyTwoBitWithPlainBitFieldsIsRead) {
    TBmpFile file;
    file.width = 2;
    file.height = 1;
    file.bits = 32;
    file.compression = 3;
    file.table = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}; // masks red, green, blue
    file.data = {1, 2, 3, 0, 4, 5, 6, 0};
    const TExtBitmap image = Decode(file.Bytes());
    ASSERT_EQ(image.PixelFormat(), TPixelFormat::pf32bit);
    EXPECT_EQ(PixelBytes(image), file.data);

    file.table = {{0, 255, 0}, {255, 0, 0}, {0, 0, 255}}; // green and red swapped
    EXPECT_THROW(Decode(file.Bytes()), EBitmapError);
}

// --- The three tolerated faults ---------------------------------------------------------------

TEST(ExtBitmapBmp, ShortDeclaredColourTableWithFullTableStored) {
    for (const std::uint32_t declared : {200u, 224u}) {
        // The writer declares 200 or 224 colours and points the data offset
        // past them, but stores all 256 entries: the pixels are at 1078.
        TBmpFile file;
        file.width = 4;
        file.height = 2;
        file.coloursUsed = declared;
        file.coloursImportant = declared;
        for (int i = 0; i < 256; ++i) {
            const auto v = static_cast<std::uint8_t>(i);
            file.table.push_back({v, static_cast<std::uint8_t>(v / 2), 9});
        }
        file.dataOffset = 1078;
        file.data = {1, 2, 3, 4, 5, 6, 7, 8};
        auto bytes = file.Bytes();
        Put32(bytes, 10, 54 + 4 * declared);

        const TExtBitmap image = Decode(bytes);
        EXPECT_EQ(PixelBytes(image), (std::vector<std::uint8_t>{5, 6, 7, 8, 1, 2, 3, 4}))
            << declared;
        EXPECT_EQ(image.Palette()[declared - 1], file.table[declared - 1]);
        EXPECT_EQ(image.Palette()[declared], (TPaletteEntry{0, 0, 0})) << declared;
    }
}

TEST(ExtBitmapBmp, Wide2080ChannelReadsWidthTimesHeightWhateverItsImageSizeField) {
    for (const std::uint32_t field : {0u, 12345u}) {
        TBmpFile file;
        file.width = 2080;
        file.height = 3;
        file.table.assign(256, {});
        file.imageSize = field;
        for (int i = 0; i < 2080 * 3; ++i)
            file.data.push_back(static_cast<std::uint8_t>(i % 251));
        const TExtBitmap image = Decode(file.Bytes());
        ASSERT_EQ(image.Width(), 2080);
        ASSERT_EQ(image.Height(), 3);
        EXPECT_EQ(image.ScanLine(2)[0], 0); // the first stored row is the bottom one
        EXPECT_EQ(image.ScanLine(0)[5], (2 * 2080 + 5) % 251);
    }
}

TEST(ExtBitmapBmp, TwoExtraBytesAtTheEndAreForgivenOnTheSecondAttempt) {
    const TExtBitmap image = RandomImage(5, 3, TPixelFormat::pf8bit);
    auto bytes = image.EncodeBmp();
    bytes.push_back(0);
    bytes.push_back(0);
    EXPECT_EQ(PixelBytes(Decode(bytes)), PixelBytes(image));

    // A third byte is too many: both attempts fail and the caller gets the
    // reason the file as it stands was refused.
    bytes.push_back(0);
    try {
        Decode(bytes);
        ADD_FAILURE() << "accepted";
    } catch (const EBitmapError& e) {
        EXPECT_THAT(e.what(), HasSubstr("says it is 1102 bytes long, but it has 1105 bytes"));
    }
}

// --- Damaged files ---------------------------------------------------------------------------

TEST(ExtBitmapBmp, DamagedHeadersAreRefusedWithTheirReason) {
    const auto valid = RandomImage(4, 3, TPixelFormat::pf8bit).EncodeBmp(); // 1078 + 12 bytes
    struct Row {
        const char* why;
        void (*damage)(std::vector<std::uint8_t>&);
        const char* reason;
    };
    const Row rows[] = {
        {"too short", [](auto& b) { b.resize(10); }, "too short for a BMP header"},
        {"no signature", [](auto& b) { b[0] = 'X'; }, "not a BMP file"},
        {"OS/2 header", [](auto& b) { Put32(b, 14, 12); }, "OS/2 header"},
        {"header size", [](auto& b) { Put32(b, 14, 999); }, "unknown header size of 999"},
        {"cut in the header",
         [](auto& b) {
             Put32(b, 14, 124);
             b.resize(100);
         },
         "header needs 138 bytes"},
        {"negative width",
         [](auto& b) { Put32(b, 18, static_cast<std::uint32_t>(-4)); },
         "negative width"},
        {"height of -2^31", [](auto& b) { Put32(b, 22, 0x80000000u); }, "impossible height"},
        {"planes", [](auto& b) { Put16(b, 26, 0); }, "0 colour planes"},
        {"16 bits", [](auto& b) { Put16(b, 28, 16); }, "16 bits per pixel"},
        {"run-length data", [](auto& b) { Put32(b, 30, 1); }, "RLE8-compressed"},
        {"bit fields on 8-bit", [](auto& b) { Put32(b, 30, 3); }, "compression type 3"},
        {"colour count", [](auto& b) { Put32(b, 46, 300); }, "300 palette colours"},
        {"colour table cut",
         [](auto& b) {
             b.resize(500);
             Put32(b, 2, 500);
         },
         "colour table needs 1078 bytes"},
        {"data offset in the header",
         [](auto& b) { Put32(b, 10, 20); },
         "inside its header or colour table"},
        {"data offset past the end",
         [](auto& b) { Put32(b, 10, 5000); },
         "the file has 0 bytes after offset 5000"},
        {"pixel rows cut",
         [](auto& b) {
             b.resize(b.size() - 5);
             Put32(b, 2, static_cast<std::uint32_t>(b.size()));
         },
         "truncated: pixel data needs 12 bytes (4 x 3 at 8 bits), the file has 7 bytes"},
        {"height beyond the data",
         [](auto& b) { Put32(b, 22, 1000); },
         "pixel data needs 4000 bytes"},
        {"width x height beyond any file",
         [](auto& b) {
             Put32(b, 18, 0x7FFFFFFF);
             Put32(b, 22, 0x7FFFFFFF);
         },
         "pixel data needs"},
        {"top-down height beyond the data",
         [](auto& b) { Put32(b, 22, static_cast<std::uint32_t>(-0x7FFFFFFF)); },
         "pixel data needs"},
        {"file size field",
         [](auto& b) { Put32(b, 2, 9999); },
         "says it is 9999 bytes long, but it has 1090 bytes"},
    };
    for (const auto& row : rows) {
        auto bytes = valid;
        row.damage(bytes);
        TExtBitmap image = RandomImage(2, 2, TPixelFormat::pf24bit);
        const auto before = PixelBytes(image);
        try {
            image.LoadFromMemory(bytes);
            ADD_FAILURE() << row.why << ": accepted";
        } catch (const EBitmapError& e) {
            EXPECT_THAT(e.what(), HasSubstr(row.reason)) << row.why;
        }
        // A failed load leaves the image as it was.
        EXPECT_EQ(image.PixelFormat(), TPixelFormat::pf24bit) << row.why;
        EXPECT_EQ(PixelBytes(image), before) << row.why;
    }
}

TEST(ExtBitmapBmp, EveryTruncationIsRefused) {
    for (const TPixelFormat format :
         {TPixelFormat::pf1bit, TPixelFormat::pf8bit, TPixelFormat::pf24bit}) {
        const auto bytes = CleanRandomImage(5, 3, format, 3).EncodeBmp();
        for (std::size_t length = 0; length < bytes.size(); ++length) {
            const std::vector<std::uint8_t> cut(
                bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
            EXPECT_THROW(Decode(cut), EBitmapError)
                << "format " << static_cast<int>(format) << ", " << length;
        }
    }
}

TEST(ExtBitmapBmp, RandomDamageGivesAnImageOrAnErrorNeverACrash) {
    std::vector<std::vector<std::uint8_t>> originals = {
        CleanRandomImage(7, 5, TPixelFormat::pf4bit, 1).EncodeBmp(),
        RandomImage(7, 5, TPixelFormat::pf8bit, 2).EncodeBmp(),
        RandomImage(7, 5, TPixelFormat::pf24bit, 3).EncodeBmp(),
        RandomImage(7, 5, TPixelFormat::pf32bit, 4).EncodeBmp(),
    };
    std::mt19937 random(12345);
    int decoded = 0, refused = 0;
    for (int round = 0; round < 4000; ++round) {
        auto bytes = originals[static_cast<std::size_t>(round) % originals.size()];
        const int changes = 1 + static_cast<int>(random() % 4);
        for (int c = 0; c < changes; ++c) {
            // Mostly the headers, where the damage matters.
            const std::size_t at = random() % 4 == 0 ? random() % bytes.size() : random() % 70;
            bytes[at] = static_cast<std::uint8_t>(random());
        }
        if (random() % 3 == 0) bytes.resize(random() % bytes.size());
        try {
            const TExtBitmap image = Decode(bytes);
            ASSERT_EQ(image.Pixels().size(),
                      image.RowBytes() * static_cast<std::size_t>(image.Height()));
            ++decoded;
        } catch (const EBitmapError& e) {
            ASSERT_GT(std::string(e.what()).size(), 10u);
            ++refused;
        }
    }
    EXPECT_GT(decoded, 0);
    EXPECT_GT(refused, 0);
}

// --- Files ---------------------------------------------------------------------------------

TEST(ExtBitmapBmpFiles, SaveAndLoadThroughTheFileSystem) {
    const auto folder = test::ImagingScratch("bmp-files");
    const auto path = folder / "pass_64.bmp";
    const TExtBitmap first = RandomImage(6, 4, TPixelFormat::pf8bit, 1);
    first.SaveToFile(path);
    const TExtBitmap second = RandomImage(9, 2, TPixelFormat::pf24bit, 2);
    second.SaveToFile(path); // replaces the earlier file

    TExtBitmap back;
    back.LoadFromFile(path);
    EXPECT_EQ(back.PixelFormat(), TPixelFormat::pf24bit);
    EXPECT_EQ(PixelBytes(back), PixelBytes(second));
    EXPECT_EQ(ReadWholeFile(path), second.EncodeBmp());
    // Nothing else is left in the folder (no temporary files).
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(ExtBitmapBmpFiles, ErrorsNameTheFile) {
    const auto folder = test::ImagingScratch("bmp-errors");
    const TExtBitmap image = RandomImage(4, 4, TPixelFormat::pf8bit);

    const auto missing = folder / "no-such-folder" / "x_64.bmp";
    try {
        image.SaveToFile(missing);
        ADD_FAILURE() << "saved into a missing folder";
    } catch (const std::runtime_error& e) {
        EXPECT_THAT(e.what(), HasSubstr(missing.string()));
    }
    try {
        TExtBitmap loaded;
        loaded.LoadFromFile(missing);
        ADD_FAILURE() << "loaded a missing file";
    } catch (const std::runtime_error& e) {
        EXPECT_THAT(e.what(), HasSubstr(missing.string()));
    }

    const auto truncated = folder / "cut_64.bmp";
    auto bytes = image.EncodeBmp();
    bytes.resize(bytes.size() - 6);
    WriteFileAtomically(truncated, bytes);
    try {
        TExtBitmap loaded;
        loaded.LoadFromFile(truncated);
        ADD_FAILURE() << "loaded a truncated file";
    } catch (const EBitmapError& e) {
        EXPECT_THAT(e.what(), HasSubstr(truncated.string()));
        EXPECT_THAT(e.what(), HasSubstr("truncated"));
    }
}

} // namespace
} // namespace kestrava
