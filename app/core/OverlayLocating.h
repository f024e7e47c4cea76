// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Locating the current pass for the boundary overlay: the pass locator made
// for one overlay, the de-fish mapping fitted, and the ground the pass covers
// (so that outlines far from it need not be projected). Kept apart from the
// drawing so that the locator's types and the outline list's never meet in
// one file.

#include "geo/Alignment.h"
#include "geo/FitMap.h"
#include "geo/MapMeteor.h"
#include "geo/PassDirection.h"
#include "geo/ScannerModel.h"
#include "input/PassFiles.h"
#include "orbit/KeplerFinder.h"
#include "platform/Clock.h"
#include "platform/DiagnosticsLog.h"
#include "platform/MessageSink.h"

#include <optional>
#include <string>

namespace kestrava {

class TDeFishMapping;

// A latitude/longitude box, degrees; west > east when it crosses 180 degrees.
struct TGroundBox {
    float south = -90.0f;
    float north = 90.0f;
    float west = -180.0f;
    float east = 180.0f;
};

struct TOverlayLocation {
    // The locator's northbound flag; empty when it found no direction.
    std::optional<bool> northbound;
    // The mapping was fitted to the pass.
    bool fitted = false;
    // Holds every ground point the picture shows, with a margin for the
    // picture's edges beyond the located samples and for the offsets;
    // empty when the pass was not located.
    std::optional<TGroundBox> ground;
    // The located grid the mapping was fitted to (after the alignment);
    // empty when not fitted.
    TLocationGrid grid;
    // The mapping's scan shift (the roll of the attitude located with) and
    // whether the picture is shown turned.
    float scanShift = 0.0f;
    bool turned = false;
    // The NORAD number of the satellite whose elements placed the pass (the
    // chosen one, or the one the alignment found the pass fits).
    std::string satellite;
    // What the automatic alignment did, when it ran.
    std::optional<TAlignmentResult> alignment;
};

// The located samples end some way inside the picture's right edge (model
// column 1521 of about 1565) and the offsets move outlines by up to 60 lines:
// 500 km more on every side holds both (degrees of latitude).
inline constexpr float kGroundMarginDegrees = 4.5f;

// The box of a located grid's points with the margins above; empty for an
// empty grid. A grid across the 180-degree meridian gives west > east; one
// that comes within 10 degrees of a pole (with the margin) every longitude.
std::optional<TGroundBox> GroundOfGrid(const TLocationGrid& grid);

struct TOverlayLocatorInputs {
    std::string keplerFolder;
    std::string satellite = "57166"; // NORAD number
    std::string channelFile;
    TPassDirection direction = TPassDirection::Auto;
    // The picture the outlines go on, and the width of the uncorrected
    // picture it was made from.
    int width = 0;
    int height = 0;
    int sourceWidth = 0;
    MessageSink& messages;
    const Clock& clock;
    double utcOffsetHours = 0.0;
    TKeplerContext kepler;
    // The station's fixed offsets for the satellite, on top of its
    // registration and under the alignment.
    TAttitude stationAttitude = {};
    // Automatic alignment against these coastlines and channels (as the
    // decoder wrote them) when coast is given.
    const TCoastline* coast = nullptr;
    TAlignmentPicture alignmentPicture = {};
    // The line times of the pass; without them the pass of channelFile is
    // read for them.
    const TPassTimes* times = nullptr;
    // Whether the picture the outlines go on was turned already (by the
    // direction found when it was loaded); empty: turned as the located
    // direction says.
    std::optional<bool> pictureTurned = std::nullopt;
};

// Puts mapping into the state of a mapping never set up, then runs the pass
// locator (for the satellite chosen) on the channel file, fits mapping to it
// and prepares it for the picture: turned as the picture was turned when
// that is given, else when northbound (the direction chosen overriding the
// located one), the column correction of corrected pictures. The station's
// attitude is located with, and the automatic alignment refines it when
// coastlines are given. A pass that cannot be located leaves the mapping
// mapping nothing, so no outline of an earlier pass is drawn. Throws what the
// locator throws (an unreadable Kepler file or channel file, a malformed
// element set, a singular fit).
TOverlayLocation LocateForOverlay(const TOverlayLocatorInputs& inputs,
                                  TDiagnosticsLog& log,
                                  TDeFishMapping& mapping);

} // namespace kestrava
