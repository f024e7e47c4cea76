// SPDX-License-Identifier: GPL-3.0-or-later
// The control points of the products of a located pass, from the mapping the
// outlines are drawn with; the pass is located for them when no overlay was
// drawn on a picture of the product's size.

#include "app/core/ControlPoints.h"
#include "app/core/OverlayLocating.h"
#include "app/core/PassWorkflow.h"

#include <algorithm>

namespace kestrava {

const std::vector<TGroundControlPoint>& TPassWorkflow::ControlPointsFor(int width, int height) {
    if (georeference_.made && georeference_.width == width && georeference_.height == height)
        return georeference_.points;
    georeference_ = {};
    georeference_.made = true;
    georeference_.width = width;
    georeference_.height = height;
    const TGcpSpacing spacing{
        std::clamp(gcpLineStep_->value, kSmallestGcpLineStep, kLargestGcpLineStep), 1};
    // Where the outlines are drawn: the setup's offsets and the nudge.
    const TPictureShift shift{options_->OverlayPixelOffset() + overlayNudgePixels,
                              options_->OverlayLineOffset() + overlayNudgeLines};
    if (overlayValid && located_ && overlay_.Width() == width && overlay_.Height() == height) {
        // The overlay's own mapping, as it ended for this picture.
        georeference_.points =
            ControlPointsOfMapping(*deFishMapping_, locatedGrid_, width, height, spacing, shift);
    } else {
        // No overlay was drawn on a picture of this size: the pass is located
        // for the georeference alone, as the overlay would locate it.
        try {
            TDeFishMapping mapping;
            mapping.SetCorrectionArray(columnCorrection_);
            const TFixedClock noClock(0.0);
            const TOverlayLocation location =
                LocatePass(width, height, env_.clock ? *env_.clock : noClock, mapping);
            if (location.fitted)
                georeference_.points =
                    ControlPointsOfMapping(mapping, location.grid, width, height, spacing, shift);
        } catch (const std::exception& e) {
            log_.Add(std::string("Georeference: ") + e.what());
        }
    }
    if (georeference_.points.empty())
        log_.Add("Georeference: the pass is not located, no control points saved");
    else
        log_.Add("Georeference: " + std::to_string(georeference_.points.size()) +
                 " control points from the located grid");
    return georeference_.points;
}

} // namespace kestrava
