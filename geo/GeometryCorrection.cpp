// SPDX-License-Identifier: GPL-3.0-or-later
#include "geo/GeometryCorrection.h"

#include "platform/ParallelRows.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace kestrava {

namespace {

int BytesPerPixel(TPixelFormat format) {
    switch (format) {
    case TPixelFormat::pf8bit:
        return 1;
    case TPixelFormat::pf24bit:
        return 3;
    default:
        return 0;
    }
}

// Right half of the position table: input positions, relative to the track,
// of output columns 0, 1, 2, ... to the right of it, up to and including the
// first whose scan angle exceeds the largest one.
std::vector<float> RightHalfPositions(int half) {
    std::vector<float> values;
    const long double heightOverRadius = kScanAltitudeKm / kScanEarthRadiusKm;
    for (int i = 0;; ++i) {
        const double ground = (i + 0.5) * kGroundPerColumnKm;
        const double centreAngle = static_cast<double>(ground / kScanEarthRadiusKm);
        const double scanAngle = static_cast<double>(
            std::atan(std::sin(static_cast<long double>(centreAngle)) /
                      ((1 - std::cos(static_cast<long double>(centreAngle))) + heightOverRadius)));
        values.push_back(
            static_cast<float>(static_cast<long double>(half - 1) * scanAngle / kMaxScanAngleRad));
        if (scanAngle > kMaxScanAngleRad) break;
    }
    return values;
}

// The weights as fixed-point numbers of kWeightBits fractional bits. A weight
// whose lowest set bit lies at 2^-kWeightBits or above (every weight of the
// scan-geometry table does) is held exactly; then (1 - w) a + w b, exact in
// extended precision for bytes a and b, truncates to a + floor(w (b - a)),
// which integer arithmetic gives exactly.
constexpr int kWeightBits = 44;

bool ExactInFixedPoint(float weight) {
    const double scaled = std::ldexp(static_cast<double>(weight), kWeightBits);
    return scaled == std::trunc(scaled);
}

struct TColumnTap {
    std::int64_t weight;  // w x 2^kWeightBits
    std::uint32_t offset; // byte offset of the left input pixel in its row
};

// a + floor(w (b - a)) with w in fixed point: exactly the truncation of
// (1 - w) a + w b. Only a negative weight (a position left of column 0)
// extrapolates beyond the bytes, hence the optional clamp.
template <bool Clamp>
inline std::uint8_t Interpolate(std::int64_t a, std::int64_t b, std::int64_t w) {
    std::int64_t value = a + ((w * (b - a)) >> kWeightBits);
    if constexpr (Clamp) value = std::clamp<std::int64_t>(value, 0, 255);
    return static_cast<std::uint8_t>(value);
}

template <int Channels, bool Clamp>
void ResampleRowsFixed(const TExtBitmap& source,
                       TExtBitmap& image,
                       const std::vector<TColumnTap>& taps) {
    const int newWidth = image.Width();
    const TColumnTap* const columnTaps = taps.data();
    ParallelRows(image.Height(), [&](int first, int last) {
        // Registers, not the closure: byte stores may alias it.
        const TColumnTap* const tap = columnTaps;
        const int columns = newWidth;
        for (int y = first; y < last; ++y) {
            const std::uint8_t* in = source.ScanLine(y);
            std::uint8_t* __restrict out = image.ScanLine(y);
            for (int j = 0; j < columns; ++j) {
                const std::uint8_t* a = in + tap[j].offset;
                const std::int64_t w = tap[j].weight;
                if constexpr (Channels == 3) {
                    const std::int64_t l0 = a[0], l1 = a[1], l2 = a[2];
                    const std::int64_t r0 = a[3], r1 = a[4], r2 = a[5];
                    out[3 * j] = Interpolate<Clamp>(l0, r0, w);
                    out[3 * j + 1] = Interpolate<Clamp>(l1, r1, w);
                    out[3 * j + 2] = Interpolate<Clamp>(l2, r2, w);
                } else {
                    out[j] = Interpolate<Clamp>(a[0], a[1], w);
                }
            }
        }
    });
}

// 24-bit rows whose weights all hold exactly in kShortWeightBits fractional
// bits (every scan-geometry table of a picture a few hundred columns wide or
// more) and are not negative. Then a + floor(w (b - a)) needs only 16-bit
// factors, so each output row is made in two steps: the left and right input
// pixel of every output column are gathered into two spare rows (4-byte moves,
// each writing one byte that the next column overwrites), and the spare rows
// are interpolated byte by byte, which the compiler vectorises.
constexpr int kShortWeightBits = 15;

bool ExactInShortFixedPoint(float weight) {
    const double scaled = std::ldexp(static_cast<double>(weight), kShortWeightBits);
    return weight >= 0.0f && scaled == std::trunc(scaled);
}

inline void InterpolateBytes(const std::uint8_t* __restrict left,
                             const std::uint8_t* __restrict right,
                             const std::int16_t* __restrict weight,
                             std::uint8_t* __restrict out,
                             std::size_t count) {
    constexpr std::size_t kBlock = 32; // fixed blocks: vectorised at -O2 too
    // floor(w d / 2^15) from the high and low 16 bits of the product, so that
    // the compiler keeps eight lanes of 16 bits.
    auto one = [](std::int16_t a, std::int16_t b, std::int16_t w) {
        const auto d = static_cast<std::int16_t>(b - a);
        const auto high = static_cast<std::int16_t>((w * d) >> 16);
        const auto low = static_cast<std::uint16_t>(w * d);
        const auto part = static_cast<std::int16_t>(high * 2 + (low >> 15));
        return static_cast<std::uint8_t>(a + part);
    };
    std::size_t i = 0;
    for (; i + kBlock <= count; i += kBlock) {
        const std::uint8_t* __restrict l = left + i;
        const std::uint8_t* __restrict r = right + i;
        const std::int16_t* __restrict w = weight + i;
        std::uint8_t* __restrict o = out + i;
        for (std::size_t k = 0; k < kBlock; ++k)
            o[k] = one(l[k], r[k], w[k]);
    }
    for (; i < count; ++i)
        out[i] = one(left[i], right[i], weight[i]);
}

// The left and right input pixel of every output column of one row.
void GatherPairs(const std::uint8_t* __restrict in,
                 std::size_t inBytes,
                 const std::uint32_t* __restrict offsets,
                 std::size_t columns,
                 std::uint8_t* __restrict left,
                 std::uint8_t* __restrict right) {
    for (std::size_t j = 0; j < columns; ++j) {
        const std::size_t at = offsets[j];
        std::uint8_t* l = left + 3 * j;
        std::uint8_t* r = right + 3 * j;
        if (at + 7 <= inBytes) { // both 4-byte reads inside the row
            std::memcpy(l, in + at, 4);
            std::memcpy(r, in + at + 3, 4);
        } else {
            for (std::size_t c = 0; c < 3; ++c) {
                l[c] = in[at + c];
                r[c] = in[at + 3 + c];
            }
        }
    }
}

void ResampleRowsShort(const TExtBitmap& source,
                       TExtBitmap& image,
                       const std::vector<int>& index,
                       const std::vector<float>& weight) {
    const std::size_t columns = index.size();
    const std::size_t outBytes = 3 * columns;
    const std::size_t inBytes = source.RowBytes();
    std::vector<std::uint32_t> offsets(columns);
    std::vector<std::int16_t> weights(outBytes); // one per output byte
    for (std::size_t j = 0; j < columns; ++j) {
        offsets[j] = static_cast<std::uint32_t>(3 * index[j]);
        const auto w =
            static_cast<std::int16_t>(std::ldexp(static_cast<double>(weight[j]), kShortWeightBits));
        weights[3 * j] = weights[3 * j + 1] = weights[3 * j + 2] = w;
    }
    ParallelRows(image.Height(), [&](int first, int last) {
        // One byte more: the last 4-byte move writes it.
        std::vector<std::uint8_t> left(outBytes + 1), right(outBytes + 1);
        for (int y = first; y < last; ++y) {
            GatherPairs(
                source.ScanLine(y), inBytes, offsets.data(), columns, left.data(), right.data());
            InterpolateBytes(
                left.data(), right.data(), weights.data(), image.ScanLine(y), outBytes);
        }
    });
}

// The general case: (1 - w) a + w b in extended precision, truncated.
void ResampleRowsExtended(const TExtBitmap& source,
                          TExtBitmap& image,
                          int channels,
                          const std::vector<int>& index,
                          const std::vector<float>& weight) {
    const int newWidth = image.Width();
    ParallelRows(image.Height(), [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            const std::uint8_t* in = source.ScanLine(y);
            std::uint8_t* out = image.ScanLine(y);
            for (int j = 0; j < newWidth; ++j) {
                const std::uint8_t* a = in + static_cast<std::size_t>(index[j]) * channels;
                const std::uint8_t* b = a + channels;
                const long double take = weight[j];
                for (int c = 0; c < channels; ++c) {
                    long double value = (1 - take) * a[c] + take * b[c];
                    value = std::clamp(value, 0.0L, 255.0L);
                    out[static_cast<std::size_t>(j) * channels + c] =
                        static_cast<std::uint8_t>(value);
                }
            }
        }
    });
}

void CheckResample(const TExtBitmap& source, int newWidth, std::span<const float> positions) {
    if (BytesPerPixel(source.PixelFormat()) == 0)
        throw std::invalid_argument("ResampleColumns needs an 8- or 24-bit image");
    if (source.Width() < 2)
        throw std::invalid_argument("ResampleColumns needs at least two columns");
    if (newWidth < 0 || positions.size() != static_cast<std::size_t>(newWidth))
        throw std::invalid_argument("ResampleColumns needs one position per output column");
}

} // namespace

void ResampleColumns(const TExtBitmap& source,
                     TExtBitmap& target,
                     int newWidth,
                     std::span<const float> positions) {
    if (&source == &target) {
        ResampleColumns(target, newWidth, positions);
        return;
    }
    CheckResample(source, newWidth, positions);
    const int channels = BytesPerPixel(source.PixelFormat());
    const int width = source.Width();

    std::vector<int> index(static_cast<std::size_t>(newWidth));
    std::vector<float> weight(static_cast<std::size_t>(newWidth));
    bool exact = true;
    bool negative = false;
    for (std::size_t j = 0; j < index.size(); ++j) {
        const float position = positions[j];
        const float whole = std::isfinite(position) ? std::trunc(position) : 0.0f;
        index[j] = static_cast<int>(std::clamp(whole, 0.0f, static_cast<float>(width - 2)));
        weight[j] = std::isfinite(position) ? position - whole : 0.0f;
        exact = exact && ExactInFixedPoint(weight[j]);
        negative = negative || weight[j] < 0.0f;
    }

    // A target of the same width and format keeps its buffer, uncleared:
    // every byte is written below.
    const TPixelFormat format = source.PixelFormat();
    if (&target != &source && target.PixelFormat() == format && target.Width() == newWidth &&
        target.HasPalette() == (format == TPixelFormat::pf8bit) &&
        target.Palette() == TExtBitmap::GreyRamp())
        target.SetHeight(source.Height());
    else
        target.Reset(newWidth, source.Height(), format);
    if (channels == 3 && newWidth > 0 &&
        std::all_of(weight.begin(), weight.end(), ExactInShortFixedPoint)) {
        ResampleRowsShort(source, target, index, weight);
        return;
    }
    if (!exact) {
        ResampleRowsExtended(source, target, channels, index, weight);
        return;
    }
    std::vector<TColumnTap> taps(index.size());
    for (std::size_t j = 0; j < taps.size(); ++j)
        taps[j] = {
            static_cast<std::int64_t>(std::ldexp(static_cast<double>(weight[j]), kWeightBits)),
            static_cast<std::uint32_t>(index[j] * channels)};
    if (channels == 1)
        negative ? ResampleRowsFixed<1, true>(source, target, taps)
                 : ResampleRowsFixed<1, false>(source, target, taps);
    else
        negative ? ResampleRowsFixed<3, true>(source, target, taps)
                 : ResampleRowsFixed<3, false>(source, target, taps);
}

void ResampleColumns(TExtBitmap& image, int newWidth, std::span<const float> positions) {
    CheckResample(image, newWidth, positions);
    const TExtBitmap source = std::move(image);
    ResampleColumns(source, image, newWidth, positions);
}

std::vector<float> ScanGeometryPositions(int inputWidth) {
    const int half = (inputWidth + (inputWidth & 1)) / 2;
    const std::vector<float> right = RightHalfPositions(half);
    const std::size_t n = right.size();
    // The left half mirrors the right; then the track moves to half - 0.5.
    std::vector<float> positions(2 * n);
    for (std::size_t k = 0; k < n; ++k) {
        positions[n + k] = right[k];
        positions[n - 1 - k] = -right[k];
    }
    for (float& position : positions)
        position = static_cast<float>(static_cast<double>(position) + (half - 0.5));
    return positions;
}

TColumnInverse::TColumnInverse(std::vector<float> positions) : positions_(std::move(positions)) {
    if (positions_.size() < 2)
        throw std::invalid_argument("A column position table needs two entries");
    for (std::size_t j = 0; j < positions_.size(); ++j)
        if (!std::isfinite(positions_[j]) || (j > 0 && !(positions_[j] > positions_[j - 1])))
            throw std::invalid_argument("Column positions must be finite and increasing");
    firstColumn_ = static_cast<int>(std::floor(positions_.front()));
    const int lastColumn = static_cast<int>(std::ceil(positions_.back()));
    entryAtColumn_.resize(static_cast<std::size_t>(lastColumn - firstColumn_) + 1);
    std::size_t j = 0;
    for (std::size_t k = 0; k < entryAtColumn_.size(); ++k) {
        const double column = firstColumn_ + static_cast<double>(k);
        while (j + 1 < positions_.size() && positions_[j + 1] <= column)
            ++j;
        entryAtColumn_[k] = static_cast<int>(j);
    }
}

std::shared_ptr<const TColumnInverse> TColumnInverse::ForScanGeometry(int inputWidth) {
    static std::mutex lock;
    static std::map<int, std::shared_ptr<const TColumnInverse>> made;
    const std::lock_guard<std::mutex> guard(lock);
    auto& inverse = made[inputWidth];
    if (!inverse)
        inverse = std::make_shared<const TColumnInverse>(ScanGeometryPositions(inputWidth));
    return inverse;
}

double TColumnInverse::OutputColumn(double inputPosition) const {
    const std::size_t last = positions_.size() - 1;
    std::size_t j = 0;
    if (inputPosition >= positions_[last]) {
        j = last - 1;
    } else if (inputPosition > positions_[0]) {
        // Start at the entry of the whole column below and walk up: entries
        // are at most a few apart per input column.
        const double offset = std::floor(inputPosition) - firstColumn_;
        j = static_cast<std::size_t>(entryAtColumn_[static_cast<std::size_t>(offset)]);
        while (j + 1 < last && positions_[j + 1] <= inputPosition)
            ++j;
    }
    const double p0 = positions_[j];
    const double p1 = positions_[j + 1];
    return static_cast<double>(j) + (inputPosition - p0) / (p1 - p0);
}

bool RemapScanGeometry(const TExtBitmap& source, TExtBitmap& target) {
    if (&source == &target) return RemapScanGeometry(target);
    const int channels = BytesPerPixel(source.PixelFormat());
    if (channels == 0 || source.Width() == 0) return false;
    const std::vector<float> positions = ScanGeometryPositions(source.Width());
    const int newWidth = static_cast<int>(positions.size());

    if (source.Width() == 1) {
        // No column pair to interpolate: the one column fills the width.
        target.Reset(newWidth, source.Height(), source.PixelFormat());
        for (int y = 0; y < source.Height(); ++y) {
            const std::uint8_t* in = source.ScanLine(y);
            std::uint8_t* out = target.ScanLine(y);
            for (int j = 0; j < newWidth; ++j)
                std::copy(in, in + channels, out + static_cast<std::size_t>(j) * channels);
        }
        return true;
    }
    ResampleColumns(source, target, newWidth, positions);
    return true;
}

bool RemapScanGeometry(TExtBitmap& image) {
    if (BytesPerPixel(image.PixelFormat()) == 0 || image.Width() == 0) return false;
    const TExtBitmap source = std::move(image);
    return RemapScanGeometry(source, image);
}

TCorrectionArray BuildColumnCorrection() {
    constexpr float k5 = 1.999587127821112e-12f;
    constexpr float k4 = -7.833382831279323e-09f;
    constexpr float k3 = 1.2270332263142336e-05f;
    constexpr float k2 = -0.009606628678739071f;
    constexpr float k1 = 4.834161281585693f;
    constexpr float k0 = 17.06961441040039f;
    TCorrectionArray table{};
    for (int i = 0; i < kCorrectionArrayLength; ++i) {
        const long double x = i;
        const long double value = ((((k5 * x + k4) * x + k3) * x + k2) * x + k1) * x + k0;
        table[static_cast<std::size_t>(i)] = static_cast<float>(value);
    }
    return table;
}

} // namespace kestrava
