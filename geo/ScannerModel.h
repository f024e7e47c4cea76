// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The scanner model of the Meteor-M imager in one place: how a picture column
// relates to the scan angle, and the fixed registration of each satellite's
// pictures (timing, roll and yaw) as measured on real passes, which the
// satellite table (geo/Satellites.h) gives each satellite. The pass
// locator, the overlay and the pass simulator all take them from here.

namespace kestrava {

// A fixed correction of a pass's timing and the satellite's attitude: the
// lines were scanned timeOffsetSeconds after the times their .stat file
// gives, every scan angle is rolled by rollDegrees (positive towards the
// orbit normal, the side of sample 50) and the scan axis is turned by
// yawDegrees on top of the satellite's own yaw offset.
struct TAttitude {
    double timeOffsetSeconds = 0.0;
    double rollDegrees = 0.0;
    double yawDegrees = 0.0;
    bool IsZero() const {
        return timeOffsetSeconds == 0.0 && rollDegrees == 0.0 && yawDegrees == 0.0;
    }
};
inline TAttitude operator+(const TAttitude& a, const TAttitude& b) {
    return {a.timeOffsetSeconds + b.timeOffsetSeconds,
            a.rollDegrees + b.rollDegrees,
            a.yawDegrees + b.yawDegrees};
}

// Model columns: 1540 across the swath, equally spaced in scan angle, scan
// angle 0 (nadir) at model column 770.5 and the half scan angle of 55.37
// degrees 769.5 model columns from it.
inline constexpr double kScannerNadirModelColumn = 770.5;
inline constexpr double kScannerModelColumnsPerHalfScan = 769.5;
inline constexpr float kScannerHalfScanAngle = 55.37f;
// The 51 located samples of a line lie 30 model columns apart.
inline constexpr int kScannerSampleSpacing = 30;

// Picture column p (1568-column picture as the decoder writes it) of model
// column c: p = k2 c^2 + k1 c + k0. Nadir then falls on picture column
// 746.8.
inline constexpr float kScannerColumnK2 = 0.00001f;
inline constexpr float kScannerColumnK1 = 1.007f;
inline constexpr float kScannerColumnK0 = -35.0f;

// The fixed registration of a satellite's pictures: added to the located
// pass before the station's own offsets, the automatic alignment and the
// nudge offsets.
//
// METEOR-M2 3 (57166) and METEOR-M2 4 (59051): on real 1568-column passes of
// 2026 over the Great Lakes, full-resolution shorelines projected through
// the located pass lay 36 to 44 columns too far west over columns 98 to 1469
// (53 at the extreme edges), with element sets of February and of August
// alike; shifted by 43 columns they fit the shore, which puts nadir near
// picture column 789 where the column polynomial puts it at 746.8. A
// constant shift in raw columns is a constant shift in scan angle: nadir on
// column 789 is model column 811.7, 41.2 model columns (2.96 degrees) past
// 770.5, so the pictures look 2.96 degrees towards the side of sample 0,
// a roll of -2.96 degrees.
//
// METEOR-M 2 (40069): no shoreline measurement; the public georef-lrpt pass
// of 2022-12-20 agrees with another program's ground control points to 7
// columns without a roll (a cross-check, not truth), so none is applied.
inline constexpr double kMeteorM23RollDegrees = -2.96;
inline constexpr double kMeteorM24RollDegrees = -2.96;

} // namespace kestrava
