// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/PngCodec.h"

#include "platform/ParallelRows.h"

#include <algorithm>
#include <cstdlib>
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

// The picture's rows are filtered and deflated in pieces of this many rows,
// each on its own (several at once on several threads), and joined into one
// zlib stream: the same bytes whatever the number of threads. Deflated as
// runs, a piece needs nothing of the one before it.
constexpr int kRowsPerPiece = 64;

void PutUint32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void PutChunk(std::vector<std::uint8_t>& out, const char* type, const std::uint8_t* data, std::size_t size) {
    PutUint32(out, static_cast<std::uint32_t>(size));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data, data + size);
    PutUint32(out, static_cast<std::uint32_t>(
                       crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

// Row y as PNG samples: grey bytes, 16-bit grey (each byte b as b * 257,
// high byte first), or red, green, blue from the blue-first row.
void SamplesOf(const TExtBitmap& image, int y, bool sixteenBits, std::uint8_t* out) {
    const std::uint8_t* row = image.ScanLine(y);
    const int width = image.Width();
    if (image.PixelFormat() == TPixelFormat::pf24bit) {
        for (int x = 0; x < width; ++x, row += 3, out += 3) {
            out[0] = row[2];
            out[1] = row[1];
            out[2] = row[0];
        }
    } else if (sixteenBits) {
        for (int x = 0; x < width; ++x)
            out[2 * x] = out[2 * x + 1] = row[x];
    } else {
        std::memcpy(out, row, static_cast<std::size_t>(width));
    }
}

// The Paeth filter (type 4) of a row of `size` sample bytes, `step` bytes a
// pixel, under the row above (zeros above the first).
void Paeth(const std::uint8_t* row, const std::uint8_t* above, std::size_t size, std::size_t step,
           std::uint8_t* out) {
    out[0] = 4;
    ++out;
    // The first pixel has nothing to its left: its prediction is the byte above.
    const std::size_t head = std::min(step, size);
    for (std::size_t i = 0; i < head; ++i)
        out[i] = static_cast<std::uint8_t>(row[i] - above[i]);
    for (std::size_t i = head; i < size; ++i) {
        const int a = row[i - step], b = above[i], c = above[i - step];
        const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
        const int nearer = pb <= pc ? b : c;
        out[i] = static_cast<std::uint8_t>(row[i] - (pa <= pb && pa <= pc ? a : nearer));
    }
}

// One piece of the stream: its rows filtered and deflated, and their adler-32.
struct TPiece {
    std::vector<std::uint8_t> bytes;
    uLong adler = 1;
    uLong length = 0;
};

// What a thread reuses from piece to piece: the deflater and its buffers.
class TPieceDeflater {
public:
    TPieceDeflater() {
        if (deflateInit2(&z_, 1, Z_DEFLATED, -15, 8, Z_RLE) != Z_OK) throw EBitmapError("PNG: out of memory");
    }
    ~TPieceDeflater() { deflateEnd(&z_); }
    TPieceDeflater(const TPieceDeflater&) = delete;
    TPieceDeflater& operator=(const TPieceDeflater&) = delete;

    TPiece Deflate(const TExtBitmap& image, bool sixteenBits, std::size_t step, int first, int last) {
        const std::size_t size = static_cast<std::size_t>(image.Width()) * step;
        filtered_.resize(static_cast<std::size_t>(last - first) * (size + 1));
        above_.assign(size, 0);
        row_.resize(size);
        if (first > 0) SamplesOf(image, first - 1, sixteenBits, above_.data());
        for (int y = first; y < last; ++y) {
            SamplesOf(image, y, sixteenBits, row_.data());
            Paeth(row_.data(), above_.data(), size, step,
                  filtered_.data() + static_cast<std::size_t>(y - first) * (size + 1));
            std::swap(row_, above_);
        }
        TPiece piece;
        if (deflateReset(&z_) != Z_OK) throw EBitmapError("PNG: cannot compress the picture");
        // A piece ends on a byte with an empty stored block, the last one
        // with the stream's final block.
        const bool end = last == image.Height();
        packed_.resize(deflateBound(&z_, static_cast<uLong>(filtered_.size())) + 16);
        z_.next_in = filtered_.data();
        z_.avail_in = static_cast<uInt>(filtered_.size());
        z_.next_out = packed_.data();
        z_.avail_out = static_cast<uInt>(packed_.size());
        const int result = deflate(&z_, end ? Z_FINISH : Z_SYNC_FLUSH);
        if (!(end ? result == Z_STREAM_END : result == Z_OK) || z_.avail_in != 0)
            throw EBitmapError("PNG: cannot compress the picture");
        piece.bytes.assign(packed_.begin(), packed_.end() - z_.avail_out);
        piece.length = static_cast<uLong>(filtered_.size());
        piece.adler = adler32(1, filtered_.data(), static_cast<uInt>(filtered_.size()));
        return piece;
    }

private:
    z_stream z_{};
    std::vector<std::uint8_t> filtered_, above_, row_, packed_;
};

} // namespace

std::vector<std::uint8_t> EncodePng(const TExtBitmap& image, bool sixteenBits) {
    const bool colour = image.PixelFormat() == TPixelFormat::pf24bit;
    if ((image.PixelFormat() != TPixelFormat::pf8bit && !colour) || image.Empty() ||
        (colour && sixteenBits))
        throw EBitmapError("PNG: only a non-empty 8-bit or 24-bit image can be written");
    const std::size_t step = colour ? 3 : sixteenBits ? 2 : 1;
    // Every row through the Paeth filter, deflated as runs: measured on map
    // pictures of a real fragment of METEOR-M2 4 and of METEOR-M 2 (2728 x
    // 991, 2881 x 603) and of a simulated 6000-line pass (5866 x 7760) on
    // one core, 2.1 times faster than libpng at level 3 with its choice of
    // filter per row (0.92 s instead of 1.90 s for the 137 MB map) at 1 to
    // 3 % smaller files on the real pictures and 7 % larger on the simulated
    // one. The Up filter as runs is faster yet (0.68 s) but 10 to 19 %
    // larger on the real pictures; level 1 with adaptive filters 1.37 s.
    const int pieces = (image.Height() + kRowsPerPiece - 1) / kRowsPerPiece;
    std::vector<TPiece> made(static_cast<std::size_t>(pieces));
    ParallelRows(
        pieces,
        [&](int begin, int end) {
            TPieceDeflater deflater;
            for (int k = begin; k < end; ++k)
                made[static_cast<std::size_t>(k)] =
                    deflater.Deflate(image, sixteenBits, step, k * kRowsPerPiece,
                                     std::min(image.Height(), (k + 1) * kRowsPerPiece));
        },
        1);
    // The zlib stream: its header (deflate, 32 KB window, fastest), the
    // pieces, the adler-32 of all they hold.
    std::vector<std::uint8_t> stream{0x78, 0x01};
    uLong adler = 1;
    for (const TPiece& piece : made) {
        stream.insert(stream.end(), piece.bytes.begin(), piece.bytes.end());
        adler = adler32_combine(adler, piece.adler, static_cast<z_off_t>(piece.length));
    }
    PutUint32(stream, static_cast<std::uint32_t>(adler));

    std::vector<std::uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    out.reserve(stream.size() + 64 + stream.size() / 1000);
    std::vector<std::uint8_t> header;
    PutUint32(header, static_cast<std::uint32_t>(image.Width()));
    PutUint32(header, static_cast<std::uint32_t>(image.Height()));
    header.push_back(sixteenBits ? 16 : 8);
    header.push_back(colour ? 2 : 0); // RGB or grey
    header.insert(header.end(), {0, 0, 0}); // deflate, adaptive filtering, no interlace
    PutChunk(out, "IHDR", header.data(), header.size());
    constexpr std::size_t kLargestIdat = std::size_t{1} << 20;
    for (std::size_t at = 0; at < stream.size(); at += kLargestIdat)
        PutChunk(out, "IDAT", stream.data() + at, std::min(kLargestIdat, stream.size() - at));
    PutChunk(out, "IEND", nullptr, 0);
    return out;
}

} // namespace kestrava
