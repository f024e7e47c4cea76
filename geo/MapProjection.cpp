// SPDX-License-Identifier: GPL-3.0-or-later
#include "geo/MapProjection.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestrava {

namespace {

// Converts between latitude/longitude in degrees and flat map coordinates in the unit of the
// ellipsoid's a (or the given radius), for four kinds of map. A static factory sets the kind and
// its constants; Forward and Inverse then switch on that kind and change no state. The Mercator
// and polar maps share one intermediate value, t: the polar radius is proportional to it, and the
// Mercator northing is a multiple of its negative logarithm. LatitudeOfT therefore serves the
// inverse of both. Angles are radians inside and degrees at the interface, and both directions
// return false when a point has no usable image.
constexpr double kDegree = std::numbers::pi / 180.0;
constexpr double kHalfPi = std::numbers::pi / 2.0;
constexpr double kQuarterPi = std::numbers::pi / 4.0;

double Eccentricity(const TEllipsoid& e) {
    // With flattening 0 this is 0, and the eccentricity terms below drop out, leaving the
    // spherical formulas.
    return std::sqrt(e.f * (2.0 - e.f));
}

// Longitude difference folded into (-pi, pi].
double Wrapped(double radians) {
    // A difference of -340 degrees gives floor(-160 / 360) = -1, so one turn is added and the
    // result is 20.
    return radians - 2.0 * std::numbers::pi * std::floor((radians + std::numbers::pi) /
                                                         (2.0 * std::numbers::pi));
}

// t of the conformal latitude (Snyder 15-9): tan(pi/4 - phi/2) over the
// eccentricity term; 0 at the north pole.
double ConformalT(double phi, double e) {
    const double s = e * std::sin(phi);
    // At the equator t is 1, and it grows without bound towards the south pole. Southern polar
    // maps therefore pass in the negated latitude.
    return std::tan(kQuarterPi - phi / 2.0) / std::pow((1.0 - s) / (1.0 + s), e / 2.0);
}

// The latitude of a t (Snyder 7-9): the series in the conformal latitude
// (Snyder 3-5, to e^8: within 1e-12 radian for the Earth), then fixed-point
// steps of 7-9 to full precision (one or two, where from the conformal
// latitude alone it takes seven).
double LatitudeOfT(double t, double e) {
    // chi is the conformal latitude, which equals phi on a sphere. It gives the series its
    // starting point: t = 1 yields 0, t = 0 yields 90 degrees.
    const double chi = kHalfPi - 2.0 * std::atan(t);
    const double e2 = e * e, e4 = e2 * e2, e6 = e4 * e2, e8 = e4 * e4;
    const double s2 = std::sin(2 * chi), c2 = std::cos(2 * chi);
    // sin 4x, 6x, 8x from sin 2x and cos 2x.
    const double s4 = 2 * s2 * c2, c4 = c2 * c2 - s2 * s2;
    const double s6 = s4 * c2 + c4 * s2, s8 = 2 * s4 * c4;
    double phi = chi + (e2 / 2 + 5 * e4 / 24 + e6 / 12 + 13 * e8 / 360) * s2 +
                 (7 * e4 / 48 + 29 * e6 / 240 + 811 * e8 / 11520) * s4 +
                 (7 * e6 / 120 + 81 * e8 / 1120) * s6 + (4279 * e8 / 161280) * s8;
    // The cap ends the loop even if rounding keeps successive steps more than 1e-15 apart, or if t
    // is NaN; Inverse rejects a NaN with its final check.
    for (int i = 0; i < 20; ++i) {
        const double s = e * std::sin(phi);
        const double next = kHalfPi - 2.0 * std::atan(t * std::pow((1.0 - s) / (1.0 + s), e / 2.0));
        if (std::fabs(next - phi) < 1e-15) return next;
        phi = next;
    }
    return phi;
}

} // namespace

TMapProjection TMapProjection::Equirect(double centreLongitude, const TEllipsoid& e) {
    TMapProjection p;
    p.kind_ = TMapKind::kEquirect;
    p.a_ = e.a;
    p.lon0_ = centreLongitude * kDegree;
    return p;
}

TMapProjection TMapProjection::Mercator(double centreLongitude, const TEllipsoid& e, double k0) {
    TMapProjection p;
    p.kind_ = TMapKind::kMercator;
    p.a_ = e.a;
    p.e_ = Eccentricity(e);
    p.k0_ = k0;
    p.lon0_ = centreLongitude * kDegree;
    return p;
}

TMapProjection TMapProjection::PolarStereographic(bool north, double trueScaleLatitude,
                                                  double centreLongitude, const TEllipsoid& e) {
    TMapProjection p;
    p.kind_ = TMapKind::kPolar;
    p.a_ = e.a;
    p.e_ = Eccentricity(e);
    p.north_ = north;
    p.lat0_ = north ? kHalfPi : -kHalfPi;
    p.lon0_ = centreLongitude * kDegree;
    // rho = a m_c t / t_c at the latitude of true scale (taken in the
    // hemisphere of the pole).
    const double phiC = std::fabs(trueScaleLatitude) * kDegree;
    const double s = p.e_ * std::sin(phiC);
    const double mC = std::cos(phiC) / std::sqrt(1.0 - s * s);
    // Dividing by t here makes the radius at the true-scale latitude exactly a times mC, the
    // radius of that parallel. On a sphere at 60 degrees the factor is 0.5 / 0.268 = 1.866 times
    // a.
    p.polarScale_ = p.a_ * mC / ConformalT(phiC, p.e_);
    return p;
}

TMapProjection TMapProjection::PolarStereographicK0(bool north, double k0, double centreLongitude,
                                                    const TEllipsoid& e) {
    // The call with 90 degrees just fills in the common fields. At the pole both mC and t vanish,
    // so the scale it computes is unusable and must be replaced by the closed-form limit below.
    TMapProjection p = PolarStereographic(north, 90.0, centreLongitude, e);
    const double ecc = p.e_;
    p.k0_ = k0;
    // Forward and Inverse take the polar scale from this value alone, so k0 has to be multiplied
    // in here. On a sphere with k0 = 1 it comes to 2a.
    p.polarScale_ =
        2.0 * p.a_ * k0 / std::sqrt(std::pow(1.0 + ecc, 1.0 + ecc) * std::pow(1.0 - ecc, 1.0 - ecc));
    return p;
}

TMapProjection TMapProjection::AzimuthalEquidistant(double centreLatitude, double centreLongitude,
                                                    double radius) {
    TMapProjection p;
    p.kind_ = TMapKind::kStation;
    p.a_ = radius;
    p.lat0_ = centreLatitude * kDegree;
    p.lon0_ = centreLongitude * kDegree;
    return p;
}

std::string TMapProjection::Name() const {
    switch (kind_) {
    case TMapKind::kEquirect: return "plate carree";
    case TMapKind::kMercator: return "Mercator";
    case TMapKind::kPolar: return north_ ? "north polar stereographic" : "south polar stereographic";
    case TMapKind::kStation: return "azimuthal equidistant about the station";
    }
    // Reached only if kind_ holds none of the four values above.
    return {};
}

bool TMapProjection::Forward(double latitude, double longitude, double& x, double& y) const {
    // Longitudes may be any finite number, since the difference is wrapped below. A refusal here
    // or in the cases leaves x and y untouched.
    if (!std::isfinite(latitude) || !std::isfinite(longitude) || std::fabs(latitude) > 90.0)
        return false;
    const double phi = latitude * kDegree;
    // Wrapping keeps neighbours together across the date line: with the centre at 170, longitude
    // -170 lands 20 degrees east of it, not 340 west.
    const double dLambda = Wrapped(longitude * kDegree - lon0_);
    switch (kind_) {
    case TMapKind::kEquirect:
        x = a_ * dLambda;
        y = a_ * phi;
        break;
    case TMapKind::kMercator: {
        // The northing tends to infinity at the poles, so the map is cut off just short of them.
        if (std::fabs(latitude) >= 89.5) return false;
        const double s = e_ * std::sin(phi);
        x = a_ * k0_ * dLambda;
        // This is -ln(t) written with asinh and atanh, giving exactly 0 at the equator and
        // opposite values for opposite latitudes.
        y = a_ * k0_ * (std::asinh(std::tan(phi)) - e_ * std::atanh(s));
        break;
    }
    case TMapKind::kPolar: {
        // The far hemisphere does not map usefully.
        if (north_ ? latitude <= -30.0 : latitude >= 30.0) return false;
        const double rho = polarScale_ * ConformalT(north_ ? phi : -phi, e_);
        x = rho * std::sin(dLambda);
        // The centre longitude runs down from the north pole but up from the south pole; the atan2
        // arguments in Inverse must match these signs.
        y = north_ ? -rho * std::cos(dLambda) : rho * std::cos(dLambda);
        break;
    }
    case TMapKind::kStation: {
        const double cosC = std::sin(lat0_) * std::sin(phi) +
                            std::cos(lat0_) * std::cos(phi) * std::cos(dLambda);
        // Rounding can push the cosine slightly past 1 near the centre, where acos would return
        // NaN.
        const double c = std::acos(std::clamp(cosC, -1.0, 1.0));
        if (c > std::numbers::pi - 1e-9) return false; // the antipode
        // c / sin(c) tends to 1 at the centre, where the plain quotient would be 0 / 0.
        const double k = c < 1e-12 ? 1.0 : c / std::sin(c);
        x = a_ * k * std::cos(phi) * std::sin(dLambda);
        y = a_ * k *
            (std::cos(lat0_) * std::sin(phi) - std::sin(lat0_) * std::cos(phi) * std::cos(dLambda));
        break;
    }
    }
    x += falseEasting_;
    y += falseNorthing_;
    // By now x and y have been written, so callers must not use them when this returns false.
    return std::isfinite(x) && std::isfinite(y);
}

bool TMapProjection::Inverse(double x, double y, double& latitude, double& longitude) const {
    // The offsets come off first because Forward adds them last, after all scaling.
    x -= falseEasting_;
    y -= falseNorthing_;
    if (!std::isfinite(x) || !std::isfinite(y)) return false;
    double phi = 0, lambda = 0;
    switch (kind_) {
    case TMapKind::kEquirect:
        phi = y / a_;
        lambda = x / a_;
        if (std::fabs(phi) > kHalfPi || std::fabs(lambda) > std::numbers::pi) return false;
        break;
    case TMapKind::kMercator:
        // Undoes the northing by recovering t = exp(-y / (a k0)); y = 0 gives t = 1, the equator.
        // Latitudes beyond Forward's 89.5 degree limit can come back from here.
        phi = LatitudeOfT(std::exp(-y / (a_ * k0_)), e_);
        lambda = x / (a_ * k0_);
        if (std::fabs(lambda) > std::numbers::pi) return false;
        break;
    case TMapKind::kPolar: {
        const double rho = std::hypot(x, y);
        const double phiPole = LatitudeOfT(rho / polarScale_, e_);
        phi = north_ ? phiPole : -phiPole;
        // At the pole every longitude fits, so the centre longitude is chosen. Without the test,
        // atan2(0, -0.0) would give 180 degrees on the northern map.
        lambda = rho == 0 ? 0 : north_ ? std::atan2(x, -y) : std::atan2(x, y);
        break;
    }
    case TMapKind::kStation: {
        const double rho = std::hypot(x, y);
        const double c = rho / a_;
        // No point on the sphere is farther from the centre than half a circumference, so this is
        // the outer edge of the map.
        if (c > std::numbers::pi) return false;
        // The centre is handled apart because the latitude formula divides by rho.
        if (rho == 0) {
            phi = lat0_;
            lambda = 0;
            break;
        }
        phi = std::asin(std::clamp(std::cos(c) * std::sin(lat0_) +
                                       y * std::sin(c) * std::cos(lat0_) / rho,
                                   -1.0, 1.0));
        lambda = std::atan2(x * std::sin(c), rho * std::cos(lat0_) * std::cos(c) -
                                                 y * std::sin(lat0_) * std::sin(c));
        break;
    }
    }
    latitude = phi / kDegree;
    // Adding the centre can leave the usual range: 20 degrees east of 170 is 190, which is folded
    // to -170.
    longitude = Wrapped(lambda + lon0_) / kDegree;
    return std::isfinite(latitude) && std::isfinite(longitude);
}

} // namespace kestrava
