// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Automatic alignment of a located pass: refines its time offset, roll and
// yaw by matching coastlines, projected through the fitted mapping, against
// the land/water edges of the picture itself. Region by region, by the
// sun's elevation there when its lines were scanned, the near-infrared
// channel is matched by day (land brighter than water), the thermal channel
// (68 or 67) at night (land colder, so darker); cloudy points are left out
// (by day bright in 64 unless dark in 66, as snow is, or cold in 68; at night
// cold), each test against its region's own clear surface. The search runs
// coarse to fine on a linear model of how each offset moves the picture, and
// the chosen offsets are then located exactly. A refinement is taken only
// when its match stands far above the matches at unrelated offsets and
// above those a few pixels away, lies inside the search, and the clear
// coast fixes it for the whole picture; otherwise the pass keeps its
// located mapping.

#include "geo/Coastline.h"
#include "geo/MapMeteor.h"
#include "imaging/ExtBitmap.h"
#include "platform/DiagnosticsLog.h"

#include <string>

namespace kestrava {

// The channels of the pass as the decoder wrote them (first line at the
// top, 1568 columns, not turned, not geometry-corrected), 8-bit. Either may
// be missing (null).
struct TAlignmentPicture {
    const TExtBitmap* nearInfrared = nullptr; // channel 65
    const TExtBitmap* thermal = nullptr;      // channel 68, or 67
    const TExtBitmap* visible = nullptr;      // channel 64: tells cloud by day
    const TExtBitmap* shortWave = nullptr;    // channel 66 (1.6 um): snow from cloud
    // Which channel thermal is: 68, or 67 (3.5-4.1 um: a thermal window at
    // night, but sunlight adds to it by day, so it tells no cloud then).
    int thermalChannel = 68;
};

struct TAlignmentOptions {
    // The offsets the search is to find, on top of the located attitude.
    // Its refinement reaches a margin beyond them (1 s, 1 degree of roll,
    // half a degree of yaw), so that a best match within this range never
    // lies at the search's limits, where it would be declined.
    double timeRangeSeconds = 4.0;
    double rollRangeDegrees = 5.0;
    double yawRangeDegrees = 2.0;
    // Fewer clear coastline pixels than this are not enough.
    int leastCoastPixels = 300;
};

enum class TAlignmentVerdict { NotEnoughCoast, NoClearBestMatch, Aligned };

struct TAlignmentResult {
    bool accepted = false;
    TAlignmentVerdict verdict = TAlignmentVerdict::NotEnoughCoast;
    // Which channels matched and told cloud, as the log says it.
    std::string channels;
    // The refinement found (on top of the attitude located with), zero when
    // not accepted.
    TAttitude refinement;
    // The best match found, accepted or not.
    TAttitude estimate;
    // Clear coastline pixels matched, and the error that remains in the
    // mapping after the refinement (before it, for comparison), pixels: the
    // median over the shore points of the shift of their region of the
    // picture, fitted to the distances between the projected shores and the
    // picture's strongest edges within 4 pixels (NaN when no point shows an
    // edge).
    int coastPixels = 0;
    double remainingErrorPx = 0.0;
    double errorBeforePx = 0.0;
    // How far the estimate's uncertainty moves the shores on the picture,
    // clear or clouded (95th percentile, pixels): large when the clear coast
    // does not fix the offsets for the whole picture.
    double extrapolationPx = 0.0;
    bool night = false; // matched on the thermal channel (in most regions)
    // How much better the match is than the best of those about 4 pixels
    // away along each offset (1.0 means no better).
    double contrastRatio = 0.0;
    // Standard deviations by which the match stands above the matches at
    // unrelated offsets of the search box.
    double significance = 0.0;
    // The same for the weaker of the two halves of the swath that hold a
    // fair share of the coast (large when only one half does).
    double halfSignificance = 0.0;
};

// The sun's elevation (degrees, negative below the horizon) at a place at a
// time (UTC day count, days from 1899-12-30), to about a tenth of a degree.
double SunElevationDegrees(double dayCount, double latitude, double longitude);

// Aligns the pass the locator has located and mapping was fitted to (by
// LocatePass). On success the locator's attitude includes the refinement
// and mapping is fitted to it; otherwise both stay as they were. Logs one
// line: "Alignment: aligned: ...", "Alignment: not enough clear coast: ..."
// or "Alignment: declined: no clear best match ...", with the estimate, the
// clear coast pixels used, the remaining error and the evidence.
TAlignmentResult AlignPass(TMapMeteor& locator,
                           TDeFishMapping& mapping,
                           const TCoastline& coast,
                           const TAlignmentPicture& picture,
                           TDiagnosticsLog& log,
                           const TAlignmentOptions& options = {});

} // namespace kestrava
