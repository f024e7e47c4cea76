// SPDX-License-Identifier: GPL-3.0-or-later
// Frame files decoded: the two real dumps against the pictures and times of
// the same passes, .cadu frames made from them (check bytes, randomisation,
// damage, losses), and bad input.

#include "input/lrpt/LrptDecoder.h"
#include "imaging/ExtBitmap.h"
#include "platform/FileIO.h"
#include "tests/lrpt/LrptFrames.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <png.h>
#include <random>
#include <string>

namespace kestrava::lrpt {
namespace {

using test::CaduOf;
using test::JoinVcdus;
using test::SplitVcdus;

const std::filesystem::path kReal = std::filesystem::path(KESTRAVA_SOURCE_DIR) / "tests/data/real";
const std::filesystem::path k2022 = kReal / "georef-lrpt-2022-12-20";
const std::filesystem::path k2025 = kReal / "jradio-2025-05-24-m2-4";

std::filesystem::path Scratch(const std::string& name) {
    const char* root = std::getenv("KESTRAVA_TEST_TMP");
    auto folder = std::filesystem::path(root ? root : std::filesystem::temp_directory_path().string()) /
                  ("lrpt-" + name);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

std::filesystem::path Write(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

std::vector<std::uint8_t> Frames2022() {
    std::vector<std::uint8_t> all;
    for (const char* name : {"2022_12_20_20_25_30.vcdu", "2022_12_20_20_25_40.vcdu", "2022_12_20_20_25_50.vcdu"}) {
        const auto part = ReadWholeFile(k2022 / "frames" / name);
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

std::vector<std::uint8_t> Frames2025() {
    return ReadWholeFile(k2025 / "frames/2025_05_24_13_07_m2-4.vcdu");
}

double DayCount(int year, unsigned month, unsigned day, double secondsOfDay) {
    const std::chrono::sys_days d{std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day}};
    return 25569.0 + d.time_since_epoch().count() + secondsOfDay / 86400.0;
}

bool BlockHasData(const TExtBitmap& bitmap, int row, int column) {
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            if (bitmap.ScanLine(row * 8 + y)[column * 8 + x] != 0)
                return true;
    return false;
}

bool BlockIsBlack(const TLrptChannel& channel, int row, int column) {
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            if (channel.Pixels[static_cast<std::size_t>((row * 8 + y) * kLrptPictureWidth + column * 8 + x)] != 0)
                return false;
    return true;
}

// --- The 2022-12-20 METEOR-M 2 pass against its bitmaps and .stat ------------------

TEST(LrptRealPasses, FrameDumpOf20221220GivesItsBitmapsAndStatTimes) {
    TLrptOptions options;
    options.DateHint = DayCount(2022, 12, 20, 20 * 3600 + 25 * 60);
    const TLrptPass pass = DecodeLrptBytes(Frames2022(), options);
    ASSERT_TRUE(pass.Satellite);
    EXPECT_EQ(pass.Satellite->Name, "METEOR-M 2");
    EXPECT_TRUE(pass.MoscowTime);
    EXPECT_FALSE(pass.Cadu);
    ASSERT_EQ(pass.Height, 200);
    ASSERT_EQ(pass.Channels.size(), 3u);

    TExtBitmap bitmap64;
    bitmap64.LoadFromFile(k2022 / "channel-set/2022_12_20_LRPT_20-25-11.s_64.bmp");
    const TLrptChannel& decoded64 = *pass.Channel(64);
    for (const int apid : {64, 65, 68}) {
        SCOPED_TRACE(apid);
        const std::string stem = k2022.string() + "/channel-set/2022_12_20_LRPT_20-25-11.s_" + std::to_string(apid);
        TExtBitmap bitmap;
        bitmap.LoadFromFile(stem + ".bmp");
        ASSERT_EQ(bitmap.Width(), kLrptPictureWidth);
        ASSERT_EQ(bitmap.Height(), pass.Height);
        const TLrptChannel* channel = pass.Channel(apid);
        ASSERT_NE(channel, nullptr);
        int differing = 0;
        for (int row = 0; row < pass.Height / 8; ++row)
            for (int column = 0; column < kLrptBlocksPerLine; ++column) {
                const bool decoded = channel->BlockPresent[static_cast<std::size_t>(row * kLrptBlocksPerLine + column)];
                if (BlockHasData(bitmap, row, column)) {
                    // Every block of the bitmap is decoded, to the grey value.
                    ASSERT_TRUE(decoded) << "row " << row << " block " << column;
                    for (int y = 0; y < 8; ++y)
                        for (int x = 0; x < 8; ++x) {
                            const int line = row * 8 + y, col = column * 8 + x;
                            const int d = channel->Pixels[static_cast<std::size_t>(line * kLrptPictureWidth + col)] -
                                          bitmap.ScanLine(line)[col];
                            EXPECT_LE(std::abs(d), 1) << "line " << line << " column " << col;
                            differing += d != 0;
                        }
                } else if (decoded && !BlockIsBlack(*channel, row, column)) {
                    // The bitmaps leave out the part-filled first and last rows,
                    // and every channel's block wherever channel 64 lost one.
                    const bool edgeRow = row == 0 || row == pass.Height / 8 - 1;
                    const bool lostIn64 = !BlockHasData(bitmap64, row, column);
                    EXPECT_TRUE(edgeRow || lostIn64) << "row " << row << " block " << column;
                }
            }
        // Two pixels of 64 sit on a rounding tie that the other decoder broke upwards.
        EXPECT_LE(differing, 2);
    }
    // Channel 64 lost packets in rows 8 and 9 (lines 64..79): black, marked
    // missing, and the rows below stay in place (checked above).
    EXPECT_GT(pass.Counts.PacketsLost, 0);
    for (int column = 0; column < kLrptBlocksPerLine; ++column)
        if (!decoded64.BlockPresent[static_cast<std::size_t>(8 * kLrptBlocksPerLine + column)]) {
            EXPECT_EQ(decoded64.Pixels[static_cast<std::size_t>(64 * kLrptPictureWidth + column * 8)], 0);
        }

    // Line times: the .stat's first line (UTC+3 clock) and period, to the line.
    // The packets' rows step by whole milliseconds around 1231.2 and the
    // .stat's line period is their mean, so the two differ by a few ms (2.2 at
    // most here); a tenth of a line is allowed.
    const auto stat = ReadTextLines(k2022 / "channel-set/2022_12_20_LRPT_20-25-11.s_64.stat");
    ASSERT_GE(stat.size(), 3u);
    int h = 0, m = 0;
    double s = 0;
    ASSERT_EQ(std::sscanf(stat[0].c_str(), "%d:%d:%lf", &h, &m, &s), 3);
    const double first = DayCount(2022, 12, 20, (h - 3) * 3600 + m * 60 + s);
    const double period = std::stod(stat[2]);
    EXPECT_NEAR(pass.LinePeriod, period, 1e-6);
    for (int line = 0; line < pass.Height; ++line) {
        ASSERT_TRUE(pass.LineTimes[static_cast<std::size_t>(line)]) << line;
        EXPECT_NEAR((*pass.LineTimes[static_cast<std::size_t>(line)] - (first + line * period / 86400)) * 86400e3, 0, period * 100)
            << "line " << line << " (ms)";
    }
}

TEST(LrptRealPasses, OldSatelliteDateComesFromHintFileNameOrNowhere) {
    const auto bytes = Frames2022();
    const double expected = DayCount(2022, 12, 20, 20 * 3600 + 25 * 60 + 11.064);
    // A file named with its date and time.
    const auto folder = Scratch("date");
    const TLrptPass named = DecodeLrptFile(Write(folder / "2022_12_20_20_25_30.vcdu", bytes));
    EXPECT_EQ(named.DateSource, "file name");
    ASSERT_TRUE(named.LineTimes[0]);
    EXPECT_NEAR((*named.LineTimes[0] - expected) * 86400e3, 0, 0.5);
    // A hint late in the UTC day still finds the same date.
    TLrptOptions late;
    late.DateHint = DayCount(2022, 12, 21, 5 * 3600);
    const TLrptPass hinted = DecodeLrptBytes(bytes, late);
    EXPECT_NEAR((*hinted.LineTimes[0] - expected) * 86400e3, 0, 0.5);
    // No date anywhere (not even in a file name; the file's own time is a
    // copy's): the picture, but no line time rather than a wrong one.
    for (const TLrptPass& undated : {DecodeLrptBytes(bytes), DecodeLrptFile(Write(folder / "pass.vcdu", bytes))}) {
        EXPECT_EQ(undated.Height, 200);
        EXPECT_EQ(undated.DateSource, "");
        EXPECT_TRUE(std::none_of(undated.LineTimes.begin(), undated.LineTimes.end(),
                                 [](const auto& t) { return t.has_value(); }));
    }
}

TEST(LrptRealPasses, OldSatelliteTimesRunOnPastMoscowMidnight) {
    // The fragment's packets as the old satellite sends them: MSU-MR number
    // 0, day field 0, Moscow time of day from 23:59:40 (20:59:40 UTC), so that
    // the clock passes 00:00 after 17 rows.
    auto packets = test::PacketsOf(SplitVcdus(Frames2025()));
    const std::int64_t first = test::PacketMicrosOfDay(packets.front());
    const std::int64_t start = (23 * 3600 + 59 * 60 + 40) * std::int64_t{1'000'000};
    for (auto& p : packets) {
        if (test::ApidOf(p) == 70)
            p[26] &= 0x0f;
        const std::int64_t t = start + test::PacketMicrosOfDay(p) - first;
        test::SetPacketTime(p, 0, t % (86'400 * std::int64_t{1'000'000}));
    }
    // One damaged packet with a day in it must not make the pass a day-counting one.
    ASSERT_EQ(test::ApidOf(packets[500]), 64);
    packets[500][7] = 5;
    TLrptOptions options;
    options.DateHint = DayCount(2025, 5, 24, 21 * 3600);
    const TLrptPass pass = DecodeLrptBytes(JoinVcdus(test::PackVcdus(packets)), options);
    ASSERT_TRUE(pass.Satellite);
    EXPECT_EQ(pass.Satellite->Name, "METEOR-M 2");
    EXPECT_TRUE(pass.MoscowTime);
    ASSERT_EQ(pass.Height, 320); // not two pictures a day apart
    EXPECT_EQ(pass.DateSource, "hint");
    EXPECT_EQ(pass.Counts.PacketsBad, 1);
    const TLrptPass utc = DecodeLrptBytes(Frames2025());
    ASSERT_TRUE(pass.LineTimes[0] && utc.LineTimes[0]);
    EXPECT_NEAR((*pass.LineTimes[0] - DayCount(2025, 5, 24, 20 * 3600 + 59 * 60 + 40)) * 86400e3, 0, 0.01);
    for (int line = 1; line < pass.Height; ++line) {
        const auto& t = pass.LineTimes[static_cast<std::size_t>(line)];
        const auto& u = utc.LineTimes[static_cast<std::size_t>(line)];
        ASSERT_EQ(t.has_value(), u.has_value()) << line;
        if (t) { // the same steps as the original's, across midnight
            EXPECT_NEAR((*t - *pass.LineTimes[0] - (*u - *utc.LineTimes[0])) * 86400e3, 0, 0.01) << line;
        }
    }
}

TEST(LrptRealPasses, PacketsHalfWithoutADayKeepTheHalfThatAgrees) {
    // Found by fuzzing: with as many packets without a day as with one, the
    // median time was one with a day, every day-0 packet lay "far" from it
    // and the decoder was left with none.
    auto packets = test::PacketsOf(SplitVcdus(Frames2025()));
    std::vector<std::size_t> image;
    for (std::size_t i = 0; i < packets.size(); ++i)
        if (test::ApidOf(packets[i]) != 70)
            image.push_back(i);
    for (std::size_t n = 0; n < image.size() / 2; ++n)
        test::SetPacketTime(packets[image[n]], 0, test::PacketMicrosOfDay(packets[image[n]]));
    const TLrptPass pass = DecodeLrptBytes(JoinVcdus(test::PackVcdus(packets)));
    EXPECT_GE(pass.Counts.PacketsBad, static_cast<int>(image.size() - image.size() / 2));
    EXPECT_GT(pass.Height, 0);
    EXPECT_LT(pass.Height, 320);
}

// --- The 2025-05-24 METEOR-M2 4 fragment --------------------------------------------

// An 8-bit grey PNG, read with libpng.
std::vector<std::uint8_t> ReadGreyPng(const std::filesystem::path& path, int& width, int& height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    EXPECT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << image.message;
    image.format = PNG_FORMAT_GRAY;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    EXPECT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) << image.message;
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    return pixels;
}

TEST(LrptRealPasses, Fragment20250524IsMeteorM24AndMatchesTheReferenceDecode) {
    const TLrptPass pass = DecodeLrptFile(k2025 / "frames/2025_05_24_13_07_m2-4.vcdu");
    ASSERT_TRUE(pass.Satellite);
    EXPECT_EQ(pass.Satellite->MsuMrNumber, 4);
    EXPECT_EQ(pass.Satellite->Name, "METEOR-M2 4");
    EXPECT_EQ(pass.Satellite->Norad, 59051);
    EXPECT_FALSE(pass.MoscowTime);
    EXPECT_EQ(pass.DateSource, "packets");
    EXPECT_EQ(pass.Height, 320);
    ASSERT_NE(pass.Channel(64), nullptr);
    ASSERT_NE(pass.Channel(65), nullptr);
    ASSERT_NE(pass.Channel(66), nullptr);
    // Day 8910 from 2000-12-31, 13:07:03.461534 UTC; 40 rows to 13:07:51.476.
    ASSERT_TRUE(pass.LineTimes[0]);
    EXPECT_NEAR((*pass.LineTimes[0] - DayCount(2025, 5, 24, 13 * 3600 + 7 * 60 + 3.461534)) * 86400e3, 0, 0.01);
    ASSERT_TRUE(pass.LineTimes[312]);
    EXPECT_NEAR((*pass.LineTimes[312] - DayCount(2025, 5, 24, 13 * 3600 + 7 * 60 + 51.476)) * 86400e3, 0, 1.0);

    int width = 0, height = 0;
    const auto reference = ReadGreyPng(k2025 / "reference/channel-65-from-rgb.png", width, height);
    ASSERT_EQ(width, kLrptPictureWidth);
    ASSERT_EQ(height, pass.Height);
    const TLrptChannel& c65 = *pass.Channel(65);
    int decodedBlocks = 0, referenceOnly = 0;
    for (int row = 0; row < height / 8; ++row)
        for (int column = 0; column < kLrptBlocksPerLine; ++column) {
            bool same = true;
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) {
                    const std::size_t i = static_cast<std::size_t>((row * 8 + y) * width + column * 8 + x);
                    same = same && c65.Pixels[i] == reference[i];
                }
            if (c65.BlockPresent[static_cast<std::size_t>(row * kLrptBlocksPerLine + column)]) {
                EXPECT_TRUE(same) << "row " << row << " block " << column;
                ++decodedBlocks;
            } else if (!same) {
                ++referenceOnly; // the other decoder reads a cut packet's missing bytes as zeros
            }
        }
    EXPECT_GT(decodedBlocks, 38 * kLrptBlocksPerLine); // the rows' packets less those lost in reception
    EXPECT_LE(referenceOnly, 4);
}

// --- .cadu frames made from the fragment ----------------------------------------------

void ExpectSamePictures(const TLrptPass& a, const TLrptPass& b) {
    ASSERT_EQ(a.Height, b.Height);
    ASSERT_EQ(a.Channels.size(), b.Channels.size());
    for (std::size_t i = 0; i < a.Channels.size(); ++i) {
        EXPECT_EQ(a.Channels[i].Apid, b.Channels[i].Apid);
        EXPECT_TRUE(a.Channels[i].Pixels == b.Channels[i].Pixels) << "APID " << a.Channels[i].Apid;
    }
    EXPECT_EQ(a.LineTimes, b.LineTimes);
}

TEST(LrptCadu, CheckBytesAndRandomisationAreFoundFromTheBytes) {
    const TLrptPass plain = DecodeLrptBytes(Frames2025());
    const auto vcdus = SplitVcdus(Frames2025());
    for (const bool randomise : {true, false}) {
        SCOPED_TRACE(randomise);
        auto cadu = CaduOf(vcdus, randomise);
        // Junk before the first sync word, longer than a frame, with a false start.
        std::vector<std::uint8_t> junk(3000, 0x55);
        std::copy_n(std::begin({0x1a, 0xcf, 0xfc, 0x1d}), 4, junk.begin() + 700);
        cadu.insert(cadu.begin(), junk.begin(), junk.end());
        const TLrptPass pass = DecodeLrptBytes(cadu);
        EXPECT_TRUE(pass.Cadu);
        EXPECT_EQ(pass.Derandomised, randomise);
        EXPECT_EQ(pass.Counts.Frames, static_cast<int>(vcdus.size()));
        EXPECT_EQ(pass.Counts.FramesDropped, 0);
        EXPECT_EQ(pass.Counts.BytesSkipped, 3000);
        ExpectSamePictures(pass, plain);
    }
}

TEST(LrptCadu, DamagedFramesAreCorrectedOrDroppedAndLostBlocksStayLost) {
    const TLrptPass clean = DecodeLrptBytes(Frames2025());
    const auto vcdus = SplitVcdus(Frames2025());
    auto cadu = CaduOf(vcdus);
    std::mt19937 random(9);
    auto damage = [&](std::size_t frame, int word, int count) {
        std::set<int> symbols;
        while (static_cast<int>(symbols.size()) < count)
            symbols.insert(static_cast<int>(random() % 255));
        for (const int s : symbols)
            cadu[frame * 1024 + 4 + static_cast<std::size_t>(s) * 4 + static_cast<std::size_t>(word)] ^=
                static_cast<std::uint8_t>(1 + random() % 255);
    };
    for (std::size_t f = 0; f < vcdus.size(); f += 3) // every third frame: 16 errors in each word
        for (int w = 0; w < 4; ++w)
            damage(f, w, 16);
    damage(200, 1, 17); // past repair: dropped
    damage(201, 3, 40);
    const TLrptPass pass = DecodeLrptBytes(cadu);
    EXPECT_EQ(pass.Counts.FramesDropped, 2);
    EXPECT_EQ(pass.Counts.FramesCorrected, static_cast<int>((vcdus.size() + 2) / 3) - 1); // 201 is not a multiple of 3; 200 is not either
    EXPECT_GT(pass.Counts.PacketsLost, clean.Counts.PacketsLost);
    ASSERT_EQ(pass.Height, clean.Height);
    // Every block still decoded is the clean decode's block, in its place; the
    // lost ones are black and marked missing.
    int lost = 0;
    for (std::size_t c = 0; c < pass.Channels.size(); ++c) {
        const auto& got = pass.Channels[c];
        const auto& want = clean.Channels[c];
        for (int row = 0; row < pass.Height / 8; ++row)
            for (int column = 0; column < kLrptBlocksPerLine; ++column) {
                const std::size_t b = static_cast<std::size_t>(row * kLrptBlocksPerLine + column);
                for (int y = 0; y < 8; ++y)
                    for (int x = 0; x < 8; ++x) {
                        const std::size_t i = static_cast<std::size_t>((row * 8 + y) * kLrptPictureWidth + column * 8 + x);
                        ASSERT_EQ(got.Pixels[i], got.BlockPresent[b] ? want.Pixels[i] : 0)
                            << "APID " << got.Apid << " row " << row << " block " << column;
                    }
                lost += want.BlockPresent[b] && !got.BlockPresent[b];
            }
    }
    EXPECT_GT(lost, 14);
    EXPECT_EQ(pass.LineTimes, clean.LineTimes);
}

TEST(LrptVcdu, LostRowsHaveNoTimeAndTheRowsAfterThemKeepTheirPlace) {
    const TLrptPass clean = DecodeLrptBytes(Frames2025());
    // Frames 100..129 carry more than a whole row of every channel.
    const auto all = SplitVcdus(Frames2025());
    std::vector<test::TVcdu> vcdus;
    for (std::size_t i = 0; i < all.size(); ++i)
        if (i < 100 || i >= 130)
            vcdus.push_back(all[i]);
    const TLrptPass pass = DecodeLrptBytes(JoinVcdus(vcdus));
    ASSERT_EQ(pass.Height, clean.Height);
    int rowsWithoutTime = 0;
    for (int line = 0; line < pass.Height; ++line) {
        const auto& t = pass.LineTimes[static_cast<std::size_t>(line)];
        if (!t) {
            ++rowsWithoutTime;
            continue;
        }
        EXPECT_EQ(*t, *clean.LineTimes[static_cast<std::size_t>(line)]) << line;
    }
    EXPECT_GE(rowsWithoutTime, 8);
    EXPECT_EQ(rowsWithoutTime % 8, 0);
    for (std::size_t c = 0; c < pass.Channels.size(); ++c)
        for (std::size_t i = 0; i < pass.Channels[c].Pixels.size(); ++i) {
            const std::size_t b = (i / kLrptPictureWidth / 8) * kLrptBlocksPerLine + (i % kLrptPictureWidth) / 8;
            if (pass.Channels[c].BlockPresent[b]) {
                ASSERT_EQ(pass.Channels[c].Pixels[i], clean.Channels[c].Pixels[i]) << i;
            }
        }
}

TEST(LrptVcdu, AFrameLostUnseenNeverSplicesTwoPacketsIntoWrongBlocks) {
    // The fragment's frame counters do not count, so a frame left out of the
    // dump is seen only by the packets' lengths and sequence counts: the
    // packets around the hole are dropped, never decoded from the bytes of two
    // (frames 167 and 168 have the same first-header pointer, so there the
    // lengths agree and only the sequence count tells).
    const TLrptPass clean = DecodeLrptBytes(Frames2025());
    const auto all = SplitVcdus(Frames2025());
    for (std::size_t lost = 167 % 7; lost < all.size(); lost += 7) { // every 7th, 167 among them
        SCOPED_TRACE(lost);
        std::vector<test::TVcdu> vcdus;
        for (std::size_t i = 0; i < all.size(); ++i)
            if (i != lost)
                vcdus.push_back(all[i]);
        const TLrptPass pass = DecodeLrptBytes(JoinVcdus(vcdus));
        ASSERT_EQ(pass.Height, clean.Height);
        int wrong = 0;
        for (std::size_t c = 0; c < pass.Channels.size(); ++c)
            for (std::size_t i = 0; i < pass.Channels[c].Pixels.size(); ++i) {
                const std::size_t b = (i / kLrptPictureWidth / 8) * kLrptBlocksPerLine + (i % kLrptPictureWidth) / 8;
                wrong += pass.Channels[c].BlockPresent[b] && pass.Channels[c].Pixels[i] != clean.Channels[c].Pixels[i];
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_GT(pass.Counts.PacketsLost, clean.Counts.PacketsLost);
    }
}

TEST(LrptVcdu, AScanTimeOffTheRowGridIsDroppedAndLineTimesNeverRunBackwards) {
    // Channel 65's packets of the 11th scan claim a time 0.6 rows late (found
    // by fuzzing: the lines of a row ran past the next row's first line).
    auto packets = test::PacketsOf(SplitVcdus(Frames2025()));
    std::vector<std::int64_t> scanTimes;
    for (const auto& p : packets)
        if (scanTimes.empty() || scanTimes.back() != test::PacketMicrosOfDay(p))
            scanTimes.push_back(test::PacketMicrosOfDay(p));
    const std::int64_t moved = scanTimes.at(10);
    int changed = 0;
    for (auto& p : packets)
        if (test::ApidOf(p) == 65 && test::PacketMicrosOfDay(p) == moved) {
            test::SetPacketTime(p, 8910, moved + 738'720);
            ++changed;
        }
    ASSERT_EQ(changed, 14);
    const TLrptPass clean = DecodeLrptBytes(Frames2025());
    const TLrptPass pass = DecodeLrptBytes(JoinVcdus(test::PackVcdus(packets)));
    EXPECT_EQ(pass.Height, clean.Height);
    EXPECT_EQ(pass.Counts.PacketsBad, clean.Counts.PacketsBad + 14);
    const auto& c65 = *pass.Channel(65);
    const int row = 10; // the fragment has a packet in every scan, the first is row 0
    for (int b = 0; b < kLrptBlocksPerLine; ++b)
        EXPECT_FALSE(c65.BlockPresent[static_cast<std::size_t>(row * kLrptBlocksPerLine + b)]) << b;
    EXPECT_EQ(pass.LineTimes, clean.LineTimes);
    for (std::size_t i = 1; i < pass.LineTimes.size(); ++i)
        if (pass.LineTimes[i] && pass.LineTimes[i - 1]) {
            EXPECT_GT(*pass.LineTimes[i], *pass.LineTimes[i - 1]) << i;
        }
}

// --- Bad input --------------------------------------------------------------------

TEST(LrptBadInput, FilesThatAreNotFrameFilesAreClearErrors) {
    std::mt19937 random(3);
    std::vector<std::uint8_t> noise(300'000);
    for (auto& b : noise)
        b = static_cast<std::uint8_t>(random());
    std::vector<std::uint8_t> syncedNoise = noise; // sync words, but no frame behind them
    for (std::size_t f = 0; f + 1024 <= syncedNoise.size(); f += 1024)
        std::copy_n(std::begin({0x1a, 0xcf, 0xfc, 0x1d}), 4, syncedNoise.begin() + static_cast<std::ptrdiff_t>(f));
    auto otherChannel = SplitVcdus(Frames2025());
    for (auto& v : otherChannel)
        v[1] = 0x06; // virtual channel 6 only
    struct TCase {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* message;
    };
    const TCase cases[] = {
        {"random bytes", noise, "Not an LRPT frame file"},
        {"empty", {}, "Not an LRPT frame file"},
        {"shorter than a frame", {0x40, 0x05, 0x00}, "Not an LRPT frame file"},
        {"sync words before noise", syncedNoise, "Reed-Solomon"},
        {"no image channel", JoinVcdus(otherChannel), "no MSU-MR image packet"},
    };
    const auto folder = Scratch("bad");
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = Write(folder / (std::string(c.name) + ".cadu"), c.bytes);
        try {
            DecodeLrptFile(path);
            ADD_FAILURE() << "decoded";
        } catch (const ELrptError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(DecodeLrptFile(folder / "missing.cadu"), std::runtime_error);
}

TEST(LrptFileNames, DateAndTimeOfTheName) {
    struct TCase {
        const char* name;
        std::optional<double> expected;
    };
    const TCase cases[] = {
        {"2022_12_20_20_25_30.vcdu", DayCount(2022, 12, 20, 20 * 3600 + 25 * 60 + 30)},
        {"meteor_m2-3_20240229-2359.cadu", DayCount(2024, 2, 29, 12 * 3600)}, // no seconds: the date alone
        {"20250524T130703.cadu", DayCount(2025, 5, 24, 13 * 3600 + 7 * 60 + 3)},
        {"2023_02_30_10_00_00.cadu", std::nullopt}, // no such day
        {"pass.cadu", std::nullopt},
    };
    for (const TCase& c : cases) {
        const auto got = DateOfFrameFileName(c.name);
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
        if (got) {
            EXPECT_NEAR((*got - *c.expected) * 86400, 0, 1e-3) << c.name;
        }
    }
}

} // namespace
} // namespace kestrava::lrpt
