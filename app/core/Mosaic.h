// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Several passes in one map: the same product of each located pass on one
// map grid, every map pixel taken from the pass that sees it closest to
// nadir (the middle column of its picture; on a tie, the newer pass).

#include "app/core/MapProducts.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrava {

struct TMosaicPass {
    std::string name;                  // for the log
    const TExtBitmap* product = nullptr; // 8- or 24-bit
    std::vector<TGroundControlPoint> points;
    TGroundToPicture place;            // ground position -> picture position
    double time = 0;                   // the pass's first line, UTC day count
};

struct TMosaic {
    TMapFrame frame;           // its projection and grid (frame.map unused)
    TExtBitmap picture;        // 24-bit, black where no pass shows the ground
    std::vector<long long> pixelsOf; // map pixels taken from each pass
};

// A mosaic stopped when asked: nothing of it is kept.
class EMosaicCancelled : public std::runtime_error {
public:
    EMosaicCancelled() : std::runtime_error("cancelled") {}
};

// Throws EMapError (no pass, a pass not located, the map's limits, a map
// area no pass covers), or EMosaicCancelled when `cancelled` (asked after
// each pass's ground map and before every map row, from several threads at
// once) says so.
TMosaic MakeMosaic(const std::vector<TMosaicPass>& passes,
                   const TMapRequest& request,
                   const TMapDrawing& drawing,
                   const std::function<bool()>& cancelled = {});

} // namespace kestrava
