// SPDX-License-Identifier: GPL-3.0-or-later
#include "geo/OrbitDirection.h"

#include <algorithm>
#include <exception>

namespace kestrava {

// Runs a temporary locator over three lines in the middle of the pass and takes its northbound
// answer. Messages and log entries go to local sinks that end with the call. Each early return
// leaves northbound empty and puts the reason in detail, and standard exceptions are turned into
// the same form.
TOrbitDirection NorthboundFromOrbit(const TPassTimes& times,
                                    const std::string& keplerPath,
                                    const std::string& noradId,
                                    const TLocatorEnvironment& environment) {
    TOrbitDirection result;
    TSilentMessageSink silent;
    TDiagnosticsLog scratch;
    TKeplerContext kepler = environment.kepler;
    // The copied Kepler context has its own message pointer, so replacing the environment's sink
    // alone would not silence it.
    kepler.messages = &silent;
    TLocatorEnvironment env{silent, environment.clock, environment.utcOffsetHours, kepler};
    try {
        if (keplerPath.empty()) {
            result.detail = "no Kepler folder";
            return result;
        }
        if (times.lineTimes.size() < 3) {
            result.detail = "no line times";
            return result;
        }
        TMapMeteor locator(keplerPath, scratch, noradId, env);
        if (locator.Satellite() == nullptr && !locator.UsesUpdateFile()) {
            result.detail = "no element set for NORAD " + noradId;
            return result;
        }
        // Three lines about the middle one: the locator's own northbound rule.
        const std::size_t middle = times.lineTimes.size() / 2;
        // The earlier check for three lines keeps the slice in range: 3 times use indices 0 to 2,
        // and 1000 times use 499 to 501.
        locator.SetLinePeriodDays(times.linePeriodDays);
        result.northbound = locator.StartOverlay(
            std::vector<double>(times.lineTimes.begin() + static_cast<std::ptrdiff_t>(middle - 1),
                                times.lineTimes.begin() + static_cast<std::ptrdiff_t>(middle + 2)));
        if (!result.northbound) {
            result.detail = "no valid orbit for the pass";
            return result;
        }
        result.detail = "elements of " + locator.Orbit().SatName;
    } catch (const std::exception& e) {
        // Clears an answer already stored if building the detail text then throws.
        result.northbound.reset();
        result.detail = e.what();
    }
    return result;
}

} // namespace kestrava
