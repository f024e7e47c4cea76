// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/core/StationPosition.h"

#include "platform/Text.h"

#include <cmath>
#include <sstream>

namespace kestrava {

namespace {

// One number in the classic notation, whatever the program's locale: a
// stream imbued with the classic locale reads "52,5" as no number rather
// than as 52.5 or 525.
std::optional<double> NumberOf(const std::string& text) {
    // Blanks before the number are skipped, so callers need not trim for this reader's sake.
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    double value = 0;
    std::string rest;
    // The second read succeeds only when something other than blanks follows the number, so "52.5
    // N" is refused although 52.5 was read.
    if (!(in >> value) || (in >> rest)) return std::nullopt;
    return value;
}

// An empty result means the field is good. The limit itself is allowed, so 90 passes as a
// latitude.
std::string FieldProblem(const char* name, const std::string& text, double limit) {
    const std::string trimmed = TrimBlanks(text);
    if (trimmed.empty()) return std::string("The ") + name + " is missing.";
    const std::optional<double> value = NumberOf(trimmed);
    if (!value) {
        const bool comma = trimmed.find(',') != std::string::npos;
        return std::string("The ") + name + " \"" + trimmed + "\" is not a number of degrees" +
               (comma ? " (write a decimal point, not a comma)." : ".");
    }
    // Written as a negated <= so that a NaN would be refused too.
    if (!(std::fabs(*value) <= limit))
        return std::string("The ") + name + " " + trimmed + " is outside -" +
               std::to_string(static_cast<int>(limit)) + " to " +
               std::to_string(static_cast<int>(limit)) + " degrees.";
    return {};
}

} // namespace

std::optional<TGroundPosition> StationOfSetting(const std::string& text) {
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    TGroundPosition p;
    std::string rest;
    // Latitude comes first. "52.52" alone fails at the second number, and "52.52 13.40 7" fails at
    // the rest.
    if (!(in >> p.latitude >> p.longitude) || (in >> rest) || !(std::fabs(p.latitude) <= 90.0) ||
        !(std::fabs(p.longitude) <= 180.0))
        return std::nullopt;
    return p;
}

std::string StationPositionProblem(const std::string& latitude, const std::string& longitude) {
    // Both blank means no station is wanted; a single blank field goes on and is reported as
    // missing.
    if (TrimBlanks(latitude).empty() && TrimBlanks(longitude).empty()) return {};
    std::string problem = FieldProblem("latitude", latitude, 90.0);
    // The longitude is looked at only once the latitude is good, so the user gets one problem at a
    // time.
    if (problem.empty()) problem = FieldProblem("longitude", longitude, 180.0);
    return problem;
}

std::string StationSettingText(const std::string& latitude, const std::string& longitude) {
    // Nothing is checked here: "52.52" with an empty longitude gives a text that StationOfSetting
    // refuses, so StationPositionProblem has to be asked first.
    const std::string a = TrimBlanks(latitude), b = TrimBlanks(longitude);
    if (a.empty() && b.empty()) return {};
    return a + " " + b;
}

} // namespace kestrava
