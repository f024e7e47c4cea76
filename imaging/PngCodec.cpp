// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/PngCodec.h"

#include <algorithm>
#include <cstring>
#include <png.h>
#include <zlib.h>
#include <string>

namespace kestrava {

namespace {

// Deflate never packs more than about 1032 bytes into one; with the filter
// byte of every row and some slack, rows beyond this many bytes per file byte
// cannot be in the file.
constexpr std::uint64_t kBestDeflateRatio = 1100;

struct TReadState {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
    std::string error;
};

[[noreturn]] void OnError(png_structp png, png_const_charp message) {
    auto* state = static_cast<TReadState*>(png_get_error_ptr(png));
    if (state != nullptr) state->error = message;
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

void ReadFromMemory(png_structp png, png_bytep out, png_size_t count) {
    auto* state = static_cast<TReadState*>(png_get_io_ptr(png));
    if (count > state->bytes.size() - state->at) png_error(png, "the file ends inside the picture");
    std::memcpy(out, state->bytes.data() + state->at, count);
    state->at += count;
}

// libpng's read structures, freed on every path.
class TPngReader {
public:
    explicit TPngReader(std::span<const std::uint8_t> bytes) {
        state_.bytes = bytes;
        if (!IsPng(bytes)) throw EBitmapError("not a PNG file (no PNG signature)");
        png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state_, OnError, OnWarning);
        if (png_ != nullptr) info_ = png_create_info_struct(png_);
        if (png_ == nullptr || info_ == nullptr) throw EBitmapError("PNG: out of memory");
        png_set_read_fn(png_, &state_, ReadFromMemory);
        png_set_user_limits(png_, kLargestPngWidth, kLargestPngHeight);
        // Text and other ancillary chunks are not needed; cap what they may take.
        png_set_chunk_malloc_max(png_, 8u << 20);
        png_set_crc_action(png_, PNG_CRC_DEFAULT, PNG_CRC_WARN_DISCARD);
    }
    ~TPngReader() { png_destroy_read_struct(&png_, &info_, nullptr); }
    TPngReader(const TPngReader&) = delete;
    TPngReader& operator=(const TPngReader&) = delete;

    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    TReadState state_;

    [[noreturn]] void Fail() const {
        throw EBitmapError("damaged PNG file: " +
                           (state_.error.empty() ? std::string("unreadable") : state_.error));
    }
};

// Everything libpng does between setjmp and the end stays in this function:
// no object with a destructor lives across a longjmp.
bool ReadHeader(TPngReader& r, TPngSize& size) {
    if (setjmp(png_jmpbuf(r.png_))) return false;
    png_read_info(r.png_, r.info_);
    size.width = static_cast<int>(png_get_image_width(r.png_, r.info_));
    size.height = static_cast<int>(png_get_image_height(r.png_, r.info_));
    size.bitDepth = png_get_bit_depth(r.png_, r.info_);
    return true;
}

bool SetUpTransforms(TPngReader& r) {
    if (setjmp(png_jmpbuf(r.png_))) return false;
    png_structp png = r.png_;
    const int colour = png_get_color_type(png, r.info_);
    const int depth = png_get_bit_depth(png, r.info_);
    if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, r.info_, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (depth == 16) png_set_scale_16(png);
    png_set_strip_alpha(png);
    if (colour == PNG_COLOR_TYPE_PALETTE || (colour & PNG_COLOR_MASK_COLOR) != 0)
        png_set_rgb_to_gray_fixed(png, 1, 29900, 58700);
    png_set_interlace_handling(png);
    png_read_update_info(png, r.info_);
    return true;
}

bool ReadRows(TPngReader& r, png_bytep* rows) {
    if (setjmp(png_jmpbuf(r.png_))) return false;
    png_read_image(r.png_, rows);
    return true;
}

} // namespace

bool IsPng(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 8 && png_sig_cmp(bytes.data(), 0, 8) == 0;
}

TPngSize ReadPngSize(std::span<const std::uint8_t> bytes) {
    TPngReader reader(bytes);
    TPngSize size;
    if (!ReadHeader(reader, size)) reader.Fail();
    return size;
}

TExtBitmap DecodePng(std::span<const std::uint8_t> bytes) {
    TPngReader reader(bytes);
    TPngSize size;
    if (!ReadHeader(reader, size)) reader.Fail();
    const std::uint64_t packed =
        (static_cast<std::uint64_t>(size.width) * static_cast<std::uint64_t>(size.bitDepth) *
             png_get_channels(reader.png_, reader.info_) +
         7) /
            8 +
        1;
    if (packed * static_cast<std::uint64_t>(size.height) > kBestDeflateRatio * bytes.size() + 65536)
        throw EBitmapError("damaged PNG file: it claims " + std::to_string(size.width) + " x " +
                           std::to_string(size.height) + " pixels, more than its " +
                           std::to_string(bytes.size()) + " bytes can hold");
    if (!SetUpTransforms(reader)) reader.Fail();
    if (png_get_rowbytes(reader.png_, reader.info_) != static_cast<png_size_t>(size.width))
        throw EBitmapError("PNG: this colour type cannot be read as grey");

    TExtBitmap image(size.width, size.height, TPixelFormat::pf8bit);
    std::vector<png_bytep> rows(static_cast<std::size_t>(size.height));
    for (int y = 0; y < size.height; ++y)
        rows[static_cast<std::size_t>(y)] = image.ScanLine(y);
    if (!ReadRows(reader, rows.data())) reader.Fail();
    return image;
}

namespace {

void WriteToVector(png_structp png, png_bytep data, png_size_t count) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + count);
}

void FlushNothing(png_structp) {}

bool WriteAll(png_structp png,
              png_infop info,
              const TExtBitmap& image,
              bool sixteenBits,
              std::vector<std::uint8_t>& wide) {
    const bool colour = image.PixelFormat() == TPixelFormat::pf24bit;
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_IHDR(png,
                 info,
                 static_cast<png_uint_32>(image.Width()),
                 static_cast<png_uint_32>(image.Height()),
                 sixteenBits ? 16 : 8,
                 colour ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY,
                 PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Every row through the Paeth filter, deflated as runs: measured on map
    // pictures of a real fragment of METEOR-M2 4 and of METEOR-M 2 (2728 x
    // 991, 2881 x 603) and of a simulated 6000-line pass (5866 x 7760) on
    // one core, 2.1 times faster than level 3 with libpng's choice of filter
    // per row (0.92 s instead of 1.90 s for the 137 MB map) at 1 to 3 %
    // smaller files on the real pictures and 7 % larger on the simulated
    // one. The Up filter as runs is faster yet (0.68 s) but 10 to 19 %
    // larger on the real pictures; level 1 with adaptive filters 1.37 s.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_PAETH);
    png_set_compression_strategy(png, Z_RLE);
    png_set_compression_level(png, 1);
    png_write_info(png, info);
    if (colour) png_set_bgr(png); // rows are stored blue first
    for (int y = 0; y < image.Height(); ++y) {
        const std::uint8_t* row = image.ScanLine(y);
        if (!sixteenBits) {
            png_write_row(png, row);
            continue;
        }
        for (int x = 0; x < image.Width(); ++x) {
            wide[2 * static_cast<std::size_t>(x)] = row[x];
            wide[2 * static_cast<std::size_t>(x) + 1] = row[x];
        }
        png_write_row(png, wide.data());
    }
    png_write_end(png, info);
    return true;
}

} // namespace

std::vector<std::uint8_t> EncodePng(const TExtBitmap& image, bool sixteenBits) {
    const bool colour = image.PixelFormat() == TPixelFormat::pf24bit;
    if ((image.PixelFormat() != TPixelFormat::pf8bit && !colour) || image.Empty() ||
        (colour && sixteenBits))
        throw EBitmapError("PNG: only a non-empty 8-bit or 24-bit image can be written");
    TReadState state;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, OnError, OnWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr) {
        png_destroy_write_struct(&png, &info);
        throw EBitmapError("PNG: out of memory");
    }
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> wide(sixteenBits ? 2 * static_cast<std::size_t>(image.Width()) : 0);
    png_set_write_fn(png, &out, WriteToVector, FlushNothing);
    const bool written = WriteAll(png, info, image, sixteenBits, wide);
    png_destroy_write_struct(&png, &info);
    if (!written) throw EBitmapError("PNG: cannot write the picture: " + state.error);
    return out;
}

} // namespace kestrava
