// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The pass the window shows: the result of its last run, the tabs it has,
// the tab selected and its picture (the overlay merged onto it), the nudge,
// and the read-out under the mouse.

#include "app/core/OverlaySession.h"
#include "app/core/PassPipeline.h"

#include <string>
#include <vector>

namespace kestrava {

// What the window does for the workflow. Every method has a do-nothing default
// so tests and unattended runs implement only what they watch.
class TWorkflowView {
public:
    virtual ~TWorkflowView() = default;
    virtual void SetStatusText(const std::string&) {}
    virtual void SetBusy(bool /*busy*/) {} // hourglass cursor
    virtual void SetCaption(const std::string&) {}
    virtual void SetTabs(const std::vector<std::string>& /*captions*/) {}
    // Which of those tabs are shown: the products the pass's channels give.
    virtual void SetTabsShown(const std::vector<bool>& /*shown*/) {}
    // The tab selected and the picture to show for it (already merged with the
    // overlay when boundaries are on).
    virtual void ShowPicture(int /*tab*/, const TExtBitmap& /*picture*/) {}
    // Scroll so that the middle of a picture of this size is in the middle.
    virtual void CentreView(int /*width*/, int /*height*/) {}
    virtual void Maximise() {}
};

class TShownPass {
public:
    // The pipeline gives the temperature table and the column correction;
    // the view (may be null) already shows the first tabs.
    TShownPass(const TPassPipeline& pipeline, TWorkflowView* view, std::vector<std::string> tabs)
        : pipeline_(pipeline), view_(view), tabs_(std::move(tabs)) {}

    // No window ever shows this pass (an unattended run): selecting a tab
    // merges no picture for display, and the overlay keeps only the lit
    // pixels of its layer, which is all that saving merges.
    void SetWindowless(bool windowless) { windowless_ = windowless; }
    // A run's result becomes the pass shown; its overlay layer goes to the
    // overlay session (none: no overlay).
    void Adopt(TPassResult result);
    // A run has started: until it ends, the pass shown is not one to save.
    void Withdraw() { result_.success = false; }
    const TPassResult& Result() const { return result_; }
    const TExtBitmap& Image(int tab) const {
        return tab == kTabSource ? result_.SourceImage() : result_.images[tab];
    }

    // New tabs, and the view told.
    void SetTabs(std::vector<std::string> captions);
    const std::vector<std::string>& Tabs() const { return tabs_; }
    // Whether the tab is in the list and the pass has its product.
    bool TabShown(int tab) const;
    // Tells the view which tabs the pass has.
    void ShowTabs() const;
    int CurrentTab() const { return currentTab_; }
    // The user (or the program) selected a tab: its picture shown, with
    // boundaries the overlay merged onto it when it fits.
    void TabChanged(int tab, bool boundaries);

    // Merges the layer onto the picture on display when it is valid and of
    // the picture's size, shifted by the nudge offsets; the picture is taken
    // from the display copy first, so merging twice is merging once.
    void ShowOverlay();
    // After a nudge: the picture from the display copy, the layer merged again
    // and the picture shown.
    void RedrawOverlay();
    // Arrow keys: moves the overlay by these lines and pixels, then RedrawOverlay.
    void NudgeOverlay(int lines, int pixels);
    const TOverlaySession& Overlay() const { return overlay_; }
    // The selected tab's image as the pass made it (products are never
    // changed after the run, so it is shown without a copy); a grey product
    // with outlines, in colour.
    const TExtBitmap& DisplayCopy() const {
        return colourShown_ ? colourCopy_ : Image(currentTab_);
    }
    // The picture on display: the display copy, with the overlay merged.
    const TExtBitmap& Picture() const {
        return pictureHasOverlay_ ? overlay_.MergedPicture() : DisplayCopy();
    }

    // The status read-out for control position (x, y), or empty outside the
    // image. Where the red plane has no thermal data (outside ThermalData, or
    // on a line the decoder lost) it says "no data" and gives no temperature.
    std::string PixelReadout(int x, int y) const;
    // Where the red plane of a tab's image holds thermal data (the Source tab:
    // the Source image; every other: the Remapped image and the products);
    // outside it the products that read that plane are black.
    const TPixelRect& ThermalData(int tab) const;
    // The located pass shown; the read-out names the ground position under
    // the mouse once it has a grid. Every run replaces it.
    TDeFishMapping& DeFishMapping();
    void SetLocation(TLocationGrid grid);
    bool Located() const { return result_.located.Located(); }

private:
    const TPassPipeline& pipeline_;
    TWorkflowView* view_;
    TPassResult result_;
    std::vector<std::string> tabs_;
    int currentTab_ = 0;
    TOverlaySession overlay_;
    bool pictureHasOverlay_ = false;
    TExtBitmap colourCopy_;
    bool colourShown_ = false;
    bool windowless_ = false;
};

} // namespace kestrava
