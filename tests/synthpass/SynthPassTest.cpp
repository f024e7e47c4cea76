// SPDX-License-Identifier: GPL-3.0-or-later
// The synthetic channel set generator: names, .stat times that give back the
// requested start lines, aligned pictures, over-long files, and the program.

#include "tools/synthpass/SynthPass.h"

#include "imaging/ExtBitmap.h"
#include "platform/FileIO.h"

#include <cmath>
#include <cstdlib>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <numeric>
#include <sys/wait.h>

namespace kestrava {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Each call wipes and recreates its own folder, so files left by an earlier run cannot satisfy or
// spoil a check. Two tests that may run at the same time need different names, or one would delete
// the other's files. KESTRAVA_TEST_TMP moves the root away from the system's temporary folder.
fs::path Scratch(const std::string& name) {
    const char* root = std::getenv("KESTRAVA_TEST_TMP");
    auto folder =
        fs::path(root ? root : fs::temp_directory_path().string()) / ("synthpass-" + name);
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// Sets only the folder and the size; the date, naming, seed and channel switches stay at their
// defaults, and the expected file names below depend on those. A width of 96 is a multiple of 4,
// so a BMP row of 8-bit pixels takes exactly 96 bytes without padding, which the file size check
// for over-long files relies on.
TSynthPassOptions Small(const fs::path& folder) {
    TSynthPassOptions o;
    o.folder = folder;
    o.width = 96;
    o.height = 60;
    return o;
}

std::vector<std::string> Names(const std::vector<fs::path>& paths) {
    std::vector<std::string> names;
    for (const auto& p : paths)
        names.push_back(p.filename().string());
    return names;
}

// hh:mm:ss.fff as a fraction of a day.
double StatDay(const std::string& line) {
    // The fields are cut at fixed columns, so every number needs its leading zeros, and the
    // separator in column 8 is skipped unread. For example, 13:20:31.500 is 48031500 ms, or about
    // 0.55592 of a day.
    const int h = std::stoi(line.substr(0, 2)), m = std::stoi(line.substr(3, 2));
    const int s = std::stoi(line.substr(6, 2)), ms = std::stoi(line.substr(9, 3));
    return (((h * 60.0 + m) * 60.0 + s) * 1000.0 + ms) / 86400000.0;
}

TEST(SynthPass, WritesTheChannelFilesWithTheDecoderNames) {
    const auto folder = Scratch("names");
    TSynthPassOptions o = Small(folder);
    auto files = WriteSynthPass(o);
    EXPECT_THAT(Names(files.channels),
                ElementsAre("2021_03_05_LRPT_10-20-30.s_64.bmp",
                            "2021_03_05_LRPT_10-20-30.s_65.bmp",
                            "2021_03_05_LRPT_10-20-30.s_66.bmp",
                            "2021_03_05_LRPT_10-20-30.s_68.bmp"));
    EXPECT_THAT(Names(files.stats),
                ElementsAre("2021_03_05_LRPT_10-20-30.s_64.stat",
                            "2021_03_05_LRPT_10-20-30.s_65.stat",
                            "2021_03_05_LRPT_10-20-30.s_66.stat",
                            "2021_03_05_LRPT_10-20-30.s_68.stat"));
    // Reading the files back shows that what reached the disk is an 8-bit picture of the requested
    // size whose palette maps each value to the same grey.
    for (const auto& path : files.channels) {
        TExtBitmap image;
        image.LoadFromFile(path);
        EXPECT_EQ(image.PixelFormat(), TPixelFormat::pf8bit);
        EXPECT_EQ(image.Width(), 96);
        EXPECT_EQ(image.Height(), 60);
        EXPECT_EQ(image.Palette(), TExtBitmap::GreyRamp());
    }

    // Dashed names carry hour, minute and second as fields 4 to 6 at "-".
    const auto dashedFolder = Scratch("names-dashed");
    // Starts again from the defaults, so nothing set for the first set of files carries over. 29
    // February is valid here because 2024 is a leap year; the same day in 2023 is among the
    // refused options below.
    o = Small(dashedFolder);
    o.naming = TSynthNaming::Dashed;
    o.year = 2024;
    o.month = 2;
    o.day = 29;
    o.hour = 23;
    o.minute = 5;
    o.second = 9;
    o.channel68 = false;
    files = WriteSynthPass(o);
    EXPECT_THAT(Names(files.channels),
                ElementsAre("2024-02-29-23-05-09-pass_64.bmp",
                            "2024-02-29-23-05-09-pass_65.bmp",
                            "2024-02-29-23-05-09-pass_66.bmp"));
    // The returned list could leave out a file that was written all the same, so the disk is
    // checked too.
    EXPECT_FALSE(fs::exists(dashedFolder / "2024-02-29-23-05-09-pass_68.bmp"));
}

TEST(SynthPass, StatTimesGiveBackTheStartLines) {
    const auto folder = Scratch("stat");
    TSynthPassOptions o = Small(folder);
    // The entries stand for channels 64, 65, 66 and 68 in that order, the same order as the
    // returned files.
    o.startLines = {5, 0, 1, 13};
    // The comma shows up in the line period only; the clock time in the first line keeps its
    // point.
    o.decimalComma = true;
    const auto files = WriteSynthPass(o);
    std::vector<double> starts;
    for (const auto& stat : files.stats) {
        const auto lines = ReadTextLines(stat);
        // An assertion rather than an expectation, because the lines after it index up to
        // lines[2].
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[1], "2021-03-05");
        EXPECT_EQ(lines[2], "0,1538925");
        starts.push_back(StatDay(lines[0]));
    }
    // The .stat clock runs 3 hours ahead; line 0 comes 1.5 s after the
    // file-name time; channel 65 starts first.
    EXPECT_EQ(ReadTextLines(files.stats[1])[0], "13:20:31.500");
    const double earliest = *std::min_element(starts.begin(), starts.end());
    std::vector<int> offsets;
    // 518400 is 86400 times 6, so a day fraction becomes a count of sixths of a second, one per
    // line. Times are written in whole milliseconds, which can put a product just under its
    // integer: a gap of 2.166 s gives 12.996. Adding 0.3 before the cast cuts off the fraction
    // yields 13, and a gap of 2.167 s yields 13 as well.
    for (double t : starts)
        offsets.push_back(static_cast<int>((t - earliest) * 518400.0 + 0.3));
    EXPECT_THAT(offsets, ElementsAre(5, 0, 1, 13));
}

TEST(SynthPass, ChannelsStartingLaterShowTheSameGroundLower) {
    TSynthPassOptions aligned;
    aligned.width = 80;
    aligned.height = 50;
    aligned.startLines = {0, 0, 0, 0};
    TSynthPassOptions staggered = aligned;
    staggered.startLines = {0, 2, 4, 3};
    for (int c = 0; c < 4; ++c) {
        const TExtBitmap a = MakeSynthChannel(aligned, c);
        const TExtBitmap b = MakeSynthChannel(staggered, c);
        const int start = staggered.startLines[static_cast<std::size_t>(c)];
        for (int y = 0; y + start < 50; ++y)
            ASSERT_TRUE(std::equal(b.ScanLine(y), b.ScanLine(y) + 80, a.ScanLine(y + start)))
                << "channel " << kSynthChannels[static_cast<std::size_t>(c)] << ", line " << y;
    }
}

TEST(SynthPass, PicturesHaveStructureAndAWarmAndAColdArea) {
    TSynthPassOptions o;
    o.width = 392;
    o.height = 400;
    std::vector<TExtBitmap> channels;
    for (int c = 0; c < 4; ++c)
        channels.push_back(MakeSynthChannel(o, c));
    for (const auto& image : channels) {
        const auto pixels = image.Pixels();
        const double mean =
            std::accumulate(pixels.begin(), pixels.end(), 0.0) / static_cast<double>(pixels.size());
        double variance = 0;
        for (auto p : pixels)
            variance += (p - mean) * (p - mean);
        // A standard deviation above 20 counts rules out a flat or nearly flat picture, which
        // would pass the size and palette checks.
        EXPECT_GT(std::sqrt(variance / static_cast<double>(pixels.size())), 20.0);
    }
    // Channel 68 counts rise with temperature: about 38 C from count 225 up,
    // below -40 C under 30. Each area covers a visible part of the picture.
    const auto thermal = channels[3].Pixels();
    const auto warm =
        std::count_if(thermal.begin(), thermal.end(), [](auto p) { return p >= 225; });
    const auto cold = std::count_if(thermal.begin(), thermal.end(), [](auto p) { return p < 30; });
    // One pixel in 200, or 0.5 percent: for 392 by 400 pixels, more than 784 of 156800.
    EXPECT_GT(warm, static_cast<long>(thermal.size() / 200));
    EXPECT_GT(cold, static_cast<long>(thermal.size() / 200));
    // The channels are not copies of one another.
    for (int c = 1; c < 4; ++c)
        EXPECT_FALSE(std::equal(channels[0].Pixels().begin(),
                                channels[0].Pixels().end(),
                                channels[static_cast<std::size_t>(c)].Pixels().begin()));
}

TEST(SynthPass, OverlongFilesEndWithZeroRowsThenMarkerRows) {
    const auto folder = Scratch("overlong");
    TSynthPassOptions o = Small(folder);
    o.channel66 = false;
    o.overlong = true;
    const auto files = WriteSynthPass(o);
    ASSERT_EQ(files.channels.size(), 3u);
    // With channel 66 switched off, the third file is channel 68, whose index for MakeSynthChannel
    // is still 3 and not its position in the list.
    const int channelIndex[] = {0, 1, 3};
    for (std::size_t c = 0; c < files.channels.size(); ++c) {
        const auto bytes = ReadWholeFile(files.channels[c]);
        // Just over the threshold: one row less would not be.
        EXPECT_GT(bytes.size(), kOverlongFileBytes);
        // One row is 96 bytes, so a file at most that far above the threshold would drop to it or
        // below without its last row.
        EXPECT_LE(bytes.size(), kOverlongFileBytes + 96);
        TExtBitmap image;
        image.LoadFromMemory(bytes);
        // No row counts were set, so the generator chooses them: 8 marker rows at the end, and as
        // many zero rows as the file size calls for. What remains after the picture and the
        // markers must be the zero rows.
        const int zeroRows = image.Height() - o.height - 8;
        EXPECT_GE(zeroRows, 8);
        // The extra rows must follow the picture without altering it, so the file has to begin
        // with exactly the pixels made for the same options.
        const TExtBitmap picture = MakeSynthChannel(o, channelIndex[c]);
        EXPECT_TRUE(
            std::equal(picture.Pixels().begin(), picture.Pixels().end(), image.Pixels().begin()));
        // The end of the pass: all-zero rows, then rows whose first byte is 255.
        for (int y = o.height; y < image.Height(); ++y) {
            const std::uint8_t* row = image.ScanLine(y);
            ASSERT_EQ(row[0], y >= o.height + zeroRows ? 255 : 0) << y;
            ASSERT_TRUE(std::all_of(row + 1, row + 96, [](auto b) { return b == 0; })) << y;
        }
    }

    // Explicit counts are kept as given.
    const auto counted = Scratch("overlong-counted");
    TSynthPassOptions t = Small(counted);
    t.channel66 = t.channel68 = false;
    t.overlong = true;
    t.zeroRows = 3;
    t.markerRows = 2;
    // 60 picture rows, 3 zero rows and 2 marker rows make 65. Row 62 is the last zero row and row
    // 63 the first marker, and no rows are added to reach the over-long size.
    TExtBitmap image;
    image.LoadFromFile(WriteSynthPass(t).channels[0]);
    EXPECT_EQ(image.Height(), 65);
    EXPECT_EQ(image.ScanLine(62)[0], 0);
    EXPECT_EQ(image.ScanLine(63)[0], 255);
}

// Only the folder differs between the first two runs, so neither the output path nor the time of
// the run may leak into the bytes. The third run changes the seed, and each channel's picture must
// change with it.
TEST(SynthPass, SameOptionsSameBytesOtherSeedOtherScene) {
    const auto first = Scratch("same-1"), second = Scratch("same-2"), other = Scratch("same-3");
    TSynthPassOptions o = Small(first);
    const auto a = WriteSynthPass(o);
    o.folder = second;
    const auto b = WriteSynthPass(o);
    o.folder = other;
    o.seed = 2;
    const auto c = WriteSynthPass(o);
    for (std::size_t i = 0; i < a.channels.size(); ++i) {
        EXPECT_EQ(ReadWholeFile(a.channels[i]), ReadWholeFile(b.channels[i]));
        EXPECT_EQ(ReadWholeFile(a.stats[i]), ReadWholeFile(b.stats[i]));
        EXPECT_NE(ReadWholeFile(a.channels[i]), ReadWholeFile(c.channels[i]));
    }
}

TEST(SynthPass, BadOptionsAreRefused) {
    struct Row {
        const char* why;
        void (*change)(TSynthPassOptions&);
    };
    // The lambdas capture nothing, so they convert to the plain function pointer in Row. Each one
    // spoils a single setting of otherwise valid options, so a refusal can be traced to that
    // setting.
    const Row rows[] = {
        {"29 February of a common year", [](auto& o) { o.year = 2023, o.month = 2, o.day = 29; }},
        {"hour 24", [](auto& o) { o.hour = 24; }},
        {"no width", [](auto& o) { o.width = 0; }},
        {"no height", [](auto& o) { o.height = 0; }},
        {"negative start", [](auto& o) { o.startLines[2] = -1; }},
        {"line period 0", [](auto& o) { o.linePeriod = 0; }},
    };
    const auto folder = Scratch("bad");
    for (const auto& row : rows) {
        TSynthPassOptions o = Small(folder);
        row.change(o);
        EXPECT_THROW(WriteSynthPass(o), ESynthPassError) << row.why;
    }
    // The options must be checked before the first file is written; a refusal halfway through
    // would leave files here.
    EXPECT_TRUE(fs::is_empty(folder));
}

// --- The program ---------------------------------------------------------------------------

int RunProgram(const std::string& arguments, const fs::path& output) {
    // The arguments reach the shell as given, so callers put their own quotes around paths and
    // values with spaces. Standard error joins standard output in one file, which each run
    // overwrites, so a message found there comes from the latest run.
    const std::string command = std::string(KESTRAVA_PROGRAM_DIR) + "/kestrava-synthpass " +
                                arguments + " > \"" + output.string() + "\" 2>&1";
    const int status = std::system(command.c_str());
    // std::system returns a wait status, not the exit code itself. A program ended by a signal
    // gives -1, which matches neither of the codes expected below, 0 and 2.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Text(const fs::path& path) {
    const auto bytes = ReadWholeFile(path);
    return {bytes.begin(), bytes.end()};
}

TEST(SynthPassProgram, WritesTheSetAndListsTheFiles) {
    const auto folder = Scratch("program");
    // The log sits beside the output folder "set", not in it: the shell opens the log before the
    // program starts, while "set" does not exist yet and the program has to create it.
    const auto log = folder / "out.txt";
    ASSERT_EQ(
        RunProgram(
            "--out \"" + (folder / "set").string() +
                "\" --width 40 --height 20 --no-66 --naming dashed --time \"2022-07-01 04:05:06\" "
                "--start-lines 0,1,0,2 --line-period 0.15",
            log),
        0)
        << Text(log);
    EXPECT_THAT(Text(log), HasSubstr("2022-07-01-04-05-06-pass_68.bmp"));
    EXPECT_TRUE(fs::exists(folder / "set" / "2022-07-01-04-05-06-pass_64.bmp"));
    EXPECT_FALSE(fs::exists(folder / "set" / "2022-07-01-04-05-06-pass_66.bmp"));
    EXPECT_EQ(ReadTextLines(folder / "set" / "2022-07-01-04-05-06-pass_68.stat")[0],
              "07:05:07.833");
    EXPECT_EQ(ReadTextLines(folder / "set" / "2022-07-01-04-05-06-pass_68.stat")[2], "0.1500000");
}

TEST(SynthPassProgram, HelpAndBadArguments) {
    const auto folder = Scratch("program-args");
    const auto log = folder / "out.txt";
    EXPECT_EQ(RunProgram("--help", log), 0);
    EXPECT_THAT(Text(log), HasSubstr("Usage: kestrava-synthpass"));
    struct Row {
        const char* arguments;
        const char* message;
    };
    const Row rows[] = {
        {"--frobnicate", "unknown option --frobnicate"},
        {"--width", "--width needs a valid value"},
        {"--width 12x", "--width needs a valid value"},
        {"--start-lines 1,2,3", "--start-lines needs a valid value"},
        {"--time \"2021-02-30 10:00:00\"", "Not a valid date and time"},
    };
    for (const auto& row : rows) {
        // The valid --out comes first, so the faulty argument is last on the command line and a
        // bare --width really has no value after it. Exit status 2 marks wrong usage, as against 0
        // for --help.
        EXPECT_EQ(RunProgram(std::string("--out \"") + (folder / "never").string() + "\" " +
                                 row.arguments,
                             log),
                  2)
            << row.arguments;
        EXPECT_THAT(Text(log), HasSubstr(row.message)) << row.arguments;
    }
    EXPECT_FALSE(fs::exists(folder / "never" / "2021_03_05_LRPT_10-20-30.s_64.bmp"));
}

} // namespace
} // namespace kestrava
