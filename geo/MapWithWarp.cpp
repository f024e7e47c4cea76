// SPDX-License-Identifier: GPL-3.0-or-later
#include "geo/MapWithWarp.h"

#include "geo/GeoConstants.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestrava {

namespace {

// Model column of the ground track in the scan table.
constexpr double kTrackColumn = 769.5;
// Ground steps above this are triple lines (km).
constexpr double kTripleStepKm = 2.2;
// Below this hav (a central angle of 36.9 degrees) k = c / sin c comes from
// its series in hav: sum of 4^n (n!)^2 / (2n + 1)! hav^n, which nine terms
// give to 3e-10 (relative).
constexpr double kSeriesLimit = 0.1;
constexpr int kSeriesTerms = 9;
constexpr double kSeries[kSeriesTerms] = {1.0,
                                          2.0 / 3.0,
                                          8.0 / 15.0,
                                          16.0 / 35.0,
                                          128.0 / 315.0,
                                          256.0 / 693.0,
                                          1024.0 / 3003.0,
                                          2048.0 / 6435.0,
                                          32768.0 / 109395.0};
// The reach of the half scan angle's model: model x beyond which, and ground
// indices beyond which, a point is off it.
constexpr float kHalfScanReach = 1.4f;
constexpr int kHalfScanIndices = 1540;
// Iterations of the inverse scan table.
constexpr int kInverseIterations = 11;
// Largest magnitude handed to an integer rounding (far outside every picture).
constexpr double kRoundLimit = 1.0e9;
// Residual lookups of one projection at most (the first at the uncorrected
// position); two or three settle it everywhere on a pass.
constexpr int kResidualIterations = 6;

// Nearest integer, halves to even (the default rounding mode), for values
// already known to be finite and within +-kRoundLimit: one instruction on
// x86-64 in place of the library call of lrint; elsewhere adding and
// subtracting 1.5 x 2^52, which leaves a double below 2^51 rounded.
inline int RoundEven(double value) {
#if defined(__SSE2__)
    return _mm_cvtsd_si32(_mm_set_sd(value));
#else
    constexpr double kRoundingShift = 6755399441055744.0;
    return static_cast<int>((value + kRoundingShift) - kRoundingShift);
#endif
}
inline int RoundEven(float value) {
#if defined(__SSE2__)
    return _mm_cvtss_si32(_mm_set_ss(value));
#else
    return RoundEven(static_cast<double>(value));
#endif
}

inline bool RoundChecked(double value, int& result) {
    if (!(std::fabs(value) <= kRoundLimit)) return false;
    result = RoundEven(value);
    return true;
}
inline bool RoundChecked(float value, int& result) {
    if (!(std::fabs(value) <= static_cast<float>(kRoundLimit))) return false;
    result = RoundEven(value);
    return true;
}

} // namespace

TResidualArray::TResidualArray(int rows, int columns)
    : rows_(rows < 0 ? 0 : rows), columns_(columns < 0 ? 0 : columns),
      pairs_(static_cast<std::size_t>(rows_) * static_cast<std::size_t>(columns_)) {}

TWarpedMapping::TWarpedMapping() = default;

void TWarpedMapping::SetupScanner(int scannerType,
                                  int referenceLine,
                                  float halfScanAngle,
                                  float groundStepKm,
                                  float altitudeKm,
                                  float referenceLatitude,
                                  float referenceLongitude) {
    if (scannerType != kScannerTypeMeteor)
        throw std::invalid_argument("SetupScanner: only scanner type 5 is supported");
    if (!std::isfinite(groundStepKm) || groundStepKm <= 0.0f)
        throw std::invalid_argument("SetupScanner: ground step is not a positive distance");
    if (!std::isfinite(altitudeKm) || altitudeKm <= 0.0f)
        throw std::invalid_argument("SetupScanner: satellite altitude is not a positive height");
    if (!std::isfinite(halfScanAngle) || halfScanAngle < 0.0f || halfScanAngle > 90.0f)
        throw std::invalid_argument("SetupScanner: half scan angle is not in 0 .. 90 degrees");
    if (!std::isfinite(referenceLatitude) || !std::isfinite(referenceLongitude) ||
        referenceLongitude == kNotSetUpLongitude)
        throw std::invalid_argument("SetupScanner: reference point is not a position");

    referenceLongitude_ = referenceLongitude;
    referenceLatitude_ = referenceLatitude;
    referenceLatitudeRad_ = referenceLatitude * kRadiansPerDegree;
    sinLat0_ = std::sin(referenceLatitudeRad_);
    cosLat0_ = std::cos(referenceLatitudeRad_);
    sinReferenceLatitude_ = static_cast<float>(sinLat0_);
    cosReferenceLatitude_ = static_cast<float>(cosLat0_);
    referenceLine_ = referenceLine;
    scannerType_ = static_cast<std::uint8_t>(scannerType);
    SetRotation(0.0f);
    SetHorizontalWarp(0.0f, 0.0f, 1.0f);
    SetVerticalWarp(0.0f, 1.0f, 0.0f);
    SetSkew(0.0f, 0.0f, 0.0f);
    SetResiduals(nullptr, 0, 0, 0, 0);

    const double o = kTrackColumn;
    double g = groundStepKm;
    if (g > kTripleStepKm) g /= 3.0;
    const double heightRatio = altitudeKm / kEarthRadiusKm;
    const double aHalf =
        (halfScanAngle == 0.0f ? kDefaultHalfScanAngle : halfScanAngle) * kRadiansPerDegree;
    scanWidth_ = 0;

    // Scan table: ground step i on the positive side at o + w, its mirror
    // at o - w, until the scan angle passes the half scan angle; then the
    // last step continues to the end of the table. The inverse table and the
    // scan width come from that table; afterwards the part beyond the half
    // scan angle takes the scanner's own law out to its horizon (NaN beyond),
    // so that a rolled scanner's outer columns are placed as they look.
    float* const table = scanTable_.data() + kScanTableHalf;
    const auto angleAt = [&](int index) {
        const double t = (index + 0.5) * g / kEarthRadiusKm;
        return static_cast<float>(std::atan(std::sin(t) / ((1.0 - std::cos(t)) + heightRatio)));
    };
    double w = 0.0;
    double step = 0.0;
    int i = 0;
    while (i < kScanTableHalf) {
        const float a = angleAt(i);
        const double next = (o + 0.5) * a / aHalf;
        step = i == 0 ? 0.0 : next - w;
        w = next;
        table[i] = static_cast<float>(o + w);
        table[-(i + 1)] = static_cast<float>(o - w);
        scanWidth_ += 2;
        ++i;
        if (a > aHalf) break;
    }
    scanTableSteps_ = i;
    for (; i < kScanTableHalf; ++i) {
        w += step;
        table[i] = static_cast<float>(o + w);
        table[-(i + 1)] = static_cast<float>(o - w);
    }
    lastScanStep_ = static_cast<float>(step);

    // Inverse: the ground-distance index r whose scan column is 770 + k, by
    // Newton steps on the table; 0 where the iteration does not settle.
    float* const inverse = inverseTable_.data() + kInverseTableHalf;
    for (int k = -kInverseTableHalf; k < kInverseTableHalf; ++k) {
        double r = k;
        bool settled = false;
        for (int iteration = 0; iteration < kInverseIterations; ++iteration) {
            const int j = RoundEven(r);
            const double c = table[j];
            const double slope = c - table[j - 1];
            const double e = k - (c - 770.0);
            double next = slope > 0.1 ? r + e / slope : r + 0.8 * e;
            if (next < -kInverseClamp) next = -kInverseClamp;
            if (next > kInverseClamp) next = kInverseClamp;
            const double move = std::fabs(next - r);
            r = next;
            if (move < 1.0) {
                settled = true;
                break;
            }
        }
        inverse[k] = settled ? static_cast<float>(r) : 0.0f;
    }
    scanWidth_ = RoundEven(static_cast<double>(inverse[kInverseTableHalf - 1]) -
                           static_cast<double>(inverse[-kInverseTableHalf]));

    // Beyond the half scan angle: the scan angle of each ground step up to
    // the horizon, where the look grazes the earth (the angle is largest).
    const double horizon = std::acos(1.0 / (1.0 + heightRatio)) * kEarthRadiusKm / g - 0.5;
    horizonIndex_ = std::clamp(static_cast<int>(std::floor(horizon)) + 1, scanTableSteps_, kScanTableHalf);
    for (i = scanTableSteps_; i < kScanTableHalf; ++i) {
        const float value = i < horizonIndex_
                                ? static_cast<float>((o + 0.5) * angleAt(i) / aHalf)
                                : std::numeric_limits<float>::quiet_NaN();
        table[i] = static_cast<float>(o + value);
        table[-(i + 1)] = static_cast<float>(o - value);
    }
}

void TWarpedMapping::SetRotation(float degrees) {
    rotation_ = static_cast<float>(degrees * kRadiansPerDegree);
    sinRotation_ = std::sin(rotation_);
    cosRotation_ = std::cos(rotation_);
}

float TWarpedMapping::RotationDegrees() const {
    return static_cast<float>(rotation_ * kDegreesPerRadian);
}

void TWarpedMapping::SetHorizontalWarp(float a3, float a2, float a1) {
    a3_ = a3;
    a2_ = a2;
    a1_ = a1;
}

void TWarpedMapping::SetVerticalWarp(float b2, float b1, float b0) {
    b2_ = b2;
    b1_ = b1;
    b0_ = b0;
}

void TWarpedMapping::SetSkew(float c2, float c1, float c0) {
    c2_ = c2;
    c1_ = c1;
    c0_ = c0;
}

void TWarpedMapping::SetResiduals(std::shared_ptr<const TResidualArray> residuals,
                                  int rows,
                                  int columns,
                                  int firstColumn,
                                  int step) {
    std::vector<int> sampleColumns;
    if (residuals) {
        if (rows < 1 || columns < 1 || residuals->Rows() < rows || residuals->Columns() != columns)
            throw std::invalid_argument("SetResiduals: array does not hold rows x columns pairs");
        if (columns > 1 && step < 1)
            throw std::invalid_argument("SetResiduals: sample column step below 1");
        if (static_cast<long long>(columns - 1) * step > (1 << 22))
            throw std::invalid_argument("SetResiduals: residual grid too wide");
        sampleColumns.resize(static_cast<std::size_t>(columns));
        for (int i = 0; i < columns; ++i)
            sampleColumns[static_cast<std::size_t>(i)] = firstColumn + i * step;
    }
    SetResiduals(std::move(residuals), rows, sampleColumns, 0, columns - 1);
}

void TWarpedMapping::SetResiduals(std::shared_ptr<const TResidualArray> residuals,
                                  int rows,
                                  const std::vector<int>& sampleColumns,
                                  int firstInner,
                                  int lastInner) {
    const int columns = static_cast<int>(sampleColumns.size());
    if (firstInner < 0 || lastInner < 0) {
        firstInner = 0;
        lastInner = columns - 1;
    }
    if (residuals) {
        if (firstInner > lastInner || lastInner >= columns)
            throw std::invalid_argument("SetResiduals: the inner samples are not among the columns");
        if (rows < 1 || columns < 1 || residuals->Rows() < rows || residuals->Columns() != columns)
            throw std::invalid_argument("SetResiduals: array does not hold rows x columns pairs");
        for (int i = 1; i < columns; ++i)
            if (sampleColumns[static_cast<std::size_t>(i)] <=
                sampleColumns[static_cast<std::size_t>(i - 1)])
                throw std::invalid_argument("SetResiduals: sample columns do not increase");
        if (static_cast<long long>(sampleColumns.back()) - sampleColumns.front() > (1 << 22))
            throw std::invalid_argument("SetResiduals: residual grid too wide");
    }
    residuals_ = std::move(residuals);
    residualRows_ = residuals_ ? rows : 0;
    residualColumns_ = residuals_ ? columns : 0;
    residualFirstColumn_ = residuals_ ? sampleColumns.front() : 0;
    residualLastColumn_ = residuals_ ? sampleColumns.back() : 0;
    innerFirstColumn_ = residuals_ ? sampleColumns[static_cast<std::size_t>(firstInner)] : 0;
    innerLastColumn_ = residuals_ ? sampleColumns[static_cast<std::size_t>(lastInner)] : 0;
    // The interpolation taps of every column between the first and the last
    // sample column, so that a lookup needs no division.
    residualTaps_.clear();
    if (residuals_ && residualColumns_ > 1) {
        const int span = residualLastColumn_ - residualFirstColumn_;
        residualTaps_.resize(static_cast<std::size_t>(span));
        int sample = 0;
        for (int offset = 0; offset < span; ++offset) {
            const int X = residualFirstColumn_ + offset;
            while (sampleColumns[static_cast<std::size_t>(sample + 1)] <= X)
                ++sample;
            const int from = sampleColumns[static_cast<std::size_t>(sample)];
            const int to = sampleColumns[static_cast<std::size_t>(sample + 1)];
            residualTaps_[static_cast<std::size_t>(offset)] = {
                sample, static_cast<float>(X - from) / static_cast<float>(to - from)};
        }
    }
}

float TWarpedMapping::ScanTableAt(int index) const {
    if (index < -kScanTableHalf || index >= kScanTableHalf) return 0.0f;
    return scanTable_[static_cast<std::size_t>(index + kScanTableHalf)];
}

float TWarpedMapping::InverseScanTableAt(int offset) const {
    if (offset < -kInverseTableHalf || offset >= kInverseTableHalf) return 0.0f;
    return inverseTable_[static_cast<std::size_t>(offset + kInverseTableHalf)];
}

bool TWarpedMapping::ProjectPoint(float longitude,
                                  float latitude,
                                  bool useScanTable,
                                  float& column,
                                  float& line,
                                  bool interpolate,
                                  bool smoothResiduals,
                                  bool wholeSwath,
                                  float* betweenEntries) const {
    if (!IsSetUp()) return false;

    double dlon = static_cast<double>(longitude) - referenceLongitude_;
    if (!(std::fabs(dlon) <= 1.0e6) || !std::isfinite(latitude)) {
        column = line = std::numeric_limits<float>::quiet_NaN();
        return false;
    }
    if (std::fabs(dlon) > 540.0) dlon = std::fmod(dlon, 360.0);
    while (dlon < -180.0)
        dlon += 360.0;
    while (dlon > 180.0)
        dlon -= 360.0;

    // Azimuthal equidistant projection about the reference point, in the
    // half-angle (haversine) form, which keeps full precision near the
    // reference point where the cosine of the central angle is close to 1.
    // The trigonometry runs in single precision (relative error about 1e-7,
    // 1e-4 column at the edge of the swath); sums and products in double.
    const double lat = latitude * kRadiansPerDegree;
    const float halfDlat = static_cast<float>((lat - referenceLatitudeRad_) * 0.5);
    const float halfDlon = static_cast<float>(dlon * kRadiansPerDegree * 0.5);
    const double sinHalfDlat = std::sin(halfDlat);
    const double cosHalfDlat = std::cos(halfDlat);
    const double sinHalfDlon = std::sin(halfDlon);
    const double cosHalfDlon = std::cos(halfDlon);
    // cos lat = cos(lat0 + 2 h) from the half-angle terms already at hand.
    const double cosLat = cosLat0_ * (1.0 - 2.0 * sinHalfDlat * sinHalfDlat) -
                          sinLat0_ * 2.0 * sinHalfDlat * cosHalfDlat;
    // hav = sin^2(c / 2) of the central angle c; cos c = 1 - 2 hav.
    const double hav = sinHalfDlat * sinHalfDlat + cosLat * cosLat0_ * sinHalfDlon * sinHalfDlon;
    float x = 0.0f;
    float y = 0.0f;
    // At the reference point (hav 0, where both sines vanish) and at its
    // antipode (hav 1) x = y = 0.
    if (hav < 1.0) {
        // k = 4.3 c / sin c = 4.3 asin(s) / (s sqrt(1 - s^2)) with s^2 = hav.
        double k;
        if (hav < kSeriesLimit) {
            // Estrin's scheme: short dependency chains, evaluated in parallel.
            const double h2 = hav * hav;
            const double h4 = h2 * h2;
            const double p01 = kSeries[0] + kSeries[1] * hav;
            const double p23 = kSeries[2] + kSeries[3] * hav;
            const double p45 = kSeries[4] + kSeries[5] * hav;
            const double p67 = kSeries[6] + kSeries[7] * hav;
            const double sum = (p01 + p23 * h2) + (p45 + p67 * h2) * h4 + kSeries[8] * (h4 * h4);
            k = kModelUnitsPerRadian * sum;
        } else {
            const double s = std::sqrt(hav);
            k = kModelUnitsPerRadian * std::asin(static_cast<float>(s)) /
                (s * std::sqrt(1.0 - hav));
        }
        x = static_cast<float>(k * cosLat * 2.0 * sinHalfDlon * cosHalfDlon);
        y = static_cast<float>(k * (2.0 * sinHalfDlat * cosHalfDlat +
                                    2.0 * sinLat0_ * cosLat * sinHalfDlon * sinHalfDlon));
    }

    // The corrections, in single precision as their coefficients.
    const float x1 = x * cosRotation_ - y * sinRotation_;
    const float y1 = x * sinRotation_ + y * cosRotation_;
    const float x2 = ((a3_ * x1 + a2_) * x1 + a1_) * x1;
    const float y2 = std::fabs(y1) < verticalWarpLimit_ ? (b2_ * y1 + b1_) * y1 + b0_ : y1;
    const float x3 = x2 + (c2_ * y2 + c1_) * y2 + c0_;
    const float halfWidth = static_cast<float>(scanWidth_) * 0.5f;

    bool ok = true;
    float col;
    if (useScanTable) {
        const float index = x3 * halfWidth - 0.5f;
        int j = 0;
        if (!wholeSwath && std::fabs(x3) > kHalfScanReach) ok = false;
        const int reach = wholeSwath ? kScanTableHalf : kHalfScanIndices;
        // The half scan angle's model carries its last step on beyond it.
        const auto entry = [&](int at) {
            if (wholeSwath || (at < scanTableSteps_ && at >= -scanTableSteps_))
                return scanTable_[static_cast<std::size_t>(at + kScanTableHalf)];
            const int beyond = (at >= 0 ? at : -at - 1) - (scanTableSteps_ - 1);
            const float w = scanTable_[static_cast<std::size_t>(scanTableSteps_ - 1 + kScanTableHalf)] +
                            static_cast<float>(beyond) * lastScanStep_;
            return at >= 0 ? w : static_cast<float>(2.0 * kTrackColumn) - w;
        };
        if (RoundChecked(index, j) && j >= -reach && j < reach) {
            col = entry(j);
            if (interpolate || betweenEntries) {
                float between = col;
                const float below = std::floor(index);
                const int k = static_cast<int>(below);
                if (k >= -kScanTableHalf && k + 1 < kScanTableHalf) {
                    const float a = entry(k);
                    const float b = entry(k + 1);
                    between = a + (index - below) * (b - a);
                }
                if (betweenEntries) *betweenEntries = between;
                if (interpolate) col = between;
            }
        } else {
            if (betweenEntries) *betweenEntries = std::numeric_limits<float>::quiet_NaN();
            ok = false;
            col = x3;
        }
    } else {
        col = (x3 * 0.5f + 0.5f) * static_cast<float>(scanWidth_);
    }
    float row = static_cast<float>(referenceLine_) - halfWidth * y2;
    if (!std::isfinite(col) || !std::isfinite(row)) {
        column = line = std::numeric_limits<float>::quiet_NaN();
        return false;
    }

    if (residuals_) {
        // The residuals were measured at the located points, that is at the
        // corrected positions: look them up where the point ends up, starting
        // from the uncorrected position, until the rounded position settles.
        // Far from the middle line the residuals reach several pixels, and
        // the uncorrected position would read them from the wrong line.
        int X = 0;
        int L = 0;
        RoundChecked(col, X);
        RoundChecked(row, L);
        L = std::clamp(L, 0, residualRows_ - 1);
        TResidualPair r = ResidualAt(X, L, wholeSwath);
        for (int iteration = 1; iteration < kResidualIterations; ++iteration) {
            int nextX = 0;
            int nextL = 0;
            if (!RoundChecked(col + r.dx, nextX) || !RoundChecked(row + r.dy, nextL)) break;
            nextL = std::clamp(nextL, 0, residualRows_ - 1);
            if (nextX == X && nextL == L) break;
            X = nextX;
            L = nextL;
            r = ResidualAt(X, L, wholeSwath);
        }
        if (smoothResiduals) {
            // Between the residuals of the four nearest columns and lines,
            // so that the position moves smoothly with the ground position
            // instead of in steps where the rounding changes.
            const float px = col + r.dx, py = row + r.dy;
            const float fx = std::floor(px), fy = std::floor(py);
            int X0 = 0, L0 = 0;
            if (RoundChecked(fx, X0) && RoundChecked(fy, L0)) {
                const float tx = px - fx, ty = py - fy;
                const int La = std::clamp(L0, 0, residualRows_ - 1);
                const int Lb = std::clamp(L0 + 1, 0, residualRows_ - 1);
                const TResidualPair a = ResidualAt(X0, La, wholeSwath), b = ResidualAt(X0 + 1, La, wholeSwath);
                const TResidualPair c = ResidualAt(X0, Lb, wholeSwath), d = ResidualAt(X0 + 1, Lb, wholeSwath);
                const auto mix = [&](float p, float q, float u, float v) {
                    const float top = p + tx * (q - p);
                    return top + ty * (u + tx * (v - u) - top);
                };
                r = {mix(a.dx, b.dx, c.dx, d.dx),
                     mix(a.dy, b.dy, c.dy, d.dy),
                     mix(a.fineDx, b.fineDx, c.fineDx, d.fineDx)};
            }
        }
        col += wholeSwath && interpolate && std::isfinite(r.fineDx) ? r.fineDx : r.dx;
        row += r.dy;
    }
    column = col;
    line = row;
    return ok;
}

TResidualPair TWarpedMapping::ResidualAt(int X, int L, bool wholeSwath) const {
    const TResidualPair* const pairs = residuals_->Row(L);
    if (!wholeSwath) X = std::clamp(X, innerFirstColumn_, innerLastColumn_);
    const int x0 = residualFirstColumn_;
    const int last = residualColumns_ - 1;
    if (X <= x0) return pairs[0];
    if (X >= residualLastColumn_) return pairs[last];
    const TResidualTap tap = residualTaps_[static_cast<std::size_t>(X - x0)];
    const int sample = tap.sample;
    if (tap.weight == 0.0f) return pairs[sample];
    const float m = tap.weight;
    return {(1.0f - m) * pairs[sample].dx + m * pairs[sample + 1].dx,
            (1.0f - m) * pairs[sample].dy + m * pairs[sample + 1].dy,
            (1.0f - m) * pairs[sample].fineDx + m * pairs[sample + 1].fineDx};
}

bool TWarpedMapping::GeoToPixel(float latitude, float longitude, int& column, int& line) const {
    float c;
    float l;
    if (!ProjectPoint(longitude, latitude, true, c, l)) return false;
    int x;
    int y;
    if (!RoundChecked(c, x) || !RoundChecked(l, y)) return false;
    column = x;
    line = y;
    return true;
}

void TDeFishMapping::SetColumnCorrection(bool useCorrection, float k2, float k1, float k0) {
    useCorrection_ = useCorrection;
    k2_ = k2;
    k1_ = k1;
    k0_ = k0;
    SetScanShift(scanShift_);
}

void TDeFishMapping::SetScanShift(float modelColumns) {
    scanShift_ = modelColumns;
    const double s = modelColumns;
    k1e_ = static_cast<float>(k1_ - 2.0 * k2_ * s);
    k0e_ = static_cast<float>((k2_ * s - k1_) * s + k0_);
}

void TDeFishMapping::SetCorrectionArray(std::shared_ptr<const TCorrectionArray> table) {
    correction_ = std::move(table);
}

void TDeFishMapping::SetColumnInverse(std::shared_ptr<const TColumnInverse> inverse) {
    inverse_ = std::move(inverse);
}

void TDeFishMapping::SetFlip(bool flip, int left, int top, int right, int bottom) {
    flip_ = flip;
    left_ = left;
    top_ = top;
    right_ = right;
    bottom_ = bottom;
}

bool TDeFishMapping::GeoToPixel(float latitude, float longitude, int& column, int& line) const {
    // The placement GeoToPicture gives (scan column between the table's
    // entries, residuals between the nearest columns and lines, the whole
    // swath), rounded once. The nearest residual alone puts points up to
    // tens of lines off near a jump in the line times (lines left out), and
    // rounding the model column first half the local stretch off.
    float c;
    float l;
    if (!ProjectPoint(longitude, latitude, true, c, l, true, true, true)) return false;
    const float d = PictureColumnOfModel(c);
    int y;
    if (!RoundChecked(l, y)) return false;
    const int outLine = flip_ ? bottom_ - y : y;
    if (useCorrection_ && inverse_) {
        int x;
        if (!RoundChecked(inverse_->OutputColumn(d), x)) return false;
        column = flip_ ? right_ - x : x;
        line = outLine;
        return true;
    }
    int x;
    if (!RoundChecked(d, x)) return false;
    if (useCorrection_ && correction_) {
        if (x < 0 || x >= static_cast<int>(correction_->size())) {
            column = flip_ ? right_ - x : x;
            line = outLine;
            return false;
        }
        int corrected;
        if (!RoundChecked((*correction_)[static_cast<std::size_t>(x)], corrected)) return false;
        column = flip_ ? right_ - corrected : corrected;
        line = outLine;
        return true;
    }
    column = flip_ ? right_ - x : x;
    line = outLine;
    return true;
}

bool TDeFishMapping::GeoToPicture(float latitude,
                                  float longitude,
                                  double& column,
                                  double& line,
                                  bool wholeSwath) const {
    float c;
    float l;
    if (!ProjectPoint(longitude, latitude, true, c, l, true, true, wholeSwath)) return false;
    double x = PictureColumnOfModel(c);
    if (!std::isfinite(x)) return false;
    if (useCorrection_ && inverse_) {
        x = inverse_->OutputColumn(x);
    } else if (useCorrection_ && correction_) {
        const auto& table = *correction_;
        const int last = static_cast<int>(table.size()) - 1;
        const int below = std::clamp(static_cast<int>(std::floor(x)), 0, last - 1);
        const double t = x - below;
        x = table[static_cast<std::size_t>(below)] +
            t * (table[static_cast<std::size_t>(below + 1)] -
                 table[static_cast<std::size_t>(below)]);
    }
    column = flip_ ? right_ - x : x;
    line = flip_ ? bottom_ - static_cast<double>(l) : static_cast<double>(l);
    return std::isfinite(column) && std::isfinite(line);
}

} // namespace kestrava
