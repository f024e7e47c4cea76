// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TExtBitmap: every picture Kestrava holds. An 8-bit raster whose palette is
// normally the grey ramp, or a 24-bit raster with the bytes of each pixel in
// the order blue, green, red. Row 0 is the top; rows are contiguous in memory,
// Width x bytes-per-pixel long, with no padding between them (BMP padding is
// the codec's affair). Also holds 1-, 4- and 32-bit rasters as loaded from
// files, so that operations can refuse them with their own messages.

#include "platform/FileIO.h"
#include "platform/ImageMemory.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrava {

enum class TPixelFormat { pf1bit, pf4bit, pf8bit, pf24bit, pf32bit };

struct TPaletteEntry {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    friend bool operator==(const TPaletteEntry&, const TPaletteEntry&) = default;
};
using TPalette = std::array<TPaletteEntry, 256>;

// A refused image operation ("Error: Sharpen called without 8-bit or 24-bit
// pixels."); the image is left unchanged.
class EInvalidGraphicOperation : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A BMP file that cannot be decoded (truncated, malformed, unsupported).
class EBitmapError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TExtBitmap {
public:
    TExtBitmap() = default;
    TExtBitmap(int width, int height, TPixelFormat format); // pixels zeroed, grey palette
    // A copy's pixels are copied in one memcpy (a vector of another
    // allocator than the standard one copies them one by one).
    TExtBitmap(const TExtBitmap& other);
    TExtBitmap& operator=(const TExtBitmap& other);
    TExtBitmap(TExtBitmap&&) noexcept = default;
    TExtBitmap& operator=(TExtBitmap&&) noexcept = default;
    ~TExtBitmap() = default;

    // --- Size, format, rows -------------------------------------------------
    int Width() const { return width_; }
    int Height() const { return height_; }
    bool Empty() const { return width_ == 0 || height_ == 0; }
    TPixelFormat PixelFormat() const { return format_; }
    // Bytes of one row: Width for 8-bit, 3 x Width for 24-bit, 4 x Width for
    // 32-bit, packed bits for 1- and 4-bit.
    std::size_t RowBytes() const { return RowBytesFor(width_, format_); }
    static std::size_t RowBytesFor(int width, TPixelFormat format);

    // Changing the format of an image that holds pixels converts them: a
    // palette image becomes the colours its palette gives; 24/32 -> 8-bit takes
    // (11 B + 59 G + 30 R) / 100 with the grey ramp. New images get the grey
    // ramp as palette.
    void SetPixelFormat(TPixelFormat format);
    // Resizes keeping the pixels that still fit (new ones zero). Negative sizes
    // count as 0. SetHeight(0) empties the image.
    void SetSize(int width, int height);
    void SetWidth(int width) { SetSize(width, height_); }
    void SetHeight(int height) { SetSize(width_, height); }
    // Empties and rebuilds: Height 0, format, then size; pixels zeroed.
    void Reset(int width, int height, TPixelFormat format);
    // The same for a caller that writes every byte of every row next: the
    // pixels are left as the memory held them (not zeroed), which saves a
    // pass over a fresh picture.
    void ResetForOverwrite(int width, int height, TPixelFormat format);

    std::uint8_t* ScanLine(int row) { return pixels_.data() + RowOffset(row); }
    const std::uint8_t* ScanLine(int row) const { return pixels_.data() + RowOffset(row); }
    std::span<std::uint8_t> Pixels() { return pixels_; }
    std::span<const std::uint8_t> Pixels() const { return pixels_; }

    bool HasPalette() const { return hasPalette_; }
    const TPalette& Palette() const { return palette_; }
    void SetPalette(const TPalette& palette, int entries = 256);
    void RemovePalette() { hasPalette_ = false; }

    // Copy is Assign: size, format, palette and pixels, independent afterwards.
    void Assign(const TExtBitmap& other) { *this = other; }

    // --- Operations (in place) ---------------------------------------------
    void ConvertToGreyscale();  // 24-bit only; other formats unchanged
    void SetGreyPalette();      // 8-bit only
    // 3 x 3 convolution, weights row by row (top row first), result >> shift,
    // limited to 0..255; the outermost rows and columns keep their values.
    // Throws EInvalidGraphicOperation unless 8- or 24-bit; Height < 3 unchanged.
    void Convolve3x3(const std::array<int, 9>& weights, int shift);
    void Sharpen();             // Convolve3x3 {-1,-1,-1,-2,26,-2,-1,-1,-1} >> 4
    void SharpenMore();         // FixedFilter(10)
    void FixedFilter(int filterNumber); // Height < 5 unchanged
    void Rotate();              // 180 degrees; Height < 3 unchanged
    void Negative();            // every byte b -> 255 - b; 8/24-bit only

    // Histogram operations on 8-bit images (see imaging/Histogram.h).
    void Stretch(float maximumGain);
    bool Equalise(int lowLimit, int highLimit, bool useClip, float clipFactor);

    // --- BMP codec ----------------------------------------------------------
    // Tolerant decoding of a whole BMP file held in memory: the 200/224-colour
    // table fix, the 2080-wide image-size fix, and the retry without the last
    // two bytes. Throws EBitmapError with a reason on failure; never reads
    // outside the bytes given.
    void LoadFromMemory(std::span<const std::uint8_t> bytes);
    void LoadFromFile(const std::filesystem::path& path);
    // 8-bit with its palette (grey ramp when it has none), 24-bit without a
    // colour table; 32-bit as 32-bit. Written under a temporary name in the
    // same folder and renamed over the target. Throws std::runtime_error with
    // the file name and reason when writing fails.
    void SaveToFile(const std::filesystem::path& path) const;
    // The bytes SaveToFile would write.
    std::vector<std::uint8_t> EncodeBmp() const;
    // Their header and colour table alone (the rows follow, bottom up, each
    // padded to a multiple of 4 bytes). Throws std::runtime_error for an image
    // too large for a BMP file.
    std::vector<std::uint8_t> EncodeBmpHeader() const;

private:
    std::size_t RowOffset(int row) const { return static_cast<std::size_t>(row) * RowBytes(); }
    void SizeTo(int width, int height, bool cleared);

    int width_ = 0;
    int height_ = 0;
    TPixelFormat format_ = TPixelFormat::pf8bit;
    // Huge-page backed where the kernel offers it; grown without zeroing
    // (SetSize clears what it adds, ResetForOverwrite does not).
    TOverwrittenImageBytes pixels_;
    TPalette palette_ = GreyRamp();
    bool hasPalette_ = true;

public:
    static TPalette GreyRamp();
};

// The layout a BMP header describes, read without decoding any pixel: what
// other code needs to know of a BMP file (its size, where its rows are) is
// asked here, so that the format is read in one place.
struct TBmpLayout {
    int width = 0;
    int height = 0;       // rows, whichever order they are stored in
    bool topDown = false; // the first stored row is the top one
    int bitsPerPixel = 0;
    std::uint32_t dataOffset = 0;   // offset of the first stored row
    std::size_t rowStride = 0;      // bytes of one stored row, padding included
    std::uint32_t fileSizeField = 0; // the size the header claims
};
// Largest width or height ReadBmpLayout accepts.
inline constexpr int kLargestBmpSide = 1 << 20;
// Bytes of a file's head that hold every header ReadBmpLayout reads.
inline constexpr std::size_t kBmpHeadBytes = 64;
// The header at the start of bytes (the 12-byte core header and the 40-byte
// and later information headers). Throws EBitmapError when the bytes do not
// start with such a header or it gives no positive width and height of at
// most kLargestBmpSide; the pixel data itself is not checked.
TBmpLayout ReadBmpLayout(std::span<const std::uint8_t> bytes);
// The same from the head of a file (only its first bytes are read); throws
// std::runtime_error naming the file when it cannot be read.
TBmpLayout ReadBmpLayout(const std::filesystem::path& path);
// Rewrites the header of a BMP held in memory for `rows` stored rows and a
// file of fileSize bytes (the height keeps its sign, the image size field is
// set when the file gives one). The header must be one ReadBmpLayout reads.
void SetBmpRowCount(std::span<std::uint8_t> bytes, int rows, std::uint32_t fileSize);

// Lays the overlay's non-black pixels onto the target: target row y shows
// overlay row y + rowShift, target column x shows overlay column
// x - columnShift. 24-bit target: non-black overlay pixels replace. 8-bit
// target: where the overlay is not black, white or black, whichever stands
// out from the mean grey of the picture in the 9 x 9 pixels around (when
// standOut), else the overlay's grey. Nothing happens unless the overlay is
// 24-bit with the target's size and the target is 8- or 24-bit.
void MergeOverlay(
    TExtBitmap& target, const TExtBitmap& overlay, int rowShift, bool standOut, int columnShift);

// The lit (not black) pixels of a 24-bit overlay layer, row by row: a layer
// is black almost everywhere, so merging its list touches only the pixels it
// changes and reads nothing else, and the full-size layer need not be kept.
// Any other layer gives an empty list of no size.
class TOverlayPixels {
public:
    TOverlayPixels() = default;
    explicit TOverlayPixels(const TExtBitmap& layer);
    int Width() const { return width_; }
    int Height() const { return height_; }
    std::size_t Count() const { return lit_.size(); }
    // The same as MergeOverlay(target, layer, rowShift, standOut, columnShift)
    // with the layer the list was made from.
    void MergeInto(TExtBitmap& target, int rowShift, bool standOut, int columnShift) const;

private:
    struct TLit {
        int x;
        std::uint8_t blue, green, red;
    };
    int width_ = 0;
    int height_ = 0;
    std::vector<std::size_t> rowStart_; // Height + 1 offsets into lit_
    std::vector<TLit> lit_;             // by row, columns ascending
};

} // namespace kestrava
