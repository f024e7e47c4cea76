// SPDX-License-Identifier: GPL-3.0-or-later
// The overlay layer: country outlines and station markers drawn into a
// 24-bit layer on black through the mapping fitted to the pass.

#include "app/core/OverlayLayer.h"
#include "platform/Canvas.h"

#include <algorithm>
#include <cstdlib>

namespace kestrava {

// The value is made unsigned first, so a negative setting brings no sign bits into the shifts; its
// top byte is ignored. For example 0x00336699 gives red 0x99, green 0x66, blue 0x33.
TCanvasColour ColourOfSetting(std::int32_t colour) {
    const auto value = static_cast<std::uint32_t>(colour);
    return {static_cast<std::uint8_t>(value & 0xFFu),
            static_cast<std::uint8_t>((value >> 8) & 0xFFu),
            static_cast<std::uint8_t>((value >> 16) & 0xFFu)};
}

void LoadOutlines(TCartogList& outlines, const std::string& added, TDiagnosticsLog& log) {
    outlines.LoadFromList(outlines.DefaultFile);
    std::size_t start = 0;
    // Empty names are passed over: "a||b" gives "a", then nothing, then "b". After the last name
    // start is one past the size, which ends the loop.
    while (start <= added.size()) {
        // With no further bar find gives npos, which min turns into the end of the text; left as
        // npos, bar + 1 would wrap to 0 and the loop would start over.
        const std::size_t bar = std::min(added.find('|', start), added.size());
        const std::string name = added.substr(start, bar - start);
        start = bar + 1;
        if (name.empty()) continue;
        // Cleared for each file, so that a reason left by an earlier one is not logged against
        // this one.
        outlines.ReadProblem.clear();
        if (outlines.AddOutlineFile(name) > 0) continue;
        log.Add("Outline file (setting OutlineFiles) not drawn: " +
                (outlines.ReadProblem.empty() ? name + ": no outlines could be read from it"
                                              : outlines.ReadProblem));
    }
}

int PenWidthOfThickness(int thickness) {
    if (thickness == 0) return 1;
    if (thickness == 2) return 3;
    return 2;
}

void ClearOverlayLayer(TExtBitmap& layer, int width, int height) {
    if (layer.Width() == width && layer.Height() == height &&
        layer.PixelFormat() == TPixelFormat::pf24bit) {
        std::fill(layer.Pixels().begin(), layer.Pixels().end(), std::uint8_t{0});
    } else {
        layer.Reset(width, height, TPixelFormat::pf24bit);
    }
}

void DrawOverlayLayer(TExtBitmap& layer,
                      TCartogList& outlines,
                      const TMapping& mapping,
                      const std::optional<TGroundBox>& ground,
                      const std::vector<std::string>& stations,
                      const TOverlayStyle& style,
                      CanvasFactory& canvases,
                      const TCoastline* lakes,
                      const TLocationGrid* grid) {
    // The canvas is given the address of the first row and writes 24-bit pixels, so the layer
    // needs at least one row and that format; otherwise nothing is drawn.
    if (layer.Empty() || layer.PixelFormat() != TPixelFormat::pf24bit) return;
    std::unique_ptr<Canvas> canvas =
        canvases.CanvasFor({layer.ScanLine(0), layer.Width(), layer.Height(), layer.RowBytes()});
    canvas->SetPenColour(ColourOfSetting(style.colour));
    canvas->SetPenWidth(PenWidthOfThickness(style.thickness));
    outlines.Mapping = &mapping;
    std::optional<TGeoBounds> within;
    if (ground) within = TGeoBounds{ground->south, ground->north, ground->west, ground->east};
    std::optional<TGeoFootprint> footprint;
    // Built only when the ground box is there too, since DrawLakeShores consults the footprint
    // only along with the box.
    if (within && grid && !grid->empty()) footprint = FootprintOfGrid(*grid);
    const TGeoFootprint* near = footprint ? &*footprint : nullptr;
    outlines.DrawOutlines(*canvas, style.pixelOffset, style.lineOffset, within, near);
    if (lakes)
        DrawLakeShores(*canvas, *lakes, mapping, style.pixelOffset, style.lineOffset, within, near);
    // The nudge moves the whole layer when it is merged; the stations take
    // the outlines' offsets, so that they stay where the outlines put the
    // ground.
    outlines.DrawStations(*canvas, style.pixelOffset, stations, style.lineOffset);
    // The outline list can outlive this call and the mapping need not, so no pointer to it is left
    // behind.
    outlines.Mapping = nullptr;
}

void DrawLakeShores(Canvas& canvas,
                    const TCoastline& shores,
                    const TGeoProjection& mapping,
                    int dx,
                    int dy,
                    const std::optional<TGeoBounds>& within,
                    const TGeoFootprint* footprint) {
    // A jump across most of the picture is a line leaving one edge and
    // coming back at the other, not a shore.
    const int breakDistance = mapping.PictureWidth() * 5 / 6;
    std::vector<TCanvasPoint> run;
    // Draws the points gathered so far as one line. A single point makes no line and is dropped;
    // the run is emptied either way.
    const auto flush = [&] {
        if (run.size() >= 2) canvas.Polyline(run);
        run.clear();
    };
    for (const TCoastRing& ring : shores.rings) {
        if (ring.kind != TShoreKind::LakeShore) continue;
        const TGeoBounds bounds{ring.south, ring.north, ring.west, ring.east};
        // The box and footprint tests take the whole ring at once, sparing the projection of each
        // of its points.
        if (within && !bounds.Meets(*within)) continue;
        if (within && footprint && !footprint->Meets(bounds)) continue;
        for (const TGeoPoint& point : ring.points) {
            int column = 0, line = 0;
            // A point the mapping cannot place ends the run; otherwise its neighbours on either
            // side would be joined by a straight line.
            if (!mapping.GeoToPixel(point.latitude, point.longitude, column, line)) {
                flush();
                continue;
            }
            const TCanvasPoint here{column + dx, line - dy};
            // In a picture 1200 wide the limit is 1000: from column 1190 to column 5 is 1185, so
            // the run is drawn and a new one starts at 5.
            if (!run.empty() && std::abs(here.x - run.back().x) > breakDistance) flush();
            // Neighbouring points often fall on the same pixel; the repeats are left out.
            if (run.empty() || here != run.back()) run.push_back(here);
        }
        // Draws the ring's last run and keeps it from joining the next ring. No closing piece is
        // added: a ring closes only when its last point repeats its first.
        flush();
    }
}

TGeoFootprint FootprintOfGrid(const TLocationGrid& grid) {
    TGeoFootprint footprint;
    for (const TLocationLine& line : grid)
        for (const TGeoPoint& point : line) footprint.Add(point.latitude, point.longitude);
    // Called once, after the last point is added, with the same margin in degrees that
    // GroundOfGrid widens its box by.
    footprint.Finish(kGroundMarginDegrees);
    return footprint;
}

} // namespace kestrava
