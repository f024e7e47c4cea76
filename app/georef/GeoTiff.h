// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// GeoTIFF products: a saved picture warped through GDAL onto WGS 84
// latitude/longitude from the ground control points of its located pass.
// GDAL is used here only; the rest of the program knows nothing of it.

#include "geo/GroundControl.h"
#include "imaging/ExtBitmap.h"

#include <filesystem>
#include <stdexcept>
#include <vector>

namespace kestrava {

class EGeoTiffError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class TGeoTiffResampling { kBilinear, kNearest };

// Writes target (through a temporary name in its folder, then renamed): the
// 8- or 24-bit picture (24-bit as red, green, blue bands) warped by a thin
// plate spline through the points onto a latitude/longitude grid in WGS 84,
// with 0 where the picture does not reach. Throws EGeoTiffError naming the
// file and GDAL's reason; target is then left as it was.
void WriteGeoTiff(const TExtBitmap& picture,
                  const std::vector<TGroundControlPoint>& points,
                  const std::filesystem::path& target,
                  TGeoTiffResampling resampling = TGeoTiffResampling::kBilinear);

} // namespace kestrava
