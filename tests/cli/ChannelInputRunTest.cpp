// Unattended runs on bad channel inputs: missing or damaged .stat files and
// special files named as inputs. Each run must end, say why, and write no
// product it cannot make.

#include "CliSupport.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace fs = std::filesystem;
using namespace kestrava;
using namespace kestrava::test;

namespace {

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
    for (const int channel : {64, 65, 66, 68})
        fs::remove(scratch / ("pass_" + std::to_string(channel) + ".stat"));
    const auto run = RunKestrava(scratch, {pass.string(), "-close"});
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("Channel 64: no .stat file " + (scratch / "pass_64.stat").string()),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("No usable channel: no .stat file of channels 64, 65 and 68 gives "
                              "a start time"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(CountProducts(scratch), 0);
}

TEST(ChannelInputRun, AGarbageStatIsReportedOnStandardError) {
    const auto scratch = Scratch("garbagestat");
    const auto pass = WritePass(scratch, true);
    std::ofstream(scratch / "pass_64.stat") << "garbage\n";
    const auto run = RunKestrava(scratch, {pass.string(), "-close"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("Channel 64: unusable .stat file " +
                              (scratch / "pass_64.stat").string()),
              std::string::npos)
        << run.output;
}
