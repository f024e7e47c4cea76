// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the red plane (the thermal channel) of the pictures holds data, from
// the Source image on through the turn and the geometry correction.

#include "imaging/Products.h"

namespace kestrava {

// The rectangle of Source pixels with thermal data as it lies in the picture
// made from a width x height Source: turned by 180 degrees when `turned`, then
// resampled to the corrected width when `corrected` (a column counts only when
// both Source columns it is interpolated from have data).
TPixelRect
ThermalDataAfter(const TPixelRect& source, int width, int height, bool turned, bool corrected);

} // namespace kestrava
