// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Calendar and Julian-date conversions, Greenwich sidereal time, and the
// conversion of an inertial position to geodetic coordinates.
//
// Time scales: an instant of the program is a day count with fractional day
// from 1899-12-30 00:00 UTC ("day count"). Julian dates are days since noon of
// 1 January 4713 BC. An element-set epoch is yyddd.dddddddd: two-digit year,
// then day of year with fraction, day 1.0 = 1 January 00:00.

#include "orbit/SgpMath.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrava {

class Clock;

// Geodetic record of a position: latitude (radians, north positive),
// longitude (radians, east positive, in [0, 2pi)), height above the WGS-72
// ellipsoid (km) and the right ascension of the position vector (radians, as
// AngleOf gives it, in [-pi/2, 3pi/2)).
struct TGeodetic {
    double latitude = 0;
    double longitude = 0;
    double height = 0;
    double theta = 0;
};

// A day count split into calendar date and time of day (Gregorian calendar).
struct TDateTimeParts {
    int year = 1899;
    int month = 12;
    int day = 30;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

// --- Day counts ----------------------------------------------------------

// Day count of a calendar date at 00:00. Month 1..12, day 1..31 (not checked).
double EncodeDate(int year, int month, int day);
double
EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond);
// Calendar date and time of a day count, the time rounded to the nearest
// millisecond (23:59:59.9996 becomes 00:00 of the next day).
TDateTimeParts DecodeDateTime(double dayCount);
// Formats a day count: yyyy, yy, mmmm (full month name), mmm (short name),
// mm, m (month), dd, d (day), hh, h, nn, n (minutes), ss, s, zzz; anything
// else is copied. "yyyy-mm-dd hh:nn:ss" gives 2024-01-01 12:00:00.
std::string FormatDateTime(std::string_view pattern, double dayCount);
// The present instant from the system's UTC clock, as a day count.
double CurrentUtc(const Clock& clock);

// --- Julian dates -----------------------------------------------------------

// Julian date of January 0.0 of year (00:00 of 31 December of the year
// before), Meeus' Gregorian rule: 2000 gives 2451543.5.
double JulianDayOfYearStart(double year);
// The year of an element set's two-digit year: 57 to 99 are 1957 to 1999
// (element sets begin in 1957), below 57 is 2000 on (to 2056). The one rule
// for every epoch of the program.
inline double FullYearOfEpochYear(double twoDigitYear) {
    return twoDigitYear + (twoDigitYear < 57 ? 2000 : 1900);
}
// Julian date of an element-set epoch yyddd.dddddddd; years below 57 are
// 20yy, others 19yy (valid 1957 to 2056). 00001.5 gives 2451545.0.
double JulianDateOfEpoch(double epoch);
// Days of the months before month plus day, plus one in a Gregorian leap year
// from March on: (2000, 3, 1) gives 61, (1900, 3, 1) 60.
std::uint16_t DayOfYear(std::uint16_t year, std::uint16_t month, std::uint16_t day);
// (hour + (minute + (second + hundredths / 100) / 60) / 60) / 24.
double FractionOfDay(int hour, int minute, int second, int hundredths);
// Julian date of a day count, the time of day resolved to hundredths of a
// second (milliseconds truncated to tens).
double JulianDateOfDateTime(double dayCount);
// Day count of a Julian date (exact inverse of the offset, no rounding).
inline double DayCountOfJulianDate(double julianDate) {
    return julianDate - 2415018.5;
}

// --- Sidereal time ----------------------------------------------------------

// Greenwich mean sidereal angle (IAU 1982) at a Julian date, radians in
// [0, 2pi). 2451545.0 gives 4.894961 (280.4606 degrees).
double SiderealAngleAtJulian(double julianDate);
// The same angle at an element-set epoch (year pivot 57), and the days since
// 1950 January 0.0 of that epoch, which the deep-space model needs.
double SiderealAngleAtEpoch(double epoch, double& daysSince1950);
// As above, leaving the day count in DaysSince1950 (of this thread).
double SiderealAngleAtEpoch(double epoch);
// Written only by SiderealAngleAtEpoch(epoch).
extern thread_local double DaysSince1950;

// --- Positions --------------------------------------------------------------

// Position from earth radii to km, velocity from earth radii per minute to
// km/s; both magnitudes recomputed.
void StateToKilometres(TVector& position, TVector& velocity);
// Geodetic coordinates of a position (km, inertial frame of the propagator) at
// a Julian date, on the WGS-72 ellipsoid; the latitude iteration stops below
// 1e-10 rad (sub-millimetre). Height from the ellipsoid, km.
TGeodetic GeodeticOfPosition(const TVector& position, double julianDate);

} // namespace kestrava
