// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/core/OverlayLocating.h"

#include "geo/MapMeteor.h"
#include "platform/MessageSink.h"

#include <algorithm>
#include <cmath>

namespace kestrava {

namespace {

// Nearer the poles than this the box takes every longitude.
constexpr float kPolarLatitude = 80.0f;

} // namespace

std::optional<TGroundBox> GroundOfGrid(const TLocationGrid& grid) {
    if (grid.empty()) return std::nullopt;
    const TGeoPoint& middle = grid[grid.size() / 2][kLocationSamples / 2];
    if (!std::isfinite(middle.longitude)) return std::nullopt;
    // Longitudes unwrapped about the middle of the pass.
    float south = 90.0f, north = -90.0f, west = 1e9f, east = -1e9f;
    for (const TLocationLine& line : grid)
        for (const TGeoPoint& point : line) {
            if (!std::isfinite(point.latitude) || !std::isfinite(point.longitude)) continue;
            float longitude = point.longitude - middle.longitude;
            longitude -= 360.0f * std::round(longitude / 360.0f);
            south = std::min(south, point.latitude);
            north = std::max(north, point.latitude);
            west = std::min(west, longitude);
            east = std::max(east, longitude);
        }
    if (south > north) return std::nullopt;
    TGroundBox box;
    box.south = std::max(-90.0f, south - kGroundMarginDegrees);
    box.north = std::min(90.0f, north + kGroundMarginDegrees);
    if (box.south < -kPolarLatitude || box.north > kPolarLatitude) return box;
    const float widest = std::max(std::fabs(box.south), std::fabs(box.north));
    const float margin = kGroundMarginDegrees / std::cos(widest * 3.14159265f / 180.0f);
    west -= margin;
    east += margin;
    if (east - west >= 360.0f) return box;
    const auto wrap = [](float longitude) {
        return longitude - 360.0f * std::floor((longitude + 180.0f) / 360.0f);
    };
    box.west = wrap(west + middle.longitude);
    box.east = wrap(east + middle.longitude);
    return box;
}

namespace {

// Another satellite's elements are taken only when the pass aligns with
// them this much more clearly than the alignment's own rule asks.
constexpr double kOtherSatelliteSignificance = 15.0;

// Locates and (with coastlines) aligns the pass with the elements of one
// satellite; mapping is left fitted (or as fresh as given when not fitted).
TOverlayLocation LocateWith(const TOverlayLocatorInputs& inputs,
                            const std::string& norad,
                            TDiagnosticsLog& log,
                            MessageSink& messages,
                            TDeFishMapping& mapping,
                            std::string* satelliteName = nullptr) {
    TMapMeteor locator(inputs.keplerFolder,
                       log,
                       norad,
                       TLocatorEnvironment{messages, inputs.clock, inputs.utcOffsetHours, inputs.kepler});
    TOverlayLocation location;
    locator.SetAttitude(inputs.stationAttitude);
    location.northbound = locator.LocatePass(
        inputs.times ? *inputs.times
                     : ReadPassTimes(inputs.channelFile, TPassReadOptions{inputs.utcOffsetHours}),
        mapping);
    location.fitted = locator.FitCompleted();
    if (satelliteName && locator.Satellite()) *satelliteName = locator.Satellite()->SatName;
    if (location.fitted && inputs.coast)
        location.alignment =
            AlignPass(locator, mapping, *inputs.coast, inputs.alignmentPicture, log);
    if (location.fitted) {
        location.scanShift = mapping.ScanShift();
        location.ground = GroundOfGrid(locator.LocationGrid());
        location.grid = locator.LocationGrid();
    }
    return location;
}

} // namespace

TOverlayLocation LocateForOverlay(const TOverlayLocatorInputs& inputs,
                                  TDiagnosticsLog& log,
                                  TDeFishMapping& mapping) {
    // A fresh mapping keeps only the correction table (and its inverse), so
    // that a pass that is not located draws nothing rather than the outlines
    // of the pass before it.
    const auto fresh = [&] {
        TDeFishMapping empty;
        empty.SetCorrectionArray(mapping.CorrectionArray());
        return empty;
    };
    mapping = fresh();
    std::string chosenName = inputs.satellite;
    TOverlayLocation location =
        LocateWith(inputs, inputs.satellite, log, inputs.messages, mapping, &chosenName);
    location.satellite = inputs.satellite;
    // With the wrong satellite chosen the pass lands where no coast matches:
    // when another satellite's elements put it on a coast that matches
    // clearly, those are taken, and said.
    if (location.fitted && location.alignment && !location.alignment->accepted) {
        bool taken = false;
        for (int choice = 0; choice < kSatelliteChoices && !taken; ++choice) {
            const std::string norad = NoradOfSatelliteChoice(choice);
            if (norad == inputs.satellite) continue;
            TDiagnosticsLog scratch;
            TSilentMessageSink silent;
            TDeFishMapping other = fresh();
            std::string name = norad;
            TOverlayLocation tried = LocateWith(inputs, norad, scratch, silent, other, &name);
            if (!tried.fitted || !tried.alignment || !tried.alignment->accepted ||
                tried.alignment->significance < kOtherSatelliteSignificance)
                continue;
            log.Add("Alignment: the pass fits " + name + " (" + norad + "), not the chosen " +
                    chosenName + " (" + inputs.satellite + "): its elements are used");
            log.Add(scratch.Lines().back());
            location = std::move(tried);
            location.satellite = norad;
            mapping = other;
            taken = true;
        }
        if (!taken && location.alignment->verdict == TAlignmentVerdict::NoClearBestMatch)
            log.Add("Alignment: no satellite's elements put the pass on a coast that matches; "
                    "the outlines may be misplaced");
    }
    if (!location.fitted) mapping = fresh();
    // The outlines go on the picture as it is: one turned by another
    // satellite's direction stays so, and is said.
    const bool northbound = ResolveNorthbound(location.northbound, inputs.direction);
    location.turned = inputs.pictureTurned.value_or(northbound);
    if (location.fitted && location.turned != northbound)
        log.Add(std::string("  The picture is ") + (location.turned ? "turned" : "not turned") +
                " although the located pass went " + (northbound ? "north" : "south") +
                "; the outlines are placed on the picture as it is");
    PrepareForPicture(mapping, location.turned, inputs.width, inputs.height, inputs.sourceWidth);
    return location;
}

} // namespace kestrava
