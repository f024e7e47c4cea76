// SPDX-License-Identifier: GPL-3.0-or-later
// Every kind of pass the program reads, as kestrava-simulate writes it: split
// channel sets in BMP and PNG with .stat files, decoder pass folders in both
// layouts of product.cbor, with the season's channel sets; and what bad
// input of those kinds gives.

#include "CliSupport.h"
#include "input/PassFiles.h"
#include "orbit/SgpTime.h"
#include "platform/FileIO.h"

#include <cmath>
#include <gtest/gtest.h>
#include <map>

using namespace kestrava;
using namespace kestrava::test;

namespace {

// The epoch 26234.63672615 is day 234 of 2026, 22 August, at about 15:17 UTC. The tests start
// their passes on that same day, so the elements are propagated over hours only. A test with a
// start on another date needs another set here.
constexpr const char* kElements =
    "METEOR-M2 3             \r\n"
    "1 57166U 23091A   26234.63672615 -.00000026  00000+0  74194-5 0  9991\r\n"
    "2 57166  98.6032 288.2370 0003604 354.8420   5.2721 14.24051176163978\r\n";
// Both the number of lines asked of the simulator and the number of line times expected back from
// ReadPass.
constexpr int kLines = 320;
// Seconds from one line to the next; the last of the 320 lines starts 319 * 0.1538925 = 49.09 s
// after the first.
constexpr double kPeriodSeconds = 0.1538925;
// Times here are counted in days, so the tolerance is one millisecond as a fraction of a day.
constexpr double kMillisecond = 1.0 / 86400000.0;

// What Simulate learns from one simulator run, and what the tests hold the program's own findings
// against.
struct TSimulated {
    // Taken from the simulator's output; for the folder2 layout it is the pass folder itself,
    // since the damage test appends MSU-MR to it.
    fs::path path; // what the program is given
    // Set without looking whether the folder exists, also in the row that passes --no-keps.
    fs::path keps; // the Kepler folder
    // Start of the first line in days, fraction included, on the scale of EncodeDate.
    double start = 0;
    std::string direction; // "northbound" or "southbound"
};

// Runs kestrava-simulate as a separate program and reads the pass's path and direction back from
// its printed output, so the wording "Direction:    northbound" and "Channel file: " must match
// what it prints. The start time is worked out from the argument instead, which keeps the expected
// line times independent of the simulator's report.
TSimulated Simulate(const fs::path& scratch,
                    const std::string& layout,
                    const std::string& start,
                    std::vector<std::string> extra) {
    WriteFileAtomically(scratch / "elements.txt", std::string(kElements));
    std::vector<std::string> arguments = {"--tle",
                                          (scratch / "elements.txt").string(),
                                          "--out",
                                          (scratch / "pass").string(),
                                          "--start",
                                          start,
                                          "--lines",
                                          std::to_string(kLines),
                                          "--layout",
                                          layout,
                                          "--threads",
                                          "2"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const auto run =
        RunProgram(std::string(KESTRAVA_PROGRAM_DIR) + "/kestrava-simulate", arguments);
    // EXPECT rather than ASSERT, because the ASSERT macros return without a value and cannot stand
    // in a function that returns one.
    EXPECT_EQ(run.status, 0) << run.output;
    TSimulated pass;
    pass.keps = scratch / "pass" / "keps";
    // Any output without the northbound line counts as southbound.
    pass.direction = run.output.find("Direction:    northbound") != std::string::npos
                         ? "northbound"
                         : "southbound";
    const auto at = run.output.find("Channel file: ");
    // 14 is the length of "Channel file: "; the path is the rest of that line, up to the newline.
    pass.path = run.output.substr(at + 14, run.output.find('\n', at) - at - 14);
    int y = 0, mo = 0, d = 0, h = 0, mi = 0;
    double s = 0;
    // The seconds are read as a double to keep the fraction: 09:30:00.250 gives 34200.25 s, or
    // 0.3958362 of a day.
    std::sscanf(start.c_str(), "%d-%d-%d %d:%d:%lf", &y, &mo, &d, &h, &mi, &s);
    pass.start = EncodeDate(y, mo, d) + (h * 3600 + mi * 60 + s) / 86400.0;
    return pass;
}

// Writes the settings afresh on each call, so one scratch folder can serve several runs with
// different Kepler folders. The exit status is left to the caller, as some runs are meant to fail.
TRun RunOn(const fs::path& scratch,
           const fs::path& pass,
           const fs::path& keps,
           const fs::path& out) {
    WriteSettings(scratch, "KeplerPath=" + keps.string() + "/\nShowBoundaries=1\nSatellite=1\n");
    fs::create_directories(out);
    return RunKestrava(scratch, {pass.string(), "/out=" + out.string(), "-close"});
}

// Maps each file's path to its text, so that comparing two maps shows a file added, removed or
// changed. With the error code, a folder that cannot be opened gives an empty map instead of an
// exception.
std::map<std::string, std::string> Contents(const fs::path& folder) {
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(folder, ec))
        if (entry.is_regular_file()) files[entry.path().string()] = ReadText(entry.path());
    return files;
}

} // namespace

// Checks each layout twice: first by calling ReadPass directly for the channels and line times,
// then by running the program on the same pass and looking through its log.
TEST(PassKindsRun, EveryLayoutAndChannelSetIsReadTimedAndLocated) {
    struct Row {
        const char* layout;
        std::vector<std::string> extra;
        std::vector<int> apids;
        std::vector<std::string> lines; // log lines (parts) the run must show
        const char* why;
    } rows[] = {
        {"bmp", {}, {64, 65, 68}, {"Line times from "}, "today's split BMP set"},
        {"png", {"--no-68"}, {64, 65, 66}, {"Line times from "}, "summer set, PNG"},
        {"png", {"--winter"}, {64, 65, 67}, {"Line times from "}, "winter set, PNG"},
        {"folder1",
         {},
         {64, 65, 68},
         {"named by ", "the Kepler folder's is used", "Line times from "},
         "decoder folder, 1.x product.cbor"},
        {"folder2",
         {"--winter", "--no-keps"},
         {64, 65, 67},
         {"Elements: no set of NORAD 57166 near the pass", "Kepler data from: "},
         "decoder folder, 2.x product.cbor, no Kepler set: the folder's own"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        const fs::path scratch = Scratch(std::string("kinds-") + row.layout);
        // The quarter second matters: a reader that dropped fractions of a second would be 250 ms
        // off, far beyond the tolerance.
        const TSimulated pass = Simulate(scratch, row.layout, "2026-08-22 09:30:00.250", row.extra);

        const TPassFiles files = ReadPass(pass.path);
        std::vector<int> apids;
        for (const auto& channel : files.channels)
            apids.push_back(channel.apid);
        EXPECT_EQ(apids, row.apids);
        // ASSERT, because the loop below indexes the line times up to kLines - 1.
        ASSERT_EQ(files.lineTimes.size(), static_cast<std::size_t>(kLines));
        double worst = 0;
        for (int line = 0; line < kLines; ++line)
            worst = std::max(worst,
                             std::fabs(files.lineTimes[static_cast<std::size_t>(line)] -
                                       (pass.start + line * kPeriodSeconds / 86400.0)));
        EXPECT_LE(worst, kMillisecond);

        const auto run = RunOn(scratch, pass.path, pass.keps, scratch / "out");
        EXPECT_EQ(run.status, 0) << run.output;
        for (const auto& line : row.lines)
            EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
        EXPECT_NE(run.output.find("Actual data start: 2026-08-22 09:30:00"), std::string::npos)
            << run.output;
        // Five letters leave "north" or "south", enough to tell the two apart whatever follows in
        // the log line.
        EXPECT_NE(run.output.find("Pass direction from the orbit: " + pass.direction.substr(0, 5)),
                  std::string::npos)
            << run.output;
        EXPECT_EQ(run.output.find("Invalid orbit data"), std::string::npos) << run.output;
        // The products of the channels present (six without a thermal channel).
        EXPECT_GE(CountFiles(scratch / "out"), 6);
        // A pass's own element set went into a folder of the run's own,
        // which is gone when the run has ended.
        const std::size_t own = run.output.find("kestrava-pass-elements-");
        // Only this row must use a folder of its own; where another row's log names one, its
        // removal is checked as well.
        if (std::string(row.layout) == "folder2") {
            EXPECT_NE(own, std::string::npos) << run.output;
        }
        if (own != std::string::npos) {
            // Cuts the folder's path out of the log: from after the last space before the name to
            // the next slash or line end. The path must therefore hold no space.
            const std::size_t from = run.output.rfind(' ', own) + 1;
            const std::size_t to = run.output.find_first_of("/\n", own);
            const fs::path folder = run.output.substr(from, to - from);
            EXPECT_FALSE(fs::exists(folder)) << folder;
        }
    }
}

TEST(PassKindsRun, ADecoderFolderByAnyOfItsNamesSavesItsProductsUnderItsOwnName) {
    // "pass/" and "pass/." saved ".RGB122.bmp" and the like (hidden), the
    // folder's files "dataset.RGB122.bmp", "product.RGB122.bmp": the same for
    // every pass, so that each pass saved into one folder replaced the last.
    const fs::path scratch = Scratch("kinds-slash");
    const TSimulated pass = Simulate(scratch, "folder2", "2026-08-22 09:30:00.250", {});
    // Simulate writes to a folder called "pass", which is where the expected name pass.RGB122.bmp
    // comes from.
    const fs::path folder = scratch / "pass";
    for (const std::string& given : {folder.string() + "/",
                                     folder.string() + "/.",
                                     (folder / "MSU-MR").string() + "/",
                                     (folder / "dataset.json").string(),
                                     (folder / "MSU-MR" / "product.cbor").string(),
                                     (folder / "MSU-MR" / "MSU-MR-1.png").string()}) {
        SCOPED_TRACE(given);
        const fs::path out = scratch / "out";
        // Emptied for each spelling; otherwise a product saved by the one before would satisfy the
        // check for pass.RGB122.bmp.
        fs::remove_all(out);
        const auto run = RunOn(scratch, given, pass.keps, out);
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_TRUE(fs::exists(out / "pass.RGB122.bmp")) << run.output;
        for (const auto& entry : fs::directory_iterator(out))
            EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
    }
}

TEST(PassKindsRun, AFirstLineBetween21And24UtcBeforeTheFileNameTimeIsLocatedThere) {
    // The .stat clock (UTC+3) reads 00:26:27.500 for a first line at
    // 21:26:27.500 UTC, 2 min 38.5 s before the file-name time 21:29:06.
    // Three hours back went below zero and the 30-minute search stopped one
    // step late, at 21:56:27: another continent, exit 0. The same pass two
    // hours earlier was right.
    for (const char* hour : {"21", "19", "23"}) {
        // On the UTC+3 clock, hour 19 reads 22:26:27.500 on the same day, while 21 and 23 read
        // 00:26:27.500 and 02:26:27.500 on the next. The three hours thus cover both sides of
        // midnight.
        SCOPED_TRACE(hour);
        const fs::path scratch = Scratch(std::string("late-evening-") + hour);
        const TSimulated pass =
            Simulate(scratch,
                     "bmp",
                     std::string("2026-08-22 ") + hour + ":26:27.500",
                     {"--name", "2026-08-22-" + std::string(hour) + "-29-06-LRPT.s"});
        const auto run = RunOn(scratch, pass.path, pass.keps, scratch / "out");
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find("Actual data start: 2026-08-22 " + std::string(hour) + ":26:27"),
                  std::string::npos)
            << run.output;
        EXPECT_NE(run.output.find("Pass direction from the orbit: " + pass.direction.substr(0, 5)),
                  std::string::npos)
            << run.output;
    }
}

// A good run fills the output folder first; each damaged input must then end with status 1 and its
// reason, and leave those products as they were.
TEST(PassKindsRun, BadDecoderFoldersEndTheRunWithAReasonAndOverwriteNothing) {
    const fs::path scratch = Scratch("kinds-bad");
    const TSimulated pass = Simulate(scratch, "folder2", "2026-08-22 09:30:00.250", {});
    const fs::path out = scratch / "out";
    ASSERT_EQ(RunOn(scratch, pass.path, pass.keps, out).status, 0);
    const auto saved = Contents(out);
    // Two empty maps are equal, so without a saved product the comparison after each bad run would
    // prove nothing.
    ASSERT_FALSE(saved.empty());
    const fs::path cbor = pass.path / "MSU-MR" / "product.cbor";
    // The intact contents are kept in memory to undo each row's damage.
    const std::string goodCbor = ReadText(cbor);
    const std::string goodPng = ReadText(pass.path / "MSU-MR" / "MSU-MR-2.png");

    struct Row {
        const char* why;
        std::function<void()> spoil;
        const char* reason;
    } rows[] = {
        {"truncated CBOR",
         [&] { WriteFileAtomically(cbor, goodCbor.substr(0, goodCbor.size() / 3)); },
         "product.cbor is damaged"},
        {"a PNG bomb",
         [&] {
             // The length 33 has to be given because the data holds zero bytes: built from the
             // pointer alone, the string would end after the 8-byte signature.
             WriteFileAtomically(pass.path / "MSU-MR" / "MSU-MR-2.png",
                                 // Signature, IHDR of 16000 x 60000 pixels, CRC: 33 bytes.
                                 std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x3e\x80\0\0\xea\x60"
                                             "\x08\0\0\0\0\0\0\0\0",
                                             33));
         },
         "MSU-MR-2.png: damaged PNG file"},
        {"no channel", [&] { fs::remove_all(pass.path / "MSU-MR"); }, "product.cbor"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        row.spoil();
        const auto run = RunOn(scratch, pass.path, pass.keps, out);
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find(row.reason), std::string::npos) << run.output;
        // The output folder is not emptied between rows, so this also catches a product that was
        // overwritten or removed.
        EXPECT_EQ(Contents(out), saved);
        // The last row deletes the whole MSU-MR folder, so it must be made again before the files
        // are written. Only product.cbor and MSU-MR-2.png are restored, not the other channels, so
        // a row that needs them has to stand before that one.
        fs::create_directories(pass.path / "MSU-MR");
        WriteFileAtomically(cbor, goodCbor);
        WriteFileAtomically(pass.path / "MSU-MR" / "MSU-MR-2.png", goodPng);
    }
}
