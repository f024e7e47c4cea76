// SPDX-License-Identifier: GPL-3.0-or-later
// What an operator meets first: the first parameter that is not a channel
// file, and the switches that --help and the README's table name.

#include "CliSupport.h"

#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <sstream>
#include <sys/stat.h>

namespace kestrava::test {
namespace {

// A switch, a folder or a FIFO in the channel file's place used to be
// reported as "no such file", which sends the operator looking for a file
// that is there.
// A folder is read as a pass folder: one without a channel says so.
TEST(OperatorRun, SwitchFolderOrFifoInPlaceOfTheChannelFileIsNotCalledMissing) {
    const auto scratch = Scratch("not-a-channel-file");
    fs::create_directories(scratch / "folder_64.bmp");
    ASSERT_EQ(mkfifo((scratch / "fifo_64.bmp").c_str(), 0600), 0);
    const int before = CountFiles(scratch);
    struct Row {
        std::vector<std::string> arguments;
        std::string reason;
        int status; // no file at all is a usage error
    } rows[] = {
        {{"-close"}, "kestrava: no channel file given (the first parameter is -close)", 2},
        {{"/CLOSE"}, "kestrava: no channel file given", 2},
        {{"/out=" + scratch.string(), "-close"}, "kestrava: no channel file given", 2},
        {{(scratch / "folder_64.bmp").string(), "-close"},
         (scratch / "folder_64.bmp").string() + ": no channel in this folder",
         1},
        {{(scratch / "fifo_64.bmp").string(), "-close"},
         (scratch / "fifo_64.bmp").string() + ": not a regular file",
         1},
        {{(scratch / "absent_64.bmp").string(), "-close"},
         (scratch / "absent_64.bmp").string() + ": no such file",
         1},
    };
    for (const auto& row : rows) {
        const auto run = RunKestrava(scratch, row.arguments);
        EXPECT_EQ(run.status, row.status) << row.arguments[0];
        EXPECT_NE(run.output.find(row.reason), std::string::npos) << row.arguments[0] << "\n"
                                                                  << run.output;
        EXPECT_EQ(CountFiles(scratch), before) << row.arguments[0];
    }
}

// Without -close on a station with no display, Qt used to abort the program
// (status 134, "could not connect to display"); it now ends with a reason.
TEST(OperatorRun, WindowWithoutADisplayEndsWithAReasonInsteadOfAborting) {
    const auto scratch = Scratch("no-display");
    const auto pass = WritePass(scratch, false);
    const int before = CountFiles(scratch);
    const auto run = RunProgram(
        KestravaProgram(), {pass.string()}, {}, "-u QT_QPA_PLATFORM " + RunEnvironment(scratch));
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("kestrava: no display to open the window on"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("add -close for an unattended run"), std::string::npos);
    EXPECT_EQ(CountFiles(scratch), before);
}

// A damaged Countries.dat beside the program was reported only as "could not
// find the country overlay data", though it was found: the log now names it.
TEST(OperatorRun, DamagedOutlineFileIsNamedInTheLog) {
    const auto scratch = Scratch("damaged-outlines");
    const auto simulated =
        RunProgram(std::string(KESTRAVA_PROGRAM_DIR) + "/kestrava-simulate",
                   {"--tle",
                    std::string(KESTRAVA_SOURCE_DIR) + "/data/sample/keps-summer/weather.txt",
                    "--europe",
                    "--lines",
                    "300",
                    "--out",
                    (scratch / "pass").string(),
                    "--threads",
                    "2"});
    ASSERT_EQ(simulated.status, 0) << simulated.output;
    fs::path channel;
    for (const auto& entry : fs::directory_iterator(scratch / "pass"))
        if (entry.path().string().ends_with("_64.bmp")) channel = entry.path();
    // The program alone in a folder, beside an outline file whose first
    // record claims a negative number of points.
    const fs::path program = scratch / "program";
    fs::create_directories(program);
    fs::copy_file(KestravaProgram(), program / "kestrava");
    std::ofstream(program / "Countries.dat", std::ios::binary)
        << std::string("\xff\xff\xff\xff\x00\x01\x02\x03\x04", 9);
    WriteSettings(scratch,
                  "KeplerPath=" + (scratch / "pass" / "keps").string() +
                      "/\nShowBoundaries=1\nSaveWithOverlay=1\n");
    const auto run =
        RunKestrava(scratch, {channel.string(), "-close"}, (program / "kestrava").string());
    EXPECT_EQ(run.status, 0) << run.output;
    const std::string expected = "Overlay - could not find the country overlay data\n  " +
                                 (program / "Countries.dat").string() +
                                 ": no outlines could be read from it\n";
    EXPECT_NE(run.output.find(expected), std::string::npos) << run.output;
    int saved = 0;
    for (const auto& entry : fs::directory_iterator(channel.parent_path()))
        saved += entry.path().string().find("_64.") != std::string::npos &&
                 entry.path().extension() == ".bmp" && entry.path() != channel;
    EXPECT_EQ(saved, 10) << "the products are saved without outlines";
}

// The switches (words starting with - or /) of a text.
std::set<std::string> SwitchesIn(const std::string& text) {
    static const std::regex word(R"((?:^|[\s\[|`])(--?[a-z]+|/out=FOLDER))");
    std::set<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), word);
         it != std::sregex_iterator();
         ++it)
        found.insert((*it)[1]);
    return found;
}

// The README's command-line table once lacked -northbound, -southbound and
// -fill, which --help listed: both must name the same switches, in the
// synopsis line and in the table.
TEST(OperatorRun, ReadmeCommandLineTableAndHelpNameTheSameSwitches) {
    const auto scratch = Scratch("help-switches");
    const auto help = RunKestrava(scratch, {"--help"});
    ASSERT_EQ(help.status, 0);
    // Help: the first word of each option line ("  -close   save ...").
    std::set<std::string> inHelp;
    std::istringstream helpLines(help.output);
    for (std::string line; std::getline(helpLines, line);)
        if (line.rfind("  -", 0) == 0 || line.rfind("  /", 0) == 0)
            for (const auto& name : SwitchesIn(line.substr(2, line.find(' ', 2) - 2)))
                inHelp.insert(name);
    ASSERT_TRUE(inHelp.count("-close")) << help.output;

    const std::string readme = ReadText(fs::path(KESTRAVA_SOURCE_DIR) / "README.md");
    const auto section = readme.find("## Command line");
    ASSERT_NE(section, std::string::npos);
    const std::string rest = readme.substr(section, readme.find("\n## ", section + 1) - section);
    std::string synopsis, table;
    std::istringstream readmeLines(rest);
    for (std::string line; std::getline(readmeLines, line);) {
        if (line.rfind("    kestrava [", 0) == 0 || line.rfind("             [", 0) == 0)
            synopsis += line + "\n";
        if (line.rfind("| `", 0) == 0) table += line.substr(0, line.find(" | ", 2)) + "\n";
    }
    const std::set<std::string> inTable = SwitchesIn(table);
    EXPECT_EQ(inTable, inHelp) << "README table:\n" << table << "--help:\n" << help.output;

    // The synopsis names every switch that takes part in a run.
    std::set<std::string> runSwitches = inHelp;
    runSwitches.erase("--help");
    runSwitches.erase("--version");
    const std::set<std::string> inSynopsis = SwitchesIn(synopsis);
    for (const std::string& name : runSwitches) {
        EXPECT_TRUE(inSynopsis.count(name)) << name << " missing in the README synopsis";
        EXPECT_NE(help.output.substr(0, help.output.find("\n\n")).find(name), std::string::npos)
            << name << " missing in the help's usage lines";
    }
}

} // namespace
} // namespace kestrava::test
