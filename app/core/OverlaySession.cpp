// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/core/OverlaySession.h"

namespace kestrava {

// Holds the lit pixels of the current layer and one cached picture of them merged onto the display
// copy. Adopt and Clear raise the generation, while Nudge shifts the offsets. Merged compares
// these three with the values stored at its last merge, and merges again when one differs or the
// cached picture was dropped.
void TOverlaySession::Adopt(TExtBitmap layer, bool keepLayer) {
    pixels_ = TOverlayPixels(layer);
    if (keepLayer)
        layer_ = std::move(layer);
    else
        layer_ = TExtBitmap(0, 0, TPixelFormat::pf24bit); // its memory given back
    valid_ = true;
    ++generation_;
    hasPicture_ = false;
}

void TOverlaySession::Clear() {
    layer_.Reset(0, 0, TPixelFormat::pf24bit);
    pixels_ = TOverlayPixels();
    valid_ = false;
    ++generation_;
    hasPicture_ = false;
}

bool TOverlaySession::Fits(const TExtBitmap& picture) const {
    return valid_ && pixels_.Width() > 0 && pixels_.Height() > 0 &&
           pixels_.Width() == picture.Width() && pixels_.Height() == picture.Height();
}

void TOverlaySession::Nudge(int lines, int pixels) {
    nudgeLines_ += lines;
    nudgePixels_ += pixels;
}

void TOverlaySession::MergeInto(TExtBitmap& picture) const {
    pixels_.MergeInto(picture, nudgeLines_, true, nudgePixels_);
}

bool TOverlaySession::UpToDate() const {
    return hasPicture_ && merged_ == TMergeState{generation_, nudgeLines_, nudgePixels_};
}

const TExtBitmap& TOverlaySession::Merged(const TExtBitmap& displayCopy) {
    if (UpToDate()) return picture_;
    // Copying afresh drops the earlier merge; merging over the old picture_ would leave outlines
    // at the former nudge too.
    picture_ = displayCopy;
    MergeInto(picture_);
    hasPicture_ = true;
    merged_ = {generation_, nudgeLines_, nudgePixels_};
    return picture_;
}

} // namespace kestrava
