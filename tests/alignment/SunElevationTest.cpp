// SPDX-License-Identifier: GPL-3.0-or-later
// The sun's elevation that tells the alignment day from night: the sun
// overhead at the tropic and on the horizon at the polar circle at the June
// solstice's noon, far below the horizon at midnight, and at the real
// fragment over Scandinavia as a solar calculator gives it.

#include "geo/Alignment.h"

#include <gtest/gtest.h>

namespace kestrava {
namespace {

TEST(SunElevation, SolsticeNoonMidnightAndTheRealFragment) {
    constexpr double kJune21 = 45829.0;                          // 2025-06-21 00:00 UTC
    constexpr double kMay24 = 45801.0 + (13 * 60 + 7.4) / 1440.0; // 2025-05-24 13:07:24 UTC
    const struct {
        double day, latitude, longitude, elevation, within;
    } cases[] = {
        {kJune21 + 0.5, 23.44, 0.0, 89.6, 0.6},
        {kJune21 + 0.5, -66.56, 0.0, 0.0, 0.6},
        {kJune21, 0.0, 0.0, -66.5, 0.6},
        {kJune21 + 0.5, 0.0, 180.0, -66.5, 0.6},
        {kMay24, 58.96, 11.17, 46.8, 0.6},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(SunElevationDegrees(c.day, c.latitude, c.longitude), c.elevation, c.within)
            << c.day << " " << c.latitude << " " << c.longitude;
}

} // namespace
} // namespace kestrava
