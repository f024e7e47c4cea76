// SPDX-License-Identifier: GPL-3.0-or-later
// Which way up an unattended run puts a simulated pass: from the orbit when
// the satellite's element sets are at hand, by the time of day without them,
// and as the -northbound and -southbound switches say.

#include "CliSupport.h"
#include "imaging/ExtBitmap.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace kestrava;
using namespace kestrava::test;

namespace {

struct TSimulatedPass {
    fs::path channel; // the _64.bmp
    fs::path keps;    // its Kepler folder
};

// A pass of METEOR-M2 3 from the sample element sets, over a point, in one
// direction.
TSimulatedPass Simulate(const fs::path& folder, const std::string& over, const std::string& way) {
    const std::string command =
        ShellQuote(std::string(KESTRAVA_PROGRAM_DIR) + "/kestrava-simulate") + " --tle " +
        ShellQuote(std::string(KESTRAVA_SOURCE_DIR) + "/data/sample/keps-summer/weather.txt") +
        " --over " + over + " --direction " + way + " --lines 120 --clouds 0 --out " +
        ShellQuote(folder.string()) + " >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    TSimulatedPass pass;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().string().ends_with("_64.bmp")) pass.channel = entry.path();
    pass.keps = folder / "keps";
    return pass;
}

// Whether the blue plane of the saved Remapped product (the uncorrected
// Source) is channel 64 turned by 180 degrees; nothing when it is neither
// turned nor as received.
std::optional<bool> Turned(const fs::path& remapped, const fs::path& channel64) {
    TExtBitmap picture, channel;
    picture.LoadFromFile(remapped);
    channel.LoadFromFile(channel64);
    if (picture.Width() != channel.Width() || picture.Height() != channel.Height())
        return std::nullopt;
    bool straight = true, turned = true;
    const int w = channel.Width(), h = channel.Height();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint8_t blue = picture.ScanLine(y)[3 * x];
            straight = straight && blue == channel.ScanLine(y)[x];
            turned = turned && blue == channel.ScanLine(h - 1 - y)[w - 1 - x];
        }
    if (straight == turned) return std::nullopt;
    return turned;
}

} // namespace

TEST(PassDirectionRun, TheOrbitDecidesAndTheTimeOfDayOnlyWithoutElementSets) {
    const auto passes = Scratch("direction-passes");
    // A southbound pass over Michigan at about 15:54 UTC (after 13:30: the
    // time rule turns it) and a northbound one over the Pacific at about
    // 07:02 UTC (the time rule leaves it).
    const auto south = Simulate(passes / "south", "43,-85", "south");
    const auto north = Simulate(passes / "north", "40,-160", "north");
    ASSERT_FALSE(south.channel.empty());
    ASSERT_FALSE(north.channel.empty());

    struct Row {
        const char* why;
        const TSimulatedPass* pass;
        bool keps;
        std::string settings;
        std::vector<std::string> switches;
        bool turned;
        std::string logged;
    } rows[] = {
        {"southbound afternoon, elements", &south, true, "", {}, false,
         "Pass direction from the orbit: southbound (elements of METEOR-M2 3)"},
        {"northbound morning, elements", &north, true, "", {}, true,
         "Pass direction from the orbit: northbound; picture turned (elements of METEOR-M2 3)"},
        {"southbound afternoon, no elements", &south, false, "", {}, true,
         "Pass direction from the time of day: first line at 15:54:"},
        {"northbound morning, no elements", &north, false, "", {}, false,
         "Pass direction from the time of day: first line at 07:02:"},
        {"time rule chosen in the settings", &south, true, "PassDirectionByTime=1\n", {}, true,
         "Pass direction from the time of day"},
        {"-northbound", &south, true, "", {"-northbound"}, true,
         "Pass direction: northbound, as chosen; picture turned"},
        {"-southbound", &north, true, "", {"-southbound"}, false,
         "Pass direction: southbound, as chosen"},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        const auto scratch = Scratch("direction-" + std::to_string(n++));
        WriteSettings(scratch,
                      "KeplerPath=" + (row.keps ? row.pass->keps.string() : std::string()) +
                          "\nSaveImageList=Remapped\n" + row.settings);
        std::vector<std::string> arguments = {
            row.pass->channel.string(), "/out=" + scratch.string(), "-close"};
        arguments.insert(arguments.end(), row.switches.begin(), row.switches.end());
        const auto run = RunKestrava(scratch, arguments);
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find(row.logged), std::string::npos) << run.output;
        if (!row.keps) {
            EXPECT_NE(run.output.find("\n  the orbit gave no direction: "),
                      std::string::npos)
                << run.output;
        }
        const fs::path remapped =
            scratch / (row.pass->channel.stem().string() + ".remapped.bmp");
        EXPECT_EQ(Turned(remapped, row.pass->channel), std::optional<bool>(row.turned));
    }
}

TEST(PassDirectionRun, TheRealSouthboundEveningPassStaysNorthUp) {
    // The public METEOR-M 2 pass of 2022-12-20 at 20:25 UTC went south: its
    // orbit says so, while the time of day (20:25 UTC, its .stat clock's
    // 23:25, after 13:30) would turn it.
    const fs::path real = fs::path(KESTRAVA_SOURCE_DIR) / "tests/data/real/georef-lrpt-2022-12-20";
    const auto scratch = Scratch("direction-real");
    fs::copy(real / "channel-set", scratch / "channel-set");
    fs::copy(real / "keps", scratch / "keps");
    const fs::path channel = scratch / "channel-set" / "2022_12_20_LRPT_20-25-11.s_64.bmp";
    for (const bool keps : {true, false}) {
        SCOPED_TRACE(keps ? "with its element set" : "without");
        WriteSettings(scratch,
                      "KeplerPath=" + (keps ? (scratch / "keps").string() : std::string()) +
                          "\nSatellite=0\nSaveImageList=Remapped\n");
        const auto run =
            RunKestrava(scratch, {channel.string(), "/out=" + scratch.string(), "-close"});
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find(keps ? "Pass direction from the orbit: southbound (elements of "
                                         "METEOR-M 2)"
                                       : "Pass direction from the time of day: first line at "
                                         "20:25:11.064, after 13:30; picture turned"),
                  std::string::npos)
            << run.output;
        EXPECT_EQ(Turned(scratch / (channel.stem().string() + ".remapped.bmp"), channel),
                  std::optional<bool>(!keps));
    }
}
