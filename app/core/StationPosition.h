// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The station's position as the setting StationPosition holds it:
// "latitude longitude" in degrees, north and east positive, a decimal point
// and blanks between (e.g. "52.52 13.40"). One reader for the saver's maps,
// the mosaic and the setup dialog, so that what the dialog accepts is what a
// run reads.

#include "app/georef/GeoTiff.h"

#include <optional>
#include <string>

namespace kestrava {

// Two numbers, latitude in [-90, 90] and longitude in [-180, 180], and
// nothing else; nullopt for anything else (an empty text too).
std::optional<TGroundPosition> StationOfSetting(const std::string& text);

// Why a latitude and a longitude typed apart make no station position, as a
// sentence a user can act on; empty when they make one, or when both are
// empty (no station).
std::string StationPositionProblem(const std::string& latitude, const std::string& longitude);

// The setting's text of a latitude and a longitude typed apart (blanks
// around them dropped); empty when both are empty.
std::string StationSettingText(const std::string& latitude, const std::string& longitude);

} // namespace kestrava
