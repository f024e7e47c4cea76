// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The element set a run locates with when the pass's own files carry one (a
// decoder folder's product.cbor): the Kepler folder's set of the satellite
// when it is near the pass and at least as fresh, else the pass's own.

#include "input/PassFiles.h"
#include "platform/DiagnosticsLog.h"

#include <string>

namespace kestrava {

// A Kepler folder's set counts as near a pass within this many days.
inline constexpr double kNearPassElementDays = 7.0;

// The Kepler folder to locate pass with for satellite noradId: keplerFolder,
// or a private folder (under the system's temporary folder) that holds only
// the pass's own set. Says in the log which, and why.
std::string KeplerFolderForPass(const TPassFiles& pass,
                                const std::string& keplerFolder,
                                const std::string& noradId,
                                TDiagnosticsLog& log);

} // namespace kestrava
