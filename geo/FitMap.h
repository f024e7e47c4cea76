// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The image-to-ground fit: makes a warped mapping reproduce the ground
// positions the orbit gives for every line of a picture. It measures the
// ground-track step and the picture's rotation, sets up the scanner model,
// fits a vertical warp, a horizontal warp and a skew by least squares, and
// stores for every line and each of the 51 sample points the residual offset
// that remains, so that the finished mapping passes through every located
// point: ProjectPoint with the scan table puts sample m of line l within a
// pixel of column 30 m + 21 and line l (the residual is looked up at the
// rounded projected position, so the match is not exact).

#include "geo/ScannerModel.h"
#include "geo/MapWithWarp.h"
#include "platform/DiagnosticsLog.h"
#include "platform/MessageSink.h"

#include <array>
#include <memory>
#include <vector>

namespace kestrava {

// Points located across one scan line; point 25 is the sub-satellite point.
inline constexpr int kLocationSamples = 51;
// Sample point m of a line belongs to model column 30 m + 21.
inline constexpr int kFirstSampleColumn = 21;
inline constexpr int kSampleColumnStep = kScannerSampleSpacing;

// A located point: degrees, single precision. A line whose point 0 has
// latitude exactly 0 has no location data.
struct TGeoPoint {
    float latitude = 0.0f;
    float longitude = 0.0f;
};
using TLocationLine = std::array<TGeoPoint, kLocationSamples>;
// One row per picture line.
using TLocationGrid = std::vector<TLocationLine>;

// Points located beyond the 51 samples of a line, so that the mapping
// places the outer columns a rolled scanner sees: kEdgeSamples on each side,
// kEdgeSampleStep model columns apart (closer than the 51, as the ground
// curves away towards the horizon), out to model columns -99 and 1641, a
// little beyond the horizon. First those before sample 0, outermost first,
// then those after sample 50, innermost first (EdgeSampleColumn). NaN where
// the look misses the earth.
inline constexpr int kEdgeSamples = 20;
inline constexpr int kEdgeSampleStep = 6;
// The locator looks at them on every this many lines (and where the line
// times break) and moves them linearly with time between.
inline constexpr int kEdgeLineStep = 4;
using TEdgeLine = std::array<TGeoPoint, 2 * kEdgeSamples>;
// The model column of edge sample e (0 .. 2 kEdgeSamples - 1).
constexpr int EdgeSampleColumn(int e) {
    return e < kEdgeSamples
               ? kFirstSampleColumn - kEdgeSampleStep * (kEdgeSamples - e)
               : kFirstSampleColumn + kSampleColumnStep * (kLocationSamples - 1) +
                     kEdgeSampleStep * (e - kEdgeSamples + 1);
}
using TEdgeGrid = std::vector<TEdgeLine>;

// Mean ground distance per line around line r (km): the distances from each
// point of line r - 20 to the same point of line r + 20, summed and divided by
// 51 x 40. NaN when those lines are not in the grid.
double TrackStepAt(const TLocationGrid& grid, int line);

// Fits mapping to the first `lines` rows of grid (scanner type 5, half scan
// angle in degrees, satellite altitude in km). Progress and results go to
// log; "Cannot map earth locations with less than 60 lines of data." and "No
// viable location data" are shown through messages (logged instead when
// quiet). Returns true when the fit completed; residuals then holds the
// lines x 51 residual pairs, which the mapping shares. A fit that stops early
// leaves the mapping set up (from the step on) without residuals.
// Throws EMathError when a warp fit is singular (too few usable samples) and
// std::invalid_argument when the grid has fewer than `lines` rows.
// With edges (one row per line of grid), the residuals also cover the edge
// samples (lines x (51 + 2 kEdgeSamples) pairs, at the edge samples' model
// columns and the 51's in order); the fit itself takes only the 51 samples.
// With edgeRows (one flag per line), the edge samples' residuals are measured
// on the rows flagged and taken linearly between them on the others.
bool FitMapping(const TLocationGrid& grid,
                int lines,
                TDiagnosticsLog& log,
                MessageSink& messages,
                bool quiet,
                TWarpedMapping& mapping,
                int scannerType,
                float halfScanAngle,
                float altitudeKm,
                std::shared_ptr<TResidualArray>& residuals,
                const TEdgeGrid* edges = nullptr,
                const std::vector<char>* edgeRows = nullptr);

} // namespace kestrava
