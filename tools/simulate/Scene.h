// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the simulated imager sees at one ground point: land and sea from the
// land mask, deterministic cloud fields, sunlight, and the counts of the five
// channels that a Meteor-M LRPT pass carries (64 visible, 65 near infrared,
// 66 short-wave infrared at 1.6 um, 67 at 3.5-4.1 um, 68 thermal infrared).
// 66 sees clouds bright and snow and ice dark; 67 is a thermal window at
// night (clouds cold) and adds reflected sunlight by day (water clouds
// bright, snow dark). The numbers aim at pictures
// that look like a real pass, not at radiometry.

#include "tools/simulate/LandMask.h"

#include <cstdint>

namespace kestrava {

struct TSceneOptions {
    std::uint32_t seed = 1;   // cloud and surface pattern
    double cloudCover = 0.35; // share of the sky covered, 0..1
};

struct TChannelCounts {
    std::uint8_t ch64 = 0;
    std::uint8_t ch65 = 0;
    std::uint8_t ch66 = 0;
    std::uint8_t ch67 = 0;
    std::uint8_t ch68 = 0;
};

// A unit vector from the earth's centre (x towards 0 N 0 E, z to the north
// pole).
struct TUnitVector {
    double x = 0, y = 0, z = 0;
};
TUnitVector UnitVectorOf(double latitudeDegrees, double longitudeDegrees);

// The point where the sun is overhead at a day count (UTC), within about 0.02
// degree (low-precision solar coordinates of the Astronomical Almanac).
TUnitVector SubSolarPoint(double dayCount);

// The 8-bit thermal count whose calibrated temperature (the program's fixed
// count-to-temperature curve) is nearest to celsius; 0 below the curve, 242
// (its top) above it.
std::uint8_t ThermalCountOf(double celsius);

class TScene {
public:
    TScene(const TLandMask& mask, TSceneOptions options);

    // Counts at a ground point (degrees) under a sun whose direction is sun;
    // pixelNoise (any integer, e.g. a hash of line and column) adds a count
    // of sensor noise. Safe to call from several threads.
    TChannelCounts Sample(double latitude,
                          double longitude,
                          const TUnitVector& sun,
                          std::uint32_t pixelNoise) const;

    // Cloud opacity at a ground point, 0 (clear) .. 1.
    double CloudOpacity(double latitude, double longitude) const;

private:
    double Opacity(double field, double texture) const;

    const TLandMask& mask_;
    TSceneOptions options_;
    double cloudThreshold_;
};

} // namespace kestrava
