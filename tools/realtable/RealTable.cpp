// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/realtable/RealTable.h"

#include "geo/MapMeteor.h"
#include "input/PassFiles.h"
#include "platform/Clock.h"
#include "platform/DiagnosticsLog.h"
#include "platform/MessageSink.h"
#include "tools/scanlaw/PictureEdges.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <stdexcept>

namespace kestrava::realtable {

namespace fs = std::filesystem;

namespace {

using edges::ShiftOf;
using edges::TEdgePoints;

// Takes its own copy because nth_element reorders the values. For an even count it gives the upper
// of the two middle values: {1, 2, 3, 4} gives index 2, so 3, not 2.5. An empty list gives NAN,
// which the table prints as "-".
double Median(std::vector<double> v) {
    if (v.empty()) return NAN;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// A locator of the pass with its own log and message sink.
struct TLocatorRun {
    // Members are built in the order they are declared, and the locator's constructor is handed
    // the log, the sink and the clock, so these three must stay above it.
    TDiagnosticsLog log;
    TCollectingMessageSink messages;
    TFixedClock clock;
    TMapMeteor locator;
    // An empty folder means the pass's own orbital elements; a case that names another folder is
    // located from those instead. The clock stands at the pass's fixed day, so a run does not
    // depend on when it is made.
    TLocatorRun(const TRealPass& pass, const std::string& folder = {})
        : clock(pass.clockDay),
          locator(folder.empty() ? pass.keplerFolder : folder, log, pass.norad,
                  TLocatorEnvironment{messages, clock, 0.0, {}}) {}
};

// The result holds pointers to the bitmaps, not copies, so the bitmaps must outlive every use of
// it. An empty channel 66 becomes a null pointer.
TAlignmentPicture PictureOf(const TExtBitmap& ch64, const TExtBitmap& ch65, const TExtBitmap& ch66) {
    return {&ch65, nullptr, &ch64, ch66.Empty() ? nullptr : &ch66};
}

// Copies the listed rows, closed up, into a new 8-bit picture: row y of the result is row kept[y]
// of the source. Each entry must be a valid row, and the source must hold one byte a pixel, since
// Width() bytes are copied.
TExtBitmap Rows(const TExtBitmap& b, const std::vector<int>& kept) {
    TExtBitmap out(b.Width(), static_cast<int>(kept.size()), TPixelFormat::pf8bit);
    for (std::size_t y = 0; y < kept.size(); ++y)
        std::copy_n(b.ScanLine(kept[y]), b.Width(), out.ScanLine(static_cast<int>(y)));
    return out;
}

} // namespace

// Length of the block's edge shift in pixels: (0.6, 0.8) gives 1.0. It is not finite when the
// block had too few edges to measure, so test edgeShift before comparing it.
double TBlockTruth::EdgeError() const { return std::hypot(edgeShift[0], edgeShift[1]); }
double TBlockTruth::Displacement() const { return std::hypot(displacement[0], displacement[1]); }

// The outcomes that went wrong are spelled in capitals and stand out in the printed table.
const char* JudgementName(TJudgement j) {
    switch (j) {
    case TJudgement::RightAccept: return "right accept";
    case TJudgement::WrongAccept: return "WRONG ACCEPT";
    case TJudgement::RightDecline: return "right decline";
    case TJudgement::WrongDecline: return "WRONG DECLINE";
    case TJudgement::Missed: return "MISSED";
    }
    return "?";
}

// Loads the test pass either from its received frames or from ready-made channel bitmaps. The
// bitmaps bring no channel 66, so that picture stays empty and the rest of the code takes it as
// absent. Throws when the channels do not fit each other.
TRealPass LoadFragment(const fs::path& folder, bool fromFrames) {
    TRealPass pass;
    const fs::path base = folder / "channel-set" / "2025_05_24_LRPT_13-07-03.s";
    if (fromFrames) {
        const TPassFiles frames = ReadPass(folder / "frames" / "2025_05_24_13_07_m2-4.vcdu");
        // A channel that starts on a later line or is shorter than the pass is refused: everywhere
        // below, row y of each channel and entry y of the line times must mean the same scan line.
        const auto channel = [&](int apid, TExtBitmap& out) {
            const TChannelPicture* c = frames.Channel(apid);
            if (!c || c->lineOffset != 0 || c->picture.Height() != frames.Lines())
                throw std::runtime_error("the frames do not hold channel " + std::to_string(apid) +
                                         " for every line");
            out = c->picture;
        };
        channel(64, pass.ch64);
        channel(65, pass.ch65);
        channel(66, pass.ch66);
        pass.times = PassTimesOf(frames);
    } else {
        pass.ch64.LoadFromFile(base.string() + "_64.bmp");
        pass.ch65.LoadFromFile(base.string() + "_65.bmp");
        pass.times = ReadPassTimes(base.string() + "_65.bmp");
    }
    // Sizes are compared with channel 65, so for channel 65 itself only the pixel format is really
    // tested. Eight bits matter because the rows are read as one byte a pixel.
    const auto fits = [&](const TExtBitmap& b) {
        return b.PixelFormat() == TPixelFormat::pf8bit && b.Width() == pass.ch65.Width() &&
               b.Height() == pass.ch65.Height();
    };
    if (!fits(pass.ch64) || !fits(pass.ch65) || (!pass.ch66.Empty() && !fits(pass.ch66)))
        throw std::runtime_error(folder.string() + ": the channels are not 8-bit pictures of one size");
    pass.keplerFolder = (folder / "keps").string();
    pass.norad = "59051";
    pass.clockDay = 45800.0;
    // Columns 1160-1279 are cloud from the first line to the last (channel
    // 64 above 110 everywhere): the cloud a case covers columns with.
    pass.cloudFirst = 1160;
    // One past the last cloud column, so the band is 120 columns wide. ViewOf reads each row at
    // these offsets, so the picture must be at least this wide.
    pass.cloudEnd = 1280;
    // The first lines are partly empty.
    pass.firstFullLine = 10;
    return pass;
}

// Prepares what the cases are judged against. It locates the unspoilt pass, collects the shores
// near it, aligns it, and keeps the attitude found as the reference. The steps depend on each
// other: Judge walks near_, and the reference exists only once the alignment is accepted. Throws
// if locating or aligning fails, since no case could be judged then.
TRealTable::TRealTable(TRealPass pass, const TCoastline& coast) : pass_(std::move(pass)), coast_(coast) {
    TLocatorRun run(pass_);
    TDeFishMapping mapping;
    run.locator.LocatePass(pass_.times, mapping);
    if (!run.locator.FitCompleted()) throw std::runtime_error("the pass could not be located");
    // The shores near the pass: rings whose box meets the ground of the
    // picture (a coarse look at which degree cells fall on it) with a margin.
    {
        // Prepared on a copy, so that the mapping AlignPass gets below is still as LocatePass left
        // it.
        TDeFishMapping m = mapping;
        PrepareForPicture(m, false, pass_.ch65.Width(), pass_.ch65.Height());
        // The box starts inside out, so the first cell that falls on the picture sets all four
        // sides.
        float south = 90, north = -90, west = 180, east = -180;
        for (int lat = -89; lat <= 89; ++lat)
            for (int lon = -180; lon < 180; ++lon) {
                float c = 0, l = 0;
                if (!m.ProjectPoint(static_cast<float>(lon), static_cast<float>(lat), true, c, l)) continue;
                const float x = m.PictureColumnOfModel(c);
                // Ground up to 200 pixels outside the picture still counts, so shores that a wrong
                // placement would bring into the picture are kept too.
                if (x < -200 || x > pass_.ch65.Width() + 200 || l < -200 || l > pass_.ch65.Height() + 200)
                    continue;
                south = std::min(south, static_cast<float>(lat)), north = std::max(north, static_cast<float>(lat));
                west = std::min(west, static_cast<float>(lon)), east = std::max(east, static_cast<float>(lon));
            }
        // The margin makes up for sampling whole degrees only, and is wider in longitude, where a
        // degree covers less ground away from the equator. Cells from 30 to 50 north give a box
        // from 28 to 52.
        south_ = south - 2, north_ = north + 2, west_ = west - 4, east_ = east + 4;
        for (const TCoastRing& ring : coast_.rings)
            if (ring.north >= south_ && ring.south <= north_ && ring.east >= west_ && ring.west <= east_)
                near_.push_back(&ring);
    }
    TDeFishMapping aligned = mapping;
    const TAlignmentResult result =
        AlignPass(run.locator, aligned, coast_, PictureOf(pass_.ch64, pass_.ch65, pass_.ch66), run.log);
    // The last line logged after the alignment is kept, also as the reason given in the exception
    // below.
    referenceLog_ = run.log.Lines().empty() ? std::string() : run.log.Lines().back();
    if (!result.accepted)
        throw std::runtime_error("the unspoilt pass is not aligned, so no reference: " + referenceLog_);
    // Read after the accepted alignment. The correction each case needs is reckoned from this
    // attitude.
    reference_ = run.locator.Attitude();
    referenceCoastPixels_ = result.coastPixels;
    const TView view = ViewOf(TCase{});
    // The placement is judged against itself, so what this measures is how well the drawn shores
    // meet the edges in the picture, independently of the aligner's own verdict.
    referenceTruth_ = Judge(view, aligned, aligned);
    confirmed_ = ConfirmedNow();
}

std::vector<std::vector<TGeoPoint>> TRealTable::NearShores() const {
    std::vector<std::vector<TGeoPoint>> lines;
    for (const TCoastRing* ring : near_)
        lines.push_back(ring->points);
    return lines;
}

// Keeps a line whole if at least one of its points lies in the box found by the constructor. A
// line that crosses the box with no point inside it is dropped.
std::vector<std::vector<TGeoPoint>> TRealTable::NearLines(const std::vector<std::vector<TGeoPoint>>& lines) const {
    std::vector<std::vector<TGeoPoint>> nearLines;
    for (const std::vector<TGeoPoint>& line : lines)
        if (std::any_of(line.begin(), line.end(), [&](const TGeoPoint& p) {
                return p.latitude >= south_ && p.latitude <= north_ && p.longitude >= west_ && p.longitude <= east_;
            }))
            nearLines.push_back(line);
    return nearLines;
}

// Turns the aligner's least number of coast pixels into Judge's edge points, using the ratio of
// the two on the unspoilt pass. If that pass gave 9000 edge points for 3000 coast pixels, the
// limit is three times leastCoastPixels. The max avoids a division by zero.
double TRealTable::EnoughClearCoastPoints() const {
    const TAlignmentOptions options;
    return options.leastCoastPixels * static_cast<double>(referenceTruth_.edgePoints) /
           std::max(1, referenceCoastPixels_);
}

// Switches Judge between fractional positions and the whole pixels of GeoToPixel. The flag is set
// before the reference is measured again, so that EnoughClearCoastPoints compares counts made the
// same way. The confirmation keeps the value the constructor gave it.
void TRealTable::JudgeAsDrawn(bool asDrawn) {
    asDrawn_ = asDrawn;
    const TView view = ViewOf(TCase{});
    const TDeFishMapping reference = Placement(view, reference_);
    referenceTruth_ = Judge(view, reference, reference);
}

bool TRealTable::Confirmed() const { return confirmed_; }

// Needs at least three measured blocks besides a small worst error, because blocks without a
// measurement never raise worstEdgeBlock: a picture with hardly any edges would otherwise pass.
bool TRealTable::ConfirmedNow() const {
    int measured = 0;
    for (const TBlockTruth& b : referenceTruth_.blocks)
        if (std::isfinite(b.edgeShift[0])) ++measured;
    return measured >= 3 && referenceTruth_.worstEdgeBlock <= 1.0;
}

// Seconds added to the line stamps. With wholeTimeError the case states the whole error wanted, so
// the reference's own offset is added. With a reference offset of 0.7, a case of 2 s shifts the
// stamps by 2.7 and needs -2.0; without the flag it shifts them by 2 and needs -1.3.
double TRealTable::ClockShift(const TCase& c) const {
    return c.timeSeconds + (c.wholeTimeError ? reference_.timeOffsetSeconds : 0.0);
}

// Builds what the station would have received in a case: the kept lines, cloud painted outside the
// clear columns, and spoilt time stamps. The unclouded pictures and the true times are kept beside
// them for judging.
TRealTable::TView TRealTable::ViewOf(const TCase& c) const {
    const int h = pass_.ch65.Height(), w = pass_.ch65.Width();
    // Limits are half open and clamped to the picture. An end before the start becomes an empty
    // range, which the next test refuses.
    const int first = std::clamp(c.firstLine, 0, h), end = std::clamp(c.endLine, first, h);
    if (end - first < 3) throw std::runtime_error(c.name + ": fewer than three lines kept");
    if (static_cast<int>(pass_.times.lineTimes.size()) != h)
        throw std::runtime_error("the pass has no time for every line");
    std::vector<int> kept;
    for (int y = first; y < end; ++y)
        if (y < c.dropFirst || y >= c.dropEnd) kept.push_back(y);
    if (kept.size() < 3) throw std::runtime_error(c.name + ": fewer than three lines kept");
    TView view;
    view.firstLine = first;
    view.endLine = end;
    // The truth pictures stay free of painted cloud, so Judge can measure edges where the aligner
    // sees none. The copies made from them are painted below.
    view.truth64 = Rows(pass_.ch64, kept);
    view.truth65 = Rows(pass_.ch65, kept);
    view.ch64 = view.truth64;
    view.ch65 = view.truth65;
    if (!pass_.ch66.Empty()) view.ch66 = Rows(pass_.ch66, kept);
    // An empty clear range, such as 0 to 0, puts every column under cloud.
    const int clearFirst = std::clamp(c.firstColumn, 0, w), clearEnd = std::clamp(c.endColumn, clearFirst, w);
    const int period = pass_.cloudEnd - pass_.cloudFirst;
    for (int y = 0; y < static_cast<int>(kept.size()); ++y) {
        const int from = kept[static_cast<std::size_t>(y)];
        // Cloud is taken from the untouched pass, not from the view being painted, and from the
        // same scan line, so the channels stay consistent with each other.
        const std::uint8_t* cloud64 = pass_.ch64.ScanLine(from) + pass_.cloudFirst;
        const std::uint8_t* cloud65 = pass_.ch65.ScanLine(from) + pass_.cloudFirst;
        const std::uint8_t* cloud66 = pass_.ch66.Empty() ? nullptr : pass_.ch66.ScanLine(from) + pass_.cloudFirst;
        std::uint8_t* p64 = view.ch64.ScanLine(y);
        std::uint8_t* p65 = view.ch65.ScanLine(y);
        std::uint8_t* p66 = cloud66 ? view.ch66.ScanLine(y) : nullptr;
        for (int x = 0; x < w; ++x) {
            if (x >= clearFirst && x < clearEnd) continue;
            // The cloud band tiled mirrored, so that no seam makes an edge.
            const int i = x % (2 * period);
            // With a period of 120, columns 119 and 120 both take band column 119, and columns 239
            // and 240 both take band column 0, so neighbours at a seam are equal.
            const int s = i < period ? i : 2 * period - 1 - i;
            p64[x] = cloud64[s];
            p65[x] = cloud65[s];
            if (p66) p66[x] = cloud66[s];
        }
    }
    // Copies everything else the pass times hold; just the list of line times is rebuilt for the
    // kept rows.
    view.trueTimes = pass_.times;
    view.trueTimes.lineTimes.clear();
    for (const int y : kept)
        view.trueTimes.lineTimes.push_back(pass_.times.lineTimes[static_cast<std::size_t>(y)]);
    // Line times are in days, hence the division by 86400. The jump goes by the original row
    // number, so dropping earlier lines does not move the place where the stamps jump.
    view.times = view.trueTimes;
    for (std::size_t i = 0; i < kept.size(); ++i)
        view.times.lineTimes[i] += (ClockShift(c) + (kept[i] >= c.jumpLine ? c.jumpSeconds : 0.0)) / 86400.0;
    return view;
}

// Measures a placement in two independent ways: how far the drawn lines lie from edges in the
// picture, and how far shore points lie from where the reference puts them. With onView the edges
// are sought in the clouded picture instead of the clear one. Lines passed as unoriented replace
// the shores and get the edge measurement alone.
TTruth TRealTable::Judge(const TView& view, const TDeFishMapping& mapping, const TDeFishMapping& reference,
                         bool onView, const std::vector<std::vector<TGeoPoint>>* unoriented) const {
    const TExtBitmap& ch65 = onView ? view.ch65 : view.truth65;
    const TExtBitmap& ch64 = onView ? view.ch64 : view.truth64;
    const int w = ch65.Width(), h = ch65.Height();
    TDeFishMapping m = mapping, r = reference;
    PrepareForPicture(m, false, w, h);
    PrepareForPicture(r, false, w, h);
    const int top = std::max(1, pass_.firstFullLine - view.firstLine);
    // Besides keeping samples off the borders, this guards the indexing of landSides and of the
    // blocks below, so it must be tested before either is touched.
    const auto inside = [&](double x, double y) { return x >= 1 && y >= top && x < w - 2 && y < h - 2; };
    const std::size_t blockCount = static_cast<std::size_t>((w + kBlockColumns - 1) / kBlockColumns);
    std::vector<TEdgePoints> edges(blockCount);
    std::vector<std::array<double, 2>> displaced(blockCount, {0.0, 0.0});
    std::vector<int> shorePoints(blockCount, 0);
    // The same in cells of a block and 80 lines, so that errors that differ
    // along the track (a time stamp that jumps) do not cancel in a block.
    constexpr int kCellLines = 80;
    // Rounded up, so a short last band has cells of its own: 100 lines make 2 bands, 320 make 4.
    const std::size_t bands = static_cast<std::size_t>((h + kCellLines - 1) / kCellLines);
    std::vector<std::array<double, 2>> cellDisplaced(blockCount * bands, {0.0, 0.0});
    std::vector<int> cellPoints(blockCount * bands, 0);
    std::vector<double> allOffsets, allDisplacements;
    constexpr double radius = 5.0;
    // The shorelines' land sides (sums of their normals, picture pixels),
    // for lines without their own.
    std::vector<std::array<float, 2>> landSides;
    enum class TWalk { Measure, LandSides, Vote };
    // Along one line, land to its right: the edges, and (displace) the
    // line's points against the reference placement; or (LandSides) only
    // the line's normals added to landSides; or (Vote) only how many of its
    // points lie along shorelines with land to the line's right, and how
    // many with land to its left.
    const auto walk = [&](const std::vector<TGeoPoint>& points, TWalk what, bool displace) {
        // Samples with land to the right are counted first, those with land to the left second.
        // Both stay zero unless the walk is a vote.
        std::pair<int, int> votes = {0, 0};
        bool havePrevious = false;
        double px0 = 0, py0 = 0;
        for (const TGeoPoint& g : points) {
            float c = 0, l = 0, rc = 0, rl = 0;
            double x = 0, y = 0;
            int column = 0, line = 0;
            if (asDrawn_ ? !m.GeoToPixel(g.latitude, g.longitude, column, line)
                         : !m.ProjectPoint(g.longitude, g.latitude, true, c, l, true, true)) {
                // A point that cannot be projected breaks the line, so no segment is drawn across
                // the gap.
                havePrevious = false;
                continue;
            }
            if (asDrawn_) x = column, y = line;
            else x = m.PictureColumnOfModel(c), y = l;
            // The drawn shore against the reference placement of the point.
            if (displace && r.ProjectPoint(g.longitude, g.latitude, true, rc, rl, true, true)) {
                const double rx = r.PictureColumnOfModel(rc), ry = rl;
                // Where the reference puts the point decides whether and in which block it counts.
                // A point that the judged placement throws far off, even out of the picture, is
                // still charged to the place where it belongs.
                if (rx >= 0 && rx < w && ry >= top && ry < h) {
                    const std::size_t b = static_cast<std::size_t>(rx) / kBlockColumns;
                    // Signed sums, so the block's mean keeps a common shift while scattered errors
                    // cancel.
                    displaced[b][0] += x - rx, displaced[b][1] += y - ry;
                    ++shorePoints[b];
                    const std::size_t cell = b * bands + static_cast<std::size_t>(ry) / kCellLines;
                    cellDisplaced[cell][0] += x - rx, cellDisplaced[cell][1] += y - ry;
                    ++cellPoints[cell];
                    // Lengths, not signed parts: opposite errors do not cancel in the median.
                    allDisplacements.push_back(std::hypot(x - rx, y - ry));
                }
            }
            if (havePrevious) {
                // Rows grow downwards, so travel along +x has its right-hand side at (0, 1), down
                // the picture. A segment of length zero makes the normal meaningless, but the loop
                // below then never runs.
                const double dx = x - px0, dy = y - py0, length = std::hypot(dx, dy);
                // Land lies to the right of the direction of travel.
                const double rightX = -dy / length, rightY = dx / length;
                // One sample a pixel, starting half a pixel in: a segment 3.2 long is sampled at
                // 0.5, 1.5 and 2.5. Segments of 20 pixels or more are skipped.
                for (double s = 0.5; length > 0 && length < 20 && s < length; s += 1.0) {
                    const double px = px0 + dx * s / length, py = py0 + dy * s / length;
                    if (!inside(px, py)) continue;
                    std::array<float, 2>* side = nullptr;
                    // landSides is filled only when lines without a land side are judged, so a
                    // measuring walk must not index it.
                    if (what != TWalk::Measure) side = &landSides[static_cast<std::size_t>(py) * w + static_cast<std::size_t>(px)];
                    if (what == TWalk::LandSides) {
                        (*side)[0] += static_cast<float>(rightX), (*side)[1] += static_cast<float>(rightY);
                        continue;
                    }
                    if (what == TWalk::Vote) {
                        // Compares the line's right side with the shoreline normals summed over 5
                        // x 5 pixels. A positive sum means land on the right, a negative one land
                        // on the left; with no shoreline within two pixels the sum is zero and the
                        // sample casts no vote.
                        double along = 0;
                        for (int ky = -2; ky <= 2; ++ky)
                            for (int kx = -2; kx <= 2; ++kx) {
                                const int qx = static_cast<int>(px) + kx, qy = static_cast<int>(py) + ky;
                                if (qx < 0 || qy < 0 || qx >= w || qy >= h) continue;
                                const auto& n = landSides[static_cast<std::size_t>(qy) * w + static_cast<std::size_t>(qx)];
                                along += rightX * n[0] + rightY * n[1];
                            }
                        if (along > 0) ++votes.first;
                        else if (along < 0) ++votes.second;
                        continue;
                    }
                    const double nx = rightX, ny = rightY;
                    // Looks along the normal for the edge, up to the radius. A result that is not
                    // finite means no edge was found, and the sample counts nowhere.
                    const double crossing = edges::EdgeOffset(ch65, &ch64, px, py, nx, ny, radius, inside);
                    if (!std::isfinite(crossing)) continue;
                    // Edges go to the block in which the line is drawn, unlike displacements,
                    // which go by the reference position.
                    TEdgePoints& block = edges[static_cast<std::size_t>(px) / kBlockColumns];
                    block.offsets.push_back(crossing);
                    block.normals.push_back({nx, ny});
                    allOffsets.push_back(std::fabs(crossing));
                }
            }
            havePrevious = true;
            px0 = x;
            py0 = y;
        }
        return votes;
    };
    if (unoriented) {
        // Each line's land side is the side of the shorelines it runs
        // along: those of at least three of its points, and twice as many
        // as run the other way (a line left in doubt is left out).
        landSides.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), {0.0f, 0.0f});
        // The normals of all near shores must be in place before the first line votes.
        for (const TCoastRing* ring : near_)
            walk(ring->points, TWalk::LandSides, false);
        for (const std::vector<TGeoPoint>& line : *unoriented) {
            const std::pair<int, int> votes = walk(line, TWalk::Vote, false);
            const int most = std::max(votes.first, votes.second), least = std::min(votes.first, votes.second);
            // Votes of 6 to 3 decide, 5 to 3 do not, and 2 to 0 are too few.
            if (most < 3 || most < 2 * least) continue;
            if (votes.first >= votes.second) {
                walk(line, TWalk::Measure, false);
            } else {
                // Walking the points backwards puts the land on the right, which the measuring
                // walk takes for granted.
                const std::vector<TGeoPoint> reversed(line.rbegin(), line.rend());
                walk(reversed, TWalk::Measure, false);
            }
        }
    } else {
        for (const TCoastRing* ring : near_)
            walk(ring->points, TWalk::Measure, true);
    }
    TTruth truth;
    truth.blocks.resize(blockCount);
    for (std::size_t b = 0; b < blockCount; ++b) {
        TBlockTruth& t = truth.blocks[b];
        t.edgeShift = ShiftOf(edges[b], kLeastBlockPoints, t.edgePoints);
        // Only measured blocks can raise the worst error. The others have their point count set to
        // zero, which makes the table show "-" for them.
        if (std::isfinite(t.edgeShift[0])) truth.worstEdgeBlock = std::max(truth.worstEdgeBlock, t.EdgeError());
        else t.edgePoints = 0;
        t.shorePoints = shorePoints[b];
        if (t.shorePoints > 0) {
            t.displacement = {displaced[b][0] / t.shorePoints, displaced[b][1] / t.shorePoints};
            // A mean over fewer than five points is still recorded for the block but is too
            // uncertain to set the worst.
            if (t.shorePoints >= 5) truth.worstDisplacedBlock = std::max(truth.worstDisplacedBlock, t.Displacement());
        }
    }
    // Counts the edge points of every block, including blocks too sparse to give a shift.
    for (const TEdgePoints& e : edges)
        truth.edgePoints += static_cast<int>(e.offsets.size());
    // The length of each cell's mean displacement. If the upper half of a block is off by +2 and
    // the lower half by -2, the block's mean is 0 while the cells show 2.
    for (std::size_t i = 0; i < cellPoints.size(); ++i)
        if (cellPoints[i] >= 5)
            truth.worstDisplacedCell =
                std::max(truth.worstDisplacedCell,
                         std::hypot(cellDisplaced[i][0], cellDisplaced[i][1]) / cellPoints[i]);
    truth.medianEdgeOffset = allOffsets.empty() ? NAN : Median(allOffsets);
    truth.medianDisplacement = allDisplacements.empty() ? NAN : Median(allDisplacements);
    return truth;
}

// Locates the view afresh with a given attitude and the true line times. Passed reference_, it
// gives the right placement for the view, whatever the case did to the stamps. The attitude must
// be set before LocatePass.
TDeFishMapping TRealTable::Placement(const TView& view, const TAttitude& attitude) const {
    TLocatorRun run(pass_);
    run.locator.SetAttitude(attitude);
    TDeFishMapping mapping;
    run.locator.LocatePass(view.trueTimes, mapping);
    if (!run.locator.FitCompleted()) throw std::runtime_error("the pass could not be located");
    return mapping;
}

// Runs one case from start to judgement: builds the spoilt view, locates it as the station would,
// lets the aligner correct it, then judges three placements against the reference: before, after,
// and the aligner's best estimate even if it was declined.
TCaseResult TRealTable::Run(const TCase& c) const {
    const TView view = ViewOf(c);
    TCaseResult out;
    out.c = c;
    // The clamped limits are stored, so the table shows the lines and columns really used.
    out.c.firstLine = view.firstLine;
    out.c.endLine = view.endLine;
    out.c.firstColumn = std::clamp(c.firstColumn, 0, view.ch65.Width());
    out.c.endColumn = std::clamp(c.endColumn, out.c.firstColumn, view.ch65.Width());
    const TDeFishMapping referenceMapping = Placement(view, reference_);

    // The station starts out wrong in the ways the case asks for: its elements, roll and yaw, and
    // the shifted stamps. The time error sits in the stamps, so the starting attitude has no time
    // offset.
    TLocatorRun station(pass_, c.keplerFolder);
    const TAttitude start{0.0, c.rollDegrees, c.yawDegrees};
    station.locator.SetAttitude(start);
    TDeFishMapping before;
    station.locator.LocatePass(view.times, before);
    if (!station.locator.FitCompleted()) throw std::runtime_error(c.name + ": the pass could not be located");
    TDeFishMapping after = before;
    // Remembered so that a line logged by LocatePass is not taken for the aligner's message.
    const std::size_t logged = station.log.Lines().size();
    // Points into view, which must stay alive for the second alignment further down.
    const TAlignmentPicture picture =
        c.only65 ? TAlignmentPicture{&view.ch65, nullptr, nullptr, nullptr} : PictureOf(view.ch64, view.ch65, view.ch66);
    out.result = AlignPass(station.locator, after, coast_, picture, station.log);
    if (station.log.Lines().size() > logged) out.logLine = station.log.Lines().back();
    TDeFishMapping estimated = before;
    const TAttitude found = start + out.result.estimate;
    // If the estimate cannot be applied, the placement before alignment is judged in its place.
    if (!station.locator.Relocate(estimated, found)) estimated = before;
    // The right total for this view: the reference, less the clock's error.
    out.clockSeconds = ClockShift(c);
    // The correction the aligner should add to the start. With a reference roll of 0.3 and a case
    // roll of 2, it is -1.7.
    out.needed = {reference_.timeOffsetSeconds - out.clockSeconds,
                  reference_.rollDegrees - c.rollDegrees,
                  reference_.yawDegrees - c.yawDegrees};
    // The start has no time offset, so the time found is compared with the needed time. Roll and
    // yaw found are totals that include the case's own error, so they are compared with the
    // reference.
    out.estimateError = {found.timeOffsetSeconds - out.needed[0],
                         found.rollDegrees - reference_.rollDegrees,
                         found.yawDegrees - reference_.yawDegrees};
    const TAlignmentOptions options;
    // Stamps that jump leave no one time that fits every line.
    out.neededInSearch = c.jumpSeconds == 0 && c.keplerFolder.empty() && std::fabs(out.needed[0]) <= options.timeRangeSeconds &&
                         std::fabs(out.needed[1]) <= options.rollRangeDegrees &&
                         std::fabs(out.needed[2]) <= options.yawRangeDegrees;
    out.before = Judge(view, before, referenceMapping);
    out.after = Judge(view, after, referenceMapping);
    out.estimateTruth = Judge(view, estimated, referenceMapping);
    // Edge points found in the clouded view with the right placement: how much coast the aligner
    // could have used.
    out.clearCoastPoints = Judge(view, referenceMapping, referenceMapping, true).edgePoints;
    const bool enoughCoast = out.clearCoastPoints >= EnoughClearCoastPoints();
    // An accepted result is wrong if either measure exceeds kWrongPx. A declined one is right when
    // too little coast was clear or the needed correction lay outside the search. Otherwise the
    // estimate decides: within kRightPx by both measures, a good answer was turned down; beyond
    // it, the right place was missed.
    if (out.result.accepted)
        out.judgement = out.after.worstEdgeBlock > kWrongPx || out.after.worstDisplacedCell > kWrongPx
                            ? TJudgement::WrongAccept
                            : TJudgement::RightAccept;
    else
        out.judgement = !enoughCoast || !out.neededInSearch ? TJudgement::RightDecline
                        : out.estimateTruth.worstEdgeBlock <= kRightPx &&
                                out.estimateTruth.worstDisplacedCell <= kRightPx
                            ? TJudgement::WrongDecline
                            : TJudgement::Missed;
    // Aligns once more, starting from the right answer. This tells a search that never reached the
    // right place from a match that fails even there. It is kept for diagnosis and does not change
    // the judgement.
    if (out.judgement == TJudgement::Missed) {
        TLocatorRun fromTruth(pass_, c.keplerFolder);
        fromTruth.locator.SetAttitude(start + TAttitude{out.needed[0], out.needed[1], out.needed[2]});
        TDeFishMapping mapping;
        fromTruth.locator.LocatePass(view.times, mapping);
        if (fromTruth.locator.FitCompleted()) {
            out.fromTruth = AlignPass(fromTruth.locator, mapping, coast_, picture, fromTruth.log);
            out.fromTruthLog = fromTruth.log.Lines().empty() ? std::string() : fromTruth.log.Lines().back();
        }
    }
    return out;
}

// The fixed list of 95 cases. The leading values are name, time error, roll and yaw; a fifth value
// of true makes the time the whole error, as ClockShift applies it.
std::vector<TCase> StandardCases() {
    std::vector<TCase> cases;
    cases.push_back({"as received", 0, 0, 0});
    // The whole time error (the element set's included) within the search.
    for (double t : {-3.9, -3.0, -2.0, -1.0, -0.5, 0.0, 0.5, 1.0, 2.0, 3.0, 3.9})
        cases.push_back({"time", t, 0, 0, true});
    // The station's clock off on top of the element set's error.
    for (double t : {-4.0, -3.0, -2.0, -1.0, 1.0, 2.0, 3.0, 4.0})
        cases.push_back({"clock", t, 0, 0});
    for (double r : {-5.0, -4.0, -3.0, -2.0, -1.0, 1.0, 2.0, 3.0, 4.0, 5.0})
        cases.push_back({"roll", 0, r, 0});
    for (double y : {-2.0, -1.5, -1.0, -0.5, 0.5, 1.0, 1.5, 2.0})
        cases.push_back({"yaw", 0, 0, y});
    // The third and fourth sets are large in all three corrections at once.
    const double mixed[][3] = {{2, 2, 1}, {-3, -3, -1}, {3.9, 4.9, 1.7}, {-3.9, -4.9, -1.7}, {1, -4, 1.5}, {-2, 3, -1.5}};
    for (const auto& e : mixed)
        cases.push_back({"mixed", e[0], e[1], e[2], true});
    // Lines kept: the coast in one part of the fragment, or little of it.
    const int lineCrops[][2] = {{0, 160}, {160, 320}, {0, 100}, {100, 200}, {200, 320}, {240, 320}, {260, 320}};
    for (const auto& l : lineCrops)
        for (double t : {0.0, 2.0}) {
            TCase c{"lines", t, 0, 0, true};
            c.firstLine = l[0], c.endLine = l[1];
            cases.push_back(c);
        }
    // Clear coast only in some columns, the rest under cloud.
    const int columnCrops[][2] = {{196, 588}, {392, 784}, {588, 980}, {784, 1176}, {0, 392}, {980, 1568}};
    for (const auto& k : columnCrops)
        for (double t : {0.0, -2.0}) {
            TCase c{"columns", t, 0, 0, true};
            c.firstColumn = k[0], c.endColumn = k[1];
            cases.push_back(c);
        }
    TCase both{"lines+columns", 1.5, 1.0, 0.5, true};
    both.firstLine = 0, both.endLine = 160, both.firstColumn = 392, both.endColumn = 784;
    cases.push_back(both);
    TCase both2{"lines+columns", -1.0, -2.0, 0.0, true};
    both2.firstLine = 160, both2.endLine = 320, both2.firstColumn = 588, both2.endColumn = 1176;
    cases.push_back(both2);
    // The decoder's time stamps jump part way through the pass.
    const double jumps[][2] = {{160, 0.5}, {160, -0.5}, {160, 1.0}, {160, -1.0}, {160, 2.0}, {80, 1.0}, {240, -1.0}};
    // No single time fits such a pass, so Run does not count the correction as within the search,
    // and declining is right.
    for (const auto& j : jumps) {
        TCase c{"time stamps jump", 0, 0, 0, true};
        c.jumpLine = static_cast<int>(j[0]), c.jumpSeconds = j[1];
        cases.push_back(c);
    }
    // Lines lost, the rest of the picture closing up.
    const int drops[][2] = {{100, 140}, {150, 152}, {50, 100}};
    // The lost lines go from pictures and stamps alike, so the remaining rows still have their
    // right times.
    for (const auto& d : drops)
        for (double t : {0.0, 2.0}) {
            TCase c{"lines lost", t, 0, 0, true};
            c.dropFirst = d[0], c.dropEnd = d[1];
            cases.push_back(c);
        }
    // Channel 65 alone: no cloud test.
    for (const TCase& k : {TCase{"65 alone", 0, 0, 0, true}, TCase{"65 alone", 2, 0, 0, true},
                           TCase{"65 alone", -3, 3, 1, true}}) {
        TCase c = k;
        c.only65 = true;
        cases.push_back(c);
    }
    // First line, end line, first column, end column; the ends are exclusive.
    const int only65Crops[][4] = {{0, 320, 588, 980}, {0, 320, 784, 1176}, {100, 200, 0, 1568}, {0, 320, 980, 1568}};
    for (const auto& k : only65Crops) {
        TCase c{"65 alone", 0, 0, 0, true};
        c.only65 = true;
        c.firstLine = k[0], c.endLine = k[1], c.firstColumn = k[2], c.endColumn = k[3];
        cases.push_back(c);
    }
    // Every column under the pass's cloud: no clear coast at all.
    for (const TCase& k : {TCase{"all cloud", 0, 0, 0, true}, TCase{"all cloud", 2, 0, 0, true},
                           TCase{"all cloud", -3, 3, 1, true}}) {
        TCase c = k;
        // An empty clear range, which ViewOf covers with cloud entirely.
        c.firstColumn = c.endColumn = 0;
        cases.push_back(c);
    }
    return cases;
}

// Counts samples along the shores and how many of them have no cold pixel nearby, going by the
// thermal picture alone. Rows from skipFirst up to skipEnd are left out; lineShift is added to
// each projected row.
TClearShore ClearShoreOfThermal(const TExtBitmap& thermal, const TDeFishMapping& mapping, const TCoastline& coast,
                                int firstLine, int endLine, int skipFirst, int skipEnd, double lineShift) {
    const int w = thermal.Width(), h = thermal.Height();
    TClearShore out;
    std::array<int, 256> histogram{};
    for (int y = std::max(0, firstLine); y < std::min(h, endLine); ++y)
        if (y < skipFirst || y >= skipEnd)
            for (int x = 0; x < w; ++x)
                ++histogram[thermal.ScanLine(y)[x]];
    // The commonest level from 64 up is taken as the warm surface, so a mass of darker pixels
    // cannot win. The lowest level wins a tie. A peak at 180 makes everything below 145 cold.
    out.warmLevel = static_cast<int>(std::max_element(histogram.begin() + 64, histogram.end()) - histogram.begin());
    const int cold = out.warmLevel - 35;
    TDeFishMapping m = mapping;
    PrepareForPicture(m, false, w, h);
    // Three rows are kept clear of each limit so that the 7 x 7 window below stays within the
    // wanted rows. With rows 100 to 139 skipped, row 96 is the last one used before them and row
    // 143 the first after.
    const auto usable = [&](int y) {
        return y >= firstLine + 3 && y < endLine - 3 && (y < skipFirst - 3 || y >= skipEnd + 3);
    };
    for (const TCoastRing& ring : coast.rings) {
        bool havePrevious = false;
        double px0 = 0, py0 = 0;
        for (const TGeoPoint& g : ring.points) {
            float c = 0, l = 0;
            if (!m.ProjectPoint(g.longitude, g.latitude, true, c, l, true, true)) {
                havePrevious = false;
                continue;
            }
            const double x = m.PictureColumnOfModel(c), y = l + lineShift;
            if (havePrevious) {
                const double dx = x - px0, dy = y - py0, length = std::hypot(dx, dy);
                // Segments of 30 pixels or more are skipped, and one of length zero gives no
                // samples, so the division by length is never reached for it.
                for (double s = 0.5; length < 30 && s < length; s += 1.0) {
                    const int xi = static_cast<int>(std::lround(px0 + dx * s / length));
                    const int yi = static_cast<int>(std::lround(py0 + dy * s / length));
                    if (xi < 3 || xi >= w - 3 || !usable(yi)) continue;
                    ++out.shorePixels;
                    bool clear = true;
                    // One cold pixel in the 7 x 7 window is enough to make the sample not clear,
                    // and it ends the search.
                    for (int a = -3; a <= 3 && clear; ++a)
                        for (int b = -3; b <= 3 && clear; ++b)
                            clear = thermal.ScanLine(yi + a)[xi + b] >= cold;
                    out.clearPixels += clear;
                }
            }
            havePrevious = true;
            px0 = x;
            py0 = y;
        }
    }
    return out;
}

// The same seed gives the same cases with the same standard library, and a larger count starts
// with the same cases as a smaller one.
std::vector<TCase> DrawnCases(int count, unsigned seed) {
    std::mt19937 random(seed);
    const auto uniform = [&](double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(random);
    };
    std::vector<TCase> cases;
    for (int i = 0; i < count; ++i) {
        // The braces fix the order of the draws as time, roll, yaw; in a plain function call the
        // order would be open. Every second case is a piece of the pass.
        TCase c{i % 2 ? "drawn piece" : "drawn", uniform(-3.8, 3.8), uniform(-4.8, 4.8), uniform(-1.7, 1.7), true};
        if (i % 2) {
            const int lines = static_cast<int>(uniform(160, 320));
            c.firstLine = static_cast<int>(uniform(0, 320 - lines));
            c.endLine = c.firstLine + lines;
        }
        cases.push_back(c);
    }
    return cases;
}

namespace {
const char* VerdictName(const TAlignmentResult& r) {
    switch (r.verdict) {
    case TAlignmentVerdict::Aligned: return "aligned";
    case TAlignmentVerdict::NotEnoughCoast: return "not enough coast";
    case TAlignmentVerdict::NoClearBestMatch: return "no clear best";
    }
    return "?";
}
// Values that were not measured print as "-". The format must take exactly one double.
std::string Fixed(double v, const char* format) {
    if (!std::isfinite(v)) return "-";
    char text[32];
    std::snprintf(text, sizeof text, format, v);
    return text;
}
} // namespace

// The 19 columns must stay in step with the format string in TableRow.
std::string TableHeading() {
    return "| case | time error s | clock s | roll | yaw | lines | clear columns | needed (s, deg, deg) | verdict | "
           "estimate error (s, deg, deg) | "
           "coast px | clear coast seen | logged px | true median px | worst before (block edges / cell placement) | "
           "worst after (block edges / cell placement) | per block after, edges (px) | "
           "best estimate's worst cell (placement) | judgement |\n"
           "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|";
}

std::string TableRow(const TCaseResult& r) {
    std::string blocks;
    for (const TBlockTruth& b : r.after.blocks) {
        if (!blocks.empty()) blocks += " ";
        // One entry a block, in picture order, with "-" holding the place of a block without a
        // measurement.
        blocks += b.edgePoints > 0 ? Fixed(b.EdgeError(), "%.1f") : "-";
    }
    char text[1024];
    const TCase& c = r.c;
    // The time error is the needed correction with its sign turned; subtracting from 0.0 keeps a
    // zero from printing as -0.00. The ends are printed inclusive, so 0 to 320 shows as 0-319. A
    // row longer than the buffer is cut short.
    std::snprintf(text, sizeof text,
                  "| %s | %+.2f | %+.2f | %+.1f | %+.1f | %d-%d | %d-%d | %+.2f %+.2f %+.2f%s | %s | %+.2f %+.2f %+.2f | %d | %d | %s | %s | "
                  "%s / %s | %s / %s | %s | %s | %s |",
                  c.name.c_str(), 0.0 - r.needed[0], r.clockSeconds, c.rollDegrees, c.yawDegrees, c.firstLine,
                  c.endLine - 1, c.firstColumn, c.endColumn - 1, r.needed[0], r.needed[1], r.needed[2],
                  r.neededInSearch               ? ""
                  : c.jumpSeconds != 0           ? " (no one time)"
                  : !c.keplerFolder.empty()      ? " (other elements: not known)"
                                                 : " (outside)",
                  VerdictName(r.result), r.estimateError[0], r.estimateError[1], r.estimateError[2],
                  r.result.coastPixels, r.clearCoastPoints, Fixed(r.result.remainingErrorPx, "%.2f").c_str(),
                  Fixed(r.after.medianDisplacement, "%.2f").c_str(),
                  Fixed(r.before.worstEdgeBlock, "%.1f").c_str(), Fixed(r.before.worstDisplacedCell, "%.1f").c_str(),
                  Fixed(r.after.worstEdgeBlock, "%.2f").c_str(), Fixed(r.after.worstDisplacedCell, "%.2f").c_str(),
                  blocks.c_str(), Fixed(r.estimateTruth.worstDisplacedCell, "%.2f").c_str(),
                  JudgementName(r.judgement));
    return text;
}

} // namespace kestrava::realtable
