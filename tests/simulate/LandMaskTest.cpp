// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/simulate/LandMask.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace kestrava;

namespace {

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A 1-cell-per-degree mask whose rows all toggle at the given columns.
std::vector<std::uint8_t> OneDegreeMask(const std::vector<unsigned>& toggles) {
    std::vector<std::uint8_t> out = {'K', 'L', 'M', 'K', 1};
    PutU32(out, 360);
    PutU32(out, 180);
    PutU32(out, 1);
    const auto varint = [&](unsigned v) {
        for (; v >= 0x80; v >>= 7)
            out.push_back(static_cast<std::uint8_t>(v | 0x80));
        out.push_back(static_cast<std::uint8_t>(v));
    };
    for (int r = 0; r < 180; ++r) {
        varint(static_cast<unsigned>(toggles.size()));
        unsigned previous = 0;
        for (unsigned column : toggles) {
            varint(column - previous);
            previous = column;
        }
    }
    out.insert(out.end(), {'K', 'L', 'M', 'K'});
    return out;
}

} // namespace

TEST(LandMask, DecodesRunsAndWrapsLongitude) {
    // Land from column 10 (170 W) to column 19, and from 350 (170 E) to the end.
    const TLandMask mask = TLandMask::Decode(OneDegreeMask({10, 20, 350}), "test");
    EXPECT_EQ(mask.Columns(), 360);
    struct {
        double lat, lon;
        bool land;
        const char* why;
    } const cases[] = {
        {0.5, -169.5, true, "first cell of the run"},
        {0.5, -160.5, true, "last cell of the run"},
        {0.5, -159.5, false, "first cell after it"},
        {0.5, -170.5, false, "cell before it"},
        {-45, 175, true, "run to the end of the row"},
        {-45, 175 - 360, true, "longitude wrapped from below"},
        {-45, -170.5 + 360, false, "longitude wrapped from above"},
        {90, -165, true, "north pole row"},
        {-90, -165, true, "south pole row"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(mask.IsLand(c.lat, c.lon), c.land);
    }
    // Across a coast the fraction runs smoothly from 0 to 1 between cell centres.
    EXPECT_DOUBLE_EQ(mask.LandFraction(0.5, -170.5), 0.0);
    EXPECT_DOUBLE_EQ(mask.LandFraction(0.5, -170.0), 0.5);
    EXPECT_DOUBLE_EQ(mask.LandFraction(0.5, -169.5), 1.0);
    // At the date line the cells on both sides are interpolated: 359 land, 0 water.
    EXPECT_DOUBLE_EQ(mask.LandFraction(0.5, 180.0), 0.5);
}

TEST(LandMask, BrokenFilesAreRefusedWithAReason) {
    const std::vector<std::uint8_t> good = OneDegreeMask({5, 10});
    struct {
        std::vector<std::uint8_t> bytes;
        const char* reason;
    } cases[] = {
        {{}, "no KLMK header"},
        {std::vector<std::uint8_t>(good.begin(), good.begin() + 200), "truncated"},
        {std::vector<std::uint8_t>(good.begin(), good.end() - 4), "no end mark"},
        {OneDegreeMask({200, 360}), "outside its row"},
        {OneDegreeMask({5, 5}), "outside its row"},
        {[&] {
             auto b = good;
             b[9] = 7; // rows 7: not 180 for one cell a degree
             return b;
         }(),
         "inconsistent raster size"},
        {[&] {
             auto b = good;
             b.push_back(0);
             return b;
         }(),
         "no end mark"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        try {
            TLandMask::Decode(c.bytes, "mask.bin");
            ADD_FAILURE() << "accepted";
        } catch (const TLandMaskError& error) {
            EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
            EXPECT_NE(std::string(error.what()).find("mask.bin"), std::string::npos);
        }
    }
    EXPECT_THROW(TLandMask::LoadFromFile("/nonexistent/land64.bin"), TLandMaskError);
}

// The committed mask, made from Natural Earth land polygons: places whose
// kind is not in doubt, including both sides of the date line, where the
// polygons are cut.
TEST(LandMask, CommittedMaskKnowsLandFromSea) {
    const TLandMask mask =
        TLandMask::LoadFromFile(std::string(KESTRAVA_SOURCE_DIR) + "/data/landmask/land64.bin");
    EXPECT_EQ(mask.CellsPerDegree(), 64);
    struct {
        const char* place;
        double lat, lon;
        bool land;
    } const places[] = {
        {"London", 51.507, -0.128, true},
        {"Berlin", 52.52, 13.405, true},
        {"Madrid", 40.417, -3.704, true},
        {"Bay of Biscay", 45.5, -4.0, false},
        {"North Sea", 56.0, 3.0, false},
        {"Mediterranean near Sardinia", 39.0, 6.0, false},
        {"Sahara", 23.0, 10.0, true},
        {"Mid-Atlantic", 30.0, -40.0, false},
        {"Caspian Sea", 42.0, 50.5, false},
        {"Chukotka, east of the date line", 66.0, -175.0, true},
        {"Chukotka, west of the date line", 68.5, 178.0, true},
        {"Bering Sea", 58.0, -178.0, false},
        {"Fiji, Vanua Levu", -16.6, 179.2, true},
        {"Antarctic interior", -80.0, 30.0, true},
        {"South of the data's end", -89.0, 0.0, true},
        {"North Pole", 89.9, 0.0, false},
    };
    for (const auto& p : places) {
        SCOPED_TRACE(p.place);
        EXPECT_EQ(mask.IsLand(p.lat, p.lon), p.land);
    }
}

namespace {

// A shore line with land to its right, from (latitude, longitude) pairs.
TCoastRing Shore(std::vector<TGeoPoint> points) {
    TCoastRing ring;
    ring.kind = TShoreKind::LakeShore;
    ring.points = std::move(points);
    return ring;
}

// A square ring about (latitude, longitude) of half side h degrees, cut
// into two lines at opposite corners as the shoreline file cuts shores at
// its bins' edges; land lies to the right of travel: clockwise (seen from
// above, north up) around land, anticlockwise around water.
std::vector<TCoastRing> Square(float latitude, float longitude, float h, bool aroundWater) {
    std::vector<TGeoPoint> corners = {{latitude + h, longitude - h},
                                      {latitude + h, longitude + h},
                                      {latitude - h, longitude + h},
                                      {latitude - h, longitude - h}};
    // As listed the corners run clockwise: water to the left, so land
    // inside. Around water the other way.
    if (aroundWater) std::reverse(corners.begin(), corners.end());
    return {Shore({corners[0], corners[1], corners[2]}), Shore({corners[2], corners[3], corners[0]})};
}

} // namespace

TEST(LandMask, CutsLakesWithTheirIslandsAndPondsOutOfTheLand) {
    TLandMask mask = TLandMask::Decode(OneDegreeMask({0}), "all land");
    TCoastline shores;
    const auto add = [&](const std::vector<TCoastRing>& rings) {
        shores.rings.insert(shores.rings.end(), rings.begin(), rings.end());
    };
    add(Square(40, 10, 8, true));  // a lake: 32..48 N, 2..18 E
    add(Square(40, 10, 4, false)); // an island in it: 36..44 N, 6..14 E
    add(Square(40, 10, 2, true));  // a pond on the island: 38..42 N, 8..12 E
    add(Square(-20, 179, 3, true)); // a lake across the date line: 176 E .. 178 W
    // A line that closes no ring, and a sea coast: neither is cut out.
    shores.rings.push_back(Shore({{-50, 40}, {-50, 50}, {-40, 50}}));
    TCoastRing sea = Square(10, -60, 5, true)[0];
    sea.kind = TShoreKind::SeaCoast;
    shores.rings.push_back(sea);
    EXPECT_EQ(mask.CutLakes(shores), 4);
    struct {
        double lat, lon;
        bool land;
        const char* why;
    } const cases[] = {
        {46.5, 3.5, false, "lake, near its corner"},
        {34.5, 16.5, false, "lake, the other corner"},
        {40.5, 4.5, false, "lake, west of the island"},
        {48.5, 10.5, true, "north of the lake"},
        {40.5, 1.5, true, "west of the lake"},
        {43.5, 7.5, true, "island"},
        {40.5, 10.5, false, "pond on the island"},
        {-20.5, 177.5, false, "lake, east of the date line's west side"},
        {-20.5, -179.5, false, "lake, across the date line"},
        {-20.5, -177.5, true, "east of that lake"},
        {-45.5, 45.5, true, "inside a line that closes no ring"},
        {10.5, -60.5, true, "inside a sea coast"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mask.IsLand(c.lat, c.lon), c.land) << c.why;
}

TEST(LandMask, TheProgramsShorelinesMakeTheGreatLakesAndVanernWater) {
    TLandMask mask = TLandMask::LoadFromFile(std::string(KESTRAVA_SOURCE_DIR) + "/data/landmask/land64.bin");
    const TCoastline shores =
        LoadCoastline(std::string(KESTRAVA_SOURCE_DIR) + "/data/coastline/shorelines.bin");
    EXPECT_GT(mask.CutLakes(shores), 5000);
    struct {
        double lat, lon;
        bool land;
        const char* why;
    } const cases[] = {
        {58.9, 13.3, false, "Vanern"},
        {58.4, 14.6, false, "Vattern"},
        {44.8, -82.4, false, "Lake Huron"},
        {47.7, -87.5, false, "Lake Superior"},
        {45.9, -82.5, true, "Manitoulin Island, in Lake Huron"},
        {45.77, -82.0, false, "Lake Manitou, on Manitoulin Island"},
        {59.3, 15.2, true, "land between the Swedish lakes"},
        {61.0, 24.5, true, "southern Finland"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mask.IsLand(c.lat, c.lon), c.land) << c.why;
}
