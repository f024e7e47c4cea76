// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The scanner mappings. TWarpedMapping models the scanning imager: an
// azimuthal equidistant projection about a reference point on the ground
// track, a scan table from ground distance across the track to scan column,
// and corrections (rotation, polynomial warps, skew, a grid of residual
// offsets) that the image-to-ground fit sets so that the model passes through
// the orbit's located points. TDeFishMapping adds the step from the model's
// column frame to the columns of the received (or geometry-corrected)
// picture and the 180-degree turn of northbound pictures.
//
// Model units: 4.3 per radian of earth-centre angle, so about +-1 spans the
// imager's swath; x grows to the east, y to the north of the reference point.

#include "geo/GeometryCorrection.h"
#include "geo/Mapping.h"
#include "geo/ScannerModel.h"

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace kestrava {

// The one scanner type of the Meteor imager model.
inline constexpr int kScannerTypeMeteor = 5;
// Half scan angle used when 0 is given, degrees.
inline constexpr float kDefaultHalfScanAngle = 55.37f;
// Reference longitude of a mapping that was never set up, degrees.
inline constexpr float kNotSetUpLongitude = -123456.0f;
// Model units per radian of earth-centre angle.
inline constexpr double kModelUnitsPerRadian = 4.3;
// Scan table: ground-distance indices -4096 .. 4095, enough to reach the
// horizon (about 3100 km from the track at 830 km) at ground steps down to
// 0.76 km.
inline constexpr int kScanTableHalf = 4096;
// Inverse scan table: model column offsets -770 .. 769 from column 770.
inline constexpr int kInverseTableHalf = 770;
// Ground-distance index range of the inverse iteration.
inline constexpr float kInverseClamp = 1400.0f;

// Residual offsets (dx, dy) in picture columns and lines. fineDx is the
// column offset for the scan table read between its entries (the
// interpolated lookup), which differs from dx by the table's step at the
// located point; NaN when not measured (then dx serves both).
struct TResidualPair {
    float dx = 0.0f;
    float dy = 0.0f;
    float fineDx = std::numeric_limits<float>::quiet_NaN();
};

// Rows of residual pairs, one row per picture line, one pair per sample column.
class TResidualArray {
public:
    TResidualArray() = default;
    TResidualArray(int rows, int columns);
    int Rows() const { return rows_; }
    int Columns() const { return columns_; }
    TResidualPair& At(int row, int column) { return pairs_[Index(row, column)]; }
    const TResidualPair& At(int row, int column) const { return pairs_[Index(row, column)]; }
    const TResidualPair* Row(int row) const { return pairs_.data() + Index(row, 0); }
    TResidualPair* Row(int row) { return pairs_.data() + Index(row, 0); }

private:
    std::size_t Index(int row, int column) const {
        return static_cast<std::size_t>(row) * static_cast<std::size_t>(columns_) +
               static_cast<std::size_t>(column);
    }
    int rows_ = 0;
    int columns_ = 0;
    std::vector<TResidualPair> pairs_;
};

class TWarpedMapping : public TMapping {
public:
    TWarpedMapping();

    // Puts the mapping into the set-up state for scanner type 5: reference
    // point (degrees) on picture line referenceLine, corrections reset to the
    // identity, residuals released, scan and inverse tables built for the
    // ground step (km per line; above 2.2 it is divided by 3) and the
    // satellite altitude (km). halfScanAngle in degrees, 0 for 55.37. Throws
    // std::invalid_argument for another scanner type.
    void SetupScanner(int scannerType,
                      int referenceLine,
                      float halfScanAngle,
                      float groundStepKm,
                      float altitudeKm,
                      float referenceLatitude,
                      float referenceLongitude);
    bool IsSetUp() const { return referenceLongitude_ != kNotSetUpLongitude; }

    // Rotation in degrees, held in radians (single precision).
    void SetRotation(float degrees);
    float RotationDegrees() const;
    // x2 = a3 x^3 + a2 x^2 + a1 x (model units).
    void SetHorizontalWarp(float a3, float a2, float a1);
    // y2 = b2 y^2 + b1 y + b0, applied while |y| is below the vertical-warp limit.
    void SetVerticalWarp(float b2, float b1, float b0);
    // x3 = x2 + c2 y2^2 + c1 y2 + c0.
    void SetSkew(float c2, float c1, float c0);
    // Residual grid: rows x columns pairs, sample column i at
    // firstColumn + i x step. Shared, not copied; nullptr releases it. Throws
    // std::invalid_argument when the array is smaller than rows x columns, or
    // for a step below 1 with more than one column.
    void SetResiduals(std::shared_ptr<const TResidualArray> residuals,
                      int rows,
                      int columns,
                      int firstColumn,
                      int step);
    // The same with the sample columns given one by one (increasing), so
    // that they may lie closer together where the residuals curve; those
    // from index firstInner to lastInner are the samples within the half
    // scan angle, which alone serve projections without wholeSwath (-1: all).
    void SetResiduals(std::shared_ptr<const TResidualArray> residuals,
                      int rows,
                      const std::vector<int>& sampleColumns,
                      int firstInner = -1,
                      int lastInner = -1);

    // Model column and picture line of a position (degrees). With the scan
    // table the column is the scanner's column (0 .. 1539 across the half
    // scan angle; beyond it out to the horizon, where a rolled scanner still
    // looks); without it, (x + 1) / 2 x W. Returns false when the mapping is
    // not set up (outputs unwritten), or, with the scan table, when the point
    // lies beyond the scanner's horizon or outside the table (outputs still
    // written, NaN beyond the horizon).
    // Accuracy: against an exact evaluation of the model, within 0.002
    // column and line plus the single-precision rounding of the outputs
    // (2e-7 of their value); the projection keeps that precision near the
    // reference point too.
    // With interpolate, the scan column is interpolated between the two
    // table entries either side of the ground distance instead of taken from
    // the nearest (which moves it in steps of one line's ground step, about
    // a column of a geometry-corrected picture); the residuals' fineDx then
    // serves where it was measured. With smoothResiduals, the
    // residuals between those of the four nearest columns and lines instead
    // of the nearest, so that the position moves smoothly with the ground.
    // Without wholeSwath the mapping is the half scan angle's: points beyond
    // 1.4 model units or beyond ground index 1539 fail (outputs written),
    // the residuals are those of the samples within it (held beyond them)
    // and read at the table's nearest entry. betweenEntries, when given,
    // receives the scan column read between the table's entries (before any
    // residual), NaN where the table has none.
    bool ProjectPoint(float longitude,
                      float latitude,
                      bool useScanTable,
                      float& column,
                      float& line,
                      bool interpolate = false,
                      bool smoothResiduals = false,
                      bool wholeSwath = true,
                      float* betweenEntries = nullptr) const;

    // The scan width W.
    int PictureWidth() const override { return scanWidth_; }
    // ProjectPoint with the scan table, rounded to the nearest integers (halves
    // to even); false with outputs unwritten on failure.
    bool GeoToPixel(float latitude, float longitude, int& column, int& line) const override;

    // --- Inspection -------------------------------------------------------
    int ScanWidth() const { return scanWidth_; }
    int ReferenceLine() const { return referenceLine_; }
    float ReferenceLatitude() const { return referenceLatitude_; }
    float ReferenceLongitude() const { return referenceLongitude_; }
    // Scan table entry for ground-distance index -4096 .. 4095 (0 outside;
    // NaN beyond the horizon).
    float ScanTableAt(int index) const;
    // Inverse scan table entry for column offset -770 .. 769 (0 outside).
    float InverseScanTableAt(int offset) const;
    // Number of steps of the scan table up to the half scan angle.
    int ScanTableSteps() const { return scanTableSteps_; }
    // The first ground-distance index beyond the horizon (the table's entries
    // from there on are NaN).
    int HorizonIndex() const { return horizonIndex_; }
    float LastScanTableStep() const { return lastScanStep_; }
    bool HasResiduals() const { return residuals_ != nullptr; }

protected:
    float referenceLongitude_ = kNotSetUpLongitude;
    float referenceLatitude_ = 0.0f;
    float rotation_ = 0.0f; // radians
    float sinReferenceLatitude_ = 0.0f;
    float cosReferenceLatitude_ = 0.0f;
    float sinRotation_ = 0.0f;
    float cosRotation_ = 1.0f;
    std::int32_t referenceLine_ = 0;
    std::array<float, 2 * kScanTableHalf> scanTable_{};
    std::array<float, 2 * kInverseTableHalf> inverseTable_{};
    std::uint8_t scannerType_ = 0;
    float verticalWarpLimit_ = 4.0f;
    float a3_ = 0.0f, a2_ = 0.0f, a1_ = 0.0f;
    float b2_ = 0.0f, b1_ = 0.0f, b0_ = 0.0f;
    float c2_ = 0.0f, c1_ = 0.0f, c0_ = 0.0f;
    std::int32_t residualColumns_ = 0;
    std::int32_t residualRows_ = 0;
    std::int32_t residualFirstColumn_ = 0;
    std::int32_t residualLastColumn_ = 0;
    // The model columns of the samples within the half scan angle.
    std::int32_t innerFirstColumn_ = 0;
    std::int32_t innerLastColumn_ = 0;
    std::shared_ptr<const TResidualArray> residuals_;
    float lastScanStep_ = 0.0f;
    std::int32_t scanWidth_ = 2;

private:
    // Latitude of the reference point in radians, double, for the projection.
    double referenceLatitudeRad_ = 0.0;
    double sinLat0_ = 0.0;
    double cosLat0_ = 1.0;
    // Per column offset X - first sample column inside the residual grid:
    // the sample left of it and the weight of the one right of it.
    struct TResidualTap {
        std::int32_t sample;
        float weight;
    };
    std::vector<TResidualTap> residualTaps_;
    int scanTableSteps_ = 0;
    int horizonIndex_ = 0;
    // The residual pair at column X of line L (a row of the grid); within
    // the half scan angle's samples only, unless wholeSwath.
    TResidualPair ResidualAt(int X, int L, bool wholeSwath = true) const;
};

class TDeFishMapping : public TWarpedMapping {
public:
    TDeFishMapping() = default;

    // Picture column from model column c: d = (k2 c + k1) c + k0; with the
    // correction flag (and a table assigned) the column of the corrected
    // picture is the table entry at d rounded.
    void SetColumnCorrection(bool useCorrection, float k2, float k1, float k0);
    // The scanner's column law (the picture column of a model column before
    // the scan shift), which PrepareForPicture applies; the locator sets the
    // satellite's. The program's polynomial until set.
    void SetColumnLaw(const TColumnLaw& law) { law_ = law; }
    const TColumnLaw& ColumnLaw() const { return law_; }
    // A roll of the scanner as a shift of its scan: the scan angle a model
    // column looks at moves by `modelColumns` (positive towards higher model
    // columns), so that a point the fitted model puts on model column c is
    // on the picture column of c - modelColumns. Kept through
    // SetColumnCorrection; 0 on creation.
    void SetScanShift(float modelColumns);
    float ScanShift() const { return scanShift_; }
    // The picture column (before any correction or turn) of a fractional
    // model column.
    float PictureColumnOfModel(float modelColumn) const {
        return (k2_ * modelColumn + k1e_) * modelColumn + k0e_;
    }
    // The column correction table, shared with its owner (which must not
    // change it afterwards); nullptr for none.
    void SetCorrectionArray(std::shared_ptr<const TCorrectionArray> table);
    const std::shared_ptr<const TCorrectionArray>& CorrectionArray() const { return correction_; }
    // The exact inverse of the resampling positions that made the corrected
    // picture; nullptr for none. While the correction flag is on and an
    // inverse is given, it replaces the correction table: the fractional
    // model column goes through the polynomial to a fractional column of the
    // uncorrected picture and through the inverse to the corrected column,
    // rounded once. Points beyond the picture's edges are not refused (the
    // drawing clips them), as without the table.
    void SetColumnInverse(std::shared_ptr<const TColumnInverse> inverse);
    const TColumnInverse* ColumnInverse() const { return inverse_.get(); }
    // Turns results by 180 degrees within the rectangle (line -> bottom - line,
    // column -> right - column), as northbound pictures are displayed.
    void SetFlip(bool flip, int left, int top, int right, int bottom);

    // Column and line of the picture as displayed: GeoToPicture's place over
    // the whole swath rounded once (halves to even), or with the correction
    // table (and no inverse) the entry at the rounded d. Fails (outputs
    // unwritten) where the warped mapping fails; with the correction table,
    // also when d rounds outside 0 .. 1585 (outputs then as without the table).
    bool GeoToPixel(float latitude, float longitude, int& column, int& line) const override;
    // The same place before rounding (whole numbers are pixel centres): the
    // scan column interpolated, the correction table interpolated between
    // its entries, or the exact inverse. With wholeSwath, GeoToPixel's result
    // is this one rounded (but for the correction table's entries). Fails
    // where GeoToPixel fails; beyond the correction table's ends
    // the nearest entry's slope carries on.
    // It keeps to the half scan angle's reach (ProjectPoint without
    // wholeSwath) unless wholeSwath: then every column a rolled scanner sees
    // is placed, as the outlines and the georeferenced products have it.
    bool GeoToPicture(float latitude,
                      float longitude,
                      double& column,
                      double& line,
                      bool wholeSwath = false) const;

    bool Flipped() const { return flip_; }
    bool UsesCorrection() const { return useCorrection_; }

private:
    float k2_ = 0.0f;
    float k1_ = 1.0f;
    float k0_ = 0.0f;
    float scanShift_ = 0.0f;
    TColumnLaw law_;
    // The polynomial with the scan shift folded in: k2 (c - s)^2 + k1 (c - s) + k0.
    float k1e_ = 1.0f;
    float k0e_ = 0.0f;
    bool useCorrection_ = false;
    bool flip_ = false;
    std::int32_t left_ = 0;
    std::int32_t top_ = 0;
    std::int32_t right_ = 0;
    std::int32_t bottom_ = 0;
    std::shared_ptr<const TCorrectionArray> correction_;
    std::shared_ptr<const TColumnInverse> inverse_;
};

} // namespace kestrava
