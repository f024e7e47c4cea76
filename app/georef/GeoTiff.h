// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// GeoTIFF products of a located pass: a saved picture remapped onto a WGS 84
// latitude/longitude grid through the ground map of its located mapping, or
// the picture as it is with its ground control points inside.

#include "geo/GroundControl.h"
#include "geo/GroundMap.h"
#include "imaging/ExtBitmap.h"
#include "imaging/GeoTiffWriter.h"
#include "imaging/Resample.h"

#include <filesystem>
#include <vector>

namespace kestrava {

// The grid of a picture's GeoTIFF and its ground map, made once for every
// product of that picture size.
struct TGeoTiffGrid {
    TLatLonGrid grid;
    TGroundMap map;
};

struct TGroundPosition {
    double latitude = 0;
    double longitude = 0;
};

// The outline of a picture of pictureWidth x pictureHeight on the ground, as
// `place` puts it (longitudes continuous about the points'), each point found
// from the nearest control point; points `place` cannot reach are left out.
std::vector<TGroundPosition> PictureOutlineOnGround(const std::vector<TGroundControlPoint>& points,
                                                   const TGroundToPicture& place,
                                                   int pictureWidth,
                                                   int pictureHeight);

// The picture's own ground resolution where its scan looks nearest nadir:
// metres on the ground between neighbouring pixels of its middle, across the
// scan and along the track (the finer of the two), as `place` puts them.
struct TPictureSpacing {
    TGroundPosition middle; // where it was measured
    double metres = 0;      // 0: not known
};

// The spacing of a picture of pictureWidth x pictureHeight at its middle
// pixel (each position found from the nearest control point); where `place`
// cannot reach it there, the mean spacing along the picture's diagonal
// between the control points nearest its first and last corners.
TPictureSpacing PictureSpacingOnGround(const std::vector<TGroundControlPoint>& points,
                                       const TGroundToPicture& place,
                                       int pictureWidth,
                                       int pictureHeight);

// Most pixels a GeoTIFF grid may have (a pass over a pole spans every
// longitude; at a product's resolution that is beyond any use).
constexpr long long kLargestGeoTiffPixels = 400'000'000;

// The latitude/longitude grid that covers the points (with longitudes
// continuous about the pass, as ControlPointsOfMapping gives them) and the
// outline of the picture of pictureWidth x pictureHeight that `place`
// gives, at about the picture's own ground resolution (a grid pixel of as
// much ground at the picture's middle as a picture pixel there), and the
// ground map of `place` on it.
// Throws EGeoTiffError for fewer than three points or a grid beyond
// kLargestGeoTiffPixels.
TGeoTiffGrid MakeGeoTiffGrid(const std::vector<TGroundControlPoint>& points,
                             const TGroundToPicture& place,
                             int pictureWidth,
                             int pictureHeight);

// Writes target (a temporary name in its folder, renamed at the end): the
// picture remapped through the grid's ground map, 0 where it shows nothing.
// Throws EGeoTiffError or std::runtime_error naming the file; target is then
// left as it was.
void WriteGeoTiff(const TExtBitmap& picture,
                  const TGeoTiffGrid& grid,
                  const TGeoTiffMetadata& metadata,
                  const std::filesystem::path& target,
                  TResampling resampling = TResampling::kBilinear);

// The picture as it is with its control points as tie points, for GIS
// programs that warp it themselves.
void WriteTiePointGeoTiff(const TExtBitmap& picture,
                          const std::vector<TGroundControlPoint>& points,
                          const TGeoTiffMetadata& metadata,
                          const std::filesystem::path& target);

} // namespace kestrava
