// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Ground control points of a located pass for a saved product: where points
// of the location grid lie in the product's picture (turned when the pass is
// displayed turned, geometry-corrected when the product is), and the GDAL
// sidecar (.aux.xml) that carries them in WGS 84.

#include "geo/FitMap.h"

#include <filesystem>
#include <string>
#include <vector>

namespace kestrava {

// Pixel and line in GDAL's convention (0.5, 0.5 is the centre of the first
// pixel), latitude and longitude in degrees.
struct TGroundControlPoint {
    double pixel = 0, line = 0;
    double latitude = 0, longitude = 0;
};

// The picture a product was saved as.
struct TProductFrame {
    int width = 0;
    int height = 0;
    bool turned = false;    // turned by 180 degrees (northbound passes as displayed)
    int sourceWidth = 1568; // columns of the received picture; a wider product is corrected
};

// Every lineStep-th line (and the last) and every sampleStep-th of the 51
// located samples (and the last): the located sample m of line l lies on the
// picture column of model column 30 m + 21 less the mapping's scan shift,
// and on line l. Lines without location data and points beyond the
// corrected picture's scan are left out.
std::vector<TGroundControlPoint> GroundControlPoints(const TLocationGrid& grid,
                                                     float scanShift,
                                                     const TProductFrame& frame,
                                                     int lineStep,
                                                     int sampleStep);

// The sidecar's text: a PAMDataset with the points as a GCPList in WGS 84.
std::string GroundControlSidecar(const std::vector<TGroundControlPoint>& points);

// The sidecar's name for a product: the product's file name with ".aux.xml"
// appended, where GDAL and QGIS look for it.
std::filesystem::path SidecarPath(const std::filesystem::path& product);

} // namespace kestrava
