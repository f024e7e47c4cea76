// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The land mask of the pass simulator: an equirectangular raster of land and
// water cells (row 0 at the north pole, column 0 at 180 W), as
// tools/landmask/make_landmask.py writes it from Natural Earth land polygons,
// with the lakes of the program's GSHHG shorelines cut out (CutLakes).

#include "geo/Coastline.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <vector>

namespace kestrava {

// A land mask file that cannot be read or is not one (truncated, bad counts).
class TLandMaskError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TLandMask {
public:
    TLandMask() = default;
    // Throws TLandMaskError naming the file and the fault.
    static TLandMask LoadFromFile(const std::filesystem::path& path);
    // Decodes the file's bytes; name only labels errors.
    static TLandMask Decode(std::span<const std::uint8_t> bytes, const std::string& name);

    int Columns() const { return columns_; }
    int Rows() const { return rows_; }
    int CellsPerDegree() const { return cellsPerDegree_; }
    bool Empty() const { return columns_ == 0; }

    // Whether the cell holding latitude, longitude (degrees; any longitude,
    // latitude clamped to +-90) is land. An empty mask is all water.
    bool IsLand(double latitude, double longitude) const;
    // Share of land around the point, 0..1: the four nearest cell centres
    // interpolated bilinearly, so coasts are soft at the cell scale.
    double LandFraction(double latitude, double longitude) const;

    // Makes water of the cells whose centres lie inside lakes: the lake
    // shores of shores (lakes, islands in lakes, ponds on those), joined end
    // to end into closed rings and filled by the even-odd rule, so that an
    // island in a lake stays land and a pond on it is water. Lines that do
    // not close into a ring are left out. Returns the rings filled.
    int CutLakes(const TCoastline& shores);

private:
    bool Cell(int row, int column) const {
        const std::size_t index = static_cast<std::size_t>(row) * columns_ + column;
        return (bits_[index >> 6] >> (index & 63)) & 1;
    }
    int WrapColumn(long column) const;

    int columns_ = 0;
    int rows_ = 0;
    int cellsPerDegree_ = 0;
    std::vector<std::uint64_t> bits_; // row-major, one bit a cell
};

} // namespace kestrava
