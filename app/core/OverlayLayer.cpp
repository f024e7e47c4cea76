// SPDX-License-Identifier: GPL-3.0-or-later
// The overlay layer: country outlines and station markers drawn into a
// 24-bit layer on black through the mapping fitted to the pass.

#include "app/core/OverlayLayer.h"
#include "platform/Canvas.h"

#include <algorithm>

namespace kestrava {

TCanvasColour ColourOfSetting(std::int32_t colour) {
    const auto value = static_cast<std::uint32_t>(colour);
    return {static_cast<std::uint8_t>(value & 0xFFu),
            static_cast<std::uint8_t>((value >> 8) & 0xFFu),
            static_cast<std::uint8_t>((value >> 16) & 0xFFu)};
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
                      CanvasFactory& canvases) {
    if (layer.Empty() || layer.PixelFormat() != TPixelFormat::pf24bit) return;
    std::unique_ptr<Canvas> canvas =
        canvases.CanvasFor({layer.ScanLine(0), layer.Width(), layer.Height(), layer.RowBytes()});
    canvas->SetPenColour(ColourOfSetting(style.colour));
    canvas->SetPenWidth(PenWidthOfThickness(style.thickness));
    outlines.Mapping = &mapping;
    std::optional<TGeoBounds> within;
    if (ground) within = TGeoBounds{ground->south, ground->north, ground->west, ground->east};
    outlines.DrawOutlines(*canvas, style.pixelOffset, style.lineOffset, within);
    // The nudge moves the whole layer when it is merged; the stations take
    // the outlines' offsets, so that they stay where the outlines put the
    // ground.
    outlines.DrawStations(*canvas, style.pixelOffset, stations, style.lineOffset);
    outlines.Mapping = nullptr;
}

} // namespace kestrava
