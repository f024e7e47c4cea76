// SPDX-License-Identifier: GPL-3.0-or-later
// Lake shores in the overlay: the lines of kind LakeShore are drawn through
// the mapping, sea coasts are not (the country outlines hold them), lines
// outside the pass's ground are skipped, and a vertex off the picture or a
// jump across it breaks the line.

#include "app/core/OverlayLayer.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

namespace kestrava {
namespace {

// 100 pixels a degree from (10 E, 60 N), a picture 1000 columns wide; places
// west of 10 E are off it.
class TGridProjection : public TGeoProjection {
public:
    bool GeoToPixel(float latitude, float longitude, int& column, int& line) const override {
        if (longitude < 10.0f) return false;
        column = static_cast<int>(std::lround((longitude - 10.0f) * 100.0f));
        line = static_cast<int>(std::lround((60.0f - latitude) * 100.0f));
        return true;
    }
    int PictureWidth() const override { return 1000; }
};

TCoastRing Ring(TShoreKind kind, std::vector<TGeoPoint> points) {
    TCoastRing ring;
    ring.kind = kind;
    ring.points = std::move(points);
    ring.south = ring.west = 1e9f;
    ring.north = ring.east = -1e9f;
    for (const TGeoPoint& p : ring.points) {
        ring.south = std::min(ring.south, p.latitude);
        ring.north = std::max(ring.north, p.latitude);
        ring.west = std::min(ring.west, p.longitude);
        ring.east = std::max(ring.east, p.longitude);
    }
    return ring;
}

TEST(LakeShores, DrawnThroughTheMappingAndBrokenWhereTheyLeaveThePicture) {
    TCoastline shores;
    // latitude, longitude
    shores.rings.push_back(Ring(TShoreKind::LakeShore, {{59.5f, 11.0f}, {59.4f, 11.2f}, {59.5f, 11.3f}}));
    shores.rings.push_back(Ring(TShoreKind::SeaCoast, {{59.0f, 12.0f}, {59.1f, 12.5f}}));
    // Leaves the picture at its middle vertex.
    shores.rings.push_back(
        Ring(TShoreKind::LakeShore, {{59.0f, 10.2f}, {59.0f, 10.1f}, {59.0f, 9.5f}, {59.1f, 10.3f}, {59.2f, 10.4f}}));
    // Jumps across most of the picture.
    shores.rings.push_back(Ring(TShoreKind::LakeShore, {{58.0f, 10.0f}, {58.0f, 10.05f}, {58.0f, 19.5f}, {58.1f, 19.6f}}));
    // Outside the ground given.
    shores.rings.push_back(Ring(TShoreKind::LakeShore, {{40.0f, 11.0f}, {40.1f, 11.1f}}));

    TRecordingCanvas canvas;
    const TGridProjection mapping;
    DrawLakeShores(canvas, shores, mapping, 3, 2, TGeoBounds{50.0f, 65.0f, 0.0f, 30.0f});
    const std::vector<std::string> expected = {
        "polyline 3: 103,48 123,58 133,48",
        "polyline 2: 23,98 13,98",
        "polyline 2: 33,88 43,78",
        "polyline 2: 3,198 8,198",
        "polyline 2: 953,198 963,188",
    };
    ASSERT_EQ(canvas.polylines.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NE(canvas.calls[i].find(expected[i]), std::string::npos) << canvas.calls[i];

    // Without bounds the far lake is drawn too.
    TRecordingCanvas all;
    DrawLakeShores(all, shores, mapping, 0, 0, std::nullopt);
    EXPECT_EQ(all.polylines.size(), expected.size() + 1);
}

} // namespace
} // namespace kestrava
