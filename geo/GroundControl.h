// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Ground control points of a saved product (app/core places them through the
// located pass's mapping) and the GDAL sidecar (.aux.xml) that carries them
// in WGS 84.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace kestrava {

// Pixel and line in GDAL's convention (0.5, 0.5 is the centre of the first
// pixel), latitude and longitude in degrees.
struct TGroundControlPoint {
    double pixel = 0, line = 0;
    double latitude = 0, longitude = 0;
};

// The sidecar's text: a PAMDataset with the points as a GCPList in WGS 84,
// and the metadata items given (name, value; GDAL shows them), e.g. whether
// the pass was aligned.
std::string GroundControlSidecar(
    const std::vector<TGroundControlPoint>& points,
    const std::vector<std::pair<std::string, std::string>>& metadata = {});

// The sidecar's name for a product: the product's file name with ".aux.xml"
// appended, where GDAL and QGIS look for it.
std::filesystem::path SidecarPath(const std::filesystem::path& product);

} // namespace kestrava
