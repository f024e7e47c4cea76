// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/core/ChannelSet.h"

#include "Fixtures.h"
#include "geo/MapMeteor.h"
#include "platform/DiagnosticsLog.h"
#include "platform/FileIO.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace kestrava;
using namespace kestrava::test;
namespace fs = std::filesystem;

// Runs synthetic channel bitmaps through loading, trimming, gap filling and merging, then checks
// the picture, the log and the files left on disk. The ChannelSet tests write numbered channels
// with start times into a scratch folder and hand the path of one of them to LoadChannelSet. In
// the 24-bit picture byte 0 of a pixel is channel 64, byte 1 is 65 and byte 2 is the red channel,
// 68 or else 66. The ChannelImage tests load single files and look for the .copy file that
// trimming leaves. Pixel values are often formulas of the row, so a wrong shift shows as a wrong
// number.
TEST(ChannelSet, PlanesAreChannelsAlignedByStartTime) {
    const auto folder = ScratchFolder("planes");
    const auto c64 = WriteChannel(
        folder, "p", 64, MakeChannel(8, 10, [](int, int y) { return 10 + y; }), "10:12:33.500");
    WriteChannel(
        folder, "p", 65, MakeChannel(8, 10, [](int, int y) { return 50 + y; }), "10:12:33.500");
    WriteChannel(
        folder, "p", 68, MakeChannel(8, 10, [](int, int y) { return 100 + y; }), "10:12:34.000");
    // Channel 66 is present too but must lose to 68: if it were taken as red, its constant 7 would
    // show up in byte 2.
    WriteChannel(folder, "p", 66, MakeChannel(8, 10, [](int, int) { return 7; }), "10:12:33.500");

    TExtBitmap source;
    const auto result = LoadChannelSet(c64.string(), source, TPassDirection::Auto);
    EXPECT_TRUE(result.thermal);
    EXPECT_FALSE(result.rotate);
    ASSERT_EQ(source.PixelFormat(), TPixelFormat::pf24bit);
    ASSERT_EQ(source.Width(), 8);
    ASSERT_EQ(source.Height(), 10);
    // 68 started 0.5 s later: 3 lines lower; the rows above it stay clear.
    const auto* row5 = source.ScanLine(5);
    EXPECT_EQ(row5[0], 15);
    EXPECT_EQ(row5[1], 55);
    EXPECT_EQ(row5[2], 102);
    EXPECT_EQ(source.ScanLine(2)[2], 0);
}

TEST(ChannelSet, ChannelsOfOtherSizesAndOffsetsAsThePlaneCopiesGiveThem) {
    // Channels of different heights and start times (65 first, 64 1 s
    // later, 68 0.5 s later): Source is the three plane copies into a
    // cleared image, also when it holds an earlier, larger picture.
    const auto folder = ScratchFolder("sizes");
    // The three formulas vary along both axes and stay within a byte (1 to 187, 0 to 182 and 150
    // to 255), so no value wraps and a shifted or swapped plane differs.
    const TExtBitmap c64 = MakeChannel(70, 40, [](int x, int y) { return 1 + x + 3 * y; });
    const TExtBitmap c65 = MakeChannel(70, 45, [](int x, int y) { return 2 * x + y; });
    const TExtBitmap c68 = MakeChannel(70, 37, [](int x, int y) { return 255 - x - y; });
    const auto path = WriteChannel(folder, "p", 64, c64, "10:12:34.000");
    WriteChannel(folder, "p", 65, c65, "10:12:33.000");
    WriteChannel(folder, "p", 68, c68, "10:12:33.500");

    TExtBitmap expected(70, 45, TPixelFormat::pf24bit);
    CopyChannelToPlane(c64, expected, 6, 0);
    CopyChannelToPlane(c65, expected, 0, 1);
    CopyChannelToPlane(c68, expected, 3, 2);
    for (const int earlierHeight : {0, 60}) {
        TExtBitmap source(70, earlierHeight, TPixelFormat::pf24bit);
        for (auto& byte : source.Pixels())
            byte = 99;
        LoadChannelSet(path.string(), source, TPassDirection::Southbound);
        ASSERT_EQ(source.Width(), 70);
        ASSERT_EQ(source.Height(), 45);
        EXPECT_TRUE(std::equal(expected.Pixels().begin(),
                               expected.Pixels().end(),
                               source.Pixels().begin(),
                               source.Pixels().end()))
            << "earlier height " << earlierHeight;
    }
}

// At six lines per second, 100 ms is 0.6 lines and gives 0, 120 ms is 0.72 and gives 1, and 500 ms
// is exactly 3. Ordinary rounding would already move the first case down a line.
TEST(ChannelSet, LineOffsetsRoundUpFromSevenTenths) {
    struct Row {
        int redMs;
        int expectedOffset;
    } rows[] = {{100, 0}, {120, 1}, {500, 3}, {0, 0}};
    for (const auto& row : rows) {
        const auto folder = ScratchFolder("offset" + std::to_string(row.redMs));
        char stat[32];
        std::snprintf(stat, sizeof stat, "10:12:33.%03d", row.redMs);
        const auto c64 = WriteChannel(
            folder, "p", 64, MakeChannel(8, 8, [](int, int) { return 1; }), "10:12:33.000");
        WriteChannel(
            folder, "p", 65, MakeChannel(8, 8, [](int, int) { return 1; }), "10:12:33.000");
        WriteChannel(folder, "p", 68, MakeChannel(8, 8, [](int, int y) { return 200 + y; }), stat);
        TExtBitmap source;
        LoadChannelSet(c64.string(), source, TPassDirection::Auto);
        // Only the first red row has the value 200. With a smaller offset this line would hold 201
        // or more, with a larger one the cleared 0, so the check pins the offset exactly.
        EXPECT_EQ(source.ScanLine(row.expectedOffset)[2], 200) << row.redMs << " ms later";
    }
}

TEST(ChannelSet, WithoutSixtyEightTheRedPlaneIsSixtySix) {
    const auto folder = ScratchFolder("no68");
    const auto c65 = WriteChannel(
        folder, "p", 65, MakeChannel(8, 8, [](int, int) { return 20; }), "08:00:00.000");
    WriteChannel(folder, "p", 64, MakeChannel(8, 8, [](int, int) { return 10; }), "08:00:00.000");
    WriteChannel(folder, "p", 66, MakeChannel(8, 8, [](int, int) { return 30; }), "08:00:00.000");
    TExtBitmap source;
    // The path handed in is that of 65, while the tests above pass 64: any of these channels can
    // stand for the pass, and the planes keep their order.
    const auto result = LoadChannelSet(c65.string(), source, TPassDirection::Auto);
    EXPECT_FALSE(result.thermal);
    EXPECT_EQ(source.ScanLine(1)[0], 10);
    EXPECT_EQ(source.ScanLine(1)[1], 20);
    EXPECT_EQ(source.ScanLine(1)[2], 30);
}

// With Auto the start time decides, and the limit is strict: 13:30 is 13.5 / 24 = 0.5625 of a day
// and does not turn, one millisecond later does. An explicit direction overrides the clock both
// ways, as the last two rows show.
TEST(ChannelSet, PassDirectionDecidesTheTurn) {
    struct Row {
        const char* stat;
        TPassDirection direction;
        bool rotate;
    } rows[] = {
        {"13:30:00.000", TPassDirection::Auto, false}, // 0.5625 is not later than 13:30
        {"13:30:00.001", TPassDirection::Auto, true},
        {"13:30:00.001", TPassDirection::Southbound, false},
        {"08:00:00.000", TPassDirection::Northbound, true},
    };
    for (const auto& row : rows) {
        const auto folder = ScratchFolder("direction");
        const auto c64 =
            WriteChannel(folder, "p", 64, MakeChannel(8, 8, [](int, int) { return 1; }), row.stat);
        TExtBitmap source;
        EXPECT_EQ(LoadChannelSet(c64.string(), source, row.direction).rotate, row.rotate)
            << row.stat;
    }
}

namespace {

// The lines of a log that contain `text`.
int LinesWith(const TDiagnosticsLog& log, const std::string& text) {
    // Counts lines, not occurrences, so a text found twice in one line counts once. The tests
    // compare with exact counts to catch a message that is repeated as well as one that is absent.
    return static_cast<int>(std::count_if(log.Lines().begin(), log.Lines().end(), [&](auto& l) {
        return l.find(text) != std::string::npos;
    }));
}

} // namespace

// The empty start time passed to WriteChannel leaves the channel without a .stat file. One channel
// with a usable time is enough for a picture, so the load fails only because neither of the two
// has one.
TEST(ChannelSet, MissingOrDamagedStatFilesAreReportedAndAPassWithoutAnyFails) {
    const auto folder = ScratchFolder("nostat");
    // No .stat at all: each channel there is reported and the pass fails
    // with a reason instead of giving an empty picture.
    const auto c64 =
        WriteChannel(folder, "p", 64, MakeChannel(8, 8, [](int, int) { return 1; }), "");
    WriteChannel(folder, "p", 65, MakeChannel(8, 8, [](int, int) { return 1; }), "");
    TDiagnosticsLog log;
    TExtBitmap source(5, 5, TPixelFormat::pf24bit);
    try {
        LoadChannelSet(c64.string(), source, {TPassDirection::Auto, std::nullopt, &log});
        ADD_FAILURE() << "a pass without start times was processed";
    } catch (const std::runtime_error& e) {
        // The whole text is compared, since it must name the channels concerned. That is why the
        // test catches the exception itself instead of using EXPECT_ANY_THROW.
        EXPECT_EQ(std::string(e.what()),
                  "No usable channel: no .stat file of channels 64 and 65 gives a start time");
    }
    // Two lines, one each for 64 and 65; the red channels have no file here and are not reported.
    // The exception text contains the same words, so logging it as well would make the count
    // three. The lines must be in the log before the exception leaves the loader.
    EXPECT_EQ(LinesWith(log, ": no .stat file "), 2);
    EXPECT_EQ(LinesWith(log, "Channel 64: no .stat file " + (folder / "p_64.stat").string() +
                                 "; the channel is left out"),
              1);
}

// A .stat file that exists but gives no usable time is treated like an absent one: the channel is
// dropped with a reason and the others go on. Here the dropped channel is the very one whose path
// was passed in.
TEST(ChannelSet, GarbageOrMidnightStatLeavesOnlyThatChannelOutAndSaysSo) {
    struct Row {
        std::string stat64;
        const char* reason;
    } rows[] = {
        {"\xff\xfe garbage that is no time", "is not a time of day"},
        {"00:00:00.000", "00:00:00.000, which a decoder writes without a time"},
        {"10:12", "its first line is not a time hh:mm:ss.fff"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.stat64);
        // A name with the recording time, so that the three-hour clock rule
        // applies (it turned 00:00:00.000 into a time three hours before
        // midnight, some 300000 lines before the other channels).
        const auto folder = ScratchFolder("badstat");
        const std::string base = "2024-03-01-10-12-30-p";
        const auto c64 = WriteChannel(
            folder, base, 64, MakeChannel(8, 10, [](int, int y) { return 10 + y; }), row.stat64);
        WriteChannel(folder,
                     base,
                     65,
                     MakeChannel(8, 10, [](int, int y) { return 50 + y; }),
                     "13:12:33.500");
        WriteChannel(folder,
                     base,
                     66,
                     MakeChannel(8, 10, [](int, int y) { return 100 + y; }),
                     "13:12:34.000");
        TDiagnosticsLog log;
        TExtBitmap source;
        LoadChannelSet(c64.string(), source, {TPassDirection::Auto, std::nullopt, &log});
        EXPECT_EQ(LinesWith(log, "Channel 64: unusable .stat file"), 1);
        // Each row has its own reason text, so an unreadable time, the midnight placeholder and a
        // time without seconds must be told apart in the log.
        EXPECT_EQ(LinesWith(log, row.reason), 1);
        ASSERT_EQ(source.Height(), 10);
        // 65 first, 66 three lines lower; the blue plane stays blank.
        EXPECT_EQ(source.ScanLine(5)[0], 0);
        EXPECT_EQ(source.ScanLine(5)[1], 55);
        EXPECT_EQ(source.ScanLine(5)[2], 102);
        // If the unusable time still took part in finding the first start, the good channels could
        // be pushed far below the picture and this message would appear.
        EXPECT_EQ(LinesWith(log, "beyond the picture"), 0);
    }
}

// A channel that starts too late is not an error: the load returns normally, the picture keeps its
// 10 lines and only the log tells why the red plane is blank.
TEST(ChannelSet, AChannelPlacedBelowThePictureIsReported) {
    const auto folder = ScratchFolder("outside");
    const auto c64 = WriteChannel(
        folder, "p", 64, MakeChannel(8, 10, [](int, int) { return 10; }), "10:12:33.500");
    WriteChannel(folder, "p", 65, MakeChannel(8, 10, [](int, int) { return 50; }), "10:12:33.500");
    // Two seconds later: 12 lines down, below the 10 lines of the picture.
    WriteChannel(folder, "p", 66, MakeChannel(8, 10, [](int, int) { return 90; }), "10:12:35.500");
    TDiagnosticsLog log;
    TExtBitmap source;
    LoadChannelSet(c64.string(), source, {TPassDirection::Auto, std::nullopt, &log});
    EXPECT_EQ(LinesWith(log,
                        "Channel 66 starts 12 lines after the first channel, beyond the "
                        "picture's 10 lines: its plane stays blank"),
              1);
}

// A missing start time only leaves a channel out, but once a channel has one, a file that cannot
// be read must stop the load rather than give a picture with a silently blank plane.
TEST(ChannelSet, ChannelWithStatButUnreadableFileThrows) {
    const auto folder = ScratchFolder("unreadable");
    const auto c64 = WriteChannel(
        folder, "p", 64, MakeChannel(8, 8, [](int, int) { return 1; }), "08:00:00.000");
    // 65 is a folder, 66 is a truncated bitmap; both have start times.
    fs::create_directory(folder / "p_65.bmp");
    WriteText(folder / "p_65.stat", "08:00:00.000\n");
    TExtBitmap source;
    EXPECT_ANY_THROW(LoadChannelSet(c64.string(), source, TPassDirection::Auto));
    // The folder must go before a file of the same name can be written. The new file has the BMP
    // signature but ends long before the headers do, so it fails in decoding rather than in
    // opening.
    fs::remove(folder / "p_65.bmp");
    WriteText(folder / "p_65.bmp", "BM\x10\x00");
    EXPECT_ANY_THROW(LoadChannelSet(c64.string(), source, TPassDirection::Auto));
}

namespace {

// An 8-bit channel file of `rows` real rows and then, at the end of the pass,
// `zero` all-zero rows and `marker` rows whose first byte is 255. Rows are
// stored bottom row first, so the file holds the marker rows first, then the
// zero rows, then the real ones.
std::vector<std::uint8_t> OverLongChannel(int width, int rows, int marker, int zero) {
    // The parameters are in file order, marker before zero, while the image from top to bottom has
    // the real rows, then zero, then marker. A call with (2, 3) therefore means two marker rows
    // and three zero rows.
    TExtBitmap image(width, rows + marker + zero, TPixelFormat::pf8bit);
    for (int y = 0; y < image.Height(); ++y) {
        auto* row = image.ScanLine(y);
        const bool isZero = y >= rows && y < rows + zero;
        const bool isMarker = y >= rows + zero;
        for (int x = 0; x < width; ++x)
            row[x] = isZero ? 0 : isMarker ? (x == 0 ? 255 : 9) : 100;
    }
    return image.EncodeBmp();
}

} // namespace

TEST(ChannelImage, OverLongFileIsTrimmedWithTheOriginalKept) {
    const auto folder = ScratchFolder("trim");
    const auto path = folder / "p_64.bmp";
    const int width = 1568, rows = 6000;
    const auto original = OverLongChannel(width, rows, 2, 3);
    // Trimming is considered only above the threshold, so without this check a changed constant
    // could make the test pass or fail for the wrong reason.
    ASSERT_GT(original.size(), kTrimThreshold);
    WriteFileAtomically(path, original);

    TExtBitmap image;
    LoadChannelImage(image, path.string());
    EXPECT_EQ(image.Height(), rows);
    EXPECT_EQ(ReadWholeFile(folder / "p_64.copy"), original);
    const auto trimmed = ReadWholeFile(path);
    // 1078 bytes come before the pixels of an 8-bit BMP: 14 of file header, 40 of info header and
    // 256 palette entries of 4 bytes. A width of 1568 is a multiple of 4, so the rows need no
    // padding.
    EXPECT_EQ(trimmed.size(), 1078u + static_cast<std::size_t>(width) * rows);

    // A second run finds nothing to trim and leaves both files alone.
    LoadChannelImage(image, path.string());
    EXPECT_EQ(ReadWholeFile(path), trimmed);
    EXPECT_EQ(ReadWholeFile(folder / "p_64.copy"), original);
}

TEST(ChannelImage, AFileOfNeitherKindIsCalledWhatItsNameSaysItShouldBe) {
    // A JPEG or text named _64.png was "not a BMP file".
    const auto folder = ScratchFolder("neither");
    struct Row {
        const char* name;
        // A std::string, because the JPEG start contains a zero byte: the first row gives the
        // length 10 explicitly, or the text would end after four bytes.
        std::string bytes;
        const char* reason;
    } rows[] = {
        {"j_64.png", std::string("\xff\xd8\xff\xe0\0\x10JFIF", 10), "not a PNG file"},
        {"t_64.PNG", "hello", "not a PNG file"},
        {"e_64.png", "", "not a PNG file"},
        {"j_64.bmp",
         std::string("\xff\xd8\xff\xe0\0\x10JFIF") + std::string(60, 'x'),
         "not a BMP file"},
    };
    for (const auto& row : rows) {
        // The extension alone decides which format the message names, in upper or lower case, and
        // an empty file gets the same answer as one with foreign content.
        SCOPED_TRACE(row.name);
        WriteText(folder / row.name, row.bytes);
        TExtBitmap image;
        try {
            LoadChannelImage(image, (folder / row.name).string());
            ADD_FAILURE() << "read";
        } catch (const EBitmapError& e) {
            EXPECT_NE(std::string(e.what()).find(row.reason), std::string::npos) << e.what();
        }
    }
}

TEST(ChannelImage, TrimThresholdIsExclusive) {
    const auto folder = ScratchFolder("threshold");
    // 1568 x 5999 rows plus trailing bytes: exactly the threshold is left
    // alone, one byte more is trimmed (and so renamed to .copy).
    for (std::size_t extra : {0u, 1u}) {
        const std::string base = "t" + std::to_string(extra);
        auto bytes = OverLongChannel(1568, 5999, 0, 0);
        // The added bytes lie behind the pixel data, so the header still describes 5999 rows and
        // both rounds must decode to that height.
        bytes.resize(kTrimThreshold + extra, 100);
        // Bytes 2 to 5 of a BMP hold the file size, lowest byte first: i = 0 stores bits 0 to 7 in
        // byte 2, i = 3 stores bits 24 to 31 in byte 5. They are rewritten so that the header
        // agrees with the lengthened file.
        for (int i = 0; i < 4; ++i)
            bytes[2 + i] = static_cast<std::uint8_t>(bytes.size() >> (8 * i));
        WriteFileAtomically(folder / (base + "_64.bmp"), bytes);
        TExtBitmap image;
        LoadChannelImage(image, (folder / (base + "_64.bmp")).string());
        EXPECT_EQ(image.Height(), 5999);
        EXPECT_EQ(fs::exists(folder / (base + "_64.copy")), extra == 1) << extra;
    }
}

// The file on disk may be shortened only when its original can be kept as .copy. With that name
// taken, the trim happens in memory alone and both files stay as they were.
TEST(ChannelImage, ExistingCopyIsNeverOverwritten) {
    const auto folder = ScratchFolder("copyexists");
    const auto path = folder / "p_64.bmp";
    const auto original = OverLongChannel(1568, 6000, 1, 1);
    WriteFileAtomically(path, original);
    WriteText(folder / "p_64.copy", "older copy");
    TExtBitmap image;
    LoadChannelImage(image, path.string());
    EXPECT_EQ(image.Height(), 6000); // the trimmed data is still used
    EXPECT_EQ(ReadWholeFile(path), original);
    const auto copy = ReadWholeFile(folder / "p_64.copy");
    EXPECT_EQ(std::string(copy.begin(), copy.end()), "older copy");
}

TEST(ChannelSet, OverLongChannelsAreTrimmedInTheChannelsOrder) {
    // Channels load in the order 64, 65, red: 65 (over-long) is trimmed before
    // the broken red file fails, and nothing is trimmed when the 64 file
    // before it fails.
    const int width = 1568, rows = 6000;
    const auto overLong = OverLongChannel(width, rows, 2, 3);
    for (const bool broken64 : {false, true}) {
        SCOPED_TRACE(broken64 ? "64 broken" : "64 fine");
        const auto folder = ScratchFolder(broken64 ? "order-broken64" : "order");
        const auto c64 = WriteChannel(
            folder, "p", 64, MakeChannel(width, rows, [](int, int) { return 1; }), "08:00:00.000");
        if (broken64) WriteText(c64, "BM\x10\x00");
        WriteFileAtomically(folder / "p_65.bmp", overLong);
        WriteText(folder / "p_65.stat", "08:00:00.000\n");
        WriteText(folder / "p_68.bmp", "BM\x10\x00");
        WriteText(folder / "p_68.stat", "08:00:00.000\n");
        TExtBitmap source;
        // Both rounds throw, on 68 or already on 64, so only the files left behind tell them
        // apart. A loader that reads channels in parallel must still not trim 65 before 64 has
        // proved readable.
        EXPECT_ANY_THROW(LoadChannelSet(c64.string(), source, TPassDirection::Auto));
        EXPECT_EQ(fs::exists(folder / "p_65.copy"), !broken64);
        EXPECT_EQ(fs::file_size(folder / "p_65.bmp") < overLong.size(), !broken64);
    }
}

TEST(ChannelImage, TrimOfAWidthNotAMultipleOfFourCountsPaddedRows) {
    // 1570 columns are stored in rows of 1572 bytes: the trim must move whole
    // padded rows and leave a file that decodes to the kept lines.
    for (const int width : {1570, 1571, 1569}) {
        SCOPED_TRACE(width);
        const auto folder = ScratchFolder("trimpad" + std::to_string(width));
        const auto path = folder / "p_64.bmp";
        const int rows = 6000;
        const auto original = OverLongChannel(width, rows, 2, 3);
        ASSERT_GT(original.size(), kTrimThreshold);
        WriteFileAtomically(path, original);

        TExtBitmap image;
        LoadChannelImage(image, path.string());
        ASSERT_EQ(image.Width(), width);
        ASSERT_EQ(image.Height(), rows);
        // Real rows hold only 100. Dropping 5 rows of 1570 bytes instead of 1572 would be off by
        // 10 bytes, and zero, marker or padding bytes would slip into the picture.
        EXPECT_TRUE(std::all_of(
            image.Pixels().begin(), image.Pixels().end(), [](auto b) { return b == 100; }));
        TExtBitmap onDisk;
        // Reads the trimmed file with the plain bitmap loader, which shows that its header and
        // size fit the kept rows without help from LoadChannelImage.
        ASSERT_NO_THROW(onDisk.LoadFromFile(path));
        EXPECT_EQ(onDisk.Width(), width);
        EXPECT_EQ(onDisk.Height(), rows);
        EXPECT_TRUE(std::equal(onDisk.Pixels().begin(),
                               onDisk.Pixels().end(),
                               image.Pixels().begin(),
                               image.Pixels().end()));
        EXPECT_EQ(ReadWholeFile(folder / "p_64.copy"), original);
    }
}

// Size alone must not cause a rewrite: the file is above the threshold, but all its 6100 rows are
// real.
TEST(ChannelImage, LongPassWithNothingToTrimIsNeitherRewrittenNorCopied) {
    const auto folder = ScratchFolder("notrim");
    const auto path = folder / "p_64.bmp";
    const auto original = OverLongChannel(1568, 6100, 0, 0);
    ASSERT_GT(original.size(), kTrimThreshold);
    WriteFileAtomically(path, original);
    // Comparing bytes cannot reveal a file replaced by an identical one, but a replacement moved
    // into place has another inode. The lambda asks the file system anew at each call.
    const auto inode = [&] {
        struct stat info {};
        ::stat(path.c_str(), &info);
        return info.st_ino;
    };
    const auto before = inode();
    TExtBitmap image;
    LoadChannelImage(image, path.string());
    EXPECT_EQ(image.Height(), 6100);
    EXPECT_FALSE(fs::exists(folder / "p_64.copy"));
    EXPECT_EQ(inode(), before) << "the file was replaced";
    EXPECT_EQ(ReadWholeFile(path), original);
}

TEST(ChannelSet, OnePassDirectionTypeForTheChannelSetAndTheLocator) {
    // Both headers in one file, and one choice means the same to both.
    const auto folder = ScratchFolder("onetype");
    const auto c64 = WriteChannel(
        folder, "p", 64, MakeChannel(8, 8, [](int, int) { return 1; }), "08:00:00.000");
    // Auto is not compared: the channel set settles it by the start time, while ResolveNorthbound
    // is given std::nullopt here.
    for (const TPassDirection direction : {TPassDirection::Northbound, TPassDirection::Southbound}) {
        TExtBitmap source;
        EXPECT_EQ(LoadChannelSet(c64.string(), source, direction).rotate,
                  ResolveNorthbound(std::nullopt, direction));
    }
}

TEST(LostLines, GapsBetweenGoodLinesAreFilledUpToTheLimit) {
    // Rows 5-6 lost (filled along the line between rows 4 and 7), rows 12-21
    // lost (longer than the limit: kept), rows 0 and 29 zero at the edges
    // (no good line on one side: kept).
    const auto value = [](int x, int y) { return 10 + x + 3 * y; };
    // The values rise evenly by 3 per row, so filling along a straight line restores them exactly:
    // in column 0, rows 4 and 7 hold 22 and 31, and rows 5 and 6 become 25 and 28. No good pixel
    // is below 10, so zero rows are unmistakable.
    TExtBitmap channel = MakeChannel(6, 30, [&](int x, int y) {
        const bool lost = y == 0 || y == 29 || y == 5 || y == 6 || (y >= 12 && y <= 21);
        return lost ? 0 : value(x, y);
    });
    const TFilledLines filled = FillLostLines(channel, 8);
    EXPECT_EQ(filled.lines, 2);
    EXPECT_EQ(filled.gaps, 1);
    // Only the ten rows 12 to 21 count as a longer gap; the zero rows at the two edges are in
    // neither count.
    EXPECT_EQ(filled.longerGaps, 1);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 6; ++x) {
            const bool kept = y == 0 || y == 29 || (y >= 12 && y <= 21);
            EXPECT_EQ(channel.ScanLine(y)[x], kept ? 0 : value(x, y)) << x << ", " << y;
        }

    // A dark channel has no lost lines; a limit of 0 fills nothing.
    TExtBitmap dark(6, 10, TPixelFormat::pf8bit);
    EXPECT_EQ(FillLostLines(dark, 8).lines, 0);
    TExtBitmap gap = MakeChannel(3, 5, [](int, int y) { return y == 2 ? 0 : 100; });
    // The same bitmap is used for both limits, so the call with 0 must leave it untouched for the
    // next one to have something to fill.
    EXPECT_EQ(FillLostLines(gap, 0).lines, 0);
    EXPECT_EQ(gap.ScanLine(2)[0], 0);
    // The limit is inclusive: a gap of one line is filled with a limit of 1.
    EXPECT_EQ(FillLostLines(gap, 1).lines, 1);
    EXPECT_EQ(gap.ScanLine(2)[0], 100);
}

TEST(LostLines, TheChannelSetFillsOnlyWhenAskedAndCountsTheLines) {
    const auto folder = ScratchFolder("lostlines");
    const auto c64 = WriteChannel(folder,
                                  "p",
                                  64,
                                  MakeChannel(8, 12, [](int, int y) { return y == 6 ? 0 : 80; }),
                                  "10:12:33.500");
    WriteChannel(folder, "p", 65, MakeChannel(8, 12, [](int, int) { return 50; }), "10:12:33.500");
    WriteChannel(folder, "p", 66, MakeChannel(8, 12, [](int, int) { return 90; }), "10:12:33.500");
    for (const int limit : {0, 8}) {
        SCOPED_TRACE(limit);
        TDiagnosticsLog log;
        TExtBitmap source;
        TChannelSetRequest request{TPassDirection::Auto, std::nullopt, &log};
        request.fillLostLinesLimit = limit;
        LoadChannelSet(c64.string(), source, request);
        EXPECT_EQ(source.ScanLine(6)[0], limit == 0 ? 0 : 80);
        EXPECT_EQ(LinesWith(log, "Channel 64: 1 lost line(s) filled in 1 gap(s)"),
                  limit == 0 ? 0 : 1);
        // When filling is asked for, a channel without lost lines is reported too, with a count of
        // 0; with a limit of 0 neither line appears in the log.
        EXPECT_EQ(LinesWith(log, "Channel 65: 0 lost line(s) filled"), limit == 0 ? 0 : 1);
    }
}
