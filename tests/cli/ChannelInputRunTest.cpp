// SPDX-License-Identifier: GPL-3.0-or-later
// Unattended runs on bad channel inputs: missing or damaged .stat files and
// special files named as inputs. Each run must end, say why, and write no
// product it cannot make.

#include "CliSupport.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace kestrava;
using namespace kestrava::test;

namespace {

// Counts the files directly in the folder whose name holds a product suffix between two dots, as
// in pass_64.RGB122.bmp. Inputs such as pass_64.bmp have no such part and are not counted, and
// subfolders are not searched.
int CountProducts(const fs::path& folder) {
    int count = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        for (const char* suffix : kProductSuffixes)
            if (entry.path().filename().string().find(std::string(".") + suffix + ".") !=
                std::string::npos)
                ++count;
    return count;
}

} // namespace

TEST(ChannelInputRun, EveryStatRemovedFailsWithAReasonAndSavesNothing) {
    const auto scratch = Scratch("nostat");
    const auto pass = WritePass(scratch, true);
    // All four have to go: as the next test shows, a run that loses just the .stat file of channel
    // 64 still succeeds. The pictures themselves stay in place.
    for (const int channel : {64, 65, 66, 68})
        fs::remove(scratch / ("pass_" + std::to_string(channel) + ".stat"));
    const auto run = RunKestrava(scratch, {pass.string(), "-close"});
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("Channel 64: no .stat file " + (scratch / "pass_64.stat").string()),
              std::string::npos)
        << run.output;
    EXPECT_NE(
        run.output.find("No usable channel: no .stat file of channels 64, 65, 66 and 68 gives "
                        "a start time"),
        std::string::npos)
        << run.output;
    EXPECT_EQ(CountProducts(scratch), 0);
}

TEST(ChannelInputRun, AGarbageStatIsReportedOnStandardError) {
    const auto scratch = Scratch("garbagestat");
    const auto pass = WritePass(scratch, true);
    // Replaces the valid file that WritePass wrote. The temporary stream is closed at the end of
    // the statement, so the text is on disk before the run starts.
    std::ofstream(scratch / "pass_64.stat") << "garbage\n";
    const auto run = RunKestrava(scratch, {pass.string(), "-close"});
    // The other three channels still have usable .stat files, so the run reports the bad one and
    // goes on.
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("Channel 64: unusable .stat file " +
                              (scratch / "pass_64.stat").string()),
              std::string::npos)
        << run.output;
}

TEST(ChannelInputRun, SpecialFilesAsInputsEndTheRunInsteadOfBlockingOrFillingMemory) {
    // A FIFO named as a channel, as a .stat file or as the settings file, and
    // a link to /dev/zero as a channel. Each run must end (timeout's 124
    // would say it hung) and name the file.
    struct Row {
        const char* what;
        std::function<fs::path(const fs::path&)> make; // returns the special file
        // A special file in place of a channel picture fails the run (1); in place of a .stat or
        // settings file it is reported and the run still succeeds (0).
        int status;
    } rows[] = {
        {"FIFO as channel 65",
         [](const fs::path& s) {
             // The regular file must be removed first, because mkfifo fails on a name that exists.
             fs::remove(s / "pass_65.bmp");
             ::mkfifo((s / "pass_65.bmp").c_str(), 0600);
             return s / "pass_65.bmp";
         },
         1},
        {"link to /dev/zero as channel 68",
         [](const fs::path& s) {
             fs::remove(s / "pass_68.bmp");
             fs::create_symlink("/dev/zero", s / "pass_68.bmp");
             return s / "pass_68.bmp";
         },
         1},
        {"FIFO as the 64 .stat",
         [](const fs::path& s) {
             fs::remove(s / "pass_64.stat");
             ::mkfifo((s / "pass_64.stat").c_str(), 0600);
             return s / "pass_64.stat";
         },
         0},
        {"FIFO as the settings file",
         [](const fs::path& s) {
             // Scratch creates the config folder but not the one below it that holds the settings
             // file.
             fs::create_directories(SettingsFile(s).parent_path());
             ::mkfifo(SettingsFile(s).c_str(), 0600);
             return SettingsFile(s);
         },
         0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Scratch empties the folder, so the special file of the previous row is gone.
        const auto scratch = Scratch("special");
        const auto pass = WritePass(scratch, true);
        // Must follow WritePass, which would otherwise open the FIFO for writing and block, or
        // write into the link's target.
        const fs::path special = row.make(scratch);
        // RunEnvironment gives options and assignments in the form the env command takes, so a
        // command may follow them; timeout then wraps the program and ends it after 60 seconds.
        const auto run = RunProgram(
            KestravaProgram(), {pass.string(), "-close"}, {}, RunEnvironment(scratch) + " timeout 60");
        EXPECT_EQ(run.status, row.status) << run.output;
        EXPECT_NE(run.output.find(special.string()), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("is not a regular file"), std::string::npos) << run.output;
    }
}
