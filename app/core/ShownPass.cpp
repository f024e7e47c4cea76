// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/core/ShownPass.h"

#include "geo/PixelLocation.h"

#include <cstdio>

namespace kestrava {

void TShownPass::Adopt(TPassResult result) {
    result_ = std::move(result);
    colourShown_ = false; // of the pass before
    if (result_.overlayDrawn)
        overlay_.Adopt(std::move(result_.overlay), !windowless_);
    else
        overlay_.Clear();
}

void TShownPass::SetTabs(std::vector<std::string> captions) {
    tabs_ = std::move(captions);
    if (view_) view_->SetTabs(tabs_);
}

void TShownPass::ShowTabs() const {
    std::vector<bool> shown(tabs_.size());
    for (std::size_t t = 0; t < shown.size(); ++t)
        shown[t] = TabShown(static_cast<int>(t));
    if (view_) view_->SetTabsShown(shown);
}

bool TShownPass::TabShown(int tab) const {
    if (tab < 0 || tab >= static_cast<int>(tabs_.size())) return false;
    // A run that failed before it chose its products shows what it has.
    return result_.products.empty() || result_.Has(static_cast<TProduct>(tab));
}

void TShownPass::TabChanged(int tab, bool boundaries) {
    if (tab < 0 || tab >= static_cast<int>(tabs_.size())) return;
    currentTab_ = tab;
    if (windowless_) return; // nothing to show it on
    // On the screen the outlines of a grey product (Infrared) are drawn in
    // the chosen colour: it is shown from a colour copy. The product itself,
    // and what is saved of it, stay grey.
    colourShown_ = false;
    if (boundaries && Image(tab).PixelFormat() == TPixelFormat::pf8bit && !Image(tab).Empty()) {
        colourCopy_ = Image(tab);
        colourCopy_.SetPixelFormat(TPixelFormat::pf24bit);
        colourShown_ = true;
    }
    pictureHasOverlay_ = false;
    overlay_.Forget();
    // The overlay, when it is merged, shows the picture itself.
    if (boundaries) ShowOverlay();
    if (!pictureHasOverlay_ && view_) view_->ShowPicture(tab, DisplayCopy());
}

void TShownPass::ShowOverlay() {
    if (currentTab_ == kTabSource || !overlay_.Fits(DisplayCopy())) return;
    if (pictureHasOverlay_ && overlay_.UpToDate()) return;
    const TExtBitmap& picture = overlay_.Merged(DisplayCopy());
    pictureHasOverlay_ = true;
    if (view_) view_->ShowPicture(currentTab_, picture);
}

void TShownPass::RedrawOverlay() {
    pictureHasOverlay_ = false;
    ShowOverlay();
    if (!pictureHasOverlay_ && view_) view_->ShowPicture(currentTab_, DisplayCopy());
}

void TShownPass::NudgeOverlay(int lines, int pixels) {
    overlay_.Nudge(lines, pixels);
    RedrawOverlay();
}

TDeFishMapping& TShownPass::DeFishMapping() {
    TLocatedPass& located = result_.located;
    if (!located.mapping) {
        located.mapping = std::make_shared<TDeFishMapping>();
        located.mapping->SetCorrectionArray(pipeline_.ColumnCorrection());
    }
    return *located.mapping;
}

void TShownPass::SetLocation(TLocationGrid grid) {
    DeFishMapping();
    result_.located.grid = std::move(grid);
}

const TPixelRect& TShownPass::ThermalData(int tab) const {
    return tab == kTabSource ? result_.sourceThermal : result_.remappedThermal;
}

std::string TShownPass::PixelReadout(int x, int y) const {
    const TExtBitmap& image = Image(currentTab_ == kTabSource ? kTabSource : kTabRemapped);
    if (image.PixelFormat() != TPixelFormat::pf24bit || x < 0 || y < 0 || x >= image.Width() ||
        y >= image.Height())
        return {};
    const std::uint8_t* pixel = image.ScanLine(y) + 3 * x;
    // Named after the product shown; the values are the channels' under the mouse.
    const char* shown = currentTab_ < static_cast<int>(tabs_.size())
                            ? tabs_[static_cast<std::size_t>(currentTab_)].c_str()
                            : "Source";
    char text[160];
    if (!result_.temperatures) {
        // No channel 68: no temperature to give.
        std::snprintf(text,
                      sizeof text,
                      "%s - R:%d, G:%d, B:%d (at X:%d  Y:%d)",
                      shown,
                      pixel[2],
                      pixel[1],
                      pixel[0],
                      x,
                      y);
    } else if (ThermalData(currentTab_).Contains(x, y) &&
               !(static_cast<std::size_t>(y) < result_.thermalLostRows.size() &&
                 result_.thermalLostRows[static_cast<std::size_t>(y)])) {
        const float celsius = static_cast<float>(pipeline_.TemperatureTable()[pixel[2]] - 273.15);
        std::snprintf(text,
                      sizeof text,
                      "%s - R:%d, G:%d, B:%d  ~%.0f\u00b0C (at X:%d  Y:%d)",
                      shown,
                      pixel[2],
                      pixel[1],
                      pixel[0],
                      static_cast<double>(celsius),
                      x,
                      y);
    } else {
        std::snprintf(text,
                      sizeof text,
                      "%s - R: no data, G:%d, B:%d (at X:%d  Y:%d)",
                      shown,
                      pixel[1],
                      pixel[0],
                      x,
                      y);
    }
    std::string readout = text;
    // The ground position, where the located mapping belongs to the picture:
    // every tab whose image has the size of the Remapped one.
    const TExtBitmap& remapped = Image(kTabRemapped);
    if (Located() && image.Width() == remapped.Width() && image.Height() == remapped.Height())
        if (const auto point = PixelToGeo(*result_.located.mapping, result_.located.grid, x, y))
            readout += "  " + FormatLatLon(*point);
    return readout;
}

} // namespace kestrava
