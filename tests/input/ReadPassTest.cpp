// SPDX-License-Identifier: GPL-3.0-or-later
#include "InputFixtures.h"
#include "imaging/PngCodec.h"
#include "input/PassFiles.h"
#include "orbit/SgpTime.h"
#include "platform/FileIO.h"
#include "tools/simulate/DecoderFolderWriter.h"

#include <cmath>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kestrava;
using namespace kestrava::test;
namespace fs = std::filesystem;

namespace {

constexpr double kMillisecond = 1.0 / 86400000.0;
// Seconds per line, so a row of eight lines takes 1.23114 s. It has to be divided by 86400 before
// it is added to a day count.
constexpr double kPeriod = 0.1538925;

// METEOR-M2 3 near 2024-01-15 (a made-up but well-formed set).
const TElementSet kElements = {
    "METEOR-M2 3",
    "1 57166U 23091A   24015.50000000  .00000050  00000-0  40000-4 0  9990",
    "2 57166  98.7000  80.0000 0004000 200.0000 160.0000 14.23900000 25000"};
// This is 09:12:03.250. The quarter second tells this start from a time read off a file name,
// which holds whole seconds.
const double kPassStart = EncodeDate(2024, 1, 15) + (9 * 3600.0 + 12 * 60 + 3.25) / 86400.0;

// Gives the first note that contains text, or an empty string if none does; the tests use that to
// see whether a note was made.
std::string NoteWith(const TPassFiles& pass, const std::string& text) {
    for (const auto& note : pass.notes)
        if (note.find(text) != std::string::npos) return note;
    return {};
}

// A read that succeeds is a failure here, and so is an exception of another type, which is not
// caught. reason need only be a part of the message.
void ExpectFailure(const fs::path& path,
                   const std::string& reason,
                   const TPassReadOptions& options = {}) {
    try {
        ReadPass(path, options);
        ADD_FAILURE() << path << " was read";
    } catch (const EPassInput& e) {
        EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
    }
}

// Row times (Unix seconds) of `rows` eight-line rows from `start`.
std::vector<double> RowTimes(double start, int rows) {
    // start is a day count and the results are Unix seconds: the second row comes 1.23114 s after
    // the first.
    std::vector<double> times;
    for (int r = 0; r < rows; ++r)
        times.push_back(UnixSecondsOfDayCount(start) + r * 8 * kPeriod);
    return times;
}

} // namespace

TEST(ReadPass, SplitChannelSetsInBmpAndPngWithTheirStatFiles) {
    struct Row {
        const char* ext;
        std::vector<int> apids;
        const char* why;
    } rows[] = {
        {"bmp", {64, 65, 68}, "the old satellite's set"},
        {"png", {64, 65, 66}, "summer, as PNG"},
        {"png", {64, 65, 67}, "winter, as PNG"},
        {"bmp", {65}, "a single channel"},
    };
    const std::string base = "2024-01-15-09-12-01-LRPT.s";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        // The folder is emptied for each row of the table, so that channel files of the row before
        // can't be taken for part of this pass.
        const fs::path folder = InputScratch("split");
        // Each channel starts 0.5 s after the one before (3 lines lower).
        for (std::size_t i = 0; i < row.apids.size(); ++i) {
            // 0.5 s at 0.1538958 s a line is 3.25 lines, which has to come out as 3 whole lines
            // per channel; the third channel lies 6 lines down.
            const double start = kPassStart + 0.5 * static_cast<double>(i) / 86400.0;
            const std::string name = base + "_" + std::to_string(row.apids[i]);
            // The APID as seed gives the channels different pixels, so a mix-up between them shows
            // in SamePixels.
            const TExtBitmap picture = Ramp(16, 24, row.apids[i]);
            if (std::string(row.ext) == "png")
                WriteFileAtomically(folder / (name + ".png"), EncodePng(picture));
            else
                picture.SaveToFile(folder / (name + ".bmp"));
            // 0.125 of a day is three hours, so 09:12:03.250 is written as 12:12:03.250. The name
            // says 09-12-01, so a start taken from the name would miss the check below by over two
            // seconds.
            WriteBytes(folder / (name + ".stat"),
                       FormatDateTime("hh:nn:ss.zzz", start + 0.125) + "\r\n24\r\n0.1538958\r\n");
        }
        const fs::path given =
            folder / (base + "_" + std::to_string(row.apids.back()) + "." + row.ext);
        // One channel's file must lead to the whole set, just as its folder does.
        for (const fs::path& path : {given, folder}) {
            const TPassFiles pass = ReadPass(path);
            ASSERT_EQ(pass.channels.size(), row.apids.size());
            for (std::size_t i = 0; i < row.apids.size(); ++i) {
                EXPECT_EQ(pass.channels[i].apid, row.apids[i]);
                EXPECT_EQ(pass.channels[i].lineOffset, 3 * static_cast<int>(i));
                EXPECT_TRUE(SamePixels(pass.channels[i].picture, Ramp(16, 24, row.apids[i])));
            }
            ASSERT_EQ(pass.lineTimes.size(), 24u + 3 * (row.apids.size() - 1));
            EXPECT_NEAR(pass.lineTimes[0], kPassStart, kMillisecond);
            EXPECT_NEAR(pass.lineTimes[10], kPassStart + 10 * 0.1538958 / 86400.0, kMillisecond);
            EXPECT_TRUE(pass.linePeriodMeasured);
        }
    }
}

TEST(ReadPass, BadStatPeriodsAndDisagreeingChannelsAreNamed) {
    const fs::path folder = InputScratch("disagree");
    const std::string base = "2024-01-15-09-12-01-x";
    const auto write = [&](int apid, const std::string& first, const std::string& period) {
        Ramp(8, 16, apid).SaveToFile(folder / (base + "_" + std::to_string(apid) + ".bmp"));
        WriteBytes(folder / (base + "_" + std::to_string(apid) + ".stat"),
                   first + "\r\n16\r\n" + period + "\r\n");
    };
    // 99999 in one file of three: named and left out of the period.
    write(64, "12:12:03.250", "0.15390");
    write(65, "12:12:03.250", "99999");
    write(68, "12:12:03.250", "0,15392");
    TPassFiles pass = ReadPass(folder / (base + "_64.bmp"));
    // This is the middle of 0.15390 and 0.15392, the second of them written with a decimal comma.
    // Had 99999 counted, the period would be far off.
    EXPECT_NEAR(pass.linePeriodDays * 86400.0, 0.15391, 1e-9);
    EXPECT_NE(NoteWith(pass, "Channel 65").find("outside the imager's 0.150 to 0.158 s"),
              std::string::npos);

    // One channel's first line an hour off: it is named and left out.
    write(65, "12:17:03.250", "0.15390");
    // 12:17:03.250 is five minutes later than the 12:12:03.250 of channels 64 and 68, which gives
    // the 300 s in the note. The two channels that agree outweigh the third.
    pass = ReadPass(folder / (base + "_64.bmp"));
    EXPECT_FALSE(pass.Has(65));
    EXPECT_TRUE(pass.Has(64) && pass.Has(68));
    EXPECT_NE(NoteWith(pass, "Channel 65: its .stat first line 12:17:03.250 is 300 s away"), "");
    EXPECT_NEAR(pass.lineTimes[0], kPassStart, kMillisecond);

    // Two channels that disagree: no line times at all rather than a guess.
    fs::remove(folder / (base + "_68.bmp"));
    // Channels 64 and 65 are left, five minutes apart, with no third one to settle which is right.
    // The read still succeeds, but without times.
    pass = ReadPass(folder / (base + "_64.bmp"));
    EXPECT_TRUE(pass.lineTimes.empty());
    EXPECT_NE(NoteWith(pass, "disagree by more than a minute"), "");
}

TEST(ReadPass, DecoderFoldersOfBothLayouts) {
    const TExtBitmap ch1 = Ramp(24, 40, 1), ch2 = Ramp(24, 40, 2), ch4 = Ramp(24, 40, 4);
    for (const int layout : {1, 2}) {
        for (const bool sixteen : {false, true}) {
            SCOPED_TRACE("layout " + std::to_string(layout) + (sixteen ? ", 16-bit" : ""));
            const fs::path folder = InputScratch("decoder");
            TDecoderFolderPass written;
            written.layout = layout;
            written.sixteenBitPictures = sixteen;
            written.channels = {{64, &ch1}, {65, &ch2}, {67, &ch4}};
            written.rowTimes = RowTimes(kPassStart, 5);
            written.rowTimes[2] = -1; // a row without a time between two with
            written.elements = kElements;
            WriteDecoderFolder(folder, written);
            // From each of these paths the reader has to go up or down the folders to find the
            // other files, and the result must be the same.
            for (const fs::path& path : {folder,
                                         folder / "MSU-MR",
                                         folder / "MSU-MR" / "product.cbor",
                                         folder / "MSU-MR" / "MSU-MR-2.png",
                                         folder / "dataset.json"}) {
                SCOPED_TRACE(path.string());
                const TPassFiles pass = ReadPass(path);
                EXPECT_EQ(pass.kind, TPassKind::DecoderFolder);
                ASSERT_EQ(pass.channels.size(), 3u);
                EXPECT_EQ(pass.channels[2].apid, 67);
                // This holds for the 16-bit pictures too, since b * 257 scales back to b exactly.
                EXPECT_TRUE(SamePixels(pass.channels[0].picture, ch1));
                EXPECT_EQ(pass.satellite, "METEOR-M2 3");
                EXPECT_EQ(pass.noradId, "57166");
                ASSERT_TRUE(pass.elements);
                EXPECT_EQ(pass.elements->line1, kElements.line1);
                ASSERT_EQ(pass.lineTimes.size(), 40u);
                for (int line = 0; line < 40; ++line)
                    EXPECT_NEAR(pass.lineTimes[static_cast<std::size_t>(line)],
                                kPassStart + line * kPeriod / 86400.0,
                                kMillisecond)
                        << "line " << line;
                EXPECT_NEAR(pass.linePeriodDays * 86400.0, kPeriod, 1e-7);
                EXPECT_NE(NoteWith(pass, "1 row(s) without a time"), "");
            }
        }
    }
}

TEST(ReadPass, AFolderNamedWithATrailingSeparatorDotOrDotDotIsReadAsItselfByItsName) {
    // Its name names the products: "pass/" gave products called ".RGB122.bmp",
    // "pass/dataset.json" "dataset.RGB122.bmp", every such pass the same, and
    // "pass/MSU-MR/" was "no channel".
    const fs::path root = fs::absolute(InputScratch("named-folder")).lexically_normal();
    const fs::path folder = root / "2024-01-15-pass";
    const TExtBitmap ch = Ramp(16, 40, 3);
    TDecoderFolderPass written;
    written.channels = {{64, &ch}, {65, &ch}};
    written.rowTimes = RowTimes(kPassStart, 5);
    WriteDecoderFolder(folder, written);
    const fs::path split = root / "split";
    fs::create_directories(split);
    Ramp(16, 24, 64).SaveToFile(split / "2024-01-15-09-12-01-LRPT.s_64.bmp");
    WriteBytes(split / "2024-01-15-09-12-01-LRPT.s_64.stat", "12:12:03.250\r\n24\r\n0.1538958\r\n");
    // Joining with an empty path adds a trailing separator. For a decoder folder the name is that
    // of the pass folder, even when MSU-MR or a file in it is given; for a split set it is the
    // channel file's name without its extension.
    struct Row {
        fs::path given;
        fs::path read;    // what ReadPass names as given
        std::string name; // what the products are named after
    } rows[] = {
        {folder / "", folder, "2024-01-15-pass"},
        {folder / ".", folder, "2024-01-15-pass"},
        {folder / "MSU-MR" / "", folder / "MSU-MR", "2024-01-15-pass"},
        {folder / "MSU-MR" / "..", folder, "2024-01-15-pass"},
        {folder / "MSU-MR" / "." / "", folder / "MSU-MR", "2024-01-15-pass"},
        {folder, folder, "2024-01-15-pass"},
        // Any file of a decoder folder: each folder has files of these names.
        {folder / "dataset.json", folder / "dataset.json", "2024-01-15-pass"},
        {folder / "MSU-MR" / "product.cbor", folder / "MSU-MR" / "product.cbor", "2024-01-15-pass"},
        {folder / "MSU-MR" / "MSU-MR-2.png", folder / "MSU-MR" / "MSU-MR-2.png", "2024-01-15-pass"},
        // A split set by its folder or a file: the channel file's name.
        {split / "", split, "2024-01-15-09-12-01-LRPT.s_64"},
        {split, split, "2024-01-15-09-12-01-LRPT.s_64"},
        {split / "2024-01-15-09-12-01-LRPT.s_64.bmp",
         split / "2024-01-15-09-12-01-LRPT.s_64.bmp",
         "2024-01-15-09-12-01-LRPT.s_64"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.given.string());
        EXPECT_EQ(PassPathOf(row.given), row.read);
        EXPECT_EQ(PassNameOf(row.given), row.name);
        const TPassFiles pass = ReadPass(row.given);
        EXPECT_EQ(pass.given, row.read);
        // The split set has one channel and the decoder folder two; the parent_path test catches
        // the row that gives the .bmp itself.
        EXPECT_EQ(pass.channels.size(),
                  row.read.parent_path() == split || row.read == split ? 1u : 2u);
    }
    // Relative to the current folder, "." is that folder by its name.
    const fs::path was = fs::current_path();
    // The current folder belongs to the whole process and is put back at the end. The checks
    // between are EXPECT, since a failed ASSERT would return before that.
    fs::current_path(folder);
    EXPECT_EQ(PassPathOf("."), folder);
    EXPECT_EQ(ReadPass(".").given.filename(), folder.filename());
    fs::current_path(was);
}

TEST(ReadPass, RowsLostFromThePictureKeepTheirNeighboursTimes) {
    // The decoder dropped five rows (40 lines): the rows after the gap carry
    // their own later times; nothing fills the gap.
    const fs::path folder = InputScratch("lostrows");
    const TExtBitmap ch = Ramp(16, 80, 3);
    TDecoderFolderPass written;
    written.channels = {{64, &ch}};
    std::vector<double> times = RowTimes(kPassStart, 15);
    written.rowTimes.assign(times.begin(), times.begin() + 5);
    written.rowTimes.insert(written.rowTimes.end(), times.begin() + 10, times.end());
    WriteDecoderFolder(folder, written);
    const TPassFiles pass = ReadPass(folder);
    ASSERT_EQ(pass.lineTimes.size(), 80u);
    EXPECT_NEAR(pass.lineTimes[39], kPassStart + 39 * kPeriod / 86400.0, kMillisecond);
    EXPECT_NEAR(pass.lineTimes[40], kPassStart + 80 * kPeriod / 86400.0, kMillisecond);
    // No element set was written, so elements stays empty while the satellite is still named.
    EXPECT_TRUE(pass.satellite == "METEOR-M2 3" && !pass.elements);
}

TEST(ReadPass, BadDecoderFoldersGiveAReason) {
    const TExtBitmap ch = Ramp(16, 40, 3);
    // Writes a complete folder in which just the row times vary, so the cases below can each spoil
    // one thing.
    const auto folderWith = [&](const std::string& name, const std::vector<double>& rowTimes) {
        const fs::path folder = InputScratch(name);
        TDecoderFolderPass written;
        written.channels = {{64, &ch}, {65, &ch}};
        written.rowTimes = rowTimes;
        written.elements = kElements;
        WriteDecoderFolder(folder, written);
        return folder;
    };
    const std::vector<double> good = RowTimes(kPassStart, 5);

    const fs::path truncated = folderWith("truncated", good);
    const auto bytes = ReadWholeFile(truncated / "MSU-MR" / "product.cbor");
    WriteFileAtomically(truncated / "MSU-MR" / "product.cbor",
                        std::span(bytes.data(), bytes.size() / 2));
    ExpectFailure(truncated, "product.cbor is damaged");

    // Found by fuzzing: arrays nested 100000 deep, and indefinite-length
    // strings within each other (which no parser callback sees), ran the
    // parser out of stack.
    const fs::path deep = folderWith("deep", good);
    // 0x81 opens a CBOR array of one element, so each of these bytes goes one level deeper, down
    // to the final 0.
    WriteFileAtomically(deep / "MSU-MR" / "product.cbor", std::string(100000, '\x81') + '\x00');
    ExpectFailure(deep, "nests deeper than 64 levels");
    // Six open arrays stay well below the limit of 64, so the refusal has to come from the
    // strings: 0x7f opens one of indefinite length and 0x60 is an empty one.
    WriteFileAtomically(deep / "MSU-MR" / "product.cbor",
                        std::string(6, '\x9f') + std::string(100000, '\x7f') + '\x60');
    ExpectFailure(deep, "a string within a string");

    // Four rows of eight make 32 lines, not 40.
    ExpectFailure(folderWith("short", RowTimes(kPassStart, 4)),
                  "4 row times for pictures of 40 lines");
    std::vector<double> backwards(good.rbegin(), good.rend());
    ExpectFailure(folderWith("backwards", backwards), "run backwards");
    std::vector<double> decade = good;
    // This adds 3652.5 days. The elements' epoch is noon on 15 January 2024, about 0.12 days after
    // the pass began, so some 3652.4 days remain and the message says 3652.
    for (double& t : decade)
        t += 10 * 365.25 * 86400.0;
    ExpectFailure(folderWith("decade", decade), "3652 days from the epoch of its own element set");
    // Found by fuzzing: a time of 1e228 s gave lines that did not advance.
    ExpectFailure(folderWith("huge", {1e228, -1, -1, -1, -1}), "between the years 2000 and 2100");
    const fs::path dataset = folderWith("decade-dataset", decade);
    // dataset.json gives the true start and lies in the folder above the one that is read. The
    // element set's epoch is about as far off, yet the reason must name dataset.json.
    WriteBytes(dataset / "dataset.json",
               "{\"satellite\": \"METEOR-M2-3\", \"timestamp\": " +
                   std::to_string(UnixSecondsOfDayCount(kPassStart)) + "}");
    ExpectFailure(dataset / "MSU-MR", "3652 days from the time dataset.json gives");

    const fs::path bomb = folderWith("bomb", good);
    // The length 33 is passed because the text holds zero bytes, at which the string would
    // otherwise end.
    WriteBytes(
        bomb / "MSU-MR" / "MSU-MR-2.png",
        // Signature, IHDR of 16000 x 60000 pixels and a CRC of zeros: 33 bytes.
        std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x3e\x80\0\0\xea\x60\x08\0\0\0\0"
                    "\0\0\0\0",
                    33));
    ExpectFailure(bomb, "MSU-MR-2.png: damaged PNG file");

    const fs::path empty = InputScratch("nochannel");
    WriteBytes(empty / "notes.txt", "nothing here");
    ExpectFailure(empty, "no channel in this folder");
    const fs::path noPictures = folderWith("nopictures", good);
    // The pictures go but product.cbor stays, which must give another reason than a folder with
    // nothing of a pass in it.
    fs::remove(noPictures / "MSU-MR" / "MSU-MR-1.png");
    fs::remove(noPictures / "MSU-MR" / "MSU-MR-2.png");
    ExpectFailure(noPictures, "no channel picture");
    ExpectFailure(empty / "notes.txt", "not a channel file of a pass");
}

TEST(ReadPass, FrameFilesGiveTheSameValue) {
    // The real METEOR-M2 4 fragment: its channels, a time for every line
    // that came, the satellite from APID 70.
    const fs::path frames =
        fs::path(KESTRAVA_SOURCE_DIR) /
        "tests/data/real/jradio-2025-05-24-m2-4/frames/2025_05_24_13_07_m2-4.vcdu";
    const TPassFiles pass = ReadPass(frames);
    EXPECT_EQ(pass.kind, TPassKind::FrameFile);
    EXPECT_EQ(pass.satellite, "METEOR-M2 4");
    EXPECT_EQ(pass.noradId, "59051");
    ASSERT_FALSE(pass.channels.empty());
    EXPECT_EQ(pass.channels[0].picture.Width(), 1568);
    ASSERT_EQ(pass.lineTimes.size(), static_cast<std::size_t>(pass.Lines()));
    const auto first = pass.FirstTime();
    ASSERT_TRUE(first);
    // The file name gives the start to the minute, so the check allows 60 s either way.
    EXPECT_NEAR(*first, EncodeDate(2025, 5, 24) + (13 * 3600 + 7 * 60) / 86400.0, 60 / 86400.0);
    EXPECT_NEAR(pass.linePeriodDays * 86400.0, kPeriod, 1e-4);
    EXPECT_NE(NoteWith(pass, "Frames: "), "");

    // Random bytes named as a frame file.
    const fs::path scratch = InputScratch("random-cadu");
    std::string noise(300000, '\0');
    // The fixed seed gives the same bytes in each run, so a failure can be repeated.
    std::uint32_t x = 12345;
    for (char& c : noise) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    WriteBytes(scratch / "pass.cadu", noise);
    // Which reason comes out is left open; it must be an EPassInput with some text.
    try {
        ReadPass(scratch / "pass.cadu");
        ADD_FAILURE() << "random bytes decoded";
    } catch (const EPassInput& e) {
        EXPECT_FALSE(std::string(e.what()).empty());
    }
}

TEST(ReadPass, ARowTimeTooSoonAfterTheRowBeforeIsLeftOutSoLineTimesNeverRunBackwards) {
    // Found by fuzzing: a row 0.73 s after the one before (its eight lines
    // take 1.23 s) gave lines earlier than the row before's last ones.
    const fs::path folder = InputScratch("too-soon");
    const TExtBitmap ch = Ramp(16, 80, 3);
    TDecoderFolderPass written;
    written.channels = {{64, &ch}};
    written.rowTimes = RowTimes(kPassStart, 10);
    written.rowTimes[6] -= 0.5;
    WriteDecoderFolder(folder, written);
    const TPassFiles pass = ReadPass(folder);
    EXPECT_NE(NoteWith(pass, "1 row time(s) sooner after the row before"), "");
    for (std::size_t i = 1; i < pass.lineTimes.size(); ++i) {
        // Lines whose time is not a finite number are passed over, since a comparison with NaN is
        // false and would fail the check.
        if (std::isfinite(pass.lineTimes[i]) && std::isfinite(pass.lineTimes[i - 1])) {
            EXPECT_GT(pass.lineTimes[i], pass.lineTimes[i - 1]) << "line " << i;
        }
    }
    // The row left out lies between two good rows as far apart as their
    // rows are: its lines take their times at the line period.
    EXPECT_NEAR(pass.lineTimes[48], kPassStart + 48 * kPeriod / 86400.0, kMillisecond);
}

TEST(ReadPass, FilledPicturesOnlyWhenAsked) {
    const fs::path folder = InputScratch("filled");
    // Seeds 1 and 9 make the two pictures differ in every pixel, so the checks can tell which one
    // was read.
    const TExtBitmap plain = Ramp(16, 40, 1), filled = Ramp(16, 40, 9);
    TDecoderFolderPass written;
    written.channels = {{64, &plain}};
    written.rowTimes = RowTimes(kPassStart, 5);
    WriteDecoderFolder(folder, written);
    // As the decoder writes it: the filled pictures in a folder of their own.
    fs::create_directories(folder / "MSU-MR (Filled)");
    WriteFileAtomically(folder / "MSU-MR (Filled)" / "MSU-MR-1.png", EncodePng(filled));
    EXPECT_TRUE(SamePixels(ReadPass(folder).channels[0].picture, plain));
    // The second option asks for the filled pictures. Their folder holds no product.cbor, so the
    // times have to come from the plain one.
    const TPassFiles asked = ReadPass(folder, TPassReadOptions{0, true});
    EXPECT_TRUE(SamePixels(asked.channels[0].picture, filled));
    EXPECT_EQ(asked.lineTimes.size(), 40u) << "the times of MSU-MR/product.cbor";
    fs::remove_all(folder / "MSU-MR (Filled)");
    // Asking for filled pictures that are not there is no error: the plain ones are read and a
    // note says so.
    const TPassFiles without = ReadPass(folder, TPassReadOptions{0, true});
    EXPECT_TRUE(SamePixels(without.channels[0].picture, plain));
    EXPECT_NE(NoteWith(without, "No \"MSU-MR (Filled)\" folder"), "");
}

TEST(ReadPass, ChannelsWhoseRowTimesDisagreeAreNamed) {
    const fs::path folder = InputScratch("disagreeing-rows");
    const TExtBitmap ch = Ramp(16, 40, 2);
    TDecoderFolderPass written;
    written.channels = {{64, &ch}, {65, &ch}};
    written.rowTimes = RowTimes(kPassStart, 5);
    WriteDecoderFolder(folder, written);
    const fs::path cbor = folder / "MSU-MR" / "product.cbor";
    const auto bytes = ReadWholeFile(cbor);
    nlohmann::json product = nlohmann::json::from_cbor(bytes);
    // images[1] is channel 65, so its times move 5 s later while channel 64 keeps the written
    // ones.
    for (auto& t : product["images"][1]["timestamps"])
        t = t.get<double>() + 5.0;
    WriteFileAtomically(cbor, nlohmann::json::to_cbor(product));
    const TPassFiles pass = ReadPass(folder);
    EXPECT_NE(NoteWith(pass,
                       "Channel 65: its row times in product.cbor disagree with channel 64's "
                       "(by up to 5.0 s"),
              "");
    // Channel 64's times are kept, not the shifted ones or an average of the two.
    EXPECT_NEAR(pass.lineTimes[0], kPassStart, kMillisecond);
}

TEST(ReadPass, PngChannelsWithoutStatFilesAreTimedByTheirName) {
    // Decoders that write PNG channels often write no .stat: the name's time
    // (to the second) and the imager's nominal period then time the lines.
    const fs::path folder = InputScratch("png-nostat");
    for (const int apid : {64, 65})
        WriteFileAtomically(folder / ("2024-01-15-09-12-03-x_" + std::to_string(apid) + ".png"),
                            EncodePng(Ramp(8, 16, apid)));
    // Giving channel 65's file must bring in channel 64 as well.
    const TPassFiles pass = ReadPass(folder / "2024-01-15-09-12-03-x_65.png");
    ASSERT_EQ(pass.channels.size(), 2u);
    ASSERT_EQ(pass.lineTimes.size(), 16u);
    // The name says 09:12:03, a quarter second before kPassStart. It is taken without the
    // three-hour shift of the .stat times.
    EXPECT_NEAR(pass.lineTimes[0], kPassStart - 0.25 / 86400.0, kMillisecond);
    // A nominal period doesn't count as measured, unlike one read from a .stat file.
    EXPECT_FALSE(pass.linePeriodMeasured);
    EXPECT_NE(NoteWith(pass, "No .stat files: the line times come from the file name's time"), "");
    // The same as BMP: a split BMP set needs its .stat files.
    const fs::path bmp = InputScratch("bmp-nostat");
    Ramp(8, 16).SaveToFile(bmp / "2024-01-15-09-12-03-x_64.bmp");
    // The name has the same form as the PNG ones, but for a .bmp its time is not used instead: the
    // read is refused.
    ExpectFailure(bmp / "2024-01-15-09-12-03-x_64.bmp", "no .stat file of channels 64 gives");
}
