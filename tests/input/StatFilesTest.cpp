// SPDX-License-Identifier: GPL-3.0-or-later
#include "input/StatFiles.h"

#include "InputFixtures.h"
#include "input/PassFiles.h"
#include "orbit/SgpTime.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace kestrava;
using namespace kestrava::test;
namespace fs = std::filesystem;

namespace {

// Times here are day counts, so a tolerance of one millisecond is one part in 86,400,000 of a day.
constexpr double kMillisecond = 1.0 / 86400000.0;

// Gives the time as a fraction of a day, to be added to a whole day from EncodeDate: At(12, 0, 0)
// is 0.5.
double At(int h, int m, double s) {
    return (h * 3600.0 + m * 60.0 + s) / 86400.0;
}

} // namespace

TEST(StatTime, FirstLineOnEitherSideOfTheFileTimeAtEveryHourOfTheDay) {
    // The first line 2 min 38.5 s before or after the file-name time, the
    // .stat clock three hours ahead of UTC: whatever the hour, the first
    // line is found to the millisecond, on the right day. (From 21:00 UTC
    // the .stat clock has passed midnight; less three hours it went below
    // zero, and the 30-minute search stopped one step late: a pass named
    // 21:29:06 with .stat 00:26:27.500 was put at 21:56:27.)
    const double day = EncodeDate(2024, 2, 29);
    // Every offset stays under 15 minutes (600 s is 10), half of the 30-minute step, so only one
    // candidate is nearest to the file time. With the clock 0.0 hours ahead the answer lies six
    // steps from the three-hour assumption.
    for (int hour = 0; hour < 24; ++hour)
        for (const double side : {-158.5, 158.5, -2.0, 0.0, 600.0})
            for (const double clockAhead : {3.0, 0.0}) {
                const double fileUtc = day + At(hour, 29, 6);
                const double truth = fileUtc + side / 86400.0;
                const double statClock = truth + clockAhead / 24.0;
                // A .stat holds no date, so the whole days are cut off: 22:39:06 plus three hours
                // becomes 01:39:06, and the day has to come back from fileUtc alone.
                const double statOfDay = statClock - std::floor(statClock);
                SCOPED_TRACE(FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", truth) + " .stat " +
                             FormatDateTime("hh:nn:ss.zzz", statOfDay));
                EXPECT_NEAR(StatTimeNearFileTime(statOfDay, fileUtc), truth, kMillisecond);
            }
    // The pass that showed it.
    EXPECT_NEAR(StatTimeNearFileTime(At(0, 26, 27.5), day + At(21, 29, 6)),
                day + At(21, 26, 27.5),
                kMillisecond);
}

TEST(StatTime, ClockSetWholeOrHalfHoursOffMovesInThirtyMinuteSteps) {
    const double day = EncodeDate(2021, 3, 5);
    // fileTime and expected count from the start of day, so expected falls below 0 for the day
    // before and above 1 for the next. In the first row 12:34:56.789 less three hours is
    // 09:34:56.789; two steps up give 10:34:56.789, 14 min 27 s from the file time, where one step
    // would leave 15 min 33 s.
    struct Row {
        double fileTime, stat, expected;
        const char* why;
    } rows[] = {
        {At(10, 20, 30), At(12, 34, 56.789), At(10, 34, 56.789), "two steps up to the nearest"},
        {At(9, 40, 0), At(12, 34, 56.789), At(9, 34, 56.789), "within 15 minutes: as read"},
        {At(9, 4, 56.789), At(12, 34, 56.789), At(9, 4, 56.789), "one step down onto it"},
        {At(0, 10, 0), At(2, 50, 0), At(0, 20, 0), "23:50 the day before is 20 min off: 00:20"},
        {At(23, 55, 0), At(3, 5, 0), 1.0 + At(0, 5, 0), "00:05 the next day"},
        {At(0, 5, 0), At(2, 55, 0), At(23, 55, 0) - 1.0, "23:55 the day before"},
    };
    for (const auto& row : rows)
        EXPECT_NEAR(
            StatTimeNearFileTime(row.stat, day + row.fileTime) - day, row.expected, kMillisecond)
            << row.why;
}

TEST(StatFile, FirstLineAndPeriodFollowOneSetOfRules) {
    const fs::path folder = InputScratch("statfile");
    struct Row {
        std::string text;
        // At never gives a negative value for these rows, which leaves the sign free to mark a
        // refusal.
        double firstLine; // < 0: refused
        double period;    // < 0: none
        const char* problem;
        const char* why;
    } rows[] = {
        {"10:12:33.500\r\n200\r\n0.1538958\r\n", At(10, 12, 33.5), 0.1538958, "", "plain"},
        {"  10:12:33,500  \n\n0,15391\n", At(10, 12, 33.5), 0.15391, "", "blanks, commas"},
        {"24:00:00.000\n\n0.15389\n", -1, 0.15389, "is not a time of day", "hour 24"},
        {"12:07:60.000\n\n0.15389\n", -1, 0.15389, "is not a time of day", "second 60"},
        {"00:00:00.000\n", -1, -1, "00:00:00.000", "a decoder's placeholder"},
        {"10:12\n", -1, -1, "is not a time hh:mm:ss.fff", "too short"},
        {"10:12:33.500\n\n5.0\n", At(10, 12, 33.5), -1, "outside the imager's", "5 s"},
        {"10:12:33.500\n\n99999\n", At(10, 12, 33.5), -1, "outside the imager's", "99999 s"},
        {"10:12:33.500\n\n1,5\n", At(10, 12, 33.5), -1, "outside the imager's", "1,5 s"},
        {"10:12:33.500\n\nfast\n", At(10, 12, 33.5), -1, "is not a number", "words"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        // All rows reuse one path, so each must replace the text of the row before.
        WriteBytes(folder / "p_64.stat", row.text);
        const TStatFile stat = ReadStatFile(folder / "p_64.stat");
        // The two values are judged apart: a refused first line such as 24:00:00.000 still leaves
        // its period of 0.15389 readable.
        if (row.firstLine < 0) {
            EXPECT_FALSE(stat.firstLine);
            EXPECT_NE(stat.firstLineProblem.find(row.problem), std::string::npos)
                << stat.firstLineProblem;
        } else {
            // The assertion ends the whole test here, because reading an empty optional on the
            // next line would be undefined.
            ASSERT_TRUE(stat.firstLine);
            EXPECT_NEAR(*stat.firstLine, row.firstLine, kMillisecond / 10);
        }
        if (row.period < 0) {
            EXPECT_FALSE(stat.periodSeconds);
            // When both values are refused, problem holds the first line's text, so the period's
            // message is left unchecked.
            if (row.firstLine >= 0) {
                EXPECT_NE(stat.periodProblem.find(row.problem), std::string::npos)
                    << stat.periodProblem;
            }
        } else {
            ASSERT_TRUE(stat.periodSeconds);
            EXPECT_DOUBLE_EQ(*stat.periodSeconds, row.period);
        }
    }
    // A missing file is reported through the problem text; an exception would fail the test.
    const TStatFile none = ReadStatFile(folder / "absent.stat");
    EXPECT_EQ(none.firstLineProblem, "no .stat file");
}

TEST(FileNameTime, DateAndTimeFieldsOfTheDecoderNames) {
    EXPECT_NEAR(*FileNameTime("2021_03_05_LRPT_10-20-30.s_64.bmp"),
                EncodeDate(2021, 3, 5) + At(10, 20, 30),
                kMillisecond);
    EXPECT_NEAR(*FileNameTime("2021_03_05-10_20_30_64.png"),
                EncodeDate(2021, 3, 5) + At(10, 20, 30),
                kMillisecond);
    // The same fields are refused once other text stands before the date.
    EXPECT_FALSE(FileNameTime("LRPT_2021_03_05_10_20_30_64.bmp"));
    // The digits are in place, but 2021 has no 29 February.
    EXPECT_FALSE(FileNameTime("2021-02-29-10-20-30-x_64.bmp"));
    EXPECT_FALSE(FileNameTime("pass_64.bmp"));
}
