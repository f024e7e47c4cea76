// SPDX-License-Identifier: GPL-3.0-or-later
#include "geo/Mapping.h"

#include "geo/GeoConstants.h"

#include <array>
#include <cmath>

namespace kestrava {

namespace {

// Name lookup, the base mapping's refusal to place points, its size setters and the spherical
// measurement of two points. DistanceAndBearing works in double from the float inputs and writes
// its outputs only at the end, once both results have proved finite.
constexpr std::array<std::string_view, kProjectionKindCount> kKindNames = {
    "Unknown",
    "Cylindrical equidistant (full)",
    "Cylindrical equidistant (zoomed)",
    "Azimuthal equidistant",
    "Azimuthal equidistant (wide)",
    "Mercator (full)",
    "Mercator (zoomed)",
    "Orthographic",
    "Linearised Orthographic",
    "Polar Stereographic",
    "Lambert Conformal Conic",
    "Gnomonic",
    "Van der Grinten",
    "Great Circle",
    "Linear-based",
};

// Ratio by which the bearing converts latitudes: tan lat' = tan lat / this.
constexpr double kBearingLatitudeRatio = 0.9933056822217333;
// Below this cosine of latitude A counts as a pole.
constexpr double kPoleCosine = 1e-5;

} // namespace

std::string_view ProjectionKindName(TProjectionKind kind) {
    const auto index = static_cast<std::size_t>(kind);
    // Comparing with the table size catches values cast from outside the enumeration: 15 or 200
    // gives entry 0 instead of a read past the end.
    return index < kKindNames.size() ? kKindNames[index] : kKindNames[0];
}

bool TMapping::GeoToPixel(float, float, int&, int&) const {
    return false;
}

void TMapping::SetPictureHeight(int lines) {
    pictureHeight_ = lines;
    // A height of 0 is stored, but the reciprocal keeps its earlier value: 800 and then 0 leaves
    // 0.00125.
    if (lines != 0) reciprocalHeight_ = 1.0f / static_cast<float>(lines);
}

void TMapping::SetPictureWidth(int columns) {
    pictureWidth_ = columns;
    if (columns != 0) reciprocalWidth_ = 1.0f / static_cast<float>(columns);
}

bool DistanceAndBearing(
    float latA, float lonA, float latB, float lonB, float& distanceKm, float& bearingDegrees) {
    const double la = latA * kRadiansPerDegree;
    const double lb = latB * kRadiansPerDegree;
    // lonB is widened first so that the subtraction itself runs in double. The difference needs no
    // wrapping at the date line: 179 to -179 gives -358 degrees, and the squared sine of its half
    // equals that of 1 degree.
    const double d = (static_cast<double>(lonB) - lonA) * kRadiansPerDegree;

    // The half-angle sines keep their digits for points close together, where an arc cosine of a
    // value near 1 would lose them.
    const double halfLat = std::sin((la - lb) * 0.5);
    const double halfLon = std::sin(d * 0.5);
    const double h = halfLat * halfLat + std::cos(la) * std::cos(lb) * halfLon * halfLon;
    // Rounding can take h a hair above 1 for antipodes (a NaN stays NaN).
    const double c = 2.0 * std::asin(std::sqrt(h > 1.0 ? 1.0 : h));
    const double distance = c * kEarthRadiusKm;

    double bearing;
    if (std::cos(la) < kPoleCosine) {
        bearing = latA > 0 ? 180.0 : 0.0;
    } else {
        const double la1 = std::atan(std::tan(la) / kBearingLatitudeRatio);
        const double lb1 = std::atan(std::tan(lb) / kBearingLatitudeRatio);
        double b =
            std::atan2(std::sin(d) * std::cos(lb1),
                       std::cos(la1) * std::sin(lb1) - std::sin(la1) * std::cos(lb1) * std::cos(d));
        // atan2 gives -pi to pi, so a westward -90 degrees becomes 270.
        if (b < 0) b += kTwoPi;
        bearing = b * kDegreesPerRadian;
    }
    if (!std::isfinite(distance) || !std::isfinite(bearing)) return false;
    distanceKm = static_cast<float>(distance);
    bearingDegrees = static_cast<float>(bearing);
    return true;
}

} // namespace kestrava
