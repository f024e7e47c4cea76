// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/Resample.h"

#include <algorithm>
#include <cmath>

namespace kestrava {

namespace {

// Fills count samples of kBands bytes each, so out must hold count x kBands bytes. Whole-number
// coordinates are pixel centres.
template <int kBands>
void SampleRowOf(const TExtBitmap& picture, const float* columns, const float* lines, int count,
                 std::uint8_t* out, TResampling resampling, bool rgbOrder) {
    const int width = picture.Width(), height = picture.Height();
    // Pixels reach half a unit beyond their centres, so a width of 4 accepts x from -0.5 up to but
    // not including 3.5. A width of 0 accepts nothing, and no scan line is then read.
    const float right = static_cast<float>(width) - 0.5f;
    const float bottom = static_cast<float>(height) - 0.5f;
    // Band b of a sample goes to out[order[b]].
    const int order[3] = {rgbOrder && kBands == 3 ? 2 : 0, 1, rgbOrder && kBands == 3 ? 0 : 2};
    for (int i = 0; i < count; ++i, out += kBands) {
        const float x = columns[i], y = lines[i];
        // NaN fails both comparisons too.
        if (!(x >= -0.5f && x < right && y >= -0.5f && y < bottom)) {
            for (int b = 0; b < kBands; ++b)
                out[b] = 0;
            continue;
        }
        if (resampling == TResampling::kNearest) {
            // lround takes halves away from zero, so x = -0.5 gives -1 and needs the clamp to
            // reach column 0.
            const int cx = std::clamp(static_cast<int>(std::lround(x)), 0, width - 1);
            const int cy = std::clamp(static_cast<int>(std::lround(y)), 0, height - 1);
            const std::uint8_t* p = picture.ScanLine(cy) + cx * kBands;
            for (int b = 0; b < kBands; ++b)
                out[order[b]] = p[b];
            continue;
        }
        const float fx = std::floor(x), fy = std::floor(y);
        const float tx = x - fx, ty = y - fy;
        // Within half a pixel of an edge one neighbour lies outside; clamping makes both the edge
        // pixel, whose value then holds whatever tx is.
        const int x0 = std::max(static_cast<int>(fx), 0), x1 = std::min(static_cast<int>(fx) + 1, width - 1);
        const int y0 = std::max(static_cast<int>(fy), 0), y1 = std::min(static_cast<int>(fy) + 1, height - 1);
        const std::uint8_t* r0 = picture.ScanLine(y0);
        const std::uint8_t* r1 = picture.ScanLine(y1);
        for (int b = 0; b < kBands; ++b) {
            const float top = r0[x0 * kBands + b] + tx * (r0[x1 * kBands + b] - r0[x0 * kBands + b]);
            const float low = r1[x0 * kBands + b] + tx * (r1[x1 * kBands + b] - r1[x0 * kBands + b]);
            // Adding 0.5 before the cast rounds to nearest: with top 12.5, low 20 and ty 0.5,
            // 16.75 is cut to 16. The blend stays within 0 to 255, so the byte cannot overflow.
            out[order[b]] = static_cast<std::uint8_t>(top + ty * (low - top) + 0.5f);
        }
    }
}

} // namespace

void SampleRow(const TExtBitmap& picture, const float* columns, const float* lines, int count,
               std::uint8_t* out, TResampling resampling, bool rgbOrder) {
    // The format is settled once per row, fixing the band count at compile time; rgbOrder has no
    // effect on 8-bit pictures.
    if (picture.PixelFormat() == TPixelFormat::pf24bit)
        SampleRowOf<3>(picture, columns, lines, count, out, resampling, rgbOrder);
    else if (picture.PixelFormat() == TPixelFormat::pf8bit)
        SampleRowOf<1>(picture, columns, lines, count, out, resampling, rgbOrder);
    else
        throw EInvalidGraphicOperation("only 8- and 24-bit pictures can be resampled");
}

} // namespace kestrava
