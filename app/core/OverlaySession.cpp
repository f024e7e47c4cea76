// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/core/OverlaySession.h"

namespace kestrava {

void TOverlaySession::Adopt(TExtBitmap layer) {
    layer_ = std::move(layer);
    valid_ = true;
    ++generation_;
    hasPicture_ = false;
}

void TOverlaySession::Clear() {
    layer_.Reset(0, 0, TPixelFormat::pf24bit);
    valid_ = false;
    ++generation_;
    hasPicture_ = false;
}

bool TOverlaySession::Fits(const TExtBitmap& picture) const {
    return valid_ && !layer_.Empty() && layer_.Width() == picture.Width() &&
           layer_.Height() == picture.Height();
}

void TOverlaySession::Nudge(int lines, int pixels) {
    nudgeLines_ += lines;
    nudgePixels_ += pixels;
}

void TOverlaySession::MergeInto(TExtBitmap& picture) const {
    MergeOverlay(picture, layer_, nudgeLines_, true, nudgePixels_);
}

bool TOverlaySession::UpToDate() const {
    return hasPicture_ && merged_ == TMergeState{generation_, nudgeLines_, nudgePixels_};
}

const TExtBitmap& TOverlaySession::Merged(const TExtBitmap& displayCopy) {
    if (UpToDate()) return picture_;
    picture_ = displayCopy;
    MergeInto(picture_);
    hasPicture_ = true;
    merged_ = {generation_, nudgeLines_, nudgePixels_};
    return picture_;
}

} // namespace kestrava
