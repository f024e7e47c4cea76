// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Ground control points of a located pass placed on a picture by the very
// mapping the outlines are drawn with (so that a pixel's latitude and
// longitude agree with where the overlay puts them), for the GDAL sidecar
// and the GeoTIFF beside each saved product.

#include "geo/GroundMap.h"
#include "geo/FitMap.h"
#include "geo/GroundControl.h"

#include <memory>
#include <vector>

namespace kestrava {

class TDeFishMapping;

// Which points of the located grid become control points: every lineStep-th
// row and the last; every sampleStep-th sample across and the last. The scan
// stretches fast towards its ends: with every fifth sample a thin-plate
// spline through the points is 8 pixels off there, with every sample under
// one.
struct TGcpSpacing {
    int lineStep = 100;
    int sampleStep = 1;
};
// The line step setting's default and bounds.
inline constexpr int kDefaultGcpLineStep = 100;
inline constexpr int kSmallestGcpLineStep = 10;
inline constexpr int kLargestGcpLineStep = 1000;

// Where the overlay's outlines are moved on the picture: the setup's offsets
// and the nudge (columns to the right, lines up).
struct TPictureShift {
    int columns = 0;
    int lines = 0;
};

// The control points of a width x height picture: grid rows and samples as
// spaced, placed by the mapping (turn, column correction, alignment and all,
// before rounding, over the whole swath the outlines are drawn on) and moved
// by the shift, row by row. Beyond each end of a row, points go on along the
// row a few columns apart, the last on the picture's edge, each at the
// ground the mapping puts there (which the locator measured out to the
// horizon): those come after all located ones, and only on rows within a
// sample's spacing of the picture.
// Longitudes are continuous along the pass (beyond 180 degrees where it
// crosses that meridian). Empty when the grid holds no located row.
std::vector<TGroundControlPoint> ControlPointsOfMapping(const TDeFishMapping& mapping,
                                                        const TLocationGrid& grid,
                                                        int width,
                                                        int height,
                                                        const TGcpSpacing& spacing,
                                                        const TPictureShift& shift = {});

// Where a ground position lies on a picture placed by the mapping with the
// overlay's offsets, as the control points and the outlines have it, over
// the whole swath (the GeoTIFF grid, the maps and the mosaic place pixels
// through it).
TGroundToPicture PicturePlacement(std::shared_ptr<const TDeFishMapping> mapping,
                                  const TPictureShift& shift);

} // namespace kestrava
