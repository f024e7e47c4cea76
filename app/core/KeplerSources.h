// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the companion programs keep their element files, for the Kepler
// finder of orbit/: read here from their registry values, so that the orbit
// layer gets folders, not the settings store.

#include "orbit/KeplerFinder.h"

#include <string>
#include <vector>

namespace kestrava {

class MessageSink;
class SettingsStore;

// The finder's surroundings: the tracking program Zenlog's element folder
// ("\Software\Quarrix\Zenlog", value TwoLineDataPath) and the HRPT program
// Lumidex ("\Software\Quarrix\App Paths", value Lumidex), each empty when the
// value is missing, not text or unreadable (or store is null); messages and
// the program folder as given.
TKeplerContext KeplerContextFromSettings(const SettingsStore* store,
                                         MessageSink* messages,
                                         std::string programFolder);

// The Kepler folder when neither the KeplerPath setting nor Zenlog names one:
// $XDG_DATA_HOME/kestrava/keps/ ($HOME/.local/share when XDG_DATA_HOME is not
// set), made when missing together with the Keps/ and Keps/Updates/ folders
// of the per-satellite history files inside it; never the root folder. Empty
// when there is no home folder. What it made, or could not, goes to log.
std::string DefaultKeplerFolder(std::vector<std::string>& log);

// The text of the "no Keplers found" box: the folder searched, the satellite
// and the setting that names the folder.
std::string NoKeplersText(const std::string& folder, const std::string& satellite);
inline constexpr const char* kNoKeplersCaption = "Sorry, but no Keplers found, so no boundaries";

} // namespace kestrava
