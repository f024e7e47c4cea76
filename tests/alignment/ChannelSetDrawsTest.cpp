// SPDX-License-Identifier: GPL-3.0-or-later
// The alignment on each channel set by day and by night, with lakes in the
// simulated land and clouds over part of the coast: a few seeded draws of
// the cells kestrava-align-table runs thirty of. An accepted draw must sit
// on the true shore (95th percentile within 2 px) and say its remaining
// error to within 0.5 px of the true median; a night pass without a
// thermal channel declines.

#include "orbit/Satellite.h"
#include "tools/simulate/AlignmentDraw.h"

#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <random>

namespace kestrava {
namespace {

namespace fs = std::filesystem;
using testing::Contains;
using testing::HasSubstr;

const fs::path kSource = KESTRAVA_SOURCE_DIR;

const TElementSet& Meteor() {
    static const TElementSet elements =
        LoadSimulationElements(kSource / "data/sample/keps/weather.txt", "57166", "");
    return elements;
}

const TCoastline& Shores() {
    static const TCoastline shores = LoadCoastline(kSource / "data/coastline/shorelines.bin");
    return shores;
}

const TLandMask& LakeMask() {
    static const TLandMask mask = [] {
        TLandMask m = TLandMask::LoadFromFile(kSource / "data/landmask/land64.bin");
        m.CutLakes(Shores());
        return m;
    }();
    return mask;
}

struct TCase {
    const char* name;
    bool night;
    TThirdChannel third;
    double clouds;
    double latitude, longitude;
    int lines = 1000;
    int draws = 3;
    // What else the log must say.
    const char* said = "Alignment: ";
};

// Southbound passes of METEOR-M2 3 are in the morning, northbound ones at
// night; 70 N in November is twilight by day.
const TCase kCases[] = {
    {"day_66_Baltic", false, TThirdChannel::ShortWave66, 0.35, 59, 17},
    {"day_67_GreatLakes", false, TThirdChannel::MidWave67, 0.35, 45, -83},
    {"day_68_Baltic_cloudy", false, TThirdChannel::Thermal68, 0.70, 59, 17},
    {"night_67_Baltic", true, TThirdChannel::MidWave67, 0.35, 59, 17, 1000, 3, "channel 67 matched, cloud where colder than its region"},
    {"night_68_GreatLakes_clear", true, TThirdChannel::Thermal68, 0.0, 45, -83},
    {"day_66_70N", false, TThirdChannel::ShortWave66, 0.35, 70, 22, 1000, 3, "in twilight, judged by the picture's own light"},
    {"night_68_70N", true, TThirdChannel::Thermal68, 0.35, 70, 22},
    // From the Arctic twilight to the Sahara's noon: regions by day and in
    // twilight, clear surfaces far apart.
    {"day_67_6200_lines", false, TThirdChannel::MidWave67, 0.35, 42, 12, 6200, 1, "cloud where channel 64 is brighter than its region"},
};

class ChannelSetDraws : public testing::TestWithParam<TCase> {};

TEST_P(ChannelSetDraws, AcceptOnlyOnTheShoreAndSayTheirError) {
    const TCase& c = GetParam();
    TSatellite satellite;
    satellite.ReadElements(Meteor().line1, Meteor().line2);
    const auto start = FindPassOver(Meteor(),
                                    c.latitude,
                                    c.longitude,
                                    c.night,
                                    satellite.EpochDateTime() + 1,
                                    0.6,
                                    c.lines,
                                    0.1538925);
    ASSERT_TRUE(start);
    const char* root = std::getenv("KESTRAVA_TEST_TMP");
    const fs::path scratch =
        (root ? fs::path(root) : fs::temp_directory_path()) / (std::string("draws-") + c.name);
    int accepted = 0, enough = 0;
    for (int d = 0; d < c.draws; ++d) {
        std::mt19937 random(4711u + static_cast<unsigned>(d));
        std::uniform_real_distribution<double> time(-3.8, 3.8), roll(-4.8, 4.8), yaw(-1.8, 1.8);
        TAlignmentDraw draw;
        draw.start = *start;
        draw.lines = c.lines;
        draw.third = c.third;
        draw.clouds = c.clouds;
        draw.hidden = {time(random), roll(random), yaw(random)};
        draw.seed = std::uniform_int_distribution<std::uint32_t>(1, 1000000)(random);
        const TAlignmentDrawOutcome o = RunAlignmentDraw(Meteor(), draw, LakeMask(), Shores(), scratch);
        ASSERT_TRUE(o.located) << c.name << " " << d;
        ASSERT_GE(o.before.size(), 30u) << "the pass should cross shores";
        enough += o.clearCoastPixels >= 300;
        // The log says which channels it matched and tested.
        if (c.night)
            EXPECT_THAT(o.log, Contains(HasSubstr("night in"))) << d;
        else
            EXPECT_THAT(o.log, Contains(HasSubstr("channel 65 matched"))) << d;
        EXPECT_THAT(o.log, Contains(HasSubstr(c.said))) << d;
        if (!o.result.accepted) {
            // Whatever the verdict, the mapping is left as located.
            EXPECT_EQ(o.before, o.after) << d;
            continue;
        }
        ++accepted;
        const double p95 = PercentileOf(o.after, 0.95);
        EXPECT_LE(p95, 2.0) << c.name << " draw " << d << " accepted wrongly";
        EXPECT_NEAR(o.result.remainingErrorPx, PercentileOf(o.after, 0.5), 0.5)
            << c.name << " draw " << d << ": the logged remaining error";
    }
    // Where the sky leaves coast clear the alignment engages.
    if (enough == c.draws) {
        EXPECT_GE(accepted, 1) << c.name;
    }
    std::printf("%s: %d of %d accepted, %d with 300 clear shore pixels seen\n",
                c.name,
                accepted,
                c.draws,
                enough);
    fs::remove_all(scratch);
}

INSTANTIATE_TEST_SUITE_P(Cells,
                         ChannelSetDraws,
                         testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<TCase>& cell) {
                             return std::string(cell.param.name);
                         });

// Draws of kestrava-align-table (seeded as it seeds them: its cell's place
// in its list and the draw's number) whose clear coast lay in one part of
// the picture, where a trade of time against yaw fitted it and moved the
// shores elsewhere 2.3 px and 7 px off: they must decline, or align on the
// true shore.
struct TTableDraw {
    const char* name;
    unsigned key;
    int draw;
    double latitude, longitude;
    TThirdChannel third;
    double clouds;
};

const TTableDraw kTableDraws[] = {
    {"day_67_cloudy_GreatLakes", 6, 15, 45, -83, TThirdChannel::MidWave67, 0.70},
    {"day_68_overcast_Baltic", 11, 4, 59, 17, TThirdChannel::Thermal68, 0.95},
    {"day_66_70N", 25, 6, 70, 22, TThirdChannel::ShortWave66, 0.35},
};

// One draw of kestrava-align-table, as the table makes it from its seed, run
// in a scratch folder named after it.
void RunTableDraw(const TTableDraw& c, const std::string& kind, fs::path& scratch,
                  TAlignmentDrawOutcome& o) {
    TSatellite satellite;
    satellite.ReadElements(Meteor().line1, Meteor().line2);
    const auto start = FindPassOver(
        Meteor(), c.latitude, c.longitude, false, satellite.EpochDateTime() + 1, 0.6, 1000, 0.1538925);
    ASSERT_TRUE(start);
    std::mt19937 random(20261221u + 7919u * c.key + static_cast<unsigned>(c.draw));
    std::uniform_real_distribution<double> time(-4, 4), roll(-5, 5), yaw(-2, 2);
    TAlignmentDraw draw;
    draw.start = *start;
    draw.third = c.third;
    draw.clouds = c.clouds;
    draw.hidden = {time(random), roll(random), yaw(random)};
    draw.seed = std::uniform_int_distribution<std::uint32_t>(1, 1000000)(random);
    const char* root = std::getenv("KESTRAVA_TEST_TMP");
    scratch = (root ? fs::path(root) : fs::temp_directory_path()) / (kind + "-" + c.name);
    o = RunAlignmentDraw(Meteor(), draw, LakeMask(), Shores(), scratch);
}

class ChannelSetPartialCoast : public testing::TestWithParam<TTableDraw> {};

TEST_P(ChannelSetPartialCoast, DeclineOrSitOnTheShore) {
    const TTableDraw& c = GetParam();
    fs::path scratch;
    TAlignmentDrawOutcome o;
    ASSERT_NO_FATAL_FAILURE(RunTableDraw(c, "table", scratch, o));
    ASSERT_TRUE(o.located);
    ASSERT_GE(o.before.size(), 30u);
    // Left unaligned, the draw is far off: a wrong accept would show.
    EXPECT_GT(PercentileOf(o.before, 0.95), 5.0);
    if (o.result.accepted)
        EXPECT_LE(PercentileOf(o.after, 0.95), 2.0) << c.name << " accepted wrongly";
    else
        EXPECT_EQ(o.before, o.after);
    fs::remove_all(scratch);
}

INSTANTIATE_TEST_SUITE_P(Table,
                         ChannelSetPartialCoast,
                         testing::ValuesIn(kTableDraws),
                         [](const testing::TestParamInfo<TTableDraw>& d) {
                             return std::string(d.param.name);
                         });

// Draws of kestrava-align-table whose estimate was right but declined: a
// yaw of -1.93 degrees (inside the 2 degrees asked for, but at the limit of
// the search as it was), and a half of the swath whose clear points lay on
// cloud the cloud test let through (flat, no edge: it could not match).
// Both must align on the true shore and say their error.
const TTableDraw kRightEstimates[] = {
    {"day_66_yaw_near_the_limit", 0, 5, 45, -83, TThirdChannel::ShortWave66, 0.0},
    {"day_68_half_on_flat_cloud", 10, 21, 45, -83, TThirdChannel::Thermal68, 0.70},
};

class ChannelSetRightEstimates : public testing::TestWithParam<TTableDraw> {};

TEST_P(ChannelSetRightEstimates, AlignOnTheShore) {
    const TTableDraw& c = GetParam();
    fs::path scratch;
    TAlignmentDrawOutcome o;
    ASSERT_NO_FATAL_FAILURE(RunTableDraw(c, "right", scratch, o));
    ASSERT_TRUE(o.located);
    ASSERT_GE(o.clearCoastPixels, 300) << "the draw shows clear coast";
    ASSERT_TRUE(o.result.accepted) << c.name << ": " << (o.log.empty() ? "" : o.log.back());
    EXPECT_LE(PercentileOf(o.after, 0.95), 2.0) << c.name;
    EXPECT_NEAR(o.result.remainingErrorPx, PercentileOf(o.after, 0.5), 0.5) << c.name;
    fs::remove_all(scratch);
}

INSTANTIATE_TEST_SUITE_P(Table,
                         ChannelSetRightEstimates,
                         testing::ValuesIn(kRightEstimates),
                         [](const testing::TestParamInfo<TTableDraw>& d) {
                             return std::string(d.param.name);
                         });

TEST(ChannelSetDraws, ANightPassWithoutAThermalChannelDeclines) {
    TSatellite satellite;
    satellite.ReadElements(Meteor().line1, Meteor().line2);
    const auto start =
        FindPassOver(Meteor(), 59, 17, true, satellite.EpochDateTime() + 1, 0.6, 1000, 0.1538925);
    ASSERT_TRUE(start);
    TAlignmentDraw draw;
    draw.start = *start;
    draw.third = TThirdChannel::ShortWave66;
    draw.clouds = 0.0;
    draw.hidden = {1.0, 1.0, 0.5};
    const char* root = std::getenv("KESTRAVA_TEST_TMP");
    const fs::path scratch = (root ? fs::path(root) : fs::temp_directory_path()) / "draws-night66";
    const TAlignmentDrawOutcome o = RunAlignmentDraw(Meteor(), draw, LakeMask(), Shores(), scratch);
    ASSERT_TRUE(o.located);
    EXPECT_FALSE(o.result.accepted);
    EXPECT_THAT(o.log,
                Contains(HasSubstr("Alignment: not enough clear coast (a night pass without a "
                                   "thermal channel")));
    EXPECT_EQ(o.before, o.after);
    fs::remove_all(scratch);
}

} // namespace
} // namespace kestrava
