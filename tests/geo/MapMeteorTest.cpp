// SPDX-License-Identifier: GPL-3.0-or-later
// The pass locator: creation, the Kepler-age checks and their boxes, the
// element-age log lines, the northbound flag, short pictures and bad input,
// and the fit of a whole pass.

#include "geo/MapMeteor.h"

#include "PassFixture.h"
#include "input/PassFiles.h"
#include "orbit/KeplerFinder.h"
#include "orbit/SgpTime.h"
#include "tests/support/CaseName.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kestrava {
namespace {

using namespace pass_fixture;
using testing::Contains;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

// Pass of METEOR-M2 3 over Europe on the epoch's day, 2026-08-22, named as
// the decoder names it (recording time 12:00:00 on a UTC clock); the .stat
// clock runs three hours ahead.
constexpr const char* kBase = "2026-08-22-12-00-00-LRPT.s";

// The state one test needs to create and run a locator. The locator is declared last, so it is
// destroyed before the log, the message sink and the clock that Create hands to it. The clock
// stands one day after the element epoch unless a test sets it.
struct TLocatorRun {
    TDiagnosticsLog log;
    TCollectingMessageSink messages;
    TFixedClock clock{kMeteorM23Epoch + 1.0};
    std::string lumidexProgram;
    TDeFishMapping mapping;
    std::unique_ptr<TMapMeteor> locator;

    // Builds the locator from the members as they stand at the call, so a test that needs another
    // lumidexProgram must set it first. The offset is in hours, positive when the recording
    // computer's clock runs ahead of UTC.
    void Create(const fs::path& keps, const std::string& norad = "57166", double utcOffset = 0) {
        TLocatorEnvironment environment{messages, clock, utcOffset, {}};
        environment.kepler.lumidexProgram = lumidexProgram;
        locator = std::make_unique<TMapMeteor>(keps.string(), log, norad, environment);
    }
    // Compares whole lines, so the two leading spaces of the indented log lines belong in the
    // argument.
    bool Logged(const std::string& line) const {
        return std::find(log.Lines().begin(), log.Lines().end(), line) != log.Lines().end();
    }
    // For lines whose tail is not fixed by the test. rfind with position 0 can only match at the
    // start of the line, so it serves as a starts-with test.
    bool LoggedPrefix(const std::string& prefix) const {
        return std::any_of(log.Lines().begin(), log.Lines().end(), [&](const std::string& l) {
            return l.rfind(prefix, 0) == 0;
        });
    }
    // Copies the captions in the order the messages came, in a form the Contains and IsEmpty
    // matchers can take.
    std::vector<std::string> Captions() const {
        std::vector<std::string> captions;
        for (const auto& m : messages.messages)
            captions.push_back(m.caption);
        return captions;
    }
};

TEST(MapMeteor, CreationFindsTheSatellite) {
    const fs::path scratch = Scratch();
    TLocatorRun run;
    run.Create(WriteKeplerFolder(scratch));
    EXPECT_TRUE(run.Logged("Created satellite list with 1 satellites"));
    EXPECT_TRUE(run.Logged("Located Kepler data for: METEOR-M2 3"));
    ASSERT_NE(run.locator->Satellite(), nullptr);
    EXPECT_FALSE(run.locator->UsesUpdateFile());
    EXPECT_EQ(run.locator->Orbit().SatName, "METEOR-M2 3");
}

// Passes without line times are refused with two log lines and a message that carries the reader's
// own reason.
TEST(MapMeteor, APassWithoutLineTimesIsLoggedAndSaysWhy) {
    const fs::path scratch = Scratch();
    TLocatorRun run;
    run.Create(WriteKeplerFolder(scratch));
    // No file: the reader refuses it before the locator sees it.
    EXPECT_THROW(ReadPassTimes(scratch / "nothing_64.bmp"), EPassInput);
    // Creating the locator has already logged lines, so the two new ones are counted and indexed
    // from here.
    const std::size_t before = run.log.Lines().size();
    TPassTimes none;
    none.source = "pass_64.bmp";
    none.noTimesReason = "Couldn't recognise the date and time from the file name";
    EXPECT_FALSE(run.locator->LocatePass(none, run.mapping).has_value());
    ASSERT_EQ(run.log.Lines().size(), before + 2);
    EXPECT_EQ(run.log.Lines()[before], "Processing: pass_64.bmp");
    EXPECT_EQ(run.log.Lines()[before + 1], "The pass has no line times: it cannot be located");
    ASSERT_EQ(run.messages.messages.size(), 1u);
    EXPECT_EQ(run.messages.messages[0].text, none.noTimesReason);
    // The refusal comes before the mapping is touched. An unknown satellite, in the next test,
    // leaves the mapping with a picture height.
    EXPECT_FALSE(run.mapping.IsSetUp());
}

TEST(MapMeteor, UnknownNoradGivesInvalidOrbitAndNoAgeChecks) {
    const fs::path scratch = Scratch();
    // 100 lines, the first at 15:00:02 on the .stat clock, which is 12:00:02 UTC.
    const fs::path channel =
        WriteChannel(scratch, std::string(kBase) + "_64.bmp", 100, "15:00:02.000");
    TLocatorRun run;
    run.clock.Set(kMeteorM23Epoch + 100); // would be stale
    run.Create(WriteKeplerFolder(scratch), "40069");
    EXPECT_TRUE(run.Logged("Cannot find NORAD 40069"));
    EXPECT_EQ(run.locator->Satellite(), nullptr);
    EXPECT_FALSE(run.locator->LocatePass(ReadPassTimes(channel), run.mapping).has_value());
    EXPECT_THAT(run.Captions(), Not(Contains("Kestrava - Stale Keplers")));
    EXPECT_THAT(run.Captions(), Not(Contains("Kestrava - Keplers not contemporary")));
    // Looks through all the messages, as the test does not fix how many there are or in what order
    // they come.
    bool invalid = false;
    for (const auto& m : run.messages.messages)
        invalid |= m.text == "Invalid orbit data";
    EXPECT_TRUE(invalid);
    EXPECT_FALSE(run.locator->GridFilled());
    EXPECT_FALSE(run.mapping.IsSetUp()) << "nothing is fitted";
    // The height is taken from the pass although there is no orbit to fit.
    EXPECT_EQ(run.mapping.PictureHeight(), 100);
}

// The clock is varied apart from the pass to show which of the two the age is measured against:
// with the clock 365 days past the epoch and a pass of the epoch's day, no notice is due.
struct StaleCase {
    const char* why;
    const char* base;       // the pass, named by its recording time
    double clockAfterEpoch; // days
    bool notice;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the case
// type.
void PrintTo(const StaleCase& c, std::ostream* out) {
    *out << test::CaseName(c.why);
}

class StaleKeplers : public testing::TestWithParam<StaleCase> {};

// The limit is seven days from the epoch to the pass. From 22 August 15:16 to 29 August 12:00 is
// 6.9 days, which passes silently; to 30 August 12:00 is 7.9 days, which brings the notice.
TEST_P(StaleKeplers, WeekOlderThanThePass) {
    const StaleCase& c = GetParam();
    const fs::path scratch = Scratch();
    const fs::path channel =
        WriteChannel(scratch, std::string(c.base) + "_64.bmp", 60, "15:00:02.000");
    TLocatorRun run;
    run.clock.Set(kMeteorM23Epoch + c.clockAfterEpoch);
    run.Create(WriteKeplerFolder(scratch));
    run.locator->LocatePass(ReadPassTimes(channel), run.mapping);
    const auto& m = run.messages.messages;
    // Searched by caption, so that another message before the notice would not upset the check.
    const auto stale = std::find_if(m.begin(), m.end(), [](const auto& message) {
        return message.caption == "Kestrava - Stale Keplers";
    });
    EXPECT_EQ(stale != m.end(), c.notice) << c.why;
    // The expected text holds the dates of the one case that gives a notice. A second such case
    // would need its own text.
    if (stale != m.end()) {
        EXPECT_EQ(stale->text,
                  "Location accuracy may be compromised as the Kepler data is\r\n"
                  "more than a week older than the pass.\r\n\r\n"
                  "Kepler:  2026-08-22 15:16 UTC\r\n"
                  "Pass:     2026-08-30 12:00 UTC");
    }
}

// The set's epoch is 2026-08-22 15:16 UTC.
INSTANTIATE_TEST_SUITE_P(
    Ages,
    StaleKeplers,
    testing::Values(
        StaleCase{"a year old today, of the pass's day: none",
                  "2026-08-22-12-00-00-LRPT.s",
                  365.0,
                  false},
        StaleCase{"6.9 days older than the pass: none", "2026-08-29-12-00-00-LRPT.s", 7.5, false},
        StaleCase{
            "7.9 days older than the pass: the notice", "2026-08-30-12-00-00-LRPT.s", 8.0, true}));

// From 13 July to 22 August is 18 + 22 = 40 days, past the one-month limit. The box only warns:
// the pass is still located and fitted.
TEST(MapMeteor, PassFortyDaysBehindTheKeplersIsNotContemporary) {
    const fs::path scratch = Scratch();
    // 2026-07-13 15:16:53 is 40 days before the epoch.
    const fs::path channel =
        WriteChannel(scratch, "2026-07-13-15-16-53-LRPT.s_64.bmp", 60, "18:16:55.000");
    TLocatorRun run;
    run.clock.Set(kMeteorM23Epoch + 2);
    run.Create(WriteKeplerFolder(scratch));
    run.locator->LocatePass(ReadPassTimes(channel), run.mapping);
    const auto& m = run.messages.messages;
    const auto box = std::find_if(m.begin(), m.end(), [](const auto& message) {
        return message.caption == "Kestrava - Keplers not contemporary";
    });
    // Must be an ASSERT, because the next line dereferences the iterator.
    ASSERT_NE(box, m.end());
    EXPECT_EQ(box->text,
              "Location accuracy will be compromised as the pass\r\n"
              "is more than a month behind the Kepler data!\r\n\r\n"
              "Pass is 40 days behind:\r\n"
              "   Kepler:  2026-08-22\r\n"
              "   Pass:     2026-07-13\r\n\r\n"
              "Continuing ...");
    // Far from its elements, the pass is still located.
    EXPECT_TRUE(run.Logged("  Keplers are 40.0 days newer than the pass"));
    EXPECT_TRUE(run.locator->FitCompleted());
}

// A 1999 element set once counted as 2099 here: its pass was "36525 days
// behind" the Keplers.
TEST(MapMeteor, ElementSetOf1999LocatesAPassOf1999) {
    // The epoch field is a two-digit year and a day of the year, so 99 has to be read as 1999. Day
    // 234 is 22 August in both 1999 and 2026, as neither is a leap year.
    const fs::path scratch = Scratch();
    std::string elements = kMeteorM23;
    // The replacement has the same 14 characters' width, which keeps every later field of the
    // fixed-column element line in its place.
    elements.replace(elements.find("26234.63672615"), 14, "99234.63672615");
    const fs::path channel =
        WriteChannel(scratch, "1999-08-22-15-16-53-LRPT.s_64.bmp", 60, "18:16:55.000");
    TLocatorRun run;
    run.clock.Set(EncodeDate(1999, 8, 22) + 1);
    run.Create(WriteKeplerFolder(scratch, elements));
    ASSERT_NE(run.locator->Satellite(), nullptr);
    // The tolerance of 1e-8 days is about a millisecond.
    EXPECT_NEAR(
        run.locator->Satellite()->EpochDateTime(), EncodeDate(1999, 8, 22) + 0.63672615, 1e-8);
    run.locator->LocatePass(ReadPassTimes(channel), run.mapping);
    // Same-day elements: no message at all (a set read as 2099 gave the
    // "Keplers not contemporary" box here).
    EXPECT_THAT(run.Captions(), IsEmpty());
    EXPECT_TRUE(run.locator->FitCompleted());
    EXPECT_NEAR(run.locator->AltitudeKm(), 830, 30);
}

// A positive value puts the pass before the epoch, so the elements are newer than the pass; a
// negative one puts it after, so they are older.
struct AgeCase {
    double passBeforeEpoch; // days
    const char* line;
};
void PrintTo(const AgeCase& c, std::ostream* out) {
    *out << test::CaseName(c.line);
}

class ElementAgeLines : public testing::TestWithParam<AgeCase> {};

// Calls StartOverlay directly, without pass files, so the test itself supplies the start, the line
// count and the line period.
TEST_P(ElementAgeLines, StartOverlayLogsWhichWayTheAgeGoes) {
    const AgeCase& c = GetParam();
    const fs::path scratch = Scratch();
    TLocatorRun run;
    run.Create(WriteKeplerFolder(scratch));
    // Times and periods are in days, hence the division by 86400. LocatePass is not called here,
    // so the period has to be set before StartOverlay.
    run.locator->SetLinePeriodDays(0.1538925 / 86400);
    // The age is counted from the epoch of element line 1.
    const std::string line1 = std::string(kMeteorM23).substr(26, 69);
    const double start = ElementEpoch(line1) - c.passBeforeEpoch;
    EXPECT_TRUE(run.locator->StartOverlay(start, 10).has_value());
    EXPECT_TRUE(run.Logged(c.line)) << c.line;
    // In this format nn stands for minutes, since mm already means the month.
    EXPECT_TRUE(run.Logged("METEOR-M2 3 starting overlay at " +
                           FormatDateTime("yyyy-mm-dd hh:nn:ss", start) + " UTC"));
    EXPECT_TRUE(run.LoggedPrefix("  Kepler data from: "));
    EXPECT_NEAR(run.locator->AltitudeKm(), 830, 30);
    // One grid row for each of the ten lines asked for.
    EXPECT_EQ(run.locator->LocationGrid().size(), 10u);
}

// The age is printed to one decimal, so 2.26 becomes 2.3. The sign is spelled out in words, and an
// age of exactly zero counts as older.
INSTANTIATE_TEST_SUITE_P(
    Ages,
    ElementAgeLines,
    // The line once said "days old" of elements newer than the pass, and
    // "more recent" of older ones.
    testing::Values(AgeCase{2.26, "  Keplers are 2.3 days newer than the pass"},
                    AgeCase{-1.0, "  Keplers are 1.0 days older than the pass"},
                    AgeCase{0.0, "  Keplers are 0.0 days older than the pass"}));

// Elements that put the satellite below the ground (20 revolutions a day)
// locate nothing: the reason is logged, and the grid is not filled.
TEST(MapMeteor, OrbitThatCannotBePropagatedLocatesNothing) {
    // Twenty revolutions a day mean a period of 72 minutes and, by Kepler's third law, a
    // semi-major axis of about 5,730 km, less than the earth's radius of 6,378 km.
    const fs::path scratch = Scratch();
    std::string elements = kMeteorM23;
    // Eleven characters replace eleven, so the fields after the mean motion do not shift.
    elements.replace(elements.find("14.24051176"), 11, "20.00000000");
    TLocatorRun run;
    run.Create(WriteKeplerFolder(scratch, elements));
    run.locator->SetLinePeriodDays(0.1538925 / 86400);
    EXPECT_FALSE(run.locator->StartOverlay(kMeteorM23Epoch + 0.1, 10).has_value());
    EXPECT_TRUE(
        run.Logged("  Orbit at line 0: decayed: the satellite is below the earth's surface"));
    EXPECT_FALSE(run.locator->GridFilled());
    // Guards the call to back(), which is undefined on an empty list.
    ASSERT_FALSE(run.messages.messages.empty());
    EXPECT_EQ(run.messages.messages.back().text, "Invalid orbit data");
}

// The expected directions come from a separate orbit object, so the test does not depend on the
// locator's own idea of north and south.
TEST(MapMeteor, NorthboundWhenTheTrackLatitudeRises) {
    const fs::path scratch = Scratch();
    const fs::path keps = WriteKeplerFolder(scratch);
    // Find, from the orbit itself, an instant of northward and one of
    // southward flight near the epoch.
    TOrbit orbit;
    // The order matters: the folder first, then the satellite looked up in it, then the element
    // set for the time wanted. Valid is read only after all three.
    orbit.SetKeplerPath(keps.string());
    orbit.SetSatellite("METEOR-M2 3");
    orbit.SelectElements(kMeteorM23Epoch);
    ASSERT_TRUE(orbit.Valid);
    // The latitude of the middle sample, 25 of 0 to 50, stands for the track. The other outputs of
    // LocateScanLine are not used.
    auto latitudeAt = [&](double t) {
        double altitude = 0;
        TScanLineSamples samples{};
        TVector p{}, v{};
        TGeodetic sub{};
        orbit.LocateScanLine(altitude, samples, t, p, v, sub);
        return samples[25].latitude;
    };
    // Zero means not found yet. It cannot be mistaken for an instant, since the times are day
    // numbers of about 46,000.
    double north = 0, south = 0;
    // Steps of one minute over 0.1 day, or 144 minutes. One revolution takes about 101 minutes at
    // 14.24 a day, so both directions are met.
    for (double t = kMeteorM23Epoch; t < kMeteorM23Epoch + 0.1 && (north == 0 || south == 0);
         t += 1.0 / 1440) {
        // The change of latitude over one minute centred on t; its sign is the direction of
        // flight.
        const double rise = latitudeAt(t + 0.5 / 1440) - latitudeAt(t - 0.5 / 1440);
        // Staying below 40 degrees keeps away from the turning points near the poles, where the
        // latitude hardly changes. The conditional picks the variable to assign, and later hits
        // overwrite earlier ones until both are found.
        if (std::fabs(latitudeAt(t)) < 40) (rise > 0 ? north : south) = t;
    }
    ASSERT_NE(north, 0);
    ASSERT_NE(south, 0);

    TLocatorRun run;
    run.Create(keps);
    run.locator->SetLinePeriodDays(0.1538925 / 86400);
    // Compared with a full optional, so that a missing direction fails as well as a wrong one.
    EXPECT_EQ(run.locator->StartOverlay(north, 100), std::optional<bool>(true));
    EXPECT_EQ(run.locator->StartOverlay(south, 100), std::optional<bool>(false));
    // Fewer than three lines: the grid is filled, there is no direction.
    EXPECT_EQ(run.locator->StartOverlay(north, 2), std::nullopt);
    EXPECT_TRUE(run.locator->GridFilled());
    EXPECT_EQ(run.locator->LocationGrid().size(), 2u);
}

TEST(MapMeteor, LocatePassFitsTheWholePass) {
    const fs::path scratch = Scratch();
    // Recording 12:00:00 UTC, first line at 12:00:02.250 (15:00:02.250 on
    // the .stat clock), 1500 lines.
    const fs::path channel =
        WriteChannel(scratch, std::string(kBase) + "_64.bmp", 1500, "15:00:02.250");
    // The second channel's .stat file gives 0.1538935 with a decimal comma. The log line expected
    // below says 0.1538930, so the period is not simply taken from this file.
    WriteChannel(scratch, std::string(kBase) + "_65.bmp", 1500, "15:00:02.250", "0,1538935");
    TLocatorRun run;
    run.Create(WriteKeplerFolder(scratch));
    const std::optional<bool> northbound =
        run.locator->LocatePass(ReadPassTimes(channel), run.mapping);
    ASSERT_TRUE(northbound.has_value());
    // The streamed text is evaluated only when the check fails, so messages[0] is not read from an
    // empty list.
    EXPECT_TRUE(run.messages.messages.empty()) << run.messages.messages[0].text;
    EXPECT_TRUE(run.Logged("Actual data start: 2026-08-22 12:00:02"));
    EXPECT_TRUE(run.Logged("Line times from " + channel.string() +
                           ": 1500 lines, line period 0.1538930 seconds"));
    // 46256.5 is noon on 2026-08-22, counted in days from 1899-12-30. The log line above drops the
    // quarter second, but the start must keep it: 1e-8 days is about a millisecond.
    EXPECT_NEAR(run.locator->PassStart(), 46256.5 + 2.25 / 86400, 1e-8);
    EXPECT_TRUE(run.locator->FitCompleted());
    EXPECT_EQ(run.mapping.PictureHeight(), 1500);
    EXPECT_NEAR(run.locator->AltitudeKm(), 830, 30);
    EXPECT_TRUE(run.mapping.HasResiduals());

    // Every located sample m of line l projects to column 30 m + 21, line l.
    const TLocationGrid& grid = run.locator->LocationGrid();
    ASSERT_EQ(grid.size(), 1500u);
    // The largest error of any sample, in columns or lines, whichever is greater.
    double worst = 0;
    for (int l = 0; l < 1500; ++l)
        for (int m = 0; m < kLocationSamples; ++m) {
            const TGeoPoint& p = grid[static_cast<std::size_t>(l)][static_cast<std::size_t>(m)];
            float x = 0, y = 0;
            // ProjectPoint takes the longitude first, while GeoToPixel takes the latitude first.
            // Sample 0 should come back at column 21 and sample 25 at 771.
            run.mapping.ProjectPoint(p.longitude, p.latitude, true, x, y);
            worst = std::max(
                {worst, std::fabs(x - (30.0 * m + 21)), std::fabs(static_cast<double>(y) - l)});
        }
    EXPECT_LT(worst, 1.0);
}

// Between the lines whose samples it looks at, the locator takes each
// sample's ground from a cubic in time through the looked-at lines either
// side. Every sample of every line, and the edge samples of every fourth line
// (those between move linearly), must be the float nearest to that line's
// own look but for a rare rounding: at mid-latitudes, across the pole (where
// the longitudes turn fast and every line is looked at) and either side of a
// break in the line times.
TEST(MapMeteor, EveryLineOfTheGridIsWhereItsOwnLookPutsIt) {
    const fs::path keps = WriteKeplerFolder(Scratch());
    TOrbit orbit;
    orbit.SetKeplerPath(keps.string());
    orbit.SetSatellite("METEOR-M2 3");
    orbit.SelectElements(kMeteorM23Epoch);
    ASSERT_TRUE(orbit.Valid);
    // The northernmost point of the orbit after the epoch.
    double north = kMeteorM23Epoch, highest = -90;
    // 0.075 days are 108 minutes, a little over one revolution, so the northernmost point is sure
    // to be passed. The steps are five seconds.
    for (double t = kMeteorM23Epoch; t < kMeteorM23Epoch + 0.075; t += 5.0 / 86400) {
        const std::optional<TGroundPoint> p = orbit.LocateScanPoint(t, 0.0);
        ASSERT_TRUE(p.has_value());
        // The comma makes both assignments depend on the condition.
        if (p->latitude > highest) highest = p->latitude, north = t;
    }
    constexpr double kPeriod = 0.1538925 / 86400;
    // 6000 lines last about 923 seconds, a little over 15 minutes of flight.
    constexpr int kLines = 6000;
    struct TCase {
        const char* name;
        double middle;
        // The gap of 40.3 s is about 261.9 line periods, not a whole number, so the lines after it
        // do not fall on the earlier rhythm. A value of -1 means no break.
        int breakLine; // lines from here on come 40.3 s later
    } cases[] = {
        {"over the pole", north, -1},
        {"mid-latitudes", north + 20.0 / 1440, -1},
        {"a break in the line times", north + 20.0 / 1440, 2501},
    };
    // Inner samples first, edge samples after them: the comparison below tells the two grids apart
    // by the index alone.
    std::vector<double> columns;
    for (int m = 0; m < kLocationSamples; ++m)
        columns.push_back(kFirstSampleColumn + kSampleColumnStep * m);
    for (int e = 0; e < 2 * kEdgeSamples; ++e)
        columns.push_back(EdgeSampleColumn(e));
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TPassTimes times;
        times.source = c.name;
        times.linePeriodDays = kPeriod;
        for (int i = 0; i < kLines; ++i)
            times.lineTimes.push_back(c.middle + (i - kLines / 2) * kPeriod +
                                      (c.breakLine >= 0 && i >= c.breakLine ? 40.3 / 86400 : 0.0));
        TLocatorRun run;
        run.Create(keps);
        try {
            run.locator->LocatePass(times, run.mapping);
        } catch (const std::exception&) {
            // Over the pole the fit may find no warp: the grid is filled before it.
        }
        ASSERT_TRUE(run.locator->GridFilled());
        const TLocationGrid& grid = run.locator->LocationGrid();
        ASSERT_EQ(grid.size(), static_cast<std::size_t>(kLines));
        int roundings = 0, beyond = 0, compared = 0, offEarth = 0;
        double worst = 0; // metres
        float polewards = 0;
        for (int l = 0; l < kLines; ++l) {
            // The reference: each column of this line looked at directly, with the attitude the
            // locator ended up with, and nothing interpolated.
            const std::vector<TGroundPoint> looks =
                run.locator->LookAcross(l, columns, run.locator->Attitude());
            ASSERT_EQ(looks.size(), columns.size());
            for (int m = 0; m < static_cast<int>(columns.size()); ++m) {
                // Edge samples are compared only on every kEdgeLineStep-th line. They come last in
                // columns, so leaving the loop skips nothing else.
                if (m >= kLocationSamples && l % kEdgeLineStep != 0) break;
                const TGeoPoint& p =
                    m < kLocationSamples
                        ? grid[static_cast<std::size_t>(l)][static_cast<std::size_t>(m)]
                        : run.locator->EdgeGrid()[static_cast<std::size_t>(l)]
                                                 [static_cast<std::size_t>(m - kLocationSamples)];
                const TGroundPoint& q = looks[static_cast<std::size_t>(m)];
                // A look that misses the earth has no ground point. The grid must then hold NaN
                // for both coordinates; anything else counts as beyond.
                if (std::isnan(q.latitude)) {
                    if (!std::isnan(p.latitude) || !std::isnan(p.longitude)) ++beyond;
                    ++offEarth;
                    continue;
                }
                ++compared;
                polewards = std::max(polewards, std::fabs(p.latitude));
                // The grid stores floats, so the look is rounded to float before the two are
                // compared for equality.
                const float latitude = static_cast<float>(q.latitude);
                const float longitude = static_cast<float>(q.longitude);
                if (p.latitude == latitude && p.longitude == longitude) continue;
                ++roundings;
                // One float step at most.
                if (std::fabs(p.latitude - latitude) > std::fabs(std::nextafter(latitude, 1e9f) - latitude) ||
                    std::fabs(p.longitude - longitude) >
                        std::fabs(std::nextafter(longitude, 1e9f) - longitude))
                    ++beyond;
                // About 111,320 m to a degree of latitude. The difference is taken from the
                // unrounded look, so it includes the grid's own float rounding.
                const double northwards = (p.latitude - q.latitude) * 111320.0;
                // remainder brings a difference such as 359.999 degrees, met across the 180th
                // meridian, back to -0.001. The cosine allows for the meridians drawing together
                // towards the poles.
                const double eastwards = std::remainder(p.longitude - q.longitude, 360.0) *
                                         111320.0 * std::cos(q.latitude * 3.141592653589793 / 180);
                worst = std::max(worst, std::hypot(northwards, eastwards));
            }
        }
        EXPECT_EQ(beyond, 0);
        // One float step (under half a metre) on a few in ten thousand at most,
        // between 60 and 80 degrees of latitude where the longitudes turn fastest.
        EXPECT_LE(roundings, compared / 2000) << "of " << compared;
        EXPECT_LT(worst, 1.0) << "metres";
        // Makes sure that this case really gets near the pole; otherwise it would pass without
        // testing the fast-turning longitudes.
        if (std::string(c.name) == "over the pole") {
            EXPECT_GT(polewards, 85.0f);
        }
        std::printf("[ %s ] %d roundings of %d samples, worst %.3f m; %d looks off the earth\n",
                    c.name, roundings, compared, worst, offEarth);
    }
}

// There are two separate limits. Below three lines there is no direction and no fit at all; from
// three lines to below 60 the direction is known, but the earth locations cannot be mapped and no
// residuals are kept.
TEST(MapMeteor, ShortPicturesStopInTheFit) {
    const fs::path scratch = Scratch();
    const fs::path keps = WriteKeplerFolder(scratch);
    {
        const fs::path channel =
            WriteChannel(scratch, std::string(kBase) + "_64.bmp", 2, "15:00:02.000");
        TLocatorRun run;
        run.Create(keps);
        EXPECT_EQ(run.locator->LocatePass(ReadPassTimes(channel), run.mapping), std::nullopt);
        EXPECT_TRUE(run.Logged("Cannot do any mapping with less then three lines!"));
        EXPECT_FALSE(run.locator->FitCompleted());
        EXPECT_EQ(run.mapping.PictureHeight(), 2);
    }
    {
        const fs::path channel =
            WriteChannel(scratch, std::string(kBase) + "_64.bmp", 57, "15:00:02.000");
        TLocatorRun run;
        run.Create(keps);
        EXPECT_TRUE(run.locator->LocatePass(ReadPassTimes(channel), run.mapping).has_value());
        ASSERT_EQ(run.messages.messages.size(), 1u);
        EXPECT_EQ(run.messages.messages[0].text,
                  "Cannot map earth locations with less than 60 lines of data.");
        EXPECT_FALSE(run.mapping.HasResiduals());
    }
}

TEST(MapMeteor, UtcOffsetMovesTheStart) {
    const fs::path scratch = Scratch();
    // The recording computer ran 3.5 hours ahead: 15:30 on its clock is
    // 12:00 UTC; the .stat clock's 15:00:02 is 12:00:02 UTC.
    const fs::path channel =
        WriteChannel(scratch, "2026-08-22-15-30-00-LRPT.s_64.bmp", 100, "15:00:02.000");
    TLocatorRun run;
    run.Create(WriteKeplerFolder(scratch), "57166", 3.5);
    // The reader and the locator are given the same 3.5 hours. The reader needs them to bring the
    // 15:30 of the file name to 12:00 UTC, and notes the difference.
    const TPassFiles pass = ReadPass(channel, TPassReadOptions{3.5});
    EXPECT_NE(std::find(pass.notes.begin(),
                        pass.notes.end(),
                        "Generating PC is 3.50 hour(s) ahead of the processing PC"),
              pass.notes.end());
    run.locator->LocatePass(PassTimesOf(pass), run.mapping);
    // Two seconds past noon UTC: the offset moves the file name's time and must not be applied to
    // the .stat time as well.
    EXPECT_NEAR(run.locator->PassStart(), 46256.5 + 2.0 / 86400, 1e-8);
}

// Reading such a pass does not throw. The reason travels with the line times and appears as the
// first message when the pass is located.
TEST(MapMeteor, NameWithoutDateIsReportedWithoutACrash) {
    const fs::path scratch = Scratch();
    const fs::path channel = WriteChannel(scratch, "LRPT_pass_64.bmp", 100, "15:00:02.000");
    TLocatorRun run;
    run.Create(WriteKeplerFolder(scratch));
    EXPECT_NO_THROW(run.locator->LocatePass(ReadPassTimes(channel), run.mapping));
    EXPECT_FALSE(run.messages.messages.empty());
    EXPECT_EQ(run.messages.messages[0].text,
              "Couldn't recognise the date and time from the file name");
}

// The name is a good one, so the refusal comes from the contents. It is raised while reading,
// before the locator is given anything.
TEST(MapMeteor, NotABitmapIsAnError) {
    const fs::path scratch = Scratch();
    WriteFileAtomically(scratch / (std::string(kBase) + "_64.bmp"), std::string("not a bitmap"));
    TLocatorRun run;
    run.Create(WriteKeplerFolder(scratch));
    EXPECT_THROW(ReadPassTimes(scratch / (std::string(kBase) + "_64.bmp")), EPassInput);
}

TEST(MapMeteor, UpdateFileNamesTheOrbitAndSkipsTheMonthCheck) {
    const fs::path scratch = Scratch();
    // Lumidex keeps its update files in keps/Updates/ beside its program.
    const fs::path lumidex = scratch / "lumidex";
    fs::create_directories(lumidex / "keps" / "Updates");
    const std::string sets = std::string(kMeteorM23).substr(26);
    WriteFileAtomically(lumidex / "keps" / "Updates" / "METEOR-M2 3.txt", sets);
    WriteFileAtomically(lumidex / "keps" / "METEOR-M2 3.txt", sets);
    const fs::path channel =
        WriteChannel(scratch, "2026-07-13-15-16-53-LRPT.s_64.bmp", 60, "18:16:55.000");
    TLocatorRun run;
    // Has to be set before Create, which passes it on to the Kepler search.
    run.lumidexProgram = (lumidex / "Lumidex.exe").string();
    run.Create(WriteKeplerFolder(scratch));
    EXPECT_TRUE(run.locator->UsesUpdateFile());
    EXPECT_EQ(run.locator->Orbit().SatName, "METEOR-M2 3");
    run.locator->LocatePass(ReadPassTimes(channel), run.mapping);
    // The same pass gives the box in PassFortyDaysBehindTheKeplersIsNotContemporary, where no
    // update file is used.
    EXPECT_THAT(run.Captions(), Not(Contains("Kestrava - Keplers not contemporary")));
}

TEST(ReadBitmapSize, FromTheHeaderOfBottomUpAndTopDownBitmaps) {
    const fs::path scratch = Scratch();
    const fs::path path = scratch / "picture.bmp";
    TExtBitmap(37, 1234, TPixelFormat::pf8bit).SaveToFile(path);
    TBitmapSize size = ReadBitmapSize(path);
    EXPECT_EQ(size.width, 37);
    EXPECT_EQ(size.height, 1234);
    // A top-down bitmap stores the height negated.
    std::vector<std::uint8_t> bytes = ReadWholeFile(path);
    const std::int32_t negative = -1234;
    // The height field of a BMP starts at byte 22: 14 bytes of file header, then the header size
    // and the width at 4 bytes each.
    std::memcpy(bytes.data() + 22, &negative, 4);
    WriteFileAtomically(path, bytes);
    size = ReadBitmapSize(path);
    EXPECT_EQ(size.height, 1234);
    // Neither a header nor a bitmap: the decoder's error.
    WriteFileAtomically(path, std::string("BM"));
    EXPECT_THROW(ReadBitmapSize(path), EBitmapError);
    EXPECT_THROW(ReadBitmapSize(scratch / "missing.bmp"), std::runtime_error);
}

TEST(OverlaySettings, SatelliteChoiceDirectionAndPicture) {
    EXPECT_EQ(NoradOfSatelliteChoice(0), "40069");
    EXPECT_EQ(NoradOfSatelliteChoice(1), "57166");
    EXPECT_EQ(NoradOfSatelliteChoice(2), "59051");
    // A choice outside 0 to 2 falls back to the first satellite.
    EXPECT_EQ(NoradOfSatelliteChoice(7), "40069");
    // Auto follows the direction found and takes southbound when there is none. A direction chosen
    // by the user wins over the one found.
    EXPECT_TRUE(ResolveNorthbound(true, TPassDirection::Auto));
    EXPECT_FALSE(ResolveNorthbound(std::nullopt, TPassDirection::Auto));
    EXPECT_FALSE(ResolveNorthbound(true, TPassDirection::Southbound));
    EXPECT_TRUE(ResolveNorthbound(std::nullopt, TPassDirection::Northbound));

    TDeFishMapping m;
    m.SetupScanner(kScannerTypeMeteor, 500, 0, 1.09f, 830, 50, 10);
    auto table = std::make_shared<TCorrectionArray>();
    // A constant table gives itself away: if it were used, the column would come out as 1000
    // wherever the point lies.
    table->fill(1000.0f);
    m.SetCorrectionArray(table);
    int c = 0, l = 0;
    PrepareForPicture(m, true, 1568, 1000);
    ASSERT_TRUE(m.GeoToPixel(50, 10, c, l));
    // Model column 769.5 gives 0.00001 x 769.5^2 + 1.007 x 769.5 - 35 = 745.81, rounded to 746.
    // The turn then counts it from the last column, 1567.
    EXPECT_EQ(c, 1567 - 746) << "k1 = 1.007 without the table, turned";
    EXPECT_EQ(l, 999 - 500);
    // Wider than 1586 columns: the fractional model column through k1 =
    // 1.007 and the exact inverse of the resampling positions; the
    // correction table (all 1000 here) is not used.
    PrepareForPicture(m, false, 2896, 1000);
    ASSERT_TRUE(m.GeoToPixel(50, 10, c, l));
    float modelColumn = 0, modelLine = 0;
    ASSERT_TRUE(m.ProjectPoint(10, 50, true, modelColumn, modelLine, true));
    const double uncorrected = (0.00001 * modelColumn + 1.007) * modelColumn - 35;
    // The column's distance from 783.5, the middle of 1568 columns, turned into a scan angle. Here
    // it is about 37.7 columns to the left of the middle.
    const double angle = std::fabs(uncorrected - 783.5) * kMaxScanAngleRad / 783;
    const double r = static_cast<double>(kScanEarthRadiusKm);
    // The length along the ground for that scan angle: the arcsine gives the angle at the ground,
    // and taking off the scan angle leaves the angle at the earth's centre, which is multiplied by
    // the radius.
    const double ground = r * (std::asin((r + kScanAltitudeKm) / r * std::sin(angle)) - angle);
    // The ground distance is worked out without a sign, so copysign restores the side. 1447.5 is
    // the middle of 2896 columns.
    const double exact = std::copysign(ground / kGroundPerColumnKm, uncorrected - 783.5) + 1447.5;
    // Half a column for the rounding to a whole pixel and 0.01 for float arithmetic.
    EXPECT_NEAR(c, exact, 0.51);
    EXPECT_EQ(l, 500);
    PrepareForPicture(m, true, 2896, 1000);
    ASSERT_TRUE(m.GeoToPixel(50, 10, c, l));
    EXPECT_NEAR(c, 2895 - exact, 0.51) << "turned";
    EXPECT_EQ(l, 499);
    // Back to an uncorrected picture: the inverse is dropped.
    PrepareForPicture(m, false, 1568, 1000);
    // Checked on a mapping that has just held an inverse, since a leftover one would bend the
    // columns of the narrower picture.
    EXPECT_EQ(m.ColumnInverse(), nullptr);
}

} // namespace
} // namespace kestrava
