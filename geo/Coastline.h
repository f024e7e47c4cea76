// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Shorelines for the automatic alignment and the lake outlines: lines of
// (latitude, longitude) vertices with land to the right of their direction,
// each a sea coast or a lake shore, read from the shoreline file made from
// GSHHG (data/coastline/shorelines.bin; version 1 files, closed rings of
// sea coast only, and version 2 files, without areas, read too).

#include "geo/FitMap.h"

#include <cstdint>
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

enum class TShoreKind : std::uint8_t { SeaCoast = 1, LakeShore = 2 };

// One line of a shore; it need not be closed.
struct TCoastRing {
    std::vector<TGeoPoint> points;
    TShoreKind kind = TShoreKind::SeaCoast;
    // Area of the island, lake or pond the line bounds (km²); unknown
    // (version 1 and 2 files) counts as large.
    float areaKm2 = 1e9f;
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
