// SPDX-License-Identifier: GPL-3.0-or-later
// Mapping base: projection kind names and the great-circle distance and
// bearing the fit measures the ground track with.

#include "geo/Mapping.h"

#include "tests/support/CaseName.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace kestrava {
namespace {

// Pins down the observable behaviour of the mapping base in three independent parts: the text for
// a projection kind, the state of a fresh mapping, and the distance and bearing between two
// points. The geodesy checks are table-driven, so each row runs as its own test through one shared
// body. Calls expected to fail are given outputs preset to a marker value, which shows whether a
// refusal wrote to them.
TEST(ProjectionKind, DisplayNames) {
    EXPECT_EQ(ProjectionKindName(TProjectionKind::kUnknown), "Unknown");
    EXPECT_EQ(ProjectionKindName(TProjectionKind::kCylindricalZoomed),
              "Cylindrical equidistant (zoomed)");
    EXPECT_EQ(ProjectionKindName(TProjectionKind::kAzimuthalEquidistantWide),
              "Azimuthal equidistant (wide)");
    EXPECT_EQ(ProjectionKindName(TProjectionKind::kVanDerGrinten), "Van der Grinten");
    EXPECT_EQ(ProjectionKindName(TProjectionKind::kLinearBased), "Linear-based");
    // A value outside the enumeration reads as unknown rather than past the table.
    EXPECT_EQ(ProjectionKindName(static_cast<TProjectionKind>(15)), "Unknown");
}

TEST(Mapping, NewMappingIsEmptyAndMapsNothing) {
    TMapping mapping;
    EXPECT_EQ(mapping.PictureWidth(), 0);
    EXPECT_EQ(mapping.PictureHeight(), 0);
    EXPECT_EQ(mapping.Kind(), TProjectionKind::kUnknown);
    int column = -7;
    int line = -7;
    EXPECT_FALSE(mapping.GeoToPixel(10.0f, 20.0f, column, line));
    EXPECT_EQ(column, -7);
    // A non-zero height goes in first so that the zero after it has something to replace; a setter
    // that ignored zero would still report 1500.
    mapping.SetPictureHeight(1500);
    mapping.SetPictureHeight(0); // a zero height keeps no reciprocal but is stored
    EXPECT_EQ(mapping.PictureHeight(), 0);
    mapping.SetPictureWidth(1568);
    EXPECT_EQ(mapping.PictureWidth(), 1568);
}

struct DistanceCase {
    const char* why;
    float latA, lonA, latB, lonB;
    float distanceKm; // tolerance 1 m
    float bearing;    // tolerance 1e-4 degree
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// DistanceCase.
void PrintTo(const DistanceCase& c, std::ostream* out) {
    *out << test::CaseName(c.why);
}

class DistanceAndBearingTable : public testing::TestWithParam<DistanceCase> {};

TEST_P(DistanceAndBearingTable, MatchesWorkedValue) {
    const DistanceCase& c = GetParam();
    // No row expects -1, so an output left unwritten fails even in the same-point row, where both
    // results are 0.
    float distance = -1.0f;
    float bearing = -1.0f;
    ASSERT_TRUE(DistanceAndBearing(c.latA, c.lonA, c.latB, c.lonB, distance, bearing)) << c.why;
    EXPECT_NEAR(distance, c.distanceKm, 1e-3) << c.why;
    // The comparison is a plain difference with no wrap at 360, so a bearing of 359.9999 would
    // fail a row that expects 0.
    EXPECT_NEAR(bearing, c.bearing, 1e-4) << c.why;
}

// One degree of arc on the WGS-72 radius: 6378.135 x 0.017453292519943295 km.
constexpr float kDegreeKm = 111.31949f;

// In the date line row the raw longitude difference is -179.5 - 179.5 = -359 degrees, which must
// wrap to +1: one degree of arc, heading east at 90.
INSTANTIATE_TEST_SUITE_P(
    WorkedValues,
    DistanceAndBearingTable,
    testing::Values(
        DistanceCase{"equator, west to east", 0, 10, 0, 11, kDegreeKm, 90},
        DistanceCase{"equator, east to west", 0, 11, 0, 10, kDegreeKm, 270},
        DistanceCase{"equator across the date line", 0, 179.5f, 0, -179.5f, kDegreeKm, 90},
        DistanceCase{"north pole: bearing 180 whatever B", 90, 0, 80, 45, 10 * kDegreeKm, 180},
        DistanceCase{"south pole: bearing 0 whatever B", -90, 0, -80, -120, 10 * kDegreeKm, 0},
        DistanceCase{"B due north on the meridian", 50, 5, 51, 5, kDegreeKm, 0},
        DistanceCase{"B due south on the meridian", 50, 5, 49, 5, kDegreeKm, 180},
        DistanceCase{"same point", 45, 45, 45, 45, 0, 0}));

TEST(DistanceAndBearing, NotFiniteLeavesOutputsUnwritten) {
    float distance = -1.0f;
    float bearing = -1.0f;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(DistanceAndBearing(nan, 0, 0, 1, distance, bearing));
    EXPECT_FALSE(
        DistanceAndBearing(0, 0, 0, std::numeric_limits<float>::infinity(), distance, bearing));
    // Both refused calls share these outputs, so one exact check covers the NaN and the infinity.
    EXPECT_EQ(distance, -1.0f);
    EXPECT_EQ(bearing, -1.0f);
}

} // namespace
} // namespace kestrava
