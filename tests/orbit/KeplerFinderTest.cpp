// SPDX-License-Identifier: GPL-3.0-or-later
// Finding Kepler data: history files, the Lumidex update folder, the start-up check.

#include "orbit/KeplerFinder.h"

#include "orbit/Satellite.h"
#include "orbit/SgpTime.h"
#include "platform/MessageSink.h"
#include "tests/orbit/OrbitTestSupport.h"

#include <gtest/gtest.h>

namespace kestrava {
namespace {

using namespace kestrava::test;
namespace fs = std::filesystem;

// Day count of day-of-year 300.0 of 2025 plus `days`.
double Day(double days) {
    // Day 1 is 1 January, so day-of-year 300 is 299 days after it: Day(0) is 27 October and Day(5)
    // is 1 November.
    return EncodeDate(2025, 1, 1) + 299 + days;
}

// The same moment as Day(days), written as an element line's epoch: two-digit year, day of year,
// eight decimals. EpochText(0.8) gives 25300.80000000, 14 characters. The sum does not roll over
// into the next year, so offsets have to stay below 66 to name a day of 2025.
std::string EpochText(double days) {
    char text[32];
    std::snprintf(text, sizeof text, "%014.8f", 25300.0 + days);
    return text;
}

// A history: one two-line set per day offset, revolution numbers rising.
std::string History(const std::vector<double>& days, int firstRevolution = 100) {
    std::string text;
    int revolution = firstRevolution;
    for (double d : days) {
        char rev[8];
        // The modulo keeps the number within its five columns, so a history can run from 99999 on
        // to 0 without making the line longer.
        std::snprintf(rev, sizeof rev, "%5d", revolution++ % 100000);
        text += Line1For("57166", EpochText(d)) + "\r\n" + Line2For("57166", "14.24021810", rev) +
                "\r\n";
    }
    return text;
}

// A scratch folder with a context that points into it. The context holds the address of this
// object's own message sink, so a copy would still report to the original's sink. The program
// folder is really created because the search goes through "program/../Keps/", which a POSIX
// system resolves only when "program" exists. Its name ends in a slash since subfolder names are
// appended to it directly.
struct Finder {
    fs::path root;
    TCollectingMessageSink messages;
    TKeplerContext context;
    explicit Finder(const std::string& name) : root(ScratchFolder(name)) {
        fs::create_directories(root / "program");
        context.messages = &messages;
        context.programFolder = (root / "program").string() + "/";
        context.messageCaption = "Kestrava";
    }
    std::string Folder() const { return root.string(); }
    // Names the folder without creating it, so a test can begin with no Keps folder at all.
    fs::path Keps() const { return root / "Keps"; }
};

// An element line is 69 characters once surrounding blanks are trimmed, and starts with 1 or 2.
// One character fewer, one more, or a leading 3 is refused.
TEST(ElementLines, IsElementLineAndElementEpoch) {
    EXPECT_TRUE(IsElementLine(kMeteorLine1));
    EXPECT_TRUE(IsElementLine("  " + kMeteorLine2 + " \t"));
    EXPECT_FALSE(IsElementLine(kMeteorLine1.substr(0, 68)));
    EXPECT_FALSE(IsElementLine(kMeteorLine1 + "0"));
    EXPECT_FALSE(IsElementLine("3" + kMeteorLine1.substr(1)));

    // An epoch of 0 stands for "no epoch". Days of the year count from 1, so day 321.5 is 320.5
    // days after 1 January.
    struct Row {
        std::string line;
        double epoch;
        const char* why;
    } rows[] = {
        {Line1For("57166", "25321.50000000"), EncodeDate(2025, 1, 1) + 320.5, "day with fraction"},
        {Line1For("57166", "56001.00000000"), EncodeDate(2056, 1, 1), "56 is 2056"},
        {Line1For("57166", "57001.00000000"), EncodeDate(1957, 1, 1), "57 is 1957"},
        {Line1For("57166", "25367.00000000"), 0, "day 367 or more is no epoch"},
        {Line1For("57166", "25abc.00000000"), 0, "unreadable day"},
        {kMeteorLine2, 0, "not a line 1"},
        {"", 0, "empty"},
    };
    for (const Row& row : rows)
        EXPECT_NEAR(ElementEpoch(row.line), row.epoch, 1e-9) << row.why;
}

std::vector<int> Revolutions(const std::vector<std::string>& lines) {
    std::vector<int> revs;
    for (std::size_t i = 1; i < lines.size(); i += 2)
        revs.push_back(FieldInteger(lines[i], 64, 5));
    return revs;
}

TEST(RemoveBackwardSets, DropsSetsWhoseRevolutionGoesBack) {
    // The sets share one epoch, so nothing but the revolution numbers can decide which of them go.
    auto lines = [](std::vector<int> revs) {
        std::vector<std::string> out;
        for (int r : revs) {
            char rev[8];
            std::snprintf(rev, sizeof rev, "%5d", r);
            out.push_back(Line1For("57166", "25300.0"));
            out.push_back(Line2For("57166", "14.24021810", rev));
        }
        return out;
    };
    // 90 after 102 is a step back and its set goes, both lines of it; 103 still follows 102 and
    // stays.
    std::vector<std::string> backward = lines({100, 101, 102, 90, 103});
    RemoveBackwardSets(backward);
    EXPECT_EQ(Revolutions(backward), (std::vector<int>{100, 101, 102, 103}));

    // Covers two cases at once: the repeated 99999 is not a step back, and 2 after 99999 is taken
    // as the counter starting again.
    std::vector<std::string> wrap = lines({99998, 99999, 99999, 2, 3});
    RemoveBackwardSets(wrap);
    EXPECT_EQ(Revolutions(wrap).size(), 5u) << "a wrap from 99999 to 0 is not backwards";

    // 500 to 10 would be a step back anywhere later in the list, but here it falls between the
    // first two sets and all four remain.
    std::vector<std::string> firstTwo = lines({500, 10, 20, 30});
    RemoveBackwardSets(firstTwo);
    EXPECT_EQ(Revolutions(firstTwo).size(), 4u) << "the first two sets are never examined";

    std::vector<std::string> unreadable = lines({1, 2, 3, 4});
    unreadable[7].replace(63, 5, "  x  ");
    RemoveBackwardSets(unreadable);
    EXPECT_EQ(unreadable.size(), 6u) << "an unreadable number counts as 0";
}

TEST(FindKeplerFiles, ReportsAMissingFolderAndMissingFiles) {
    Finder f("missing");
    TKeplerFiles none = FindKeplerFiles(f.context, "METEOR-M2 3", f.Folder());
    EXPECT_FALSE(none.found);
    // The message names every folder searched, the one asked for first
    // (once it named the program's folder only).
    EXPECT_EQ(none.message,
              "Folder for Kepler data: " + f.Folder() + "/Keps/, " + f.context.programFolder +
                  "Keps/, " + f.context.programFolder + "../Keps/ was not found.");

    // From here the folder is found and the files are not, which gives a different message: the
    // main file's path, then the one in Updates.
    fs::create_directories(f.Keps());
    TKeplerFiles noFiles = FindKeplerFiles(f.context, "METEOR-M2 3", f.Folder());
    const std::string main = (f.Keps() / "METEOR-M2 3.txt").string();
    const std::string update = (f.Keps() / "Updates" / "METEOR-M2 3.txt").string();
    EXPECT_EQ(noFiles.message,
              "****  WARNING  ****\r\rMissing Kepler data file(s) for: METEOR-M2 3\r\r"
              "I expected to find either: \r\r" +
                  main + "\r\ror:\r\r" + update);
    // The paths in the message are where the files were expected; the result's own fields stay
    // empty because neither file exists.
    EXPECT_EQ(noFiles.mainFile, "");
    EXPECT_EQ(noFiles.updateFile, "");
}

TEST(FindKeplerFiles, TriesTheProgramFolderThenItsParentThenLumidex) {
    Finder f("candidates");
    // Reached as "../Keps/" from the program folder, yet the path comes back without the
    // "program/.." detour.
    WriteText(f.root / "Keps" / "SAT.txt", History({0, 1}));
    TKeplerFiles parent = FindKeplerFiles(f.context, "SAT", "");
    EXPECT_TRUE(parent.found) << "program folder + ../Keps/";
    EXPECT_EQ(parent.mainFile, (f.root / "Keps" / "SAT.txt").string());

    // The histories differ in length so that the line count tells which file was read: six lines
    // here, four in the parent's Keps.
    WriteText(f.root / "program" / "Keps" / "SAT.txt", History({0, 1, 2}));
    EXPECT_EQ(FindKeplerFiles(f.context, "SAT", "").lines.size(), 6u)
        << "program folder + Keps/ first";

    // A Kepler folder's own Keps/ first; without one, the program's as before.
    WriteText(f.root / "folder" / "Keps" / "SAT.txt", History({0}));
    EXPECT_EQ(FindKeplerFiles(f.context, "SAT", (f.root / "folder").string()).mainFile,
              (f.root / "folder" / "Keps" / "SAT.txt").string());
    EXPECT_EQ(FindKeplerFiles(f.context, "SAT", (f.root / "elsewhere").string()).lines.size(), 6u)
        << "the program folder's Keps/ when the Kepler folder has none";

    // A fresh root, so that no Keps folder from the steps above can answer before Lumidex's. The
    // program sits in "source", and Keps lies beside that folder, not inside it.
    Finder g("lumidex");
    WriteText(g.root / "Lumidex" / "Keps" / "SAT.txt", History({0}));
    g.context.lumidexProgram = (g.root / "Lumidex" / "source" / "Lumidex.exe").string();
    TKeplerFiles lumidex = FindKeplerFiles(g.context, "SAT", (g.root / "nowhere").string());
    EXPECT_TRUE(lumidex.found) << "Lumidex's folder, with ../ for a source folder";
}

// Folder and file names are matched without regard to case, and the path is returned as spelt on
// disk, not as asked for.
TEST(FindKeplerFiles, UpdateFileAloneAndLetterCase) {
    Finder f("update-only");
    WriteText(f.root / "keps" / "updates" / "meteor-m2 3.TXT",
              "  " + kMeteorLine1 + "\n" + kMeteorLine2 + "\n");
    TKeplerFiles files = FindKeplerFiles(f.context, "METEOR-M2 3", f.Folder());
    ASSERT_TRUE(files.found) << files.message;
    EXPECT_EQ(files.mainFile, "") << "no main file";
    EXPECT_EQ(files.updateFile, (f.root / "keps" / "updates" / "meteor-m2 3.TXT").string());
    EXPECT_EQ(files.lines, (std::vector<std::string>{kMeteorLine1, kMeteorLine2})) << "trimmed";
}

TEST(FindKeplerFiles, NameLinesAtTheStartAreDroppedBetweenSetsNot) {
    Finder f("names");
    WriteText(f.Keps() / "SAT.txt", "METEOR-M2 3\r\n" + History({0, 1}) + "trailing words\r\n");
    TKeplerFiles leading = FindKeplerFiles(f.context, "SAT", f.Folder());
    ASSERT_TRUE(leading.found) << leading.message;
    // The file has six lines; the name before the first set and the words after the last one are
    // both gone.
    EXPECT_EQ(leading.lines.size(), 4u);

    const std::string two = History({0, 1});
    // Both sets are equally long, so half the text is exactly one set and the name lands at index
    // 2, between them.
    WriteText(f.Keps() / "MID.txt",
              two.substr(0, two.size() / 2) + "METEOR-M2 3\r\n" + two.substr(two.size() / 2) +
                  History({2, 3}));
    TKeplerFiles between = FindKeplerFiles(f.context, "MID", f.Folder());
    ASSERT_TRUE(between.found);
    EXPECT_EQ(between.lines[2], "METEOR-M2 3") << "kept: it shifts the pairing of later lines";
}

TEST(FindKeplerFiles, InvalidHistories) {
    Finder f("invalid");
    WriteText(f.Keps() / "ONE.txt", kMeteorLine1 + "\n");
    TKeplerFiles one = FindKeplerFiles(f.context, "ONE", f.Folder());
    EXPECT_FALSE(one.found);
    EXPECT_EQ(one.message,
              "Kepler data file: " + (f.Keps() / "ONE.txt").string() +
                  " is invalid because it has less than two lines of text!");
    WriteText(f.Keps() / "SWAP.txt", kMeteorLine2 + "\n" + kMeteorLine1 + "\n");
    TKeplerFiles swapped = FindKeplerFiles(f.context, "SWAP", f.Folder());
    EXPECT_FALSE(swapped.found);
    // What follows "found: " is left out of the comparison; the 7 is the length of that phrase.
    EXPECT_EQ(swapped.message.substr(0, swapped.message.find("found: ") + 7),
              "Kepler data file: " + (f.Keps() / "SWAP.txt").string() +
                  " is invalid because lines 1 and 2 do not start with the characters 1 and 2!  "
                  "Perhaps you left the satellite name in the file?   Here is what was found: ");
    EXPECT_TRUE(swapped.lines.empty());
    EXPECT_FALSE(FindKeplerFiles(f.context, "../Keps/ONE", f.Folder()).found)
        << "a name is no path";
}

// Times are day offsets as taken by Day and EpochText; chosenDay is the offset of the set expected
// back.
struct WalkRow {
    std::vector<double> sets;
    double time;
    double chosenDay;
    const char* why;
};

TEST(ChooseElementSet, WalksToTheNearestSet) {
    // In the last row 0.4 lies equally far from 0 and 0.8; the walk starts at the first set, is
    // already within half a day, and goes no further.
    const WalkRow rows[] = {
        {{0}, 5, 0, "one set: that set"},
        {{0, 10}, 0.1, 10, "two sets: the second, although the first is nearer"},
        {{0, 1, 2, 3, 4}, -3, 0, "before the first set: the first"},
        {{0, 1, 2, 3, 4}, -1, 0, "a day before the first set: the first"},
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 6.9, 7, "the nearest set"},
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 20, 9, "after the last set: the last"},
        {{0, 0.8, 1.6, 2.4, 3.2}, 0.4, 0, "within half a day the walk stops at once"},
    };
    for (const WalkRow& row : rows) {
        Finder f("walk");
        WriteText(f.Keps() / "SAT.txt", History(row.sets));
        const TElementChoice choice =
            ChooseElementSet(f.context, "SAT", f.Folder(), false, Day(row.time));
        ASSERT_TRUE(choice.found) << row.why;
        EXPECT_EQ(choice.line1, Line1For("57166", EpochText(row.chosenDay))) << row.why;
        // The age is set minus wanted time, so it is positive for a set from after that time: 10 -
        // 0.1 = 9.9 in the second row, and 9 - 20 = -11 for the time after the last set.
        EXPECT_NEAR(choice.age, row.chosenDay - row.time, 1e-6) << row.why;
        EXPECT_TRUE(f.messages.messages.empty());
    }
}

TEST(ChooseElementSet, DateProblemsAreShownUnlessQuiet) {
    Finder f("dates");
    // The last epoch unreadable: the last date is the problem.
    std::string lastBad = History({0, 1, 2});
    // The replacement is as long as the text it replaces, so the line keeps its 69 characters and
    // is still taken as an element line; its date alone is unreadable.
    lastBad.replace(lastBad.find("25302.0"), 7, "25xxx.x");
    WriteText(f.Keps() / "LAST.txt", lastBad);
    const std::string last = (f.Keps() / "LAST.txt").string();
    TElementChoice quiet = ChooseElementSet(f.context, "LAST", f.Folder(), true, Day(1));
    EXPECT_FALSE(quiet.found);
    EXPECT_TRUE(f.messages.messages.empty());
    TElementChoice shown = ChooseElementSet(f.context, "LAST", f.Folder(), false, Day(1));
    EXPECT_FALSE(shown.found);
    EXPECT_EQ(shown.message, "") << "the box was the report";
    ASSERT_EQ(f.messages.messages.size(), 1u);
    EXPECT_EQ(f.messages.messages[0].caption, "Kestrava");
    // Picks out the last set, the one the message has to quote. The quoted lines are joined by a
    // bare CR, whereas the file has CR LF, hence the cuts at 69 and 71.
    const std::string lines = lastBad.substr(lastBad.find("1 57166U 23091A   25xxx"));
    EXPECT_EQ(f.messages.messages[0].text,
              "Could not determine the date of the last Keplers  in file: " + last +
                  ".  The last two lines were seen as: \r\r" + lines.substr(0, 69) + "\r" +
                  lines.substr(71, 69));

    // Both unreadable: the first date is reported.
    std::string bothBad = lastBad;
    bothBad.replace(bothBad.find("25300.0"), 7, "25xxx.x");
    WriteText(f.Keps() / "BOTH.txt", bothBad);
    ChooseElementSet(f.context, "BOTH", f.Folder(), false, Day(1));
    ASSERT_EQ(f.messages.messages.size(), 2u);
    // rfind with start position 0 can match at the very beginning or not at all, so this is a
    // "starts with" test.
    EXPECT_EQ(
        f.messages.messages[1].text.rfind("Could not determine the date of the first Keplers", 0),
        0u);

    // The revolution numbers still rise, so the dates alone run backwards: day 305 is 1 November
    // and day 303 is 30 October. The sink is shared by the whole test, which is why the message
    // count goes on to 3.
    WriteText(f.Keps() / "BACK.txt", History({5, 4, 3}));
    ChooseElementSet(f.context, "BACK", f.Folder(), false, Day(1));
    ASSERT_EQ(f.messages.messages.size(), 3u);
    EXPECT_NE(
        f.messages.messages[2].text.find("The first date found was: 2025-November-01 00:00 and "
                                         "the last date found was: 2025-October-30 00:00."),
        std::string::npos)
        << f.messages.messages[2].text;
}

TEST(FindUpdateFile, FirstFileWhoseFirstLineHoldsTheNumber) {
    Finder f("updates");
    const fs::path updates = f.root / "Lumidex" / "keps" / "Updates";
    // Two files that must be passed over: one with another satellite's number, and an empty one
    // that has no first line to look at.
    WriteText(updates / "A.txt", Line1For("11111", "25300.0") + "\n");
    WriteText(updates / "Empty.txt", "");
    WriteText(updates / "M2 3.txt", kMeteorLine1 + "\n" + kMeteorLine2 + "\n");
    EXPECT_EQ(FindUpdateFile(f.context, "57166", "*.txt"), "") << "no Lumidex registered";
    f.context.lumidexProgram = (f.root / "Lumidex" / "Source" / "Lumidex.exe").string();
    EXPECT_EQ(FindUpdateFile(f.context, "57166", "*.txt"), (updates / "M2 3.txt").string());
    EXPECT_EQ(FindUpdateFile(f.context, "57166", "m*.TXT"), (updates / "M2 3.txt").string());
    // A.txt does hold 11111, but the mask shuts it out. The mask itself ignores case, as the
    // "m*.TXT" search shows.
    EXPECT_EQ(FindUpdateFile(f.context, "11111", "M*.txt"), "");
    EXPECT_EQ(FindUpdateFile(f.context, "44387", "*.txt"), "");
}

TEST(CheckKeplerPath, FindsTheSatelliteAndLogsItsSteps) {
    Finder f("check");
    WriteText(f.root / "keps" / "weather.txt",
              "METEOR-M2 3\n" + kMeteorLine1 + "\n" + kMeteorLine2 + "\n");
    std::string path = (f.root / "keps").string();
    // The old value must not survive: with no update file to find, the function clears it.
    std::string update = "stale", id = "57166";
    std::vector<std::string> log;
    EXPECT_TRUE(CheckKeplerPath(f.context, path, update, id, &log));
    EXPECT_EQ(path, (f.root / "keps").string() + "/");
    EXPECT_EQ(id, "57166");
    EXPECT_EQ(update, "");
    // path has its closing slash by now, and the first log entry matches it, so the slash is added
    // before that entry is written.
    EXPECT_EQ(log,
              (std::vector<std::string>{"Kepler check: Suggested path was: " + path,
                                        "Kepler check: After Zenlog check: " + path,
                                        "Keplers: Found satellites: 1"}));

    std::string name = "meteor-m2 3";
    EXPECT_TRUE(CheckKeplerPath(f.context, path, update, name, nullptr));
    EXPECT_EQ(name, "METEOR-M2 3") << "a name comes back as listed";

    std::string other = "33591";
    EXPECT_FALSE(CheckKeplerPath(f.context, path, update, other, nullptr));
    // An empty id fails even though the folder holds a satellite; it does not mean "any".
    std::string empty;
    EXPECT_FALSE(CheckKeplerPath(f.context, path, update, empty, nullptr));
}

TEST(CheckKeplerPath, EmptyPathTakesZenlogsFolderAndFindsTheUpdateFile) {
    Finder f("zenlog");
    WriteText(f.root / "zenlog" / "sets.tle",
              "METEOR-M2 3\n" + kMeteorLine1 + "\n" + kMeteorLine2 + "\n");
    f.context.zenlogKeplerFolder = (f.root / "zenlog").string();
    f.context.lumidexProgram = (f.root / "Lumidex" / "Lumidex.exe").string();
    WriteText(f.root / "Lumidex" / "keps" / "Updates" / "M2-3.txt", kMeteorLine1 + "\n");
    // With an empty path, Zenlog's folder is taken and written back to path. The first log entry
    // still shows the empty suggestion, without a slash.
    std::string path, update, id = "57166";
    std::vector<std::string> log;
    EXPECT_TRUE(CheckKeplerPath(f.context, path, update, id, &log));
    EXPECT_EQ(path, (f.root / "zenlog").string() + "/");
    EXPECT_EQ(update, (f.root / "Lumidex" / "keps" / "Updates" / "M2-3.txt").string());
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0], "Kepler check: Suggested path was: ");
    EXPECT_EQ(log[3], "Keplers: Found file: " + update);
}

TEST(StartupKeplerCheck, ShowsTheBoxWhenNoKeplersAreFound) {
    Finder f("startup");
    // Nothing creates this folder, so the check runs on a missing one: it counts 0 satellites and
    // shows one box.
    std::string folder = (f.root / "empty").string();
    std::vector<std::string> log;
    EXPECT_FALSE(StartupKeplerCheck(f.context, folder, "57166", log));
    ASSERT_EQ(f.messages.messages.size(), 1u);
    EXPECT_EQ(f.messages.messages[0].caption, "Sorry, but no Keplers found, so no boundaries");
    EXPECT_EQ(f.messages.messages[0].text,
              "Kepler data wasn't found\r\nUse the Options|Setup menu to choose the folder");
    EXPECT_EQ(log.back(), "Keplers: Found satellites: 0");

    WriteText(f.root / "full" / "w.txt",
              "METEOR-M2 3\n" + kMeteorLine1 + "\n" + kMeteorLine2 + "\n");
    std::string full = (f.root / "full").string();
    EXPECT_TRUE(StartupKeplerCheck(f.context, full, "57166", log));
    EXPECT_EQ(f.messages.messages.size(), 1u) << "no box when found";
    // The folder is changed in place, as in CheckKeplerPath, and comes back with its closing
    // slash.
    EXPECT_EQ(full.back(), '/');
}

} // namespace
} // namespace kestrava
