// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/ExtBitmap.h"

#include "platform/ParallelRows.h"
#include "imaging/SharpenRows.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestrava {

namespace {

constexpr const char* kSharpenRefusal = "Error: Sharpen called without 8-bit or 24-bit pixels.";
constexpr const char* kFixedFilterRefusal =
    "Error: FixedFilter called without 8-bit or 24-bit pixels.";
constexpr const char* kRotateRefusal = "Error: Rotate called without 8-bit or 24-bit pixels.";

// The program's sharpening kernel: the weights sum to 16, so with a shift of 4
// flat areas keep their value.
constexpr std::array<int, 9> kSharpenWeights{-1, -1, -1, -2, 26, -2, -1, -1, -1};
constexpr int kSharpenShift = 4;

// Fixed filter 10, "Sharpen more": centre 16, the eight neighbours -1, shift 3
// (weights sum to 8, so flat areas keep their value). Per unit of brightness
// the centre weighs 2 and the neighbours take away 1 in all, against 1.625 and
// 0.625 for Sharpen, so edges gain clearly more contrast.
constexpr int kSharpenMoreFilter = 10;
constexpr std::array<int, 9> kSharpenMoreWeights{-1, -1, -1, -1, 16, -1, -1, -1, -1};
constexpr int kSharpenMoreShift = 3;

constexpr int kMinRowsPerThread = 64;

bool IsPlainFormat(TPixelFormat format) {
    return format == TPixelFormat::pf8bit || format == TPixelFormat::pf24bit;
}

bool IsPaletteFormat(TPixelFormat format) {
    return format == TPixelFormat::pf1bit || format == TPixelFormat::pf4bit ||
           format == TPixelFormat::pf8bit;
}

int BitsPerPixel(TPixelFormat format) {
    switch (format) {
    case TPixelFormat::pf1bit:
        return 1;
    case TPixelFormat::pf4bit:
        return 4;
    case TPixelFormat::pf8bit:
        return 8;
    case TPixelFormat::pf24bit:
        return 24;
    case TPixelFormat::pf32bit:
        return 32;
    }
    return 8;
}

std::uint8_t GreyOf(std::uint8_t blue, std::uint8_t green, std::uint8_t red) {
    return static_cast<std::uint8_t>((11u * blue + 59u * green + 30u * red) / 100u);
}

// The palette a palette image is shown with: its own, or grey levels when it
// has none (the grey ramp for 8-bit, 2 or 16 evenly spaced greys for 1/4-bit).
TPalette ShownPalette(const TExtBitmap& image) {
    if (image.HasPalette()) return image.Palette();
    TPalette palette{};
    const int bits = BitsPerPixel(image.PixelFormat());
    const int levels = 1 << std::min(bits, 8);
    for (int i = 0; i < levels; ++i) {
        const auto v = static_cast<std::uint8_t>(i * 255 / (levels - 1));
        palette[static_cast<std::size_t>(i)] = {v, v, v};
    }
    return palette;
}

// Palette index of pixel x in a packed 1- or 4-bit row (first pixel in the
// high bits, as BMP files store them).
std::uint8_t PackedIndex(const std::uint8_t* row, int x, int bits) {
    if (bits == 1) return static_cast<std::uint8_t>((row[x >> 3] >> (7 - (x & 7))) & 1);
    return static_cast<std::uint8_t>((row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F);
}

void SetPackedIndex(std::uint8_t* row, int x, int bits, std::uint8_t index) {
    if (bits == 1) {
        const int shift = 7 - (x & 7);
        row[x >> 3] =
            static_cast<std::uint8_t>((row[x >> 3] & ~(1 << shift)) | ((index & 1) << shift));
    } else {
        const int shift = (x & 1) ? 0 : 4;
        row[x >> 1] =
            static_cast<std::uint8_t>((row[x >> 1] & ~(0x0F << shift)) | ((index & 0x0F) << shift));
    }
}

// Clears the bits of a packed row's last byte that lie beyond the last pixel,
// so that rows of 1- and 4-bit images compare and save cleanly.
void ClearTrailingBits(std::uint8_t* row, int width, TPixelFormat format) {
    const int bits = BitsPerPixel(format);
    if (bits >= 8 || width <= 0) return;
    const int used = (width * bits) % 8;
    if (used == 0) return;
    const std::size_t last = TExtBitmap::RowBytesFor(width, format) - 1;
    row[last] = static_cast<std::uint8_t>(row[last] & (0xFF << (8 - used)));
}

// f(i) for i in [0, count). The inner loop of fixed length lets the compiler
// vectorise at -O2 too, where GCC only takes loops that need no scalar
// remainder.
template <std::size_t Block, class F> inline void BlockLoop(std::size_t count, F&& f) {
    std::size_t i = 0;
    for (; i + Block <= count; i += Block)
        for (std::size_t k = 0; k < Block; ++k)
            f(i + k);
    for (; i < count; ++i)
        f(i);
}

// --- 3 x 3 convolution -------------------------------------------------------

// Weights given at run time.
struct TRuntimeWeights {
    const std::array<int, 9>& weights;
    int shift;
    int operator[](std::size_t k) const { return weights[k]; }
    int Shift() const { return shift; }
};

// One output row: bytes [step, rowBytes - step) of out from the original rows
// above, centre and below; the first and last pixel keep their bytes. Step is
// the distance between horizontally neighbouring samples of one channel (the
// bytes per pixel). Acc is the narrowest type that cannot overflow for the
// weights.
template <class Acc, std::size_t Step, class Kernel>
void ConvolveRowWith(const std::uint8_t* __restrict above,
                     const std::uint8_t* __restrict centre,
                     const std::uint8_t* __restrict below,
                     std::uint8_t* __restrict out,
                     std::size_t rowBytes,
                     const Kernel& kernel) {
    const Acc w0 = static_cast<Acc>(kernel[0]), w1 = static_cast<Acc>(kernel[1]),
              w2 = static_cast<Acc>(kernel[2]), w3 = static_cast<Acc>(kernel[3]),
              w4 = static_cast<Acc>(kernel[4]), w5 = static_cast<Acc>(kernel[5]),
              w6 = static_cast<Acc>(kernel[6]), w7 = static_cast<Acc>(kernel[7]),
              w8 = static_cast<Acc>(kernel[8]);
    const int shift = kernel.Shift();
    auto sample = [&](std::size_t i) {
        Acc sum = static_cast<Acc>(w0 * above[i - Step] + w1 * above[i] + w2 * above[i + Step] +
                                   w3 * centre[i - Step] + w4 * centre[i] + w5 * centre[i + Step] +
                                   w6 * below[i - Step] + w7 * below[i] + w8 * below[i + Step]);
        sum = static_cast<Acc>(sum >> shift);
        sum = sum < 0 ? Acc{0} : sum;
        sum = sum > 255 ? Acc{255} : sum;
        return static_cast<std::uint8_t>(sum);
    };
    BlockLoop<32>(rowBytes - 2 * Step, [&](std::size_t i) { out[i + Step] = sample(i + Step); });
}

using TRowKernel = void (*)(const std::uint8_t*,
                            const std::uint8_t*,
                            const std::uint8_t*,
                            std::uint8_t*,
                            std::size_t,
                            const std::array<int, 9>&,
                            int);

template <class Acc, std::size_t Step>
void ConvolveRow(const std::uint8_t* __restrict above,
                 const std::uint8_t* __restrict centre,
                 const std::uint8_t* __restrict below,
                 std::uint8_t* __restrict out,
                 std::size_t rowBytes,
                 const std::array<int, 9>& weights,
                 int shift) {
    ConvolveRowWith<Acc, Step>(
        above, centre, below, out, rowBytes, TRuntimeWeights{weights, shift});
}

template <std::size_t Step> TRowKernel ChooseKernel(const std::array<int, 9>& weights, int shift) {
    long long bound = 0; // largest magnitude of a sum before the shift
    for (int w : weights)
        bound += 255LL * (w < 0 ? -static_cast<long long>(w) : w);
    if (bound <= std::numeric_limits<std::int16_t>::max() && shift < 16)
        return &ConvolveRow<std::int16_t, Step>;
    if (bound <= std::numeric_limits<std::int32_t>::max()) return &ConvolveRow<std::int32_t, Step>;
    return &ConvolveRow<std::int64_t, Step>;
}

// The two sharpening filters, in place: output rows 1 .. height - 2 from the
// box sums of their neighbours (imaging/SharpenRows.h). Each piece of work
// keeps the sums of three rows; the sums of the rows that border another
// piece are made before any piece starts, since that piece overwrites them.
template <TSharpenKernel Kernel, std::size_t Step> void SharpenInner(TExtBitmap& image) {
    const int height = image.Height();
    const std::size_t rowBytes = image.RowBytes();
    const auto ranges = SplitRows(height - 2, kMinRowsPerThread);
    std::vector<std::int16_t> borders(ranges.size() * 2 * rowBytes);
    for (std::size_t r = 0; r < ranges.size(); ++r) {
        BoxRowSums<Step>(image.ScanLine(ranges[r].begin), &borders[2 * r * rowBytes], rowBytes);
        BoxRowSums<Step>(
            image.ScanLine(ranges[r].end + 1), &borders[(2 * r + 1) * rowBytes], rowBytes);
    }
    RunRowRanges(ranges, [&](const TRowRange& range, std::size_t index) {
        const int first = range.begin + 1; // output rows first .. last
        const int last = range.end;
        // Sums of rows y - 1, y and y + 1 in turn; the first and the last of
        // the piece's neighbours come from the borders.
        std::vector<std::int16_t> ring(3 * rowBytes);
        auto sums = [&](int k) { return ring.data() + static_cast<std::size_t>(k % 3) * rowBytes; };
        BoxRowSums<Step>(image.ScanLine(first), sums(0), rowBytes);
        for (int y = first; y <= last; ++y) {
            const int k = y - first;
            const std::int16_t* above = k == 0 ? &borders[2 * index * rowBytes] : sums(k + 2);
            const std::int16_t* below = &borders[(2 * index + 1) * rowBytes];
            if (y < last) {
                BoxRowSums<Step>(image.ScanLine(y + 1), sums(k + 1), rowBytes);
                below = sums(k + 1);
            }
            SharpenRowFromSums<Kernel, Step>(image.ScanLine(y), above, sums(k), below, rowBytes);
        }
    });
}

// Convolves the inner rows and columns of an 8- or 24-bit image in place.
// Every output row is computed from original rows only: each piece of work
// keeps copies of the two original rows above its current row, and the rows
// that border another piece are copied before any piece starts.
void ConvolveInner(TExtBitmap& image, const std::array<int, 9>& weights, int shift) {
    const int height = image.Height();
    const std::size_t step = image.PixelFormat() == TPixelFormat::pf24bit ? 3 : 1;
    const std::size_t rowBytes = image.RowBytes();
    if (height < 3 || image.Width() < 3) return;
    // The two sharpening filters get code of their own.
    if (weights == kSharpenWeights && shift == kSharpenShift) {
        step == 3 ? SharpenInner<TSharpenKernel::Sharpen, 3>(image)
                  : SharpenInner<TSharpenKernel::Sharpen, 1>(image);
        return;
    }
    if (weights == kSharpenMoreWeights && shift == kSharpenMoreShift) {
        step == 3 ? SharpenInner<TSharpenKernel::SharpenMore, 3>(image)
                  : SharpenInner<TSharpenKernel::SharpenMore, 1>(image);
        return;
    }
    const TRowKernel kernel =
        step == 3 ? ChooseKernel<3>(weights, shift) : ChooseKernel<1>(weights, shift);

    // Output rows are 1 .. height - 2.
    const auto ranges = SplitRows(height - 2, kMinRowsPerThread);
    std::vector<std::uint8_t> borders(ranges.size() * 2 * rowBytes);
    for (std::size_t r = 0; r < ranges.size(); ++r) {
        const int first = ranges[r].begin + 1;
        const int last = ranges[r].end; // last output row of the piece
        std::memcpy(&borders[(2 * r) * rowBytes], image.ScanLine(first - 1), rowBytes);
        std::memcpy(&borders[(2 * r + 1) * rowBytes], image.ScanLine(last + 1), rowBytes);
    }

    RunRowRanges(ranges, [&](const TRowRange& range, std::size_t index) {
        const int first = range.begin + 1;
        const int end = range.end + 1;
        std::vector<std::uint8_t> window(2 * rowBytes);
        std::uint8_t* above = window.data();
        std::uint8_t* centre = window.data() + rowBytes;
        std::memcpy(above, &borders[(2 * index) * rowBytes], rowBytes);
        std::memcpy(centre, image.ScanLine(first), rowBytes);
        const std::uint8_t* lastBelow = &borders[(2 * index + 1) * rowBytes];
        for (int y = first; y < end; ++y) {
            const bool lastRow = y + 1 == end;
            const std::uint8_t* below = lastRow ? lastBelow : image.ScanLine(y + 1);
            kernel(above, centre, below, image.ScanLine(y), rowBytes, weights, shift);
            if (!lastRow) {
                std::swap(above, centre);
                std::memcpy(centre, below, rowBytes); // row y + 1 before it is overwritten
            }
        }
    });
}

// --- 180-degree turn ---------------------------------------------------------

template <std::size_t Bytes>
void ReverseInto(const std::uint8_t* __restrict from,
                 std::uint8_t* __restrict to,
                 std::size_t width) {
    std::size_t x = 0;
    if constexpr (Bytes == 3) {
        // Whole 4-byte moves: each writes one byte too many, which the next
        // pixel overwrites. Pixels 0 and width - 1 stay for the plain loop,
        // so that nothing is read or written outside the rows.
        if (width > 2) {
            to[0] = from[3 * (width - 1)];
            to[1] = from[3 * (width - 1) + 1];
            to[2] = from[3 * (width - 1) + 2];
            for (x = 1; x + 1 < width; ++x) {
                std::uint32_t pixel;
                std::memcpy(&pixel, from + 3 * (width - 1 - x), 4);
                std::memcpy(to + 3 * x, &pixel, 4);
            }
        }
    }
    for (; x < width; ++x)
        for (std::size_t b = 0; b < Bytes; ++b)
            to[x * Bytes + b] = from[(width - 1 - x) * Bytes + b];
}

template <std::size_t Bytes> void TurnRows(TExtBitmap& image) {
    const int height = image.Height();
    const auto width = static_cast<std::size_t>(image.Width());
    const std::size_t rowBytes = image.RowBytes();
    // Rows y and height - 1 - y swap places, each reversed; pairs are independent.
    ParallelRows((height + 1) / 2,
                 [&](int begin, int end) {
                     std::vector<std::uint8_t> spare(rowBytes);
                     for (int y = begin; y < end; ++y) {
                         std::uint8_t* top = image.ScanLine(y);
                         std::uint8_t* bottom = image.ScanLine(height - 1 - y);
                         ReverseInto<Bytes>(top, spare.data(), width);
                         if (top != bottom) ReverseInto<Bytes>(bottom, top, width);
                         std::memcpy(bottom, spare.data(), rowBytes);
                     }
                 },
                 kMinRowsPerThread);
}

// --- BMP ---------------------------------------------------------------------

constexpr std::size_t kFileHeaderBytes = 14;
constexpr std::size_t kInfoHeaderBytes = 40;
constexpr std::size_t kCoreHeaderEnd = kFileHeaderBytes + kInfoHeaderBytes; // 54
constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiBitfields = 3;
// The tolerant paths of LoadFromMemory.
constexpr std::size_t kFullTableEnd = kCoreHeaderEnd + 256 * 4; // 1078
constexpr std::int32_t kWideChannelWidth = 2080;

std::uint16_t Get16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t Get32(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) |
           (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
std::int32_t GetS32(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::int32_t>(Get32(b, at));
}
void Put16(std::uint8_t* to, std::uint32_t v) {
    to[0] = static_cast<std::uint8_t>(v);
    to[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* to, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        to[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

EBitmapError BmpError(const std::string& what) {
    return EBitmapError("BMP file " + what);
}

std::string Bytes(unsigned long long n) {
    return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

// Strict decoding of one BMP file: every field is checked against the bytes
// given before anything is read. Uncompressed (or, for 32-bit, plain
// bit-field) data of 1, 4, 8, 24 or 32 bits per pixel, rows bottom-up or
// top-down. The image size field is not needed for such data and is not read.
TExtBitmap DecodeBmp(std::span<const std::uint8_t> bytes) {
    const std::size_t size = bytes.size();
    if (size < kFileHeaderBytes + 4)
        throw BmpError("is truncated: " + Bytes(size) + " is too short for a BMP header");
    if (bytes[0] != 'B' || bytes[1] != 'M')
        throw EBitmapError("not a BMP file: it does not start with \"BM\"");
    const std::uint32_t fileSizeField = Get32(bytes, 2);
    const std::uint32_t dataOffset = Get32(bytes, 10);
    const std::uint32_t infoSize = Get32(bytes, 14);
    if (infoSize == 12) throw BmpError("has an OS/2 header, which is not supported");
    if (infoSize != 40 && infoSize != 52 && infoSize != 56 && infoSize != 108 && infoSize != 124)
        throw BmpError("has an unknown header size of " + std::to_string(infoSize));
    if (kFileHeaderBytes + infoSize > size)
        throw BmpError("is truncated: its header needs " + Bytes(kFileHeaderBytes + infoSize) +
                       ", the file has " + Bytes(size));

    const std::int32_t width = GetS32(bytes, 18);
    const std::int32_t heightField = GetS32(bytes, 22);
    const std::uint16_t planes = Get16(bytes, 26);
    const std::uint16_t bits = Get16(bytes, 28);
    const std::uint32_t compression = Get32(bytes, 30);
    const std::uint32_t coloursUsed = Get32(bytes, 46);

    if (width < 0) throw BmpError("has a negative width (" + std::to_string(width) + ")");
    if (heightField == std::numeric_limits<std::int32_t>::min())
        throw BmpError("has an impossible height (" + std::to_string(heightField) + ")");
    if (planes != 1)
        throw BmpError("has " + std::to_string(planes) + " colour planes; it must have 1");
    TPixelFormat format{};
    switch (bits) {
    case 1:
        format = TPixelFormat::pf1bit;
        break;
    case 4:
        format = TPixelFormat::pf4bit;
        break;
    case 8:
        format = TPixelFormat::pf8bit;
        break;
    case 24:
        format = TPixelFormat::pf24bit;
        break;
    case 32:
        format = TPixelFormat::pf32bit;
        break;
    default:
        throw BmpError("has " + std::to_string(bits) +
                       " bits per pixel; only 1, 4, 8, 24 and 32 are read");
    }

    std::size_t tableStart = kFileHeaderBytes + infoSize;
    if (compression == kBiBitfields && bits == 32) {
        // Masks follow a 40-byte header, or sit inside a larger one.
        if (infoSize == kInfoHeaderBytes) tableStart += 12;
        if (tableStart > size)
            throw BmpError("is truncated: its colour masks need " + Bytes(tableStart) +
                           ", the file has " + Bytes(size));
        if (Get32(bytes, 54) != 0x00FF0000u || Get32(bytes, 58) != 0x0000FF00u ||
            Get32(bytes, 62) != 0x000000FFu)
            throw BmpError("has colour masks other than 8-bit blue, green, red; not supported");
    } else if (compression != kBiRgb) {
        const char* kind = compression == 1   ? "RLE8-compressed"
                           : compression == 2 ? "RLE4-compressed"
                           : compression == 4 ? "JPEG-compressed"
                           : compression == 5 ? "PNG-compressed"
                                              : nullptr;
        throw BmpError(kind ? std::string("is ") + kind + "; only uncompressed files are read"
                            : "has compression type " + std::to_string(compression) +
                                  "; only uncompressed files are read");
    }

    const bool hasTable = IsPaletteFormat(format);
    std::size_t tableEntries = 0;
    if (hasTable) {
        if (coloursUsed > 256)
            throw BmpError("declares " + std::to_string(coloursUsed) +
                           " palette colours; at most 256 are possible");
        tableEntries = coloursUsed == 0 ? (std::size_t{1} << bits) : coloursUsed;
    }
    const std::size_t tableEnd = tableStart + 4 * tableEntries;
    if (tableEnd > size)
        throw BmpError("is truncated: its colour table needs " + Bytes(tableEnd) +
                       ", the file has " + Bytes(size));
    if (dataOffset < tableEnd)
        throw BmpError("has a pixel data offset of " + std::to_string(dataOffset) +
                       ", inside its header or colour table (which end at " +
                       std::to_string(tableEnd) + ")");

    const bool topDown = heightField < 0;
    const auto rows =
        static_cast<std::uint64_t>(topDown ? -static_cast<std::int64_t>(heightField) : heightField);
    const std::uint64_t stride = (static_cast<std::uint64_t>(width) * bits + 31) / 32 * 4;
    const std::uint64_t needed = stride * rows;
    const std::uint64_t available = dataOffset <= size ? size - dataOffset : 0;
    if (needed > available)
        throw BmpError("is truncated: pixel data needs " + Bytes(needed) + " (" +
                       std::to_string(width) + " x " + std::to_string(rows) + " at " +
                       std::to_string(bits) + " bits), the file has " + Bytes(available) +
                       " after offset " + std::to_string(dataOffset));
    if (fileSizeField != 0 && fileSizeField != size)
        throw BmpError("says it is " + Bytes(fileSizeField) + " long, but it has " + Bytes(size));

    TExtBitmap image;
    if (width == 0 || rows == 0) {
        image.Reset(0, 0, format);
        return image;
    }
    // needed <= size, so both sizes fit an int here. Every row is copied
    // whole below.
    image.ResetForOverwrite(width, static_cast<int>(rows), format);
    if (hasTable) {
        TPalette palette{};
        for (std::size_t i = 0; i < tableEntries; ++i) {
            const std::size_t at = tableStart + 4 * i;
            palette[i] = {bytes[at + 2], bytes[at + 1], bytes[at]};
        }
        image.SetPalette(palette, static_cast<int>(tableEntries));
    } else {
        image.RemovePalette();
    }
    const std::size_t rowBytes = image.RowBytes();
    const std::uint8_t* data = bytes.data() + dataOffset;
    for (std::uint64_t r = 0; r < rows; ++r) {
        const std::uint64_t stored = topDown ? r : rows - 1 - r;
        std::uint8_t* row = image.ScanLine(static_cast<int>(r));
        std::memcpy(row, data + stored * stride, rowBytes);
        ClearTrailingBits(row, width, format);
    }
    return image;
}

} // namespace

// --- Construction, size and format ---------------------------------------------

TExtBitmap::TExtBitmap(int width, int height, TPixelFormat format) {
    Reset(width, height, format);
}

TPalette TExtBitmap::GreyRamp() {
    TPalette ramp{};
    for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<std::uint8_t>(i);
        ramp[static_cast<std::size_t>(i)] = {v, v, v};
    }
    return ramp;
}

std::size_t TExtBitmap::RowBytesFor(int width, TPixelFormat format) {
    if (width <= 0) return 0;
    const auto w = static_cast<std::size_t>(width);
    switch (format) {
    case TPixelFormat::pf1bit:
        return (w + 7) / 8;
    case TPixelFormat::pf4bit:
        return (w + 1) / 2;
    case TPixelFormat::pf8bit:
        return w;
    case TPixelFormat::pf24bit:
        return 3 * w;
    case TPixelFormat::pf32bit:
        return 4 * w;
    }
    return w;
}

TExtBitmap::TExtBitmap(const TExtBitmap& other)
    : width_(other.width_), height_(other.height_), format_(other.format_),
      palette_(other.palette_), hasPalette_(other.hasPalette_) {
    pixels_.resize(other.pixels_.size());
    if (!pixels_.empty()) std::memcpy(pixels_.data(), other.pixels_.data(), pixels_.size());
}

TExtBitmap& TExtBitmap::operator=(const TExtBitmap& other) {
    if (this == &other) return *this;
    // A buffer too small is replaced, not grown: growing would copy the old
    // bytes first.
    if (pixels_.capacity() < other.pixels_.size()) TOverwrittenImageBytes().swap(pixels_);
    pixels_.resize(other.pixels_.size());
    if (!pixels_.empty()) std::memcpy(pixels_.data(), other.pixels_.data(), pixels_.size());
    width_ = other.width_;
    height_ = other.height_;
    format_ = other.format_;
    palette_ = other.palette_;
    hasPalette_ = other.hasPalette_;
    return *this;
}

void TExtBitmap::Reset(int width, int height, TPixelFormat format) {
    height_ = 0;
    pixels_.clear();
    format_ = format;
    palette_ = GreyRamp();
    hasPalette_ = IsPaletteFormat(format);
    SizeTo(width, height, true);
}

void TExtBitmap::ResetForOverwrite(int width, int height, TPixelFormat format) {
    height_ = 0;
    pixels_.clear();
    format_ = format;
    palette_ = GreyRamp();
    hasPalette_ = IsPaletteFormat(format);
    SizeTo(width, height, false);
}

void TExtBitmap::SetSize(int width, int height) {
    SizeTo(width, height, true);
}

void TExtBitmap::SizeTo(int width, int height, bool cleared) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == width_) {
        const std::size_t before = pixels_.size();
        const std::size_t after = RowBytesFor(width, format_) * static_cast<std::size_t>(height);
        pixels_.resize(after);
        if (cleared && after > before) std::memset(pixels_.data() + before, 0, after - before);
    } else {
        const std::size_t newRowBytes = RowBytesFor(width, format_);
        TOverwrittenImageBytes resized(newRowBytes * static_cast<std::size_t>(height));
        if (cleared && !resized.empty()) std::memset(resized.data(), 0, resized.size());
        const std::size_t keep = std::min(newRowBytes, RowBytes());
        const int rows = std::min(height, height_);
        for (int y = 0; y < rows; ++y) {
            std::uint8_t* to = resized.data() + static_cast<std::size_t>(y) * newRowBytes;
            std::memcpy(to, ScanLine(y), keep);
            if (width < width_) ClearTrailingBits(to, width, format_);
        }
        pixels_ = std::move(resized);
    }
    if (pixels_.empty()) pixels_.shrink_to_fit();
    width_ = width;
    height_ = height;
}

void TExtBitmap::SetPalette(const TPalette& palette, int entries) {
    const auto used = static_cast<std::size_t>(std::clamp(entries, 0, 256));
    palette_ = TPalette{};
    std::copy_n(palette.begin(), used, palette_.begin());
    hasPalette_ = true;
}

void TExtBitmap::SetPixelFormat(TPixelFormat format) {
    if (format == format_) return;
    const TPixelFormat from = format_;
    const bool toPalette = IsPaletteFormat(format);
    if (Empty()) {
        format_ = format;
        pixels_.assign(RowBytes() * static_cast<std::size_t>(height_), 0);
        palette_ = GreyRamp();
        hasPalette_ = toPalette;
        return;
    }

    const std::size_t newRowBytes = RowBytesFor(width_, format);
    TOverwrittenImageBytes converted(newRowBytes * static_cast<std::size_t>(height_), 0);
    const int fromBits = BitsPerPixel(from);
    const int toBits = BitsPerPixel(format);
    const TPalette shown = IsPaletteFormat(from) ? ShownPalette(*this) : GreyRamp();
    TPalette newPalette = GreyRamp();
    bool keepIndices = false; // 1/4-bit to 8-bit: the same indices and palette
    if (IsPaletteFormat(from) && format == TPixelFormat::pf8bit) {
        keepIndices = true;
        newPalette = shown;
    } else if (format == TPixelFormat::pf1bit || format == TPixelFormat::pf4bit) {
        newPalette = TPalette{};
        const int levels = 1 << toBits;
        for (int i = 0; i < levels; ++i) {
            const auto v = static_cast<std::uint8_t>(i * 255 / (levels - 1));
            newPalette[static_cast<std::size_t>(i)] = {v, v, v};
        }
    }

    for (int y = 0; y < height_; ++y) {
        const std::uint8_t* in = ScanLine(y);
        std::uint8_t* out = converted.data() + static_cast<std::size_t>(y) * newRowBytes;
        for (int x = 0; x < width_; ++x) {
            const auto ux = static_cast<std::size_t>(x);
            std::uint8_t index = 0;
            std::uint8_t blue = 0, green = 0, red = 0;
            if (fromBits <= 8) {
                index = fromBits == 8 ? in[ux] : PackedIndex(in, x, fromBits);
                const TPaletteEntry& c = shown[index];
                blue = c.blue;
                green = c.green;
                red = c.red;
            } else {
                const std::size_t at = ux * static_cast<std::size_t>(fromBits / 8);
                blue = in[at];
                green = in[at + 1];
                red = in[at + 2];
            }
            if (toBits > 8) {
                const std::size_t at = ux * static_cast<std::size_t>(toBits / 8);
                out[at] = blue;
                out[at + 1] = green;
                out[at + 2] = red;
            } else if (keepIndices) {
                out[ux] = index;
            } else {
                const std::uint8_t grey = GreyOf(blue, green, red);
                if (toBits == 8)
                    out[ux] = grey;
                else
                    SetPackedIndex(out, x, toBits, static_cast<std::uint8_t>(grey >> (8 - toBits)));
            }
        }
    }
    pixels_ = std::move(converted);
    format_ = format;
    palette_ = newPalette;
    hasPalette_ = toPalette;
}

// --- Operations ------------------------------------------------------------------

void TExtBitmap::ConvertToGreyscale() {
    if (format_ != TPixelFormat::pf24bit) return;
    TOverwrittenImageBytes grey(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), 0);
    const std::uint8_t* __restrict in = pixels_.data();
    std::uint8_t* __restrict out = grey.data();
    const std::size_t count = grey.size();
    BlockLoop<16>(count,
                  [&](std::size_t i) { out[i] = GreyOf(in[3 * i], in[3 * i + 1], in[3 * i + 2]); });
    const int width = width_;
    const int height = height_;
    Reset(0, 0, TPixelFormat::pf8bit);
    pixels_ = std::move(grey);
    width_ = width;
    height_ = height;
}

void TExtBitmap::SetGreyPalette() {
    if (format_ == TPixelFormat::pf8bit && hasPalette_) palette_ = GreyRamp();
}

void TExtBitmap::Convolve3x3(const std::array<int, 9>& weights, int shift) {
    if (!IsPlainFormat(format_)) throw EInvalidGraphicOperation(kSharpenRefusal);
    if (shift < 0 || shift > 30)
        throw EInvalidGraphicOperation("Error: Convolve3x3 shift " + std::to_string(shift) +
                                       " is outside 0 to 30.");
    if (height_ < 3) return;
    ConvolveInner(*this, weights, shift);
}

void TExtBitmap::Sharpen() {
    Convolve3x3(kSharpenWeights, kSharpenShift);
}

void TExtBitmap::SharpenMore() {
    if (!IsPlainFormat(format_)) throw EInvalidGraphicOperation(kSharpenRefusal);
    FixedFilter(kSharpenMoreFilter);
}

void TExtBitmap::FixedFilter(int filterNumber) {
    if (!IsPlainFormat(format_)) throw EInvalidGraphicOperation(kFixedFilterRefusal);
    // Only the sharpening filter is offered; any other number is refused
    // rather than silently ignored.
    if (filterNumber != kSharpenMoreFilter)
        throw EInvalidGraphicOperation("Error: FixedFilter " + std::to_string(filterNumber) +
                                       " is not available; only filter 10 (sharpen more) is.");
    if (height_ < 5) return;
    ConvolveInner(*this, kSharpenMoreWeights, kSharpenMoreShift);
}

void TExtBitmap::Rotate() {
    if (!IsPlainFormat(format_)) throw EInvalidGraphicOperation(kRotateRefusal);
    if (height_ < 3 || width_ == 0) return;
    if (format_ == TPixelFormat::pf8bit)
        TurnRows<1>(*this);
    else
        TurnRows<3>(*this);
}

void TExtBitmap::Negative() {
    if (!IsPlainFormat(format_)) return;
    std::uint8_t* __restrict p = pixels_.data();
    const std::size_t count = pixels_.size();
    BlockLoop<32>(count, [&](std::size_t i) { p[i] = static_cast<std::uint8_t>(255 - p[i]); });
}

// --- BMP codec -------------------------------------------------------------------

void TExtBitmap::LoadFromMemory(std::span<const std::uint8_t> bytes) {
    TExtBitmap decoded;
    const bool bm = bytes.size() > kCoreHeaderEnd && bytes[0] == 'B' && bytes[1] == 'M';
    const std::uint32_t used = bm ? Get32(bytes, 46) : 0;
    const std::uint32_t important = bm ? Get32(bytes, 50) : 0;
    if (bm && used == important && (used == 200 || used == 224)) {
        // A writer that declares 200 or 224 colours but stores all 256 table
        // entries: keep the declared entries and take the pixels from 1078.
        const std::size_t tableBytes = 4 * used;
        std::vector<std::uint8_t> mended(
            bytes.begin(),
            bytes.begin() +
                static_cast<std::ptrdiff_t>(std::min(bytes.size(), kCoreHeaderEnd + tableBytes)));
        if (bytes.size() > kFullTableEnd)
            mended.insert(mended.end(),
                          bytes.begin() + static_cast<std::ptrdiff_t>(kFullTableEnd),
                          bytes.end());
        // The mended copy's own layout: pixels right after the short table.
        Put32(&mended[10], static_cast<std::uint32_t>(kCoreHeaderEnd + tableBytes));
        Put32(&mended[2], static_cast<std::uint32_t>(mended.size()));
        decoded = DecodeBmp(mended);
    } else if (bm && Get16(bytes, 26) == 1 && Get16(bytes, 28) == 8 &&
               GetS32(bytes, 18) == kWideChannelWidth &&
               static_cast<std::int64_t>(kWideChannelWidth) * GetS32(bytes, 22) !=
                   static_cast<std::int64_t>(Get32(bytes, 34))) {
        // 2080-wide channel files with a wrong image size field: a row of 2080
        // bytes needs no padding, so the size is width x height.
        std::vector<std::uint8_t> mended(bytes.begin(), bytes.end());
        const std::int64_t imageSize = std::int64_t{kWideChannelWidth} * GetS32(bytes, 22);
        Put32(&mended[34], static_cast<std::uint32_t>(imageSize));
        decoded = DecodeBmp(mended);
    } else {
        try {
            decoded = DecodeBmp(bytes);
        } catch (const EBitmapError& first) {
            // Some writers add two bytes after the data; if the file reads
            // without them, take it. Otherwise report the file as it is.
            if (bytes.size() < 2) throw;
            try {
                decoded = DecodeBmp(bytes.first(bytes.size() - 2));
            } catch (const EBitmapError&) {
                throw first;
            }
        }
    }
    *this = std::move(decoded);
}

void TExtBitmap::LoadFromFile(const std::filesystem::path& path) {
    const auto bytes = ReadWholeFile(path);
    try {
        LoadFromMemory(bytes);
    } catch (const EBitmapError& e) {
        throw EBitmapError(path.string() + ": " + e.what());
    }
}

std::vector<std::uint8_t> TExtBitmap::EncodeBmpHeader() const {
    const int bits = BitsPerPixel(format_);
    const std::size_t entries = IsPaletteFormat(format_) ? (std::size_t{1} << bits) : 0;
    const std::size_t stride = (RowBytes() + 3) / 4 * 4;
    const std::size_t dataOffset = kCoreHeaderEnd + 4 * entries;
    const std::size_t total = dataOffset + stride * static_cast<std::size_t>(height_);
    if (total > std::numeric_limits<std::uint32_t>::max())
        throw std::runtime_error("Image of " + std::to_string(width_) + " x " +
                                 std::to_string(height_) + " pixels is too large for a BMP file");

    std::vector<std::uint8_t> out(dataOffset);
    std::uint8_t* h = out.data();
    h[0] = 'B';
    h[1] = 'M';
    Put32(h + 2, static_cast<std::uint32_t>(total));
    Put32(h + 10, static_cast<std::uint32_t>(dataOffset));
    Put32(h + 14, kInfoHeaderBytes);
    Put32(h + 18, static_cast<std::uint32_t>(width_));
    Put32(h + 22, static_cast<std::uint32_t>(height_)); // bottom-up
    Put16(h + 26, 1);
    Put16(h + 28, static_cast<std::uint32_t>(bits));
    Put32(h + 30, kBiRgb);
    Put32(h + 34, static_cast<std::uint32_t>(stride * static_cast<std::size_t>(height_)));
    Put32(h + 46, static_cast<std::uint32_t>(entries));
    if (entries > 0) {
        const TPalette palette = ShownPalette(*this);
        for (std::size_t i = 0; i < entries; ++i) {
            std::uint8_t* e = h + kCoreHeaderEnd + 4 * i;
            e[0] = palette[i].blue;
            e[1] = palette[i].green;
            e[2] = palette[i].red;
        }
    }
    return out;
}

namespace {

// The pieces of a BMP file: its header, then each row from the bottom up,
// each followed by its padding to a multiple of 4 bytes when it needs one.
std::vector<std::span<const std::uint8_t>> BmpPieces(const TExtBitmap& image,
                                                     std::span<const std::uint8_t> header) {
    static constexpr std::uint8_t kPadding[4] = {0, 0, 0, 0};
    const std::size_t rowBytes = image.RowBytes();
    const std::size_t padding = (rowBytes + 3) / 4 * 4 - rowBytes;
    std::vector<std::span<const std::uint8_t>> pieces;
    pieces.reserve(1 + static_cast<std::size_t>(image.Height()) * (padding ? 2 : 1));
    pieces.push_back(header);
    for (int y = image.Height() - 1; y >= 0; --y) {
        pieces.emplace_back(image.ScanLine(y), rowBytes);
        if (padding) pieces.emplace_back(kPadding, padding);
    }
    return pieces;
}

} // namespace

std::vector<std::uint8_t> TExtBitmap::EncodeBmp() const {
    const std::vector<std::uint8_t> header = EncodeBmpHeader();
    const auto pieces = BmpPieces(*this, header);
    std::size_t total = 0;
    for (const auto& piece : pieces)
        total += piece.size();
    std::vector<std::uint8_t> out;
    out.reserve(total);
    for (const auto& piece : pieces)
        out.insert(out.end(), piece.begin(), piece.end());
    return out;
}

void TExtBitmap::SaveToFile(const std::filesystem::path& path) const {
    // The rows go to the file from where they are: no copy of the whole file.
    std::vector<std::uint8_t> header;
    try {
        header = EncodeBmpHeader();
    } catch (const std::exception& e) {
        throw std::runtime_error(path.string() + ": " + e.what());
    }
    WriteFileAtomically(path, BmpPieces(*this, header));
}

// --- Header queries ----------------------------------------------------------------

TBmpLayout ReadBmpLayout(std::span<const std::uint8_t> bytes) {
    // File header (14 bytes), then the size of the information header and the
    // width and height: 16-bit in a 12-byte core header, 32-bit in the 40-byte
    // and later ones; a negative height is a top-down bitmap.
    if (bytes.size() < 26 || bytes[0] != 'B' || bytes[1] != 'M')
        throw EBitmapError("not a BMP header");
    TBmpLayout layout;
    const std::uint32_t infoSize = Get32(bytes, 14);
    std::int64_t width = 0;
    std::int64_t height = 0;
    if (infoSize == 12) {
        width = static_cast<std::int16_t>(Get16(bytes, 18));
        height = static_cast<std::int16_t>(Get16(bytes, 20));
        layout.bitsPerPixel = Get16(bytes, 24);
    } else if (infoSize >= kInfoHeaderBytes && infoSize <= 124 && bytes.size() >= 30) {
        width = GetS32(bytes, 18);
        height = GetS32(bytes, 22);
        layout.bitsPerPixel = Get16(bytes, 28);
    } else {
        throw BmpError("has a header this program does not read");
    }
    layout.topDown = height < 0;
    if (height < 0) height = -height;
    if (width <= 0 || width > kLargestBmpSide || height <= 0 || height > kLargestBmpSide)
        throw BmpError("has a size of " + std::to_string(width) + " x " + std::to_string(height) +
                       " pixels");
    layout.width = static_cast<int>(width);
    layout.height = static_cast<int>(height);
    layout.dataOffset = Get32(bytes, 10);
    layout.fileSizeField = Get32(bytes, 2);
    layout.rowStride =
        (static_cast<std::size_t>(layout.width) * static_cast<std::size_t>(layout.bitsPerPixel) +
         31) /
        32 * 4;
    return layout;
}

TBmpLayout ReadBmpLayout(const std::filesystem::path& path) {
    const auto head = ReadFileHead(path, kBmpHeadBytes);
    try {
        return ReadBmpLayout(head);
    } catch (const EBitmapError& e) {
        throw EBitmapError(path.string() + ": " + e.what());
    }
}

void SetBmpRowCount(std::span<std::uint8_t> bytes, int rows, std::uint32_t fileSize) {
    const TBmpLayout layout = ReadBmpLayout(bytes);
    const auto count = static_cast<std::uint32_t>(std::max(rows, 0));
    Put32(bytes.data() + 2, fileSize);
    if (Get32(bytes, 14) == 12) {
        Put16(bytes.data() + 20, count);
        return;
    }
    Put32(bytes.data() + 22,
          layout.topDown ? static_cast<std::uint32_t>(-static_cast<std::int64_t>(count)) : count);
    if (bytes.size() >= 38 && Get32(bytes, 34) != 0)
        Put32(bytes.data() + 34, static_cast<std::uint32_t>(layout.rowStride * count));
}

// --- Overlay -----------------------------------------------------------------------

namespace {

// Half the side of the square whose mean grey an outline on a grey picture
// stands out from.
constexpr int kStandOutRadius = 4;

// Black or white, whichever is farther from the mean grey of the picture
// around (x, y).
std::uint8_t StandOutGrey(const TExtBitmap& grey, int x, int y) {
#if defined(__SSE2__)
    // Inside the picture: each row's nine greys as eight summed at once
    // (psadbw against zero) and the ninth.
    if (x >= kStandOutRadius && x + kStandOutRadius < grey.Width() && y >= kStandOutRadius &&
        y + kStandOutRadius < grey.Height()) {
        constexpr int kSide = 2 * kStandOutRadius + 1;
        static_assert(kSide == 9, "eight greys by psadbw and one more");
        const std::size_t stride = grey.RowBytes();
        const std::uint8_t* at = grey.ScanLine(y - kStandOutRadius) + (x - kStandOutRadius);
        __m128i sums = _mm_setzero_si128();
        unsigned ninth = 0;
        for (int v = 0; v < kSide; ++v, at += stride) {
            const __m128i eight = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at));
            sums = _mm_add_epi64(sums, _mm_sad_epu8(eight, _mm_setzero_si128()));
            ninth += at[kSide - 1];
        }
        const long long sum = _mm_cvtsi128_si32(sums) + static_cast<long long>(ninth);
        return 2 * sum < 255LL * kSide * kSide ? 255 : 0;
    }
#endif
    const int x0 = std::max(0, x - kStandOutRadius),
              x1 = std::min(grey.Width(), x + kStandOutRadius + 1);
    const int y0 = std::max(0, y - kStandOutRadius),
              y1 = std::min(grey.Height(), y + kStandOutRadius + 1);
    long long sum = 0;
    for (int v = y0; v < y1; ++v) {
        const std::uint8_t* row = grey.ScanLine(v);
        for (int u = x0; u < x1; ++u)
            sum += row[u];
    }
    const long long count = static_cast<long long>(x1 - x0) * (y1 - y0);
    return 2 * sum < 255 * count ? 255 : 0;
}

} // namespace

void MergeOverlay(
    TExtBitmap& target, const TExtBitmap& overlay, int rowShift, bool standOut, int columnShift) {
    if (overlay.PixelFormat() != TPixelFormat::pf24bit || overlay.Width() != target.Width() ||
        overlay.Height() != target.Height() || !IsPlainFormat(target.PixelFormat()))
        return;
    const int width = target.Width();
    const int height = target.Height();
    // Target columns [first, last) read overlay column x - columnShift.
    const long long first = std::clamp<long long>(columnShift, 0, width);
    const long long last =
        std::clamp<long long>(static_cast<long long>(width) + columnShift, 0, width);
    const bool grey = target.PixelFormat() == TPixelFormat::pf8bit;
    // On a grey picture the outline greys are chosen from the picture as it
    // was, so they are all found first and written after.
    struct TStandOut {
        int x, y;
        std::uint8_t grey;
    };
    std::vector<TStandOut> standOuts;
    int row = 0;
    const auto mergePixel = [&](const std::uint8_t* o, std::uint8_t* to, long long x) {
        if (grey) {
            // The grey the overlay pixel would have after ConvertToGreyscale.
            const std::uint8_t g = GreyOf(o[0], o[1], o[2]);
            if (g == 0) return;
            if (standOut)
                standOuts.push_back(
                    {static_cast<int>(x), row, StandOutGrey(target, static_cast<int>(x), row)});
            else
                to[x] = g;
        } else if (o[0] != 0 || o[1] != 0 || o[2] != 0) {
            std::memcpy(to + 3 * x, o, 3);
        }
    };
    // An overlay is black almost everywhere: eight pixels (three words) at a
    // time are skipped when they are all black, so a merge reads the overlay
    // and touches only the target pixels it changes.
    constexpr long long kBlock = 8;
    for (int y = 0; y < height; ++y) {
        row = y;
        const long long source = static_cast<long long>(y) + rowShift;
        if (source < 0 || source >= height) continue;
        const std::uint8_t* from = overlay.ScanLine(static_cast<int>(source));
        std::uint8_t* to = target.ScanLine(y);
        long long x = first;
        for (; x + kBlock <= last; x += kBlock) {
            const std::uint8_t* o = from + 3 * (x - columnShift);
            std::uint64_t words[3];
            std::memcpy(words, o, sizeof words);
            if ((words[0] | words[1] | words[2]) == 0) continue;
            for (long long i = 0; i < kBlock; ++i)
                mergePixel(o + 3 * i, to, x + i);
        }
        for (; x < last; ++x)
            mergePixel(from + 3 * (x - columnShift), to, x);
    }
    for (const TStandOut& pixel : standOuts)
        target.ScanLine(pixel.y)[pixel.x] = pixel.grey;
}

TOverlayPixels::TOverlayPixels(const TExtBitmap& layer) {
    if (layer.PixelFormat() != TPixelFormat::pf24bit || layer.Empty()) return;
    width_ = layer.Width();
    height_ = layer.Height();
    rowStart_.reserve(static_cast<std::size_t>(height_) + 1);
    constexpr int kBlock = 8;
    for (int y = 0; y < height_; ++y) {
        rowStart_.push_back(lit_.size());
        const std::uint8_t* row = layer.ScanLine(y);
        int x = 0;
        const auto take = [&](int column) {
            const std::uint8_t* o = row + 3 * static_cast<std::size_t>(column);
            if (o[0] != 0 || o[1] != 0 || o[2] != 0) lit_.push_back({column, o[0], o[1], o[2]});
        };
        // Eight black pixels (three words) at a time are passed over.
        for (; x + kBlock <= width_; x += kBlock) {
            std::uint64_t words[3];
            std::memcpy(words, row + 3 * static_cast<std::size_t>(x), sizeof words);
            if ((words[0] | words[1] | words[2]) == 0) continue;
            for (int i = 0; i < kBlock; ++i)
                take(x + i);
        }
        for (; x < width_; ++x)
            take(x);
    }
    rowStart_.push_back(lit_.size());
}

void TOverlayPixels::MergeInto(TExtBitmap& target,
                               int rowShift,
                               bool standOut,
                               int columnShift) const {
    if (width_ == 0 || width_ != target.Width() || height_ != target.Height() ||
        !IsPlainFormat(target.PixelFormat()))
        return;
    const bool grey = target.PixelFormat() == TPixelFormat::pf8bit;
    // As MergeOverlay: on a grey picture the greys that stand out are chosen
    // from the picture as it was, so they are all found before any is written.
    struct TStandOut {
        int x, y;
        std::uint8_t grey;
    };
    std::vector<TStandOut> standOuts;
    // The lit pixels of a row lie apart, each in a line of memory of its
    // own that is seldom cached: those of a row a few rows on are asked
    // for while this row is written.
    constexpr int kAhead = 6;
    const std::size_t pixelBytes = grey ? 1 : 3;
    const auto prefetchRow = [&](int y) {
        const long long source = static_cast<long long>(y) + rowShift;
        if (y >= height_ || source < 0 || source >= height_) return;
        const auto from = static_cast<std::size_t>(source);
        const std::uint8_t* row = target.ScanLine(y);
        for (std::size_t i = rowStart_[from]; i < rowStart_[from + 1]; ++i) {
            const long long x = static_cast<long long>(lit_[i].x) + columnShift;
            if (x >= 0 && x < width_)
                __builtin_prefetch(row + static_cast<std::size_t>(x) * pixelBytes, 1);
        }
    };
    for (int y = 0; y < kAhead; ++y)
        prefetchRow(y);
    for (int y = 0; y < height_; ++y) {
        prefetchRow(y + kAhead);
        const long long source = static_cast<long long>(y) + rowShift;
        if (source < 0 || source >= height_) continue;
        const auto from = static_cast<std::size_t>(source);
        std::uint8_t* to = target.ScanLine(y);
        const TLit* const first = lit_.data() + rowStart_[from];
        const TLit* const last = lit_.data() + rowStart_[from + 1];
        if (!grey) {
            for (const TLit* lit = first; lit != last; ++lit) {
                const TLit here = *lit;
                const long long x = static_cast<long long>(here.x) + columnShift;
                if (x < 0 || x >= width_) continue;
                std::uint8_t* const pixel = to + 3 * x;
                pixel[0] = here.blue;
                pixel[1] = here.green;
                pixel[2] = here.red;
            }
            continue;
        }
        for (std::size_t i = rowStart_[from]; i < rowStart_[from + 1]; ++i) {
            const TLit& lit = lit_[i];
            const long long x = static_cast<long long>(lit.x) + columnShift;
            if (x < 0 || x >= width_) continue;
            const std::uint8_t g = GreyOf(lit.blue, lit.green, lit.red);
            if (g == 0) continue;
            if (standOut)
                standOuts.push_back(
                    {static_cast<int>(x), y, StandOutGrey(target, static_cast<int>(x), y)});
            else
                to[x] = g;
        }
    }
    for (const TStandOut& pixel : standOuts)
        target.ScanLine(pixel.y)[pixel.x] = pixel.grey;
}

} // namespace kestrava
