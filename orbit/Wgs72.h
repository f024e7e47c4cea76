// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The WGS-72 earth model and the model constants of SGP4/SDP4, shared by the
// orbit and geometry code. Values are as the sources print them:
//   [STR3]  Hoots and Roehrich, Spacetrack Report No. 3, "Models for
//           Propagation of NORAD Element Sets", 1980, section 11 (constants).
//   [WGS72] Seppelin, "The Department of Defense World Geodetic System 1972",
//           1974: a = 6378.135 km, 1/f = 298.26, GM = 398600.8 km^3/s^2.
//   [AA]    Astronomical Almanac, IAU 1982 expression of Greenwich mean
//           sidereal time.
// Model units: length in earth radii (aE), time in minutes.

namespace kestrava {

// --- Earth ellipsoid and time ---------------------------------------------

// Equatorial radius of WGS-72, km [WGS72].
inline constexpr double EarthRadiusKm = 6378.135;
// Square of the eccentricity of the WGS-72 ellipsoid, e^2 = f (2 - f) with
// 1/f = 298.26 [WGS72].
inline constexpr double EccentricitySquared = 0.006694317778266722;
// a / b of the WGS-72 ellipsoid, 1 / sqrt(1 - e^2) [WGS72].
inline constexpr double EquatorialOverPolarRadius = 1.0033640584000538;
// e'^2 = (a / b)^2 - 1, the second eccentricity squared.
inline constexpr double SecondEccentricitySquared =
    EquatorialOverPolarRadius * EquatorialOverPolarRadius - 1.0;
// Seconds of sidereal time that elapse per day of UT [AA].
inline constexpr double SiderealRateSecPerDay = 86636.555366976;
inline constexpr double SecondsPerDay = 86400.0;
inline constexpr double MinutesPerDay = 1440.0;
// Julian date of 2000 January 1, 12h UT.
inline constexpr double JulianDateJ2000 = 2451545.0;
// Base of the count DaysSince1950: 1950 January 0.0 (1949-12-31 00:00).
inline constexpr double JulianDate1950Base = 2433281.5;
// Julian date of the program's day count 0 (1899-12-30 00:00).
inline constexpr double JulianDateOfDayCountZero = 2415018.5;
inline constexpr double TwoPi = 6.283185307179586;
inline constexpr double Pi = 3.141592653589793;

// --- SGP4/SDP4 model constants [STR3], with the report's names -------------

// Earth radius in model units (the unit of length).
inline constexpr double kAE = 1.0;
// Earth radius, km per model length unit.
inline constexpr double kXKMPER = EarthRadiusKm;
// Gravitational parameter of WGS-72, km^3/s^2 [WGS72].
inline constexpr double kGravityKm3PerS2 = 398600.8;
// ke = sqrt(GM) in (earth radii)^1.5 per minute:
// sqrt(3600 * 398600.8 / 6378.135^3); the tests check the digits.
inline constexpr double kXKE = 0.07436691613317341;
// k2 = 1/2 J2 aE^2 with J2 = 1.0826158e-3 (dimensionless).
inline constexpr double kCK2 = 0.0005413079;
inline constexpr double kOnePointFiveCK2 = 0.00081196185;
inline constexpr double kThreeCK2 = 0.0016239237;
inline constexpr double kTwoCK2 = 0.0010826158;
inline constexpr double kThreeQuarterCK2 = 0.000405980925;
// k4 = -3/8 J4 aE^4 with J4 = -1.65597e-6.
inline constexpr double kCK4 = 6.2098875e-7;
inline constexpr double kOnePointTwoFiveCK4 = 7.762359375e-7;
// J3 = -2.53881e-6; A3,0 / k2 = -J3 / k2 (aE^3 = 1).
inline constexpr double kXJ3 = -2.53881e-6;
inline constexpr double kA3OverK2 = 0.004690140306468832;
// (q0 - s)^4 = ((120 - 78) / 6378.135)^4, earth radii^4: q0 = 120 km,
// s = 78 km above the surface.
inline constexpr double kQOMS2T = 1.880279159015271e-9;
// s = 1 + 78 / 6378.135, earth radii from the centre.
inline constexpr double kS = 1.0122292801892716;
inline constexpr double kTOTHRD = 0.6666666666666666;
// Minutes per day.
inline constexpr double kXMNPDA = MinutesPerDay;
// Kepler's equation: tolerance (radians) and most Newton steps.
inline constexpr double kE6A = 1e-6;
inline constexpr int kKeplerMaxSteps = 10;
// Largest Newton step of Kepler's equation, radians: the widely used
// implementations' limit, without which the iteration diverges for
// eccentricities near 1 (the report's own solution fails there).
inline constexpr double kKeplerLargestStep = 0.95;
// Period at and above which the deep-space model applies, minutes.
inline constexpr double kDeepSpacePeriodMin = 225.0;
// Perigee heights (km) where the atmosphere parameter s changes (below 156,
// s = perigee - 78; at or below 98, s = 20) and below which SGP4 uses its
// simplified drag (220).
inline constexpr double kPerigeeAtmosphereKm = 156.0;
inline constexpr double kPerigeeFloorKm = 98.0;
inline constexpr double kPerigeeSimpleDragKm = 220.0;

} // namespace kestrava
