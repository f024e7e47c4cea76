// SPDX-License-Identifier: GPL-3.0-or-later
#include "orbit/SgpTime.h"

#include "orbit/Wgs72.h"
#include "platform/Clock.h"

#include <cmath>
#include <cstdint>

namespace kestrava {

// Each thread has its own copy, written by the one-argument SiderealAngleAtEpoch. A reader sees
// the value of the last such call on its own thread.
thread_local double DaysSince1950 = 0;

namespace {

constexpr std::int64_t kMsPerDay = 86400000;
// Day count of 1970-01-01.
constexpr std::int64_t kUnixEpochDayCount = 25569;

// Days from 1970-01-01 of a proleptic Gregorian date (era arithmetic: 400
// years are 146097 days).
std::int64_t DaysFromCivil(std::int64_t year, int month, int day) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day falls at the year's end, where it shifts no later month.
    year -= month <= 2 ? 1 : 0;
    // Integer division truncates toward zero; the offset of 399 makes it round down for negative
    // years, so year -1 falls in era -1 and yearOfEra stays in 0 to 399.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    const int shiftedMonth = month > 2 ? month - 3 : month + 9; // March = 0
    // Five months from March hold 153 days, and the integer formula gives the days before each
    // month: 0 for March, 155 / 5 = 31 for April, 308 / 5 = 61 for May.
    const std::int64_t dayOfYear = (153 * shiftedMonth + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 719468 is the day number of 1970-01-01 counted from 0000-03-01, so that date gives 0.
    return era * 146097 + dayOfEra - 719468;
}

// The inverse of DaysFromCivil, using the same March-based years and 400-year eras.
void CivilFromDays(std::int64_t days, int& year, int& month, int& day) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    // Takes out the leap days before dividing by 365. On the era's last day, 146096, this is
    // (146096 - 100 + 4 - 1) / 365 = 399; without the last term it would be year 400.
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Inverts the month formula of DaysFromCivil: day 30 gives 152 / 153 = 0, March, and day 31
    // gives 157 / 153 = 1, April.
    const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
    day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    // January and February go back to the following civil year, so month has to be set before this
    // line.
    year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

// Whole part toward zero, and the rest, as Pascal's Int and Frac.
double Int(double x) {
    return std::trunc(x);
}
double Frac(double x) {
    return x - std::trunc(x);
}

double YearOfEpoch(double epoch) {
    // The thousands of yyddd are the two-digit year: 24001.5 gives 24.
    return FullYearOfEpochYear(Int(epoch * 0.001));
}

// GMST (IAU 1982) at 0h UT jd0 advanced by ut days, radians in [0, 2pi).
double SiderealAngle(double jd0, double ut) {
    // Julian centuries from J2000 to 0h of the day. The polynomial takes only this midnight value;
    // the time since midnight is added separately at the sidereal rate.
    const double tu = (jd0 - JulianDateJ2000) / 36525.0;
    double gmst = 24110.54841 + tu * (8640184.812866 + tu * (0.093104 - tu * 6.2e-6));
    // Still in seconds of time here. Folding into one day first keeps the angle below a full turn
    // after the conversion to radians.
    gmst = Modulus(gmst + SiderealRateSecPerDay * ut, SecondsPerDay);
    return TwoPi * gmst / SecondsPerDay;
}

const char* const kMonthNames[12] = {"January",
                                     "February",
                                     "March",
                                     "April",
                                     "May",
                                     "June",
                                     "July",
                                     "August",
                                     "September",
                                     "October",
                                     "November",
                                     "December"};

std::string Padded(int value, int width) {
    // The sign is set aside so that the zeros go between it and the digits, and it does not count
    // toward the width: -5 at width 2 gives "-05".
    std::string text = std::to_string(value < 0 ? -value : value);
    while (static_cast<int>(text.size()) < width)
        text.insert(text.begin(), '0');
    return value < 0 ? "-" + text : text;
}

} // namespace

double EncodeDate(int year, int month, int day) {
    // 2024-01-01 is 19723 days after 1970-01-01, so it gives 19723 + 25569 = 45292.
    return static_cast<double>(DaysFromCivil(year, month, day) + kUnixEpochDayCount);
}

double
EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond) {
    // Summed in double, so large parts do not overflow an int. Parts beyond their usual range
    // carry over: hour 24 gives 0h of the next day.
    const double ms =
        ((static_cast<double>(hour) * 60 + minute) * 60 + second) * 1000.0 + millisecond;
    return EncodeDate(year, month, day) + ms / static_cast<double>(kMsPerDay);
}

TDateTimeParts DecodeDateTime(double dayCount) {
    TDateTimeParts parts;
    // About +-8000 years; anything else (or NaN) is no date.
    if (!(std::fabs(dayCount) < 3.0e6)) return parts;
    // Rounding to whole milliseconds before splitting lets a carry reach every part: a time a hair
    // under 12:00 reads 12:00:00.000, not 11:59 with 60 seconds.
    const auto totalMs =
        static_cast<std::int64_t>(std::nearbyint(dayCount * static_cast<double>(kMsPerDay)));
    std::int64_t day = totalMs / kMsPerDay;
    std::int64_t ms = totalMs % kMsPerDay;
    // The remainder of a negative count is negative, so a day is borrowed: -0.25 gives day 0 and
    // -21600000 ms, which becomes day -1 at 18:00.
    if (ms < 0) {
        ms += kMsPerDay;
        --day;
    }
    CivilFromDays(day - kUnixEpochDayCount, parts.year, parts.month, parts.day);
    parts.hour = static_cast<int>(ms / 3600000);
    parts.minute = static_cast<int>(ms / 60000 % 60);
    parts.second = static_cast<int>(ms / 1000 % 60);
    parts.millisecond = static_cast<int>(ms % 1000);
    return parts;
}

std::string FormatDateTime(std::string_view pattern, double dayCount) {
    const TDateTimeParts p = DecodeDateTime(dayCount);
    std::string out;
    std::size_t i = 0;
    // Counts how often c repeats from position i, which it reads by reference. The length of the
    // run selects the form of each field.
    auto run = [&](char c) {
        std::size_t n = 0;
        while (i + n < pattern.size() && pattern[i + n] == c)
            ++n;
        return n;
    };
    while (i < pattern.size()) {
        const char c = pattern[i];
        const std::size_t n = run(c);
        switch (c) {
        case 'y':
            // Three or more letters give the four-digit year, fewer the last two digits.
            out += n >= 3 ? Padded(p.year, 4) : Padded(p.year % 100, 2);
            break;
        case 'm':
            if (n >= 4)
                out += kMonthNames[p.month - 1];
            else if (n == 3)
                out += std::string(kMonthNames[p.month - 1]).substr(0, 3);
            else
                out += Padded(p.month, static_cast<int>(n));
            break;
        case 'd':
            out += Padded(p.day, n >= 2 ? 2 : 1);
            break;
        case 'h':
            out += Padded(p.hour, n >= 2 ? 2 : 1);
            break;
        case 'n':
            // Minutes use "n" because "m" is the month: "yyyy-mm-dd hh:nn" for 45292.5 gives
            // "2024-01-01 12:00".
            out += Padded(p.minute, n >= 2 ? 2 : 1);
            break;
        case 's':
            out += Padded(p.second, n >= 2 ? 2 : 1);
            break;
        case 'z':
            out += Padded(p.millisecond, n >= 3 ? 3 : 1);
            break;
        default:
            // Anything that is not a field letter is copied as it stands, the whole run at once.
            out.append(n, c);
            break;
        }
        // n is at least 1, since the run starts with c itself, so the loop advances.
        i += n;
    }
    return out;
}

double CurrentUtc(const Clock& clock) {
    return clock.NowUtc();
}

double JulianDayOfYearStart(double year) {
    // Gives 0h of the day before 1 January, so that adding a day of year counted from 1 lands on
    // the right date. For 2024: a = 20, b = -13, and 738900 + 428 + 1720994.5 - 13 = 2460309.5;
    // day 1 then gives 2460310.5.
    const double y = year - 1;
    const double a = std::trunc(y / 100);
    const double b = 2 - a + std::trunc(a / 4);
    return std::trunc(365.25 * y) + 428 + 1720994.5 + b;
}

double JulianDateOfEpoch(double epoch) {
    // Drops the year digits and keeps the day with its fraction: 24001.5 gives 0.0015 * 1000 =
    // 1.5, hence Julian date 2460311.0.
    const double day = Frac(epoch * 0.001) * 1000;
    return JulianDayOfYearStart(YearOfEpoch(epoch)) + day;
}

std::uint16_t DayOfYear(std::uint16_t year, std::uint16_t month, std::uint16_t day) {
    static constexpr int kMonthLength[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int result = day;
    // The second bound keeps the index inside the table when month is above 13.
    for (int m = 1; m < month && m <= 12; ++m)
        result += kMonthLength[m - 1];
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    // The table has 28 days for February, so only dates from March on need the extra day:
    // 2024-03-01 is 31 + 28 + 1 + 1 = 61.
    if (leap && month > 2) ++result;
    return static_cast<std::uint16_t>(result);
}

double FractionOfDay(int hour, int minute, int second, int hundredths) {
    return (hour + (minute + (second + hundredths / 100.0) / 60.0) / 60.0) / 24.0;
}

double JulianDateOfDateTime(double dayCount) {
    const TDateTimeParts p = DecodeDateTime(dayCount);
    // Goes through the calendar parts, and the integer division by 10 cuts the time to hundredths
    // of a second: 999 ms counts as 0.99 s.
    return JulianDayOfYearStart(p.year) +
           DayOfYear(static_cast<std::uint16_t>(p.year),
                     static_cast<std::uint16_t>(p.month),
                     static_cast<std::uint16_t>(p.day)) +
           FractionOfDay(p.hour, p.minute, p.second, p.millisecond / 10);
}

double SiderealAngleAtJulian(double julianDate) {
    // Julian days begin at noon. Adding a half makes the fraction count from midnight: 2460311.0
    // gives ut = 0.5, and the difference 2460310.5 is 0h.
    const double ut = Frac(julianDate + 0.5);
    return SiderealAngle(julianDate - ut, ut);
}

double SiderealAngleAtEpoch(double epoch, double& daysSince1950) {
    const double day = Frac(epoch * 0.001) * 1000;
    const double ut = Frac(day);
    const double jd0 = JulianDayOfYearStart(YearOfEpoch(epoch)) + Int(day);
    // Set from the same midnight and day fraction as the angle, so both describe one instant.
    daysSince1950 = jd0 - JulianDate1950Base + ut;
    return SiderealAngle(jd0, ut);
}

double SiderealAngleAtEpoch(double epoch) {
    // Stores the day count in this thread's DaysSince1950 as a side effect.
    return SiderealAngleAtEpoch(epoch, DaysSince1950);
}

void StateToKilometres(TVector& position, TVector& velocity) {
    // Velocity goes from earth radii per minute to kilometres per second, hence the 60. The
    // vectors are converted in place, so a second call would scale them again.
    constexpr double kVelocityScale = EarthRadiusKm / 60.0;
    position.x *= EarthRadiusKm;
    position.y *= EarthRadiusKm;
    position.z *= EarthRadiusKm;
    velocity.x *= kVelocityScale;
    velocity.y *= kVelocityScale;
    velocity.z *= kVelocityScale;
    // The scaling above touched only the components, so the stored lengths are recomputed.
    VectorMagnitude(position);
    VectorMagnitude(velocity);
}

TGeodetic GeodeticOfPosition(const TVector& position, double julianDate) {
    TGeodetic geodetic;
    geodetic.theta = AngleOf(position.y, position.x);
    // Subtracting the sidereal angle turns the inertial direction into a longitude that rotates
    // with the earth, east positive, in [0, 2pi).
    geodetic.longitude = Modulus(geodetic.theta - SiderealAngleAtJulian(julianDate), TwoPi);
    const double r = std::sqrt(position.x * position.x + position.y * position.y);
    // The geocentric latitude is the starting value for the iteration. The position must be in
    // kilometres, since EarthRadiusKm enters the sums below.
    double latitude = AngleOf(position.z, r);
    double c = 1;
    // Converges in a handful of passes; the cap only stops a NaN position
    // from looping forever.
    for (int pass = 0; pass < 100; ++pass) {
        const double phi = latitude;
        const double sinPhi = std::sin(phi);
        // EarthRadiusKm * c is the ellipsoid's radius of curvature in the prime vertical at phi,
        // the length of the normal from the surface to the polar axis.
        c = 1 / std::sqrt(1 - EccentricitySquared * sinPhi * sinPhi);
        latitude = AngleOf(position.z + EarthRadiusKm * c * EccentricitySquared * sinPhi, r);
        // 1e-10 radians is under a millimetre on the ground.
        if (std::fabs(latitude - phi) < 1e-10) break;
    }
    geodetic.latitude = latitude;
    // r / cos(latitude) is the distance to the polar axis along the normal; taking off the part
    // inside the ellipsoid leaves the height. On the equator c is 1 and this is r - EarthRadiusKm.
    geodetic.height = r / std::cos(latitude) - EarthRadiusKm * c;
    return geodetic;
}

} // namespace kestrava
