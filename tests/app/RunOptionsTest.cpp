// SPDX-License-Identifier: GPL-3.0-or-later
// The command line read into run options: every form of every switch, and
// the mistakes that are usage errors.

#include "app/core/RunOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrava {
namespace {

// Used for failure messages only. Parameters are not quoted, so one that contains a blank, such as
// "-satellite=NOAA 19", reads like two.
std::string Joined(const std::vector<std::string>& parameters) {
    std::string text;
    for (const auto& p : parameters)
        text += (text.empty() ? "" : " ") + p;
    return text;
}

// The value may be attached with = or be the next parameter. It is split off at the first =, so
// "/out=a=b" gives "a=b", and its letter case is kept although that of the switch is ignored.
// Without the switch the folder stays empty.
TEST(RunOptions, TheOutputFolderInEveryForm) {
    struct Row {
        std::vector<std::string> parameters;
        std::string out;
    } rows[] = {
        {{"pass_64.bmp", "/out=D:\\Out"}, "D:\\Out"},
        {{"pass_64.bmp", "/OUT=C:\\x"}, "C:\\x"},
        {{"pass_64.bmp", "-out=/srv/www"}, "/srv/www"},
        {{"pass_64.bmp", "--out=/srv/www"}, "/srv/www"},
        {{"pass_64.bmp", "--out", "/srv/www"}, "/srv/www"},
        {{"pass_64.bmp", "-Out", "rel/dir"}, "rel/dir"},
        {{"pass_64.bmp", "/out=a", "--out=b"}, "b"}, // the last one wins
        {{"pass_64.bmp", "/out=a=b"}, "a=b"},
        {{"pass_64.bmp"}, ""},
    };
    for (const auto& row : rows) {
        const auto parse = ParseCommandLine(row.parameters);
        // A failed ASSERT leaves the whole test, so the options are not looked at after a parse
        // that went wrong, and later rows are not run.
        ASSERT_EQ(parse.action, TCommandAction::Run) << Joined(row.parameters) << ": " << parse.error;
        EXPECT_EQ(parse.options.passPath, "pass_64.bmp");
        EXPECT_EQ(parse.options.outputFolder, row.out) << Joined(row.parameters);
    }
}

// Each row pairs a switch with a pointer to its member, so one loop can set any flag by name and
// read it back.
TEST(RunOptions, EverySwitchInEveryPrefixAndLetterCase) {
    struct Row {
        std::string name;
        bool TRunOptions::*flag;
    } rows[] = {
        {"close", &TRunOptions::close},       {"infrared", &TRunOptions::infrared},
        {"thermal", &TRunOptions::thermal},   {"fill", &TRunOptions::fill},
        {"filled", &TRunOptions::filled},     {"gcp", &TRunOptions::gcp},
        {"geotiff", &TRunOptions::geotiff},   {"quiet", &TRunOptions::quiet},
    };
    // Eight names, three prefixes and two spellings make 48 command lines. Subtracting 32 turns a
    // lower-case ASCII letter into its capital, 'c' (99) into 'C' (67), so "close" is also tried
    // as "Close"; names in the table must therefore begin with a lower-case letter.
    for (const auto& row : rows)
        for (const std::string prefix : {"-", "--", "/"})
            for (const std::string& name : {row.name, std::string(1, char(row.name[0] - 32)) +
                                                          row.name.substr(1)}) {
                const auto parse = ParseCommandLine({"pass_64.bmp", prefix + name});
                ASSERT_EQ(parse.action, TCommandAction::Run) << prefix + name << ": " << parse.error;
                EXPECT_TRUE(parse.options.*row.flag) << prefix + name;
                // No other switch is set by it.
                for (const auto& other : rows) {
                    // Member pointers compare equal only for the same member, so this skips the
                    // switch under test. The rest matters most for fill and filled: a parser
                    // matching by prefix would set both.
                    if (other.flag == row.flag) continue;
                    EXPECT_FALSE(parse.options.*other.flag) << prefix + name << " " << other.name;
                }
            }
    // Position does not matter, beyond the pass coming first.
    const auto parse = ParseCommandLine({"p_64.bmp", "-thermal", "/out=x", "-CLOSE", "-northbound"});
    EXPECT_TRUE(parse.options.close && parse.options.thermal);
    // The direction is an enum, not a bool, so it has no row in the table above and is checked
    // here.
    EXPECT_EQ(parse.options.direction, TPassDirection::Northbound);
    EXPECT_EQ(parse.options.outputFolder, "x");
}

// The variable parse is assigned anew for each command line, so the checks below depend on their
// order. Satellite names are told apart after blanks and hyphens are dropped: "METEOR-M 2" becomes
// METEORM2 and "METEOR-M2 2" becomes METEORM22, two different satellites.
TEST(RunOptions, ValueSwitchesDirectionAndMkdir) {
    auto parse = ParseCommandLine({"p_64.bmp", "-satellite=METEOR-M2 4", "--log", "run.log",
                                   "--southbound", "--mkdir", "--out=o"});
    ASSERT_EQ(parse.action, TCommandAction::Run) << parse.error;
    // The option holds the satellite's number, whichever way it was named.
    EXPECT_EQ(parse.options.satellite, "59051");
    EXPECT_EQ(parse.options.logFile, "run.log");
    EXPECT_EQ(parse.options.direction, TPassDirection::Southbound);
    // Here --mkdir stands before --out, so whether it has a folder to make can be judged only once
    // the whole line is read.
    EXPECT_TRUE(parse.options.makeOutputFolder);
    parse = ParseCommandLine({"p_64.bmp", "/SATELLITE", "57166", "-log=a.log"});
    EXPECT_EQ(parse.options.satellite, "57166");
    // Names as element files write them, without regard to blanks, hyphens or case.
    for (const auto& [name, norad] : std::vector<std::pair<std::string, std::string>>{
             {"meteor-m23", "57166"}, {"METEOR-M2-4", "59051"}, {"METEOR-M 2", "40069"},
             {"METEOR-M2 2", "44387"}, {"40069", "40069"}})
        EXPECT_EQ(ParseCommandLine({"p_64.bmp", "--satellite=" + name}).options.satellite, norad)
            << name;
    // Still the command line with "-log=a.log": the loop above parsed into temporaries. Nothing
    // carries over from the first one, so its direction is back to Auto.
    EXPECT_EQ(parse.options.logFile, "a.log");
    EXPECT_EQ(parse.options.direction, TPassDirection::Auto);
    EXPECT_EQ(ParseCommandLine({"p_64.bmp", "--map", "Station"}).options.map, "station");
    // The GeoTIFF's kind: latitude/longitude unless the control points are asked for.
    for (const auto& [form, tiePoints] : std::vector<std::pair<std::string, bool>>{
             {"-geotiff", false}, {"--geotiff=latlon", false}, {"/GeoTIFF=GCP", true}}) {
        parse = ParseCommandLine({"p_64.bmp", form});
        ASSERT_EQ(parse.action, TCommandAction::Run) << form << ": " << parse.error;
        EXPECT_TRUE(parse.options.geotiff) << form;
        // "GCP" in capitals counts as gcp, and a bare -geotiff is accepted although the switch can
        // take a value.
        EXPECT_EQ(parse.options.geotiffTiePoints, tiePoints) << form;
    }
}

TEST(RunOptions, HelpAndVersionInAnyFormWinOverEverythingElse) {
    for (const std::string help : {"-h", "-H", "--help", "--HELP", "-help", "/help", "-?", "/?",
                                    "--?"}) {
        EXPECT_EQ(ParseCommandLine({help}).action, TCommandAction::Help) << help;
        // The misspelt switch alone would be a usage error, so the parser must not give up at the
        // first mistake before it has looked for help.
        EXPECT_EQ(ParseCommandLine({"p_64.bmp", "-clsoe", help}).action, TCommandAction::Help)
            << help;
    }
    for (const std::string version : {"--version", "-VERSION", "/version"})
        EXPECT_EQ(ParseCommandLine({"p_64.bmp", version}).action, TCommandAction::Version)
            << version;
}

// Errors quote the parameter with the prefix it was typed with. A value of blanks counts as
// missing, and a number is refused as a satellite when it is not a known one, as 33591 shows.
TEST(RunOptions, MistakesAreUsageErrorsNamingTheParameter) {
    struct Row {
        std::vector<std::string> parameters;
        std::string error; // part of the message
        std::string hint;  // part of the hint
    } rows[] = {
        {{"p_64.bmp", "-clsoe"}, "unknown switch -clsoe", "did you mean -close?"},
        {{"p_64.bmp", "--therml"}, "unknown switch --therml", "did you mean -thermal?"},
        {{"p_64.bmp", "/xyzzy"}, "unknown switch /xyzzy", ""},
        {{"p_64.bmp", "-northbound", "/SOUTHBOUND"}, "exclude each other", ""},
        {{"p_64.bmp", "--out"}, "--out needs a value", "--out=VALUE"},
        {{"p_64.bmp", "--log="}, "no log file", ""},
        {{"p_64.bmp", "-satellite= "}, "no satellite", ""},
        {{"p_64.bmp", "-satellite=NOAA 19"}, "not a satellite", "METEOR-M2 3 (57166)"},
        {{"p_64.bmp", "-satellite=33591"}, "not a satellite", "METEOR-M2 4 (59051)"},
        {{"p_64.bmp", "-close=yes"}, "takes no value", ""},
        {{"p_64.bmp", "extra"}, "unexpected parameter extra", ""},
        {{"-close", "p_64.bmp"}, "unexpected parameter p_64.bmp", "comes first"},
        {{"p_64.bmp", "--mkdir"}, "--mkdir without an output folder", ""},
        {{"p_64.bmp", "-geotiff=tps"}, "not a kind of GeoTIFF", "-geotiff=gcp"},
        {{"p_64.bmp", "-map=robinson"}, "not a map", "mercator"},
    };
    for (const auto& row : rows) {
        const auto parse = ParseCommandLine(row.parameters);
        EXPECT_EQ(parse.action, TCommandAction::Usage) << Joined(row.parameters);
        EXPECT_NE(parse.error.find(row.error), std::string::npos)
            << Joined(row.parameters) << ": " << parse.error;
        // Searching for an empty string succeeds at position 0, so rows with an empty hint accept
        // any hint, or none.
        EXPECT_NE(parse.hint.find(row.hint), std::string::npos)
            << Joined(row.parameters) << ": " << parse.hint;
    }
}

// Only the first place is treated this way. A path in a later place is an unexpected parameter, as
// the last check shows.
TEST(RunOptions, TheFirstParameterIsThePassEvenWhenItLooksLikeASwitch) {
    // A path with a separator is never a switch.
    EXPECT_EQ(ParseCommandLine({"/passes/p_64.bmp", "-close"}).options.passPath, "/passes/p_64.bmp");
    // A top-level folder name looks like one; first, it is the pass.
    EXPECT_EQ(ParseCommandLine({"/passes", "-close"}).options.passPath, "/passes");
    // A switch first is a switch, and there is no pass.
    const auto parse = ParseCommandLine({"-close"});
    // A missing pass is not a usage error: the action is still Run, and the caller has to look for
    // an empty passPath.
    EXPECT_EQ(parse.action, TCommandAction::Run);
    EXPECT_TRUE(parse.options.close);
    EXPECT_TRUE(parse.options.passPath.empty());
    // x/out=C:\y is a path, not the output folder.
    EXPECT_EQ(ParseCommandLine({"p_64.bmp", "x/out=C:\\y"}).action, TCommandAction::Usage);
}

TEST(RunOptions, UsageTextNamesEverySwitchAndTheExitStatuses) {
    const std::string text = UsageText();
    // The two blanks put in front tie the match to the start of an entry, so "-mkdir" found inside
    // "--mkdir" or in running text does not count.
    for (const char* name : {"/out=", "-mkdir", "-close", "-infrared", "-thermal", "-northbound",
                             "-southbound", "-fill", "-filled", "-gcp", "-geotiff", "-satellite=",
                             "-quiet", "-log=", "--help", "--version"})
        EXPECT_NE(text.find(std::string("  ") + name), std::string::npos) << name;
    // Each text is only the beginning of its entry, so the wording after it can change without
    // breaking the test, but the number and its spacing cannot.
    for (const char* status : {"  0  done", "  1  failed", "  2  usage", "  3  done, but"})
        EXPECT_NE(text.find(status), std::string::npos) << status;
}

} // namespace
} // namespace kestrava
