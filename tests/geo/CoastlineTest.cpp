// SPDX-License-Identifier: GPL-3.0-or-later
// The shoreline file of the automatic alignment and the lake outlines: the
// shipped file reads with its sea coasts and lake shores and land on their
// right; older files read; damaged files give a clear error.

#include "geo/Coastline.h"

#include "platform/FileIO.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>

namespace kestrava {
namespace {

namespace fs = std::filesystem;
const fs::path kShipped = fs::path(KESTRAVA_SOURCE_DIR) / "data/coastline/shorelines.bin";

// Over the lines of the kind given that lie in the box, the share of
// segments whose right-hand normal points towards (or, negative, away from)
// the place given: the inside of a convex island or lake.
double TowardsPlace(const TCoastline& coast,
                    TShoreKind kind,
                    float south,
                    float north,
                    float west,
                    float east,
                    double latitude,
                    double longitude,
                    std::size_t& segments) {
    double sum = 0;
    segments = 0;
    for (const TCoastRing& ring : coast.rings) {
        if (ring.kind != kind || ring.north < south || ring.south > north || ring.east < west ||
            ring.west > east)
            continue;
        for (std::size_t i = 0; i + 1 < ring.points.size(); ++i) {
            const TGeoPoint& a = ring.points[i];
            const TGeoPoint& b = ring.points[i + 1];
            const double ex = b.longitude - a.longitude, ey = b.latitude - a.latitude;
            const double mx = longitude - 0.5 * (a.longitude + b.longitude);
            const double my = latitude - 0.5 * (a.latitude + b.latitude);
            // Right of the direction (ex, ey) is (ey, -ex).
            sum += (ey * mx - ex * my) > 0 ? 1 : -1;
            ++segments;
        }
    }
    return segments ? sum / segments : 0;
}

TEST(Coastline, TheShippedFileHoldsSeaCoastsAndLakeShoresWithLandOnTheRight) {
    const TCoastline coast = LoadCoastline(kShipped);
    std::size_t sea = 0, lake = 0;
    for (const TCoastRing& ring : coast.rings) {
        (ring.kind == TShoreKind::SeaCoast ? sea : lake) += 1;
        EXPECT_LE(ring.south, ring.north);
        EXPECT_GE(ring.west, -180.0f);
        EXPECT_LE(ring.east, 180.0f);
    }
    EXPECT_EQ(sea, 31208u);
    EXPECT_EQ(lake, 10429u);
    EXPECT_EQ(coast.VertexCount(), 1426761u);
    // Land on the right: round an island (Iceland) the right-hand normals
    // point inwards, round a lake (Vaenern, Lake Superior) outwards.
    struct TPlace {
        const char* name;
        TShoreKind kind;
        float south, north, west, east;
        double latitude, longitude;
        double sign;
    };
    const TPlace places[] = {
        {"Iceland", TShoreKind::SeaCoast, 63.2f, 66.6f, -24.6f, -13.4f, 64.9, -18.8, 1},
        {"Vaenern", TShoreKind::LakeShore, 58.35f, 59.4f, 12.3f, 14.2f, 58.9, 13.3, -1},
        {"Superior", TShoreKind::LakeShore, 46.4f, 49.0f, -92.2f, -84.4f, 47.7, -87.5, -1},
    };
    for (const TPlace& place : places) {
        std::size_t segments = 0;
        const double towards = TowardsPlace(coast,
                                            place.kind,
                                            place.south,
                                            place.north,
                                            place.west,
                                            place.east,
                                            place.latitude,
                                            place.longitude,
                                            segments);
        EXPECT_GT(segments, 200u) << place.name;
        EXPECT_GT(place.sign * towards, 0.1) << place.name;
    }
}

TEST(Coastline, VersionOneFilesReadAsSeaCoast) {
    // One ring of three vertices on a grid of 0.5 degree from (-180, -90).
    std::vector<std::uint8_t> bytes = {'K', 'C', 'S', 'T', 1};
    const auto f64 = [&](double v) {
        std::uint8_t b[8];
        std::memcpy(b, &v, 8);
        bytes.insert(bytes.end(), b, b + 8);
    };
    f64(0.5);
    f64(0.5);
    f64(-180.0);
    f64(-90.0);
    for (std::uint8_t b : {1, 0, 0, 0, 3})
        bytes.push_back(b);
    // (380, 300) -> lon 10, lat 60; then +2, +0; then +0, -2 (zigzag).
    for (std::uint8_t b : {0xF8, 0x05, 0xD8, 0x04, 4, 0, 0, 3})
        bytes.push_back(b);
    for (char c : std::string("KCST"))
        bytes.push_back(static_cast<std::uint8_t>(c));
    const TCoastline coast = DecodeCoastline(bytes, "old.bin");
    ASSERT_EQ(coast.rings.size(), 1u);
    const TCoastRing& ring = coast.rings[0];
    EXPECT_EQ(ring.kind, TShoreKind::SeaCoast);
    ASSERT_EQ(ring.points.size(), 3u);
    EXPECT_FLOAT_EQ(ring.points[0].longitude, 10.0f);
    EXPECT_FLOAT_EQ(ring.points[0].latitude, 60.0f);
    EXPECT_FLOAT_EQ(ring.points[1].longitude, 11.0f);
    EXPECT_FLOAT_EQ(ring.points[2].latitude, 59.0f);
    EXPECT_FLOAT_EQ(ring.east, 11.0f);
    EXPECT_FLOAT_EQ(ring.south, 59.0f);
}

TEST(Coastline, DamagedFilesAreClearErrors) {
    const std::vector<std::uint8_t> bytes = ReadWholeFile(kShipped);
    ASSERT_GT(bytes.size(), 500000u);
    const auto decode = [&](std::vector<std::uint8_t> b) {
        try {
            DecodeCoastline(b, "coast.bin");
        } catch (const ECoastlineError& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    EXPECT_EQ(decode({bytes.begin(), bytes.begin() + 500000}), "coast.bin: truncated");
    EXPECT_EQ(decode({'K', 'L', 'M', 'K', 1}), "coast.bin: not a coastline file (no KCST mark)");
    std::vector<std::uint8_t> version = bytes;
    version[4] = 7;
    EXPECT_EQ(decode(version), "coast.bin: unknown version");
    std::vector<std::uint8_t> rings = bytes;
    rings[37] = rings[38] = rings[39] = rings[40] = 0xFF; // line count
    EXPECT_EQ(decode(rings), "coast.bin: more rings than the file can hold");
    std::vector<std::uint8_t> kind = bytes;
    kind[41] = 9; // the first line's kind
    EXPECT_EQ(decode(kind), "coast.bin: unknown kind of shore");
    // A vertex's number running on past ten bytes, amid the file and within
    // the last twenty bytes before its end mark.
    for (const std::size_t at : {std::size_t{1000}, bytes.size() - 4 - 12}) {
        std::vector<std::uint8_t> number = bytes;
        std::fill_n(number.begin() + static_cast<std::ptrdiff_t>(at), 11, std::uint8_t{0xFF});
        EXPECT_EQ(decode(number), "coast.bin: a number is too long") << at;
    }
    std::vector<std::uint8_t> end(bytes.begin(), bytes.end() - 1);
    end.push_back('X');
    EXPECT_EQ(decode(end), "coast.bin: not a coastline file (no KCST mark)");
    EXPECT_THROW(LoadCoastline(kShipped.parent_path() / "missing.bin"), ECoastlineError);
}

} // namespace
} // namespace kestrava
