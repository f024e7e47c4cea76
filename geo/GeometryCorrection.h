// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Scan-geometry correction. The imager scans across track at a constant
// angular rate, so received columns are equally spaced in scan angle, not on
// the ground. RemapScanGeometry resamples every row so that output columns are
// equally spaced in ground distance from the sub-satellite track; rows are not
// touched. BuildColumnCorrection gives the approximate inverse (uncorrected
// column -> corrected column) that the de-fish mapping uses to place outlines
// on corrected pictures.

#include "imaging/ExtBitmap.h"

#include <array>
#include <memory>
#include <span>
#include <vector>

namespace kestrava {

// Scan model (distances in kilometres, angles in radians).
inline constexpr double kScanAltitudeKm = 836.0;               // satellite height above ground
inline constexpr long double kScanEarthRadiusKm = 6378.135L;   // WGS-72 equatorial radius
inline constexpr double kGroundPerColumnKm = 1.015;            // ground distance per output column
inline constexpr double kMaxScanAngleRad = 0.9669124056048586; // 55.4 degrees

// Width of every corrected picture: 2 x 1448 columns, 1469.72 km either side
// of the track.
inline constexpr int kCorrectedWidth = 2896;

// Column correction table: entry i is the column of the corrected
// (kCorrectedWidth-column) picture that shows column i of an uncorrected
// 1568-column picture. Single precision.
inline constexpr int kCorrectionArrayLength = 1586;
using TCorrectionArray = std::array<float, kCorrectionArrayLength>;

// The input column position, single precision, that each output column of
// RemapScanGeometry samples for an input of the given width (at least 1):
// symmetric about the track at (width rounded up to even) / 2 - 0.5, one entry
// per output column. For 1568 columns: 0.4504 first, 1566.5496 last.
std::vector<float> ScanGeometryPositions(int inputWidth);

// The exact inverse of a position table: the fractional output column that
// samples a given input column position. Output column j takes the value at
// positions[j] and the resampler interpolates linearly between input columns,
// so a feature at input position x appears where the piecewise-linear curve
// through (j, positions[j]) passes x; that is what this gives, to the
// rounding of double arithmetic. Outside the table it extends the end pairs'
// slopes, so a position just beyond the picture gives a column just beyond
// it. Pixel centres are at whole numbers on both sides.
class TColumnInverse {
public:
    // positions: strictly increasing, at least two entries. Throws
    // std::invalid_argument otherwise.
    explicit TColumnInverse(std::vector<float> positions);
    // The inverse of ScanGeometryPositions(inputWidth), made once per width
    // and shared.
    static std::shared_ptr<const TColumnInverse> ForScanGeometry(int inputWidth);

    double OutputColumn(double inputPosition) const;
    int OutputWidth() const { return static_cast<int>(positions_.size()); }

private:
    std::vector<float> positions_;
    // For each whole input column from firstColumn_ on, the last entry whose
    // position is at most that column (0 below the first entry).
    std::vector<int> entryAtColumn_;
    int firstColumn_ = 0;
};

// Resamples the columns of an 8- or 24-bit image, in place, to kCorrectedWidth
// columns equally spaced on the ground; the height is kept. Returns false and
// leaves the image untouched when it is of another pixel format or has no
// column. A 1-column image is spread over the whole width.
bool RemapScanGeometry(TExtBitmap& image);
// The same from source into target (the Remapped image straight from the
// Source image, without copying it first). A target that already has the
// corrected width and the source's format keeps its pixel buffer, so a pass
// processed again allocates nothing. Returns false, leaving target untouched,
// as above.
bool RemapScanGeometry(const TExtBitmap& source, TExtBitmap& target);

// Replaces an 8- or 24-bit image by one of newWidth columns and the same
// height: output column j takes the value at the fractional input column
// positions[j] (positions.size() must be newWidth), linearly interpolated
// between the two neighbouring input columns and truncated towards zero. The
// pair used is clamped to 0 .. width - 2; the weight is the fractional part of
// the unclamped position. Throws std::invalid_argument for another pixel
// format, a width below 2 or a table of the wrong length.
void ResampleColumns(TExtBitmap& image, int newWidth, std::span<const float> positions);
// The same from source into target; target is left untouched when it throws.
void ResampleColumns(const TExtBitmap& source,
                     TExtBitmap& target,
                     int newWidth,
                     std::span<const float> positions);

// The column correction table (the approximation the de-fish mapping uses only
// when no TColumnInverse is given to it): a fifth-degree polynomial fit of the inverse of
// the position table for a 1568-column picture (17.07 at column 0, 1448.04 at
// 784, 2877.93 at 1567): within 8.5 columns of the exact inverse from column 20
// to 1547, up to 20 columns off at the outermost columns.
TCorrectionArray BuildColumnCorrection();

} // namespace kestrava
