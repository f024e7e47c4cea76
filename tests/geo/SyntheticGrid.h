// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A location grid as a scanning imager on a circular orbit over a spherical
// earth would give it: a great-circle ground track, lines one ground step
// apart, and 51 points across each line at the scan angles of the Meteor scan
// geometry ((30 j + 0.5) x 55.37 / 769.5 degrees, j = -25 .. 25, positive to
// the left of the direction of flight).

#include "geo/FitMap.h"

#include <cmath>
#include <functional>

namespace kestrava::testing_grid {

inline constexpr double kR = 6378.135;
inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kD2R = kPi / 180;

struct TLatLon {
    double lat; // radians
    double lon; // radians
};

// The point at distance d (km) from p along initial bearing b (radians).
inline TLatLon Destination(TLatLon p, double b, double d) {
    const double t = d / kR;
    const double lat =
        std::asin(std::sin(p.lat) * std::cos(t) + std::cos(p.lat) * std::sin(t) * std::cos(b));
    const double lon = p.lon + std::atan2(std::sin(b) * std::sin(t) * std::cos(p.lat),
                                          std::cos(t) - std::sin(p.lat) * std::sin(lat));
    return {lat, lon};
}

// Initial bearing from p to q (radians).
inline double BearingTo(TLatLon p, TLatLon q) {
    const double d = q.lon - p.lon;
    return std::atan2(std::sin(d) * std::cos(q.lat),
                      std::cos(p.lat) * std::sin(q.lat) -
                          std::sin(p.lat) * std::cos(q.lat) * std::cos(d));
}

// Ground distance (km) from nadir seen at scan angle a (radians) from h km.
inline double GroundDistance(double a, double h) {
    return kR * (std::asin((kR + h) / kR * std::sin(std::fabs(a))) - std::fabs(a));
}

struct TPassShape {
    double startLat = 62.0; // degrees
    double startLon = 18.0;
    double heading = 196.0; // degrees, initial bearing of the track
    double altitude = 830.0;
    // Ground step (km) from line i to line i + 1.
    std::function<double(int)> step = [](int) { return 1.09; };
};

inline TLocationGrid MakeGrid(int lines, const TPassShape& shape = {}) {
    TLocationGrid grid(static_cast<std::size_t>(lines));
    TLatLon track{shape.startLat * kD2R, shape.startLon * kD2R};
    double heading = shape.heading * kD2R;
    for (int i = 0; i < lines; ++i) {
        TLocationLine& row = grid[static_cast<std::size_t>(i)];
        for (int m = 0; m < kLocationSamples; ++m) {
            const int j = m - 25;
            const double a = (30.0 * j + 0.5) * 55.37 / 769.5 * kD2R;
            const double side = a > 0 ? heading - kPi / 2 : heading + kPi / 2;
            const TLatLon p = Destination(track, side, GroundDistance(a, shape.altitude));
            double lon = p.lon / kD2R;
            if (lon > 180) lon -= 360;
            if (lon <= -180) lon += 360;
            row[static_cast<std::size_t>(m)] = {static_cast<float>(p.lat / kD2R),
                                                static_cast<float>(lon)};
        }
        const TLatLon next = Destination(track, heading, shape.step(i));
        // The bearing onward at the new point continues the great circle.
        heading = BearingTo(next, track) + kPi;
        track = next;
    }
    return grid;
}

} // namespace kestrava::testing_grid
