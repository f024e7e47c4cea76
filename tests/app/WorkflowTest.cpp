// SPDX-License-Identifier: GPL-3.0-or-later
#include "Fixtures.h"
#include "app/core/PassWorkflow.h"
#include "imaging/ThermalColour.h"
#include "platform/FileIO.h"

#include <chrono>
#include <fcntl.h>
#include <future>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace kestrava;
using namespace kestrava::test;
using ::testing::ElementsAre;
namespace fs = std::filesystem;

namespace {

// The run options of a command line.
TRunOptions Options(const std::vector<std::string>& parameters) {
    // Keeps the options alone and drops the rest of the parser's result.
    return ParseCommandLine(parameters).options;
}

// In small letters because the bench names its program file "kestrava". The key follows the
// program name exactly, so the two have to change together.
const std::string kKey = "\\Software\\Quarrix\\kestrava";

// A program folder, a store, a message collector and a fixed clock.
struct TBench {
    // The environment is filled with the addresses of the bench's own members, so a copied bench
    // would still point into the first one. A workflow writes its settings to the store when it is
    // released and therefore has to be declared after the bench.
    explicit TBench(const std::string& name) : folder(ScratchFolder(name)) {
        fs::create_directories(folder / "bin");
        environment.programFile = (folder / "bin" / "kestrava").string();
        environment.store = &store;
        environment.messages = &messages;
        environment.clock = &clock;
        environment.version = "1.2.3.4";
    }
    fs::path folder;
    TMemorySettingsStore store;
    TCollectingMessageSink messages;
    // A count of days from 1899-12-30: 45352 is 2024-03-01, and 0.425 of a day is 10.2 hours,
    // which is 10:12.
    TFixedClock clock{45352.42500}; // 2024-03-01 10:12 UTC
    TWorkflowEnvironment environment;
};

// A channel set of 16 x 12 pixels in folder/pass_6x.bmp.
fs::path WritePass(const fs::path& folder, bool with68, const std::string& base = "pass") {
    // Each channel has its own pattern, so a test can tell from a pixel which channel it came
    // from: 64 rises by 10 per column, 65 by 20 per line, 66 is 90 throughout. The largest value
    // is 20 * 11 = 220, which fits a byte. The path of channel 64 is returned, as that is the file
    // the tests open.
    const auto c64 = WriteChannel(
        folder, base, 64, MakeChannel(16, 12, [](int x, int) { return 10 * x; }), "10:12:33.500");
    WriteChannel(
        folder, base, 65, MakeChannel(16, 12, [](int, int y) { return 20 * y; }), "10:12:33.500");
    WriteChannel(
        folder, base, 66, MakeChannel(16, 12, [](int, int) { return 90; }), "10:12:33.500");
    // Channel 68 makes it a thermal pass. Its values rise along both axes, from 100 to 100 + 15 +
    // 11 = 126, so a shift in either direction changes the pixel.
    if (with68)
        WriteChannel(folder,
                     base,
                     68,
                     MakeChannel(16, 12, [](int x, int y) { return 100 + x + y; }),
                     "10:12:33.500");
    return c64;
}

// Returns the names in sorted order, since a directory is walked in no particular order. Empty
// text to look for matches every name.
std::vector<std::string> Files(const fs::path& folder, const std::string& containing) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const auto name = entry.path().filename().string();
        if (name.find(containing) != std::string::npos) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Compares whole lines; a line that merely contains the text does not count.
bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

} // namespace

TEST(Workflow, CreationTitleAndFirstLogLine) {
    TBench bench("creation");
    TPassWorkflow workflow(bench.environment);
    EXPECT_EQ(workflow.Title(), "Kestrava  \u2014  V1.2.3.4");
    // All eleven tabs are there before a pass is loaded.
    EXPECT_EQ(workflow.Tabs().size(), 11u);
    workflow.FirstShow();
    ASSERT_FALSE(workflow.Log().Lines().empty());
    EXPECT_EQ(workflow.Log().Lines()[0],
              "2024-03-01 10:12 UTC  \u2014 Starting Kestrava  \u2014  V1.2.3.4");
}

// The names fail for different reasons: some have a channel number that is not accepted, and
// PASS_64.JPG has a good number but the wrong type.
TEST(Workflow, RefusedNamesShowTheBoxAndProcessNothing) {
    TBench bench("refused");
    for (const char* name : {"x_125.bmp", "pass.s_123.jpg", "PASS_64.JPG", "a_122.bmp"}) {
        // The file really exists, so a refusal can only come from its name and not from a failed
        // search for it.
        WriteText(bench.folder / name, "x");
        TPassWorkflow workflow(bench.environment);
        // Creating the workflow may already have shown a box, which would spoil the count below.
        bench.messages.messages.clear();
        EXPECT_FALSE(workflow.ProcessFile((bench.folder / name).string(), kTabRemapped)) << name;
        ASSERT_EQ(bench.messages.messages.size(), 1u) << name;
        EXPECT_EQ(bench.messages.messages[0].caption, "File name or type not supported");
        EXPECT_EQ(bench.messages.messages[0].text,
                  std::string("File:  ") + name +
                      "  isn't supported.\r\n\r\nPlease use a 64 65 66 or 68 .BMP file instead.");
        EXPECT_TRUE(workflow.CurrentFile().empty());
        EXPECT_EQ(workflow.Tabs().size(), 11u);
    }
}

// The name itself is acceptable, so this gets past the name check and fails because the file is
// absent. That gives a plain false, with no box and no current file.
TEST(Workflow, MissingFileReturnsFalseSilently) {
    TBench bench("missing");
    TPassWorkflow workflow(bench.environment);
    bench.messages.messages.clear(); // the start-up Kepler check's
    EXPECT_FALSE(workflow.ProcessFile((bench.folder / "absent_64.bmp").string(), kTabRemapped));
    EXPECT_TRUE(bench.messages.messages.empty());
    EXPECT_TRUE(workflow.CurrentFile().empty());
}

TEST(Workflow, ThermalPassGivesElevenTabsAndTheLogLines) {
    TBench bench("thermal");
    const auto file = WritePass(bench.folder, true);
    TPassWorkflow workflow(bench.environment);
    ASSERT_TRUE(workflow.ProcessFile(file.string(), kTabRemapped));
    EXPECT_EQ(workflow.Tabs().size(), 11u);
    EXPECT_EQ(workflow.CurrentTab(), kTabRemapped);
    const auto& lines = workflow.Log().Lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Data has thermal image, or user forced \"thermal\"");
    EXPECT_EQ(lines[1], "Source image loaded: " + file.string());
    EXPECT_EQ(lines.back(), "Data has thermal image, or user forced \"thermal\"");
    const TExtBitmap& source = workflow.Image(kTabSource);
    // Red is channel 68, lined up by the default infrared offsets (-4 lines,
    // +2 pixels): Source pixel (x, y) shows its pixel (x + 2, y - 4).
    EXPECT_EQ(source.ScanLine(7)[3 * 5 + 2], 100 + 7 + 3);
    EXPECT_EQ(source.ScanLine(3)[3 * 5 + 2], 0); // no thermal line there
    EXPECT_EQ(workflow.ThermalData(kTabSource), (TPixelRect{0, 4, 14, 12}));
    EXPECT_EQ(workflow.Image(kTabInfrared).Width(), 16);
}

// Asking for the Thermal tab on a pass without channel 68 must end on one of the seven tabs that
// remain. With AutoThermal off the tabs stay at eleven and channel 66 supplies the red.
TEST(Workflow, WithoutSixtyEightSevenTabsUnlessAutoThermalIsOff) {
    TBench bench("seven");
    const auto file = WritePass(bench.folder, false);
    {
        TPassWorkflow workflow(bench.environment);
        ASSERT_TRUE(workflow.ProcessFile(file.string(), kTabThermal));
        EXPECT_EQ(workflow.Tabs().size(), 7u);
        EXPECT_LT(workflow.CurrentTab(), 7);
    }
    // Stored after the first workflow is gone, so that the settings it writes on release cannot
    // replace this 0.
    bench.store.WriteInteger(kKey, "AutoThermal", 0);
    TPassWorkflow workflow(bench.environment);
    ASSERT_TRUE(workflow.ProcessFile(file.string(), kTabRemapped));
    EXPECT_EQ(workflow.Tabs().size(), 11u);
    EXPECT_EQ(workflow.Image(kTabRemapped).ScanLine(0)[2], 90); // red = channel 66
}

// A failure part of the way through must turn into a false result and three closing log lines: the
// stage, the reason and the outcome. No box appears.
TEST(Workflow, ExceptionInThePipelineIsLoggedAndReported) {
    TBench bench("exception");
    const auto file = WritePass(bench.folder, true);
    WriteText(bench.folder / "pass_65.bmp", "BM truncated"); // has a .stat, cannot be decoded
    TPassWorkflow workflow(bench.environment);
    bench.messages.messages.clear(); // the start-up Kepler check's
    EXPECT_FALSE(workflow.ProcessFile(file.string(), kTabRemapped));
    const auto& lines = workflow.Log().Lines();
    // Guards the indexing from the end: the size is unsigned, so subtracting 3 from a shorter log
    // would wrap to a huge index.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 3], "Exception after applying LUTs");
    // Fault: the reason was dropped. It follows, naming the file and why.
    const std::string reason =
        "  " + (bench.folder / "pass_65.bmp").string() + ": BMP file is truncated";
    // rfind with position 0 tests whether the line begins with the reason; more text may follow
    // it.
    EXPECT_EQ(lines[lines.size() - 2].rfind(reason, 0), 0u) << lines[lines.size() - 2];
    EXPECT_EQ("  " + workflow.LastFailure(), lines[lines.size() - 2]);
    EXPECT_EQ(lines.back(), "Result after changing tab is False!");
    // The eleven tabs of the start have shrunk to seven, although the pass has its channel 68.
    EXPECT_EQ(workflow.Tabs().size(), 7u);
    EXPECT_TRUE(bench.messages.messages.empty());
}

TEST(CommandLine, ThermalSwitchSelectsTheThermalTab) {
    TBench bench("switch");
    const auto file = WritePass(bench.folder, true);
    TPassWorkflow workflow(bench.environment);
    // Both tab switches are given, and -thermal is the one that takes effect although -infrared
    // comes after it.
    const auto outcome =
        workflow.HandleCommandLine(Options({file.string(), "-thermal", "-infrared", "-close"}));
    EXPECT_TRUE(outcome.fileGiven && outcome.processed);
    EXPECT_EQ(workflow.CurrentTab(), kTabThermal);
    EXPECT_EQ(workflow.Log().Lines().front(), "Command-line file: " + file.string());
}

// A pass without thermal data gives the six visible products, and for each of the other four a log
// line says why it was not saved.
TEST(Saving, ProductNamesAndTheThermalIndexLines) {
    TBench bench("save");
    const auto file = WritePass(bench.folder, false);
    const auto out = bench.folder / "out";
    fs::create_directory(out);
    TPassWorkflow workflow(bench.environment);
    workflow.HandleCommandLine(Options({file.string(), "/out=" + out.string()}));
    // CloseRequest does the saving and returns an error if a write failed, so an empty result is
    // the good outcome.
    ASSERT_FALSE(workflow.CloseRequest());
    // Sorted by byte value, which puts the capital R of RGB before the small r of remapped.
    EXPECT_THAT(Files(out, ""),
                ElementsAre("pass_64.RGB122.bmp",
                            "pass_64.RGB123.bmp",
                            "pass_64.RGB124.bmp",
                            "pass_64.RGB211.bmp",
                            "pass_64.remapped.bmp",
                            "pass_64.vegetation.bmp"));
    // Positions 6 to 9 of the save list are Infrared, Thermal, False-colour and Day/Night.
    for (int index = 6; index <= 9; ++index)
        EXPECT_TRUE(
            Contains(workflow.Log().Lines(),
                     "Index:  " + std::to_string(index) + "  required thermal data absent"));
    TExtBitmap saved;
    saved.LoadFromFile(out / "pass_64.remapped.bmp");
    EXPECT_EQ(saved.Width(), 16);
    EXPECT_EQ(saved.PixelFormat(), TPixelFormat::pf24bit);
}

TEST(Saving, UncheckedEntriesJpegAndTheChannelFolderFallback) {
    TBench bench("savejpeg");
    const auto file = WritePass(bench.folder, true);
    // Settings are stored before the workflow is created, because it reads them at that point.
    bench.store.WriteString(kKey, "SaveImageList", "RGB-211,InfraRed");
    bench.store.WriteInteger(kKey, "OutputFormat", 2);
    TPassWorkflow workflow(bench.environment);
    // An output folder that does not exist: the products go beside the channel file.
    workflow.HandleCommandLine(Options({file.string(), "/out=" + (bench.folder / "nowhere").string()}));
    ASSERT_FALSE(workflow.CloseRequest());
    // Output format 2 gives JPEG files. The name in the file differs from the caption: Infrared is
    // saved as infra-red.
    EXPECT_THAT(Files(bench.folder, ".jpg"),
                ElementsAre("pass_64.RGB211.jpg", "pass_64.infra-red.jpg"));
    EXPECT_TRUE(Contains(workflow.Log().Lines(), "Index:  0  save option unchecked"));
}

TEST(Saving, CrispenRemappedSharpensOnlyTheSavedFile) {
    TBench bench("crispen");
    const auto file = WritePass(bench.folder, false);
    bench.store.WriteString(kKey, "SaveImageList", "Remapped");
    bench.store.WriteInteger(kKey, "CrispenRemappedOnSave", 1);
    TPassWorkflow workflow(bench.environment);
    ASSERT_TRUE(workflow.ProcessFile(file.string(), kTabRemapped));
    // A copy, not a reference, so that it keeps the pixels as they were before closing.
    const TExtBitmap before = workflow.Image(kTabRemapped);
    ASSERT_FALSE(workflow.CloseRequest());
    TExtBitmap saved;
    saved.LoadFromFile(bench.folder / "pass_64.remapped.bmp");
    // Sharpening the copy gives the expected pixels. They can be compared exactly because the
    // default output is BMP, which loses nothing as JPEG would.
    TExtBitmap sharpened = before;
    sharpened.Sharpen();
    // This form of std::equal reads as many bytes from the second image as the first one has, so
    // both must have the same size.
    EXPECT_TRUE(
        std::equal(saved.Pixels().begin(), saved.Pixels().end(), sharpened.Pixels().begin()));
    // The picture in memory has to be unchanged: the sharpening is done for the file alone.
    EXPECT_TRUE(std::equal(before.Pixels().begin(),
                           before.Pixels().end(),
                           workflow.Image(kTabRemapped).Pixels().begin()));
}

TEST(Saving, OnlyTheLastPassIsSavedAndNothingBeforeAnyPass) {
    TBench bench("lastpass");
    const auto a = WritePass(bench.folder, false, "a");
    const auto b = WritePass(bench.folder, false, "b");
    bench.store.WriteString(kKey, "SaveImageList", "Remapped");
    {
        // Closing before any pass has been processed is no error and writes no product.
        TPassWorkflow idle(bench.environment);
        EXPECT_FALSE(idle.CloseRequest());
        EXPECT_TRUE(Files(bench.folder, "remapped").empty());
    }
    TPassWorkflow workflow(bench.environment);
    // The images in memory belong to one pass at a time, so processing b replaces those of a and
    // the close saves b alone.
    workflow.ProcessFile(a.string(), kTabRemapped);
    workflow.ProcessFile(b.string(), kTabRemapped);
    ASSERT_FALSE(workflow.CloseRequest());
    EXPECT_THAT(Files(bench.folder, "remapped"), ElementsAre("b_64.remapped.bmp"));
}

// Products are written in list order and the first failure ends the saving. RGB-122 comes before
// the blocked file and has to exist; RGB-124 comes after it and has to keep its earlier content.
TEST(Saving, AFailedWriteStopsSavingAndKeepsEarlierFiles) {
    TBench bench("savefail");
    const auto file = WritePass(bench.folder, false);
    TPassWorkflow workflow(bench.environment);
    ASSERT_TRUE(workflow.ProcessFile(file.string(), kTabRemapped));
    // A folder where RGB-123 would go: that write fails, the ones before stay.
    fs::create_directory(bench.folder / "pass_64.RGB123.bmp");
    // The text marks the file: had saving gone on past the failure, it would have been replaced by
    // a picture.
    WriteText(bench.folder / "pass_64.RGB124.bmp", "earlier file");
    const auto error = workflow.CloseRequest();
    ASSERT_TRUE(error);
    EXPECT_EQ(fs::path(error->file).filename(), "pass_64.RGB123.bmp");
    EXPECT_FALSE(error->reason.empty());
    EXPECT_TRUE(fs::exists(bench.folder / "pass_64.RGB122.bmp"));
    const auto kept = ReadWholeFile(bench.folder / "pass_64.RGB124.bmp");
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "earlier file");
}

TEST(Saving, FolderIsWritable) {
    const auto folder = ScratchFolder("writable");
    EXPECT_TRUE(FolderIsWritable(folder.string()));
    EXPECT_FALSE(FolderIsWritable((folder / "absent").string()));
    // The test for writing must leave nothing behind in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 0);
    // The channel file gives its base name and not its folder; its extension is replaced by the
    // product's, and the last argument chooses jpg over bmp. A folder that already ends in a slash
    // gets no second one, and a name without an extension is used whole.
    EXPECT_EQ(ProductFileName("/d", "/p/pass_64.bmp", ".RGB211", true), "/d/pass_64.RGB211.jpg");
    EXPECT_EQ(ProductFileName("/d/", "/p/noext", ".thermal", false), "/d/noext.thermal.bmp");
}

// The number of log lines shows whether the pass ran again, since a run adds lines and setting the
// same value adds none.
TEST(Triggers, HistogramStrengthReRunsOnlyOnChange) {
    TBench bench("strength");
    const auto file = WritePass(bench.folder, true);
    TPassWorkflow workflow(bench.environment);
    ASSERT_TRUE(workflow.ProcessFile(file.string(), kTabInfrared));
    // Kept as a number, since the log it is taken from goes on growing.
    const auto linesBefore = workflow.Log().Lines().size();
    workflow.SetHistogramStrength(3); // already Normal: nothing re-runs
    EXPECT_EQ(workflow.Log().Lines().size(), linesBefore);
    EXPECT_TRUE(workflow.KeepScrollPosition());
    workflow.SetHistogramStrength(4);
    EXPECT_GT(workflow.Log().Lines().size(), linesBefore);
    EXPECT_EQ(workflow.HistoStrengthIR(), 4);
    EXPECT_EQ(bench.store.ReadInteger(kKey, "HistoStrengthIR"), 4); // written at once
    EXPECT_FALSE(workflow.KeepScrollPosition());
}

TEST(Triggers, ReadoutUsesRemappedAndTheTemperatureTable) {
    TBench bench("readout");
    const auto file = WritePass(bench.folder, true);
    TPassWorkflow workflow(bench.environment);
    ASSERT_TRUE(workflow.ProcessFile(file.string(), kTabThermal));
    const std::string text = workflow.PixelReadout(5, 7);
    // The values come from the remapped image although the Thermal tab is open: red is 100 + (5 +
    // 2) + (7 - 4) = 110, green is 20 * 7 = 140 and blue is 10 * 5 = 50.
    EXPECT_EQ(text.rfind("Thermal - R:110, G:140, B:50  ~", 0), 0u) << text;
    EXPECT_NE(text.find("(at X:5  Y:7)"), std::string::npos);
    // The rows and columns the infrared offsets leave without thermal data.
    for (const auto& [x, y] : {std::pair{5, 3}, std::pair{15, 7}}) {
        // Pixel (5, 3) would need thermal line -1 and pixel (15, 7) thermal column 17. The readout
        // then says so in place of the red value and gives no temperature.
        const std::string none = workflow.PixelReadout(x, y);
        EXPECT_EQ(none.rfind("Thermal - R: no data, G:", 0), 0u) << none;
        EXPECT_EQ(none.find("\u00b0C"), std::string::npos) << none;
    }
    // Column 16 is the first one outside a 16 pixel wide image, and the readout is empty there.
    EXPECT_EQ(workflow.PixelReadout(16, 0), "");
}

TEST(Workflow, BadLookupFilesAreLoggedAndNeverCrash) {
    TBench bench("badclut");
    const auto file = WritePass(bench.folder, true);
    // The program's own folder, where the workflow looks for lookup tables.
    const auto bin = bench.folder / "bin";
    // Not a BMP, truncated, and the wrong size; none is listed as valid.
    WriteText(bin / "CLUT_a.bmp", "not a bitmap at all");
    const TExtBitmap good(256, 256, TPixelFormat::pf24bit);
    auto bytes = good.EncodeBmp();
    // Half of a valid file: the header still looks right, but pixels are lacking.
    bytes.resize(bytes.size() / 2);
    WriteFileAtomically(bin / "CLUT_b.bmp", bytes);
    // One line short of the 256 x 256 a lookup table must have, while being a valid bitmap
    // otherwise.
    TExtBitmap(256, 255, TPixelFormat::pf24bit).SaveToFile(bin / "CLUT_c.bmp");
    TPassWorkflow workflow(bench.environment);
    bench.messages.messages.clear();
    workflow.FirstShow();
    EXPECT_TRUE(workflow.LookupTables().empty());
    ASSERT_EQ(bench.messages.messages.size(), 1u);
    EXPECT_EQ(bench.messages.messages[0].text.rfind("Warning - no colour lookup tables found!", 0),
              0u);

    // A table of the wrong size is logged and left unused, and the run succeeds. A file that
    // cannot be decoded raises an exception, which makes the run fail.
    struct Row {
        const char* caption;
        bool succeeds;
        std::string line;
    } rows[] = {
        {"CLUT_c",
         true,
         "Apply LUT: Palette in wrong format (256 x 256): " + (bin / "CLUT_c.bmp").string()},
        {"CLUT_a", false, "Exception after applying LUTs"},
        {"CLUT_b", false, "Exception after applying LUTs"},
    };
    // Gives the workflow a current pass first, as choosing a table works by running that pass
    // again.
    workflow.ProcessFile(file.string(), kTabRemapped);
    for (const auto& row : rows) {
        workflow.SelectColourTable(row.caption); // re-runs the pass
        EXPECT_EQ(workflow.LastRunSucceeded(), row.succeeds) << row.caption;
        EXPECT_TRUE(Contains(workflow.Log().Lines(), row.line)) << row.caption;
        // The infrared image stays at 8 bits in all three cases, so no colours were applied to it.
        EXPECT_EQ(workflow.Image(kTabInfrared).PixelFormat(), TPixelFormat::pf8bit) << row.caption;
    }
}

TEST(Workflow, KeplerFolderIsNotErasedByCreationOrRelease) {
    // Fault: the start-up read moved the folder out of a temporary setting
    // object, which then wrote the emptied value back.
    TBench bench("keplerkept");
    bench.store.WriteString(kKey, "KeplerPath", (bench.folder / "keps").string() + "/");
    {
        TPassWorkflow workflow(bench.environment);
        EXPECT_EQ(workflow.KeplerFolder().rfind((bench.folder / "keps").string(), 0), 0u);
        // Checked while the workflow is alive and again after its release, since either step could
        // write the setting back.
        EXPECT_EQ(bench.store.ReadString(kKey, "KeplerPath"),
                  (bench.folder / "keps").string() + "/");
    }
    EXPECT_EQ(bench.store.ReadString(kKey, "KeplerPath"), (bench.folder / "keps").string() + "/");
}

// The start-up Kepler check once looked only for METEOR-M2 3 (57166): a
// folder of METEOR-M 2 or METEOR-M2 4 elements gave "no Keplers found"
// whatever the setup chose.
TEST(Workflow, StartupKeplerCheckLooksForTheSatelliteChosenInTheSetup) {
    // Element sets by satellite number: a name line followed by the two element lines. The rows
    // below choose which one is put in the folder.
    const std::map<std::string, std::string> sets = {
        {"40069",
         "METEOR-M 2\n1 40069U 14037A   25321.89918802  .00000273  00000+0  14439-3 0  9997\n"
         "2 40069  98.4875 300.4393 0004729 296.6766  63.3927 14.21373019589304\n"},
        {"57166",
         "METEOR-M2 3\n1 57166U 23091A   25321.88854569  .00000045  00000+0  38316-4 0  9999\n"
         "2 57166  98.6416  15.8575 0004974  71.3037 288.8681 14.24021810124446\n"},
        {"59051",
         "METEOR-M2 4\n1 59051U 24039A   25321.87390170  .00000074  00000+0  52721-4 0  9997\n"
         "2 59051  98.6728 279.1775 0008084  64.8254 295.3761 14.22395853 89225\n"},
    };
    // The satellite is the stored setting, counted from 0: 40069, 57166, 59051. The last three
    // rows put another satellite's elements in the folder, and those must not count as found.
    struct Row {
        int satellite;
        const char* inFolder;
        bool found;
    } rows[] = {
        {0, "40069", true},
        {2, "59051", true},
        {1, "57166", true},
        {1, "40069", false},
        {0, "57166", false},
        {2, "40069", false},
    };
    for (const Row& row : rows) {
        TBench bench("keplerchoice");
        const fs::path keps = bench.folder / "keps";
        fs::create_directories(keps);
        WriteFileAtomically(keps / "weather.txt", sets.at(row.inFolder));
        bench.store.WriteString(kKey, "KeplerPath", keps.string() + "/");
        bench.store.WriteInteger(kKey, "Satellite", row.satellite);
        // Creation alone is enough, as the check for elements runs there; FirstShow is not needed.
        const TPassWorkflow workflow(bench.environment);
        const std::string what =
            "satellite " + std::to_string(row.satellite) + ", folder of " + row.inFolder;
        EXPECT_EQ(workflow.KeplerDataFound(), row.found) << what;
        // Looks for the one caption among whatever messages were shown, so other boxes do not
        // disturb the check.
        bool box = false;
        for (const auto& m : bench.messages.messages)
            box |= m.caption == "Sorry, but no Keplers found, so no boundaries";
        EXPECT_EQ(box, !row.found) << what;
    }
}

TEST(Saving, AFailedPassSavesNothingAndLeavesEarlierProducts) {
    // Fault: closing after a failed pass saved the previous pass's pictures (or
    // empty ones) under the failed pass's names.
    TBench bench("failedpass");
    const auto a = WritePass(bench.folder, true, "a");
    const auto b = WritePass(bench.folder, true, "b");
    WriteText(bench.folder / "b_65.bmp", "BM truncated");
    WriteText(bench.folder / "b_64.remapped.bmp", "earlier product");
    TPassWorkflow workflow(bench.environment);
    // A good pass comes first, so that finished pictures are in memory when the next pass fails.
    // Without them the test could not show that they stay unsaved.
    ASSERT_TRUE(workflow.ProcessFile(a.string(), kTabRemapped));
    EXPECT_FALSE(workflow.ProcessFile(b.string(), kTabRemapped));
    // Having nothing to save is not a write error, so the result is empty; the log tells that the
    // pass failed.
    EXPECT_FALSE(workflow.CloseRequest());
    // The pass's two input files and the earlier product, with nothing added.
    EXPECT_THAT(Files(bench.folder, "b_64."),
                ElementsAre("b_64.bmp", "b_64.remapped.bmp", "b_64.stat"));
    const auto kept = ReadWholeFile(bench.folder / "b_64.remapped.bmp");
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "earlier product");
    EXPECT_TRUE(Files(bench.folder, "a_64.").size() == 2u); // a's products were never asked for
    EXPECT_TRUE(Contains(workflow.Log().Lines(),
                         "Nothing saved: the last pass failed (" + b.string() + ")"));
}

TEST(Workflow, AStationsFifoIsNamedInTheLogInsteadOfBlockingTheStart) {
    TBench bench("stationsfifo");
    const auto stations = bench.folder / "bin" / kStationsFileName;
    // Opening a FIFO for reading normally waits until somebody opens it for writing, so a plain
    // open of the stations file would hang the start.
    ASSERT_EQ(::mkfifo(stations.c_str(), 0600), 0);
    // On a thread of its own, so that a start that blocks fails the test
    // (a writer then releases the FIFO).
    auto done = std::make_shared<std::promise<std::vector<std::string>>>();
    // The thread holds its own share of the promise, so that lives as long as needed. The bench is
    // taken by reference, so the test must not return while the thread still uses it.
    std::thread([done, &bench] {
        std::vector<std::string> lines;
        {
            TPassWorkflow workflow(bench.environment);
            workflow.FirstShow();
            lines = workflow.Log().Lines();
        } // released (its settings written) before the test may end
        // Set after the inner block, because the workflow writes to the bench's store when it is
        // released. Once the result is ready the thread no longer touches the bench.
        done->set_value(lines);
    }).detach();
    auto result = done->get_future();
    if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ::close(::open(stations.c_str(), O_WRONLY | O_NONBLOCK));
        // FAIL returns from the test and so destroys the bench, which makes it necessary to wait
        // for the thread before that. Opening the FIFO for writing has let a blocked reader go on,
        // and O_NONBLOCK keeps that open from blocking in turn.
        result.wait();
        FAIL() << "the start blocked on the FIFO";
    }
    const auto lines = result.get();
    EXPECT_NE(std::find(lines.begin(),
                        lines.end(),
                        "Stations not read: " + stations.string() + ": is not a regular file"),
              lines.end());
}

TEST(Workflow, LostLinesAreFilledWithTheFillSwitchOrTheSetting) {
    // Either the switch or the setting is enough to turn the filling on; the first row has
    // neither.
    struct Row {
        std::vector<std::string> extra;
        bool setting;
        bool filled;
    } rows[] = {{{}, false, false}, {{"-fill"}, false, true}, {{}, true, true}};
    for (const auto& row : rows) {
        TBench bench("fill");
        const auto file = WritePass(bench.folder, false);
        if (row.setting) bench.store.WriteInteger(kKey, "FillLostLines", 1);
        TPassWorkflow workflow(bench.environment);
        std::vector<std::string> parameters = {file.string()};
        parameters.insert(parameters.end(), row.extra.begin(), row.extra.end());
        ASSERT_TRUE(workflow.HandleCommandLine(Options(parameters)).processed);
        const auto& lines = workflow.Log().Lines();
        // This pass has lost no lines, so the counts are 0. The line itself is the sign that the
        // step ran, and it has to appear exactly once.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "Channel 64: 0 lost line(s) filled in 0 gap(s)"),
                  row.filled ? 1 : 0)
            << row.setting;
    }
}

TEST(Workflow, SettingsAreWrittenOnceAtExitAndOnlyWhenSomethingChanged) {
    // Fault: every settings object rewrote the settings file on its own at
    // exit, also when nothing had changed.
    struct TCountingStore : TMemorySettingsStore {
        bool WriteInteger(const std::string& k, const std::string& n, std::int32_t v) override {
            ++writes;
            return TMemorySettingsStore::WriteInteger(k, n, v);
        }
        bool
        WriteString(const std::string& k, const std::string& n, const std::string& v) override {
            ++writes;
            return TMemorySettingsStore::WriteString(k, n, v);
        }
        // A batch counts as one write however many values it holds. The qualified calls reach the
        // base class directly, so the overrides above do not count the values a second time.
        bool WriteValues(const std::string& k, const std::vector<TSettingsWrite>& w) override {
            ++writes;
            ++batches;
            for (const auto& write : w) {
                if (const auto* number = std::get_if<std::int32_t>(&write.value))
                    TMemorySettingsStore::WriteInteger(k, write.name, *number);
                else
                    TMemorySettingsStore::WriteString(
                        k, write.name, std::get<std::string>(write.value));
            }
            return true;
        }
        int writes = 0, batches = 0;
    };
    TBench bench("writeonce");
    TCountingStore store;
    // Takes the place of the bench's own store before a workflow exists, so the settings are
    // looked up in this store below.
    bench.environment.store = &store;
    const auto file = WritePass(bench.folder, true);
    int writesAtCreation = 0;
    {
        TPassWorkflow workflow(bench.environment);
        // Taken between creation and processing, to tell the writes of the two apart.
        writesAtCreation = store.writes;
        workflow.ProcessFile(file.string(), kTabRemapped);
        // Processing a pass changes no setting, so the count has to stand still.
        EXPECT_EQ(store.writes, writesAtCreation);
    }
    // The first run: the Kepler folder's write-back at creation, and every
    // setting at exit, each in one go.
    EXPECT_EQ(writesAtCreation, 1);
    // One write at creation plus one at exit. The number of batches is the same, so no value was
    // written singly.
    EXPECT_EQ(store.writes, 2);
    EXPECT_EQ(store.batches, 2);
    for (const char* name :
         {"KeplerPath", "Sharpening", "ShowBoundaries", "OutputFormat", "SaveImageList"})
        EXPECT_TRUE(store.ValueExists(kKey, name)) << name;

    // The next run changes nothing and writes nothing; a change is written.
    {
        TPassWorkflow workflow(bench.environment);
        workflow.ProcessFile(file.string(), kTabRemapped);
    }
    // The store already holds every value from the first run, so creation and exit both find
    // nothing to write.
    EXPECT_EQ(store.writes, 2);
    {
        TPassWorkflow workflow(bench.environment);
        workflow.ProcessFile(file.string(), kTabRgb122);
        workflow.SetSharpening(2); // written at once
        EXPECT_EQ(store.writes, 3);
    }
    // The change went to the store when it was made, so the exit has nothing left to add.
    EXPECT_EQ(store.writes, 3);
    EXPECT_EQ(store.ReadInteger(kKey, "Sharpening"), 2);
}

TEST(Workflow, OutOfRangeSettingsReadAsTheDefaultsWithAWarningInTheLog) {
    TBench bench("rangewarn");
    bench.store.WriteInteger(kKey, "HistoStrengthIR", 9);
    bench.store.WriteInteger(kKey, "OutputFormat", 3);
    TPassWorkflow workflow(bench.environment);
    EXPECT_EQ(workflow.HistoStrengthIR(), 3);
    EXPECT_EQ(workflow.Options().OutputFormat(), 0);
    // The values are read at creation, before the window is shown; the warnings are looked for in
    // the log after FirstShow.
    workflow.FirstShow();
    EXPECT_TRUE(Contains(workflow.Log().Lines(),
                         "Setting HistoStrengthIR: the stored value '9' is not a whole number from "
                         "0 to 4; the default 3 is used"));
    EXPECT_TRUE(Contains(workflow.Log().Lines(),
                         "Setting OutputFormat: the stored value '3' is not a whole number from 0 "
                         "to 2; the default 0 is used"));
}

namespace {

// Channel values that tell every pixel apart and stay clear of the black rule
// of RGB-124 (255 in 64 or 65).
int Ch64(int x, int y) {
    // The remainder of 250 is at most 249, so the value 255 cannot occur.
    return (7 * x + 3 * y) % 250;
}
int Ch65(int x, int y) {
    return (5 * x + 11 * y + 40) % 250;
}
// Line 9 of channel 68 the decoder lost: all zero.
int Ch68(int x, int y) {
    // The remainder of 256 covers the whole byte range, including the ends: (15, 0) gives 255 and
    // (14, 7) gives 0. That second pixel still counts as data, since its line is not entirely
    // zero.
    return y == 9 ? 0 : (13 * x + 2 * y + 60) % 256;
}

} // namespace

// Every product's pixels against the channels it is made from, on a pass
// whose channels line up exactly: with no infrared offsets every pixel has
// thermal data; with the defaults (-4 lines, +2 pixels) the thermal pixel of
// (x, y) is (x + 2, y - 4), and where there is none every product that reads
// thermal data is black, Day/Night included, while the products of the
// visible channels alone are whole.
TEST(Workflow, ProductsAgainstTheirChannelsWithAndWithoutInfraredOffsets) {
    constexpr int kWidth = 24, kHeight = 20;
    // No shift, the default shift, and one with both signs reversed, so that each edge of the
    // image loses thermal data at some point.
    struct Row {
        int lines, pixels;
    } rows[] = {{0, 0}, {-4, 2}, {3, -5}};
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "offsets " << row.lines << " " << row.pixels);
        TBench bench("against-channels");
        const auto file = WriteChannel(
            bench.folder, "pass", 64, MakeChannel(kWidth, kHeight, Ch64), "10:12:33.500");
        WriteChannel(bench.folder, "pass", 65, MakeChannel(kWidth, kHeight, Ch65), "10:12:33.500");
        WriteChannel(bench.folder, "pass", 68, MakeChannel(kWidth, kHeight, Ch68), "10:12:33.500");
        TExtBitmap(256, 256, TPixelFormat::pf24bit)
            .SaveToFile(bench.folder / "bin" / kDayNightLookupName);
        // Offsets are stored as text, unlike the integer settings below.
        bench.store.WriteString(kKey, "IRlineOffset", std::to_string(row.lines));
        bench.store.WriteString(kKey, "IRpixelOffset", std::to_string(row.pixels));
        // With sharpening and histogram strength at 0 the products keep the channel values, so
        // they can be worked out pixel by pixel.
        bench.store.WriteInteger(kKey, "Sharpening", 0);
        bench.store.WriteInteger(kKey, "HistoStrengthIR", 0);
        TPassWorkflow workflow(bench.environment);
        workflow.FirstShow();
        ASSERT_TRUE(workflow.ProcessFile(file.string(), kTabRemapped));

        const auto inversion = InfraredInversionTable();
        const auto& temperatures = workflow.TemperatureTable();
        // Reads one pixel of a 24-bit product as blue, green, red. The infrared image has one byte
        // per pixel and is therefore read directly further down.
        const auto product = [&](int tab, int x, int y) {
            const std::uint8_t* p = workflow.Image(tab).ScanLine(y) + 3 * x;
            return std::array<int, 3>{p[0], p[1], p[2]};
        };
        int withData = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                SCOPED_TRACE(::testing::Message() << "pixel " << x << ", " << y);
                const int b = Ch64(x, y), g = Ch65(x, y);
                // The offsets are added to the product's position to find the thermal one: with -4
                // and 2, pixel (5, 7) reads channel 68 at (7, 3).
                const int tx = x + row.pixels, ty = y + row.lines;
                const bool inside = tx >= 0 && tx < kWidth && ty >= 0 && ty < kHeight;
                EXPECT_EQ(workflow.ThermalData(kTabRemapped).Contains(x, y), inside);
                // The lost line lies inside the thermal rectangle but carries no data, so the
                // rectangle alone does not decide whether a pixel has a temperature.
                const bool data = inside && ty != 9;
                // One column is enough for the readout. Column 5 keeps a thermal column under all
                // three shifts (5, 7 and 0), so here it is the line that decides.
                if (x == 5) {
                    const std::string readout = workflow.PixelReadout(x, y);
                    EXPECT_EQ(readout.find("R: no data") != std::string::npos, !data) << readout;
                }
                // Without data the red of the remapped image is 0, while its blue and green keep
                // the visible channels.
                const int r = data ? Ch68(tx, ty) : 0;
                withData += data;
                const std::array<int, 3> black{0, 0, 0};
                EXPECT_EQ(product(kTabRemapped, x, y), (std::array<int, 3>{b, g, r}));
                // The digits name the sources of red, green and blue backwards in memory: 122
                // takes red and green from channel 65 and blue from 64, and 211 takes red from 65
                // and the other two from 64.
                EXPECT_EQ(product(kTabRgb122, x, y), (std::array<int, 3>{b, g, g}));
                EXPECT_EQ(product(kTabRgb211, x, y), (std::array<int, 3>{b, b, g}));
                // Inverted, so a channel value of 60 shows as 195; a pixel without data is 0 and
                // not 255.
                EXPECT_EQ(workflow.Image(kTabInfrared).ScanLine(y)[x], data ? 255 - r : 0);
                if (!data) {
                    for (int tab :
                         {kTabRgb123, kTabRgb124, kTabThermal, kTabFalseColour, kTabDayNight})
                        EXPECT_EQ(product(tab, x, y), black) << "tab " << tab;
                    continue;
                }
                EXPECT_EQ(product(kTabRgb123, x, y), (std::array<int, 3>{b, g, r}));
                // RGB-124 has the thermal value in blue, passed through the inversion table, and
                // channel 64 in red.
                const int t = inversion[static_cast<std::size_t>(r)];
                EXPECT_EQ(product(kTabRgb124, x, y), (std::array<int, 3>{t, g, b}));
                // The value 255 has no colour and stays black; lower values go through the
                // temperature table to a colour.
                const TRgbByte colour = r == 255 ? TRgbByte{}
                                                 : TempToColour(TableCelsius(temperatures, r),
                                                                kTempToColourLow,
                                                                kTempToColourHigh);
                EXPECT_EQ(product(kTabThermal, x, y),
                          (std::array<int, 3>{colour.blue, colour.green, colour.red}));
                // The brighter of channel 65 and the inverted thermal value, in all three bytes.
                // At (0, 0) without offsets these are 40 and 255 - 60 = 195, so the result is 195.
                const int m = std::max(g, 255 - r);
                EXPECT_EQ(product(kTabDayNight, x, y), (std::array<int, 3>{m, m, m}));
            }
        // Makes sure the loop did not pass by treating too many pixels as empty. The shift removes
        // columns and lines, and the lost line takes one more: 24 * 19 = 456, 22 * 15 = 330 and 19
        // * 16 = 304.
        EXPECT_EQ(withData, (kWidth - std::abs(row.pixels)) * (kHeight - std::abs(row.lines) - 1));
    }
}

// A winter pass (64, 65, 67): the tabs of Thermal and False-colour, which
// need channel 68, are hidden, and asking for one keeps the tab shown before.
TEST(Workflow, TabsOfProductsThePassCannotGiveAreHidden) {
    // Records the last set of tab flags the workflow sent. It is declared before the bench and the
    // workflow, so it outlives the workflow that calls it.
    struct TTabsView : TWorkflowView {
        std::vector<bool> shown;
        void SetTabsShown(const std::vector<bool>& tabs) override { shown = tabs; }
    } view;
    TBench bench("winter-tabs");
    // Has to be set before the workflow is created from this environment.
    bench.environment.view = &view;
    const auto file = WriteChannel(bench.folder,
                                   "pass",
                                   64,
                                   MakeChannel(16, 12, [](int x, int) { return 20 + x; }),
                                   "10:12:33.500");
    WriteChannel(bench.folder,
                 "pass",
                 65,
                 MakeChannel(16, 12, [](int, int y) { return 30 + y; }),
                 "10:12:33.500");
    // Channel 67 takes the place of 68 in this pass, which is enough for the other products that
    // need infrared.
    WriteChannel(bench.folder,
                 "pass",
                 67,
                 MakeChannel(16, 12, [](int x, int y) { return 90 + x + y; }),
                 "10:12:33.500");
    TPassWorkflow workflow(bench.environment);
    ASSERT_TRUE(workflow.ProcessFile(file.string(), kTabThermal));
    // The list keeps its eleven places with just two switched off, so a tab's number means the
    // same product as before.
    std::vector<bool> expected(11, true);
    expected[kTabThermal] = expected[kTabFalseColour] = false;
    EXPECT_EQ(view.shown, expected);
    // Thermal was asked for but is hidden, so the tab shown at the start remains.
    EXPECT_EQ(workflow.CurrentTab(), kTabSource);
    // No temperature without channel 68.
    const std::string readout = workflow.PixelReadout(5, 7);
    EXPECT_EQ(readout.find("\u00b0C"), std::string::npos) << readout;
}
