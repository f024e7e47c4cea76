// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/core/SatelliteChoice.h"

namespace kestrava {

namespace {

// Picks the satellite of a pass and words the reason for it. ChooseSatellite prefers the pass
// files to the command line and the command line to the setting.
std::string Named(const TSatelliteEntry& satellite) {
    return std::string(satellite.caption) + " (" + std::string(satellite.norad) + ")";
}

} // namespace

TSatelliteChoice ChooseSatellite(const std::string& passFiles,
                                 const std::string& commandLine,
                                 int setting) {
    const TSatelliteEntry& ofSetting = SatelliteOfChoice(setting);
    // Null for an empty or unknown name; the setting then decides.
    const TSatelliteEntry* ofCommandLine = commandLine.empty() ? nullptr : FindSatellite(commandLine);
    const TSatelliteEntry& asked = ofCommandLine ? *ofCommandLine : ofSetting;
    const std::string askedBy = ofCommandLine ? "-satellite=" : "the Satellite setting";
    TSatelliteChoice choice{&asked, "Satellite: " + Named(asked) + ", from " + askedBy};
    if (passFiles.empty()) return choice;
    const TSatelliteEntry* named = FindSatellite(passFiles);
    if (!named) {
        // An unknown name in the files keeps the asked satellite and is only mentioned.
        choice.reason += " (the pass files name " + passFiles + ", not a satellite Kestrava places)";
        return choice;
    }
    choice.satellite = named;
    choice.reason = "Satellite: " + Named(*named) + ", named by the pass files";
    // Compares addresses, so the overruled choice is mentioned only when it is a different entry.
    if (named != &asked) choice.reason += " (not " + Named(asked) + " of " + askedBy + ")";
    return choice;
}

} // namespace kestrava
