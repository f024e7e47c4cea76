// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Coastlines for the automatic alignment: closed lines of (latitude,
// longitude) vertices with land to the right of their direction, read from
// the coastline file made from Natural Earth land polygons
// (data/coastline/coast10m.bin).

#include "geo/FitMap.h"

#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrava {

// A coastline file that cannot be read or is not one.
class ECoastlineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TCoastRing {
    std::vector<TGeoPoint> points;
    // Bounding box, degrees (longitudes as stored, -180 .. 180).
    float south = 0, north = 0, west = 0, east = 0;
};

struct TCoastline {
    std::vector<TCoastRing> rings;
    std::size_t VertexCount() const;
};

// Throws ECoastlineError naming the file and the fault.
TCoastline LoadCoastline(const std::filesystem::path& path);
// Decodes the file's bytes; name only labels errors.
TCoastline DecodeCoastline(std::span<const std::uint8_t> bytes, const std::string& name);

} // namespace kestrava
