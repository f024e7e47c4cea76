// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The drawing of the overlay layer: a 24-bit picture on black with the
// outlines in the overlay colour and the station markers in yellow, placed
// through a fitted mapping. The workflow builds the layer with these; the
// overlay benchmark times them.

#include "app/core/OverlayLocating.h"
#include "geo/Coastline.h"
#include "imaging/Cartography.h"
#include "imaging/ExtBitmap.h"
#include "platform/Canvas.h"
#include "platform/DiagnosticsLog.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrava {

class TMapping;

struct TOverlayStyle {
    std::int32_t colour = 0; // as the setting holds it: red in the low byte
    int thickness = 1;       // 0 "Thin" (1 pixel), 1 "Normal" (2), 2 "Thick" (3)
    int pixelOffset = 0;     // the setup's overlay offsets
    int lineOffset = 0;
};

// Loads outlines from their shipped file (DefaultFile, when found), then
// each file the user adds ("|" between them) on top of it: an added file
// never replaces the shipped outlines, and one that gives no outline is said
// in the log with the reason.
void LoadOutlines(TCartogList& outlines, const std::string& added, TDiagnosticsLog& log);

// The colour of a colour setting (red in the low byte, then green, blue).
TCanvasColour ColourOfSetting(std::int32_t colour);
// "Thin" 1, "Thick" 3, "Normal" and any other value 2 pixels.
int PenWidthOfThickness(int thickness);

// The layer 24-bit, width x height and black; its buffer is kept when it has
// that size already.
void ClearOverlayLayer(TExtBitmap& layer, int width, int height);

// Draws the outlines (skipping those that cannot meet ground, when given,
// and the pieces of them far from the points of grid, when given: the grid
// the mapping was fitted to), the lake shores of `lakes` when given, and the stations onto a cleared
// layer through mapping, with the style's colour, pen width and offsets; the
// stations take the outlines' offsets.
void DrawOverlayLayer(TExtBitmap& layer,
                      TCartogList& outlines,
                      const TMapping& mapping,
                      const std::optional<TGroundBox>& ground,
                      const std::vector<std::string>& stations,
                      const TOverlayStyle& style,
                      CanvasFactory& canvases,
                      const TCoastline* lakes = nullptr,
                      const TLocationGrid* grid = nullptr);

// Draws the lake shores of `shores` (the lines of kind LakeShore) through
// mapping, shifted by (dx, -dy), skipping lines outside `within` (and
// outside the footprint, when given).
void DrawLakeShores(Canvas& canvas,
                    const TCoastline& shores,
                    const TGeoProjection& mapping,
                    int dx,
                    int dy,
                    const std::optional<TGeoBounds>& within,
                    const TGeoFootprint* footprint = nullptr);

// The ground within kGroundMarginDegrees of the grid's points.
TGeoFootprint FootprintOfGrid(const TLocationGrid& grid);

} // namespace kestrava
