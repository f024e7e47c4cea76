// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Sampling a picture at fractional positions, row by row: what a remap onto
// a map grid does for each of its rows once the positions are known.

#include "imaging/ExtBitmap.h"

#include <cstdint>

namespace kestrava {

enum class TResampling { kBilinear, kNearest };

// Samples picture (8- or 24-bit) at (columns[i], lines[i]) for i in
// [0, count): pixel centres at whole numbers. Writes 1 (grey) or 3 bytes a
// sample to out, red first when rgbOrder (as files store them), else blue
// first (as TExtBitmap rows are); 0 where a position is NaN or off the
// picture (beyond half a pixel from its edge pixels).
void SampleRow(const TExtBitmap& picture,
               const float* columns,
               const float* lines,
               int count,
               std::uint8_t* out,
               TResampling resampling,
               bool rgbOrder);

} // namespace kestrava
