// SPDX-License-Identifier: GPL-3.0-or-later
// SaveJpeg: files decoded again with libjpeg and compared within what JPEG
// at quality 92 keeps, the comment marker, and the failures.

#include "imaging/JpegWriter.h"

#include "platform/FileIO.h"
#include "tests/imaging/ExtBitmapFixtures.h"

#include <csetjmp>
#include <cstdio>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <jpeglib.h>

namespace kestrava {
namespace {

using ::testing::HasSubstr;
namespace fs = std::filesystem;

constexpr int kQuality = 92;
constexpr const char* kComment = "Made with Kestrava - test comment";

struct TDecoded {
    int width = 0;
    int height = 0;
    int components = 0;
    std::vector<std::uint8_t> pixels; // RGB or grey, top row first
    std::vector<std::string> comments;
};

struct TDecodeErrors {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

extern "C" void DecodeErrorExit(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<TDecodeErrors*>(cinfo->err)->jump, 1);
}

// Decodes as the file says (grey stays one channel, colour comes out as RGB).
bool DecodeInto(const std::vector<std::uint8_t>& bytes, TDecoded& out) {
    jpeg_decompress_struct cinfo;
    TDecodeErrors errors;
    cinfo.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = DecodeErrorExit;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_save_markers(&cinfo, JPEG_COM, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = cinfo.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(&cinfo);
    out.width = static_cast<int>(cinfo.output_width);
    out.height = static_cast<int>(cinfo.output_height);
    out.components = cinfo.output_components;
    out.pixels.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) *
                      static_cast<std::size_t>(out.components));
    for (auto* m = cinfo.marker_list; m; m = m->next)
        out.comments.emplace_back(reinterpret_cast<const char*>(m->data), m->data_length);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out.pixels.data() + static_cast<std::size_t>(cinfo.output_scanline) *
                                               static_cast<std::size_t>(out.width * out.components);
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

TDecoded DecodeFile(const fs::path& path) {
    TDecoded decoded;
    EXPECT_TRUE(DecodeInto(ReadWholeFile(path), decoded)) << path;
    return decoded;
}

// A smooth picture with a few flat colour blocks, which JPEG keeps well.
TExtBitmap ColourPicture(int width, int height) {
    TExtBitmap image(width, height, TPixelFormat::pf24bit);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = image.ScanLine(y) + 3 * x;
            p[0] = static_cast<std::uint8_t>(255 * x / width);  // blue rises to the right
            p[1] = static_cast<std::uint8_t>(255 * y / height); // green rises downwards
            p[2] = 60;
            if (x < width / 4 && y < height / 2) { // a pure red block, top left
                p[0] = 0;
                p[1] = 0;
                p[2] = 255;
            }
        }
    return image;
}

TExtBitmap GreyPicture(int width, int height) {
    TExtBitmap image(width, height, TPixelFormat::pf8bit);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.ScanLine(y)[x] = static_cast<std::uint8_t>(20 + 200 * (x + y) / (width + height));
    return image;
}

// Mean and largest absolute difference per sample.
struct TError {
    double mean = 0;
    int largest = 0;
};

TError Compare(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    TError e;
    if (a.size() != b.size() || a.empty()) return {1e9, 999};
    for (std::size_t i = 0; i < a.size(); ++i) {
        const int d = std::abs(a[i] - b[i]);
        e.mean += d;
        e.largest = std::max(e.largest, d);
    }
    e.mean /= static_cast<double>(a.size());
    return e;
}

// The image's pixels as R, G, B (24-bit) or grey (8-bit), top row first.
std::vector<std::uint8_t> Expected(const TExtBitmap& image, int components) {
    std::vector<std::uint8_t> out;
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x) {
            if (image.PixelFormat() == TPixelFormat::pf24bit) {
                const std::uint8_t* p = image.ScanLine(y) + 3 * x;
                out.insert(out.end(), {p[2], p[1], p[0]});
            } else {
                out.insert(out.end(), static_cast<std::size_t>(components), image.ScanLine(y)[x]);
            }
        }
    return out;
}

TEST(JpegWriter, ColourImageDecodesToTheSamePictureUpright) {
    const auto folder = test::ImagingScratch("jpeg-colour");
    // 1566 pixels of 3 bytes: a row length that is not a multiple of 4.
    const TExtBitmap image = ColourPicture(1566, 40);
    const auto path = folder / "pass.RGB122.jpg";
    ASSERT_TRUE(SaveJpeg(image, path, kQuality, kComment, false));

    const TDecoded decoded = DecodeFile(path);
    ASSERT_EQ(decoded.width, 1566);
    ASSERT_EQ(decoded.height, 40);
    ASSERT_EQ(decoded.components, 3);
    const auto expected = Expected(image, 3);
    const TError error = Compare(decoded.pixels, expected);
    EXPECT_LT(error.mean, 2.0);
    // Colour is stored at half resolution, so the red block's edges blur;
    // away from them every sample is close.
    int largest = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 1566; ++x) {
            if (std::abs(x - 1566 / 4) < 8 || (std::abs(y - 20) < 8 && x < 1566 / 4 + 8)) continue;
            for (int c = 0; c < 3; ++c) {
                const auto at = static_cast<std::size_t>((y * 1566 + x) * 3 + c);
                largest = std::max(largest, std::abs(decoded.pixels[at] - expected[at]));
            }
        }
    EXPECT_LE(largest, 12);
    // Colour order and orientation: the top-left block is red, not blue.
    const std::uint8_t* topLeft = &decoded.pixels[(10 * 1566 + 10) * 3];
    EXPECT_GT(topLeft[0], 240);
    EXPECT_LT(topLeft[2], 15);
    const std::uint8_t* bottomLeft = &decoded.pixels[(35 * 1566 + 10) * 3];
    EXPECT_LT(bottomLeft[0], 75);
}

TEST(JpegWriter, GreyImageShowsTheSameGreys) {
    const auto folder = test::ImagingScratch("jpeg-grey");
    const TExtBitmap image = GreyPicture(101, 37);
    struct Row {
        bool greyscale;
        int components;
    };
    // The products are written as colour files; greyscale output is one channel.
    for (const Row row : {Row{false, 3}, Row{true, 1}}) {
        const auto path = folder / (row.greyscale ? "grey.jpg" : "colour.jpg");
        ASSERT_TRUE(SaveJpeg(image, path, kQuality, kComment, row.greyscale));
        const TDecoded decoded = DecodeFile(path);
        ASSERT_EQ(decoded.components, row.components);
        const TError error = Compare(decoded.pixels, Expected(image, row.components));
        EXPECT_LT(error.mean, 1.0) << row.greyscale;
        EXPECT_LE(error.largest, 4) << row.greyscale;
    }
}

// A grey picture written as colour is the file of the colour picture whose
// three bytes are each that grey: the same bytes, at every width (the rows go
// in four pixels at a time, the last few one by one).
TEST(JpegWriter, GreyAsColourIsTheColourFileOfItsGreys) {
    for (int width = 1; width <= 11; ++width) {
        const TExtBitmap grey = GreyPicture(width, 9);
        TExtBitmap colour(width, 9, TPixelFormat::pf24bit);
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < width; ++x)
                std::fill_n(colour.ScanLine(y) + 3 * x, 3, grey.ScanLine(y)[x]);
        EXPECT_EQ(EncodeJpeg(grey, kQuality, kComment, false),
                  EncodeJpeg(colour, kQuality, kComment, false))
            << "width " << width;
    }
}

TEST(JpegWriter, CommentIsStoredAsComMarker) {
    const TExtBitmap image = GreyPicture(16, 16);
    TDecoded decoded;
    ASSERT_TRUE(DecodeInto(EncodeJpeg(image, kQuality, kComment, false), decoded));
    EXPECT_EQ(decoded.comments, std::vector<std::string>{kComment});

    ASSERT_TRUE(DecodeInto(EncodeJpeg(image, kQuality, "", false), decoded = {}));
    EXPECT_TRUE(decoded.comments.empty());

    // Longer than one marker holds: split, nothing lost.
    const std::string longComment(70000, 'k');
    ASSERT_TRUE(DecodeInto(EncodeJpeg(image, kQuality, longComment, false), decoded = {}));
    ASSERT_EQ(decoded.comments.size(), 2u);
    EXPECT_EQ(decoded.comments[0] + decoded.comments[1], longComment);
}

TEST(JpegWriter, QualityIsHonoured) {
    const TExtBitmap image = ColourPicture(200, 100);
    const auto fine = EncodeJpeg(image, kQuality, kComment, false);
    const auto coarse = EncodeJpeg(image, 30, kComment, false);
    EXPECT_GT(fine.size(), coarse.size() + coarse.size() / 4);
}

TEST(JpegWriter, EmptyImageWritesNothing) {
    const auto folder = test::ImagingScratch("jpeg-empty");
    for (const TExtBitmap& empty : {TExtBitmap(),
                                    TExtBitmap(0, 5, TPixelFormat::pf24bit),
                                    TExtBitmap(5, 0, TPixelFormat::pf8bit)}) {
        EXPECT_FALSE(SaveJpeg(empty, folder / "empty.jpg", kQuality, kComment, false));
        EXPECT_FALSE(fs::exists(folder / "empty.jpg"));
    }
}

TEST(JpegWriter, FailuresSayErrorWritingJpegAndKeepTheEarlierFile) {
    const auto folder = test::ImagingScratch("jpeg-fail");
    const auto path = folder / "pass.Infrared.jpg";
    ASSERT_TRUE(SaveJpeg(GreyPicture(8, 8), path, kQuality, kComment, false));
    const auto earlier = ReadWholeFile(path);

    struct Row {
        const char* why;
        TExtBitmap image;
        fs::path target;
        const char* reason;
    };
    const Row rows[] = {
        {"32-bit pixels", TExtBitmap(8, 8, TPixelFormat::pf32bit), path, "only 8-bit and 24-bit"},
        {"4-bit pixels", TExtBitmap(8, 8, TPixelFormat::pf4bit), path, "only 8-bit and 24-bit"},
        {"beyond JPEG's largest size",
         TExtBitmap(70000, 1, TPixelFormat::pf8bit),
         path,
         "JPEG encoder"},
        {"missing folder", GreyPicture(8, 8), folder / "missing" / "x.jpg", "missing"},
    };
    for (const auto& row : rows) {
        try {
            SaveJpeg(row.image, row.target, kQuality, kComment, false);
            ADD_FAILURE() << row.why << ": written";
        } catch (const EJpegWriteError& e) {
            EXPECT_STREQ(e.what(), "Error writing JPEG to file") << row.why;
            EXPECT_THAT(e.Reason(), HasSubstr(row.reason)) << row.why;
            EXPECT_THAT(e.Reason(), HasSubstr(row.target.filename().string())) << row.why;
        }
    }
    EXPECT_EQ(ReadWholeFile(path), earlier);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

} // namespace
} // namespace kestrava
