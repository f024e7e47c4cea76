// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the companion programs keep their element files, for the Kepler
// finder of orbit/: read here from their registry values, so that the orbit
// layer gets folders, not the settings store.

#include "orbit/KeplerFinder.h"

#include <string>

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

} // namespace kestrava
