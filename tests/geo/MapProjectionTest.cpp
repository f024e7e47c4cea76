// SPDX-License-Identifier: GPL-3.0-or-later
// The map projections against published values: PROJ's test data (GRS80
// Mercator, plate carree on a sphere, the azimuthal equidistant on a unit
// sphere after Snyder's tables) and the worked examples of EPSG's guidance
// note 7-2 for the polar stereographic (given there to the centimetre).

#include "geo/MapProjection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace kestrava {
namespace {

// Equatorial radius in metres, then the flattening. A flattening of zero, as in the next constant,
// makes a sphere.
constexpr TEllipsoid kGrs80{6378137.0, 1.0 / 298.257222101};
constexpr TEllipsoid kSphere6400{6400000.0, 0.0};

// One published point: the place in degrees and the map coordinates it must give. The tolerance
// follows the digits printed in the source, so it differs from case to case.
struct TCase {
    std::string what;
    TMapProjection projection;
    double latitude, longitude;
    double x, y;
    double tolerance; // metres (or units of the sphere), the published precision
};

// Takes the projection by value and returns the changed copy, so that a false origin can be added
// inside the initialiser list below.
TMapProjection WithFalseOrigin(TMapProjection p, double e, double n) {
    p.SetFalseOrigin(e, n);
    return p;
}

// Some values can be checked by hand. On the 6400 km sphere two degrees of longitude are 6400000 x
// 2 x pi / 180 = 223402.14 m, and on the unit sphere the equator lies pi / 4 = 0.7854 south of a
// centre at 45 N.
std::vector<TCase> Cases() {
    return {
        {"Mercator, GRS80", TMapProjection::Mercator(0, kGrs80), 1, 2, 222638.981586547,
         110579.965218249, 1e-3},
        {"Mercator, GRS80, south-west", TMapProjection::Mercator(0, kGrs80), -1, -2,
         -222638.981586547, -110579.965218249, 1e-3},
        {"plate carree, sphere of 6400 km", TMapProjection::Equirect(0, kSphere6400), 1, 2,
         223402.144255274, 111701.072127637, 1e-3},
        {"north polar stereographic, k0 0.994 (UPS north)",
         WithFalseOrigin(TMapProjection::PolarStereographicK0(true, 0.994, 0.0), 2000000, 2000000),
         73, 44, 3320416.75, 632668.43, 0.01},
        {"south polar stereographic, true scale at 71 S",
         WithFalseOrigin(TMapProjection::PolarStereographic(false, -71.0, 70.0), 6000000, 6000000),
         -75, 120, 7255380.79, 7053389.56, 0.01},
        {"azimuthal equidistant, unit sphere, equatorial",
         TMapProjection::AzimuthalEquidistant(0, 0, 1.0), 80, 10, 0.04281, 1.39829, 1e-5},
        {"azimuthal equidistant, unit sphere, equatorial (2)",
         TMapProjection::AzimuthalEquidistant(0, 0, 1.0), 30, 40, 0.62896, 0.56493, 1e-5},
        {"azimuthal equidistant, unit sphere, about 45 N",
         TMapProjection::AzimuthalEquidistant(45, 0, 1.0), 45, 90, 0.8550, 0.6046, 1e-4},
        {"azimuthal equidistant, unit sphere, about 45 N (2)",
         TMapProjection::AzimuthalEquidistant(45, 0, 1.0), 0, 0, 0.0, -0.7854, 1e-4},
    };
}

TEST(MapProjection, ForwardMatchesPublishedValuesAndInverseReturnsThePlace) {
    for (const TCase& c : Cases()) {
        SCOPED_TRACE(c.what);
        double x = 0, y = 0;
        ASSERT_TRUE(c.projection.Forward(c.latitude, c.longitude, x, y));
        EXPECT_NEAR(x, c.x, c.tolerance);
        EXPECT_NEAR(y, c.y, c.tolerance);
        double latitude = 0, longitude = 0;
        // The inverse is given the computed x and y, not the published ones, whose rounding would
        // spoil the 1e-9 degree check.
        ASSERT_TRUE(c.projection.Inverse(x, y, latitude, longitude));
        EXPECT_NEAR(latitude, c.latitude, 1e-9);
        EXPECT_NEAR(longitude, c.longitude, 1e-9);
    }
}

// The centres at 170 and -170 degrees make the longitudes wrap at the 180th meridian inside the
// map. The latitudes run from -80 to 73.3, so neither pole, where the longitude is undefined, is
// tried.
TEST(MapProjection, RoundTripsAcrossTheAreaEachMapShows) {
    const std::vector<std::pair<std::string, TMapProjection>> maps = {
        {"plate carree", TMapProjection::Equirect(170)},
        {"Mercator", TMapProjection::Mercator(-170)},
        {"north polar", TMapProjection::PolarStereographic(true, 70, -45)},
        {"south polar", TMapProjection::PolarStereographic(false, -71, 0)},
        {"station", TMapProjection::AzimuthalEquidistant(52.5, 13.4)},
    };
    for (const auto& [name, map] : maps)
        for (double latitude = -80; latitude <= 80; latitude += 7.3)
            for (double longitude = -179; longitude <= 180; longitude += 11.9) {
                double x, y, backLatitude, backLongitude;
                // A refusal is accepted from the polar maps alone; from the other three it fails
                // the test.
                if (!map.Forward(latitude, longitude, x, y)) {
                    // Only the polar maps leave out their far hemisphere.
                    EXPECT_EQ(map.Kind(), TMapKind::kPolar) << name;
                    continue;
                }
                ASSERT_TRUE(map.Inverse(x, y, backLatitude, backLongitude)) << name;
                EXPECT_NEAR(backLatitude, latitude, 1e-9) << name << " " << longitude;
                // The longitude may come back a whole turn away, such as -180 for 180, so the
                // difference is reduced by 360 before it is compared.
                EXPECT_NEAR(std::remainder(backLongitude - longitude, 360.0), 0.0, 1e-9)
                    << name << " " << latitude << " " << longitude;
            }
}

// Each of these has no usable point: Mercator runs to infinity at the pole, the north polar map
// stops short of 60 S, the antipode of the azimuthal centre lies in every direction at once, and
// NaN is no place.
TEST(MapProjection, PlacesWithoutAPointAreRefused) {
    double x, y;
    EXPECT_FALSE(TMapProjection::Mercator(0).Forward(90, 0, x, y));
    EXPECT_FALSE(TMapProjection::PolarStereographic(true, 70, 0).Forward(-60, 0, x, y));
    EXPECT_FALSE(TMapProjection::AzimuthalEquidistant(50, 10).Forward(-50, -170, x, y));
    EXPECT_FALSE(TMapProjection::Equirect(0).Forward(std::nan(""), 0, x, y));
    double latitude, longitude;
    // 3e7 m is farther than half way round the earth, about 2e7 m, so no place lies at that
    // distance from the centre.
    EXPECT_FALSE(TMapProjection::AzimuthalEquidistant(50, 10).Inverse(3e7, 0, latitude, longitude));
}

} // namespace
} // namespace kestrava
