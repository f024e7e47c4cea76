// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The overlay as the user sees it: the layer of the pass shown, the arrow-key
// nudge that moves it, and the picture it was last merged onto, so that
// showing a tab twice merges once (on 8-bit pictures the layer is combined by
// exclusive or: merging twice would take the outlines off again).

#include "imaging/ExtBitmap.h"

namespace kestrava {

class TOverlaySession {
public:
    // A new pass's layer (valid, even when it stayed black) or none. Its lit
    // pixels are what is merged; the layer itself is kept only when asked
    // (Layer() is empty otherwise), so that a run without a window does not
    // hold a full-size picture of black.
    void Adopt(TExtBitmap layer, bool keepLayer = true);
    void Clear();
    bool Valid() const { return valid_; }
    const TExtBitmap& Layer() const { return layer_; }
    // Valid and of the picture's size.
    bool Fits(const TExtBitmap& picture) const;

    // Lines up and pixels to the right; kept from pass to pass.
    void Nudge(int lines, int pixels);
    int NudgeLines() const { return nudgeLines_; }
    int NudgePixels() const { return nudgePixels_; }

    // The layer merged at the nudge onto a copy of picture.
    void MergeInto(TExtBitmap& picture) const;

    // The display copy with the layer merged (the caller checks Fits). The merge is made again only when the display copy was
    // replaced (Forget), the layer or the nudge changed.
    const TExtBitmap& Merged(const TExtBitmap& displayCopy);
    // The merged picture is of the layer and the nudge as they are.
    bool UpToDate() const;
    // The display copy changed: the merged picture no longer belongs to it.
    void Forget() { hasPicture_ = false; }
    bool HasMergedPicture() const { return hasPicture_; }
    const TExtBitmap& MergedPicture() const { return picture_; }

private:
    struct TMergeState {
        unsigned long long generation = 0;
        int lines = 0;
        int pixels = 0;
        friend bool operator==(const TMergeState&, const TMergeState&) = default;
    };
    TExtBitmap layer_{0, 0, TPixelFormat::pf24bit};
    TOverlayPixels pixels_; // the layer's lit pixels
    bool valid_ = false;
    unsigned long long generation_ = 0; // counts the layers adopted
    int nudgeLines_ = 0;
    int nudgePixels_ = 0;
    TExtBitmap picture_;
    bool hasPicture_ = false;
    TMergeState merged_;
};

} // namespace kestrava
