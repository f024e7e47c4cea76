// SPDX-License-Identifier: GPL-3.0-or-later
// Runs bin/kestrava as a station would: parameter 1, /out=, -close. Checks the
// exit status, standard error and the files written.

#include "CliSupport.h"
#include "imaging/ExtBitmap.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>

namespace fs = std::filesystem;
using namespace kestrava;
using namespace kestrava::test;

// Runs the real program on small passes in scratch folders and judges each run by its exit status,
// its messages and the files it leaves. A typical test writes a pass, prepares an output folder, a
// settings file or some obstacle, starts the program with -close and then inspects the folder.
// Runs within one test share that folder, so a test that repeats a run first clears the old
// products; otherwise a leftover file could satisfy a check. One test takes its pass from
// kestrava-simulate instead and measures the products with BmpWidth.
TEST(UnattendedRun, ProcessesAndSavesEveryProduct) {
    const auto scratch = Scratch("ok");
    const auto pass = WritePass(scratch, true);
    // The folder has to exist before the run: without --mkdir a missing one sends the products
    // beside the channel file and the status becomes 1.
    fs::create_directory(scratch / "out");
    const auto run =
        RunKestrava(scratch, {pass.string(), "/out=" + (scratch / "out").string(), "-close"});
    EXPECT_EQ(run.status, 0) << run.output;
    for (const char* suffix : kProductSuffixes)
        EXPECT_TRUE(fs::exists(scratch / "out" / (std::string("pass_64.") + suffix + ".bmp")))
            << suffix;
    // The log is echoed in order.
    const auto loaded = run.output.find("Source image loaded: " + pass.string());
    const auto saved = run.output.find("Saved ");
    EXPECT_NE(loaded, std::string::npos) << run.output;
    // Positions in the one output string stand for order in time: the first "Saved " must come
    // after the load message.
    EXPECT_LT(loaded, saved);
}

TEST(UnattendedRun, RefusedOrMissingFilesWriteNothingAndFail) {
    const auto scratch = Scratch("refused");
    const auto pass = WritePass(scratch, false);
    // This file exists, so the refusal has to come from its name or type and not from its absence.
    std::ofstream(scratch / "x_125.bmp") << "x";
    // Counted after x_125.bmp is made, so that the file the test itself adds is not taken for
    // output of a run.
    const int before = CountFiles(scratch);
    struct Row {
        std::string file;
        std::string reason;
    } rows[] = {
        {(scratch / "x_125.bmp").string(), "File name or type not supported"},
        {(scratch / "absent_64.bmp").string(), "no such file"},
    };
    for (const auto& row : rows) {
        const auto run = RunKestrava(scratch, {row.file, "-close"});
        EXPECT_NE(run.status, 0) << row.file;
        EXPECT_NE(run.output.find(row.reason), std::string::npos) << run.output;
        EXPECT_EQ(CountFiles(scratch), before) << row.file;
    }
}

TEST(UnattendedRun, OutputFolderFallbackIsSaidOnStandardErrorAndFails) {
    // Fault: an unusable /out= folder sent the products beside the channel
    // file without a word, and then exited 0: a station publishing from that
    // folder reported success and published nothing. They are still saved
    // beside the channel file, and the run fails with the reason.
    const auto scratch = Scratch("fallback");
    const auto pass = WritePass(scratch, false);
    // A plain file under the name given as folder: the path exists but cannot hold products, a
    // different case from the absent one.
    std::ofstream(scratch / "a-file") << "x";
    struct Row {
        std::string folder;
        std::string line; // of the log, on standard error
    } rows[] = {
        {(scratch / "absent").string(),
         "Output folder " + (scratch / "absent").string() +
             " does not exist: the products are saved beside the channel file"},
        {(scratch / "a-file").string(),
         "Output folder " + (scratch / "a-file").string() +
             " is not a folder: the products are saved beside the channel file"},
        // /proc exists but takes no files, for root too.
        {"/proc",
         "Output folder /proc/ cannot be written: the products are saved beside the channel "
         "file, in " +
             scratch.string()},
    };
    for (const auto& row : rows) {
        // Every row falls back to this same path, so the product of the row before must go or the
        // exists check below would prove nothing. In the first round there is nothing to remove,
        // which fs::remove accepts.
        fs::remove(scratch / "pass_64.remapped.bmp");
        const auto errors = scratch / "errors.txt";
        const auto run = RunProgram(KestravaProgram(),
                                    {pass.string(), "/out=" + row.folder, "-close"},
                                    errors,
                                    RunEnvironment(scratch));
        EXPECT_EQ(run.status, 1) << row.folder;
        EXPECT_TRUE(fs::exists(scratch / "pass_64.remapped.bmp")) << row.folder;
        const std::string output = ReadText(errors);
        // The added line end pins the whole end of the log line. The /proc row thereby also
        // requires the scratch folder to be named, and its folder to be shown as "/proc/" although
        // it was passed as "/proc".
        EXPECT_NE(output.find(row.line + "\n"), std::string::npos) << output;
        // Besides the log line, the program's own failure message must give the folder problem and
        // say where the products went.
        EXPECT_NE(output.find("kestrava: output folder "), std::string::npos) << output;
        EXPECT_NE(output.find(": the products were saved beside the channel file, in " +
                              scratch.string() + "\n"),
                  std::string::npos)
            << output;
    }
}

TEST(UnattendedRun, MkdirMakesTheMissingOutputFolder) {
    const auto scratch = Scratch("mkdir");
    const auto pass = WritePass(scratch, false);
    // Two levels are missing, so making only the last folder would not be enough.
    const auto out = scratch / "new" / "deeper";
    const auto run = RunKestrava(scratch, {pass.string(), "--mkdir", "--out", out.string(), "-close"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(fs::exists(out / "pass_64.remapped.bmp")) << run.output;
    EXPECT_FALSE(fs::exists(scratch / "pass_64.remapped.bmp"));
    // A folder that cannot be made (under a file) is the fallback and a failure.
    std::ofstream(scratch / "plain") << "x";
    // The parent "plain" is a file, so no folder can be made below it. This run also uses the
    // other spellings, -mkdir and /out=, where the first used --mkdir and --out.
    const auto blocked =
        RunKestrava(scratch, {pass.string(), "-mkdir", "/out=" + (scratch / "plain" / "x").string(), "-close"});
    EXPECT_EQ(blocked.status, 1) << blocked.output;
    EXPECT_NE(blocked.output.find("could not be made"), std::string::npos) << blocked.output;
    // The check after the first run showed that this file was not there, so it can only come from
    // the blocked run.
    EXPECT_TRUE(fs::exists(scratch / "pass_64.remapped.bmp"));
}

TEST(UnattendedRun, AnOutputFolderOfMoreThan999CharactersIsNotCut) {
    // Fault: the /out= value was cut after 999 characters.
    const auto scratch = Scratch("longout");
    const auto pass = WritePass(scratch, false);
    fs::path out = scratch;
    // The length is built from parts of 200 characters because common file systems allow no more
    // than 255 bytes in one name. Each round adds 201 with the separator: a scratch path of 40
    // characters reaches 1045 after five rounds, still within 1100, and ends at 1246 after the
    // sixth.
    while (out.string().size() <= 1100)
        out /= std::string(200, 'o');
    fs::create_directories(out);
    const auto run = RunKestrava(scratch, {pass.string(), "/out=" + out.string(), "-close"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(fs::exists(out / "pass_64.remapped.bmp"));
    // A shortened path would name a folder that does not exist, and the products would then turn
    // up here.
    EXPECT_FALSE(fs::exists(scratch / "pass_64.remapped.bmp"));
}

TEST(UnattendedRun, FailedSaveIsReportedWithStatusAndKeepsEarlierFiles) {
    // BMP and JPEG alike say why (a JPEG said only "Error writing JPEG to
    // file", also when the disk was full).
    for (const std::string extension : {"bmp", "jpg"}) {
        SCOPED_TRACE(extension);
        // Each format gets a folder of its own, so the files of the BMP round cannot affect the
        // JPEG round.
        const auto scratch = Scratch("failsave-" + extension);
        const auto pass = WritePass(scratch, false);
        // The BMP round writes no settings and relies on the default format; value 2 gives files
        // ending in .jpg.
        if (extension == "jpg") WriteSettings(scratch, "OutputFormat=2\n");
        // A folder where a product would go cannot be replaced by a file.
        fs::create_directory(scratch / ("pass_64.RGB123." + extension));
        const auto run = RunKestrava(scratch, {pass.string(), "-close"});
        EXPECT_NE(run.status, 0);
        EXPECT_NE(run.output.find("cannot save"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("pass_64.RGB123." + extension), std::string::npos);
        EXPECT_NE(run.output.find("Is a directory"), std::string::npos) << run.output;
        // The three names follow the order of saving: RGB122 is written before the obstacle and
        // must stay, RGB123 meets it, and RGB124 would come after it.
        EXPECT_TRUE(fs::exists(scratch / ("pass_64.RGB122." + extension)));
        EXPECT_FALSE(fs::exists(scratch / ("pass_64.RGB124." + extension))); // saving stopped there
    }
}

TEST(UnattendedRun, SettingsSurviveARestart) {
    const auto scratch = Scratch("settings");
    const auto ini = SettingsFile(scratch);
    const auto pass = WritePass(scratch, false);
    // This first run has to create the settings file, since nothing else in the test does; the
    // edit below needs its text.
    ASSERT_EQ(RunKestrava(scratch, {pass.string(), "-close"}).status, 0);
    ASSERT_TRUE(fs::exists(ini));
    // Change a value as a user would and check the next run reads it.
    std::string text;
    {
        // The inner block closes the file before the same path is opened for writing below.
        std::ifstream in(ini);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    const auto at = text.find("SaveImageList=");
    ASSERT_NE(at, std::string::npos) << text;
    // Replaces from the key up to the line end, which stays in place, so the next setting keeps
    // its own line. If the line were the last and had no line end, the length would be cut to the
    // rest of the text.
    text.replace(at, text.find('\n', at) - at, "SaveImageList=RGB-122");
    // The unnamed stream closes at the end of this statement, so the new text is on disk before
    // the next run starts.
    std::ofstream(ini) << text;
    // Removes the products of the first run but keeps the channel files. "pass_64.RGB122.bmp"
    // matches and goes; "pass_64.bmp" is excepted by the last condition, and "pass_65.bmp" does
    // not contain "pass_64.". Without this the leftover Remapped product would fail the check that
    // it is not saved.
    for (const auto& entry : fs::directory_iterator(scratch))
        if (entry.path().string().find("pass_64.") != std::string::npos &&
            entry.path().extension() == ".bmp" &&
            entry.path().string().find("pass_64.bmp") == std::string::npos)
            fs::remove(entry.path());
    const auto run = RunKestrava(scratch, {pass.string(), "-close"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(fs::exists(scratch / "pass_64.RGB122.bmp"));
    EXPECT_FALSE(fs::exists(scratch / "pass_64.remapped.bmp"));
    EXPECT_NE(run.output.find("Index:  0  save option unchecked"), std::string::npos);
}

int BmpWidth(const fs::path& file) {
    TExtBitmap image;
    image.LoadFromFile(file);
    return image.Width();
}

TEST(UnattendedRun, SimulatedPassGivesAllTenProductsWithAndWithoutCorrection) {
    const auto scratch = Scratch("simulated");
    const std::string simulate = std::string(KESTRAVA_PROGRAM_DIR) + "/kestrava-simulate";
    // The command goes through a shell, so every path is quoted; a blank in the source or scratch
    // folder would otherwise split it into two arguments.
    const std::string command =
        ShellQuote(simulate) + " --tle " +
        ShellQuote(std::string(KESTRAVA_SOURCE_DIR) + "/data/sample/keps-summer/weather.txt") +
        " --europe --lines 400 --name pass --out " + ShellQuote((scratch / "pass").string()) +
        " > /dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // The path follows from the two switches: --out gives the folder and --name the start of the
    // file name.
    const auto file = scratch / "pass" / "pass_64.bmp";
    ASSERT_TRUE(fs::exists(file));
    struct Row {
        const char* settings;
        int width;
    } rows[] = {{"CorrectGeometry=0\n", 1568}, {"CorrectGeometry=1\n", 2896}};
    for (const auto& row : rows) {
        // Only CorrectGeometry differs between the rounds, so the change of width from 1568 to
        // 2896 comes from the correction alone.
        WriteSettings(scratch, row.settings);
        fs::remove_all(scratch / "out");
        fs::create_directory(scratch / "out");
        const auto run =
            RunKestrava(scratch, {file.string(), "/out=" + (scratch / "out").string(), "-close"});
        ASSERT_EQ(run.status, 0) << run.output;
        // Status 0 is not enough here: the run without lookup tables further down also ends in 0.
        EXPECT_EQ(run.output.find("Could not find palette file"), std::string::npos) << run.output;
        for (const char* suffix : kProductSuffixes) {
            const auto product = scratch / "out" / (std::string("pass_64.") + suffix + ".bmp");
            ASSERT_TRUE(fs::exists(product)) << suffix;
            // The width is the same for every product of a round, whether it is a composite or a
            // single channel.
            EXPECT_EQ(BmpWidth(product), row.width) << suffix;
        }
    }
}

TEST(UnattendedRun, WithoutLookupTablesTheWarningComesOnceAndInfraredIsStillMade) {
    const auto scratch = Scratch("noclut");
    const auto pass = WritePass(scratch, true);
    // A copy of the program in a folder of its own, without CLUT_*.bmp.
    fs::create_directory(scratch / "bare");
    fs::copy_file(std::string(KESTRAVA_PROGRAM_DIR) + "/kestrava", scratch / "bare" / "kestrava");
    fs::create_directory(scratch / "out");
    // The third argument runs the copy in place of the normal program, whose folder is not the
    // bare one.
    const auto run = RunKestrava(scratch,
                                 {pass.string(), "/out=" + (scratch / "out").string(), "-close"},
                                 (scratch / "bare" / "kestrava").string());
    EXPECT_EQ(run.status, 0) << run.output;
    const std::string& output = run.output;
    const std::string warning = "Warning - no colour lookup tables found!";
    const auto first = output.find(warning);
    EXPECT_NE(first, std::string::npos) << output;
    // The search starts one character past the first hit, so it finds only a second one. If there
    // was no first hit, npos + 1 wraps to 0 and the whole output is searched again, without a
    // false alarm.
    EXPECT_EQ(output.find(warning, first + 1), std::string::npos) << "shown more than once";
    // Composites stay copies of Remapped; Infrared is made (8-bit).
    TExtBitmap remapped, composite, infrared;
    remapped.LoadFromFile(scratch / "out" / "pass_64.remapped.bmp");
    composite.LoadFromFile(scratch / "out" / "pass_64.RGB122.bmp");
    infrared.LoadFromFile(scratch / "out" / "pass_64.infra-red.bmp");
    EXPECT_EQ(infrared.PixelFormat(), TPixelFormat::pf8bit);
    // Equal sizes must be assured before std::equal, which takes no end for the second range and
    // would read past a shorter Remapped.
    ASSERT_EQ(composite.Pixels().size(), remapped.Pixels().size());
    // RGB-122 is sharpened by the default setting, so compare with a sharpened Remapped.
    remapped.Sharpen();
    EXPECT_TRUE(std::equal(
        composite.Pixels().begin(), composite.Pixels().end(), remapped.Pixels().begin()));
}

TEST(UnattendedRun, UnreadableSettingsGiveTheDefaults) {
    const auto scratch = Scratch("badsettings");
    const auto pass = WritePass(scratch, true);
    struct Row {
        const char* why;
        std::function<void(const fs::path&)> spoil;
    } rows[] = {
        {"a folder where the settings file belongs",
         [](const fs::path& ini) { fs::create_directories(ini); }},
        {"garbage",
         [](const fs::path& ini) {
             std::ofstream(ini, std::ios::binary) << "\xff\xfe[General\n\x01\x02=\n=\n[[[";
         }},
    };
    for (const auto& row : rows) {
        // The first row leaves a folder named kestrava.ini. If it stayed, the garbage of the
        // second row could not be written and the first case would be tested twice.
        fs::remove_all(scratch / "config");
        // The parent folder is made here because opening an ofstream does not create missing
        // folders.
        fs::create_directories(scratch / "config" / "Quarrix");
        row.spoil(scratch / "config" / "Quarrix" / "kestrava.ini");
        // Emptied for each row, so that the count of ten comes from this run alone.
        fs::remove_all(scratch / "out");
        fs::create_directory(scratch / "out");
        const auto run =
            RunKestrava(scratch, {pass.string(), "/out=" + (scratch / "out").string(), "-close"});
        EXPECT_EQ(run.status, 0) << row.why << "\n" << run.output;
        // Default save list: all ten products.
        EXPECT_EQ(CountFiles(scratch / "out"), 10) << row.why;
    }
}

TEST(UnattendedRun, HelpAndVersion) {
    const auto scratch = Scratch("help");
    const auto help = RunKestrava(scratch, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("/out=FOLDER"), std::string::npos);
    const auto version = RunKestrava(scratch, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output.rfind("kestrava ", 0), 0u);
}

TEST(UnattendedRun, AFailedPassLeavesEveryEarlierProductByteIdentical) {
    // Fault: the second, failing run replaced the good products with empty
    // bitmaps although it exited 1.
    const auto scratch = Scratch("failedpass");
    const auto pass = WritePass(scratch, true);
    fs::create_directory(scratch / "out");
    const std::vector<std::string> arguments = {
        pass.string(), "/out=" + (scratch / "out").string(), "-close"};
    ASSERT_EQ(RunKestrava(scratch, arguments).status, 0);
    // File name to full contents: comparing two such maps finds a changed, a missing and an added
    // file alike, which a check of names or sizes would not.
    std::map<std::string, std::string> before;
    for (const auto& entry : fs::directory_iterator(scratch / "out"))
        before[entry.path().filename().string()] = ReadText(entry.path());
    // Guards the comparison at the end: had the first run saved nothing, two empty maps would
    // match.
    ASSERT_EQ(before.size(), 10u);

    // Truncate one channel file to half its length.
    const auto c65 = scratch / "pass_65.bmp";
    // Only a companion channel file is damaged; the file named on the command line stays whole.
    fs::resize_file(c65, fs::file_size(c65) / 2);
    const auto run = RunKestrava(scratch, arguments);
    EXPECT_EQ(run.status, 1) << run.output;
    std::map<std::string, std::string> after;
    for (const auto& entry : fs::directory_iterator(scratch / "out"))
        after[entry.path().filename().string()] = ReadText(entry.path());
    // The maps are compared inside EXPECT_TRUE because EXPECT_EQ would print the bytes of every
    // product when it fails.
    EXPECT_TRUE(after == before) << run.output;
}

TEST(UnattendedRun, AFailedPassGivesItsReasonAsTheFailureMessage) {
    // Fault: "Exception after applying LUTs" came without the exception's text.
    const auto scratch = Scratch("failurereason");
    const auto pass = WritePass(scratch, true);
    const auto c68 = scratch / "pass_68.bmp";
    // With the usual BMP headers of 14 and 40 bytes, 100 bytes keep both headers and cut into what
    // follows, so the file still starts like a BMP.
    fs::resize_file(c68, 100);
    const auto errors = scratch / "errors.txt";
    const auto run =
        RunProgram(KestravaProgram(), {pass.string(), "-close"}, errors, RunEnvironment(scratch));
    EXPECT_EQ(run.status, 1);
    const std::string output = ReadText(errors);
    const std::string reason = c68.string() + ": BMP file is truncated";
    const auto exception = output.find("Exception after applying LUTs\n  " + reason);
    EXPECT_NE(exception, std::string::npos) << output;
    // The program's one-line failure message gives that reason.
    const auto message = output.find("\nkestrava: ");
    ASSERT_NE(message, std::string::npos) << output;
    const std::string line =
        output.substr(message + 1, output.find('\n', message + 1) - message - 1);
    // Only the start of the line is compared, so text may follow the reason.
    EXPECT_EQ(line.rfind("kestrava: " + pass.string() + ": " + reason, 0), 0u) << output;
}

TEST(UnattendedRun, StaleTemporaryFilesOfKilledRunsAreRemovedBeforeSaving) {
    // Fault: every kill while saving left a hidden temporary file for good.
    const auto scratch = Scratch("stale");
    const auto pass = WritePass(scratch, false);
    fs::create_directory(scratch / "out");
    // No process has so high an id: the writers are gone.
    const std::vector<fs::path> stale = {
        scratch / "out" / ".pass_64.RGB122.bmp.kestrava-2147483000-0a1b2c3d.tmp",
        scratch / "out" / ".other_64.thermal.jpg.kestrava-2147483001-00000000.tmp",
        scratch / ".pass_64.bmp.kestrava-2147483002-ffffffff.tmp"};
    // Near misses that must survive: the first lacks the "kestrava-" part with a process id, the
    // second lacks the leading dot, and the third has only the dot and the ending. Loosening the
    // name pattern would delete files of the user.
    const std::vector<fs::path> users = {scratch / "out" / ".pass_64.RGB122.bmp.0a1b2c3d.tmp",
                                         scratch / "out" / "notes.kestrava-1-00000000.tmp",
                                         scratch / ".hidden.tmp"};
    for (const auto& file : stale)
        std::ofstream(file) << "half a file";
    for (const auto& file : users)
        std::ofstream(file) << "the user's";
    const auto run =
        RunKestrava(scratch, {pass.string(), "/out=" + (scratch / "out").string(), "-close"});
    EXPECT_EQ(run.status, 0) << run.output;
    // The three cover both folders, the output folder and the channel file's, and one carries
    // another pass name and the JPEG ending, so the cleaning must not depend on the current pass
    // or format.
    for (const auto& file : stale) {
        EXPECT_FALSE(fs::exists(file)) << file;
        EXPECT_NE(run.output.find("Removed the temporary file of an unfinished earlier write: " +
                                  file.string()),
                  std::string::npos)
            << run.output;
    }
    for (const auto& file : users)
        EXPECT_EQ(ReadText(file), "the user's") << file;
    EXPECT_TRUE(fs::exists(scratch / "out" / "pass_64.RGB122.bmp"));
}

TEST(UnattendedRun, AFileSizeLimitIsAFailedSaveWithAMessage) {
    // Fault: SIGXFSZ killed the program in the middle of a product.
    const auto scratch = Scratch("fsize");
    const auto pass = WritePass(scratch, false);
    std::ofstream(scratch / "pass_64.remapped.bmp") << "earlier product";
    // 8 blocks of 512 bytes: less than one product of 64 x 40 pixels.
    const auto run = RunProgram(
        "/bin/sh",
        {"-c", "ulimit -f 8 && exec \"$0\" \"$@\"", KestravaProgram(), pass.string(), "-close"},
        {},
        RunEnvironment(scratch));
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("kestrava: cannot save " +
                              (scratch / "pass_64.remapped.bmp").string() + ": "),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("file-size limit"), std::string::npos) << run.output;
    // The old product must still be whole, so the new one may not be written straight over it.
    EXPECT_EQ(ReadText(scratch / "pass_64.remapped.bmp"), "earlier product");
    // The failed save has to clear up after itself: no partly written temporary file may remain
    // beside the channel file.
    for (const auto& entry : fs::directory_iterator(scratch))
        EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << entry.path();
}
