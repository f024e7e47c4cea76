// Settings across runs of the real program: what one run finds in the settings
// file is what the next runs find, whatever the runs did in between.

#include "CliSupport.h"

#include <gtest/gtest.h>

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
        ASSERT_EQ(result.status, 0) << "run " << run << "\n" << result.output;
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
