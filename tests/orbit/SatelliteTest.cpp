// SPDX-License-Identifier: GPL-3.0-or-later
// Reading element sets and the satellite list of a Kepler folder.

#include "orbit/Satellite.h"

#include "orbit/KeplerFinder.h"
#include "orbit/SgpTime.h"
#include "orbit/Wgs72.h"
#include "tests/orbit/OrbitTestSupport.h"

#include <cmath>
#include <gtest/gtest.h>

namespace kestrava {
namespace {

using namespace kestrava::test;
namespace fs = std::filesystem;

// Angles are printed in degrees on the element lines and held in radians by TSatellite, so the
// expected values and the inclinations below pass through this factor.
constexpr double kDegree = 3.141592653589793 / 180;

// The expected values are worked out from the printed fields in the units the reader stores:
// radians and minutes. Revolutions per day become radians per minute by TwoPi / 1440, and each
// further time derivative divides by 1440 once more. The tolerances shrink with the size of the
// values, because one tolerance for all would let a wrong small term pass.
TEST(ReadElements, ConvertsEveryFieldOfTheReportSet) {
    TSatellite s;
    s.ReadElements(kSgp4Line1, kSgp4Line2);
    EXPECT_EQ(s.NoradId, "88888");
    EXPECT_EQ(s.ElementSetNumber, "008");
    EXPECT_DOUBLE_EQ(s.EpochYyddd, 80275.98708465);
    // Day 1.0 is the start of 1 January, so the day number is added without subtracting one. That
    // works only while JulianDayOfYearStart gives the day before 1 January.
    EXPECT_DOUBLE_EQ(s.EpochJulian, JulianDayOfYearStart(1980) + 275.98708465);
    EXPECT_NEAR(s.MeanMotionDot, 0.00073094 * TwoPi / (1440.0 * 1440.0), 1e-20);
    EXPECT_NEAR(s.MeanMotionDdot, 0.13844e-3 * TwoPi / (1440.0 * 1440.0 * 1440.0), 1e-24);
    EXPECT_NEAR(s.BStar, 0.66816e-4, 1e-19);
    EXPECT_NEAR(s.Inclination, 72.8435 * kDegree, 1e-15);
    EXPECT_NEAR(s.AscendingNode, 115.9689 * kDegree, 1e-15);
    EXPECT_NEAR(s.Eccentricity, 0.0086731, 1e-18);
    EXPECT_NEAR(s.ArgumentOfPerigee, 52.6988 * kDegree, 1e-15);
    EXPECT_NEAR(s.MeanAnomaly, 110.5714 * kDegree, 1e-15);
    EXPECT_NEAR(s.MeanMotion, 16.05824518 * TwoPi / 1440, 1e-15);
    EXPECT_DOUBLE_EQ(s.RevolutionNumber, 105);
    // At 16.058 revolutions a day the period is about 1440 / 16.058 = 89.7 minutes, far below the
    // 225 minutes at which the deep-space model takes over.
    EXPECT_EQ(s.DeepSpace, 0);
    EXPECT_EQ(s.NeedsInit, 1);

    TSatellite lower;
    std::string line2 = kSgp4Line2;
    // The new prefix has the same eight characters as the part cut off, so the later fields stay
    // in their fixed columns.
    lower.ReadElements("1 88888u" + kSgp4Line1.substr(8), line2);
    EXPECT_EQ(lower.Line1.substr(0, 8), "1 88888U") << "lines are kept upper-cased";
}

TEST(ReadElements, EccentricityOfZerosIsHeldAsOneTenBillionth) {
    std::string line2 = kMeteorLine2;
    // Offset 26 with length 7 covers columns 27-33, where the eccentricity stands as bare digits
    // with an implied leading decimal point.
    line2.replace(26, 7, "0000000");
    TSatellite s;
    s.ReadElements(kMeteorLine1, line2);
    EXPECT_EQ(s.Eccentricity, 1e-10);
}

// Recovering the orbit raises a quotient holding the mean motion to the power 2/3, which has no
// real result for a negative base. ReadElements reports this by throwing, so a caller has to catch
// TMathError or check the set with ElementSetProblem first.
TEST(ReadElements, NegativeMeanMotionRaisesThePowerError) {
    TSatellite s;
    EXPECT_THROW(s.ReadElements(kMeteorLine1, Line2For("57166", "-1.00000000")), TMathError);
}

// Mean motion (revolutions per day, 8 decimals) whose recovered period is
// `minutes`, rounded towards the longer period; independent of the reader.
std::string MeanMotionForPeriod(double minutes, double inclination, double e) {
    // The target is the recovered mean motion in radians per minute. The printed one differs from
    // it slightly through the oblateness term t, so 1440 / minutes alone would miss the wanted
    // period.
    const double n0 = TwoPi / minutes;
    double n = n0;
    // The reader goes from the printed n to the recovered n0. This goes the other way by
    // fixed-point iteration: take a trial n, work out the axis a0 it leads to, and scale n0 by the
    // resulting correction. The correction is small, so the rounds settle quickly and 50 are
    // ample.
    for (int i = 0; i < 50; ++i) {
        const double a1 = std::pow(kXKE / n, 2.0 / 3.0);
        const double t = 1.5 * kCK2 * (3 * std::cos(inclination) * std::cos(inclination) - 1) /
                         std::pow(1 - e * e, 1.5);
        const double d1 = t / (a1 * a1);
        const double a0 = a1 * (1 - d1 * (1.0 / 3.0 + d1 * (1 + 134.0 / 81.0 * d1)));
        n = n0 * (1 + t / (a0 * a0));
    }
    char text[16];
    // Rounding down lowers the mean motion and so lengthens the period, which keeps the 225.0 case
    // from slipping under the limit through the eighth decimal. The width of 11 fills the whole
    // mean motion field, with a leading blank for values below 10.
    std::snprintf(text, sizeof text, "%11.8f", std::floor(n * 1440 / TwoPi * 1e8) / 1e8);
    return text;
}

// The two sets differ only in mean motion and lie just either side of the limit. The limit itself
// belongs to the deep-space side: exactly 225 minutes must already choose SDP4.
TEST(ReadElements, ModelIsChosenByTheRecoveredPeriod) {
    const double inclination = 98.6591 * kDegree, e = 0.0004974;
    TSatellite nearEarth, deepSpace;
    nearEarth.ReadElements(kMeteorLine1,
                           Line2For("57166", MeanMotionForPeriod(224.9, inclination, e)));
    deepSpace.ReadElements(kMeteorLine1,
                           Line2For("57166", MeanMotionForPeriod(225.0, inclination, e)));
    EXPECT_EQ(nearEarth.DeepSpace, 0) << "224.9 minutes: SGP4";
    EXPECT_EQ(deepSpace.DeepSpace, 1) << "225.0 minutes: SDP4";
}

// EpochDateTime once read every two-digit year as 20yy while the Julian date
// of the same epoch pivots at 57, so that a 1999 set was placed a century
// late in the pass locator and the simulator.
TEST(EpochDateTime, YearsFrom57To99AreNotACenturyLate) {
    // The rows for 56 and 57 stand on both sides of the century pivot. The others check the day
    // arithmetic: in 2025 day 321 less the 304 days up to the end of October is 17 November, and
    // in 2000 day 60 is 31 + 29, so 29 February.
    struct Row {
        const char* epoch;
        double expected;
        const char* why;
    } rows[] = {
        {"24001.50000000", EncodeDateTime(2024, 1, 1, 12, 0, 0, 0), "noon of 1 January"},
        {"99001.00000000", EncodeDate(1999, 1, 1), "99 is 1999"},
        {"57001.00000000", EncodeDate(1957, 1, 1), "57 is 1957"},
        {"56366.75000000", EncodeDateTime(2056, 12, 31, 18, 0, 0, 0), "56 is 2056"},
        {"00060.00000000", EncodeDate(2000, 2, 29), "00 is 2000, a leap year"},
        {"25321.00000000", EncodeDate(2025, 11, 17), "a whole day keeps its day"},
        {"24366.25000000", EncodeDateTime(2024, 12, 31, 6, 0, 0, 0), "last day of a leap year"},
    };
    for (const Row& row : rows) {
        TSatellite s;
        s.ReadElements(Line1For("57166", row.epoch), Line2For("57166"));
        // The tolerance of 1e-9 day is about 0.09 milliseconds. The comparisons after it allow ten
        // times more, since a Julian date near 2.4 million leaves a double steps of about 5e-10
        // day.
        EXPECT_NEAR(s.EpochDateTime(), row.expected, 1e-9) << row.why;
        // One rule: the day count, the Julian date and the history files' epoch agree.
        EXPECT_NEAR(s.EpochDateTime(), DayCountOfJulianDate(s.EpochJulian), 1e-8) << row.why;
        EXPECT_NEAR(s.EpochDateTime(), ElementEpoch(s.Line1), 1e-8) << row.why;
    }
    struct Bad {
        const char* epoch;
        const char* why;
    } bad[] = {
        {"253289320000.0", "no yyddd epoch (found by fuzzing: no int overflow)"},
        {"-1001.50000000", "negative: no epoch"},
    };
    // Reading such a set does not throw. EpochDateTime answers 0, the same value an unread
    // satellite gives, so 0 has to be treated as "no epoch" and not as a date.
    for (const Bad& row : bad) {
        TSatellite s;
        s.ReadElements(Line1For("57166", row.epoch), Line2For("57166"));
        EXPECT_EQ(s.EpochDateTime(), 0) << row.why;
    }
    EXPECT_EQ(TSatellite().EpochDateTime(), 0) << "no epoch";
}

TEST(ElementSetProblem, NamesTheFaultOfABadSet) {
    EXPECT_EQ(ElementSetProblem(kMeteorLine1, kMeteorLine2), "");
    // Apart from the named fault the rows are kept well formed, so the expected sentence can come
    // only from that fault. The edited lines are rebuilt to 68 characters before WithChecksum adds
    // column 69: 8 + 7 + 53 for "9x.6591", 8 + 8 + 52 for "198.6591". The epochs 25400, 25000.5
    // and 2532.18 are all numbers, but have a day past the year's end, a day 0 and too few digits
    // before the point.
    struct Row {
        std::string line1, line2, problem;
    } rows[] = {
        {kMeteorLine1.substr(0, 60), kMeteorLine2, "line 1 is shorter than 68 characters"},
        {"3" + kMeteorLine1.substr(1), kMeteorLine2, "line 1 does not begin with 1"},
        {kMeteorLine1, "1" + kMeteorLine2.substr(1), "line 2 does not begin with 2"},
        {kMeteorLine1, Line2For("57167"), "the catalogue numbers of lines 1 and 2 differ"},
        {Line1For("     ", "25321.88854569"), Line2For("     "), "the catalogue number is blank"},
        {Line1For("57166", "25321.8885456x"),
         kMeteorLine2,
         "line 1: the epoch field (columns 19-32) is not a number"},
        {kMeteorLine1, Line2For("57166", "-1.00000000"), "line 2: the mean motion is not positive"},
        // Sets that once placed a pass over the Antarctic or Alaska without a word.
        {Line1For("57166", "2623a.63672615"),
         kMeteorLine2,
         "line 1: the epoch field (columns 19-32) is not a number"},
        {Line1For("57166", "25400.00000000"),
         kMeteorLine2,
         "line 1: the epoch (columns 19-32) is not a year and day yyddd.dddddddd"},
        {Line1For("57166", "25000.50000000"),
         kMeteorLine2,
         "line 1: the epoch (columns 19-32) is not a year and day yyddd.dddddddd"},
        {Line1For("57166", "2532.188854569"),
         kMeteorLine2,
         "line 1: the epoch (columns 19-32) is not a year and day yyddd.dddddddd"},
        {kMeteorLine1,
         WithChecksum(kMeteorLine2.substr(0, 8) + "9x.6591" + kMeteorLine2.substr(15, 53)),
         "line 2: the inclination field (columns 9-16) is not a number"},
        {kMeteorLine1,
         WithChecksum(kMeteorLine2.substr(0, 8) + "198.6591" + kMeteorLine2.substr(16, 52)),
         "line 2: the inclination 198.6591 is outside 0 to 180"},
        {kMeteorLine1,
         WithChecksum(kMeteorLine2.substr(0, 17) + "380.1569" + kMeteorLine2.substr(25, 43)),
         "line 2: the right ascension of the node 380.1569 is outside 0 to 360"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ElementSetProblem(row.line1, row.line2), row.problem) << row.line1 << "\n"
                                                                        << row.line2;
}

// The checksum has a check of its own, apart from ElementSetProblem, because a list reports a
// wrong one and still uses the set.
TEST(ElementSetProblem, AWrongChecksumIsFoundAndAMissingOneIsNot) {
    const std::string line1 = Line1For("57166", "25321.88854569");
    const std::string line2 = Line2For("57166");
    EXPECT_EQ(ElementChecksumProblem(line1, line2), "");
    // The first 68 characters stop just before the checksum in column 69. A line without that
    // digit has nothing to compare and counts as sound.
    EXPECT_EQ(ElementChecksumProblem(line1.substr(0, 68), line2.substr(0, 68)), "");
    std::string wrong = line2;
    // Moving the digit on by one, with 9 wrapping to 0, gives a digit that is sure to differ from
    // the right one.
    wrong[68] = wrong[68] == '9' ? '0' : static_cast<char>(wrong[68] + 1);
    EXPECT_EQ(ElementChecksumProblem(line1, wrong),
              std::string("line 2: the checksum (column 69) is ") + wrong[68] + ", the line gives " +
                  line2[68]);
}

// The file holds three sets: 57166 with a letter in its epoch, 57166 again in good order, and
// 59051 with only its checksum wrong. The first must not block the second, although both have the
// same name and number.
TEST(SatelliteList, RefusedSetsAreNamedAndAGoodSetOfTheSameSatelliteIsKept) {
    const fs::path folder = ScratchFolder("refused");
    std::string badChecksum = Line2For("59051");
    badChecksum[68] = badChecksum[68] == '9' ? '0' : static_cast<char>(badChecksum[68] + 1);
    WriteText(folder / "w.txt",
              "METEOR-M2 3\n" + Line1For("57166", "2623a.63672615") + "\n" + Line2For("57166") +
                  "\nMETEOR-M2 3\n" + Line1For("57166", "25320.00000000") + "\n" +
                  Line2For("57166") + "\nMETEOR-M2 4\n" + Line1For("59051", "25320.00000000") +
                  "\n" + badChecksum + "\n");
    const TSatelliteList list(folder.string());
    ASSERT_EQ(list.Count(), 2) << "the sound set and the one with a wrong checksum";
    EXPECT_EQ(list.SatelliteAt(list.IndexOfNorad("57166")).EpochYyddd, 25320.0);
    // Rejected() mixes sets that were dropped with sets that were only warned about, so its size
    // is not the number of missing satellites. The text "(the set is used)" marks the second kind.
    ASSERT_EQ(list.Rejected().size(), 2u);
    EXPECT_EQ(list.Rejected()[0],
              "w.txt: METEOR-M2 3 (57166): line 1: the epoch field (columns 19-32) is not a number");
    EXPECT_NE(list.Rejected()[1].find("w.txt: METEOR-M2 4 (59051): line 2: the checksum"),
              std::string::npos);
    EXPECT_NE(list.Rejected()[1].find("(the set is used)"), std::string::npos);
}

// Builds a name line and two element lines, with Windows line ends. Joining several results gives
// the text of a file with several sets.
std::string Set(const std::string& name, const std::string& norad, const std::string& epoch) {
    return name + "\r\n" + Line1For(norad, epoch) + "\r\n" + Line2For(norad) + "\r\n";
}

TEST(SatelliteList, LatestEpochWinsOverTwoFilesWhicheverIsReadFirst) {
    // Both rounds write the same two files with the contents swapped, so neither the file name nor
    // the reading order can decide the result. The name and source file must come from the same
    // set as the epoch.
    for (bool laterFirst : {true, false}) {
        const fs::path folder = ScratchFolder("latest");
        const std::string early = Set("METEOR-M2 3", "57166", "25320.00000000");
        const std::string late = Set("METEOR-M2 3 LATER", "57166", "25321.00000000");
        WriteText(folder / "a.tle", laterFirst ? late : early);
        WriteText(folder / "b.txt", laterFirst ? early : late);
        const TSatelliteList list(folder.string());
        ASSERT_EQ(list.Count(), 1);
        EXPECT_DOUBLE_EQ(list.SatelliteAt(0).EpochYyddd, 25321.0);
        EXPECT_EQ(list.SatelliteAt(0).SatName, "METEOR-M2 3 LATER") << "the name of the later set";
        EXPECT_EQ(list.SatelliteAt(0).SourceFile, laterFirst ? "a.tle" : "b.txt");
    }
}

TEST(SatelliteList, EqualEpochsKeepTheSetReadFirst) {
    const fs::path folder = ScratchFolder("equal");
    // By name x.2li would come after a.tle, so FIRST can win only if the extension sets the
    // reading order. A set replaces the held one only when its epoch is strictly later.
    WriteText(folder / "x.2li", Set("FIRST", "57166", "25321.00000000"));
    WriteText(folder / "a.tle", Set("SECOND", "57166", "25321.00000000"));
    const TSatelliteList list(folder.string());
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.NameAt(0), "FIRST") << "*.2li files are read before *.tle";
}

// Leading blanks go before the cut at 24 characters. Cutting first would spend three of the 24 on
// blanks and lose the end of "SATELLITE NA".
TEST(SatelliteList, NamesAreAliasedCutTrimmedAndUpperCased) {
    TSatelliteList list;
    list.LoadElementText("n.tle",
                         Set("NOAA-N", "28654", "25321.0") +
                             Set("   a very long satellite name, indeed   ", "11111", "25321.0"));
    EXPECT_GE(list.IndexOf("NOAA 18"), 0) << "NOAA-N is listed as NOAA 18";
    EXPECT_GE(list.IndexOf("A VERY LONG SATELLITE NA"), 0)
        << "24 characters from the first non-blank one";
}

// 67 characters is one short of the least length of an element line, so the reader passes over
// that line and takes the full one after it.
TEST(SatelliteList, ShortLineOneIsSkippedForTheNextLongLine) {
    TSatelliteList list;
    const std::string text = "METEOR-M2 3\n" + kMeteorLine1.substr(0, 67) + "\n" + kMeteorLine1 +
                             "\n" + kMeteorLine2 + "\n";
    list.LoadElementText("s.tle", text);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.SatelliteAt(0).Line1, kMeteorLine1);
}

// A damaged set before a good one used to lend its name to the good set's
// lines ("JUNK SAT" held the elements of 40069), so the pass locator, which
// also finds the satellite by name, lost the good set.
TEST(SatelliteList, ADamagedSetDoesNotLendItsNameToTheNextSet) {
    const std::string damagedSets[] = {
        "JUNK SAT\n1 99999U short line one\n2 99999 short line two\n",
        "JUNK SAT\n\n",
        "JUNK SAT\n" + kMeteorLine1.substr(0, 40) + "\n"};
    for (const std::string& damaged : damagedSets) {
        TSatelliteList list;
        list.LoadElementText("d.txt", damaged + Set("METEOR-M 2", "40069", "25321.0"));
        ASSERT_EQ(list.Count(), 1) << damaged;
        const int index = list.IndexOfNorad("40069");
        ASSERT_GE(index, 0) << damaged;
        EXPECT_EQ(list.SatelliteAt(index).SatName, "METEOR-M 2") << damaged;
        EXPECT_EQ(list.IndexOf("JUNK SAT"), -1) << damaged;
    }
}

TEST(SatelliteList, LookupsByNumberAndName) {
    TSatelliteList list;
    list.LoadElementText(
        "w.txt", Set("METEOR-M 2", "40069", "25321.0") + Set("NOAA 19", "33591", "25321.0"));
    EXPECT_EQ(list.IndexOfNorad("33591"), list.IndexOf("noaa 19"));
    EXPECT_GE(list.IndexOfNorad("33591"), 0);
    // The catalogue number must match as a whole: neither a trailing blank nor a leading part of
    // the number finds an entry. Names are looser, as IndexOfName ignores case and blanks.
    EXPECT_EQ(list.IndexOfNorad("33591 "), -1) << "six characters find nothing";
    EXPECT_EQ(list.IndexOfNorad("3359"), -1);
    EXPECT_EQ(list.IndexOfName("meteor-m 2"), list.IndexOf("METEOR-M 2"));
    EXPECT_EQ(list.IndexOfName("METEOR-M2"), list.IndexOf("METEOR-M 2")) << "blanks are ignored";
    // With its blanks ignored this name is empty, and an empty name must find nothing.
    EXPECT_EQ(list.IndexOfName("  "), -1);
    EXPECT_EQ(list.NameAt(0), "METEOR-M 2") << "sorted by name";
    // The try block is used because the message is checked along with the exception type. FAIL()
    // is reached only if index 5 of a two-entry list does not throw.
    try {
        list.SatelliteAt(5);
        FAIL();
    } catch (const std::out_of_range& error) {
        EXPECT_STREQ(error.what(), "List index out of bounds (5)");
    }
}

// The result tells the caller what happened: nullptr when the set is not listed, the held entry
// when the new set is not later, and the entry with the new elements when it is.
TEST(SatelliteList, AddElementSetRules) {
    TSatelliteList list;
    EXPECT_EQ(list.AddElementSet("f", "X", kMeteorLine2, kMeteorLine1), nullptr) << "swapped lines";
    TSatellite* first =
        list.AddElementSet("f", "ONE", Line1For("57166", "25321.0"), Line2For("57166"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(list.AddElementSet("g", "ONE", Line1For("57166", "25320.0"), Line2For("57166")),
              first)
        << "an older set returns the one held";
    // Another number under the same name is found by the name; being later, it
    // replaces the entry.
    const TSatellite* replaced =
        list.AddElementSet("h", "ONE", Line1For("44387", "25322.0"), Line2For("44387"));
    ASSERT_NE(replaced, nullptr);
    EXPECT_EQ(replaced->NoradId, "44387");
    EXPECT_EQ(list.Count(), 1);
    // Replacing an entry found by name also changes its number, so the old number no longer finds
    // anything.
    EXPECT_EQ(list.IndexOfNorad("57166"), -1);
}

// The epoch 25322 is later than the one held for 22222, so the set gets past the rule for older
// sets and reaches the clash of names. The entry of 11111 must come through unchanged.
TEST(SatelliteList, ANameHeldByAnotherSatelliteIsNotListedTwice) {
    TSatelliteList list;
    list.AddElementSet("f", "TWIN", Line1For("11111", "25321.0"), Line2For("11111"));
    list.AddElementSet("f", "OTHER", Line1For("22222", "25321.0"), Line2For("22222"));
    // A later set of 22222 under the name of 11111: 22222 loses its entry and
    // the new set is not listed, because the name is taken.
    EXPECT_EQ(list.AddElementSet("f", "TWIN", Line1For("22222", "25322.0"), Line2For("22222")),
              nullptr);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.IndexOfNorad("22222"), -1);
    EXPECT_EQ(list.SatelliteAt(list.IndexOfNorad("11111")).SatName, "TWIN");
}

TEST(SatelliteList, NotesFilesAreReadAsNotesOnly) {
    const fs::path folder = ScratchFolder("notes");
    WriteText(folder / "sets.txt", Set("METEOR-M2 3", "57166", "25321.0"));
    // The notes file mixes a comment, a line for a listed satellite, a line for one not in the
    // list, and a whole element set. Only the second has an effect: it fills the frequency, signed
    // value, launch time and remark of 57166.
    WriteText(folder / "TLEnotes.txt",
              "; comment line\n57166 137.9 +1 LD=2023/06/27@11:34:49 launched from Vostochny\n"
              "99999 100.0 unknown satellite\n" +
                  Set("NOTES SET", "33333", "25321.0"));
    // The notes name is recognised whatever its case and also with the .tle extension, so this set
    // must not be listed either.
    WriteText(folder / "tlenotes.tle", Set("NOTES TLE", "44444", "25321.0"));
    const TSatelliteList list(folder.string());
    ASSERT_EQ(list.Count(), 1) << "no element sets are read from notes files";
    const TSatellite& s = list.SatelliteAt(0);
    EXPECT_DOUBLE_EQ(s.DownlinkMHz, 137.9);
    EXPECT_DOUBLE_EQ(s.SignedValue, 1);
    EXPECT_NEAR(
        s.LaunchJulian, JulianDateOfDateTime(EncodeDateTime(2023, 6, 27, 11, 34, 49, 0)), 1e-9);
    EXPECT_EQ(s.Remark, "launched from Vostochny");
}

TEST(SatelliteList, LineEndsAndByteOrderMarks) {
    const std::string lf = Set("METEOR-M2 3", "57166", "25321.0");
    std::string bare;
    for (char c : lf)
        if (c != '\r') bare += c;
    std::string cr;
    for (char c : bare)
        cr += c == '\n' ? '\r' : c;
    std::string utf16 = "\xFF\xFE";
    // The braces make a string of exactly two characters, so the zero byte is kept. Appending it
    // as a C string would stop at the zero. Here the low byte comes first, as the mark FF FE
    // announces; the loop for FE FF puts the zero first.
    for (char c : lf)
        utf16 += std::string{c, '\0'};
    std::string utf16be = "\xFE\xFF";
    for (char c : lf)
        utf16be += std::string{'\0', c};
    for (const std::string& text : {lf, bare, cr, "\xEF\xBB\xBF" + lf, utf16, utf16be}) {
        TSatelliteList list;
        list.LoadElementText("f", text);
        ASSERT_EQ(list.Count(), 1);
        EXPECT_EQ(list.SatelliteAt(0).Line1, Line1For("57166", "25321.0"));
    }
}

TEST(SatelliteList, RealFileOfPaddedNamesReadsEverySet) {
    const TSatelliteList list(FixtureFolder().string());
    EXPECT_EQ(list.Count(), 14) << "reference_sets.tle; *.py and *.csv are not element files";
    EXPECT_GE(list.IndexOf("METEOSAT-11 (MSG-4)"), 0) << "trailing blanks trimmed";
    // Folder() ends in a slash even when the path was given without one.
    EXPECT_EQ(list.Folder(), FixtureFolder().string() + "/");
}

// A missing folder and a folder without element files both give an empty list, not an exception.
// The damaged files then share one folder, so a fault in one of them must not stop the constructor
// from finishing the rest.
TEST(SatelliteList, BadInputNeverCrashes) {
    const fs::path folder = ScratchFolder("bad");
    EXPECT_EQ(TSatelliteList((folder / "missing").string()).Count(), 0);
    EXPECT_EQ(TSatelliteList(folder.string()).Count(), 0) << "a folder without element files";
    WriteText(folder / "empty.tle", "");
    WriteText(folder / "truncated.tle",
              "METEOR\n" + kMeteorLine1 + "\n" + kMeteorLine2.substr(0, 30));
    // The length of 10 is given because the text contains a zero byte, at which a plain C string
    // would end. The catalogue number is five bytes that fill its five columns but break off
    // inside a two-byte UTF-8 character.
    WriteText(folder / "binary.tle",
              std::string("\x80\xff\x00\x01 NAME\n", 10) +
                  Line1For("\xc3\xa9\xc3\xa9\xc3", "25321.0") + "\n" +
                  Line2For("\xc3\xa9\xc3\xa9\xc3") + "\n");
    WriteText(folder / "negative.tle",
              "NEGATIVE\n" + Line1For("12345", "25321.0") + "\n" +
                  Line2For("12345", "-1.00000000") + "\n");
    // A directory whose name looks like an element file must not upset the reading of the folder.
    fs::create_directories(folder / "folder.txt");
    const TSatelliteList list(folder.string());
    EXPECT_EQ(list.IndexOf("NEGATIVE"), -1) << "the Power error drops the set";
    EXPECT_EQ(list.IndexOf("METEOR"), -1) << "a truncated line 2 is rejected";
}

} // namespace
} // namespace kestrava
