// SPDX-License-Identifier: GPL-3.0-or-later
#include "geo/PassTiming.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace kestrava;

namespace {

constexpr double kMillisecond = 1.0 / 86400000.0; // days
// Day 0 is 1899-12-30 in this count, so 2000-02-29 is 36585 and this date is 44260. Expected
// starts are this value plus a fraction of a day.
constexpr double kDay20210305 = 44260.0;          // 2021-03-05 00:00 as a day count

// The folder is emptied on every call, so each test passes a name of its own; sharing one would
// delete the other test's files. KESTRAVA_TEST_TMP, when set, replaces the system's temporary
// folder as the root.
fs::path FreshFolder(const std::string& name) {
    const char* root = std::getenv("KESTRAVA_TEST_TMP");
    const fs::path folder =
        (root ? fs::path(root) : fs::temp_directory_path()) / ("pass-timing-" + name);
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// Binary mode keeps "\r\n" and "\n" exactly as given, which the line-ending cases rely on. An
// existing file is replaced, and the temporary stream closes at the end of the statement, so the
// text is on disk before the code under test opens it.
void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Gives a fraction of a day without any range check: 10:20:30 is 37230 s, so 37230 / 86400 =
// 0.43090. Callers add or subtract whole days themselves.
double TimeOfDay(int h, int m, double s) {
    return (h * 3600 + m * 60 + s) / 86400.0;
}

} // namespace

// --- Pass start from the file name ---------------------------------------

struct TNameCase {
    const char* name;
    // Zero can stand for a refusal because every readable name in the table lies far from day 0.
    double expected; // day count, 0 when the name cannot be read
    const char* why;
};

TEST(PassStartFromFileName, ReadsDateAndTimeFieldsOrRefusesTheName) {
    const double t102030 = kDay20210305 + TimeOfDay(10, 20, 30);
    const TNameCase cases[] = {
        {"2021_03_05_LRPT_10-20-30.s_64.bmp", t102030, "decoder name with _LRPT"},
        {"2021_03_05_lrpt_10-20-30.s_64.bmp", t102030, "_LRPT removed ignoring case"},
        {"2021_03_05-10_20_30_64.bmp", t102030, "no _LRPT, fields split by - and _"},
        {"2021-03-05 10-20-30 pass_65.bmp", t102030, "blanks separate fields too"},
        {"2000_02_29_LRPT_00-00-00.s_64.bmp", 36585.0, "leap day"},
        {"LRPT_2021_03_05_10-20-30.s_64.bmp", 0, "first field is not a number"},
        {"pass_64.bmp", 0, "a name without a date"},
        {"2021_02_29_LRPT_10-20-30.s_64.bmp", 0, "no 29 February in 2021"},
        {"2021_03_05_LRPT_24-00-00.s_64.bmp", 0, "hour 24"},
        {"2021_03_05_LRPT_10-20.bmp", 0, "only five fields"},
        {"2021_03_05_LRPT_10--30.s_64.bmp", 0, "an empty field"},
        {"2021_03_05_LRPT_10-20-3x.s_64.bmp", 0, "a field that is not an integer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Log and sink are made anew for each row, so the counts below belong to one call.
        TDiagnosticsLog log;
        TCollectingMessageSink messages;
        const double start = PassStartFromFileName(fs::path("/pass") / c.name, 0.0, log, messages);
        // A double near 44260 resolves steps of about 0.6 microseconds, so a tolerance of one
        // millisecond absorbs rounding yet still catches an error of one second in a field.
        EXPECT_NEAR(start, c.expected, kMillisecond);
        // The exact comparison is sound because refused rows hold a literal 0. A refusal gives one
        // message and no log line; a readable name gives two log lines, the offset and the start,
        // and no message.
        if (c.expected == 0) {
            ASSERT_EQ(messages.messages.size(), 1u);
            EXPECT_EQ(messages.messages[0].text,
                      "Couldn't recognise the date and time from the file name");
            EXPECT_TRUE(log.Lines().empty());
        } else {
            EXPECT_TRUE(messages.messages.empty());
            EXPECT_EQ(log.Lines().size(), 2u);
        }
    }
}

// The offset says how far the clock that named the file runs ahead of the processing PC, so it is
// subtracted: 10:20:30 less 3.5 hours is 06:50:30. The rows with 12 and -12 hours check the sign
// and the crossing into the previous day.
TEST(PassStartFromFileName, UtcOffsetMovesTheStartEarlierAndIsLogged) {
    struct {
        int offset;
        // Adds half an hour to the whole-hour offset, so 3 with this set becomes 3.50.
        bool plus30;
        const char* line;
        const char* start;
    } const cases[] = {
        {0,
         false,
         "Generating PC is 0.00 hour(s) ahead of the processing PC",
         "Pass start from file name: 2021-03-05 10:20:30 UTC"},
        {3,
         true,
         "Generating PC is 3.50 hour(s) ahead of the processing PC",
         "Pass start from file name: 2021-03-05 06:50:30 UTC"},
        {-12,
         false,
         "Generating PC is -12.00 hour(s) ahead of the processing PC",
         "Pass start from file name: 2021-03-05 22:20:30 UTC"},
        {12,
         false,
         "Generating PC is 12.00 hour(s) ahead of the processing PC",
         "Pass start from file name: 2021-03-04 22:20:30 UTC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        TDiagnosticsLog log;
        TCollectingMessageSink messages;
        const double hours = CombinedUtcOffsetHours(c.offset, c.plus30);
        const double start =
            PassStartFromFileName("2021_03_05_LRPT_10-20-30.s_64.bmp", hours, log, messages);
        EXPECT_NEAR(start, kDay20210305 + TimeOfDay(10, 20, 30) - hours / 24.0, kMillisecond);
        // Stops the test here if a line is missing, since the indexing below would otherwise read
        // past the end.
        ASSERT_EQ(log.Lines().size(), 2u);
        EXPECT_EQ(log.Lines()[0], c.line);
        EXPECT_EQ(log.Lines()[1], c.start);
    }
}

// --- .stat file names ------------------------------------------------------

TEST(PassTimingStatNames, SearchPatternAndStartFile) {
    // The last six characters, "64.bmp", are cut and "6*.stat" is put in their place, so the .stat
    // files of all channels 6x of the same pass match.
    EXPECT_EQ(LinePeriodStatPattern("/d/2021_03_05_LRPT_10-20-30.s_64.bmp"),
              "2021_03_05_LRPT_10-20-30.s_6*.stat");
    EXPECT_EQ(LinePeriodStatPattern("/d/2021_03_05-10_20_30_64.bmp"),
              "2021_03_05-10_20_30_6*.stat");
    // The name has five characters, one fewer than the cut, so nothing of it is left before the
    // pattern.
    EXPECT_EQ(LinePeriodStatPattern("x.bmp"), "6*.stat"); // shorter than the cut: no crash

    // The choice of start file depends on what is on disk, so the folder must be empty for the
    // first check and gain its file only afterwards.
    const fs::path folder = FreshFolder("names");
    const fs::path channel = folder / "2021_03_05_LRPT_10-20-30.s_64.bmp";
    // Neither exists: the appended form is the one reported missing.
    EXPECT_EQ(StartTimeStatFile(channel), folder / "2021_03_05_LRPT_10-20-30.s_64.bmp.stat");
    // Once the form with the extension replaced exists, it is chosen over the appended one.
    WriteText(folder / "2021_03_05_LRPT_10-20-30.s_64.stat", "12:00:00.000\n\n0.15\n");
    EXPECT_EQ(StartTimeStatFile(channel), folder / "2021_03_05_LRPT_10-20-30.s_64.stat");
}

// --- Line period -------------------------------------------------------------

TEST(FindLinePeriod, AveragesUsableStatFilesAndSkipsTheRest) {
    const fs::path folder = FreshFolder("period");
    const std::string base = "2021_03_05_LRPT_10-20-30.s_6";
    // Two usable values, 0.15389 and 0.15391, average to 0.15390. This pair also covers both
    // decimal marks and both line endings.
    WriteText(folder / (base + "4.stat"), "12:34:56.789\nx\n0.15389\n");
    WriteText(folder / (base + "5.stat"), "12:34:56.789\r\nx\r\n0,15391\r\n");
    WriteText(folder / (base + "8.stat"), "12:34:56.789\nx\n0\n");         // 0.1 s or less
    WriteText(folder / (base + "6.stat"), "12:34:56.789\nx\n");            // no line 3
    WriteText(folder / (base + "7.stat"), "12:34:56.789\nx\nfast\n");      // not a number
    fs::create_directories(folder / (base + "9.stat"));                    // a folder
    // It has a usable period, so only its name keeps it out. Were it included, the mean would be
    // about 0.16927 and the check below would fail.
    WriteText(folder / "2021_03_05_LRPT_11-00-00.s_64.stat", "\n\n0.2\n"); // another pass

    TDiagnosticsLog log;
    TCollectingMessageSink messages;
    // The .bmp itself is never created: the search needs only its folder and its name.
    const TLinePeriod period = FindLinePeriod(folder / (base + "4.bmp"), log, messages);
    EXPECT_TRUE(period.found);
    // The period is held in days, so it is turned back into seconds for the comparison.
    EXPECT_NEAR(period.days * 86400.0, 0.15390, 1e-12);
    EXPECT_TRUE(messages.messages.empty());
    // The whole log is compared, so the order of the files is fixed by name and skipped files must
    // leave no line. Paths are logged in absolute form.
    const std::vector<std::string> expected = {
        "Checking for .STAT files ...",
        "  STAT file 1: " + fs::absolute(folder / (base + "4.stat")).string(),
        "  STAT file 2: " + fs::absolute(folder / (base + "5.stat")).string(),
        "2 .STAT file(s) found, line period is 0.1539000 seconds",
    };
    EXPECT_EQ(log.Lines(), expected);
}

TEST(FindLinePeriod, NoStatFilesGiveTheMessageAndTheDefaultPeriod) {
    const fs::path folder = FreshFolder("none");
    WriteText(folder / "pass_64.stat", "10:00:00.000\n\n0.05\n"); // skipped: too small
    // The second channel lies in a folder that does not exist. The search must treat that like a
    // folder without usable files, not throw.
    for (const fs::path& channel : {folder / "pass_64.bmp", folder / "missing" / "pass_64.bmp"}) {
        TDiagnosticsLog log;
        TCollectingMessageSink messages;
        const TLinePeriod period = FindLinePeriod(channel, log, messages);
        EXPECT_FALSE(period.found);
        // A period is returned even when none was found, so callers that need to know the
        // difference must look at the found flag.
        EXPECT_DOUBLE_EQ(period.days, 0.1538925 / 86400.0);
        ASSERT_EQ(messages.messages.size(), 1u);
        EXPECT_EQ(messages.messages[0].caption, "Error with .STAT files");
        EXPECT_EQ(messages.messages[0].text,
                  "No .STAT files found.\r\n\r\nPerhaps you don't have the .STAT files or\r\n"
                  "you loaded a .122 .123 or .125 file?\r\n\r\n"
                  "Please load a 64, 65 or 68 .BMP file instead.");
        EXPECT_EQ(log.Lines().back(), "No .STAT files found, default line period used");
    }
}

// --- Start refined by the .stat file -----------------------------------------

struct TRefineCase {
    double fileTime;      // time of day of the file-name start
    const char* statLine; // line 1 of the .stat file
    // May be negative or above 1, as refining can carry the start into the day before or after.
    double expected;      // refined start, days after 2021-03-05 00:00
    const char* fileLog;  // expected "File time: " line; null: no such line
    const char* statLog;  // expected "Stat time: " line; null: no such line
    const char* why;
};

TEST(RefineStartFromStat, StatTimeMovesInThirtyMinuteStepsTowardsTheFileTime) {
    // The log columns show how far parsing got: bad hours or an empty line leave neither line,
    // while bad seconds leave the file time alone. Logged times drop the fraction, so 56.789 s
    // shows as 56, and they wrap into one day, so -00:10 shows as 23:50:00.
    const TRefineCase cases[] = {
        {TimeOfDay(10, 20, 30),
         "12:34:56.789",
         TimeOfDay(10, 34, 56.789),
         "File time: 10:20:30",
         "Stat time: 09:34:56",
         "raised in 30-minute steps to the first not earlier"},
        {TimeOfDay(9, 40, 0),
         "12:34:56.789",
         TimeOfDay(9, 34, 56.789),
         "File time: 09:40:00",
         "Stat time: 09:34:56",
         "within 15 minutes: unchanged"},
        {TimeOfDay(9, 34, 56.789) - TimeOfDay(0, 15, 0),
         "12:34:56.789",
         TimeOfDay(9, 34, 56.789),
         "File time: 09:19:56",
         "Stat time: 09:34:56",
         "exactly 15 minutes later: unchanged"},
        {TimeOfDay(8, 20, 0),
         "  12:34:56,789  ",
         TimeOfDay(8, 4, 56.789),
         "File time: 08:20:00",
         "Stat time: 09:34:56",
         "lowered; blanks trimmed; character 9 is the decimal mark"},
        {TimeOfDay(9, 4, 56.789),
         "12:34:56.789",
         TimeOfDay(9, 4, 56.789),
         "File time: 09:04:56",
         "Stat time: 09:34:56",
         "exactly 30 minutes later: one step lands on the file time"},
        {TimeOfDay(0, 10, 0),
         "26:50:00.000",
         TimeOfDay(23, 50, 0) - 1.0,
         "File time: 00:10:00",
         "Stat time: 23:50:00",
         "23:50 against 00:10: lowered to -00:10, the day before"},
        {TimeOfDay(0, 10, 0),
         "02:50:00.000",
         TimeOfDay(0, 20, 0),
         "File time: 00:10:00",
         "Stat time: 23:50:00",
         "-00:10 against 00:10: raised to 00:20"},
        {TimeOfDay(23, 55, 0),
         "03:05:00.000",
         1.0 + TimeOfDay(0, 5, 0),
         "File time: 23:55:00",
         "Stat time: 00:05:00",
         "00:05 against 23:55: the next day"},
        {TimeOfDay(10, 0, 0),
         "13:00:00",
         TimeOfDay(10, 0, 0),
         "File time: 10:00:00",
         nullptr,
         "no seconds field: unchanged, file time already logged"},
        {TimeOfDay(10, 0, 0), "1x:00:00.000", TimeOfDay(10, 0, 0), nullptr, nullptr, "bad hours"},
        {TimeOfDay(10, 0, 0),
         "13:00:a0.000",
         TimeOfDay(10, 0, 0),
         "File time: 10:00:00",
         nullptr,
         "bad seconds"},
        {TimeOfDay(10, 0, 0), "", TimeOfDay(10, 0, 0), nullptr, nullptr, "empty line"},
    };
    const fs::path folder = FreshFolder("refine");
    const fs::path channel = folder / "2021_03_05_LRPT_10-20-30.s_64.bmp";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        WriteText(folder / "2021_03_05_LRPT_10-20-30.s_64.stat",
                  std::string(c.statLine) + "\n0\n0.1538925\n");
        TDiagnosticsLog log;
        TCollectingMessageSink messages;
        const double refined =
            RefineStartFromStat(channel, kDay20210305 + c.fileTime, log, messages);
        // Half a millisecond is tight enough to show that the .789 fraction of the .stat time
        // survives the steps.
        EXPECT_NEAR(refined - kDay20210305, c.expected, kMillisecond / 2);
        EXPECT_TRUE(messages.messages.empty());
        // Picks lines by prefix, since the log may hold other lines too. It refers to this row's
        // log and reads it when called, so it must run after the refinement.
        const auto linesStartingWith = [&](const std::string& prefix) {
            std::vector<std::string> found;
            for (const auto& line : log.Lines())
                if (line.rfind(prefix, 0) == 0) found.push_back(line);
            return found;
        };
        // A given line must be the only one with its prefix; null demands that there is none.
        const auto expectLine = [&](const char* line, const char* prefix) {
            if (line)
                EXPECT_EQ(linesStartingWith(prefix), std::vector<std::string>{line});
            else
                EXPECT_TRUE(linesStartingWith(prefix).empty());
        };
        expectLine(c.fileLog, "File time: ");
        expectLine(c.statLog, "Stat time: ");
    }
}

TEST(RefineStartFromStat, UnusableStatIsLoggedAndLeavesTheFileNameStart) {
    // Damaged files, a decoder's midnight placeholder and a FIFO: the start
    // stays, and the log says why (a FIFO must not block the read).
    const fs::path folder = FreshFolder("unusable");
    const fs::path channel = folder / "2021_03_05_LRPT_10-20-30.s_64.bmp";
    const fs::path stat = folder / "2021_03_05_LRPT_10-20-30.s_64.stat";
    const double start = kDay20210305 + TimeOfDay(10, 20, 30);
    struct Row {
        const char* text; // nullptr: a FIFO
        const char* logged;
    } rows[] = {
        {"1x:00:00.000\n", "is not a time hh:mm:ss.fff"},
        {"\n", "is not a time hh:mm:ss.fff"},
        {"00:00:00.000\n", "holds 00:00:00.000, which a decoder writes without a time"},
        {nullptr, "is not a regular file"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text ? row.text : "FIFO");
        // The path must be free before each row, because mkfifo fails on an existing name.
        // Removing a file that is not there is no error.
        fs::remove(stat);
        if (row.text)
            WriteText(stat, row.text);
        else
            ASSERT_EQ(::mkfifo(stat.c_str(), 0600), 0);
        TDiagnosticsLog log;
        TCollectingMessageSink messages;
        // Compared exactly: the start must come back untouched, not recomputed.
        EXPECT_EQ(RefineStartFromStat(channel, start, log, messages), start);
        ASSERT_FALSE(log.Lines().empty());
        EXPECT_EQ(log.Lines().back().rfind("Start time not refined: ", 0), 0u)
            << log.Lines().back();
        EXPECT_NE(log.Lines().back().find(row.logged), std::string::npos) << log.Lines().back();
    }
}

TEST(RefineStartFromStat, MissingStatFileKeepsTheStartWithTheMessage) {
    const fs::path folder = FreshFolder("missing");
    const fs::path channel = folder / "2021_03_05_LRPT_10-20-30.s_64.bmp";
    const double start = kDay20210305 + TimeOfDay(10, 20, 30);
    TDiagnosticsLog log;
    TCollectingMessageSink messages;
    // The fresh folder holds neither form of the .stat name, so the start comes back unchanged and
    // the user gets a message instead of a log line.
    EXPECT_EQ(RefineStartFromStat(channel, start, log, messages), start);
    ASSERT_EQ(messages.messages.size(), 1u);
    EXPECT_EQ(messages.messages[0].caption, "Kestrava - missing .STAT file");
    EXPECT_EQ(messages.messages[0].text,
              "File not found:  " + channel.string() +
                  "\r\n\r\nA matching .STAT file is required.\r\n\r\n"
                  "Continuing but resilts will NOT be correct.");
    EXPECT_TRUE(log.Lines().empty());

    // The name with ".stat" appended after the extension is the second choice.
    WriteText(folder / "2021_03_05_LRPT_10-20-30.s_64.bmp.stat", "13:25:00.500\n");
    // The sink keeps what earlier calls gave it, so it is cleared to make the last check speak for
    // the second call alone.
    messages.messages.clear();
    // 13:25:00.5 less three hours is 10:25:00.5, within 15 minutes of 10:20:30, so no step is
    // taken. The file has a single line, which is enough for the start.
    EXPECT_NEAR(RefineStartFromStat(channel, start, log, messages),
                kDay20210305 + TimeOfDay(10, 25, 0.5),
                kMillisecond / 2);
    EXPECT_TRUE(messages.messages.empty());
}
