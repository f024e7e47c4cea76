// SPDX-License-Identifier: GPL-3.0-or-later
// kestrava-realtable's machinery and a few of its cases on the real
// 2025-05-24 METEOR-M2 4 fragment: the truth (the picture's own land/water
// edges, and the reference placement they confirm) sees misplacement, the
// crops keep the ground where it was, and cases with hidden errors inside
// the search are aligned onto the picture's shores while none is accepted
// off them.

#include "tools/realtable/RealTable.h"

#include "geo/MapMeteor.h"
#include "input/PassFiles.h"
#include "platform/Clock.h"
#include "platform/MessageSink.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>

namespace kestrava::realtable {
namespace {

namespace fs = std::filesystem;

const TRealTable& Table() {
    static const TCoastline coast =
        LoadCoastline(fs::path(KESTRAVA_SOURCE_DIR) / "data/coastline/shorelines.bin");
    static const TRealTable table(
        LoadFragment(fs::path(KESTRAVA_SOURCE_DIR) / "tests/data/real/jradio-2025-05-24-m2-4"), coast);
    return table;
}

// The reference lies on the picture's edges, and the truth reads a known
// misplacement: half a second later is 3.25 lines along the track in every
// block, which both the placement and the edges see.
TEST(RealTable, TheTruthSeesMisplacement) {
    const TRealTable& table = Table();
    ASSERT_TRUE(table.Confirmed()) << table.ReferenceLog();
    const TRealTable::TView view = table.ViewOf(TCase{});
    const TDeFishMapping reference = table.Placement(view, table.Reference());
    const TDeFishMapping later = table.Placement(view, table.Reference() + TAttitude{0.5, 0, 0});
    const TTruth same = table.Judge(view, reference, reference);
    const TTruth moved = table.Judge(view, later, reference);
    EXPECT_LT(same.worstDisplacedBlock, 0.01);
    EXPECT_LE(same.worstEdgeBlock, 1.0);
    const double lines = 0.5 / 0.1538958;
    int edgeBlocks = 0;
    for (std::size_t b = 0; b < moved.blocks.size(); ++b) {
        const TBlockTruth& m = moved.blocks[b];
        if (m.shorePoints < 5) continue;
        EXPECT_NEAR(std::fabs(m.displacement[1]), lines, 0.35) << "block " << b;
        EXPECT_LT(std::fabs(m.displacement[0]), 1.0) << "block " << b;
        const TBlockTruth& s = same.blocks[b];
        if (m.edgePoints == 0 || s.edgePoints == 0) continue;
        ++edgeBlocks;
        // The edges reach 5 px and points near other edges pull them
        // towards 0, so they read less than the whole 3.25 lines.
        EXPECT_GT(std::fabs(m.edgeShift[1] - s.edgeShift[1]), 1.2) << "block " << b;
    }
    EXPECT_GE(edgeBlocks, 3);
    EXPECT_GT(moved.worstDisplacedBlock, kWrongPx);
}

// Lines without their land side (the drawn outlines of other files) are
// measured as the shorelines are where the picture shows many clear shores
// (a block with a few hundred points can take some lines the wrong way
// round): the same shift per block, and the same misplacement seen.
TEST(RealTable, LinesWithoutTheirLandSideMeasuredAlike) {
    const TRealTable& table = Table();
    const TRealTable::TView view = table.ViewOf(TCase{});
    const TDeFishMapping reference = table.Placement(view, table.Reference());
    const TDeFishMapping later = table.Placement(view, table.Reference() + TAttitude{0.5, 0, 0});
    std::vector<std::vector<TGeoPoint>> lines = table.NearShores();
    // Half of them the other way round.
    for (std::size_t i = 0; i < lines.size(); i += 2)
        std::reverse(lines[i].begin(), lines[i].end());
    const TTruth oriented = table.Judge(view, reference, reference);
    const TTruth free = table.Judge(view, reference, reference, false, &lines);
    const TTruth moved = table.Judge(view, later, reference, false, &lines);
    int compared = 0;
    for (std::size_t b = 0; b < oriented.blocks.size(); ++b) {
        const TBlockTruth &o = oriented.blocks[b], &f = free.blocks[b], &m = moved.blocks[b];
        if (o.edgePoints < 500 || f.edgePoints < 500) continue;
        ++compared;
        EXPECT_NEAR(f.edgeShift[0], o.edgeShift[0], 0.5) << "block " << b;
        EXPECT_NEAR(f.edgeShift[1], o.edgeShift[1], 0.5) << "block " << b;
        if (m.edgePoints > 0) {
            EXPECT_GT(std::fabs(m.edgeShift[1] - f.edgeShift[1]), 1.2) << "block " << b;
        }
    }
    EXPECT_GE(compared, 3);
}

// A piece of lines is the same ground at the same place, and clouded
// columns hold the pass's own cloud while the others are untouched.
TEST(RealTable, CropsKeepTheGroundInPlace) {
    const TRealTable& table = Table();
    const TRealTable::TView whole = table.ViewOf(TCase{});
    TCase c{"crop", 2.0, 0, 0};
    c.firstLine = 160, c.endLine = 320, c.firstColumn = 392, c.endColumn = 784;
    const TRealTable::TView piece = table.ViewOf(c);
    ASSERT_EQ(piece.ch65.Height(), 160);
    ASSERT_EQ(piece.times.lineTimes.size(), 160u);
    EXPECT_NEAR((piece.times.lineTimes[0] - piece.trueTimes.lineTimes[0]) * 86400.0, 2.0, 1e-4);
    EXPECT_EQ(piece.trueTimes.lineTimes[0], whole.trueTimes.lineTimes[160]);
    TDeFishMapping a = table.Placement(whole, table.Reference());
    TDeFishMapping b = table.Placement(piece, table.Reference());
    PrepareForPicture(a, false, 1568, 320);
    PrepareForPicture(b, false, 1568, 160);
    // Vaenern, the Oslofjord, the coast at Goteborg.
    for (const TGeoPoint& p : {TGeoPoint{58.9f, 13.3f}, TGeoPoint{59.6f, 10.6f}, TGeoPoint{57.7f, 11.9f}}) {
        float ca = 0, la = 0, cb = 0, lb = 0;
        ASSERT_TRUE(a.ProjectPoint(p.longitude, p.latitude, true, ca, la, true, true));
        ASSERT_TRUE(b.ProjectPoint(p.longitude, p.latitude, true, cb, lb, true, true));
        EXPECT_NEAR(a.PictureColumnOfModel(ca), b.PictureColumnOfModel(cb), 0.2) << p.latitude;
        EXPECT_NEAR(la - 160.0f, lb, 0.2) << p.latitude;
    }
    int changed = 0, changedInside = 0;
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 1568; ++x) {
            const bool differs = piece.ch64.ScanLine(y)[x] != piece.truth64.ScanLine(y)[x] ||
                                 piece.ch65.ScanLine(y)[x] != piece.truth65.ScanLine(y)[x];
            if (x >= 392 && x < 784) changedInside += differs;
            else changed += differs;
        }
    EXPECT_EQ(changedInside, 0);
    EXPECT_GT(changed, 160 * (1568 - 392) / 2);
    EXPECT_EQ(piece.ch64.ScanLine(100)[0], whole.ch64.ScanLine(260)[1160]);
    EXPECT_EQ(piece.ch65.ScanLine(100)[239], whole.ch65.ScanLine(260)[1160]);
    // Lost lines close up with their times; stamps that jump move only the
    // station's times of the lines after the jump.
    TCase lost{"lost", 0, 0, 0};
    lost.dropFirst = 100, lost.dropEnd = 140, lost.jumpLine = 200, lost.jumpSeconds = -1.0;
    const TRealTable::TView closed = table.ViewOf(lost);
    ASSERT_EQ(closed.ch65.Height(), 280);
    EXPECT_EQ(closed.trueTimes.lineTimes[100], whole.trueTimes.lineTimes[140]);
    EXPECT_EQ(std::memcmp(closed.truth65.ScanLine(100), whole.truth65.ScanLine(140), 1568), 0);
    EXPECT_EQ(closed.times.lineTimes[159], closed.trueTimes.lineTimes[159]);
    EXPECT_NEAR((closed.trueTimes.lineTimes[160] - closed.times.lineTimes[160]) * 86400.0, 1.0, 1e-4);
}

// Hidden errors inside the search on the whole clear pass and a piece of
// it are undone onto the picture's shores (every block within 1.5 px, the
// logged remaining error within 0.5 px of the edges'); a clock beyond the
// search is declined with the located outlines kept; the coast scarce is
// not accepted off the shores, nor a picture all under cloud.
TEST(RealTable, CasesJudgedAgainstThePicturesEdges) {
    const TRealTable& table = Table();
    TCase piece{"lines", 2.0, 0, 0, true};
    piece.firstLine = 160;
    TCase scarce{"columns", 0, 0, 0, true};
    scarce.firstColumn = 196, scarce.endColumn = 588;
    const TCase aligned[] = {
        {"as received"}, {"time", 3.0, 0, 0, true}, {"roll", 0, -3.0, 0}, {"yaw", 0, 0, -1.0}, piece};
    int clearPoints = 0, clearLogged = 0;
    for (const TCase& c : aligned) {
        const TCaseResult r = table.Run(c);
        std::printf("%s\n", TableRow(r).c_str());
        EXPECT_EQ(r.judgement, TJudgement::RightAccept) << r.logLine;
        EXPECT_LE(r.after.worstEdgeBlock, 1.5) << c.name;
        EXPECT_LE(r.after.worstDisplacedCell, 1.0) << c.name;
        std::vector<double> blocks;
        for (const TBlockTruth& b : r.after.blocks)
            if (b.edgePoints > 0) blocks.push_back(b.EdgeError());
        ASSERT_GE(blocks.size(), 3u);
        std::sort(blocks.begin(), blocks.end());
        EXPECT_NEAR(r.result.remainingErrorPx, blocks[blocks.size() / 2], 0.5) << c.name;
        if (c.name == "as received") clearPoints = r.clearCoastPoints, clearLogged = r.result.coastPixels;
    }
    const TCaseResult beyond = table.Run({"clock", 4.0, 0, 0});
    std::printf("%s\n", TableRow(beyond).c_str());
    EXPECT_FALSE(beyond.neededInSearch);
    EXPECT_FALSE(beyond.result.accepted);
    EXPECT_EQ(beyond.after.worstDisplacedBlock, beyond.before.worstDisplacedBlock);
    const TCaseResult few = table.Run(scarce);
    std::printf("%s\n", TableRow(few).c_str());
    EXPECT_NE(few.judgement, TJudgement::WrongAccept) << few.logLine;
    EXPECT_GT(few.clearCoastPoints, 0);
    EXPECT_LT(few.clearCoastPoints, clearPoints);
    // Every column under the pass's own cloud: nothing to align on.
    TCase overcast{"all cloud", 2.0, 0, 0, true};
    overcast.firstColumn = overcast.endColumn = 0;
    const TCaseResult none = table.Run(overcast);
    std::printf("%s\n", TableRow(none).c_str());
    EXPECT_EQ(none.clearCoastPoints, 0);
    EXPECT_FALSE(none.result.accepted) << none.logLine;
    // Every region under cloud takes none of it for its clear surface: the
    // log counts (next to) no clear coast, far below the clear pass's.
    EXPECT_EQ(none.result.verdict, TAlignmentVerdict::NotEnoughCoast) << none.logLine;
    EXPECT_NE(none.logLine.find("not enough clear coast"), std::string::npos) << none.logLine;
    EXPECT_LT(none.result.coastPixels, clearLogged / 10) << none.logLine;
}

// The real METEOR-M 2 pass of 2022-12-20 (dawn over the Coral Sea and Cape
// York, 200 lines) declines for want of clear coast, and its thermal
// picture says so too: of the shores on its data lines (8-191, the partial
// lines 64-79 left out) fewer than 300 px lie clear of cold cloud, as
// located and moved by up to 8 lines either way; the same shores over a
// warm surface would all be clear.
TEST(RealCloudedPass, ThePictureShowsTooLittleClearCoast) {
    const fs::path base =
        fs::path(KESTRAVA_SOURCE_DIR) / "tests/data/real/georef-lrpt-2022-12-20/channel-set/2022_12_20_LRPT_20-25-11.s";
    static const TCoastline coast = LoadCoastline(fs::path(KESTRAVA_SOURCE_DIR) / "data/coastline/shorelines.bin");
    TExtBitmap ch64, ch65, ch68;
    ch64.LoadFromFile(base.string() + "_64.bmp");
    ch65.LoadFromFile(base.string() + "_65.bmp");
    ch68.LoadFromFile(base.string() + "_68.bmp");
    TDiagnosticsLog log;
    TCollectingMessageSink messages;
    TFixedClock clock{44916.0};
    TMapMeteor locator((base.parent_path().parent_path() / "keps").string(), log, "40069",
                       TLocatorEnvironment{messages, clock, 0.0, {}});
    TDeFishMapping mapping;
    locator.LocatePass(ReadPassTimes(base.string() + "_68.bmp"), mapping);
    ASSERT_TRUE(locator.FitCompleted());
    const TDeFishMapping located = mapping;
    const TAlignmentResult result = AlignPass(locator, mapping, coast, {&ch65, &ch68, &ch64}, log);
    std::printf("%s\n", log.Lines().back().c_str());
    EXPECT_EQ(result.verdict, TAlignmentVerdict::NotEnoughCoast);
    for (double shift : {-8.0, -4.0, 0.0, 4.0, 8.0}) {
        const TClearShore seen = ClearShoreOfThermal(ch68, located, coast, 8, 192, 64, 80, shift);
        std::printf("shores moved %+.0f lines: %d px on the data lines, %d clear (warm level %d)\n", shift,
                    seen.shorePixels, seen.clearPixels, seen.warmLevel);
        EXPECT_GT(seen.shorePixels, 800);
        EXPECT_LT(seen.clearPixels, 300);
        EXPECT_NEAR(seen.warmLevel, 150, 10);
    }
    TExtBitmap warm = ch68;
    for (int y = 0; y < warm.Height(); ++y)
        std::fill_n(warm.ScanLine(y), warm.Width(), std::uint8_t{150});
    const TClearShore open = ClearShoreOfThermal(warm, located, coast, 8, 192, 64, 80, 0.0);
    EXPECT_EQ(open.clearPixels, open.shorePixels);
}

} // namespace
} // namespace kestrava::realtable
