// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where a pixel of the picture on display lies on the ground: the inverse of
// the mapping the outlines are drawn through. The located grid of the pass
// gives the first guess (the four grid points around the pixel, as the
// mapping places them); the guess is then corrected until the mapping puts it
// on the pixel again.

#include "geo/FitMap.h"
#include "geo/Mapping.h"

#include <optional>
#include <string>

namespace kestrava {

// The position of picture pixel (column, line), or nothing when the grid is
// too short, holds no location data there, or the mapping places none of its
// points. Good to a pixel: GeoToPixel of the result is that pixel, within
// one column and one line, wherever the mapping can be inverted.
std::optional<TGeoPoint>
PixelToGeo(const TMapping& mapping, const TLocationGrid& grid, int column, int line);

// "51.48°N 0.01°W": degrees with two decimals and the hemisphere letters.
std::string FormatLatLon(const TGeoPoint& point);

} // namespace kestrava
