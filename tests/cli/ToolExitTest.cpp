// SPDX-License-Identifier: GPL-3.0-or-later
// Every program of the package: --help and --version alike, one version
// string, and the same exit statuses (0 done, 1 failed, 2 usage).

#include "CliSupport.h"

#include <gtest/gtest.h>

namespace kestrava::test {
namespace {

// Runs the six command-line programs and holds them to one convention for help text, version line
// and exit status. Two tests loop over this list, so a program added here is checked by both. The
// third test has rows of its own, as the arguments that lead to a missing file differ from program
// to program. Each test works with its own scratch folder and passes nothing on to the next.
constexpr const char* kTools[] = {"kestrava",
                                  "kestrava-simulate",
                                  "kestrava-synthpass",
                                  "kestrava-locate",
                                  "kestrava-sgp4",
                                  "kestrava-makeclut"};

std::string Program(const std::string& name) {
    return std::string(KESTRAVA_PROGRAM_DIR) + "/" + name;
}

TEST(ToolExit, HelpAndVersionInEveryToolWithOneVersionString) {
    const auto scratch = Scratch("tool-version");
    std::string version;
    for (const std::string tool : kTools) {
        const auto help = RunProgram(Program(tool), {"--help"}, scratch / "err.txt");
        EXPECT_EQ(help.status, 0) << tool;
        EXPECT_NE(help.output.find("Usage: " + tool), std::string::npos) << tool << help.output;
        // The exit statuses, as the package's table gives them.
        EXPECT_NE(help.output.find("Exit status"), std::string::npos) << tool;
        EXPECT_NE(help.output.find("  2  usage"), std::string::npos) << tool << help.output;
        EXPECT_NE(help.output.find("  1  failed"), std::string::npos) << tool << help.output;

        const auto run = RunProgram(Program(tool), {"--version"}, scratch / "err.txt");
        EXPECT_EQ(run.status, 0) << tool;
        const std::string first = run.output.substr(0, run.output.find('\n'));
        // rfind with position 0 is a prefix test. It must stop the test on failure, because the
        // substr below throws when the line is shorter than the tool name and its space.
        ASSERT_EQ(first.rfind(tool + " ", 0), 0u) << first;
        const std::string mine = first.substr(tool.size() + 1);
        // The first tool sets the reference and the later ones are held to it. From "kestrava-sgp4
        // 1.2" mine is "1.2", so the differing names drop out of the comparison.
        if (version.empty()) version = mine;
        EXPECT_EQ(mine, version) << tool;
        EXPECT_NE(run.output.find("GPL-3.0-or-later"), std::string::npos) << tool;
    }
    // Empty versions would all equal one another, so the loop alone would let them pass.
    EXPECT_FALSE(version.empty());
}

TEST(ToolExit, AnUnknownOptionIsAUsageErrorInEveryTool) {
    const auto scratch = Scratch("tool-usage");
    for (const std::string tool : kTools) {
        const auto run = RunProgram(Program(tool), {"--no-such-option"}, {}, RunEnvironment(scratch));
        EXPECT_EQ(run.status, 2) << tool << "\n" << run.output;
        EXPECT_NE(run.output.find("--no-such-option"), std::string::npos) << tool << run.output;
    }
}

TEST(ToolExit, AFileThatCannotBeReadIsAFailureInEveryToolThatReadsOne) {
    const auto scratch = Scratch("tool-failed");
    const std::string missing = (scratch / "missing_64.bmp").string();
    struct Row {
        std::string tool;
        std::vector<std::string> arguments;
    } rows[] = {
        {"kestrava", {missing, "-close"}},
        {"kestrava-sgp4", {(scratch / "missing.tle").string(), "0"}},
        {"kestrava-locate", {missing, "--keps", scratch.string(), "50,10"}},
        {"kestrava-simulate",
         {"--tle", (scratch / "missing.tle").string(), "--out", (scratch / "o").string(),
          "--europe"}},
    };
    for (const auto& row : rows) {
        // The rows must stay valid command lines: a mistake in the switches would end in status 2
        // and hide whether the missing file was noticed.
        const auto run = RunProgram(Program(row.tool), row.arguments, {}, RunEnvironment(scratch));
        EXPECT_EQ(run.status, 1) << row.tool << "\n" << run.output;
    }
}

} // namespace
} // namespace kestrava::test
