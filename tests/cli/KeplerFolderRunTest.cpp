// SPDX-License-Identifier: GPL-3.0-or-later
// The Kepler folder of a station that has set none, and the satellite chosen
// on the command line.

#include "CliSupport.h"

#include <gtest/gtest.h>

namespace kestrava::test {
namespace {

// Fault: with KeplerPath empty the element files were read from "/", and the
// messages named the program's folder instead of the one searched.
TEST(KeplerFolderRun, WithoutASettingTheUsersDataFolderIsMadeAndNamed) {
    const auto scratch = Scratch("default-keps");
    const auto pass = WritePass(scratch, false);
    const fs::path keps = scratch / "config" / "data" / "kestrava" / "keps";
    const auto run = RunKestrava(scratch, {pass.string(), "-close"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(fs::is_directory(keps / "Keps" / "Updates")) << run.output;
    EXPECT_NE(run.output.find("Kepler check: Suggested path was: " + keps.string() + "/\n"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("Kepler check: no element set of METEOR-M2 3 (57166) in " +
                              keps.string() + "/ (setting KeplerPath)"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("After Zenlog check: /\n"), std::string::npos) << run.output;
}

// Fault: with only METEOR-M2 4's elements in the folder the log said "no
// Keplers found", and there was no way to choose the satellite for a run.
TEST(KeplerFolderRun, TheSatelliteSwitchChoosesTheElementSetLookedFor) {
    const auto scratch = Scratch("satellite-switch");
    const auto pass = WritePass(scratch, false);
    const fs::path keps = scratch / "config" / "data" / "kestrava" / "keps";
    fs::create_directories(keps);
    const std::string text = ReadText(fs::path(KESTRAVA_SOURCE_DIR) / "data/sample/keps/weather.txt");
    const auto at = text.find("METEOR-M2 4");
    ASSERT_NE(at, std::string::npos);
    std::ofstream(keps / "m24.tle") << text.substr(at, text.find('\n', text.find("\n2 ", at) + 1) - at);

    const auto setting = RunKestrava(scratch, {pass.string(), "-close"});
    EXPECT_NE(setting.output.find("no element set of METEOR-M2 3 (57166)"), std::string::npos)
        << setting.output;
    for (const std::string choice : {"-satellite=METEOR-M2 4", "--satellite=59051", "/SATELLITE=meteor-m2-4"}) {
        const auto run = RunKestrava(scratch, {pass.string(), "-close", choice});
        EXPECT_EQ(run.status, 0) << choice << "\n" << run.output;
        EXPECT_NE(run.output.find("Satellite: METEOR-M2 4 (59051), from -satellite="),
                  std::string::npos)
            << choice << "\n" << run.output;
        EXPECT_NE(run.output.find("Keplers: Found satellites: 1"), std::string::npos) << run.output;
        // The start-up check already looks for the satellite of the switch:
        // no box about the setting's satellite either.
        EXPECT_EQ(run.output.find("no element set of"), std::string::npos)
            << choice << "\n" << run.output;
        EXPECT_EQ(run.output.find("Sorry, but no Keplers found"), std::string::npos)
            << choice << "\n" << run.output;
    }
}

} // namespace
} // namespace kestrava::test
