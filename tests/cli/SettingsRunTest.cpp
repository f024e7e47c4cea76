// SPDX-License-Identifier: GPL-3.0-or-later
// Settings across runs of the real program: what one run finds in the settings
// file is what the next runs find, whatever the runs did in between.

#include "CliSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace kestrava::test;

namespace {

struct TStoredSetting {
    const char* name;
    std::string value; // as written in the settings file, every one not its default
};

// Every setting of the program with a value other than its default.
std::vector<TStoredSetting> EverySetting(const fs::path& keplerFolder) {
    return {{"KeplerPath", keplerFolder.string() + "/"},
            {"HistoStrengthIR", "2"},
            {"HistoStrengthDN", "3"},
            {"HistoStrengthFC", "4"},
            {"Sharpening", "2"},
            {"ShowBoundaries", "1"},
            {"SaveImageList", "RGB-122,Thermal"},
            {"CorrectGeometry", "1"},
            {"OutputFormat", "1"},
            {"CrispenRemappedOnSave", "1"},
            {"SaveWithOverlay", "1"},
            {"AutoThermal", "0"},
            {"Satellite", "2"},
            {"UTCoffset", "3"},
            {"UTCoffset+30", "1"},
            {"OverlayThickness", "2"},
            {"OverlayColour", "65280"},
            {"IRlineOffset", "-3"},
            {"IRpixelOffset", "1"},
            {"OverlayLineOffset", "5"},
            {"OverlayPpixelOffset", "-7"},
            {"UpDownOverlayLineOffset", "5"},
            {"UpDownOverlayPixelOffset", "-7"},
            {"JpegComment", "Station X"},
            {"SupportAddress", "https://example.org/help"}};
}

std::string IniLine(const TStoredSetting& setting) {
    const bool quote = setting.value.find_first_of(", ") != std::string::npos;
    std::string key = setting.name;
    if (const auto plus = key.find('+'); plus != std::string::npos) key.replace(plus, 1, "%2B");
    return key + "=" + (quote ? "\"" + setting.value + "\"" : setting.value) + "\n";
}

} // namespace

TEST(SettingsRun, EverySettingWrittenByOneRunIsReadUnchangedByTheNextTwo) {
    // Fault: the Kepler folder was moved out of a temporary setting object at
    // start-up, and the emptied object wrote KeplerPath= back when released.
    const auto scratch = Scratch("everysetting");
    const auto pass = WritePass(scratch, true);
    fs::create_directory(scratch / "keps");
    fs::copy_file(fs::path(KESTRAVA_SOURCE_DIR) / "data/sample/keps/weather.txt",
                  scratch / "keps" / "weather.txt");
    const auto settings = EverySetting(scratch / "keps");
    std::string lines;
    for (const auto& setting : settings)
        lines += IniLine(setting);
    WriteSettings(scratch, lines);

    for (int run = 1; run <= 3; ++run) {
        const auto result = RunKestrava(scratch, {pass.string(), "-close"});
        // Done; Boundaries are on, and this small pass without a recording time
        // in its name cannot be located, which the status says.
        ASSERT_EQ(result.status, 3) << "run " << run << "\n" << result.output;
        // The Kepler folder was found, so it was read as stored.
        EXPECT_EQ(result.output.find("Kepler data wasn't found"), std::string::npos)
            << "run " << run << "\n"
            << result.output;
        // The save list was read: only its two products (as BMP, OutputFormat 1).
        EXPECT_TRUE(fs::exists(scratch / "pass_64.RGB122.bmp")) << "run " << run;
        EXPECT_TRUE(fs::exists(scratch / "pass_64.thermal.bmp")) << "run " << run;
        EXPECT_FALSE(fs::exists(scratch / "pass_64.remapped.bmp")) << "run " << run;
        const auto stored = ReadIniValues(SettingsFile(scratch));
        for (const auto& setting : settings) {
            const auto found = stored.find(setting.name);
            ASSERT_NE(found, stored.end()) << setting.name << " after run " << run;
            EXPECT_EQ(found->second, setting.value) << setting.name << " after run " << run;
        }
    }
}

TEST(SettingsRun, GarbageOrOutOfRangeValuesAreReadAsTheDefaultsWithAWarning) {
    // Fault: a garbage save list saved nothing with exit 0, and
    // OutputFormat=2147483648 came back as -2147483648.
    const auto scratch = Scratch("garbage");
    const auto pass = WritePass(scratch, true);
    WriteSettings(scratch,
                  "OutputFormat=2147483648\nSaveImageList=qwerty\nHistoStrengthIR=strong\n");
    const auto errors = scratch / "errors.txt";
    const auto run =
        RunProgram(KestravaProgram(), {pass.string(), "-close"}, errors, RunEnvironment(scratch));
    EXPECT_EQ(run.status, 0);
    const std::string output = ReadText(errors);
    for (const char* warning :
         {"Setting OutputFormat: the stored value '2147483648' is not a whole number from 0 to 2; "
          "the default 0 is used",
          "Setting SaveImageList: 'qwerty' names none of the products; every product is saved",
          "Setting HistoStrengthIR: the stored value 'strong' is not a whole number from 0 to 4; "
          "the default 3 is used"})
        EXPECT_NE(output.find(warning), std::string::npos) << warning << "\n" << output;
    for (const char* suffix : kProductSuffixes)
        EXPECT_TRUE(fs::exists(scratch / (std::string("pass_64.") + suffix + ".bmp"))) << suffix;
    const auto stored = ReadIniValues(SettingsFile(scratch));
    EXPECT_EQ(stored.at("OutputFormat"), "0");
    EXPECT_EQ(stored.at("HistoStrengthIR"), "3");
}

TEST(SettingsRun, AListWrittenWithoutQuotesIsReadAsItsItems) {
    const auto scratch = Scratch("unquoted");
    const auto pass = WritePass(scratch, true);
    WriteSettings(scratch, "SaveImageList=RGB-122, Thermal\n");
    const auto run = RunKestrava(scratch, {pass.string(), "-close"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(fs::exists(scratch / "pass_64.RGB122.bmp"));
    EXPECT_TRUE(fs::exists(scratch / "pass_64.thermal.bmp"));
    EXPECT_FALSE(fs::exists(scratch / "pass_64.remapped.bmp"));
}

TEST(SettingsRun, ARunThatChangesNothingLeavesTheSettingsFileAlone) {
    // Fault: the settings file was rewritten for every setting at every exit.
    const auto scratch = Scratch("unchanged");
    const auto pass = WritePass(scratch, true);
    ASSERT_EQ(RunKestrava(scratch, {pass.string(), "-close"}).status, 0);
    struct stat before {};
    ASSERT_EQ(::stat(SettingsFile(scratch).c_str(), &before), 0);
    const std::string text = ReadText(SettingsFile(scratch));
    ASSERT_EQ(RunKestrava(scratch, {pass.string(), "-close"}).status, 0);
    struct stat after {};
    ASSERT_EQ(::stat(SettingsFile(scratch).c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(ReadText(SettingsFile(scratch)), text);
}

namespace kestrava::test {
namespace {

// Fault: a settings file its owner may not read fell back to the defaults in
// silence (ten products saved instead of the one chosen), and was then
// written over.
TEST(SettingsRun, AnUnreadableSettingsFileIsSaidAndNeverWrittenOver) {
    const auto scratch = Scratch("unreadable-settings");
    const auto pass = WritePass(scratch, false);
    WriteSettings(scratch, "SaveImageList=RGB-122\n");
    const std::string text = ReadText(SettingsFile(scratch));
    fs::permissions(SettingsFile(scratch), fs::perms::none);
    const auto run = RunKestrava(scratch, {pass.string(), "-close"});
    fs::permissions(SettingsFile(scratch), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_NE(run.output.find("cannot be read (no read permission); the defaults are used and "
                              "nothing is saved"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(ReadText(SettingsFile(scratch)), text) << "never written over";
}

// Fault: an empty SaveImageList saved nothing and the run exited 0.
TEST(SettingsRun, AnEmptySaveListIsSaidAndSavingNothingFails) {
    const auto scratch = Scratch("empty-save-list");
    const auto pass = WritePass(scratch, false);
    WriteSettings(scratch, "SaveImageList=\n");
    const int before = CountFiles(scratch);
    const auto run = RunKestrava(scratch, {pass.string(), "-close"});
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("Setting SaveImageList is empty: no product is saved"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("kestrava: " + pass.string() + ": no product saved"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(CountFiles(scratch), before);
}

} // namespace
} // namespace kestrava::test
