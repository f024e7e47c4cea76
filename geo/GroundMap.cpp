// SPDX-License-Identifier: GPL-3.0-or-later
#include "geo/GroundMap.h"

#include "platform/ParallelRows.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace kestrava {

namespace {

// Stands for "no picture position". Column and line are set to it together, so the tests elsewhere
// look at the column alone.
constexpr float kNone = std::numeric_limits<float>::quiet_NaN();
// The first lattice spacing tried; halved while the bound is not met.
constexpr int kFirstCell = 32;
// Build stops on equality with this value, so kFirstCell must be it times a power of two (32, 16,
// 8, 4); otherwise the halving would step past it down to 0.
constexpr int kSmallestCell = 4;

} // namespace

// latitude and longitude are both the starting guess and the result. After a false return they may
// hold a step that was abandoned, so the caller must not use them.
bool GroundAtPicture(const TGroundToPicture& place, double column, double line, double& latitude,
                     double& longitude) {
    constexpr double kStep = 1e-3; // degrees, for the derivatives
    for (int iteration = 0; iteration < 12; ++iteration) {
        double c, l, cLat, lLat, cLon, lLon;
        // The derivatives are forward differences: the point itself, one step north and one step
        // east. If one of the three cannot be placed there is no slope to follow, and the search
        // ends.
        if (!place(latitude, longitude, c, l) || !place(latitude + kStep, longitude, cLat, lLat) ||
            !place(latitude, longitude + kStep, cLon, lLon))
            return false;
        const double dc = column - c, dl = line - l;
        // Tested before the step is taken, so a position accepted here is one that has itself been
        // placed.
        if (std::hypot(dc, dl) < 1e-3) return true;
        // [cLat - c, cLon - c; lLat - l, lLon - l] / kStep times the change.
        const double a = (cLat - c) / kStep, b = (cLon - c) / kStep;
        const double d = (lLat - l) / kStep, e = (lLon - l) / kStep;
        const double det = a * e - b * d;
        // Near zero, a change in latitude moves the picture position along the same line as one in
        // longitude, and no single step solves for both. The negated test also catches a NaN
        // determinant.
        if (!(std::fabs(det) > 1e-12)) return false;
        // Cramer's rule. With a = 100, e = -100, b = d = 0 and a miss of dc = 50, dl = 20, det is
        // -10000: latitude gains 0.5 and longitude loses 0.2, which moves the column by 50 and the
        // line by 20.
        latitude += (e * dc - b * dl) / det;
        longitude += (a * dl - d * dc) / det;
        // One test serves for both: the sum is not finite if either term is infinite or NaN.
        // Longitude is not wrapped, so a result may lie beyond 180 degrees.
        if (!std::isfinite(latitude + longitude) || std::fabs(latitude) > 90.0) return false;
    }
    // Single-precision placements may stop short of the tolerance.
    double c, l;
    // The last step's position has not been placed yet, so it is judged here, with ten times the
    // loop's tolerance.
    return place(latitude, longitude, c, l) && std::hypot(column - c, line - l) < 0.01;
}


// Chooses the lattice first, then settles the cells that cannot be interpolated. Later steps read
// what earlier ones leave in the map: Check needs Sample's nodes, and PlaceExactCells needs
// Check's marks and the edge marks.
TGroundMap TGroundMap::Build(int width,
                             int height,
                             const TGridToGround& gridToGround,
                             const TGroundToPicture& groundToPicture,
                             int pictureWidth,
                             int pictureHeight,
                             double maxError,
                             std::size_t storedExactPixels,
                             const std::vector<std::pair<double, double>>& pictureEdge) {
    TGroundMap map;
    map.pictureWidth_ = pictureWidth;
    map.pictureHeight_ = pictureHeight;
    map.width_ = std::max(width, 0);
    map.height_ = std::max(height, 0);
    // The map keeps its own copies because Row still calls them for rows that were not stored.
    // Whatever they capture by reference must outlive the map.
    map.gridToGround_ = gridToGround;
    map.groundToPicture_ = groundToPicture;
    // No pixels, no lattice: cell_ stays 0 and the node arrays stay empty.
    if (map.width_ == 0 || map.height_ == 0) return map;
    for (int cell = kFirstCell;; cell /= 2) {
        map.Sample(cell);
        // Of 1000 cells, 20 misses are accepted (20 * 50 = 1000), while 21 lead to a lattice twice
        // as fine.
        const std::size_t exact = map.Check(maxError);
        // Cells that miss the bound are placed exactly; a finer lattice when
        // that would be more than a few of them.
        if (exact * 50 <= map.exactCell_.size() || cell == kSmallestCell) break;
    }
    // Sample takes these over for a finer lattice, and none follows now.
    map.middles_ = {};
    map.middleKnown_ = {};
    // Has to wait for the final cell_, since the marks are per cell, and has to precede
    // PlaceExactCells, whose KindOf calls read them.
    map.MarkEdgeCells(pictureEdge);
    map.PlaceExactCells(storedExactPixels);
    return map;
}

// The order of the tests matters. Four placed corners within the bound win over an edge mark; an
// edge mark in turn wins over the tests that would leave the cell blank, which is how a small
// picture between the nodes is still found.
TGroundMap::TCellKind TGroundMap::KindOf(int i, int j) const {
    const TNode* top = &nodes_[static_cast<std::size_t>(j) * nodesAcross_ + i];
    const TNode* bottom = top + nodesAcross_;
    const TNode a = top[0], b = top[1], c = bottom[0], d = bottom[1];
    const int valid = !std::isnan(a.column) + !std::isnan(b.column) + !std::isnan(c.column) +
                      !std::isnan(d.column);
    if (valid == 4 && !exactCell_[static_cast<std::size_t>(j) * (nodesAcross_ - 1) + i])
        return TCellKind::kInterpolated;
    if (!edgeCell_.empty() && edgeCell_[static_cast<std::size_t>(j) * (nodesAcross_ - 1) + i])
        return TCellKind::kExact;
    // Off the picture at every corner, or wholly beside it: nothing to show.
    if (valid == 0 || OffCell(a, b, c, d)) return TCellKind::kNothing;
    // A corner off the picture's ground, or a cell where the interpolation
    // missed the bound.
    return TCellKind::kExact;
}

void TGroundMap::MarkEdgeCells(const std::vector<std::pair<double, double>>& edge) {
    edgeCell_.clear();
    // Leaves edgeCell_ empty, which KindOf takes as no marks at all.
    if (edge.empty()) return;
    const int cellsAcross = nodesAcross_ - 1, cellsDown = nodesDown_ - 1;
    edgeCell_.assign(static_cast<std::size_t>(cellsAcross) * cellsDown, 0);
    const auto mark = [&](double x, double y) {
        // Pixel centres are whole numbers, so a pixel's area begins half a pixel before its
        // centre. With cells of 32, x = 31.6 belongs to pixel 32 and gives floor(32.1 / 32) = 1,
        // the second cell.
        const double i = std::floor((x + 0.5) / cell_), j = std::floor((y + 0.5) / cell_);
        // Compared as doubles before the casts, so outline points outside the grid are dropped and
        // never become an index.
        if (i >= 0 && j >= 0 && i < cellsAcross && j < cellsDown)
            edgeCell_[static_cast<std::size_t>(j) * cellsAcross + static_cast<std::size_t>(i)] = 1;
    };
    for (std::size_t k = 0; k < edge.size(); ++k) {
        const auto [x0, y0] = edge[k];
        // The modulo joins the last point to the first and so closes the outline.
        const auto [x1, y1] = edge[(k + 1) % edge.size()];
        if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1))
            continue;
        const double length = std::hypot(x1 - x0, y1 - y0);
        // A jump across the grid (the far side of a wrap) is no edge.
        if (length > 0.5 * std::max(width_, height_)) continue;
        // Keeps the marks at most half a cell apart. A length of 100 with cells of 32 gives
        // ceil(6.25) = 7 steps of about 14.3 pixels.
        const int steps = std::max(1, static_cast<int>(std::ceil(2.0 * length / cell_)));
        for (int s = 0; s <= steps; ++s)
            mark(x0 + (x1 - x0) * s / steps, y0 + (y1 - y0) * s / steps);
    }
}

// Counts each row's exact pixels, chooses the rows to store one after another, then fills those.
// The choice sits between the two parallel passes so that it depends on the counts alone.
void TGroundMap::PlaceExactCells(std::size_t storedExactPixels) {
    const int cellsAcross = nodesAcross_ - 1, cellsDown = nodesDown_ - 1;
    exactRows_.assign(static_cast<std::size_t>(cellsDown), {});
    // The pixels of each row of cells to be placed exactly; the rows are
    // stored while they fit in storedExactPixels, from the top (the same
    // rows whatever the number of threads), the rest placed as they are read.
    std::vector<std::size_t> pixels(static_cast<std::size_t>(cellsDown), 0);
    ParallelRows(
        cellsDown,
        [&](int begin, int end) {
            for (int j = begin; j < end; ++j) {
                // The last row of cells may be cut short by the grid: with a height of 100 and
                // cells of 32, row 3 has 100 - 96 = 4 pixel rows.
                const int rows = std::min(height_, (j + 1) * cell_) - j * cell_;
                for (int i = 0; i < cellsAcross; ++i)
                    if (KindOf(i, j) == TCellKind::kExact)
                        pixels[static_cast<std::size_t>(j)] +=
                            static_cast<std::size_t>(rows) * (std::min(width_, (i + 1) * cell_) - i * cell_);
            }
        },
        1);
    storedExact_ = 0;
    for (int j = 0; j < cellsDown; ++j) {
        const std::size_t n = pixels[static_cast<std::size_t>(j)];
        // Stops at the first row that does not fit, even if a later one would: with room for 5000,
        // rows of 3000, 4000 and 1000 store just the first. Rows without exact cells above that
        // point count as stored too.
        if (storedExact_ + n > storedExactPixels) break;
        storedExact_ += n;
        exactRows_[static_cast<std::size_t>(j)].stored = true;
    }
    ParallelRows(
        cellsDown,
        [&](int begin, int end) {
            for (int j = begin; j < end; ++j) {
                TExactRow& row = exactRows_[static_cast<std::size_t>(j)];
                if (!row.stored) continue;
                row.nodes.reserve(pixels[static_cast<std::size_t>(j)]);
                const int y0 = j * cell_, y1 = std::min(height_, y0 + cell_);
                for (int i = 0; i < cellsAcross; ++i) {
                    if (KindOf(i, j) != TCellKind::kExact) continue;
                    row.cells.push_back(i);
                    // Taken before the cell's pixels are appended, so it is the index of the first
                    // of them.
                    row.first.push_back(row.nodes.size());
                    const int x0 = i * cell_, x1 = std::min(width_, x0 + cell_);
                    for (int y = y0; y < y1; ++y)
                        for (int x = x0; x < x1; ++x) {
                            double column, line;
                            // A pixel without a position still takes its slot; Row finds pixels by
                            // counting and would read the wrong ones otherwise.
                            row.nodes.push_back(Exact(x, y, column, line)
                                                    ? TNode{static_cast<float>(column),
                                                            static_cast<float>(line)}
                                                    : TNode{kNone, kNone});
                        }
                }
            }
        },
        1);
}

// The one gate through which nodes, middles and exactly placed pixels pass. The order of the
// conditions matters: ground first, then a finite position, then the distance, since Off expects
// no NaN. After false, column and line are not to be used.
bool TGroundMap::Exact(double x, double y, double& column, double& line) const {
    double latitude, longitude;
    return gridToGround_(x, y, latitude, longitude) &&
           groundToPicture_(latitude, longitude, column, line) && std::isfinite(column) &&
           std::isfinite(line) && Off(static_cast<float>(column), static_cast<float>(line)) <= kReach;
}

// The picture reaches from -0.5 to its size less 0.5. For a width of 100, column 103.5 is 4 beyond
// the edge at 99.5; with the line inside, the result is 4.
double TGroundMap::Off(float column, float line) const {
    const double dx = std::max({-0.5 - column, column - (pictureWidth_ - 0.5), 0.0});
    const double dy = std::max({-0.5 - line, line - (pictureHeight_ - 0.5), 0.0});
    return std::hypot(dx, dy);
}

void TGroundMap::Sample(int cell) {
    // A lattice twice as fine as the last one shares its nodes and the
    // middles its check placed: those are taken over, not placed again.
    const bool finer = !nodes_.empty() && cell_ == 2 * cell;
    const std::vector<TNode> coarse = finer ? std::move(nodes_) : std::vector<TNode>{};
    // Read before the members are overwritten below, as the old sizes are needed to index the old
    // nodes.
    const int coarseAcross = nodesAcross_, coarseDown = nodesDown_;
    cell_ = cell;
    // One node at or beyond the grid's last pixel, so that every pixel has
    // four corners.
    nodesAcross_ = (width_ - 1) / cell + 2;
    nodesDown_ = (height_ - 1) / cell + 2;
    nodes_.assign(static_cast<std::size_t>(nodesAcross_) * nodesDown_, TNode{kNone, kNone});
    ParallelRows(
        nodesDown_,
        [&](int begin, int end) {
            for (int j = begin; j < end; ++j)
                for (int i = 0; i < nodesAcross_; ++i) {
                    TNode& node = nodes_[static_cast<std::size_t>(j) * nodesAcross_ + i];
                    const int x = i * cell, y = j * cell;
                    // Nodes even both ways coincide with old ones: node 4 at spacing 16 and node 2
                    // at spacing 32 both lie at 64. One without a position is taken over as well.
                    if (finer && i % 2 == 0 && j % 2 == 0 && i / 2 < coarseAcross && j / 2 < coarseDown) {
                        node = coarse[static_cast<std::size_t>(j / 2) * coarseAcross + i / 2];
                        continue;
                    }
                    // Nodes odd both ways are old cell middles, except past the last pixel, where
                    // Check moved the middle inward. At width 100, node 7 lies at 112 but the old
                    // middle was taken at 99.
                    if (finer && i % 2 == 1 && j % 2 == 1 && x <= width_ - 1 && y <= height_ - 1) {
                        const std::size_t middle =
                            static_cast<std::size_t>(j / 2) * (coarseAcross - 1) + i / 2;
                        if (middleKnown_[middle]) {
                            node = middles_[middle];
                            continue;
                        }
                    }
                    double column, line;
                    if (Exact(static_cast<double>(x), static_cast<double>(y), column, line))
                        node = {static_cast<float>(column), static_cast<float>(line)};
                }
        },
        1);
}

// Check's view of what Row will produce. Where valid comes back false the position is NaN.
TGroundMap::TNode TGroundMap::Interpolated(int x, int y, bool& valid) const {
    const int i = x / cell_, j = y / cell_;
    const float tx = static_cast<float>(x - i * cell_) / static_cast<float>(cell_);
    const float ty = static_cast<float>(y - j * cell_) / static_cast<float>(cell_);
    const TNode* top = &nodes_[static_cast<std::size_t>(j) * nodesAcross_ + i];
    const TNode* bottom = top + nodesAcross_;
    const TNode a = top[0], b = top[1], c = bottom[0], d = bottom[1];
    valid = !std::isnan(a.column) && !std::isnan(b.column) && !std::isnan(c.column) &&
            !std::isnan(d.column);
    const auto mix = [&](float p, float q, float r, float s) {
        const float upper = p + tx * (q - p);
        const float lower = r + tx * (s - r);
        return upper + ty * (lower - upper);
    };
    return {mix(a.column, b.column, c.column, d.column), mix(a.line, b.line, c.line, d.line)};
}

std::size_t TGroundMap::Check(double maxError) {
    // The middle of every cell inside the grid, where bilinear interpolation
    // strays farthest from a smooth mapping.
    const int half = cell_ / 2;
    const int cellsAcross = nodesAcross_ - 1, cellsDown = nodesDown_ - 1;
    exactCell_.assign(static_cast<std::size_t>(cellsAcross) * cellsDown, 0);
    middles_.assign(exactCell_.size(), TNode{kNone, kNone});
    middleKnown_.assign(exactCell_.size(), 0);
    // One maximum per row of cells, so that threads working on different rows do not share one;
    // they are merged at the end.
    std::vector<double> worst(static_cast<std::size_t>(cellsDown), 0.0);
    ParallelRows(
        cellsDown,
        [&](int begin, int end) {
            for (int j = begin; j < end; ++j) {
                // In a cell cut short by the grid the middle is moved to the last pixel: with a
                // height of 100, row 3 is checked at 99, not 112.
                const int y = std::min(j * cell_ + half, height_ - 1);
                for (int i = 0; i < cellsAcross; ++i) {
                    const int x = std::min(i * cell_ + half, width_ - 1);
                    bool valid;
                    const TNode guess = Interpolated(x, y, valid);
                    double column, line;
                    // Its corners already rule out interpolation, so there is no error to measure.
                    // The middle stays unknown, and a finer lattice places it itself.
                    if (!valid) continue;
                    const std::size_t at = static_cast<std::size_t>(j) * cellsAcross + i;
                    const bool placed = Exact(x, y, column, line);
                    // Kept for the next lattice, whose node this is.
                    middleKnown_[at] = 1;
                    if (!placed) continue;
                    middles_[at] = {static_cast<float>(column), static_cast<float>(line)};
                    const TNode* top = &nodes_[static_cast<std::size_t>(j) * nodesAcross_ + i];
                    const TNode* bottom = top + nodesAcross_;
                    // Wholly beside the picture: never shown, whatever its error.
                    if (OffCell(top[0], top[1], bottom[0], bottom[1])) continue;
                    const double error = std::hypot(guess.column - column, guess.line - line);
                    auto& w = worst[static_cast<std::size_t>(j)];
                    // A marked cell is left out of the maximum, since its pixels will not be
                    // interpolated; measuredError_ therefore stays within maxError.
                    if (error > maxError)
                        exactCell_[static_cast<std::size_t>(j) * cellsAcross + i] = 1;
                    else
                        w = std::max(w, error);
                }
            }
        },
        1);
    measuredError_ = worst.empty() ? 0.0 : *std::max_element(worst.begin(), worst.end());
    return static_cast<std::size_t>(std::count(exactCell_.begin(), exactCell_.end(), 1));
}

// True when every placed corner of a cell lies farther off the picture than
// the cell spans, so that none of its pixels can be on it.
bool TGroundMap::OffCell(const TNode& a, const TNode& b, const TNode& c, const TNode& d) const {
    const TNode corners[4] = {a, b, c, d};
    // With no placed corner these values stand, and the cell counts as off the picture.
    double nearest = 1e300, span = 0;
    for (const TNode& p : corners) {
        if (std::isnan(p.column)) continue;
        nearest = std::min(nearest, Off(p.column, p.line));
        for (const TNode& q : corners)
            if (!std::isnan(q.column))
                span = std::max(span, static_cast<double>(std::hypot(p.column - q.column, p.line - q.line)));
    }
    // The extra pixel is a margin. Corners at least 20 pixels off and 12 apart are beside the
    // picture (20 > 13); if they were 25 apart, the cell might reach it.
    return nearest > span + 1.0;
}

// Takes each cell in turn: stored placements first, then interpolation, then blank, and exact
// placement on the spot as the last resort. y must lie in 0 to Height() - 1. Nothing in the map is
// changed; results go to the caller's buffers alone.
void TGroundMap::Row(int y, float* columns, float* lines) const {
    const int j = y / cell_;
    const int inCell = y - j * cell_;
    const float ty = static_cast<float>(inCell) / static_cast<float>(cell_);
    const float step = 1.0f / static_cast<float>(cell_);
    const TNode* top = &nodes_[static_cast<std::size_t>(j) * nodesAcross_];
    const TNode* bottom = top + nodesAcross_;
    const unsigned char* exact = &exactCell_[static_cast<std::size_t>(j) * (nodesAcross_ - 1)];
    const TExactRow& placed = exactRows_[static_cast<std::size_t>(j)];
    std::size_t next = 0; // the next of this row's exactly placed cells
    for (int i = 0, x = 0; x < width_; ++i) {
        const int end = std::min(width_, x + cell_);
        // The stored cells are listed left to right, so a single cursor keeps pace with i.
        if (next < placed.cells.size() && placed.cells[next] == i) {
            // Skips the cell's earlier pixel rows. For inCell = 3 that is 96 nodes in a full cell
            // of 32, but 12 in a last cell just 4 pixels wide.
            const TNode* node = &placed.nodes[placed.first[next] +
                                              static_cast<std::size_t>(inCell) * (end - x)];
            for (; x < end; ++x, ++node) {
                columns[x] = node->column;
                lines[x] = node->line;
            }
            ++next;
            continue;
        }
        const TNode a = top[i], b = top[i + 1], c = bottom[i], d = bottom[i + 1];
        const bool valid = !std::isnan(a.column) && !std::isnan(b.column) &&
                           !std::isnan(c.column) && !std::isnan(d.column);
        if (valid && !exact[i]) {
            // Down the cell's sides to this row, then across.
            const float leftColumn = a.column + ty * (c.column - a.column);
            const float leftLine = a.line + ty * (c.line - a.line);
            // Change per pixel, always over the full cell_ because the right-hand nodes stand
            // there even when the grid ends sooner.
            const float dColumn = (b.column + ty * (d.column - b.column) - leftColumn) * step;
            const float dLine = (b.line + ty * (d.line - b.line) - leftLine) * step;
            // Multiplies by k instead of adding the step repeatedly, so rounding errors do not
            // build up across the cell.
            for (int k = 0; x < end; ++x, ++k) {
                columns[x] = leftColumn + static_cast<float>(k) * dColumn;
                lines[x] = leftLine + static_cast<float>(k) * dLine;
            }
        } else if (placed.stored || KindOf(i, j) == TCellKind::kNothing) {
            // Nothing to show (a stored row lists all its exactly placed cells).
            for (; x < end; ++x)
                columns[x] = lines[x] = kNone;
        } else {
            // A row beyond what is stored: every pixel placed exactly now.
            for (; x < end; ++x) {
                double column, line;
                // The same call and the same narrowing to float as in PlaceExactCells, so the
                // storage limit changes the time a row takes but not its values.
                const bool on = Exact(x, y, column, line);
                columns[x] = on ? static_cast<float>(column) : kNone;
                lines[x] = on ? static_cast<float>(line) : kNone;
            }
        }
    }
}

bool TGroundMap::ShowsPicture() const {
    const auto on = [&](float column, float line) {
        return !std::isnan(column) && Off(column, line) == 0.0;
    };
    // The nodes are already at hand, so they are tried before any row is worked out.
    for (const TNode& node : nodes_)
        if (on(node.column, node.line)) return true;
    // A sliver between the lattice's nodes.
    std::vector<float> columns(static_cast<std::size_t>(width_)), lines(columns.size());
    // Stops at the first hit; a picture that does not show costs a pass over the whole grid.
    for (int y = 0; y < height_; ++y) {
        Row(y, columns.data(), lines.data());
        for (std::size_t x = 0; x < columns.size(); ++x)
            if (on(columns[x], lines[x])) return true;
    }
    return false;
}

} // namespace kestrava
