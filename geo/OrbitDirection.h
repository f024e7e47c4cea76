// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The direction of a pass from the satellite's orbit: whether it moved north
// while the picture was received. Decides the picture's turn when the pass
// direction is Auto and an element set for the satellite is at hand.

#include "geo/MapMeteor.h"

#include <filesystem>
#include <optional>
#include <string>

namespace kestrava {

struct TOrbitDirection {
    // Northbound at the middle line of the pass; nothing when the orbit could
    // not say.
    std::optional<bool> northbound;
    // Why not, or which element set said it (for the log).
    std::string detail;
};

// Whether the pass moved north, from the times of its lines: the middle line
// and one on either side located at their own times with the element set of
// noradId in keplerPath nearest to them. Reads only; writes nothing to any
// log and shows no message (the overlay's locator reports Kepler problems in
// its own run).
TOrbitDirection NorthboundFromOrbit(const TPassTimes& times,
                                    const std::string& keplerPath,
                                    const std::string& noradId,
                                    const TLocatorEnvironment& environment);

} // namespace kestrava
