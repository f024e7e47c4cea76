// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The map projections of the map products, as plain formulas: plate carrée,
// Mercator and polar stereographic on the WGS 84 ellipsoid (or any other),
// and the azimuthal equidistant projection about a station on the sphere.
// Positions are degrees (east and north positive); map coordinates metres,
// x east and y north of the projection's origin (plus false easting and
// northing).

#include <string>

namespace kestrava {

struct TEllipsoid {
    double a = 6378137.0;             // semi-major axis, metres
    double f = 1.0 / 298.257223563;   // flattening
};

constexpr TEllipsoid kWgs84{};
// The mean radius of WGS 84, for the spherical projections.
constexpr double kMeanEarthRadius = 6371008.8;

enum class TMapKind { kEquirect, kMercator, kPolar, kStation };

class TMapProjection {
public:
    // Plate carrée: x = a (lon - lon0), y = a lat (radians).
    static TMapProjection Equirect(double centreLongitude, const TEllipsoid& e = kWgs84);
    // Mercator on the ellipsoid, true scale on the equator (times k0).
    static TMapProjection Mercator(double centreLongitude, const TEllipsoid& e = kWgs84,
                                   double k0 = 1.0);
    // Polar stereographic about the north (north true) or south pole, true
    // scale at the latitude of true scale (EPSG variant B).
    static TMapProjection PolarStereographic(bool north, double trueScaleLatitude,
                                             double centreLongitude,
                                             const TEllipsoid& e = kWgs84);
    // The same with a scale factor at the pole (EPSG variant A).
    static TMapProjection PolarStereographicK0(bool north, double k0, double centreLongitude,
                                               const TEllipsoid& e = kWgs84);
    // Azimuthal equidistant about (latitude, longitude) on a sphere.
    static TMapProjection AzimuthalEquidistant(double centreLatitude, double centreLongitude,
                                               double radius = kMeanEarthRadius);

    void SetFalseOrigin(double easting, double northing) {
        falseEasting_ = easting;
        falseNorthing_ = northing;
    }

    // False where the projection has no point (a pole of Mercator, the far
    // hemisphere of a polar map, the antipode of the station).
    bool Forward(double latitude, double longitude, double& x, double& y) const;
    bool Inverse(double x, double y, double& latitude, double& longitude) const;

    TMapKind Kind() const { return kind_; }
    std::string Name() const;

private:
    TMapKind kind_ = TMapKind::kEquirect;
    double a_ = kWgs84.a;
    double e_ = 0;        // eccentricity
    double k0_ = 1;
    double lat0_ = 0;     // radians: the station, or +-pi/2 for the polar map
    double lon0_ = 0;     // radians
    bool north_ = true;
    double polarScale_ = 0; // polar: rho = polarScale_ t
    double falseEasting_ = 0, falseNorthing_ = 0;
};

} // namespace kestrava
