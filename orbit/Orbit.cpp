// SPDX-License-Identifier: GPL-3.0-or-later
#include "orbit/Orbit.h"

#include "orbit/Wgs72.h"
#include "platform/MessageSink.h"
#include "platform/Text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>
#include <limits>

namespace kestrava {

namespace {

// Turns a satellite's name and a time into an element set, and that set into points on the ground.
// A caller gives the list path and folder, names the satellite, calls SelectElements, and only
// then asks for scan lines or single looks, because the looks need the Valid flag and the
// Satellite it sets. Every look goes through ScanFrameAt, which gives position and scan axes for
// one instant, and then through Look, which meets the ellipsoid. The cosine and sine tables live
// in the TOrbit object between calls, so one object must not locate lines from two threads at
// once.
constexpr double kDegrees = 180.0 / Pi;

// The text is sought anywhere inside the given name, so "NOAA 19 [+]" also becomes "NOAA-19".
struct TNameRule {
    const char* text;
    const char* name;
};
// Checked in order against the name as given (letter case counts); a later
// match overrides an earlier one.
constexpr TNameRule kNameRules[] = {
    {"FENGYUN 1C", "FY1C"}, {"FENGYUN 1D", "FY1D"}, {"METOP A", "METOP-A"}, {"METOP B", "METOP-B"},
    {"METOP C", "METOP-C"}, {"NOAA 7", "NOAA-7"},   {"NOAA 10", "NOAA-10"}, {"NOAA 11", "NOAA-11"},
    {"NOAA 12", "NOAA-12"}, {"NOAA 13", "NOAA-13"}, {"NOAA 14", "NOAA-14"}, {"NOAA 15", "NOAA-15"},
    {"NOAA 16", "NOAA-16"}, {"NOAA 17", "NOAA-17"}, {"NOAA 18", "NOAA-18"}, {"NOAA 19", "NOAA-19"},
    {"SEASTAR", "SEASTAR"}, {"SPOT 4", "SPOT-4"},   {"SPOT-4", "SPOT-4"},
};

struct TNoradEntry {
    const char* name;
    const char* norad;
};
// The keys are compared with the whole normalised name, so "METEOR-M2" does not catch "METEOR-M2
// 3". One satellite may have two spellings, as 40069 has.
constexpr TNoradEntry kNoradNumbers[] = {
    {"FY1C", "25730"},        {"FY1D", "27431"},        {"FY3A", "32958"},
    {"FY3B", "37214"},        {"FY3C", "39260"},        {"METEOR-M1", "35865"},
    {"METEOR-M2", "40069"},   {"METEOR-M 2", "40069"},  {"METEOR-M2 2", "44387"},
    {"METEOR-M2 3", "57166"}, {"METEOR-M2 4", "59051"}, {"METOP-A", "29499"},
    {"METOP-B", "38771"},     {"METOP-C", "43689"},     {"NOAA-7", "12553"},
    {"TERRA", "25994"},       {"NOAA-10", "16969"},     {"NOAA-11", "19531"},
    {"NOAA-12", "21263"},     {"NOAA-13", "22739"},     {"NOAA-14", "23455"},
    {"NOAA-15", "25338"},     {"NOAA-16", "26536"},     {"NOAA-17", "27453"},
    {"NOAA-18", "28654"},     {"NOAA-19", "33591"},     {"SEASTAR", "24883"},
    {"SPOT-4", "25260"},      {"TIROS-N", "11060"},     {"AQUA", "27424"},
    {"ENVISAT", "27386"},
};

// The look at cos A, sin A from the frame's axes to the ellipsoid
// x^2 + y^2 + (1 + e'^2) z^2 = a^2, and the geodetic latitude and longitude of
// the point met. On the ellipsoid the latitude has the closed form
// tan(lat) = z / ((1 - e^2) r), the fixed point of GeodeticOfPosition's
// iteration (they agree to its 1e-10 rad tolerance).
TGroundPoint Look(const TScanFrame& frame, double siderealAngle, double cosA, double sinA) {
    const TVector& p = frame.position;
    const TVector& up = frame.vertical;
    const TVector& across = frame.normal;
    // Look direction D = -cos A R + sin A N, a unit vector.
    const double dx = -cosA * up.x + sinA * across.x;
    const double dy = -cosA * up.y + sinA * across.y;
    const double dz = -cosA * up.z + sinA * across.z;
    constexpr double e2 = SecondEccentricitySquared;
    // Putting P + tD into the ellipsoid's equation gives q t^2 - 2 l t - g = 0. P.D is taken as
    // -cos A |P|, which relies on the scan axis being perpendicular to the position. q is at least
    // 1, so the divisions below cannot be by zero.
    const double q = 1 + e2 * dz * dz;
    const double g = EarthRadiusKm * EarthRadiusKm - p.magnitude * p.magnitude - e2 * p.z * p.z;
    const double l = cosA * p.magnitude - e2 * p.z * dz;
    // The smaller root is the near side of the earth; the larger one is where the line leaves on
    // the far side. Straight down over the equator from 7200 km, q = 1 and l = 7200, and t comes
    // to 7200 less the earth radius, the height.
    const double t = l / q - std::sqrt((l * l + q * g) / (q * q));
    TGroundPoint point;
    // A look past the limb makes the root's argument negative and t NaN. Both coordinates are then
    // set to NaN, which callers must test for.
    if (!std::isfinite(t)) {
        point.latitude = point.longitude = std::numeric_limits<double>::quiet_NaN();
        return point;
    }
    const double x = p.x + t * dx;
    const double y = p.y + t * dy;
    const double z = p.z + t * dz;
    const double r = std::sqrt(x * x + y * y);
    point.latitude = AngleOf(z, (1 - EccentricitySquared) * r) * kDegrees;
    // Subtracting the sidereal angle takes the inertial direction to an earth-fixed longitude. The
    // result is first brought into one positive turn, so 270 becomes -90 on the next line while
    // exactly 180 stays.
    point.longitude = Modulus(AngleOf(y, x) - siderealAngle, TwoPi) * kDegrees;
    if (point.longitude > 180) point.longitude -= 360;
    return point;
}

// printf-style text of a few numbers.
template <typename... T> std::string Formatted(const char* format, T... values) {
    // Longer text is cut at 511 characters, which a long file name can reach. Strings must be
    // passed as char pointers, since the values go straight to snprintf.
    char text[512];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

} // namespace

// --- TKeplerData ----------------------------------------------------------

TKeplerData::TKeplerData(TKeplerContext context) : Context(std::move(context)) {}

void TKeplerData::SetListPath(const std::string& path) {
    ListPath = path;
    List.reset();
    List = std::make_unique<TSatelliteList>(path);
}

TElementChoice TKeplerData::FindElements(
    const std::string& name, const std::string& noradId, double time, bool quiet, bool skipFiles) {
    const TSatellite* listed = nullptr;
    double listAge = 1e8;
    if (List) {
        const int index = List->IndexOfNorad(noradId);
        if (index >= 0) {
            listed = &List->SatelliteAt(index);
            // An unreadable epoch comes back as 0, which makes the age minus the whole day count;
            // the one-year check below then refuses the set.
            listAge = ElementEpoch(listed->Line1) - time;
        }
    }
    TElementChoice history;
    if (!skipFiles) history = ChooseElementSet(Context, name, KeplerFolder, quiet, time);

    auto fromList = [&](std::string mainFile) {
        TElementChoice choice;
        choice.found = true;
        choice.line1 = listed->Line1;
        choice.line2 = listed->Line2;
        choice.age = listAge;
        choice.mainFile = std::move(mainFile);
        return choice;
    };
    // A set more than a year from the pass (an epoch decades off) is refused;
    // one beyond the limit only when no other is there, and that is said.
    const double limit = Context.elementAgeLimitDays;
    // Holds at most two sets, one from the history and one from the list, after those over a year
    // away have been dropped.
    std::vector<TElementChoice> candidates;
    std::string refused;
    auto consider = [&](TElementChoice choice) {
        if (std::fabs(choice.age) > kLargestElementAgeDays) {
            refused = Formatted("the element set of %s is %.0f days from the pass: not used",
                                 choice.mainFile.c_str(),
                                 std::fabs(choice.age));
            return;
        }
        candidates.push_back(std::move(choice));
    };
    // The history's chosen set is checked as the list's sets are.
    if (history.found) {
        if (const std::string problem = ElementSetProblem(history.line1, history.line2);
            !problem.empty()) {
            refused = "the element set chosen from " + history.mainFile + " is refused: " + problem;
            // Clearing the flag keeps the set out of the candidates, so the list's set can still
            // be chosen. The refusal text is reported only if nothing else is.
            history.found = false;
        }
    }
    // The history first: on equal distances it is taken.
    if (history.found) consider(history);
    // The list's set carries its bare file name beside a history set, and the full path when it
    // stands alone.
    if (listed)
        consider(fromList(history.found ? listed->SourceFile : List->Folder() + listed->SourceFile));
    if (!candidates.empty()) {
        // Distance counts in either direction, so a set 2 days after the pass beats one 3 days
        // before. The sort must stay stable, or the history would lose its precedence on ties.
        std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
            return std::fabs(a.age) < std::fabs(b.age);
        });
        TElementChoice& nearest = candidates.front();
        if (std::fabs(nearest.age) <= limit) return nearest;
        // With a limit of 30, a lone set 45 days off is used with a note, but sets at 45 and 60
        // days are both turned down. A set over a year away does not count as the second one.
        if (candidates.size() == 1) {
            nearest.note = Formatted("The only element set is %.1f days from the pass, more "
                                      "than the limit of %.0f days: the pass may be placed wrongly",
                                      std::fabs(nearest.age),
                                      limit);
            return nearest;
        }
        refused = Formatted("no element set within %.0f days of the pass (the nearest is %.1f "
                             "days from it): not used",
                             limit,
                             std::fabs(nearest.age));
    }
    if (!refused.empty()) {
        // A fresh choice, so no lines, file names or age of a refused set reach the caller. The
        // message is filled in even when quiet, and SelectElements keeps it as ElementNote.
        TElementChoice none;
        none.message = "Kepler data: " + refused;
        if (!quiet && Context.messages) Context.messages->ShowMessage(Context.messageCaption, none.message);
        return none;
    }
    // Nothing found. An empty message means the history's dates were the
    // problem, which has been shown already: no empty box.
    if (!quiet && !history.message.empty() && Context.messages)
        Context.messages->ShowNotice(Context.messageCaption, history.message);
    return history;
}

// --- TOrbit ---------------------------------------------------------------

TOrbit::TOrbit(TKeplerContext context)
    : KeplerData(std::make_unique<TKeplerData>(std::move(context))) {}

void TOrbit::SetSatellite(const std::string& name) {
    // Upper case lets "noaa-19" match the number table, although the rules below look at the name
    // as typed.
    std::string normalised = UpperAscii(name);
    for (const TNameRule& rule : kNameRules)
        if (name.find(rule.text) != std::string::npos) normalised = rule.name;
    SatName = normalised;
    for (const TNoradEntry& entry : kNoradNumbers)
        if (SatName == entry.name) NoradId = entry.norad;
    if (SatName == "NOAA-16") ScanHalfAngle = 55.25f;
    if (SatName == "SPOT-4") ScanHalfAngle = 50.5f;
    if (SatName == "METEOR-M1") {
        ScanHalfAngle = 54.0f;
        YawOffset = -1.1;
    }
    if (SatName == "METEOR-M2" || SatName == "METEOR-M2 2") YawOffset = 0;
    // Assigned on every call, unlike the angles above, so changing from a MetOp to another
    // satellite turns steering off.
    YawSteering = SatName == "METOP-A" || SatName == "METOP-B" || SatName == "METOP-C";
}

void TOrbit::SelectElements(double time) {
    RequestTime = time;
    // Everything from the previous choice is dropped before the search, so a failed one cannot
    // leave old elements in use.
    Satellite.reset();
    ElementSource.clear();
    UpdateSource.clear();
    ElementNote.clear();
    Valid = false;
    PropagationError = TPropagationError::None;
    Satellite = std::make_unique<TSatellite>();
    const TElementChoice choice = KeplerData->FindElements(SatName, NoradId, time, Quiet, false);
    ElementSource = choice.mainFile;
    UpdateSource = choice.updateFile;
    ElementAge = choice.age;
    ElementNote = choice.found ? choice.note : choice.message;
    if (!choice.found) return;
    Satellite->ReadElements(choice.line1, choice.line2);
    Satellite->SatName = SatName;
    // Set last: if ReadElements throws, the orbit stays invalid and ScanFrameAt refuses to use the
    // half-read satellite.
    Valid = true;
}

double TOrbit::SampleScanAngle(int sample) const {
    // With 40, 1023.5 and 55.37 degrees, sample 25 looks at 0.027, sample 50 at 54.13 and sample 0
    // at -54.07 degrees.
    return (Sampling.sampleSpacing * (sample - 25) + 0.5) * ScanHalfAngle / Sampling.halfWidth;
}

std::optional<TScanFrame> TOrbit::ScanFrameAt(double time) {
    // Cleared before the validity test, so an invalid orbit reports None and not the error of an
    // earlier call.
    PropagationError = TPropagationError::None;
    if (!Valid || !Satellite) return std::nullopt;
    TScanFrame frame;
    frame.julianDate = JulianDateOfDateTime(time);
    PropagationError = Satellite->PositionAt(frame.julianDate, frame.position, frame.velocity);
    // A satellite below the ground scans nothing either.
    if (PropagationError != TPropagationError::None) return std::nullopt;
    // Must come before the sub-point and the axes, since the ellipsoid code works in kilometres.
    StateToKilometres(frame.position, frame.velocity);
    frame.subPoint = GeodeticOfPosition(frame.position, frame.julianDate);

    frame.vertical = frame.position;
    VectorNormalize(frame.vertical);
    frame.vertical.magnitude = 1;
    // Orbit normal: to the left of the direction of flight.
    frame.normal = VectorCross(frame.position, frame.velocity);
    VectorNormalize(frame.normal);
    frame.normal.magnitude = 1;
    const TVector along = VectorScale(1 / frame.velocity.magnitude, frame.velocity);
    auto turn = [&](double angle) {
        // Adding a fraction of the flight direction and normalising turns the axis by the
        // arctangent of angle, in radians. For 1.1 degrees the difference is about 0.0001 degree.
        // A positive angle swings the left end of the scan forward.
        frame.normal = VectorAdd(frame.normal, VectorScale(angle, along));
        VectorNormalize(frame.normal);
        frame.normal.magnitude = 1;
    };
    // The turn follows the northward speed: at 7.4 km/s it is -0.064 radian, about -3.7 degrees,
    // and it fades to zero at the orbit's northern and southern extremes. A yaw offset is added on
    // top.
    if (YawSteering) turn(-frame.velocity.z / 115);
    if (YawOffset != 0) turn(YawOffset * Pi / 180);
    return frame;
}

TGroundPoint TOrbit::LookAt(const TScanFrame& frame, double scanAngleDegrees) {
    // Keep this order of multiplication the same as in LocateScanLine's tables; another rounding
    // would end the bit-for-bit agreement.
    const double angle = scanAngleDegrees * Pi / 180;
    return Look(frame, SiderealAngleAtJulian(frame.julianDate), std::cos(angle), std::sin(angle));
}

std::optional<TGroundPoint> TOrbit::LocateScanPoint(double time, double scanAngleDegrees) {
    const std::optional<TScanFrame> frame = ScanFrameAt(time);
    if (!frame) return std::nullopt;
    return LookAt(*frame, scanAngleDegrees);
}

void TOrbit::LocateScanLine(double& altitude,
                            TScanLineSamples& samples,
                            double time,
                            TVector& position,
                            TVector& velocity,
                            TGeodetic& subPoint,
                            std::span<TGroundSample> edges,
                            std::span<TGroundPoint> precise) {
    const std::optional<TScanFrame> frame = ScanFrameAt(time);
    // The caller's outputs keep their earlier contents here, so a buffer reused between lines
    // still holds the previous line.
    if (!frame) return;
    position = frame->position;
    velocity = frame->velocity;
    subPoint = frame->subPoint;
    altitude = subPoint.height;
    // The 51 look directions depend only on the scan geometry: kept between lines.
    if (lookTableHalfAngle_ != ScanHalfAngle || !(lookTableSampling_ == Sampling)) {
        // The keys start at -1 and (0, 0), so the first call fills the tables. Later calls refill
        // them only after the half angle or sampling changes.
        for (int k = 0; k < kSamplesPerScanLine; ++k) {
            const double angle = SampleScanAngle(k) * Pi / 180;
            lookCos_[static_cast<std::size_t>(k)] = std::cos(angle);
            lookSin_[static_cast<std::size_t>(k)] = std::sin(angle);
        }
        lookTableHalfAngle_ = ScanHalfAngle;
        lookTableSampling_ = Sampling;
    }
    if (edgeAngles_ != EdgeScanAngles) {
        edgeAngles_ = EdgeScanAngles;
        // The tables take the new count, which bounds the edge loop below when angles are added or
        // removed.
        edgeCos_.resize(edgeAngles_.size());
        edgeSin_.resize(edgeAngles_.size());
        for (std::size_t e = 0; e < edgeAngles_.size(); ++e) {
            edgeCos_[e] = std::cos(edgeAngles_[e] * Pi / 180);
            edgeSin_[e] = std::sin(edgeAngles_[e] * Pi / 180);
        }
    }
    const double sidereal = SiderealAngleAtJulian(frame->julianDate);
    for (std::size_t k = 0; k < samples.size(); ++k) {
        const TGroundPoint point = Look(*frame, sidereal, lookCos_[k], lookSin_[k]);
        // Near 180 degrees a float steps by about 0.000015 degree, some 1.7 m at the equator;
        // precise keeps the unrounded value.
        samples[k].longitude = static_cast<float>(point.longitude);
        samples[k].latitude = static_cast<float>(point.latitude);
        if (k < precise.size()) precise[k] = point;
    }
    for (std::size_t e = 0; e < std::min(edges.size(), edgeCos_.size()); ++e) {
        const TGroundPoint point = Look(*frame, sidereal, edgeCos_[e], edgeSin_[e]);
        edges[e].longitude = static_cast<float>(point.longitude);
        edges[e].latitude = static_cast<float>(point.latitude);
        // Edge looks start at index 51 of precise, and only those that edges has room for are
        // computed. With 4 edges and a precise of 53, the first two are stored there; with no
        // edges, none are.
        if (samples.size() + e < precise.size()) precise[samples.size() + e] = point;
    }
}

} // namespace kestrava
