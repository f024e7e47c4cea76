// SPDX-License-Identifier: GPL-3.0-or-later
#include "geo/Alignment.h"

#include "geo/GeoFormat.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>
#include <vector>

namespace kestrava {

namespace {

// The coarse picture: means of blocks of 4 x 4 pixels.
constexpr int kBlock = 4;
// Distance of the land and water samples from the coastline: coarse in
// blocks, fine in pixels.
constexpr double kCoarseReach = 2.0;
constexpr double kFineReach = 1.5;
// Coastline points kept at most, for the coarse and the fine search.
constexpr std::size_t kCoarsePoints = 1500;
constexpr std::size_t kFinePoints = 12000;
// ... and for telling the coarse candidates apart.
constexpr std::size_t kCandidatePoints = 4000;
// Shores of islands and lakes smaller than this are not matched (km²): a
// lake of a few pixels has no water 1.5 pixels inside its shore; the coarse
// search takes only those of kLeastCoarseArea and more.
constexpr float kLeastArea = 10.0f;
constexpr float kLeastCoarseArea = 200.0f;
// Shore vertices closer than this to the last one used are skipped
// (degrees of latitude, about 450 m).
constexpr float kCloseVertex = 0.004f;
// Spacing of the coastline points along the coast, pixels.
constexpr double kPointSpacing = 1.5;
// Points closer than this to the picture's edges are not used (pixels).
constexpr double kEdgeMargin = 12.0;
// A contrast is counted up to this many counts either way.
constexpr double kContrastCap = 60.0;
// Within this many degrees of the horizon the sun does not say day or night
// (twilight): the picture's own light does.
constexpr double kTwilightDegrees = 3.0;
// Median near-infrared count above which the pass is in daylight.
constexpr int kDaylightCount = 20;
// Cloud: thermal counts this far below the warm surface of the region;
// channel 64 counts this far above its clear surface (clear land and water
// lie within some 30 counts of each other there, clouds 100 and more above);
// channel 65 counts this far above the region's land.
constexpr int kCloudColderCounts = 40;
constexpr int kCloudBrighterVisible = 40;
constexpr int kCloudBrighterNearInfrared = 50;
// Channel 64 of the brightest clear ground (desert) under a sun overhead,
// with a margin: a region whose clear level is brighter is under cloud.
constexpr int kClearestVisible = 170;
// Side of the regions whose own clear surface the cloud test compares
// with, and whose sun says day or night, in blocks (256 pixels).
constexpr int kCloudTile = 64;
// A block bright in 64 whose channel 66 is below this share of it is snow
// or ice (dark at 1.6 um), not cloud.
constexpr double kSnowShare = 0.2;
// Blocks this close to a seam between day and night regions are left out.
constexpr int kSeamBlocks = 2;
// Steps of the offsets that estimate how the picture moves.
constexpr double kTimeStep = 0.5; // seconds
constexpr double kYawStep = 0.5;  // degrees
// The best match must beat the matches this far from it (about 4 pixels:
// 0.6 s, 0.3 degree of roll, 0.5 degree of yaw at the swath's edges) by
// kDistinct: a peak, not a ridge.
constexpr std::array<double, 3> kDistinctStep = {0.6, 0.3, 0.5};
constexpr double kDistinct = 1.05;
// And it must stand this many standard deviations above the matches at
// unrelated offsets (those of kUnrelatedOffsets spread over the search box
// that lie at least kUnrelatedApart from it, in time or in roll).
constexpr double kLeastSignificance = 10.0;
constexpr int kUnrelatedOffsets = 48;
constexpr std::array<double, 2> kUnrelatedApart = {1.0, 0.75};
// How far the refinement reaches beyond the range the coarse grid covers
// (seconds, degrees, degrees); a best match closer than kEdgeOfSearch to a
// limit of the refinement is no estimate: the true offsets may lie beyond
// it. The margin keeps both outside the range asked for.
constexpr std::array<double, 3> kSearchBeyond = {1.0, 1.0, 0.5};
constexpr std::array<double, 3> kEdgeOfSearch = {0.15, 0.1, 0.1};
// After it, the median distance to the picture's edge must be at most this
// (pixels).
constexpr double kLargestRemainingError = 2.0;
// Steps of the coarse grid of time, roll and yaw (time and yaw move the
// lines of one half of the swath alike, so yaw is searched from the start).
constexpr double kCoarseTimeStep = 0.5;  // seconds
constexpr double kCoarseRollStep = 0.4;  // degrees
constexpr double kCoarseYawStep = 0.5;   // degrees
// Coastline points of the coarse grid.
constexpr std::size_t kGridPoints = 800;
// Each half of the swath that holds at least this share of the clear
// coast points that show an edge must match on its own, this many standard deviations above
// its matches at unrelated offsets: a match of one half with the other
// half wrong (a trade of time against yaw) is no match.
constexpr double kLeastHalfShare = 0.2;
constexpr double kLeastHalfSignificance = 5.0;
// The middle of the swath, model columns.
constexpr double kModelMiddle = 770.5;
// Coarse cells followed further (the coarse grid's ranking is noisy where
// little coast is clear: on a short real pass six missed the true cell);
// a cell needs this many points at least to be ranked.
constexpr std::size_t kCandidates = 16;
constexpr int kLeastCellPoints = 20;
// Largest edge offset looked for when measuring the remaining error (px).
constexpr double kErrorReach = 4.0;
constexpr double kErrorStep = 0.25;
// Regions of the remaining error's fit: lines along the track; the pull
// towards no shift (in points) and the distance from the first fit beyond
// which a point is left out of the second (pixels).
constexpr int kErrorRegionLines = 400;
constexpr double kErrorPull = 2.0;
constexpr double kErrorOutlier = 1.5;
// Bands of lines across the swath (about 12 s of the pass) whose own best
// time is looked for within kBandReach of the match's, in steps of
// kBandStep; the clear points a band needs for that; and how far from the
// match's time a band may fit best (about 2 lines) before it is a jump.
constexpr int kBandLines = 80;
constexpr int kLeastBandPoints = 40;
constexpr double kBandReach = 1.5;  // seconds
constexpr double kBandStep = 0.05;  // seconds
constexpr double kLargestBandTime = 0.3; // seconds
// A band's best time counts when its contrasts stand this many standard
// errors above those at the match's time, and this many counts a point.
constexpr double kBandDistinct = 1.0;
constexpr double kBandGain = 3.0;
// Neighbouring shore points share their edges' errors: about this many
// count as one independent measurement; and the least scatter of a point's
// edge taken (pixels).
constexpr double kCorrelatedPoints = 10.0;
constexpr double kLeastScatter = 0.5;
// An estimate whose uncertainty moves the shores on the picture further
// than this (95th percentile, pixels) is not taken.
constexpr double kLargestExtrapolation = 1.8;
// Steps of the walk along near-equal matches (seconds, degrees, degrees;
// about a pixel each), how many at most each way, and how many standard
// errors below the best a candidate's contrasts must fall to be told apart.
constexpr std::array<double, 3> kRidgeStep = {0.1, 0.05, 0.05};
constexpr int kRidgeSteps = 8;
constexpr double kRidgeDistinct = 2.0;
// ... and how far such candidates may move the shores elsewhere (95th
// percentile, pixels): within two standard errors the shift grows about
// twice as far as within one, so twice the largest remaining error.
constexpr double kLargestRidgeMove = 2 * kLargestRemainingError;

using TParameters = std::array<double, 3>; // time s, roll degrees, yaw degrees

// A point of the coastline in the picture as written, with the unit normal
// towards the land and how it moves per second, degree of roll and degree
// of yaw.
struct TCoastPoint {
    double column = 0, line = 0;
    double modelColumn = 0;
    double normalColumn = 0, normalLine = 0;
    std::array<double, 3> moveColumn{};
    std::array<double, 3> moveLine{};
    float areaKm2 = 0; // of the island or lake the shore bounds

    // Where the point lies with the pass moved by p (time, roll, yaw): the
    // roll moves it across the track only.
    template <class P> double MovedColumn(const P& p) const {
        return column + moveColumn[0] * p[0] + moveColumn[1] * p[1] + moveColumn[2] * p[2];
    }
    template <class P> double MovedLine(const P& p) const {
        return line + moveLine[0] * p[0] + moveLine[2] * p[2];
    }
};

// An 8-bit picture sampled between pixels.
class TSampler {
public:
    TSampler(const std::uint8_t* pixels, int width, int height, std::ptrdiff_t stride)
        : pixels_(pixels), width_(width), height_(height), stride_(stride) {}
    int Width() const { return width_; }
    int Height() const { return height_; }
    bool Inside(double x, double y) const {
        return x >= 0 && y >= 0 && x < width_ - 1 && y < height_ - 1;
    }
    // Bilinear; the caller checks Inside.
    double At(double x, double y) const {
        const int ix = static_cast<int>(x);
        const int iy = static_cast<int>(y);
        const double fx = x - ix, fy = y - iy;
        const std::uint8_t* p = pixels_ + iy * stride_ + ix;
        const double top = p[0] + fx * (p[1] - p[0]);
        const double bottom = p[stride_] + fx * (p[stride_ + 1] - p[stride_]);
        return top + fy * (bottom - top);
    }
    std::uint8_t Pixel(int x, int y) const { return pixels_[y * stride_ + x]; }

private:
    const std::uint8_t* pixels_;
    int width_, height_;
    std::ptrdiff_t stride_;
};

// Block means of a picture, and which blocks are clear of cloud and data.
struct TCoarsePicture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> means;
    std::vector<std::uint8_t> clear;
    bool Clear(double column, double line) const {
        const int x = static_cast<int>(column / kBlock);
        const int y = static_cast<int>(line / kBlock);
        if (x < 0 || y < 0 || x >= width || y >= height) return false;
        return clear[static_cast<std::size_t>(y) * width + x] != 0;
    }
};

int Percentile(std::vector<int> values, double share) {
    if (values.empty()) return 0;
    const std::size_t k =
        std::min(values.size() - 1, static_cast<std::size_t>(share * values.size()));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end());
    return values[k];
}

// The value below which the given share of the values lie, of a histogram.
int HistogramPercentile(const std::array<int, 256>& histogram, int total, double share) {
    const int wanted = static_cast<int>(share * total);
    int seen = 0;
    for (int v = 0; v < 256; ++v) {
        seen += histogram[static_cast<std::size_t>(v)];
        if (seen > wanted) return v;
    }
    return 255;
}

// Which channel tells cloud from the surface, and how.
enum class TCloudTest {
    BrightVisible,     // by day: much brighter in channel 64 than the region's clear surface
    BrightNearInfrared, // by day without channel 64: much brighter in 65 than the region's land
    ColdThermal,       // at night (and by day in 68): much colder than the region's warm surface
};

// How a region of the picture is matched: by day channel 65 (land
// brighter), at night the thermal channel (land colder); a night region of
// a pass without a thermal channel is not matched.
enum class TRegionLight : std::uint8_t { Day, Night, Unused };

// A cloud test and the regions (tiles of kCloudTile blocks) it applies to;
// snow, when given, is channel 66: a block bright in 64 but dark in 66 is
// snow or ice, not cloud.
struct TCloudChannel {
    const TExtBitmap* channel;
    TCloudTest kind;
    std::vector<std::uint8_t> tiles; // 1 where the test applies
    const TExtBitmap* snow = nullptr;
    // Per tile the brightest clear ground reads under its sun (empty: no
    // such bound); a tile whose own clear level is brighter is all cloud.
    std::vector<int> clearest = {};
};

int TilesAcross(const TCoarsePicture& coarse) {
    return (coarse.width + kCloudTile - 1) / kCloudTile;
}
int TilesDown(const TCoarsePicture& coarse) {
    return (coarse.height + kCloudTile - 1) / kCloudTile;
}

// Four rows of a picture combined column by column into out (n values), in
// runs of 16 so that the compiler vectorises them even where it vectorises
// only loops that need no scalar remainder.
template <class T, class F>
void CombineRows(const std::uint8_t* __restrict r0,
                 const std::uint8_t* __restrict r1,
                 const std::uint8_t* __restrict r2,
                 const std::uint8_t* __restrict r3,
                 T* __restrict out,
                 std::size_t n,
                 F combine) {
    constexpr std::size_t kRun = 16;
    std::size_t x = 0;
    for (; x + kRun <= n; x += kRun)
        for (std::size_t k = 0; k < kRun; ++k)
            out[x + k] = combine(r0[x + k], r1[x + k], r2[x + k], r3[x + k]);
    for (; x < n; ++x)
        out[x] = combine(r0[x], r1[x], r2[x], r3[x]);
}

void MarkCloud(TCoarsePicture& coarse, const TCloudChannel& test);

// The brightest clear ground (desert, with haze) reads in channel 64 under
// a sun this many degrees high; unknown sun: as under one overhead.
int ClearestVisible(double sunDegrees) {
    const double sine = std::isfinite(sunDegrees)
                            ? std::sin(std::clamp(sunDegrees, kTwilightDegrees, 90.0) * std::numbers::pi / 180)
                            : 1.0;
    return static_cast<int>(std::lround(kClearestVisible * std::sqrt(sine)));
}

// Block means of the matched picture; a block is cloud when a test channel
// stands out from the clear surface of its own region (tiles of kCloudTile
// blocks, about 256 km), not from one reference for the whole pass: a
// reference taken over the Sahara makes the northern sea "cloud", one taken
// under heavy cloud makes cloud "clear".
TCoarsePicture MakeCoarse(const TExtBitmap& matched,
                          const std::vector<TCloudChannel>& tests,
                          const std::vector<TRegionLight>& light) {
    TCoarsePicture coarse;
    coarse.width = matched.Width() / kBlock;
    coarse.height = matched.Height() / kBlock;
    const std::size_t cells = static_cast<std::size_t>(coarse.width) * coarse.height;
    coarse.means.assign(cells, 0);
    coarse.clear.assign(cells, 1);
    // Column sums and least values of each row of blocks first (whole rows
    // at a time, which the compiler vectorises), then per block.
    const std::size_t used = static_cast<std::size_t>(coarse.width) * kBlock;
    std::vector<std::uint16_t> sums(used);
    std::vector<std::uint8_t> least(used);
    for (int by = 0; by < coarse.height; ++by) {
        const std::uint8_t* r0 = matched.ScanLine(by * kBlock);
        const std::uint8_t* r1 = matched.ScanLine(by * kBlock + 1);
        const std::uint8_t* r2 = matched.ScanLine(by * kBlock + 2);
        const std::uint8_t* r3 = matched.ScanLine(by * kBlock + 3);
        CombineRows(r0, r1, r2, r3, sums.data(), used, [](int a, int b, int c, int d) {
            return static_cast<std::uint16_t>(a + b + c + d);
        });
        CombineRows(r0, r1, r2, r3, least.data(), used, [](std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
            return std::min(std::min(a, b), std::min(c, d));
        });
        const std::size_t row = static_cast<std::size_t>(by) * coarse.width;
        for (int bx = 0; bx < coarse.width; ++bx) {
            const std::size_t x = static_cast<std::size_t>(bx) * kBlock;
            const int sum = sums[x] + sums[x + 1] + sums[x + 2] + sums[x + 3];
            const std::uint8_t darkest =
                std::min(std::min(least[x], least[x + 1]), std::min(least[x + 2], least[x + 3]));
            coarse.means[row + bx] = static_cast<std::uint8_t>(sum / (kBlock * kBlock));
            // Lost lines and space (a count of 0) carry no data.
            if (darkest == 0) coarse.clear[row + bx] = 0;
        }
    }
    // Regions not matched, and the seams between day and night regions
    // (where the matched picture changes channel), are no coast.
    const int tilesX = TilesAcross(coarse);
    const bool alike = std::all_of(light.begin(), light.end(), [&](TRegionLight l) {
        return l == light.front() && l != TRegionLight::Unused;
    });
    const auto lightAt = [&](int bx, int by) {
        bx = std::clamp(bx, 0, coarse.width - 1);
        by = std::clamp(by, 0, coarse.height - 1);
        return light[static_cast<std::size_t>(by / kCloudTile) * tilesX + bx / kCloudTile];
    };
    // Only tiles next to another kind (or unused themselves) hold such blocks.
    const int tilesY = TilesDown(coarse);
    std::vector<bool> edgeTile(light.size(), false);
    for (int ty = 0; !alike && ty < tilesY; ++ty)
        for (int tx = 0; tx < tilesX; ++tx) {
            const TRegionLight here = light[static_cast<std::size_t>(ty) * tilesX + tx];
            bool edge = here == TRegionLight::Unused;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int x = tx + dx, y = ty + dy;
                    if (x >= 0 && y >= 0 && x < tilesX && y < tilesY &&
                        light[static_cast<std::size_t>(y) * tilesX + x] != here)
                        edge = true;
                }
            edgeTile[static_cast<std::size_t>(ty) * tilesX + tx] = edge;
        }
    for (int by = 0; !alike && by < coarse.height; ++by)
        for (int bx = 0; bx < coarse.width; ++bx) {
            if (!edgeTile[static_cast<std::size_t>(by / kCloudTile) * tilesX + bx / kCloudTile]) continue;
            const TRegionLight here = lightAt(bx, by);
            bool keep = here != TRegionLight::Unused;
            for (int d = -kSeamBlocks; keep && d <= kSeamBlocks; d += kSeamBlocks)
                keep = lightAt(bx + d, by) == here && lightAt(bx, by + d) == here;
            if (!keep) coarse.clear[static_cast<std::size_t>(by) * coarse.width + bx] = 0;
        }
    for (const TCloudChannel& test : tests)
        MarkCloud(coarse, test);
    return coarse;
}

// Per block the extreme of a channel: brightest, or darkest (one loop for
// each, so that the compiler can vectorise it).
template <bool kDarkest>
std::vector<std::uint8_t> BlockExtremesOf(const TCoarsePicture& coarse, const TExtBitmap& channel) {
    std::vector<std::uint8_t> extreme(static_cast<std::size_t>(coarse.width) * coarse.height);
    const std::size_t used = static_cast<std::size_t>(coarse.width) * kBlock;
    std::vector<std::uint8_t> rows(used);
    const auto most = [](std::uint8_t a, std::uint8_t b) {
        return kDarkest ? std::min(a, b) : std::max(a, b);
    };
    for (int by = 0; by < coarse.height; ++by) {
        const std::uint8_t* r0 = channel.ScanLine(by * kBlock);
        const std::uint8_t* r1 = channel.ScanLine(by * kBlock + 1);
        const std::uint8_t* r2 = channel.ScanLine(by * kBlock + 2);
        const std::uint8_t* r3 = channel.ScanLine(by * kBlock + 3);
        CombineRows(r0, r1, r2, r3, rows.data(), used, [&](std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
            return most(most(a, b), most(c, d));
        });
        std::uint8_t* out = extreme.data() + static_cast<std::size_t>(by) * coarse.width;
        for (int bx = 0; bx < coarse.width; ++bx) {
            const std::uint8_t* t = rows.data() + static_cast<std::size_t>(bx) * kBlock;
            out[bx] = most(most(t[0], t[1]), most(t[2], t[3]));
        }
    }
    return extreme;
}

std::vector<std::uint8_t> BlockExtremes(const TCoarsePicture& coarse, const TExtBitmap& channel, bool darkest) {
    return darkest ? BlockExtremesOf<true>(coarse, channel) : BlockExtremesOf<false>(coarse, channel);
}

void MarkCloud(TCoarsePicture& coarse, const TCloudChannel& test) {
    // Per block the test channel's extreme towards cloud: brightest, or
    // coldest (darkest).
    const bool cold = test.kind == TCloudTest::ColdThermal;
    const std::vector<std::uint8_t> extreme = BlockExtremes(coarse, *test.channel, cold);
    std::vector<std::uint8_t> snow;
    if (test.snow) snow = BlockExtremes(coarse, *test.snow, false);
    const int tilesX = TilesAcross(coarse);
    const int tilesY = TilesDown(coarse);
    for (int by = 0; by < coarse.height; ++by) {
        const std::uint8_t* tiles = test.tiles.data() + static_cast<std::size_t>(by / kCloudTile) * tilesX;
        const std::size_t base = static_cast<std::size_t>(by) * coarse.width;
        for (int bx = 0; bx < coarse.width; ++bx)
            if (extreme[base + bx] == 0 && tiles[bx / kCloudTile]) coarse.clear[base + bx] = 0;
    }
    // The clear surface of each tile: by day the dark end of the test
    // channel (water and vegetation are dark in 64; in 65 the middle, land),
    // at night its warm end. A tile of mostly cloud takes the clearer of its
    // own and its neighbours' levels.
    const double share = test.kind == TCloudTest::BrightVisible        ? 0.10
                         : test.kind == TCloudTest::BrightNearInfrared ? 0.50
                                                                       : 0.90;
    const int margin = test.kind == TCloudTest::BrightVisible        ? kCloudBrighterVisible
                       : test.kind == TCloudTest::BrightNearInfrared ? kCloudBrighterNearInfrared
                                                                     : kCloudColderCounts;
    std::vector<int> level(static_cast<std::size_t>(tilesX) * tilesY, -1);
    for (int ty = 0; ty < tilesY; ++ty)
        for (int tx = 0; tx < tilesX; ++tx) {
            if (!test.tiles[static_cast<std::size_t>(ty) * tilesX + tx]) continue;
            std::array<int, 256> histogram{};
            int total = 0;
            for (int by = ty * kCloudTile; by < std::min(coarse.height, (ty + 1) * kCloudTile); ++by)
                for (int bx = tx * kCloudTile; bx < std::min(coarse.width, (tx + 1) * kCloudTile);
                     ++bx) {
                    const std::size_t cell = static_cast<std::size_t>(by) * coarse.width + bx;
                    if (!coarse.clear[cell]) continue;
                    ++histogram[extreme[cell]];
                    ++total;
                }
            if (total < kCloudTile * kCloudTile / 8) continue;
            const std::size_t tile = static_cast<std::size_t>(ty) * tilesX + tx;
            const int l = HistogramPercentile(histogram, total, share);
            if (test.clearest.empty() || l <= test.clearest[tile]) level[tile] = l;
        }
    std::vector<int> used(level.size(), -1);
    for (int ty = 0; ty < tilesY; ++ty)
        for (int tx = 0; tx < tilesX; ++tx) {
            int best = -1;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int x = tx + dx, y = ty + dy;
                    if (x < 0 || y < 0 || x >= tilesX || y >= tilesY) continue;
                    const int l = level[static_cast<std::size_t>(y) * tilesX + x];
                    if (l < 0) continue;
                    if (best < 0 || (cold ? l > best : l < best)) best = l;
                }
            used[static_cast<std::size_t>(ty) * tilesX + tx] = best;
        }
    for (int by = 0; by < coarse.height; ++by) {
        const std::size_t tileRow = static_cast<std::size_t>(by / kCloudTile) * tilesX;
        for (int bx = 0; bx < coarse.width; ++bx) {
            if (!test.tiles[tileRow + bx / kCloudTile]) continue;
            const std::size_t cell = static_cast<std::size_t>(by) * coarse.width + bx;
            const int l = used[tileRow + bx / kCloudTile];
            if (l < 0) {
                coarse.clear[cell] = 0;
                continue;
            }
            const int v = extreme[cell];
            if (!(cold ? v < l - margin : v > l + margin)) continue;
            // Bright in 64 and dark in 66: snow or ice, not cloud.
            if (!snow.empty() && kSnowShare * v > snow[cell]) continue;
            coarse.clear[cell] = 0;
        }
    }
}

// The coastline in the picture: points every kPointSpacing pixels along the
// segments whose ends both map inside the picture.
std::vector<TCoastPoint> CoastPoints(const TCoastline& coast,
                                     const TDeFishMapping& mapping,
                                     const TLocationGrid& grid,
                                     int width,
                                     int height) {
    std::vector<TCoastPoint> points;
    // The pass's extent, longitudes relative to its middle.
    const TGeoPoint centre = grid[grid.size() / 2][25];
    float south = 90, north = -90, west = 180, east = -180;
    for (std::size_t l = 0; l < grid.size(); l += std::max<std::size_t>(1, grid.size() / 64))
        for (int m : {0, 25, 50}) {
            const TGeoPoint& p = grid[l][static_cast<std::size_t>(m)];
            float dlon = p.longitude - centre.longitude;
            dlon -= 360.0f * std::round(dlon / 360.0f);
            south = std::min(south, p.latitude);
            north = std::max(north, p.latitude);
            west = std::min(west, dlon);
            east = std::max(east, dlon);
        }
    const TGeoPoint last = grid.back()[25];
    south = std::min(south, last.latitude) - 1.0f;
    north = std::max(north, last.latitude) + 1.0f;
    const bool polar = north > 85.0f || south < -85.0f || east - west > 120.0f;
    west -= 2.0f;
    east += 2.0f;

    // The side of the land: rings run with land to their right (east-north
    // frame); find how the picture frame turns that.
    float c0 = 0, l0 = 0, c1 = 0, l1 = 0, c2 = 0, l2 = 0;
    mapping.ProjectPoint(centre.longitude, centre.latitude, true, c0, l0);
    mapping.ProjectPoint(centre.longitude + 0.05f, centre.latitude, true, c1, l1);
    mapping.ProjectPoint(centre.longitude, centre.latitude + 0.05f, true, c2, l2);
    const double ex = mapping.PictureColumnOfModel(c1) - mapping.PictureColumnOfModel(c0);
    const double ey = l1 - l0;
    const double nx = mapping.PictureColumnOfModel(c2) - mapping.PictureColumnOfModel(c0);
    const double ny = l2 - l0;
    // Direction east: the land to its right lies south. Normal candidate
    // (-d.y, d.x); flip it when it points north.
    const double side = (-ey * -nx + ex * -ny) > 0 ? 1.0 : -1.0;

    const auto near = [&](const TCoastRing& ring) {
        if (ring.areaKm2 < kLeastArea) return false;
        if (polar) return true;
        if (ring.north < south || ring.south > north) return false;
        float rw = ring.west - centre.longitude, re = ring.east - centre.longitude;
        const float shift = 360.0f * std::round((rw + re) / 720.0f);
        rw -= shift;
        re -= shift;
        return !(re - rw < 300.0f && (re < west || rw > east));
    };
    // About a point per vertex of the shores near the pass.
    std::size_t vertices = 0;
    for (const TCoastRing& ring : coast.rings)
        if (near(ring)) vertices += ring.points.size();
    points.reserve(vertices);
    for (const TCoastRing& ring : coast.rings) {
        if (!near(ring)) continue;
        bool previous = false;
        double pc = 0, pl = 0, pm = 0;
        TGeoPoint kept{1e9f, 1e9f};
        const float squeeze = std::cos(0.5f * (ring.south + ring.north) * 3.14159265f / 180.0f);
        for (std::size_t v = 0; v < ring.points.size(); ++v) {
            const TGeoPoint& vertex = ring.points[v];
            // Vertices closer than about half a pixel to the last one used
            // add nothing at the picture's scale.
            if (v + 1 < ring.points.size() &&
                std::fabs(vertex.latitude - kept.latitude) < kCloseVertex &&
                std::fabs(vertex.longitude - kept.longitude) * squeeze < kCloseVertex)
                continue;
            kept = vertex;
            float c = 0, l = 0;
            const bool mapped = mapping.ProjectPoint(vertex.longitude, vertex.latitude, true, c, l);
            const double column = mapping.PictureColumnOfModel(c);
            const bool inside = mapped && column > kEdgeMargin && column < width - kEdgeMargin &&
                                l > kEdgeMargin && l < height - kEdgeMargin;
            if (inside && previous) {
                const double dc = column - pc, dl = l - pl;
                const double length = std::hypot(dc, dl);
                if (length > 0 && length < 40.0) {
                    const double ux = dc / length, uy = dl / length;
                    const int steps = std::max(1, static_cast<int>(length / kPointSpacing));
                    for (int s = 0; s < steps; ++s) {
                        const double f = (s + 0.5) / steps;
                        TCoastPoint point;
                        point.column = pc + f * dc;
                        point.line = pl + f * dl;
                        point.normalColumn = side * -uy;
                        point.normalLine = side * ux;
                        point.modelColumn = pm + f * (c - pm);
                        point.areaKm2 = ring.areaKm2;
                        points.push_back(point);
                    }
                }
            }
            previous = inside;
            pc = column;
            pl = l;
            pm = c;
        }
    }
    return points;
}

// How far a point moves per unit of each offset.
class TMotionModel {
public:
    TMotionModel(TMapMeteor& locator, const TDeFishMapping& mapping, int lines)
        : mapping_(mapping) {
        for (double c = 21; c <= 1521; c += 60)
            columns_.push_back(c);
        const int rows = std::clamp(lines / 100, 4, 40);
        for (int r = 0; r < rows; ++r)
            lines_.push_back((lines - 1) * static_cast<double>(r) / (rows - 1));
        const TAttitude base = locator.Attitude();
        for (int k = 0; k < 2; ++k) {
            TAttitude step = base;
            if (k == 0) step.timeOffsetSeconds += kTimeStep;
            if (k == 1) step.yawDegrees += kYawStep;
            const double per = k == 0 ? kTimeStep : kYawStep;
            std::vector<std::array<double, 2>>& field = fields_[static_cast<std::size_t>(k)];
            field.assign(lines_.size() * columns_.size(), {0.0, 0.0});
            for (std::size_t r = 0; r < lines_.size(); ++r) {
                const std::vector<TGroundPoint> ground =
                    locator.LookAcross(lines_[r], columns_, step);
                for (std::size_t j = 0; j < ground.size(); ++j) {
                    float c = 0, l = 0;
                    if (!std::isfinite(ground[j].latitude) ||
                        !mapping.ProjectPoint(static_cast<float>(ground[j].longitude),
                                              static_cast<float>(ground[j].latitude),
                                              true,
                                              c,
                                              l))
                        continue;
                    field[r * columns_.size() + j] = {(columns_[j] - c) / per,
                                                      (lines_[r] - l) / per};
                }
            }
        }
    }

    // Fills the moves of a point at model column c, picture line l.
    void Fill(TCoastPoint& point) const {
        const double c = point.modelColumn;
        const double stretch = Slope(c);
        // Roll: the scan shift moves the picture column by the slope of
        // the column polynomial, lines stay.
        point.moveColumn[1] = -stretch * static_cast<double>(ScanShiftOfRoll(1.0));
        point.moveLine[1] = 0.0;
        for (int k = 0; k < 2; ++k) {
            const std::array<double, 2> move =
                Interpolate(fields_[static_cast<std::size_t>(k)], c, point.line);
            const int index = k == 0 ? 0 : 2;
            point.moveColumn[static_cast<std::size_t>(index)] = stretch * move[0];
            point.moveLine[static_cast<std::size_t>(index)] = move[1];
        }
    }

private:
    double Slope(double c) const {
        const double h = 0.5;
        return (mapping_.PictureColumnOfModel(static_cast<float>(c + h)) -
                mapping_.PictureColumnOfModel(static_cast<float>(c - h))) /
               (2 * h);
    }
    std::array<double, 2>
    Interpolate(const std::vector<std::array<double, 2>>& field, double c, double l) const {
        const double fc = std::clamp((c - columns_.front()) / 60.0, 0.0, columns_.size() - 1.001);
        const double spacing = lines_[1] - lines_[0];
        const double fl = std::clamp(l / spacing, 0.0, lines_.size() - 1.001);
        const std::size_t jc = static_cast<std::size_t>(fc), jl = static_cast<std::size_t>(fl);
        const double wc = fc - jc, wl = fl - jl;
        const std::size_t n = columns_.size();
        std::array<double, 2> result{};
        for (int i = 0; i < 2; ++i) {
            const double a = field[jl * n + jc][static_cast<std::size_t>(i)];
            const double b = field[jl * n + jc + 1][static_cast<std::size_t>(i)];
            const double d = field[(jl + 1) * n + jc][static_cast<std::size_t>(i)];
            const double e = field[(jl + 1) * n + jc + 1][static_cast<std::size_t>(i)];
            result[static_cast<std::size_t>(i)] =
                (1 - wl) * (a + wc * (b - a)) + wl * (d + wc * (e - d));
        }
        return result;
    }

    const TDeFishMapping& mapping_;
    std::vector<double> columns_;
    std::vector<double> lines_;
    std::array<std::vector<std::array<double, 2>>, 2> fields_;
};

// Sums over the clear points, in all and for each half of the swath (the
// points left and right of its middle column).
struct TScore {
    double sum = 0;
    int clear = 0;
    std::array<double, 2> halfSum{};
    std::array<int, 2> halfClear{};
};

// The signed land-water contrast summed over the clear points, with the
// points moved by the offsets p. scale 1 for the picture, kBlock for the
// coarse picture. ScoreAt has the scale as kScale when it is one of those
// (0 for any other), so that dividing by it is a multiplication (exact for
// both).
template <int kScale>
TScore ScoreAt(const std::vector<TCoastPoint>& points,
               const TSampler& picture,
               const TCoarsePicture& cloud,
               double scale,
               double reach,
               double sign,
               const TParameters& p) {
    const double size = kScale != 0 ? kScale : scale;
    TScore score;
    for (const TCoastPoint& point : points) {
        const double column = point.MovedColumn(p);
        const double line = point.MovedLine(p);
        const double dx = point.normalColumn * reach * size, dy = point.normalLine * reach * size;
        const double lx = column + dx, ly = line + dy, wx = column - dx, wy = line - dy;
        if (!cloud.Clear(lx, ly) || !cloud.Clear(wx, wy)) continue;
        const double ax = lx / size, ay = ly / size, bx = wx / size, by = wy / size;
        if (!picture.Inside(ax, ay) || !picture.Inside(bx, by)) continue;
        const double contrast =
            std::clamp(sign * (picture.At(ax, ay) - picture.At(bx, by)), -kContrastCap, kContrastCap);
        score.sum += contrast;
        ++score.clear;
        const std::size_t half = point.modelColumn < kModelMiddle ? 0 : 1;
        score.halfSum[half] += contrast;
        ++score.halfClear[half];
    }
    return score;
}

TScore Score(const std::vector<TCoastPoint>& points,
             const TSampler& picture,
             const TCoarsePicture& cloud,
             double scale,
             double reach,
             double sign,
             const TParameters& p) {
    if (scale == 1.0) return ScoreAt<1>(points, picture, cloud, scale, reach, sign, p);
    if (scale == kBlock) return ScoreAt<kBlock>(points, picture, cloud, scale, reach, sign, p);
    return ScoreAt<0>(points, picture, cloud, scale, reach, sign, p);
}

// Score on the coarse picture (cloud's own blocks, scale kBlock) at the
// offsets (time, rolls[j], yaw) for every j at once, into scores[j]: the
// same sums as Score there, point by point in the same order. The roll moves
// the columns only, so each point's lines, rows and their cloud are worked
// out once for all rolls.
void ScoreRolls(const std::vector<TCoastPoint>& points,
                const TCoarsePicture& cloud,
                double reach,
                double sign,
                double time,
                const std::vector<double>& rolls,
                double yaw,
                std::vector<TScore>& scores) {
    const std::size_t n = rolls.size();
    scores.assign(n, TScore{});
    const double scale = kBlock;
    const int width = cloud.width;
    const double right = width - 1, bottom = cloud.height - 1;
    const std::uint8_t* means = cloud.means.data();
    const std::uint8_t* clear = cloud.clear.data();
    for (const TCoastPoint& point : points) {
        const double line = point.line + point.moveLine[0] * time + point.moveLine[2] * yaw;
        const double dx = point.normalColumn * reach * scale, dy = point.normalLine * reach * scale;
        const double ly = line + dy, wy = line - dy;
        // Clear and Inside as Score takes them: the block that holds a
        // sample is the cell its bilinear sample starts from.
        const double ay = ly / scale, by = wy / scale;
        if (!(ay >= 0 && by >= 0 && ay < bottom && by < bottom)) continue;
        const int iy = static_cast<int>(ay), jy = static_cast<int>(by);
        const double fy = ay - iy, gy = by - jy;
        const std::uint8_t* landRow = means + static_cast<std::ptrdiff_t>(iy) * width;
        const std::uint8_t* waterRow = means + static_cast<std::ptrdiff_t>(jy) * width;
        const std::uint8_t* landClear = clear + static_cast<std::ptrdiff_t>(iy) * width;
        const std::uint8_t* waterClear = clear + static_cast<std::ptrdiff_t>(jy) * width;
        const double start = point.column + point.moveColumn[0] * time;
        const double yawMove = point.moveColumn[2] * yaw;
        const std::size_t half = point.modelColumn < kModelMiddle ? 0 : 1;
        for (std::size_t j = 0; j < n; ++j) {
            const double column = start + point.moveColumn[1] * rolls[j] + yawMove;
            const double ax = (column + dx) / scale, bx = (column - dx) / scale;
            if (!(ax >= 0 && bx >= 0 && ax < right && bx < right)) continue;
            const int ix = static_cast<int>(ax), jx = static_cast<int>(bx);
            if (!landClear[ix] || !waterClear[jx]) continue;
            const double fx = ax - ix, gx = bx - jx;
            const std::uint8_t* p = landRow + ix;
            const double top = p[0] + fx * (p[1] - p[0]);
            const double low = p[width] + fx * (p[width + 1] - p[width]);
            const std::uint8_t* q = waterRow + jx;
            const double wtop = q[0] + gx * (q[1] - q[0]);
            const double wlow = q[width] + gx * (q[width + 1] - q[width]);
            const double contrast = std::clamp(
                sign * ((top + fy * (low - top)) - (wtop + gy * (wlow - wtop))), -kContrastCap, kContrastCap);
            TScore& score = scores[j];
            score.sum += contrast;
            ++score.clear;
            score.halfSum[half] += contrast;
            ++score.halfClear[half];
        }
    }
}

// Where the strongest edge lies along each clear point's normal (pixels,
// towards the land positive), with the points moved by p; NaN where no edge
// shows.
std::vector<double> EdgeOffsets(const std::vector<TCoastPoint>& points,
                                const TSampler& picture,
                                const TCoarsePicture& cloud,
                                double sign,
                                const TParameters& p) {
    std::vector<double> offsets(points.size(), NAN);
    for (std::size_t i = 0; i < points.size(); ++i) {
        const TCoastPoint& point = points[i];
        const double column = point.MovedColumn(p);
        const double line = point.MovedLine(p);
        if (!cloud.Clear(column, line)) continue;
        constexpr int kSteps = static_cast<int>(2 * kErrorReach / kErrorStep) + 1;
        std::array<double, kSteps> contrast{};
        int bestStep = -1;
        for (int k = 0; k < kSteps; ++k) {
            const double t = -kErrorReach + k * kErrorStep;
            const double cx = column + t * point.normalColumn, cy = line + t * point.normalLine;
            const double lx = cx + kFineReach * point.normalColumn,
                         ly = cy + kFineReach * point.normalLine;
            const double wx = cx - kFineReach * point.normalColumn,
                         wy = cy - kFineReach * point.normalLine;
            contrast[static_cast<std::size_t>(k)] = -1e9;
            if (!picture.Inside(lx, ly) || !picture.Inside(wx, wy)) continue;
            contrast[static_cast<std::size_t>(k)] = sign * (picture.At(lx, ly) - picture.At(wx, wy));
            if (bestStep < 0 || contrast[static_cast<std::size_t>(k)] >
                                    contrast[static_cast<std::size_t>(bestStep)])
                bestStep = k;
        }
        // Only where there is an edge to find.
        if (bestStep < 0 || contrast[static_cast<std::size_t>(bestStep)] <= 8) continue;
        // The peak between the samples: the vertex of the parabola through
        // the best and its neighbours.
        double at = -kErrorReach + bestStep * kErrorStep;
        if (bestStep > 0 && bestStep + 1 < kSteps) {
            const double a = contrast[static_cast<std::size_t>(bestStep - 1)];
            const double b = contrast[static_cast<std::size_t>(bestStep)];
            const double c = contrast[static_cast<std::size_t>(bestStep + 1)];
            const double curve = a - 2 * b + c;
            if (a > -1e8 && c > -1e8 && curve < 0)
                at += kErrorStep * std::clamp(0.5 * (a - c) / curve, -0.5, 0.5);
        }
        offsets[i] = at;
    }
    return offsets;
}

// Median distance (pixels) from the points to their edges.
double EdgeDistance(const std::vector<double>& offsets) {
    std::vector<double> distances;
    for (double t : offsets)
        if (std::isfinite(t)) distances.push_back(std::fabs(t));
    if (distances.empty()) return NAN;
    std::nth_element(distances.begin(),
                     distances.begin() + static_cast<std::ptrdiff_t>(distances.size() / 2),
                     distances.end());
    return distances[distances.size() / 2];
}

// The mapping's shift in each region of the picture (across the swath in
// `across` parts, along it by regionLines lines): least squares fits to the
// offsets measured along the points' normals, points far off the first fit
// left out in a second round (pixels, column and line), with the count of
// points each region's fit rests on.
struct TRegionShifts {
    int across = 1, regionLines = 1, along = 1;
    std::vector<std::array<double, 2>> shift;
    std::vector<int> points;
    std::size_t RegionOf(const TCoastPoint& point) const {
        const int x =
            std::clamp(static_cast<int>(point.modelColumn / (2 * kModelMiddle) * across), 0, across - 1);
        const int y = std::clamp(static_cast<int>(point.line / regionLines), 0, along - 1);
        return static_cast<std::size_t>(y * across + x);
    }
};
TRegionShifts FitRegionShifts(const std::vector<TCoastPoint>& points,
                              const std::vector<double>& offsets,
                              int height,
                              int across,
                              int regionLines) {
    TRegionShifts fit;
    fit.across = across;
    fit.regionLines = regionLines;
    fit.along = std::max(1, (height + regionLines - 1) / regionLines);
    const std::size_t regions = static_cast<std::size_t>(across * fit.along);
    fit.shift.assign(regions, {0.0, 0.0});
    for (int round = 0; round < 2; ++round) {
        // Normal equations per region, with a small pull towards no shift
        // so that a region whose shores all run one way stays determined.
        std::vector<std::array<double, 5>> sums(regions, {kErrorPull, 0.0, kErrorPull, 0.0, 0.0});
        fit.points.assign(regions, 0);
        for (std::size_t i = 0; i < points.size(); ++i) {
            if (!std::isfinite(offsets[i])) continue;
            const TCoastPoint& point = points[i];
            const std::size_t r = fit.RegionOf(point);
            const double nx = point.normalColumn, ny = point.normalLine;
            // A point's offset t says the edge lies t along the normal, so
            // the mapping puts the shore -t off along it.
            const double s = -offsets[i];
            if (round == 1 &&
                std::fabs(s - nx * fit.shift[r][0] - ny * fit.shift[r][1]) > kErrorOutlier)
                continue;
            std::array<double, 5>& a = sums[r];
            a[0] += nx * nx;
            a[1] += nx * ny;
            a[2] += ny * ny;
            a[3] += nx * s;
            a[4] += ny * s;
            ++fit.points[r];
        }
        for (std::size_t r = 0; r < regions; ++r) {
            const std::array<double, 5>& a = sums[r];
            const double det = a[0] * a[2] - a[1] * a[1];
            fit.shift[r] = {(a[2] * a[3] - a[1] * a[4]) / det, (a[0] * a[4] - a[1] * a[3]) / det};
        }
    }
    return fit;
}

// The error that remains in the mapping: each point's distance to its edge
// mixes it with the edge's own scatter (noise, shores a few hundred metres
// off in the shoreline data, mixed pixels), which a median of distances
// counts as error. The mapping's error is smooth over the picture, so it is
// taken as one shift per region (a quarter of the swath by kErrorRegionLines
// lines); the result is the median over the points of their region's shift
// (pixels).
double RemainingError(const std::vector<TCoastPoint>& points,
                      const std::vector<double>& offsets,
                      int height) {
    const TRegionShifts fit = FitRegionShifts(points, offsets, height, 4, kErrorRegionLines);
    std::vector<double> errors;
    for (std::size_t i = 0; i < points.size(); ++i)
        if (std::isfinite(offsets[i])) {
            const std::array<double, 2>& shift = fit.shift[fit.RegionOf(points[i])];
            errors.push_back(std::hypot(shift[0], shift[1]));
        }
    if (errors.empty()) return NAN;
    std::nth_element(errors.begin(),
                     errors.begin() + static_cast<std::ptrdiff_t>(errors.size() / 2),
                     errors.end());
    return errors[errors.size() / 2];
}

// How well the clear shores fix the estimate where no shore is clear: the
// estimate's uncertainty (from how the clear points' edges move with each
// offset, and their scatter about it) carried to every shore point on the
// picture, clouded or not; the median and 95th percentile of how far it
// moves them (pixels). Large when the clear coast lies in one small part of the
// picture, or its shores all run one way: a trade of time against yaw
// that fits them moves the outlines elsewhere.
struct TExtrapolation {
    double median = INFINITY, p95 = INFINITY;
};
TExtrapolation Extrapolation(const std::vector<TCoastPoint>& points, const std::vector<double>& offsets) {
    std::array<std::array<double, 3>, 3> information{};
    std::vector<double> scatter;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (!std::isfinite(offsets[i])) continue;
        const TCoastPoint& point = points[i];
        std::array<double, 3> g{};
        for (std::size_t k = 0; k < 3; ++k)
            g[k] = point.normalColumn * point.moveColumn[k] + point.normalLine * point.moveLine[k];
        for (std::size_t a = 0; a < 3; ++a)
            for (std::size_t b = 0; b < 3; ++b)
                information[a][b] += g[a] * g[b] / kCorrelatedPoints;
        scatter.push_back(std::fabs(offsets[i]));
    }
    if (scatter.size() < 10) return {};
    std::nth_element(scatter.begin(),
                     scatter.begin() + static_cast<std::ptrdiff_t>(scatter.size() / 2),
                     scatter.end());
    const double sigma = std::max(kLeastScatter, 1.4826 * scatter[scatter.size() / 2]);
    // The covariance: sigma² times the inverse of the information.
    const auto& m = information;
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    if (!(det > 0)) return {};
    std::array<std::array<double, 3>, 3> covariance{};
    for (std::size_t a = 0; a < 3; ++a)
        for (std::size_t b = 0; b < 3; ++b) {
            const std::size_t a1 = (a + 1) % 3, a2 = (a + 2) % 3, b1 = (b + 1) % 3, b2 = (b + 2) % 3;
            covariance[b][a] = sigma * sigma * (m[a1][b1] * m[a2][b2] - m[a1][b2] * m[a2][b1]) / det;
        }
    std::vector<double> moves;
    moves.reserve(points.size());
    for (const TCoastPoint& point : points) {
        double variance = 0;
        for (const std::array<double, 3>* move : {&point.moveColumn, &point.moveLine})
            for (std::size_t a = 0; a < 3; ++a)
                for (std::size_t b = 0; b < 3; ++b)
                    variance += (*move)[a] * covariance[a][b] * (*move)[b];
        moves.push_back(std::sqrt(std::max(variance, 0.0)));
    }
    if (moves.empty()) return {};
    const std::size_t high = std::min(moves.size() - 1, static_cast<std::size_t>(0.95 * moves.size()));
    std::nth_element(moves.begin(), moves.begin() + static_cast<std::ptrdiff_t>(high), moves.end());
    const double p95 = moves[high];
    std::nth_element(moves.begin(),
                     moves.begin() + static_cast<std::ptrdiff_t>(moves.size() / 2),
                     moves.begin() + static_cast<std::ptrdiff_t>(high));
    return {moves[moves.size() / 2], p95};
}

// Each point's clamped land-water contrast with the points moved by p (as
// Score sums them); NaN where either sample is clouded or off the picture.
std::vector<double> PointContrasts(const std::vector<TCoastPoint>& points,
                                   const TSampler& picture,
                                   const TCoarsePicture& cloud,
                                   double sign,
                                   const TParameters& p) {
    std::vector<double> contrasts(points.size(), NAN);
    for (std::size_t i = 0; i < points.size(); ++i) {
        const TCoastPoint& point = points[i];
        const double column = point.MovedColumn(p);
        const double line = point.MovedLine(p);
        const double dx = point.normalColumn * kFineReach, dy = point.normalLine * kFineReach;
        const double lx = column + dx, ly = line + dy, wx = column - dx, wy = line - dy;
        if (!cloud.Clear(lx, ly) || !cloud.Clear(wx, wy)) continue;
        if (!picture.Inside(lx, ly) || !picture.Inside(wx, wy)) continue;
        contrasts[i] = std::clamp(sign * (picture.At(lx, ly) - picture.At(wx, wy)),
                                  -kContrastCap,
                                  kContrastCap);
    }
    return contrasts;
}

// The mean and standard deviation of to - from over the points where both are
// finite, and how many those are.
struct TDifference {
    double mean = 0;
    double deviation = 0;
    int count = 0;
};

TDifference DifferenceOf(const std::vector<double>& from, const std::vector<double>& to) {
    double sum = 0, squares = 0;
    int n = 0;
    for (std::size_t i = 0; i < from.size(); ++i) {
        if (!std::isfinite(from[i]) || !std::isfinite(to[i])) continue;
        const double d = to[i] - from[i];
        sum += d;
        squares += d * d;
        ++n;
    }
    TDifference result;
    result.count = n;
    if (n == 0) return result;
    result.mean = sum / n;
    result.deviation = std::sqrt(std::max(0.0, squares / n - result.mean * result.mean));
    return result;
}

// The band of lines (kBandLines across the whole swath) that fits best
// farthest from the match's time: each band with clear points enough is
// matched on its own at times within kBandReach of the match's (roll and
// yaw as matched), and its best time counts only when its contrasts stand
// above those at the match's time (point by point, neighbouring points
// counted as correlated, as the ridge walk counts them) and at least double
// them. A pass
// whose line times jump part way fits one part and leaves the other off.
struct TBandTime {
    double seconds = 0; // the band's best time less the match's
    int first = 0, last = 0;
};
TBandTime FarthestBandTime(const std::vector<TCoastPoint>& points,
                           const TSampler& picture,
                           const TCoarsePicture& cloud,
                           double sign,
                           const TParameters& best,
                           int height) {
    TBandTime farthest;
    const int bands = std::max(1, (height + kBandLines - 1) / kBandLines);
    std::vector<std::vector<TCoastPoint>> banded(static_cast<std::size_t>(bands));
    for (const TCoastPoint& point : points)
        banded[static_cast<std::size_t>(std::clamp(static_cast<int>(point.line / kBandLines), 0, bands - 1))]
            .push_back(point);
    const int steps = static_cast<int>(std::lround(kBandReach / kBandStep));
    for (int b = 0; b < bands; ++b) {
        const std::vector<TCoastPoint>& band = banded[static_cast<std::size_t>(b)];
        const std::vector<double> atMatch = PointContrasts(band, picture, cloud, sign, best);
        if (std::count_if(atMatch.begin(), atMatch.end(), [](double c) { return std::isfinite(c); }) <
            kLeastBandPoints)
            continue;
        double bestGain = 0, bestTime = 0;
        for (int k = -steps; k <= steps; ++k) {
            if (k == 0) continue;
            TParameters q = best;
            q[0] += k * kBandStep;
            const TDifference gain =
                DifferenceOf(atMatch, PointContrasts(band, picture, cloud, sign, q));
            if (gain.count < kLeastBandPoints) continue;
            if (!(gain.mean > kBandDistinct * gain.deviation * std::sqrt(kCorrelatedPoints / gain.count)))
                continue;
            if (gain.mean > bestGain) bestGain = gain.mean, bestTime = k * kBandStep;
        }
        // A band off by a jump lies off its edges at the match's time, and
        // on them at its own: its contrasts at least double there, and by
        // kBandGain at least (a band on cloud the cloud test let through
        // gains nothing anywhere).
        double atMatchSum = 0;
        int atMatchCount = 0;
        for (double c : atMatch)
            if (std::isfinite(c)) atMatchSum += c, ++atMatchCount;
        if (bestGain < std::max(kBandGain, atMatchSum / atMatchCount)) continue;
        if (std::fabs(bestTime) > std::fabs(farthest.seconds)) {
            farthest.seconds = bestTime;
            farthest.first = b * kBandLines;
            farthest.last = std::min(height, (b + 1) * kBandLines) - 1;
        }
    }
    return farthest;
}


// How far the offsets may move the shores elsewhere while the clear coast
// cannot tell them from the best: along each offset in turn, the other two
// following as the clear points' edges ask (least squares, linearised), the
// candidates walked outwards until their contrasts fall clearly below the
// best's (point by point, neighbouring points counted as correlated); the
// 95th percentile over all shore points, clouded or not, of how far the
// farthest such candidate moves them from the best (pixels). A ridge of
// near-equal matches - clear coast in one half of the swath or at one end
// of the pass, where a trade of time against yaw fits it - shows here as a
// bias the estimate's scatter does not.
double RidgeSpread(const std::vector<TCoastPoint>& points,
                   const std::vector<TCoastPoint>& allPoints,
                   const std::vector<double>& offsets,
                   const TSampler& picture,
                   const TCoarsePicture& cloud,
                   double sign,
                   const TParameters& best) {
    std::array<std::array<double, 3>, 3> information{};
    int used = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (!std::isfinite(offsets[i])) continue;
        const TCoastPoint& point = points[i];
        std::array<double, 3> g{};
        for (std::size_t k = 0; k < 3; ++k)
            g[k] = point.normalColumn * point.moveColumn[k] + point.normalLine * point.moveLine[k];
        for (std::size_t a = 0; a < 3; ++a)
            for (std::size_t b = 0; b < 3; ++b)
                information[a][b] += g[a] * g[b];
        ++used;
    }
    if (used < 10) return INFINITY;
    const std::vector<double> bestContrasts = PointContrasts(points, picture, cloud, sign, best);
    double spread = 0;
    for (std::size_t k = 0; k < 3; ++k) {
        // The other two offsets' change per unit of offset k.
        const std::size_t a = (k + 1) % 3, b = (k + 2) % 3;
        const double det = information[a][a] * information[b][b] - information[a][b] * information[b][a];
        if (!(det > 0)) return INFINITY;
        TParameters follow{};
        follow[k] = 1.0;
        follow[a] = -(information[b][b] * information[a][k] - information[a][b] * information[b][k]) / det;
        follow[b] = -(information[a][a] * information[b][k] - information[b][a] * information[a][k]) / det;
        for (double direction : {-1.0, 1.0}) {
            TParameters farthest{};
            for (int step = 1; step <= kRidgeSteps; ++step) {
                TParameters q = best, d{};
                for (std::size_t j = 0; j < 3; ++j) {
                    d[j] = direction * step * kRidgeStep[k] * follow[j];
                    q[j] += d[j];
                }
                const TDifference drop =
                    DifferenceOf(PointContrasts(points, picture, cloud, sign, q), bestContrasts);
                if (drop.count < 10) break;
                if (drop.mean > kRidgeDistinct * drop.deviation * std::sqrt(kCorrelatedPoints / drop.count))
                    break;
                farthest = d;
            }
            std::vector<double> moves;
            moves.reserve(allPoints.size());
            for (const TCoastPoint& point : allPoints) {
                double dc = 0, dl = 0;
                for (std::size_t j = 0; j < 3; ++j) {
                    dc += point.moveColumn[j] * farthest[j];
                    dl += point.moveLine[j] * farthest[j];
                }
                moves.push_back(std::hypot(dc, dl));
            }
            if (moves.empty()) continue;
            const std::size_t high =
                std::min(moves.size() - 1, static_cast<std::size_t>(0.95 * moves.size()));
            std::nth_element(moves.begin(), moves.begin() + static_cast<std::ptrdiff_t>(high), moves.end());
            spread = std::max(spread, moves[high]);
        }
    }
    return spread;
}

std::vector<TCoastPoint> Thin(const std::vector<TCoastPoint>& points, std::size_t most) {
    if (points.size() <= most) return points;
    std::vector<TCoastPoint> kept;
    kept.reserve(most);
    const double stride = static_cast<double>(points.size()) / most;
    for (std::size_t i = 0; i < most; ++i)
        kept.push_back(points[static_cast<std::size_t>(i * stride)]);
    return kept;
}

// Coordinate-wise search with halving steps from p; returns the best score.
double Refine(const std::vector<TCoastPoint>& points,
              const TSampler& picture,
              const TCoarsePicture& cloud,
              double scale,
              double reach,
              double sign,
              const TParameters& limits,
              TParameters& p,
              TParameters steps,
              int halvings) {
    double best = Score(points, picture, cloud, scale, reach, sign, p).sum;
    // The offsets scored so far: a move back to one of them (the search
    // often steps back to where it came from) takes its score as it was.
    std::vector<std::pair<TParameters, double>> scored = {{p, best}};
    const auto scoreOf = [&](const TParameters& q) {
        for (const auto& [at, value] : scored)
            if (at == q) return value;
        const double value = Score(points, picture, cloud, scale, reach, sign, q).sum;
        scored.push_back({q, value});
        return value;
    };
    // Moves along each offset, and along the diagonals of time and yaw,
    // which move the lines of one side of the swath alike.
    static constexpr std::array<std::array<double, 3>, 10> kMoves = {{{1, 0, 0},
                                                                      {-1, 0, 0},
                                                                      {0, 1, 0},
                                                                      {0, -1, 0},
                                                                      {0, 0, 1},
                                                                      {0, 0, -1},
                                                                      {1, 0, 1},
                                                                      {-1, 0, -1},
                                                                      {1, 0, -1},
                                                                      {-1, 0, 1}}};
    for (int h = 0; h <= halvings; ++h) {
        bool moved = true;
        for (int round = 0; moved && round < 24; ++round) {
            moved = false;
            for (const auto& move : kMoves) {
                TParameters q = p;
                for (std::size_t k = 0; k < 3; ++k)
                    q[k] = std::clamp(q[k] + move[k] * steps[k], -limits[k], limits[k]);
                const double s = scoreOf(q);
                if (s > best) {
                    best = s;
                    p = q;
                    moved = true;
                }
            }
        }
        for (double& s : steps)
            s /= 2;
    }
    return best;
}

// A fixed spread of offsets over the search box (a low-discrepancy
// sequence), for the distribution of scores at unrelated offsets.
std::vector<TParameters> SpreadOffsets(const TParameters& limits, int count) {
    std::vector<TParameters> offsets;
    for (int i = 1; i <= count; ++i) {
        const double u = std::fmod(i * 0.6180339887498949, 1.0);
        const double v = std::fmod(i * 0.7548776662466927, 1.0);
        const double w = std::fmod(i * 0.5698402909980532, 1.0);
        offsets.push_back({(2 * u - 1) * limits[0], (2 * v - 1) * limits[1], (2 * w - 1) * limits[2]});
    }
    return offsets;
}

std::string Estimate(const TParameters& p) {
    return FormatText("time %+.2f s, roll %+.2f degrees, yaw %+.2f degrees", p[0], p[1], p[2]);
}

} // namespace

double SunElevationDegrees(double dayCount, double latitude, double longitude) {
    constexpr double kDegree = 3.14159265358979323846 / 180.0;
    // Days from 2000-01-01 12:00 UTC (day count 36526.5).
    const double d = dayCount - 36526.5;
    const double meanAnomaly = (357.529 + 0.98560028 * d) * kDegree;
    const double meanLongitude = 280.459 + 0.98564736 * d;
    const double eclipticLongitude =
        (meanLongitude + 1.915 * std::sin(meanAnomaly) + 0.020 * std::sin(2 * meanAnomaly)) *
        kDegree;
    const double obliquity = (23.439 - 0.00000036 * d) * kDegree;
    const double rightAscension = std::atan2(std::cos(obliquity) * std::sin(eclipticLongitude),
                                             std::cos(eclipticLongitude));
    const double declination = std::asin(std::sin(obliquity) * std::sin(eclipticLongitude));
    const double siderealDegrees = 280.46061837 + 360.98564736629 * d;
    const double hourAngle = siderealDegrees * kDegree + longitude * kDegree - rightAscension;
    const double phi = latitude * kDegree;
    return std::asin(std::sin(phi) * std::sin(declination) +
                     std::cos(phi) * std::cos(declination) * std::cos(hourAngle)) /
           kDegree;
}

TAlignmentResult AlignPass(TMapMeteor& locator,
                           TDeFishMapping& mapping,
                           const TCoastline& coast,
                           const TAlignmentPicture& picture,
                           TDiagnosticsLog& log,
                           const TAlignmentOptions& options) {
    TAlignmentResult result;
    const auto decline = [&](TAlignmentVerdict verdict, const std::string& text) {
        result.verdict = verdict;
        log.Add("Alignment: " + text);
        return result;
    };
    const TLocationGrid& grid = locator.LocationGrid();
    const TExtBitmap* reference = picture.nearInfrared ? picture.nearInfrared : picture.thermal;
    if (!locator.FitCompleted() || grid.size() < 3 || reference == nullptr)
        return decline(TAlignmentVerdict::NotEnoughCoast,
                       "not enough clear coast (the pass is not located or has no picture to "
                       "match)");
    const int width = reference->Width(), height = reference->Height();
    const auto usable = [&](const TExtBitmap* b) {
        return b && b->PixelFormat() == TPixelFormat::pf8bit && b->Width() == width &&
               b->Height() == height;
    };
    if (!usable(reference) || height != static_cast<int>(grid.size()) ||
        (picture.thermal && !usable(picture.thermal)) ||
        (picture.nearInfrared && !usable(picture.nearInfrared)) ||
        (picture.visible && !usable(picture.visible)) ||
        (picture.shortWave && !usable(picture.shortWave)))
        return decline(TAlignmentVerdict::NotEnoughCoast,
                       "not enough clear coast (the channels do not have the located picture's "
                       "size)");
    if (width < 64 || height < 64)
        return decline(TAlignmentVerdict::NotEnoughCoast,
                       height < 64 ? FormatText("not enough clear coast (the pass has %d lines, "
                                                "fewer than the 64 the alignment needs)",
                                                height)
                                   : FormatText("not enough clear coast (the picture has %d "
                                                "columns, fewer than the 64 the alignment needs)",
                                                width));

    // Day or night region by region (tiles of kCloudTile blocks), from the
    // sun's elevation at the region's middle at the time its lines were
    // scanned; in twilight (and without a time) from the near-infrared
    // picture's own light there.
    const int blocksX = width / kBlock, blocksY = height / kBlock;
    const int tilesX = (blocksX + kCloudTile - 1) / kCloudTile;
    const int tilesY = (blocksY + kCloudTile - 1) / kCloudTile;
    const int tilePixels = kCloudTile * kBlock;
    const bool thermalAtNight = picture.thermal != nullptr;
    // 68 tells cloud by its cold by day too; 67 gets sunlight then.
    const bool thermalByDay = picture.thermal != nullptr && picture.thermalChannel != 67;
    std::vector<TRegionLight> light(static_cast<std::size_t>(tilesX) * tilesY, TRegionLight::Unused);
    std::array<int, 3> regions{}; // day, night, unused
    std::vector<double> sunOf(light.size(), NAN);
    double sunLow = 90, sunHigh = -90;
    int twilight = 0;
    for (int ty = 0; ty < tilesY; ++ty)
        for (int tx = 0; tx < tilesX; ++tx) {
            const int x0 = tx * tilePixels, y0 = ty * tilePixels;
            const int x1 = std::min(width, x0 + tilePixels), y1 = std::min(height, y0 + tilePixels);
            const int line = (y0 + y1) / 2;
            const auto& across = grid[static_cast<std::size_t>(line)];
            const std::size_t sample = std::min(
                across.size() - 1,
                static_cast<std::size_t>(std::lround(0.5 * (x0 + x1) / (width - 1) * (across.size() - 1))));
            const double sun =
                locator.PassStart() > 0
                    ? SunElevationDegrees(locator.PassStart() + locator.LinePeriodDays() * line,
                                          across[sample].latitude,
                                          across[sample].longitude)
                    : NAN;
            bool day = false;
            if (std::isfinite(sun) && std::fabs(sun) >= kTwilightDegrees) {
                day = sun > 0;
            } else {
                ++twilight;
                if (picture.nearInfrared) {
                    std::vector<int> counts;
                    for (int y = y0; y < y1; y += 8)
                        for (int x = x0; x < x1; x += 8)
                            counts.push_back(picture.nearInfrared->ScanLine(y)[x]);
                    day = Percentile(counts, 0.5) >= kDaylightCount;
                }
            }
            if (std::isfinite(sun)) sunLow = std::min(sunLow, sun), sunHigh = std::max(sunHigh, sun);
            sunOf[static_cast<std::size_t>(ty) * tilesX + tx] = sun;
            TRegionLight& here = light[static_cast<std::size_t>(ty) * tilesX + tx];
            here = day && picture.nearInfrared ? TRegionLight::Day
                   : !day && thermalAtNight    ? TRegionLight::Night
                                               : TRegionLight::Unused;
            ++regions[static_cast<std::size_t>(here)];
        }
    const auto regionsText = [](int n) { return FormatText(n == 1 ? "%d region" : "%d regions", n); };
    std::string channels =
        sunLow <= sunHigh
            ? FormatText("sun %.0f to %.0f degrees above the horizon", sunLow, sunHigh)
            : std::string("no time for the sun");
    if (sunLow <= sunHigh && sunHigh < 0)
        channels = FormatText("sun %.0f to %.0f degrees below the horizon", -sunHigh, -sunLow);
    else if (sunLow <= sunHigh && sunLow < 0)
        channels = FormatText("sun %.0f degrees below to %.0f above the horizon", -sunLow, sunHigh);
    if (twilight > 0) channels += ", " + regionsText(twilight) + " in twilight, judged by the picture's own light";
    const std::string thermalName = FormatText("channel %d", picture.thermalChannel);
    if (regions[0] > 0) {
        channels += "; day in " + regionsText(regions[0]) + ": channel 65 matched, cloud where ";
        if (picture.visible) {
            channels += "channel 64 is brighter";
            if (picture.shortWave) channels += " (not where channel 66 is dark: snow, ice)";
            if (thermalByDay) channels += " or " + thermalName + " colder";
        } else if (thermalByDay) {
            channels += thermalName + " is colder";
        } else {
            channels += "channel 65 is brighter";
        }
        channels += " than its region";
    }
    if (regions[1] > 0)
        channels += "; night in " + regionsText(regions[1]) + ": " + thermalName +
                    " matched, cloud where colder than its region";
    if (regions[2] > 0)
        channels += "; " + regionsText(regions[2]) + " not matched (night, no thermal channel)";
    result.channels = channels;
    result.night = regions[1] > regions[0];
    if (regions[0] == 0 && regions[1] == 0)
        return decline(TAlignmentVerdict::NotEnoughCoast,
                       "not enough clear coast (a night pass without a thermal channel; " +
                           channels + ")");

    // The picture matched: channel 65 where it is day, the thermal channel
    // turned over (land colder, so brighter) where it is night, so that land
    // is brighter than water everywhere.
    std::vector<std::uint8_t> dayTiles(light.size()), nightTiles(light.size());
    for (std::size_t t = 0; t < light.size(); ++t) {
        dayTiles[t] = light[t] == TRegionLight::Day;
        nightTiles[t] = light[t] == TRegionLight::Night;
    }
    TExtBitmap composite;
    const TExtBitmap* matchedPicture = regions[1] == 0 ? picture.nearInfrared : picture.thermal;
    double sign = regions[1] == 0 ? 1.0 : -1.0;
    if (regions[0] > 0 && regions[1] > 0) {
        composite.Reset(width, height, TPixelFormat::pf8bit);
        for (int y = 0; y < height; ++y) {
            std::uint8_t* out = composite.ScanLine(y);
            const std::uint8_t* nir = picture.nearInfrared->ScanLine(y);
            const std::uint8_t* ir = picture.thermal->ScanLine(y);
            const std::size_t row = static_cast<std::size_t>(std::min(y / tilePixels, tilesY - 1)) * tilesX;
            for (int tx = 0; tx < tilesX; ++tx) {
                const int x0 = tx * tilePixels;
                const int x1 = tx + 1 == tilesX ? width : std::min(width, x0 + tilePixels);
                if (light[row + static_cast<std::size_t>(tx)] == TRegionLight::Night)
                    for (int x = x0; x < x1; ++x)
                        out[x] = static_cast<std::uint8_t>(255 - ir[x]);
                else
                    std::copy(nir + x0, nir + x1, out + x0);
            }
        }
        matchedPicture = &composite;
        sign = 1.0;
    }
    const TExtBitmap& matched = *matchedPicture;
    std::vector<TCloudChannel> tests;
    if (regions[0] > 0) {
        if (picture.visible) {
            std::vector<int> clearest(light.size());
            for (std::size_t t = 0; t < light.size(); ++t)
                clearest[t] = ClearestVisible(sunOf[t]);
            tests.push_back({picture.visible, TCloudTest::BrightVisible, dayTiles, picture.shortWave, clearest});
        }
        if (thermalByDay) tests.push_back({picture.thermal, TCloudTest::ColdThermal, dayTiles});
        // Channel 65 tells cloud only when nothing else does: clear bright
        // ground (sand, snow) looks like cloud in it.
        if (tests.empty())
            tests.push_back({picture.nearInfrared, TCloudTest::BrightNearInfrared, dayTiles});
    }
    if (regions[1] > 0) tests.push_back({picture.thermal, TCloudTest::ColdThermal, nightTiles});

    const TCoarsePicture coarse = MakeCoarse(matched, tests, light);
    const TSampler fine(matched.ScanLine(0),
                        width,
                        height,
                        height > 1 ? matched.ScanLine(1) - matched.ScanLine(0) : width);
    const TSampler blocks(coarse.means.data(), coarse.width, coarse.height, coarse.width);

    // The picture as written: not turned, not geometry-corrected.
    TDeFishMapping written = mapping;
    PrepareForPicture(written, false, width, height);
    std::vector<TCoastPoint> points = CoastPoints(coast, written, grid, width, height);
    const TMotionModel motion(locator, written, height);
    for (TCoastPoint& point : points)
        motion.Fill(point);
    const std::vector<TCoastPoint> finePoints = Thin(points, kFinePoints);
    const std::vector<TCoastPoint> candidatePoints = Thin(points, kCandidatePoints);
    // The coarse picture's samples lie 8 pixels from the shore: only the
    // shores of islands and lakes wide enough for that.
    std::vector<TCoastPoint> wide;
    for (const TCoastPoint& point : points)
        if (point.areaKm2 >= kLeastCoarseArea) wide.push_back(point);
    const std::vector<TCoastPoint> coarsePoints = Thin(wide, kCoarsePoints);

    // The coarse grid covers the range asked for; the refinement and the
    // offsets unrelated to the match reach beyond it.
    const TParameters range = {
        options.timeRangeSeconds, options.rollRangeDegrees, options.yawRangeDegrees};
    const TParameters limits = {
        range[0] + kSearchBeyond[0], range[1] + kSearchBeyond[1], range[2] + kSearchBeyond[2]};
    const double scale = kBlock;
    // Coarse: time and roll on a grid (yaw moves the swath's edges only);
    // the few best and distinct cells then get yaw and a refinement of all
    // three, and the best of them a fine refinement on the full picture.
    struct TCell {
        TParameters p;
        double score;
        int clear;
    };
    std::vector<TCell> cells;
    const std::vector<TCoastPoint> gridPoints = Thin(wide, kGridPoints);
    const auto steps = [](double limit, double step) {
        return std::max(1, static_cast<int>(std::ceil(limit / step)));
    };
    const int timeSteps = steps(range[0], kCoarseTimeStep);
    const int rollSteps = steps(range[1], kCoarseRollStep);
    const int yawSteps = steps(range[2], kCoarseYawStep);
    // All rolls of a time and yaw at once (ScoreRolls), the cells in the
    // order time, roll, yaw.
    std::vector<double> rolls;
    for (int j = -rollSteps; j <= rollSteps; ++j)
        rolls.push_back(range[1] * j / rollSteps);
    const std::size_t yaws = static_cast<std::size_t>(2 * yawSteps + 1);
    cells.resize(static_cast<std::size_t>(2 * timeSteps + 1) * rolls.size() * yaws);
    std::vector<TScore> rollScores;
    for (int i = -timeSteps; i <= timeSteps; ++i)
        for (int k = -yawSteps; k <= yawSteps; ++k) {
            const double time = range[0] * i / timeSteps, yaw = range[2] * k / yawSteps;
            ScoreRolls(gridPoints, coarse, kCoarseReach, sign, time, rolls, yaw, rollScores);
            for (std::size_t j = 0; j < rolls.size(); ++j)
                cells[(static_cast<std::size_t>(i + timeSteps) * rolls.size() + j) * yaws +
                      static_cast<std::size_t>(k + yawSteps)] = {
                    {time, rolls[j], yaw}, rollScores[j].sum, rollScores[j].clear};
        }
    // Offsets that move much of the coast off the picture (or into cloud)
    // score less for having fewer points, not for matching worse; and at
    // a wrong offset the shores may land on clear ground where the true
    // ones lie under cloud, so the cells are not ranked by their sum (nor
    // kept only when they hold most of the points) but by the sum over the
    // square root of their points: a match's standing above noise. Cells
    // with very few points (a tenth of the most, or 20) count as having
    // more, so that a few lucky points do not rank first.
    int mostClear = 0;
    for (const TCell& cell : cells)
        mostClear = std::max(mostClear, cell.clear);
    for (TCell& cell : cells) {
        const int counted = std::max(cell.clear, mostClear / 8);
        cell.score = cell.clear >= std::max(kLeastCellPoints, mostClear / 20)
                         ? cell.score / std::sqrt(static_cast<double>(counted))
                         : -1e300;
    }
    std::sort(cells.begin(), cells.end(), [](const TCell& x, const TCell& y) {
        return x.score > y.score;
    });
    std::vector<TParameters> starts;
    for (const TCell& cell : cells) {
        const bool near = std::any_of(starts.begin(), starts.end(), [&](const TParameters& q) {
            return std::fabs(q[0] - cell.p[0]) < 0.6 && std::fabs(q[1] - cell.p[1]) < 0.6 &&
                   std::fabs(q[2] - cell.p[2]) < 0.6;
        });
        if (!near) starts.push_back(cell.p);
        if (starts.size() == kCandidates) break;
    }
    TParameters best = {0, 0, 0};
    double bestScore = -1e300;
    std::vector<TParameters> refined; // where the starts' coarse refinements ended
    for (TParameters start : starts) {
        TParameters here = start;
        Refine(coarsePoints,
               blocks,
               coarse,
               scale,
               kCoarseReach,
               sign,
               limits,
               here,
               {0.125, 0.125, 0.125},
               1);
        // A start whose coarse refinement ends where an earlier one's did
        // would end on the full picture as that one did, with its score: it
        // changes nothing and is not refined again.
        if (std::find(refined.begin(), refined.end(), here) != refined.end()) continue;
        refined.push_back(here);
        // The candidates are told apart on the full picture.
        const double startScore = Refine(
            candidatePoints, fine, coarse, 1.0, kFineReach, sign, limits, here, {0.1, 0.05, 0.1}, 0);
        if (startScore > bestScore) bestScore = startScore, best = here;
    }
    // Fine: the full picture, from the best candidate.
    Refine(finePoints, fine, coarse, 1.0, kFineReach, sign, limits, best, {0.025, 0.0125, 0.025}, 1);
    const TScore final = Score(finePoints, fine, coarse, 1.0, kFineReach, sign, best);
    // The match must stand out from the matches a few pixels away along
    // each offset.
    double rival = -1e300;
    for (std::size_t k = 0; k < 3; ++k)
        for (double direction : {-1.0, 1.0}) {
            TParameters q = best;
            q[k] += direction * kDistinctStep[k];
            rival = std::max(rival, Score(finePoints, fine, coarse, 1.0, kFineReach, sign, q).sum);
        }
    result.contrastRatio = rival > 0 ? final.sum / rival : (final.sum > 0 ? 1e9 : 0);
    // ... and from the distribution of matches at unrelated offsets: those
    // of a spread over the search box that lie well away from it.
    std::array<std::vector<double>, 3> unrelated; // all, left half, right half
    for (const TParameters& q : SpreadOffsets(limits, kUnrelatedOffsets)) {
        if (std::fabs(q[0] - best[0]) < kUnrelatedApart[0] &&
            std::fabs(q[1] - best[1]) < kUnrelatedApart[1])
            continue;
        const TScore u = Score(finePoints, fine, coarse, 1.0, kFineReach, sign, q);
        unrelated[0].push_back(u.sum);
        unrelated[1].push_back(u.halfSum[0]);
        unrelated[2].push_back(u.halfSum[1]);
    }
    const auto significance = [](const std::vector<double>& values, double score) {
        if (values.size() < 2) return 0.0;
        double mean = 0, spread = 0;
        for (double u : values)
            mean += u;
        mean /= static_cast<double>(values.size());
        for (double u : values)
            spread += (u - mean) * (u - mean);
        spread = std::sqrt(spread / static_cast<double>(values.size() - 1));
        return spread > 0 ? (score - mean) / spread : 0.0;
    };
    result.significance = significance(unrelated[0], final.sum);
    const std::vector<double> offsets = EdgeOffsets(finePoints, fine, coarse, sign, best);
    // The halves that hold enough of the coast the picture shows must each
    // match. A half's share counts the points with a land/water edge within
    // reach: clear points on cloud the cloud test let through (flat, no
    // edge anywhere) say nothing for or against the match, while the shores
    // of a half moved a few pixels off by a trade of time against yaw still
    // have their edge in reach.
    std::array<int, 2> halfShown{};
    for (std::size_t i = 0; i < finePoints.size(); ++i)
        if (std::isfinite(offsets[i])) ++halfShown[finePoints[i].modelColumn < kModelMiddle ? 0 : 1];
    double weakestHalf = 1e9;
    for (std::size_t h = 0; h < 2; ++h)
        if (halfShown[h] >= kLeastHalfShare * (halfShown[0] + halfShown[1]))
            weakestHalf =
                std::min(weakestHalf, significance(unrelated[h + 1], final.halfSum[h]));
    result.halfSignificance = weakestHalf;
    result.coastPixels = final.clear;
    result.errorBeforePx =
        RemainingError(finePoints, EdgeOffsets(finePoints, fine, coarse, sign, {0, 0, 0}), height);
    const double edgeDistance = EdgeDistance(offsets);
    // The remaining error: the regions' shifts where the shores are clear,
    // and the estimate's own uncertainty over all the shores.
    const TExtrapolation spread = Extrapolation(finePoints, offsets);
    result.remainingErrorPx =
        std::hypot(RemainingError(finePoints, offsets, height), std::min(spread.median, 1e3));
    result.extrapolationPx = spread.p95;
    result.estimate = {best[0], best[1], best[2]};

    // A declined match says how far its shores lie from the picture's edges,
    // not a remaining error: the outlines stay where they were located.
    const std::string edges =
        std::isfinite(edgeDistance)
            ? FormatText("the shores %.2f px from the picture's edges, median", edgeDistance)
            : std::string("no clear edge near the shores");
    const std::string error =
        std::isfinite(result.remainingErrorPx)
            ? FormatText("remaining error %.2f px (%s)", result.remainingErrorPx, edges.c_str())
            : std::string("remaining error unknown (no clear edge)");
    const auto evidence = [&](const std::string& stated) {
        return FormatText("%d clear coast pixels, %s; the match %.1f standard deviations above "
                          "those at unrelated offsets (%.1f for the weaker half of the swath), "
                          "%.2f times the best a few pixels away; its uncertainty moves the "
                          "shores up to %.1f px (%s)",
                          result.coastPixels,
                          stated.c_str(),
                          result.significance,
                          std::min(result.halfSignificance, 999.0),
                          result.contrastRatio,
                          std::min(result.extrapolationPx, 999.0),
                          channels.c_str());
    };
    if (final.clear < options.leastCoastPixels)
        return decline(TAlignmentVerdict::NotEnoughCoast,
                       FormatText("not enough clear coast: %d clear coast pixels, at least %d "
                                  "needed (%s)",
                                  final.clear,
                                  options.leastCoastPixels,
                                  channels.c_str()));
    const bool atEdge = std::fabs(best[0]) > limits[0] - kEdgeOfSearch[0] ||
                        std::fabs(best[1]) > limits[1] - kEdgeOfSearch[1] ||
                        std::fabs(best[2]) > limits[2] - kEdgeOfSearch[2];
    if (atEdge)
        return decline(TAlignmentVerdict::NoClearBestMatch,
                       "declined: no clear best match (the best lies at the edge of the "
                       "search: " +
                           Estimate(best) + "); " + evidence(edges));
    if (!(final.sum > 0) || result.significance < kLeastSignificance ||
        result.halfSignificance < kLeastHalfSignificance ||
        result.contrastRatio < kDistinct || !(edgeDistance <= kLargestRemainingError))
        return decline(TAlignmentVerdict::NoClearBestMatch,
                       "declined: no clear best match (best estimate " + Estimate(best) + "); " +
                           evidence(edges));
    if (!(result.extrapolationPx <= kLargestExtrapolation))
        return decline(TAlignmentVerdict::NoClearBestMatch,
                       FormatText("declined: no clear best match (the clear coast does not fix the "
                                  "offsets for the whole picture: within their uncertainty the "
                                  "shores elsewhere may lie %.1f px off; best estimate ",
                                  std::min(result.extrapolationPx, 999.0)) +
                           Estimate(best) + "); " + evidence(edges));
    // Every band of lines with clear shore enough must fit at the match's
    // time: line times that jump part way through the pass leave one part
    // off whatever the offsets.
    const TBandTime band = FarthestBandTime(finePoints, fine, coarse, sign, best, height);
    if (std::fabs(band.seconds) > kLargestBandTime)
        return decline(TAlignmentVerdict::NoClearBestMatch,
                       FormatText("declined: no clear best match (the shores of lines %d-%d fit "
                                  "best %+.2f s from the rest: the line times may jump; best "
                                  "estimate ",
                                  band.first,
                                  band.last,
                                  band.seconds) +
                           Estimate(best) + "); " + evidence(edges));
    const double ridge = RidgeSpread(
        finePoints, Thin(points, kCandidatePoints), offsets, fine, coarse, sign, best);
    if (!(ridge <= kLargestRidgeMove))
        return decline(TAlignmentVerdict::NoClearBestMatch,
                       FormatText("declined: no clear best match (the clear coast does not fix the "
                                  "offsets for the whole picture: matches it cannot tell from the "
                                  "best move the shores elsewhere %.1f px; best estimate ",
                                  std::min(ridge, 999.0)) +
                           Estimate(best) + "); " + evidence(edges));
    const TAttitude refinement = {best[0], best[1], best[2]};
    const TAttitude located = locator.Attitude();
    if (!locator.Relocate(mapping, located + refinement))
        return decline(TAlignmentVerdict::NoClearBestMatch,
                       "declined: the refined attitude could not be located");
    result.accepted = true;
    result.verdict = TAlignmentVerdict::Aligned;
    result.refinement = refinement;
    log.Add("Alignment: aligned: " + Estimate(best) + "; " + evidence(error));
    return result;
}

} // namespace kestrava
