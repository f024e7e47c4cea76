// SPDX-License-Identifier: GPL-3.0-or-later
#include "geo/Alignment.h"

#include "geo/GeoFormat.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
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
// Side of the regions whose own clear surface the cloud test compares
// with, in blocks (256 pixels).
constexpr int kCloudTile = 64;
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
// A best match closer than this to a limit of the search is no estimate:
// the true offsets may lie beyond it.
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
// coast pixels must match on its own, this many standard deviations above
// its matches at unrelated offsets: a match of one half with the other
// half wrong (a trade of time against yaw) is no match.
constexpr double kLeastHalfShare = 0.2;
constexpr double kLeastHalfSignificance = 5.0;
// The middle of the swath, model columns.
constexpr double kModelMiddle = 770.5;
// Coarse cells followed further.
constexpr std::size_t kCandidates = 6;
// Largest edge offset looked for when measuring the remaining error (px).
constexpr double kErrorReach = 4.0;
constexpr double kErrorStep = 0.25;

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
    ColdThermal,       // at night: much colder than the region's warm surface
};

// Block means of the matched picture; a block is cloud when its test
// channel stands out from the clear surface of its own region (tiles of
// kCloudTile blocks, about 256 km), not from one reference for the whole
// pass: a reference taken over the Sahara makes the northern sea "cloud",
// one taken under heavy cloud makes cloud "clear".
struct TCloudChannel {
    const TExtBitmap* channel;
    TCloudTest kind;
};

void MarkCloud(TCoarsePicture& coarse, const TExtBitmap* test, TCloudTest kind);

TCoarsePicture MakeCoarse(const TExtBitmap& matched, const std::vector<TCloudChannel>& tests) {
    TCoarsePicture coarse;
    coarse.width = matched.Width() / kBlock;
    coarse.height = matched.Height() / kBlock;
    const std::size_t cells = static_cast<std::size_t>(coarse.width) * coarse.height;
    coarse.means.assign(cells, 0);
    coarse.clear.assign(cells, 1);
    for (int by = 0; by < coarse.height; ++by) {
        std::array<const std::uint8_t*, kBlock> rows{};
        for (int k = 0; k < kBlock; ++k)
            rows[static_cast<std::size_t>(k)] = matched.ScanLine(by * kBlock + k);
        for (int bx = 0; bx < coarse.width; ++bx) {
            int sum = 0;
            std::uint8_t darkest = 255;
            for (const std::uint8_t* line : rows) {
                const std::uint8_t* row = line + bx * kBlock;
                for (int x = 0; x < kBlock; ++x) {
                    sum += row[x];
                    darkest = std::min(darkest, row[x]);
                }
            }
            const std::size_t cell = static_cast<std::size_t>(by) * coarse.width + bx;
            coarse.means[cell] = static_cast<std::uint8_t>(sum / (kBlock * kBlock));
            // Lost lines and space (a count of 0) carry no data.
            if (darkest == 0) coarse.clear[cell] = 0;
        }
    }
    for (const TCloudChannel& test : tests)
        MarkCloud(coarse, test.channel, test.kind);
    return coarse;
}

void MarkCloud(TCoarsePicture& coarse, const TExtBitmap* test, TCloudTest kind) {
    const std::size_t cells = static_cast<std::size_t>(coarse.width) * coarse.height;
    // Per block the test channel's extreme towards cloud: brightest, or
    // coldest (darkest).
    std::vector<std::uint8_t> extreme(cells, 0);
    const bool cold = kind == TCloudTest::ColdThermal;
    for (int by = 0; by < coarse.height; ++by) {
        std::array<const std::uint8_t*, kBlock> rows{};
        for (int k = 0; k < kBlock; ++k)
            rows[static_cast<std::size_t>(k)] = test->ScanLine(by * kBlock + k);
        for (int bx = 0; bx < coarse.width; ++bx) {
            std::uint8_t most = cold ? 255 : 0;
            for (const std::uint8_t* row : rows) {
                const std::uint8_t* t = row + bx * kBlock;
                for (int x = 0; x < kBlock; ++x)
                    most = cold ? std::min(most, t[x]) : std::max(most, t[x]);
            }
            const std::size_t cell = static_cast<std::size_t>(by) * coarse.width + bx;
            extreme[cell] = most;
            if (most == 0) coarse.clear[cell] = 0;
        }
    }
    // The clear surface of each tile: by day the dark end of the test
    // channel (water and vegetation are dark in 64; in 65 the middle, land),
    // at night its warm end. A tile of mostly cloud takes the clearer of its
    // own and its neighbours' levels.
    const double share = kind == TCloudTest::BrightVisible  ? 0.10
                         : kind == TCloudTest::BrightNearInfrared ? 0.50
                                                                  : 0.90;
    const int margin = kind == TCloudTest::BrightVisible        ? kCloudBrighterVisible
                       : kind == TCloudTest::BrightNearInfrared ? kCloudBrighterNearInfrared
                                                                : kCloudColderCounts;
    const int tilesX = (coarse.width + kCloudTile - 1) / kCloudTile;
    const int tilesY = (coarse.height + kCloudTile - 1) / kCloudTile;
    std::vector<int> level(static_cast<std::size_t>(tilesX) * tilesY, -1);
    for (int ty = 0; ty < tilesY; ++ty)
        for (int tx = 0; tx < tilesX; ++tx) {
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
            if (total >= kCloudTile * kCloudTile / 8)
                level[static_cast<std::size_t>(ty) * tilesX + tx] =
                    HistogramPercentile(histogram, total, share);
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
    for (int by = 0; by < coarse.height; ++by)
        for (int bx = 0; bx < coarse.width; ++bx) {
            const std::size_t cell = static_cast<std::size_t>(by) * coarse.width + bx;
            const int l = used[static_cast<std::size_t>(by / kCloudTile) * tilesX + bx / kCloudTile];
            if (l < 0) {
                coarse.clear[cell] = 0;
                continue;
            }
            const int v = extreme[cell];
            if (cold ? v < l - margin : v > l + margin) coarse.clear[cell] = 0;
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

    for (const TCoastRing& ring : coast.rings) {
        if (ring.areaKm2 < kLeastArea) continue;
        if (!polar) {
            if (ring.north < south || ring.south > north) continue;
            float rw = ring.west - centre.longitude, re = ring.east - centre.longitude;
            const float shift = 360.0f * std::round((rw + re) / 720.0f);
            rw -= shift;
            re -= shift;
            if (re - rw < 300.0f && (re < west || rw > east)) continue;
        }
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
// coarse picture.
TScore Score(const std::vector<TCoastPoint>& points,
             const TSampler& picture,
             const TCoarsePicture& cloud,
             double scale,
             double reach,
             double sign,
             const TParameters& p) {
    TScore score;
    for (const TCoastPoint& point : points) {
        const double column = point.column + point.moveColumn[0] * p[0] +
                              point.moveColumn[1] * p[1] + point.moveColumn[2] * p[2];
        const double line = point.line + point.moveLine[0] * p[0] + point.moveLine[2] * p[2];
        const double dx = point.normalColumn * reach * scale, dy = point.normalLine * reach * scale;
        const double lx = column + dx, ly = line + dy, wx = column - dx, wy = line - dy;
        if (!cloud.Clear(lx, ly) || !cloud.Clear(wx, wy)) continue;
        const double ax = lx / scale, ay = ly / scale, bx = wx / scale, by = wy / scale;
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

// Median distance (pixels) from each clear point to the strongest edge
// along its normal, with the points moved by p.
double EdgeDistance(const std::vector<TCoastPoint>& points,
                    const TSampler& picture,
                    const TCoarsePicture& cloud,
                    double sign,
                    const TParameters& p) {
    std::vector<double> distances;
    for (const TCoastPoint& point : points) {
        const double column = point.column + point.moveColumn[0] * p[0] +
                              point.moveColumn[1] * p[1] + point.moveColumn[2] * p[2];
        const double line = point.line + point.moveLine[0] * p[0] + point.moveLine[2] * p[2];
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
        distances.push_back(std::fabs(at));
    }
    if (distances.empty()) return NAN;
    std::nth_element(distances.begin(),
                     distances.begin() + static_cast<std::ptrdiff_t>(distances.size() / 2),
                     distances.end());
    return distances[distances.size() / 2];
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
                const double s = Score(points, picture, cloud, scale, reach, sign, q).sum;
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
        (picture.visible && !usable(picture.visible)) || width < 64 || height < 64)
        return decline(TAlignmentVerdict::NotEnoughCoast,
                       "not enough clear coast (the channels do not have the located picture's "
                       "size)");

    // Day or night from the near-infrared picture's own light.
    // Day or night from the sun's elevation at the middle of the pass; in
    // twilight (and without a time) from the near-infrared picture's own
    // light.
    const TGeoPoint middle = grid[grid.size() / 2][grid[grid.size() / 2].size() / 2];
    const double middleTime =
        locator.PassStart() + locator.LinePeriodDays() * static_cast<double>(grid.size() / 2);
    const double sun = locator.PassStart() > 0
                           ? SunElevationDegrees(middleTime, middle.latitude, middle.longitude)
                           : NAN;
    bool night = picture.nearInfrared == nullptr;
    if (!night && std::isfinite(sun) && std::fabs(sun) >= kTwilightDegrees) {
        night = sun < 0;
    } else if (!night) {
        std::vector<int> sample;
        for (int y = 0; y < height; y += 16)
            for (int x = 0; x < width; x += 16)
                sample.push_back(picture.nearInfrared->ScanLine(y)[x]);
        night = Percentile(sample, 0.5) < kDaylightCount;
    }
    const std::string sunText =
        std::isfinite(sun) ? FormatText("sun %.0f degrees %s the horizon at the middle of the pass; ",
                                        std::fabs(sun),
                                        sun >= 0 ? "above" : "below")
                           : std::string();
    if (night && picture.thermal == nullptr)
        return decline(TAlignmentVerdict::NotEnoughCoast,
                       "not enough clear coast (a night pass without a thermal channel)");
    result.night = night;
    const TExtBitmap& matched = night ? *picture.thermal : *picture.nearInfrared;
    // By day land is brighter in the near infrared; at night colder, so
    // darker, in the thermal channel.
    const double sign = night ? -1.0 : 1.0;
    // Cloud, each test against the clear surface of the block's own region:
    // at night colder in the thermal channel; by day brighter in channel 64
    // (where land and water are both dark) and colder in the thermal
    // channel when the pass has them, else brighter in channel 65.
    std::vector<TCloudChannel> tests;
    std::string channels;
    if (night) {
        tests.push_back({picture.thermal, TCloudTest::ColdThermal});
        channels = "night: thermal channel, cloud where colder than its region";
    } else {
        channels = "day: channel 65, cloud where ";
        if (picture.visible) {
            tests.push_back({picture.visible, TCloudTest::BrightVisible});
            channels += "channel 64 is brighter";
        }
        if (picture.thermal) {
            tests.push_back({picture.thermal, TCloudTest::ColdThermal});
            channels += picture.visible ? " or the thermal channel colder" : "the thermal channel is colder";
        }
        if (tests.empty()) {
            tests.push_back({picture.nearInfrared, TCloudTest::BrightNearInfrared});
            channels += "channel 65 is brighter";
        }
        channels += " than its region";
    }
    channels = sunText + channels;
    result.channels = channels;

    const TCoarsePicture coarse = MakeCoarse(matched, tests);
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

    const TParameters limits = {
        options.timeRangeSeconds, options.rollRangeDegrees, options.yawRangeDegrees};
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
    const int timeSteps = steps(limits[0], kCoarseTimeStep);
    const int rollSteps = steps(limits[1], kCoarseRollStep);
    const int yawSteps = steps(limits[2], kCoarseYawStep);
    for (int i = -timeSteps; i <= timeSteps; ++i)
        for (int j = -rollSteps; j <= rollSteps; ++j)
            for (int k = -yawSteps; k <= yawSteps; ++k) {
                const TParameters p = {limits[0] * i / timeSteps,
                                       limits[1] * j / rollSteps,
                                       limits[2] * k / yawSteps};
                const TScore score = Score(gridPoints, blocks, coarse, scale, kCoarseReach, sign, p);
                cells.push_back({p, score.sum, score.clear});
            }
    // Offsets that move much of the coast off the picture (or into cloud)
    // score less for having fewer points, not for matching worse: the cells
    // are ranked by their mean contrast, among those that keep at least
    // half the most points any cell keeps.
    int mostClear = 0;
    for (const TCell& cell : cells)
        mostClear = std::max(mostClear, cell.clear);
    for (TCell& cell : cells)
        cell.score = 2 * cell.clear >= mostClear ? cell.score / cell.clear : -1e300;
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
    // The halves that hold enough of the coast must each match.
    double weakestHalf = 1e9;
    for (std::size_t h = 0; h < 2; ++h)
        if (final.halfClear[h] >= kLeastHalfShare * final.clear)
            weakestHalf =
                std::min(weakestHalf, significance(unrelated[h + 1], final.halfSum[h]));
    result.halfSignificance = weakestHalf;
    result.coastPixels = final.clear;
    result.errorBeforePx = EdgeDistance(finePoints, fine, coarse, sign, {0, 0, 0});
    result.remainingErrorPx = EdgeDistance(finePoints, fine, coarse, sign, best);
    result.estimate = {best[0], best[1], best[2]};

    const std::string error = std::isfinite(result.remainingErrorPx)
                                  ? FormatText("remaining error %.2f px", result.remainingErrorPx)
                                  : std::string("remaining error unknown (no clear edge)");
    const std::string evidence =
        FormatText("%d clear coast pixels, %s; the match %.1f standard deviations above those "
                   "at unrelated offsets (%.1f for the weaker half of the swath), %.2f times the "
                   "best a few pixels away (%s)",
                   result.coastPixels,
                   error.c_str(),
                   result.significance,
                   std::min(result.halfSignificance, 999.0),
                   result.contrastRatio,
                   channels.c_str());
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
                           Estimate(best) + "); " + evidence);
    if (!(final.sum > 0) || result.significance < kLeastSignificance ||
        result.halfSignificance < kLeastHalfSignificance ||
        result.contrastRatio < kDistinct || !(result.remainingErrorPx <= kLargestRemainingError))
        return decline(TAlignmentVerdict::NoClearBestMatch,
                       "declined: no clear best match (best estimate " + Estimate(best) + "); " +
                           evidence);
    const TAttitude refinement = {best[0], best[1], best[2]};
    const TAttitude located = locator.Attitude();
    if (!locator.Relocate(mapping, located + refinement))
        return decline(TAlignmentVerdict::NoClearBestMatch,
                       "declined: the refined attitude could not be located");
    result.accepted = true;
    result.verdict = TAlignmentVerdict::Aligned;
    result.refinement = refinement;
    log.Add("Alignment: aligned: " + Estimate(best) + "; " + evidence);
    return result;
}

} // namespace kestrava
