// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// PNG channel pictures, through libpng: decoding into an 8-bit grey image and
// writing one (for the simulator and the tests), and writing the 24-bit maps.
//
// Decoding takes 8-bit grey as it is, palette pictures as the grey of each
// entry (ITU-R BT.601 weights), 1/2/4-bit grey expanded to 8 bits, 16-bit
// grey scaled to 8 bits (rounded), colour as its grey, and drops alpha.
// A picture wider than kLargestPngWidth, higher than kLargestPngHeight, or
// one whose rows could not fit in the file at the best ratio deflate reaches
// (a "bomb": a small file claiming a huge picture) is refused before any
// pixel memory is taken. Every failure throws EBitmapError with a message
// that names the problem.

#include "imaging/ExtBitmap.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace kestrava {

inline constexpr int kLargestPngWidth = 16384;
inline constexpr int kLargestPngHeight = 65536;

// Whether the bytes begin with the PNG signature.
bool IsPng(std::span<const std::uint8_t> bytes);

// The picture of a PNG held in memory, 8-bit with a grey ramp palette.
TExtBitmap DecodePng(std::span<const std::uint8_t> bytes);

// Width and height from the header only (nothing decoded).
struct TPngSize {
    int width = 0;
    int height = 0;
    int bitDepth = 0;
};
TPngSize ReadPngSize(std::span<const std::uint8_t> bytes);

// An 8-bit image as an 8-bit grey PNG (its palette ignored), or with
// sixteenBits as 16-bit grey (each byte b written as b * 257); a 24-bit
// image as an 8-bit RGB PNG. Every row through the Paeth filter, deflated as
// runs in pieces of rows made on the row workers: the same bytes whatever
// their number.
std::vector<std::uint8_t> EncodePng(const TExtBitmap& image, bool sixteenBits = false);

} // namespace kestrava
