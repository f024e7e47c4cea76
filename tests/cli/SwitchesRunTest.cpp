// SPDX-License-Identifier: GPL-3.0-or-later
// The switches against the real program: every form, unknown, conflicting,
// help; -quiet and -log.

#include "CliSupport.h"

#include "tests/support/RunProgram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace kestrava::test {
namespace {

TEST(SwitchesRun, UsageErrorsAndHelpDoNothingAndSayWhy) {
    const auto scratch = Scratch("switches-usage");
    const auto pass = WritePass(scratch, false).string();
    const int before = CountFiles(scratch);
    struct Row {
        std::vector<std::string> arguments;
        int status;
        std::string says;
    } rows[] = {
        {{pass, "-clsoe"}, 2, "kestrava: unknown switch -clsoe (did you mean -close?)\n"},
        {{pass, "-close", "--bogus"}, 2, "unknown switch --bogus"},
        {{pass, "-northbound", "-southbound", "-close"}, 2, "exclude each other"},
        {{pass, "-close", "--out"}, 2, "--out needs a value"},
        {{pass, "-close", "more.bmp"}, 2, "unexpected parameter more.bmp"},
        {{pass, "-close", "-satellite=NOAA 19"}, 2, "not a satellite Kestrava places"},
        {{pass, "-close", "--mkdir"}, 2, "--mkdir without an output folder"},
        {{"-close"}, 2, "no channel file given"},
        {{"--HELP"}, 0, "Usage: kestrava"},
        {{"-h"}, 0, "Usage: kestrava"},
        {{"-?"}, 0, "Usage: kestrava"},
        {{"/?"}, 0, "Usage: kestrava"},
        {{pass, "-close", "/Help"}, 0, "Usage: kestrava"},
        {{"--version"}, 0, "kestrava "},
    };
    for (const auto& row : rows) {
        const auto run = RunKestrava(scratch, row.arguments);
        EXPECT_EQ(run.status, row.status) << row.arguments.back() << "\n" << run.output;
        EXPECT_NE(run.output.find(row.says), std::string::npos)
            << row.arguments.back() << "\n" << run.output;
        if (row.status == 2) {
            EXPECT_NE(run.output.find("Try 'kestrava --help'"), std::string::npos) << run.output;
        }
        EXPECT_EQ(CountFiles(scratch), before) << row.arguments.back() << ": nothing written";
    }
}

TEST(SwitchesRun, EveryFormOfTheOutputFolderSavesThere) {
    const auto scratch = Scratch("switches-out");
    const auto pass = WritePass(scratch, false).string();
    const auto out = scratch / "out";
    const std::vector<std::vector<std::string>> forms = {
        {"/out=" + out.string()},  {"/OUT=" + out.string()}, {"-out=" + out.string()},
        {"--out=" + out.string()}, {"--out", out.string()},  {"-Out", out.string()}};
    for (const auto& form : forms) {
        fs::remove_all(out);
        fs::create_directory(out);
        std::vector<std::string> arguments = {pass};
        arguments.insert(arguments.end(), form.begin(), form.end());
        arguments.push_back("--CLOSE");
        const auto run = RunKestrava(scratch, arguments);
        EXPECT_EQ(run.status, 0) << form[0] << "\n" << run.output;
        EXPECT_TRUE(fs::exists(out / "pass_64.remapped.bmp")) << form[0];
        EXPECT_FALSE(fs::exists(scratch / "pass_64.remapped.bmp")) << form[0];
    }
}

TEST(SwitchesRun, QuietLeavesOnlyWarningsAndTheResultAndLogWritesTheLog) {
    const auto scratch = Scratch("switches-quiet");
    const auto pass = WritePass(scratch, false).string();
    const auto errors = scratch / "errors.txt";
    const auto loud = RunProgram(KestravaProgram(), {pass, "-close"}, errors, RunEnvironment(scratch));
    ASSERT_EQ(loud.status, 0);
    const auto loudLines = OutputLines(ReadText(errors));

    const auto log = scratch / "run.log";
    const auto quiet = RunProgram(
        KestravaProgram(), {pass, "-close", "--quiet", "--log", log.string()}, errors,
        RunEnvironment(scratch));
    ASSERT_EQ(quiet.status, 0);
    const auto quietLines = OutputLines(ReadText(errors));
    ASSERT_FALSE(quietLines.empty());
    EXPECT_LT(quietLines.size() * 5, loudLines.size()) << ReadText(errors);
    // Warnings (message boxes) and the result, nothing of the log.
    for (const auto& line : quietLines)
        EXPECT_TRUE(line.rfind("Message: ", 0) == 0 || line.rfind("kestrava: ", 0) == 0) << line;
    EXPECT_EQ(quietLines.back(), "kestrava: " + pass + ": 6 products saved in " + scratch.string());
    // The log file holds what standard error held without -quiet, and a
    // second run adds to it.
    const auto logged = OutputLines(ReadText(log));
    EXPECT_NE(std::find(logged.begin(), logged.end(), "Command-line file: " + pass), logged.end());
    // Standard error without -quiet is the log, line by line, with the
    // messages (of one or more lines) and the result among it: the log is
    // found there in order. Its first line carries the time of its run (a
    // minute may have turned between the two runs).
    ASSERT_GT(logged.size(), 10u);
    std::size_t found = 1;
    for (std::size_t i = 1; i < loudLines.size() && found < logged.size(); ++i)
        if (loudLines[i] == logged[found]) ++found;
    EXPECT_EQ(found, logged.size()) << "the log line not found in order: " << logged[std::min(found, logged.size() - 1)];
    // And nothing else but the messages and the result is there.
    EXPECT_LE(loudLines.size(), logged.size() + 6);
    RunProgram(KestravaProgram(), {pass, "-close", "-quiet", "-log=" + log.string()}, errors,
               RunEnvironment(scratch));
    EXPECT_EQ(OutputLines(ReadText(log)).size(), 2 * logged.size());

    // A log file that cannot be written: nothing is done.
    fs::remove(scratch / "pass_64.remapped.bmp");
    const auto bad = RunKestrava(scratch, {pass, "-close", "--log", (scratch / "no" / "x.log").string()});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.output.find("cannot write the log file"), std::string::npos) << bad.output;
    EXPECT_FALSE(fs::exists(scratch / "pass_64.remapped.bmp"));
}

} // namespace
} // namespace kestrava::test
