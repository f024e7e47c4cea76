// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which satellite a run locates: the one the pass's own files name, else the
// command line's -satellite=, else the Satellite setting.

#include "geo/Satellites.h"

#include <string>
#include <vector>

namespace kestrava {

struct TSatelliteChoice {
    const TSatelliteEntry* satellite = nullptr; // never null
    std::string reason; // one log line: which it is and who chose it
};

// passFiles: the name or NORAD number the pass's files give (empty when
// none); commandLine: the run options' NORAD number (empty when not given);
// setting: the Satellite setting's choice.
TSatelliteChoice ChooseSatellite(const std::string& passFiles,
                                 const std::string& commandLine,
                                 int setting);

} // namespace kestrava
