// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The ground map of a located picture: for every pixel of an output grid (a
// latitude/longitude raster, or any map projection's), the picture position
// that shows its ground. Built once per pass and picture size; every product
// of that size is then remapped through it.
//
// The exact placement is evaluated on a lattice of grid points every `cell`
// pixels and interpolated bilinearly in between. The interpolation is checked
// against the exact placement at every cell's middle: cells that miss the
// bound asked for, and cells with some corners off the picture's ground, are
// placed exactly pixel by pixel (cells with every corner off it show
// nothing); the lattice is refined while more than one cell in fifty would
// be placed exactly for missing the bound. Those exact placements are made
// once, when the map is built, so that each product's remap reads them.

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

namespace kestrava {

// Latitude and longitude (degrees) of an output grid position (x, y: pixel
// centres at whole numbers). False where the grid position has no ground.
using TGridToGround = std::function<bool(double x, double y, double& latitude, double& longitude)>;
// Picture column and line (pixel centres at whole numbers) of a ground
// position. False where the picture's mapping does not reach it.
using TGroundToPicture =
    std::function<bool(double latitude, double longitude, double& column, double& line)>;

// The ground position that `place` puts at picture position (column, line),
// by Newton's method from the nearby ground position given in latitude and
// longitude; false when it does not converge (beyond the mapping's reach).
bool GroundAtPicture(const TGroundToPicture& place, double column, double line, double& latitude,
                     double& longitude);

class TGroundMap {
public:
    // Most exact placements a ground map keeps (64 MB).
    static constexpr std::size_t kStoredExactPixels = std::size_t{8} << 20;
    // Placements within `maxError` picture pixels of the exact ones, for a
    // picture of pictureWidth x pictureHeight: places farther than
    // kReach pixels off it count as having no picture position (the
    // mapping's extrapolation may bend sharply there), and cells that lie
    // wholly off it show nothing. pictureEdge, when given, is the picture's
    // outline on the grid (x, y, in order round it): the cells it crosses are
    // placed exactly whatever their corners, so that a picture smaller than
    // a cell of a coarse grid still shows.
    static TGroundMap Build(int width,
                            int height,
                            const TGridToGround& gridToGround,
                            const TGroundToPicture& groundToPicture,
                            int pictureWidth,
                            int pictureHeight,
                            double maxError = 0.05,
                            std::size_t storedExactPixels = kStoredExactPixels,
                            const std::vector<std::pair<double, double>>& pictureEdge = {});
    static constexpr double kReach = 32.0;

    int Width() const { return width_; }
    int Height() const { return height_; }
    // The lattice spacing chosen, and the largest difference found between
    // interpolated and exact placements where interpolation is used
    // (picture pixels).
    int Cell() const { return cell_; }
    double MeasuredError() const { return measuredError_; }

    // Picture positions of row y of the grid into columns[0 .. Width()) and
    // lines[0 .. Width()); NaN where the grid pixel has no picture position.
    // Safe to call from several threads at once.
    void Row(int y, float* columns, float* lines) const;

    // True when some grid pixel has a position on the picture (not merely
    // within kReach of it).
    bool ShowsPicture() const;

    // The exact placements kept from the build (8 bytes each), at most
    // storedExactPixels; beyond that a row's are made as it is read.
    std::size_t StoredExactPixels() const { return storedExact_; }

private:
    struct TNode {
        float column;
        float line;
    };
    // The cells of one row of cells placed exactly, left to right: each
    // cell's pixels row by row from `first` in `nodes`.
    struct TExactRow {
        bool stored = false; // else its exact cells are placed as they are read
        std::vector<int> cells;
        std::vector<std::size_t> first;
        std::vector<TNode> nodes;
    };
    void PlaceExactCells(std::size_t storedExactPixels);
    void MarkEdgeCells(const std::vector<std::pair<double, double>>& edge);
    // How a cell's pixels are placed.
    enum class TCellKind { kInterpolated, kNothing, kExact };
    TCellKind KindOf(int i, int j) const;
    bool Exact(double x, double y, double& column, double& line) const;
    void Sample(int cell);
    // Marks the cells that miss the bound; returns how many.
    std::size_t Check(double maxError);
    TNode Interpolated(int x, int y, bool& valid) const;

    // How far the position lies off the picture (0 on it).
    double Off(float column, float line) const;
    bool OffCell(const TNode& a, const TNode& b, const TNode& c, const TNode& d) const;

    std::vector<unsigned char> edgeCell_; // crossed by the picture's edge
    int width_ = 0;
    int height_ = 0;
    int pictureWidth_ = 0;
    int pictureHeight_ = 0;
    int cell_ = 0;
    int nodesAcross_ = 0;
    int nodesDown_ = 0;
    double measuredError_ = 0;
    TGridToGround gridToGround_;
    TGroundToPicture groundToPicture_;
    std::vector<TNode> nodes_;
    std::vector<unsigned char> exactCell_; // per cell: missed the bound
    // While the lattice is refined: each cell's middle as its check placed
    // it (known or not), the next lattice's node there.
    std::vector<TNode> middles_;
    std::vector<unsigned char> middleKnown_;
    std::vector<TExactRow> exactRows_;     // per row of cells
    std::size_t storedExact_ = 0;
};

} // namespace kestrava
