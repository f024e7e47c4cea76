// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Every satellite whose pictures the program places, in one table: the
// caption it is shown with, its NORAD catalogue number, the names element
// files give it, the fixed registration of its pictures and its scan law
// (the numbers of which live with the scanner model). The setup's choices, the command line's
// -satellite=, the station's offsets and the locator all come from here.

#include "geo/ScannerModel.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace kestrava {

struct TSatelliteEntry {
    std::string_view caption; // as the setup lists it
    std::string_view norad;   // five digits
    // Names element files give it (compared without blanks, hyphens or
    // letter case, so "METEOR-M2 3", "METEOR-M2-3" and "meteor-m23" are one);
    // empty entries unused.
    std::array<std::string_view, 2> elementNames;
    // The value of the Satellite setting that chooses it, or -1 when the
    // setup does not offer it.
    int settingChoice;
    // Added to the located pass before the station's own offsets.
    TAttitude registration;
    // The picture column of each scan angle.
    TColumnLaw columnLaw = {};
};

// METEOR-M 2 (40069) is the first of the series (element files list it as
// "METEOR-M 2"); METEOR-M2 2 (44387) is another satellite, offered only by
// name or number.
inline constexpr std::array<TSatelliteEntry, 4> kSatellites = {{
    {"METEOR-M 2", "40069", {"METEOR-M 2", ""}, 0, {}},
    {"METEOR-M2 2", "44387", {"METEOR-M2 2", ""}, -1, {}},
    {"METEOR-M2 3", "57166", {"METEOR-M2 3", ""}, 1, {0.0, kMeteorM23RollDegrees, 0.0}, kMsuMrColumnLaw},
    {"METEOR-M2 4", "59051", {"METEOR-M2 4", ""}, 2, {0.0, kMeteorM24RollDegrees, 0.0}, kMsuMrColumnLaw},
}};

// The setup's choices in order (the Satellite setting's range is 0 to this - 1).
inline constexpr int kSatelliteChoices = 3;
inline constexpr int kDefaultSatelliteChoice = 1;

// The satellite of a NORAD number, or null.
const TSatelliteEntry* SatelliteByNorad(std::string_view norad);
// The satellite a name or number stands for: a NORAD number (leading zeros
// may be left out), the caption or a name element files give it, compared
// as elementNames are; or null.
const TSatelliteEntry* FindSatellite(std::string_view nameOrNorad);
// The satellite of the setup's choice; a value outside the choices is the
// first (METEOR-M 2).
const TSatelliteEntry& SatelliteOfChoice(int choice);
// The captions of the setup's choices, in choice order.
std::array<std::string, kSatelliteChoices> SatelliteChoiceCaptions();
// "METEOR-M 2 (40069), METEOR-M2 2 (44387), ...": for messages.
std::string KnownSatellites();

// The registration of the satellite with this NORAD number (zero for any other).
inline TAttitude SatelliteRegistration(std::string_view norad) {
    for (const auto& entry : kSatellites)
        if (entry.norad == norad) return entry.registration;
    return {};
}

// The scan law of the satellite with this NORAD number (the program's
// polynomial for any other).
inline TColumnLaw SatelliteColumnLaw(std::string_view norad) {
    for (const auto& entry : kSatellites)
        if (entry.norad == norad) return entry.columnLaw;
    return {};
}

} // namespace kestrava
