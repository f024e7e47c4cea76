// SPDX-License-Identifier: GPL-3.0-or-later
// The located pass beyond the overlay: the station's attitude offsets, the
// coastline of the automatic alignment, and the georeferenced products (the
// ground control point sidecar and the GeoTIFF) written beside saved ones.

#include "app/core/PassWorkflow.h"
#include "app/georef/GeoTiff.h"
#include "geo/GroundControl.h"
#include "geo/MapMeteor.h"
#include "platform/DataFiles.h"
#include "platform/FileIO.h"

#include <cmath>
#include <filesystem>
#include <sstream>

namespace kestrava {

namespace {

constexpr const char* kCoastlineFileName = "shorelines.bin";
// Largest station offsets accepted: seconds, degrees, degrees.
constexpr double kLargestTime = 60, kLargestRoll = 10, kLargestYaw = 10;

} // namespace

// Reads the clamped satellite's setting as three numbers in a fixed order: time, roll, yaw. It is
// all or nothing: if one is missing, unreadable or out of range, the default TAttitude is returned
// and the text is logged.
TAttitude TPassWorkflow::StationAttitude() {
    // The clamp keeps the index within 0 to 2, so a choice of 5 reads entry 2.
    const int satellite = std::clamp(options_->Satellite(), 0, 2);
    TRegistryString& setting = *attitudeOffsets_[static_cast<std::size_t>(satellite)];
    std::istringstream in(setting.value);
    TAttitude a;
    std::string rest;
    // The extra read rejects trailing text: "1.5 0.2 -0.3" passes, "1.5 0.2 -0.3 x" does not. The
    // limits are written as negated <= tests so that a NaN would fail them too.
    if (!(in >> a.timeOffsetSeconds >> a.rollDegrees >> a.yawDegrees) || (in >> rest) ||
        !(std::fabs(a.timeOffsetSeconds) <= kLargestTime) ||
        !(std::fabs(a.rollDegrees) <= kLargestRoll) || !(std::fabs(a.yawDegrees) <= kLargestYaw)) {
        log_.Add("Attitude offsets of " + NoradOfSatelliteChoice(satellite) + " not used: \"" +
                 setting.value +
                 "\" is not a time (s, up to 60), a roll and a yaw (degrees, up to 10)");
        return {};
    }
    return a;
}

// Null when automatic alignment is off or the file could not be loaded, so callers must check. The
// pointer is owned by coast_ and must not be deleted.
const TCoastline* TPassWorkflow::Coastline() {
    if (!autoAlign_->value) return nullptr;
    if (!coastRead_) {
        // Set before the load, so that a missing or broken file is tried and logged once, not at
        // every call.
        coastRead_ = true;
        const std::filesystem::path file = FindDataFile(programFolder_, kCoastlineFileName);
        try {
            coast_ = std::make_shared<const TCoastline>(LoadCoastline(file));
        } catch (const std::exception& e) {
            log_.Add(std::string("Alignment: no coastline (") + e.what() + ")");
        }
    }
    return coast_.get();
}

// Each product is wanted by its setting or by the run's own flag. They are written in separate try
// blocks, so a sidecar that fails to write is logged and the GeoTIFF is still attempted.
void TPassWorkflow::WriteGeoreference(const TExtBitmap& saved, const std::string& target) {
    const bool sidecar = gcpSidecar_->value || run_.gcp;
    const bool geotiff = geoTiff_->value || run_.geotiff;
    if (!sidecar && !geotiff) return;
    // A reference into the cache ControlPointsFor keeps for one picture size; a call with another
    // size refills it, so don't hold it across one.
    const std::vector<TGroundControlPoint>& points =
        ControlPointsFor(saved.Width(), saved.Height());
    if (points.empty()) {
        log_.Add("No georeference for " + target + ": the pass is not located");
        return;
    }
    if (sidecar) {
        const std::filesystem::path file = SidecarPath(target);
        try {
            WriteFileAtomically(file, GroundControlSidecar(points));
            log_.Add("Saved " + file.string() + " (" + std::to_string(points.size()) +
                     " ground control points)");
        } catch (const std::exception& e) {
            log_.Add("Ground control points not saved: " + std::string(e.what()));
        }
    }
    if (geotiff) {
        std::filesystem::path file = target;
        // Only the last extension is replaced: "pass.png" gives "pass.tif".
        file.replace_extension(".tif");
        try {
            WriteGeoTiff(saved, points, file);
            log_.Add("Saved " + file.string());
        } catch (const std::exception& e) {
            log_.Add("GeoTIFF not saved: " + std::string(e.what()));
        }
    }
}

} // namespace kestrava
