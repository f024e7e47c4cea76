// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A mosaic made from pass files to a map file, as kestrava-mosaic and the
// window's File | Make mosaic... make it: every pass read, located and aligned
// once by the pipeline with the run's options, the chosen product of each put
// on one map (MakeMosaic), outlines, grid, stations and caption drawn, and the
// map written under a temporary name and renamed into place.

#include "app/core/MapProducts.h"
#include "app/core/PassPipeline.h"
#include "app/core/PassWorkflow.h"
#include "imaging/Products.h"

#include <functional>
#include <string>
#include <vector>

namespace kestrava {

struct TMosaicOrder {
    std::vector<std::string> passes; // any file or folder of each pass
    TProduct product = TProduct::Rgb122;
    TMapKind kind = TMapKind::kMercator;
    std::string out; // the map file: .jpg or .jpeg is JPEG, anything else PNG
};

// The settings a mosaic is made with (the window's or kestrava's own).
struct TMosaicSettings {
    TPassOptions pass;           // locating is switched on for every pass
    std::string stationPosition; // "latitude longitude" (StationPosition)
    std::string mapArea;         // "south north west east" (MapArea); empty: the passes'
    std::string mapResolution;   // metres a map pixel (MapResolution); empty: the pictures'
    std::string jpegComment;
};

// The settings a run of the workflow would use now.
TMosaicSettings MosaicSettingsOf(const TPassWorkflow& workflow);

// Called on the thread that makes the mosaic.
struct TMosaicProgress {
    // Step `done` of `steps` finished (a pass read, the map made), and what
    // it gave ("PASS: 1568 x 1200").
    std::function<void(int done, int steps, const std::string& what)> step;
    // Asked between the steps and, while the map is made, before each of
    // its rows (from several threads at once); true ends the mosaic with
    // nothing written.
    std::function<bool()> cancelled;
};

struct TMosaicOutcome {
    int status = 1;          // the exit statuses of platform/ProgramExit.h
    bool cancelled = false;
    // One line: what was written ("FILE: W x H pixels (Mercator), from each
    // pass: a, b") or why nothing was ("PASS: the pass could not be located").
    std::string message;
    std::string file; // the map written, when status is 0
    int width = 0, height = 0;
    std::vector<long long> pixelsOf; // map pixels from each pass
};

// The number of steps a mosaic of n passes reports: one a pass, one for the map.
inline int MosaicSteps(std::size_t passes) {
    return static_cast<int>(passes) + 1;
}

// Never throws: every failure is the outcome's status and message (a pass
// that fails or has not the product: 1; one not located: 3).
TMosaicOutcome MakeMosaicFile(const TPassPipeline& pipeline,
                              const TMosaicOrder& order,
                              const TMosaicSettings& settings,
                              TRunOutput out,
                              const TMosaicProgress& progress = {});

} // namespace kestrava
