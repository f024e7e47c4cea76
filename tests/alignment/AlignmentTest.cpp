// SPDX-License-Identifier: GPL-3.0-or-later
// Automatic alignment on simulated passes with hidden timing and attitude
// errors: the coastline is brought onto the simulated land/sea boundary, by
// day and by night, through part cloud; a fully clouded pass is declined.
// The truth is the simulator's own look at each coastline point, which
// includes the hidden offsets.

#include "geo/Alignment.h"

#include "input/PassFiles.h"
#include "orbit/Satellite.h"
#include "tools/simulate/LandMask.h"
#include "tools/simulate/PassSimulator.h"
#include "tools/simulate/Scene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <iostream>
#include <random>

namespace kestrava {
namespace {

namespace fs = std::filesystem;
using testing::Contains;
using testing::HasSubstr;

constexpr double kPeriod = 0.1538925; // seconds per line
constexpr int kLines = 1000;
const fs::path kSource = KESTRAVA_SOURCE_DIR;

fs::path FreshFolder(const std::string& name) {
    const char* root = std::getenv("KESTRAVA_TEST_TMP");
    const fs::path folder =
        (root ? fs::path(root) : fs::temp_directory_path()) / ("alignment-" + name);
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

const TElementSet& Meteor() {
    static const TElementSet elements =
        LoadSimulationElements(kSource / "data/sample/keps/weather.txt", "57166", "");
    return elements;
}

const TLandMask& Mask() {
    static const TLandMask mask = TLandMask::LoadFromFile(kSource / "data/landmask/land64.bin");
    return mask;
}

// The simulated world has no lakes (its land mask is Natural Earth's land),
// so the alignment is given the sea coasts only.
const TCoastline& Coast() {
    static const TCoastline coast = [] {
        TCoastline all = LoadCoastline(kSource / "data/coastline/shorelines.bin");
        std::erase_if(all.rings,
                      [](const TCoastRing& r) { return r.kind != TShoreKind::SeaCoast; });
        return all;
    }();
    return coast;
}

double Epoch() {
    TSatellite satellite;
    satellite.ReadElements(Meteor().line1, Meteor().line2);
    return satellite.EpochDateTime();
}

// The start of the pass over (latitude, longitude): southbound passes of
// METEOR-M2 3 over Europe are in the morning, northbound ones at night.
double PassOver(double latitude, double longitude, bool northbound, double days) {
    const auto start = FindPassOver(
        Meteor(), latitude, longitude, northbound, Epoch() + days, 0.6, kLines, kPeriod);
    if (!start) throw std::runtime_error("no pass found");
    return *start;
}

struct TDraw {
    double start = 0;
    TAttitude hidden;
    std::uint32_t seed = 1;
    double clouds = 0.35;
};

struct TOutcome {
    TAlignmentResult result;
    std::vector<std::string> log;
    std::vector<double> before; // px, per coastline point on the picture
    std::vector<double> after;
    bool night = false;
};

double Percentile(std::vector<double> v, double share) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(share * v.size()))];
}

// Distances (px) from where the mapping puts coastline points to where the
// simulated picture shows them, for up to 150 points inside the picture.
std::vector<double> Errors(TPassSimulator& simulator,
                           const TDeFishMapping& located,
                           const std::vector<TGeoPoint>& points) {
    // The picture as written: not turned, not geometry-corrected.
    TDeFishMapping mapping = located;
    PrepareForPicture(mapping, false, kPictureColumns, kLines);
    std::vector<double> errors;
    for (const TGeoPoint& p : points) {
        const auto truth = simulator.PositionOf(p.latitude, p.longitude);
        if (!truth || truth->column < 20 || truth->column > 1547 || truth->line < 20 ||
            truth->line > kLines - 21)
            continue;
        float c = 0, l = 0;
        if (!mapping.ProjectPoint(p.longitude, p.latitude, true, c, l)) continue;
        errors.push_back(std::hypot(mapping.PictureColumnOfModel(c) - truth->column,
                                    static_cast<double>(l) - truth->line));
    }
    return errors;
}

// Coastline vertices near the pass's track, spread along the coast.
std::vector<TGeoPoint> CoastSample(const TLocationGrid& grid) {
    const TGeoPoint& a = grid.front()[25];
    const TGeoPoint& b = grid.back()[25];
    const float south = std::min(a.latitude, b.latitude) - 3,
                north = std::max(a.latitude, b.latitude) + 3;
    const float west = std::min(a.longitude, b.longitude) - 14,
                east = std::max(a.longitude, b.longitude) + 14;
    std::vector<TGeoPoint> points;
    for (const TCoastRing& ring : Coast().rings) {
        if (ring.north < south || ring.south > north || ring.east < west || ring.west > east)
            continue;
        for (std::size_t i = 0; i < ring.points.size(); i += 97)
            points.push_back(ring.points[i]);
    }
    std::vector<TGeoPoint> spread;
    for (std::size_t i = 0; i < points.size(); i += std::max<std::size_t>(1, points.size() / 400))
        spread.push_back(points[i]);
    return spread;
}

TOutcome RunDraw(const TDraw& draw, const std::string& name) {
    const fs::path folder = FreshFolder(name);
    TPassSimulator simulator(Meteor(), draw.start, kLines, kPeriod, draw.hidden);
    const TScene scene(Mask(), {draw.seed, draw.clouds});
    TExtBitmap ch64, ch65, ch68;
    simulator.Render(scene, TThirdChannel::Thermal68, 4, ch64, ch65, ch68);
    const TWrittenFiles files = WriteChannelSet(folder,
                                                DefaultBaseName(draw.start, 0),
                                                draw.start,
                                                "0.1538925",
                                                true,
                                                ch64,
                                                ch65,
                                                ch68,
                                                Meteor());

    TOutcome outcome;
    TDiagnosticsLog log;
    TCollectingMessageSink messages;
    TFixedClock clock{Epoch() + 1};
    TMapMeteor locator(
        files.keplerFolder.string(), log, "57166", TLocatorEnvironment{messages, clock, 0.0, {}});
    TDeFishMapping mapping;
    locator.LocatePass(ReadPassTimes(files.channel64), mapping);
    EXPECT_TRUE(locator.FitCompleted()) << name;
    if (!locator.FitCompleted()) return outcome;
    const std::vector<TGeoPoint> coast = CoastSample(locator.LocationGrid());
    outcome.before = Errors(simulator, mapping, coast);
    const std::size_t logged = log.Lines().size();
    outcome.result = AlignPass(locator, mapping, Coast(), {&ch65, &ch68}, log);
    outcome.log.assign(log.Lines().begin() + static_cast<std::ptrdiff_t>(logged),
                       log.Lines().end());
    outcome.after = Errors(simulator, mapping, coast);
    fs::remove_all(folder);
    return outcome;
}

// 24 draws in four groups of six, which ctest runs side by side; each draw
// takes its offsets from its own seed, so the groups do not depend on each
// other.
class HiddenOffsets : public testing::TestWithParam<int> {};

TEST_P(HiddenOffsets, AreFoundByDayAndByNightThroughPartCloud) {
    // Day: southbound passes over western Europe; night: northbound passes.
    static const double dayStart = PassOver(50, 5, false, 0);
    static const double nightStart = PassOver(50, 12, true, 0);
    std::vector<double> allBefore, allAfter, acceptedAfter;
    int accepted = 0;
    std::printf("%-6s %-5s %24s %24s %7s %7s %6s %8s %8s %8s\n",
                "draw",
                "",
                "hidden (s, deg, deg)",
                "found",
                "coast",
                "signif",
                "edge",
                "p95 bef",
                "p95 aft",
                "med aft");
    for (int i = GetParam() * 6; i < GetParam() * 6 + 6; ++i) {
        std::mt19937 random(20261221u + static_cast<unsigned>(i));
        // Within the search (time 4 s, roll 5 degrees, yaw 2 degrees), short of
        // its edges, where an estimate is no estimate.
        std::uniform_real_distribution<double> time(-3.7, 3.7), roll(-4.7, 4.7), yaw(-1.8, 1.8);
        TDraw draw;
        draw.start = i % 2 == 0 ? dayStart : nightStart;
        draw.hidden.timeOffsetSeconds = time(random);
        draw.hidden.rollDegrees = roll(random);
        draw.hidden.yawDegrees = yaw(random);
        draw.seed = std::uniform_int_distribution<std::uint32_t>(1, 1000000)(random);
        const TOutcome o = RunDraw(draw, "draw" + std::to_string(i));
        const double p95Before = Percentile(o.before, 0.95), p95After = Percentile(o.after, 0.95);
        const TAttitude& f = o.result.estimate;
        std::printf(
            "%-6d %-5s %+7.2f %+7.2f %+7.2f  %+7.2f %+7.2f %+7.2f %7d %7.2f %6.2f %8.2f %8.2f %8.2f\n",
            i,
            o.result.night ? "night" : "day",
            draw.hidden.timeOffsetSeconds,
            draw.hidden.rollDegrees,
            draw.hidden.yawDegrees,
            f.timeOffsetSeconds,
            f.rollDegrees,
            f.yawDegrees,
            o.result.coastPixels,
            o.result.significance,
            o.result.remainingErrorPx,
            p95Before,
            p95After,
            Percentile(o.after, 0.5));
        EXPECT_EQ(o.result.night, i % 2 == 1) << i;
        ASSERT_GE(o.before.size(), 30u) << i << ": the pass should cross coast";
        allBefore.insert(allBefore.end(), o.before.begin(), o.before.end());
        allAfter.insert(allAfter.end(), o.after.begin(), o.after.end());
        if (!o.result.accepted) {
            EXPECT_THAT(o.log, Contains(HasSubstr("Alignment: declined: no clear best match")))
                << i;
            continue;
        }
        ++accepted;
        EXPECT_THAT(o.log, Contains(HasSubstr("Alignment: aligned: time "))) << i;
        // No wrong accept: every accepted draw within 2 px at its 95th
        // percentile; the pooled points of the accepted draws within 1 px
        // below. (The simulated land is Natural Earth's, the shores GSHHG's:
        // they disagree by a few hundred metres in places.)
        EXPECT_LE(p95After, 2.0) << "draw " << i;
        acceptedAfter.insert(acceptedAfter.end(), o.after.begin(), o.after.end());
    }
    EXPECT_LE(Percentile(acceptedAfter, 0.95), 1.0);
    std::printf(
        "these draws: error before median %.2f px, 95th percentile %.2f px, largest %.2f px; "
        "after median %.2f px, 95th percentile %.2f px, largest %.2f px; %d of 6 accepted\n",
        Percentile(allBefore, 0.5),
        Percentile(allBefore, 0.95),
        Percentile(allBefore, 1.0),
        Percentile(allAfter, 0.5),
        Percentile(allAfter, 0.95),
        Percentile(allAfter, 1.0),
        accepted);
    // Part cloud over Europe leaves enough clear coast in nearly every pass.
    EXPECT_GE(accepted, 5);
}

INSTANTIATE_TEST_SUITE_P(Draws, HiddenOffsets, testing::Range(0, 4));

// Under 95 % cloud the few clear stretches of coast may or may not suffice;
// what must not happen is an accept that moves the outlines wrongly: every
// accepted draw within 2 px at its 95th percentile. Day and night, six draws
// a group, as above.
class HeavyCloud : public testing::TestWithParam<int> {};

TEST_P(HeavyCloud, NeverAcceptsAWrongMatch) {
    static const double dayStart = PassOver(50, 5, false, 0);
    static const double nightStart = PassOver(50, 12, true, 0);
    int accepted = 0;
    for (int i = GetParam() * 6; i < GetParam() * 6 + 6; ++i) {
        std::mt19937 random(20261222u + static_cast<unsigned>(i));
        std::uniform_real_distribution<double> time(-3.7, 3.7), roll(-4.7, 4.7), yaw(-1.8, 1.8);
        TDraw draw;
        draw.start = i % 2 == 0 ? dayStart : nightStart;
        draw.hidden = {time(random), roll(random), yaw(random)};
        draw.seed = std::uniform_int_distribution<std::uint32_t>(1, 1000000)(random);
        draw.clouds = 0.95;
        const TOutcome o = RunDraw(draw, "cloud" + std::to_string(i));
        const double p95After = Percentile(o.after, 0.95);
        std::printf("%-3d %-5s %s: %d clear coast pixels, significance %.1f (half %.1f), p95 after "
                    "%.2f px\n",
                    i,
                    i % 2 ? "night" : "day",
                    o.result.accepted ? "accepted" : "declined",
                    o.result.coastPixels,
                    o.result.significance,
                    std::min(o.result.halfSignificance, 999.0),
                    p95After);
        if (!o.result.accepted) continue;
        ++accepted;
        EXPECT_LE(p95After, 2.0) << "draw " << i << " accepted wrongly";
    }
    std::printf("%d of 6 accepted\n", accepted);
}

INSTANTIATE_TEST_SUITE_P(Draws, HeavyCloud, testing::Range(0, 2));

TEST(Alignment, AFullyCloudedPassIsDeclinedAndKeepsItsMapping) {
    TDraw draw;
    draw.start = PassOver(50, 5, false, 0);
    draw.hidden = {0.5, 2.0, 0.3};
    draw.clouds = 1.0;
    const TOutcome o = RunDraw(draw, "clouded");
    EXPECT_FALSE(o.result.accepted);
    // One line, whichever way it declines: under cloud that covers every
    // region there is no clear surface to tell the cloud from.
    EXPECT_EQ(std::count_if(o.log.begin(),
                            o.log.end(),
                            [](const std::string& l) { return l.starts_with("Alignment: "); }),
              1);
    EXPECT_THAT(o.log,
                Contains(testing::AnyOf(HasSubstr("Alignment: not enough clear coast"),
                                        HasSubstr("Alignment: declined: no clear best match"))));
    EXPECT_EQ(o.result.refinement.rollDegrees, 0.0);
    ASSERT_EQ(o.before.size(), o.after.size());
    for (std::size_t i = 0; i < o.before.size(); ++i)
        EXPECT_EQ(o.before[i], o.after[i]) << "the mapping is left as located";
}

} // namespace
} // namespace kestrava
