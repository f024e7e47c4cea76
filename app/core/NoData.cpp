// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/core/NoData.h"

#include "geo/GeometryCorrection.h"

#include <algorithm>
#include <cmath>

namespace kestrava {

TPixelRect
ThermalDataAfter(const TPixelRect& source, int width, int height, bool turned, bool corrected) {
    TPixelRect rect = source;
    if (rect.Empty() || width <= 0 || height <= 0) return {};
    if (turned)
        rect = {width - source.x1, height - source.y1, width - source.x0, height - source.y0};
    if (!corrected) return rect;
    if (width < 2) return {0, rect.y0, kCorrectedWidth, rect.y1}; // spread over the whole width
    // As the resampler reads them: the pair of columns at the position's whole
    // part, kept within the picture.
    const std::vector<float> positions = ScanGeometryPositions(width);
    int first = -1, last = -1;
    for (int j = 0; j < static_cast<int>(positions.size()); ++j) {
        const int left = std::clamp(
            static_cast<int>(std::floor(positions[static_cast<std::size_t>(j)])), 0, width - 2);
        if (left >= rect.x0 && left + 1 < rect.x1) {
            if (first < 0) first = j;
            last = j + 1;
        }
    }
    if (first < 0) return {};
    return {first, rect.y0, last, rect.y1};
}

} // namespace kestrava
