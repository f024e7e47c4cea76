// SPDX-License-Identifier: GPL-3.0-or-later
// Numeric, vector, calendar, sidereal and geodetic helpers.

#include "orbit/SgpMath.h"
#include "orbit/SgpTime.h"
#include "orbit/Wgs72.h"
#include "platform/Clock.h"

#include <cmath>
#include <cstring>
#include <random>
#include <vector>
#include <gtest/gtest.h>

namespace kestrava {
namespace {

// Checks the helpers under the orbit model: WGS-72 constants, fixed-column text fields, powers,
// angles, vectors, calendar and Julian dates, sidereal time and geodetic positions. Expected
// values come from definitions recomputed here, from the standard library or from known dates and
// angles. The later tests build on the earlier subjects: positions need the sidereal angle, which
// needs the Julian date. Exact comparisons are used where a result must not drift, tolerances
// where rounding is expected.
constexpr double kPi = 3.141592653589793;

TEST(Wgs72Constants, DerivedValuesMatchTheirDefinitions) {
    // The factor 3600 is 60 squared: it turns the gravity constant from per second squared into
    // per minute squared, the model's unit of time.
    EXPECT_DOUBLE_EQ(kXKE, std::sqrt(3600 * kGravityKm3PerS2 / std::pow(EarthRadiusKm, 3)));
    // The heights 120 and 78 km are taken in earth radii before the fourth power: (42 /
    // 6378.135)^4 is about 1.88e-9.
    EXPECT_DOUBLE_EQ(kQOMS2T, std::pow((120.0 - 78.0) / EarthRadiusKm, 4));
    EXPECT_DOUBLE_EQ(kS, 1 + 78.0 / EarthRadiusKm);
    EXPECT_NEAR(kA3OverK2, -kXJ3 / kCK2, 1e-15);
    EXPECT_DOUBLE_EQ(EquatorialOverPolarRadius, 1 / std::sqrt(1 - EccentricitySquared));
    // The flattening; the squared eccentricity follows as f * (2 - f), about 0.0066943.
    const double f = 1 / 298.26;
    EXPECT_NEAR(EccentricitySquared, f * (2 - f), 1e-16);
}

TEST(TextFields, ReadColumnsWithBlanksAsZeros) {
    struct Row {
        const char* line;
        int start, length;
        double real;
        const char* why;
    } rows[] = {
        {"      ", 1, 6, 0, "all blanks read as 0"},
        {"  ab  ", 1, 6, 0, "a letter does not convert"},
        {" .0001234", 1, 9, 0.0001234, "blank then a fraction"},
        {"-.0001234", 1, 9, -0.0001234, "minus sign then a fraction"},
        {"xx 1.5", 4, 3, 1.5, "1-based columns"},
        {"12", 2, 5, 2, "cut at the end of the line"},
        {"12", 5, 3, 0, "beyond the line: empty, 0"},
        {"1 5", 1, 3, 105, "embedded blank becomes a zero"},
        {"inf", 1, 3, 0, "no special values"},
        {"1e3", 1, 3, 1000, "exponent"},
    };
    // Blanks turn into zeros before the conversion, so "1 5" is read as "105", and a field that
    // does not convert as a whole gives 0 instead of an error.
    for (const Row& row : rows)
        EXPECT_DOUBLE_EQ(FieldReal(row.line, row.start, row.length), row.real) << row.why;

    EXPECT_EQ(FieldInteger("-4", 1, 2), -4);
    EXPECT_EQ(FieldInteger("+5", 1, 2), 5);
    // Becomes "012" and must be read as decimal; read as octal it would give 10.
    EXPECT_EQ(FieldInteger(" 12", 1, 3), 12);
    // The whole field must be a number: the leading 1 is not taken alone.
    EXPECT_EQ(FieldInteger("1-", 1, 2), 0);
    EXPECT_EQ(FieldInteger("99999999999", 1, 11), 0) << "overflow reads as 0";
    EXPECT_EQ(TwoDigitText(7), "07");
    EXPECT_EQ(ThreeDigitText(8), "008");
    EXPECT_EQ(ThreeDigitText(999), "999");
    std::string s = " 1 2 ";
    // Works in place on every blank, the trailing one too, so a number not aligned to the right of
    // its field grows tenfold.
    BlanksToZeros(s);
    EXPECT_EQ(s, "01020");
}

TEST(Power, RaisesTheMathErrorForBasesThatAreNotPositive) {
    EXPECT_NEAR(Power(8, 1.0 / 3.0), 2, 1e-15);
    for (double base : {0.0, -1.0}) {
        try {
            // Zero is refused as well, although 0 squared is defined: the rule is a positive base,
            // whatever the exponent.
            Power(base, 2);
            FAIL() << "no error for base " << base;
        } catch (const TMathError& error) {
            EXPECT_STREQ(error.what(), "Invalid argument in Function Power!");
        }
    }
}

// Remainder360 stands in for std::remainder(a, 360) in the locator's grid:
// it must give the library's value bit for bit, ties, signed zeros and the
// neighbours of every half turn included.
TEST(Angles, Remainder360IsTheLibraryRemainderBitForBit) {
    // Compares the bytes because == takes 0.0 and -0.0 as equal. NaN is settled first: it has many
    // bit patterns, and any of them will do.
    const auto same = [](double a) {
        const double want = std::remainder(a, 360.0), got = Remainder360(a);
        if (std::isnan(want)) return std::isnan(got);
        return std::memcmp(&want, &got, sizeof want) == 0;
    };
    std::vector<double> values = {0.0, -0.0, 180.0, -180.0, 360.0, -360.0, 540.0, -540.0,
                                  900.0, -900.0, 1e14, -1e14 - 180.0, 3e15, NAN, INFINITY,
                                  -INFINITY, 1e-300, -1e-300};
    // Half turns are ties, which go to the even multiple: 180 stays 180 (0 turns), 540 gives -180
    // (2 turns), 900 gives 180 (2 turns). A rule that always rounds up or down fails on one of
    // them.
    for (const double half : {180.0, 540.0, 900.0, 1260.0, 5e6 * 360.0 + 180.0}) {
        for (const double sign : {1.0, -1.0}) {
            double up = sign * half, down = sign * half;
            // Four neighbouring doubles on each side of the tie, where the chosen multiple
            // changes.
            for (int step = 0; step < 4; ++step) {
                up = std::nextafter(up, INFINITY);
                down = std::nextafter(down, -INFINITY);
                values.push_back(up);
                values.push_back(down);
            }
        }
    }
    // A fixed seed, so that a failure comes back on the next run.
    std::mt19937_64 random(16);
    std::uniform_real_distribution<double> wide(-800.0, 800.0), huge(-1e9, 1e9);
    // Odd steps draw from a few turns around zero, even ones from angles of millions of turns.
    for (int i = 0; i < 200000; ++i)
        values.push_back(i % 2 ? wide(random) : huge(random));
    // Stops at the first difference; the hexadecimal form shows the angle with all its bits.
    for (const double a : values)
        ASSERT_TRUE(same(a)) << std::hexfloat << a << ": " << std::remainder(a, 360.0) << " against "
                             << Remainder360(a);
}

TEST(Angles, ModulusAndAngleOfFollowTheirQuadrants) {
    EXPECT_DOUBLE_EQ(Modulus(-1, TwoPi), TwoPi - 1);
    EXPECT_DOUBLE_EQ(Modulus(TwoPi, TwoPi), 0);
    EXPECT_DOUBLE_EQ(Modulus(7, 3), 1);
    // The result takes the sign of the modulus, unlike std::fmod, which gives -1 here.
    EXPECT_DOUBLE_EQ(Modulus(-7, 3), 2);
    EXPECT_TRUE(std::isnan(Modulus(NAN, 3))) << "no undefined conversion of NaN";
    EXPECT_DOUBLE_EQ(ModTwoPi(3 * TwoPi + 1), 1);

    struct Row {
        double s, c, angle;
    } rows[] = {
        {0, 0, 3 * kPi / 2},
        {1, 0, kPi / 2},
        {-1, 0, 3 * kPi / 2},
        {1, 1, kPi / 4},
        {1, -1, 3 * kPi / 4},
        {-1, -1, 5 * kPi / 4},
        {-1, 1, -kPi / 4},
        {0, -1, kPi},
    };
    // The sine comes first and the pair need not be normalised. Results run from -pi/2 to 3*pi/2,
    // not from 0 to 2*pi: (-1, 1) gives -pi/4. With a cosine of 0, a sine of 0 counts as negative
    // and gives 3*pi/2.
    for (const Row& row : rows)
        EXPECT_NEAR(AngleOf(row.s, row.c), row.angle, 1e-15) << row.s << ", " << row.c;
}

TEST(Vectors, TrustTheStoredMagnitude) {
    TVector a{3, 4, 0, 0};
    VectorMagnitude(a);
    EXPECT_DOUBLE_EQ(a.magnitude, 5);
    // The components give 5, but the fourth member says 10; the checks below tell which of the two
    // each helper uses.
    TVector wrong{3, 4, 0, 10};
    EXPECT_DOUBLE_EQ(VectorScale(-2, wrong).magnitude, 20) << "scaled, not recomputed";
    VectorNormalize(wrong);
    // 3 divided by the stored 10; the true length 5 would give 0.6.
    EXPECT_DOUBLE_EQ(wrong.x, 0.3);
    EXPECT_DOUBLE_EQ(wrong.magnitude, 10) << "magnitude left as it was";
    const TVector z = VectorCross({1, 0, 0, 1}, {0, 1, 0, 1});
    EXPECT_DOUBLE_EQ(z.z, 1) << "right-handed";
    EXPECT_DOUBLE_EQ(z.magnitude, 1);
    // Addition does compute the magnitude: sqrt(1 + 4 + 4) is 3, although both inputs carry 0.
    EXPECT_DOUBLE_EQ(VectorAdd({1, 2, 2, 0}, {0, 0, 0, 0}).magnitude, 3);
}

TEST(JulianDates, TableOfCalendarCases) {
    // This is the midnight before January 1, day 0 of the year, because epoch days count from 1:
    // 2451543.5 + 1.5 is 2451545.0.
    EXPECT_DOUBLE_EQ(JulianDayOfYearStart(2000), 2451543.5);
    EXPECT_DOUBLE_EQ(JulianDateOfEpoch(1.5), 2451545.0) << "00001.5 is 2000 January 1, 12h";
    EXPECT_DOUBLE_EQ(JulianDateOfEpoch(56001.0), JulianDayOfYearStart(2056) + 1) << "56 is 2056";
    EXPECT_DOUBLE_EQ(JulianDateOfEpoch(57001.0), JulianDayOfYearStart(1957) + 1) << "57 is 1957";
    // 31 + 29 + 1, with the leap day of 2000, a century year divisible by 400.
    EXPECT_EQ(DayOfYear(2000, 3, 1), 61);
    EXPECT_EQ(DayOfYear(1900, 3, 1), 60) << "1900 is no leap year";
    EXPECT_EQ(DayOfYear(2024, 2, 29), 60) << "the leap day is counted by its day";
    EXPECT_EQ(DayOfYear(2023, 12, 31), 365);
    EXPECT_DOUBLE_EQ(FractionOfDay(12, 0, 0, 0), 0.5);
    // Julian date of a day count equals the plain offset at whole hundredths.
    EXPECT_DOUBLE_EQ(JulianDateOfDateTime(EncodeDate(2000, 1, 1) + 0.5), 2451545.0);
    EXPECT_DOUBLE_EQ(JulianDateOfDateTime(EncodeDate(2024, 2, 29)),
                     EncodeDate(2024, 2, 29) + JulianDateOfDayCountZero);
}

TEST(JulianDates, TimeOfDayIsResolvedToHundredthsOfASecond) {
    const double t = EncodeDateTime(2000, 1, 1, 12, 0, 0, 999);
    // The tolerance is about 0.2 ms, well under the 9 ms between 0.99 s and 0.999 s but above the
    // step of a double of this size, about 0.04 ms.
    EXPECT_NEAR(JulianDateOfDateTime(t), 2451545.0 + 0.99 / 86400, 2e-9)
        << "99 hundredths, not 999 milliseconds";
}

TEST(DayCounts, EncodeDecodeAndFormat) {
    EXPECT_DOUBLE_EQ(EncodeDate(1899, 12, 30), 0);
    EXPECT_DOUBLE_EQ(EncodeDate(2000, 1, 1), 36526);
    // The extra 0.4 ms rounds down, so the last millisecond of the leap day must stay in that day.
    const TDateTimeParts p =
        DecodeDateTime(EncodeDateTime(2024, 2, 29, 23, 59, 59, 999) + 0.4 / 86400000);
    EXPECT_EQ(p.year, 2024);
    EXPECT_EQ(p.month, 2);
    EXPECT_EQ(p.day, 29);
    EXPECT_EQ(p.millisecond, 999);
    const TDateTimeParts next = DecodeDateTime(EncodeDate(2024, 3, 1) - 0.3 / 86400000);
    EXPECT_EQ(next.day, 1) << "rounded to the millisecond, carried into the day";
    EXPECT_EQ(next.hour, 0);
    // In these patterns "nn" is the minute and "mm" the month; "mmmm" gives the month's name.
    EXPECT_EQ(FormatDateTime("yyyy-mmmm-dd hh:nn", EncodeDateTime(2025, 11, 17, 9, 5, 0, 0)),
              "2025-November-17 09:05");
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", EncodeDateTime(2024, 1, 1, 12, 0, 0, 0)),
              "2024-01-01 12:00:00");
    const TDateTimeParts none = DecodeDateTime(NAN);
    EXPECT_EQ(none.year, 1899) << "no date for NaN, and no crash";
}

TEST(SiderealTime, MatchesTheAlmanacAtJ2000) {
    EXPECT_NEAR(SiderealAngleAtJulian(2451545.0), 4.894961, 1e-6);
    EXPECT_NEAR(SiderealAngleAtJulian(2451545.0) * 180 / kPi, 280.4606, 1e-4);
    double days = 0;
    const double atEpoch = SiderealAngleAtEpoch(1.5, days);
    EXPECT_NEAR(atEpoch, SiderealAngleAtJulian(2451545.0), 1e-12);
    EXPECT_DOUBLE_EQ(days, 2451545.0 - JulianDate1950Base);
    // Called for its side effect: this form leaves the day count in DaysSince1950. From 1950 to
    // 1980 there are 30 * 365 + 7 = 10957 days, and day 230.29629788 is added.
    SiderealAngleAtEpoch(80230.29629788);
    EXPECT_NEAR(DaysSince1950, 11187.29629788, 1e-8) << "the report's day count of set 11801";
}

TEST(Positions, StateToKilometresAndGeodetic) {
    TVector p{1, 0, 0, 1}, v{0, 1, 0, 1};
    StateToKilometres(p, v);
    EXPECT_DOUBLE_EQ(p.x, 6378.135);
    // Velocities come in earth radii per minute, hence the division by 60 for km/s; the magnitude
    // is converted along with the components.
    EXPECT_DOUBLE_EQ(v.magnitude, 6378.135 / 60);

    const double jd = 2451545.0;
    const TGeodetic g = GeodeticOfPosition({6378.135, 0, 0, 6378.135}, jd);
    EXPECT_NEAR(g.latitude, 0, 1e-15);
    EXPECT_NEAR(g.height, 0, 1e-9);
    // A point on the x axis has right ascension 0, so its longitude is minus the sidereal angle,
    // brought into 0 to 2*pi.
    EXPECT_NEAR(g.longitude, TwoPi - SiderealAngleAtJulian(jd), 1e-12);

    // A point built from geodetic coordinates comes back to 1e-10 rad and 1 mm.
    const double lat = 52.3 * kPi / 180, lon = 0.7, h = 830.0;
    const double n =
        EarthRadiusKm / std::sqrt(1 - EccentricitySquared * std::sin(lat) * std::sin(lat));
    // The position is in the frame that does not turn with the earth, so the sidereal angle is
    // added here and must be taken off again by the conversion.
    const double theta = lon + SiderealAngleAtJulian(jd);
    TVector point{(n + h) * std::cos(lat) * std::cos(theta),
                  (n + h) * std::cos(lat) * std::sin(theta),
                  (n * (1 - EccentricitySquared) + h) * std::sin(lat),
                  0};
    // The literal leaves the magnitude at 0; fill it in, since vector helpers may trust the stored
    // value.
    VectorMagnitude(point);
    const TGeodetic back = GeodeticOfPosition(point, jd);
    EXPECT_NEAR(back.latitude, lat, 1e-10);
    EXPECT_NEAR(back.longitude, lon, 1e-12);
    EXPECT_NEAR(back.height, h, 1e-6);

    const TGeodetic nan = GeodeticOfPosition({NAN, 0, 0, NAN}, jd);
    EXPECT_TRUE(std::isnan(nan.latitude)) << "a NaN position ends the iteration";
}

TEST(CurrentUtc, ComesFromTheClock) {
    // The time is passed in as a clock object, so the result is exact; 45000.25 is 2023 March 15,
    // 6h.
    const TFixedClock clock(45000.25);
    EXPECT_DOUBLE_EQ(CurrentUtc(clock), 45000.25);
}

} // namespace
} // namespace kestrava
