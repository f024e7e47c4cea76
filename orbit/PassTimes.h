// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The times of a pass's picture lines, as the pass's reader found them and
// the locator uses them.

#include <string>
#include <vector>

namespace kestrava {

struct TPassTimes {
    std::string source;            // what they were read from, for the log
    std::vector<double> lineTimes; // UTC day count of every picture line
    double linePeriodDays = 0.1538925 / 86400.0;
    // The start the file name gives (UTC), for the Kepler-age check; 0: the
    // first line's time.
    double nameStart = 0;
    // Why there are no line times, when there are none (shown to the user).
    std::string noTimesReason;
};

} // namespace kestrava
