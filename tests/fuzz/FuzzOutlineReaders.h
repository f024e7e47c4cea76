// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Shared by the outline fuzzers: whatever a reader accepted is drawn through a
// plain projection onto a recording canvas, so the drawing sees it too.

#include "imaging/Cartography.h"

#include <cmath>

namespace kestrava::fuzz {

class TFuzzProjection : public TGeoProjection {
public:
    bool GeoToPixel(float latitude, float longitude, int& column, int& line) const override {
        const float x = (longitude + 180.0f) * 2.0f;
        const float y = (90.0f - latitude) * 2.0f;
        if (!(x >= 0.0f && x < 720.0f && y >= 0.0f && y < 360.0f)) return false;
        column = static_cast<int>(x);
        line = static_cast<int>(y);
        return true;
    }
    int PictureWidth() const override { return 720; }
};

// Draws the list with and without bounds and checks what the list says of itself.
inline void DrawAll(TCartogList& list) {
    TFuzzProjection projection;
    list.Mapping = &projection;
    TRecordingCanvas canvas;
    list.DrawOutlines(canvas, 3, -2);
    list.DrawOutlines(canvas, 0, 0, TGeoBounds{-10, 10, 170, -170});
    int largest = 0;
    for (const TLineSegment& segment : list.Segments()) {
        if (segment.Count() > largest) largest = segment.Count();
        for (const TOutlinePoint& p : segment.Points)
            if (!std::isfinite(p.longitude) || !std::isfinite(p.latitude)) __builtin_trap();
    }
    if (largest != list.MaxPoints) __builtin_trap();
    for (const auto& polyline : canvas.polylines)
        if (polyline.size() < 2 || polyline.size() > kMaxPolylinePoints) __builtin_trap();
}

} // namespace kestrava::fuzz
