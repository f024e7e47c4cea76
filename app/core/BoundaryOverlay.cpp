// SPDX-License-Identifier: GPL-3.0-or-later
// The boundary overlay of the picture on display: country outlines and
// station markers drawn once per pass and picture size into a 24-bit layer on
// black, through the de-fish mapping fitted to the pass, and merged onto the
// picture on display and onto saved products.

#include "app/core/KeplerSources.h"
#include "app/core/OverlayLayer.h"
#include "app/core/OverlayLocating.h"
#include "app/core/PassWorkflow.h"
#include "imaging/Cartography.h"
#include "orbit/SgpTime.h"
#include "platform/Canvas.h"
#include "platform/DataFiles.h"

#include <algorithm>
#include <filesystem>

namespace kestrava {

namespace {

constexpr const char* kNoOutlinesLine = "Overlay - could not find the country overlay data";
constexpr const char* kNoOutlinesCaption = "No country overlay possible";
constexpr const char* kNoOutlinesText = "Could not find the country boundary data";

} // namespace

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

void TPassWorkflow::DrawBoundaryOverlay() {
    if (!ShowBoundaries() || currentTab_ == kTabSource) return;
    if (overlay_.Width() != displayCopy_.Width() || overlay_.Height() != displayCopy_.Height())
        overlayValid = false;
    if (!overlayValid) BuildOverlayLayer();
    ShowOverlay();
}

void TPassWorkflow::BuildOverlayLayer() {
    const int width = displayCopy_.Width();
    const int height = displayCopy_.Height();
    ClearOverlayLayer(overlay_, width, height);
    ++overlayGeneration_;
    log_.Add("");

    // The outline file: beside the companion tracking program, else where
    // the program's data files are (never in the current folder).
    std::vector<std::filesystem::path> folders;
    if (env_.store) {
        const std::string zenlog = ReadAppPath(*env_.store, "Zenlog");
        if (!zenlog.empty()) folders.push_back(std::filesystem::path(zenlog).parent_path());
    }
    for (const auto& folder : DataFolders(programFolder_))
        folders.push_back(folder);
    TCartogList outlines(folders);
    outlines.Messages = env_.messages;
    if (!outlines.DefaultFile.empty()) outlines.LoadFromList(outlines.DefaultFile);

    const TFixedClock noClock(0.0);
    const Clock& clock = env_.clock ? *env_.clock : noClock;
    log_.Add("Overlay started at " + FormatDateTime("yyyy-mm-dd hh:nn:ss", CurrentUtc(clock)) +
             " UTC");
    try {
        SetLocation({});
        TOverlayLocation location = LocatePass(width, height, clock, *deFishMapping_);
        locatedScanShift_ = location.scanShift;
        locatedTurned_ = location.turned;
        // The read-out names ground positions once the mapping is fitted.
        if (location.fitted) SetLocation(std::move(location.grid));

        if (env_.canvases && location.fitted)
            DrawOverlayLayer(overlay_,
                             outlines,
                             *deFishMapping_,
                             location.ground,
                             stations_,
                             {options_->OverlayColour(),
                              options_->OverlayThickness(),
                              options_->OverlayPixelOffset(),
                              options_->OverlayLineOffset()},
                             *env_.canvases);
    } catch (const std::exception& e) {
        // Reported once: the same pass would fail the same way on every
        // product saved and every tab shown, so the layer keeps what was
        // drawn and counts as built.
        log_.Add(std::string("Overlay failed: ") + e.what());
        Messages().ShowMessage("Kestrava", std::string("Overlay failed: ") + e.what());
    }
    overlayValid = true;
    if (outlines.Count() == 0) {
        log_.Add(kNoOutlinesLine);
        // A file that is there but gives nothing: say which, and why.
        if (!outlines.ReadProblem.empty())
            log_.Add("  " + outlines.ReadProblem);
        else if (!outlines.DefaultFile.empty())
            log_.Add("  " + outlines.DefaultFile + ": no outlines could be read from it");
        Messages().ShowMessage(kNoOutlinesCaption, kNoOutlinesText);
    }
}

TOverlayLocation
TPassWorkflow::LocatePass(int width, int height, const Clock& clock, TDeFishMapping& mapping) {
    TOverlayLocatorInputs inputs{
        keplerFolder_,
        options_->Satellite(),
        currentFile_,
        passDirection_,
        width,
        height,
        images_[kTabSource].Width(),
        Messages(),
        clock,
        options_->UtcOffsetHours(),
        KeplerContextFromSettings(env_.store, env_.messages, programFolder_)};
    inputs.stationAttitude = StationAttitude();
    // The alignment matches the channels as the decoder wrote them: the
    // Source image's planes, turned back when the Source was turned.
    TExtBitmap nearInfrared, thermal;
    inputs.coast = Coastline();
    if (inputs.coast) {
        const TExtBitmap& source = images_[kTabSource];
        const auto plane = [&](int index, TExtBitmap& out) {
            out.Reset(source.Width(), source.Height(), TPixelFormat::pf8bit);
            for (int y = 0; y < source.Height(); ++y) {
                const std::uint8_t* in = source.ScanLine(y) + index;
                std::uint8_t* row = out.ScanLine(y);
                for (int x = 0; x < source.Width(); ++x)
                    row[x] = in[3 * x];
            }
            if (rotate_) out.Rotate();
        };
        if (source.PixelFormat() == TPixelFormat::pf24bit) {
            plane(1, nearInfrared);
            inputs.alignmentPicture.nearInfrared = &nearInfrared;
            if (Thermal()) {
                plane(2, thermal);
                inputs.alignmentPicture.thermal = &thermal;
            }
        }
    }
    return LocateForOverlay(inputs, log_, mapping);
}

void TPassWorkflow::ShowOverlay() {
    if (!overlayValid || overlay_.Width() != displayCopy_.Width() ||
        overlay_.Height() != displayCopy_.Height())
        return;
    const TMergedOverlay wanted{overlayGeneration_, overlayNudgeLines, overlayNudgePixels};
    if (pictureHasOverlay_ && merged_ == wanted) return;
    picture_ = displayCopy_;
    MergeOverlay(picture_, overlay_, overlayNudgeLines, true, overlayNudgePixels);
    pictureHasOverlay_ = true;
    merged_ = wanted;
    if (env_.view) env_.view->ShowPicture(currentTab_, picture_);
}

void TPassWorkflow::RedrawOverlay() {
    pictureHasOverlay_ = false;
    ShowOverlay();
    if (!pictureHasOverlay_ && env_.view) env_.view->ShowPicture(currentTab_, displayCopy_);
}

} // namespace kestrava
