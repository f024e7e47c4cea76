// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One simulated draw for the automatic alignment: a pass rendered with hidden
// timing and attitude errors, located from its element set as a station
// would, aligned, and judged against the simulator's own truth (where each
// shore point really appears in the picture).

#include "geo/Alignment.h"
#include "geo/Coastline.h"
#include "tools/simulate/LandMask.h"
#include "tools/simulate/PassSimulator.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kestrava {

struct TAlignmentDraw {
    double start = 0; // UTC day count of line 0
    int lines = 1000;
    double linePeriodSeconds = 0.1538925;
    TThirdChannel third = TThirdChannel::Thermal68;
    TAttitude hidden;
    std::uint32_t seed = 1;
    double clouds = 0.35;
};

struct TAlignmentDrawOutcome {
    bool located = false;
    TAlignmentResult result;
    std::vector<std::string> log; // the alignment's lines
    // True distances (px) from where the mapping puts shore points to where
    // the picture shows them, for up to 400 points spread over the shores on
    // the picture, before and after the alignment.
    std::vector<double> before;
    std::vector<double> after;
    // Shore length on the picture under clear sky that the pass's channels
    // see (lit by a sun at least 3 degrees high, or in a thermal channel),
    // in the alignment's unit (points 1.5 px apart), from the simulator's
    // own cloud field and sun.
    int clearCoastPixels = 0;
};

// Renders, locates (with the element set written into scratch/keps) and
// aligns one draw; scratch is a folder of the caller's own, made when
// missing. Throws std::runtime_error when the element set cannot be used.
TAlignmentDrawOutcome RunAlignmentDraw(const TElementSet& elements,
                                       const TAlignmentDraw& draw,
                                       const TLandMask& mask,
                                       const TCoastline& shores,
                                       const std::filesystem::path& scratch);

// The value below which the given share of values lie (NaN when empty).
double PercentileOf(std::vector<double> values, double share);

} // namespace kestrava
