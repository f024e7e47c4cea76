// SPDX-License-Identifier: GPL-3.0-or-later
// The automatic alignment on a real METEOR-M2 4 fragment over Scandinavia
// (2025-05-24, 1568 x 320, the jradio project's own decode of the frames,
// a 26-day-old element set): judged against the picture's own land/water
// edges, measured along each drawn shore in channel 65, not with the
// program's model. Started from places the coast cannot match (the true
// offsets outside the search), it must decline every time.

#include "geo/Alignment.h"
#include "input/PassFiles.h"
#include "tests/support/RunProgram.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace kestrava {
namespace {

namespace fs = std::filesystem;
const fs::path kFragment = fs::path(KESTRAVA_SOURCE_DIR) / "tests/data/real/jradio-2025-05-24-m2-4";
const fs::path kChannels = kFragment / "channel-set";
constexpr int kBlockColumns = 196;

const TCoastline& Shores() {
    static const TCoastline coast =
        LoadCoastline(fs::path(KESTRAVA_SOURCE_DIR) / "data/coastline/shorelines.bin");
    return coast;
}

struct TChannels {
    TExtBitmap ch64, ch65;
    TChannels() {
        ch64.LoadFromFile(kChannels / "2025_05_24_LRPT_13-07-03.s_64.bmp");
        ch65.LoadFromFile(kChannels / "2025_05_24_LRPT_13-07-03.s_65.bmp");
    }
};
const TChannels& Channels() {
    static const TChannels channels;
    return channels;
}

double Median(std::vector<double> v) {
    if (v.empty()) return NAN;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// Where the picture's own shore lies, per 196-column block: for points every
// pixel along the drawn shores (sea coast and lake shores), the distance
// along the shore's normal (towards land positive) from the drawn shore to
// the picture's land/water edge: the crossing of the middle level between
// water and land in channel 65, at the strongest land-over-water step within
// 5 px. Points are used only where the step is clear (at least 25 counts)
// and neither side is cloud (channel 64 at most 110: clear land and water
// read 40-75 there on this pass, cloud 150 and more).
struct TBlockEdges {
    std::vector<double> offsets;
    std::vector<std::array<double, 2>> normals;
    // The shift (columns, lines) of the drawn shores onto the picture's that
    // best explains the offsets along the normals, least squares with the
    // points more than 2.5 px off it left out; NaN with too few points or
    // normals all one way.
    std::array<double, 2> Shift() const {
        std::array<double, 2> shift = {0, 0};
        for (int round = 0; round < 3; ++round) {
            double a = 0, b = 0, c = 0, u = 0, v = 0;
            int used = 0;
            for (std::size_t i = 0; i < offsets.size(); ++i) {
                const auto& n = normals[i];
                if (round > 0 && std::fabs(n[0] * shift[0] + n[1] * shift[1] - offsets[i]) > 2.5)
                    continue;
                a += n[0] * n[0], b += n[0] * n[1], c += n[1] * n[1];
                u += n[0] * offsets[i], v += n[1] * offsets[i];
                ++used;
            }
            const double det = a * c - b * b;
            if (used < 50 || det < 0.05 * used * used) return {NAN, NAN};
            shift = {(c * u - b * v) / det, (a * v - b * u) / det};
        }
        return shift;
    }
};
std::vector<TBlockEdges> PictureEdgeOffsets(const TDeFishMapping& located) {
    const TExtBitmap& ch65 = Channels().ch65;
    const TExtBitmap& ch64 = Channels().ch64;
    TDeFishMapping m = located;
    const int w = ch65.Width(), h = ch65.Height();
    PrepareForPicture(m, false, w, h);
    const auto at = [&](const TExtBitmap& b, double x, double y) {
        const int ix = static_cast<int>(x), iy = static_cast<int>(y);
        const double fx = x - ix, fy = y - iy;
        const std::uint8_t* p = b.ScanLine(iy) + ix;
        const std::uint8_t* q = b.ScanLine(iy + 1) + ix;
        return (1 - fy) * (p[0] + fx * (p[1] - p[0])) + fy * (q[0] + fx * (q[1] - q[0]));
    };
    const auto inside = [&](double x, double y) {
        return x >= 1 && y >= 10 && x < w - 2 && y < h - 2;
    };
    std::vector<TBlockEdges> blocks((w + kBlockColumns - 1) / kBlockColumns);
    for (const TCoastRing& ring : Shores().rings) {
        if (ring.north < 55 || ring.south > 63 || ring.east < 3 || ring.west > 22) continue;
        bool havePrevious = false;
        double previousX = 0, previousY = 0;
        for (const TGeoPoint& p : ring.points) {
            float c = 0, l = 0;
            if (!m.ProjectPoint(p.longitude, p.latitude, true, c, l)) {
                havePrevious = false;
                continue;
            }
            const double x = m.PictureColumnOfModel(c), y = l;
            if (havePrevious) {
                const double dx = x - previousX, dy = y - previousY;
                const double length = std::hypot(dx, dy);
                // Land lies to the right of the direction of travel.
                const double nx = -dy / length, ny = dx / length;
                for (double s = 0.5; length > 0 && length < 20 && s < length; s += 1.0) {
                    const double px = previousX + dx * s / length;
                    const double py = previousY + dy * s / length;
                    double best = -1e9, bestT = 0;
                    bool ok = true;
                    for (double t = -5; t <= 5; t += 0.25) {
                        const double lx = px + (t + 1.5) * nx, ly = py + (t + 1.5) * ny;
                        const double wx = px + (t - 1.5) * nx, wy = py + (t - 1.5) * ny;
                        if (!inside(lx, ly) || !inside(wx, wy)) {
                            ok = false;
                            break;
                        }
                        const double g = at(ch65, lx, ly) - at(ch65, wx, wy);
                        if (g > best) best = g, bestT = t;
                    }
                    if (!ok || best < 25) continue;
                    const double lx = px + (bestT + 2.5) * nx, ly = py + (bestT + 2.5) * ny;
                    const double wx = px + (bestT - 2.5) * nx, wy = py + (bestT - 2.5) * ny;
                    if (!inside(lx, ly) || !inside(wx, wy) || at(ch64, lx, ly) > 110 ||
                        at(ch64, wx, wy) > 110)
                        continue;
                    const double middle = 0.5 * (at(ch65, lx, ly) + at(ch65, wx, wy));
                    // The crossing of the middle level nearest the step.
                    double crossing = NAN;
                    for (double t = bestT - 2.0; t < bestT + 2.0; t += 0.125) {
                        const double a = at(ch65, px + t * nx, py + t * ny);
                        const double b = at(ch65, px + (t + 0.125) * nx, py + (t + 0.125) * ny);
                        if (a < middle && b >= middle) {
                            crossing = t + 0.125 * (middle - a) / (b - a);
                            break;
                        }
                    }
                    if (!std::isfinite(crossing)) continue;
                    TBlockEdges& block = blocks[static_cast<std::size_t>(px) / kBlockColumns];
                    block.offsets.push_back(crossing);
                    block.normals.push_back({nx, ny});
                }
            }
            havePrevious = true;
            previousX = x;
            previousY = y;
        }
    }
    return blocks;
}

struct TRun {
    TAlignmentResult result;
    // As located, as aligned, and (when aligned) half a second (3 lines)
    // beyond the alignment.
    TDeFishMapping before, after, displaced;
    std::vector<std::string> log;
};

TRun AlignFrom(const TAttitude& start, const TAlignmentOptions& options = {}) {
    TDiagnosticsLog log;
    TCollectingMessageSink messages;
    TFixedClock clock{45800.0};
    TMapMeteor locator((kFragment / "keps").string(),
                       log,
                       "59051",
                       TLocatorEnvironment{messages, clock, 0.0, {}});
    locator.SetAttitude(start);
    TRun run;
    locator.LocatePass(ReadPassTimes(kChannels / "2025_05_24_LRPT_13-07-03.s_64.bmp"), run.before);
    EXPECT_TRUE(locator.FitCompleted());
    run.after = run.before;
    const std::size_t logged = log.Lines().size();
    run.result = AlignPass(locator,
                           run.after,
                           Shores(),
                           {&Channels().ch65, nullptr, &Channels().ch64},
                           log,
                           options);
    run.log.assign(log.Lines().begin() + static_cast<std::ptrdiff_t>(logged), log.Lines().end());
    run.displaced = run.after;
    if (run.result.accepted) {
        EXPECT_TRUE(locator.Relocate(run.displaced, locator.Attitude() + TAttitude{0.5, 0, 0}));
    }
    return run;
}

TEST(RealFragment, AlignedOntoThePicturesOwnShores) {
    const TRun run = AlignFrom({});
    for (const std::string& line : run.log)
        std::printf("%s\n", line.c_str());
    ASSERT_TRUE(run.result.accepted);
    ASSERT_EQ(run.log.size(), 1u);
    EXPECT_TRUE(run.log[0].starts_with("Alignment: aligned: time ")) << run.log[0];
    const std::vector<TBlockEdges> before = PictureEdgeOffsets(run.before);
    const std::vector<TBlockEdges> displaced = PictureEdgeOffsets(run.displaced);
    const std::vector<TBlockEdges> after = PictureEdgeOffsets(run.after);
    std::printf("block  columns     points   before: columns  lines  |shift|    after: columns  "
                "lines  |shift|  median |offset|\n");
    int measured = 0, seen = 0;
    for (std::size_t b = 0; b < after.size(); ++b) {
        const std::array<double, 2> s0 = before[b].Shift(), s1 = after[b].Shift();
        std::vector<double> absAfter;
        for (double o : after[b].offsets)
            absAfter.push_back(std::fabs(o));
        std::printf("%-5zu  %4zu-%4zu  %6zu  %16.2f %6.2f %8.2f  %15.2f %6.2f %8.2f %16.2f\n",
                    b,
                    b * kBlockColumns,
                    (b + 1) * kBlockColumns - 1,
                    after[b].offsets.size(),
                    s0[0],
                    s0[1],
                    std::hypot(s0[0], s0[1]),
                    s1[0],
                    s1[1],
                    std::hypot(s1[0], s1[1]),
                    Median(absAfter));
        if (!std::isfinite(s1[0])) continue;
        ++measured;
        EXPECT_LE(std::hypot(s1[0], s1[1]), 1.0) << "block " << b;
        // The measure sees misplacement: half a second later (3.25 lines)
        // it reads 1.4 to 2.9 lines more on this pass (points near other
        // edges pull it towards 0), so it understates errors somewhat.
        const std::array<double, 2> s2 = displaced[b].Shift();
        std::printf("       half a second later: columns %.2f, lines %.2f\n", s2[0], s2[1]);
        if (std::isfinite(s2[1]) && s2[1] - s1[1] > 1.2) ++seen;
    }
    EXPECT_GE(measured, 3) << "the fragment shows clear shores in several blocks";
    EXPECT_EQ(seen, measured) << "the measure sees half a second of misplacement in every block";
    // The measure only reaches 5 px, so it cannot judge the located outlines,
    // which lie some 12 lines off (the element set is 26 days old); the
    // alignment's time says so: about -2 s.
    EXPECT_LT(run.result.refinement.timeOffsetSeconds, -1.0);
}

// Started from other places within the search (the station's offsets moved
// by up to 1.5 s, 1.5 degrees of roll, 0.5 of yaw), the alignment comes to
// the same total attitude or declines; it never accepts another.
TEST(RealFragment, TheSameAttitudeFromStartsWithinTheSearch) {
    const TAttitude starts[] = {{-1.0, 0, 0},
                                {-0.5, 0, 0},
                                {+1.0, 0, 0},
                                {0, -1.5, 0},
                                {0, -0.5, 0},
                                {0, +0.5, 0},
                                {0, +1.5, 0},
                                {0, 0, -0.5},
                                {0, 0, +0.5},
                                {+0.25, +0.25, 0}};
    const TRun reference = AlignFrom({});
    ASSERT_TRUE(reference.result.accepted);
    const TAttitude& truth = reference.result.refinement;
    int accepted = 0;
    for (const TAttitude& start : starts) {
        const TRun run = AlignFrom(start);
        if (!run.result.accepted) continue;
        ++accepted;
        const TAttitude total = start + run.result.refinement;
        EXPECT_NEAR(total.timeOffsetSeconds, truth.timeOffsetSeconds, 0.1) << start.timeOffsetSeconds;
        EXPECT_NEAR(total.rollDegrees, truth.rollDegrees, 0.05) << start.rollDegrees;
        EXPECT_NEAR(total.yawDegrees, truth.yawDegrees, 0.1) << start.yawDegrees;
    }
    EXPECT_GE(accepted, 8);
}

// Started where the coast cannot match (time and roll beyond the search,
// so the true offsets lie outside it), the alignment declines every time:
// the rate of wrong accepts measured on a real picture.
TEST(RealFragment, DeclinedWhereTheTrueOffsetsLieOutsideTheSearch) {
    struct TStart {
        double time, roll;
    };
    const TStart starts[] = {{-40, 0}, {-20, 0}, {-10, 0}, {-8, 0}, {+4, 0},  {+6, 0},
                             {+10, 0}, {+20, 0}, {+40, 0}, {0, -9}, {0, +9},  {0, -14},
                             {0, +14}, {-8, +7}, {+8, -7}, {+15, +10}};
    int accepted = 0;
    double largest = -1e9;
    for (const TStart& start : starts) {
        const TRun run = AlignFrom({start.time, start.roll, 0});
        ASSERT_EQ(run.log.size(), 1u);
        std::printf("start %+6.1f s %+6.1f degrees: %s\n", start.time, start.roll, run.log[0].c_str());
        if (run.result.accepted) ++accepted;
        largest = std::max(largest, run.result.significance);
        EXPECT_FALSE(run.result.accepted) << start.time << " s, " << start.roll << " degrees";
    }
    std::printf("%d of %zu accepted; largest significance %.1f\n",
                accepted,
                std::size(starts),
                largest);
}

// The decoder's time stamps jump part way through the pass (1 s at line
// 80, or -1 s at line 240): no one time fits every line, and a match that
// fits the lines on one side of the jump leaves the others some 6 lines
// off. It must decline, saying why, and keep the located mapping; the same
// stamps without the jump align.
TEST(RealFragment, TimeStampsThatJumpAreDeclined) {
    struct TJump {
        int line;
        double seconds;
    };
    for (const TJump jump : {TJump{80, 1.0}, TJump{240, -1.0}, TJump{0, 0.0}}) {
        TDiagnosticsLog log;
        TCollectingMessageSink messages;
        TFixedClock clock{45800.0};
        TMapMeteor locator((kFragment / "keps").string(),
                           log,
                           "59051",
                           TLocatorEnvironment{messages, clock, 0.0, {}});
        TPassTimes times = ReadPassTimes(kChannels / "2025_05_24_LRPT_13-07-03.s_64.bmp");
        for (std::size_t l = static_cast<std::size_t>(jump.line); jump.seconds != 0 && l < times.lineTimes.size(); ++l)
            times.lineTimes[l] += jump.seconds / 86400.0;
        TDeFishMapping mapping;
        locator.LocatePass(times, mapping);
        ASSERT_TRUE(locator.FitCompleted());
        const TDeFishMapping located = mapping;
        const std::size_t logged = log.Lines().size();
        const TAlignmentResult result =
            AlignPass(locator, mapping, Shores(), {&Channels().ch65, nullptr, &Channels().ch64}, log);
        ASSERT_EQ(log.Lines().size(), logged + 1);
        const std::string& line = log.Lines().back();
        std::printf("jump %+.1f s at line %d: %s\n", jump.seconds, jump.line, line.c_str());
        if (jump.seconds == 0) {
            EXPECT_TRUE(result.accepted) << line;
            continue;
        }
        EXPECT_FALSE(result.accepted) << line;
        EXPECT_NE(line.find("the line times may jump"), std::string::npos) << line;
        float c0 = 0, l0 = 0, c1 = 0, l1 = 0;
        ASSERT_TRUE(located.ProjectPoint(13.3f, 58.9f, true, c0, l0));
        ASSERT_TRUE(mapping.ProjectPoint(13.3f, 58.9f, true, c1, l1));
        EXPECT_EQ(c0, c1);
        EXPECT_EQ(l0, l1);
    }
}

// A piece of 60 lines (the last of the fragment) is too short to align:
// declined in one line that says so, not as channels of the wrong size.
TEST(RealFragment, APieceOfFewerThan64LinesIsDeclinedSayingSo) {
    constexpr int kFirst = 260, kLines = 60;
    TPassTimes times = ReadPassTimes(kChannels / "2025_05_24_LRPT_13-07-03.s_64.bmp");
    times.lineTimes.erase(times.lineTimes.begin(), times.lineTimes.begin() + kFirst);
    times.lineTimes.resize(kLines);
    const auto piece = [&](const TExtBitmap& whole) {
        TExtBitmap part;
        part.Reset(whole.Width(), kLines, TPixelFormat::pf8bit);
        for (int y = 0; y < kLines; ++y)
            std::copy(whole.ScanLine(kFirst + y), whole.ScanLine(kFirst + y) + whole.Width(), part.ScanLine(y));
        return part;
    };
    const TExtBitmap ch64 = piece(Channels().ch64), ch65 = piece(Channels().ch65);
    TDiagnosticsLog log;
    TCollectingMessageSink messages;
    TFixedClock clock{45800.0};
    TMapMeteor locator(
        (kFragment / "keps").string(), log, "59051", TLocatorEnvironment{messages, clock, 0.0, {}});
    TDeFishMapping mapping;
    locator.LocatePass(times, mapping);
    ASSERT_TRUE(locator.FitCompleted());
    const std::size_t logged = log.Lines().size();
    const TAlignmentResult result = AlignPass(locator, mapping, Shores(), {&ch65, nullptr, &ch64}, log);
    EXPECT_FALSE(result.accepted);
    ASSERT_EQ(log.Lines().size(), logged + 1);
    EXPECT_EQ(log.Lines().back(),
              "Alignment: not enough clear coast (the pass has 60 lines, fewer than the 64 the "
              "alignment needs)");
}

// kestrava-locate --align aligns as the program does: Vaenern's middle
// falls where the aligned mapping of the pass, turned as displayed, puts it.
TEST(RealFragment, LocateToolAlignsAsTheProgramDoes) {
    const std::string locate = std::string(KESTRAVA_PROGRAM_DIR) + "/kestrava-locate";
    const std::vector<std::string> arguments = {"--keps",
                                                (kFragment / "keps").string(),
                                                "--satellite",
                                                "2",
                                                (kChannels / "2025_05_24_LRPT_13-07-03.s_64.bmp").string(),
                                                "58.9,13.3"};
    std::vector<std::string> aligned = arguments;
    aligned.push_back("--align");
    const char* root = std::getenv("KESTRAVA_TEST_TMP");
    const fs::path scratch = (root ? fs::path(root) : fs::temp_directory_path()) / "locate-align";
    fs::create_directories(scratch);
    const test::TProgramRun plain = test::RunProgram(locate, arguments, scratch / "plain.log");
    const test::TProgramRun run = test::RunProgram(locate, aligned, scratch / "aligned.log");
    ASSERT_EQ(plain.status, 0);
    ASSERT_EQ(run.status, 0);
    std::ifstream logFile(scratch / "aligned.log");
    const std::string log((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
    EXPECT_NE(log.find("Alignment: aligned: time "), std::string::npos) << log;
    // The point's row: name, latitude, longitude, column, line, status.
    const auto place = [](const std::string& output) {
        const std::size_t at = output.find(",58.900000,13.300000,");
        if (at == std::string::npos) return std::array<int, 2>{-1, -1};
        int column = -1, line = -1;
        std::sscanf(output.c_str() + at + 21, "%d,%d", &column, &line);
        return std::array<int, 2>{column, line};
    };
    const TRun inProcess = AlignFrom({});
    ASSERT_TRUE(inProcess.result.accepted);
    const auto expected = [](const TDeFishMapping& located) {
        TDeFishMapping m = located;
        PrepareForPicture(m, true, 1568, 320);
        int column = -1, line = -1;
        m.GeoToPixel(58.9f, 13.3f, column, line);
        return std::array<int, 2>{column, line};
    };
    EXPECT_EQ(place(plain.output), expected(inProcess.before)) << plain.output;
    EXPECT_EQ(place(run.output), expected(inProcess.after)) << run.output;
    EXPECT_NE(place(run.output), place(plain.output));
    fs::remove_all(scratch);
}

// The real METEOR-M 2 pass of 2022-12-20 over Cape York at dawn, its land
// under cloud: declined in one line, the located mapping kept as it was.
TEST(RealCloudedPass, DeclinedAndItsMappingKept) {
    const fs::path pass = fs::path(KESTRAVA_SOURCE_DIR) / "tests/data/real/georef-lrpt-2022-12-20";
    const fs::path base = pass / "channel-set/2022_12_20_LRPT_20-25-11.s";
    TDiagnosticsLog log;
    TCollectingMessageSink messages;
    TFixedClock clock{44916.0};
    TMapMeteor locator(
        (pass / "keps").string(), log, "40069", TLocatorEnvironment{messages, clock, 0.0, {}});
    TDeFishMapping mapping;
    locator.LocatePass(ReadPassTimes(base.string() + "_64.bmp"), mapping);
    ASSERT_TRUE(locator.FitCompleted());
    const TDeFishMapping located = mapping;
    TExtBitmap ch64, ch65, ch68;
    ch64.LoadFromFile(base.string() + "_64.bmp");
    ch65.LoadFromFile(base.string() + "_65.bmp");
    ch68.LoadFromFile(base.string() + "_68.bmp");
    const std::size_t logged = log.Lines().size();
    const TAlignmentResult result = AlignPass(locator, mapping, Shores(), {&ch65, &ch68, &ch64}, log);
    EXPECT_FALSE(result.accepted);
    ASSERT_EQ(log.Lines().size(), logged + 1);
    std::printf("%s\n", log.Lines().back().c_str());
    EXPECT_TRUE(log.Lines().back().starts_with("Alignment: not enough clear coast") ||
                log.Lines().back().starts_with("Alignment: declined: no clear best match"));
    for (const TGeoPoint& p : {TGeoPoint{-10.7f, 142.5f}, TGeoPoint{-12.0f, 150.0f}}) {
        float c0 = 0, l0 = 0, c1 = 0, l1 = 0;
        const bool a = located.ProjectPoint(p.longitude, p.latitude, true, c0, l0);
        const bool b = mapping.ProjectPoint(p.longitude, p.latitude, true, c1, l1);
        EXPECT_EQ(a, b);
        EXPECT_EQ(c0, c1);
        EXPECT_EQ(l0, l1);
    }
}

} // namespace
} // namespace kestrava
