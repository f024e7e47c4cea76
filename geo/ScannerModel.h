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

// A scan law: the picture column p of model column c (the unrolled
// scanner's, scan angle (c - 770.5) x 55.37 / 769.5 degrees), p = k2 c^2 +
// k1 c + k0.
struct TColumnLaw {
    float k2 = kScannerColumnK2;
    float k1 = kScannerColumnK1;
    float k0 = kScannerColumnK0;
    friend bool operator==(const TColumnLaw&, const TColumnLaw&) = default;
};

// The MSU-MR imager's scan law as measured on a real pass: its mirror turns
// at a constant rate, so the scan angle grows linearly with the sample, and
// the 1568 samples of a line span 110.25 degrees about the line's middle
// (between samples 783 and 784). Measured with tools/scanlaw on the real
// METEOR-M2 4 fragment of 2025-05-24 (Scandinavia): the picture's own
// land/water edges against the shorelines, per 196-column block after the
// pass's own shift: with the polynomial above -3.65, -0.64, +0.13, +0.35,
// +0.69, +0.75, (no shore), -2.21 columns; with this law +0.14, +0.27,
// +0.05, -0.59, -0.39, +0.28, (no shore), +0.06 columns. The outer blocks'
// difference crosses zero at 110.26 degrees (110.0: -3.1 columns, 110.4:
// +1.7); the published geometry of the instrument (110.1 degrees over 1568
// samples) lies 0.15 degrees from it.
inline constexpr double kMsuMrScanDegrees = 110.25;
inline constexpr int kMsuMrSamples = 1568;
// The law that puts model column c (scan angle (c - 770.5) 55.37 / 769.5
// degrees) on the picture column of that angle when `samples` samples span
// spanDegrees linearly about the line's middle.
constexpr TColumnLaw LinearColumnLaw(double spanDegrees, int samples) {
    const double perModelColumn =
        static_cast<double>(kScannerHalfScanAngle) / kScannerModelColumnsPerHalfScan;
    const double k1 = perModelColumn * samples / spanDegrees;
    return {0.0f,
            static_cast<float>(k1),
            static_cast<float>((samples - 1) / 2.0 - kScannerNadirModelColumn * k1)};
}
inline constexpr TColumnLaw kMsuMrColumnLaw = LinearColumnLaw(kMsuMrScanDegrees, kMsuMrSamples);

// The fixed registration of a satellite's pictures: added to the located
// pass before the station's own offsets, the automatic alignment and the
// nudge offsets.
//
// METEOR-M2 3 (57166) carries the same imager as METEOR-M2 4 and has its
// measured scan law: under the polynomial above its real passes left the
// same curve across the swath (-4.9 .. -4.0 px in the outer blocks, +1.4 in
// the middle). On real 1568-column passes of 2026 over the Great Lakes,
// full-resolution shorelines projected through the located pass without a
// roll lay 36 to 44 columns too far west over columns 98 to 1469 under the
// polynomial (53 at the extreme edges), with element sets of February and of
// August alike; shifted by 43 columns they fit the shore, which puts nadir
// near picture column 789 (under the polynomial a roll of -2.96 degrees).
// Under the measured law nadir on picture column 789 is 5.4 columns (0.38
// degrees) past the line's middle: the roll METEOR-M2 4 has.
//
// METEOR-M2 4 (59051), with the measured scan law: the Great Lakes passes
// put its nadir near picture column 789 as well, and on the real fragment
// the alignment puts the pictures 0.38 degrees towards the side of sample 0
// (a roll of -0.38 degrees: nadir on picture column 788.9).
//
// METEOR-M 2 (40069): no shoreline measurement; the public georef-lrpt pass
// of 2022-12-20 agrees with another program's ground control points to 7
// columns without a roll (a cross-check, not truth), so none is applied; it
// and METEOR-M2 2 keep the polynomial (the real 2022 pass shows too little
// clear shore to measure a law: 49 edge points).
inline constexpr double kMeteorM23RollDegrees = -0.38;
inline constexpr double kMeteorM24RollDegrees = -0.38;

} // namespace kestrava
