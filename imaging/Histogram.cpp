// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/Histogram.h"

#include "platform/ParallelRows.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace kestrava {

namespace {

// To nearest, halves to the even neighbour (the default rounding mode).
long long RoundHalfEven(long double value) {
    return std::llrint(value);
}

} // namespace

// BinCount is declared before Bins in the class, so it is already set, with negative counts raised
// to 0, when Bins takes its size from it.
TmzrHistogram::TmzrHistogram(int binCount)
    : BinCount(std::max(binCount, 0)), Bins(static_cast<std::size_t>(BinCount), 0) {}

// Median, Mode and Total keep their old values until the next Compute.
void TmzrHistogram::Clear() {
    std::fill(Bins.begin(), Bins.end(), 0);
    High = 0;
    Low = 0;
    Valid = false;
}

void TmzrHistogram::Compute() {
    // Summed in 64 bits, as the bins together can exceed what one 32-bit bin holds.
    long long total = std::accumulate(Bins.begin(), Bins.end(), 0LL);
    Total = static_cast<int>(total);
    Low = 0;
    High = BinCount - 1;
    if (BinCount < Total) {
        const long long lowTarget =
            RoundHalfEven(static_cast<long double>(Total) * LowPercent / 100);
        const long long highTarget =
            RoundHalfEven(static_cast<long double>(Total) * HighPercent / 100);
        const long long midTarget = RoundHalfEven(static_cast<long double>(Total) / 2);
        long long before = 0;
        // before counts the samples below bin i, so each result stops at the bin where its target
        // is reached. With 1000 samples lowTarget is 5; if the first bins hold 3 and 4, before is
        // 0, 3, then 7, and Low ends at 1. Leading empty bins are walked over in the same way.
        for (int i = 0; i < BinCount; ++i) {
            if (before < lowTarget) Low = i;
            if (before < midTarget) Median = i;
            if (before < highTarget) High = i;
            before += Bins[static_cast<std::size_t>(i)];
        }
    }
    Mode = 0;
    // The strict comparison keeps the first of equally full bins.
    for (int i = 1; i < BinCount; ++i)
        if (Bins[static_cast<std::size_t>(i)] > Bins[static_cast<std::size_t>(Mode)]) Mode = i;
    // Incrementing Bins directly does not reset this flag, so whoever changes them after a getter
    // must clear it or call Compute.
    Valid = true;
}

int TmzrHistogram::GetHigh() {
    if (!Valid) Compute();
    return High;
}

int TmzrHistogram::GetLow() {
    if (!Valid) Compute();
    return Low;
}

int TmzrHistogram::GetTotal() {
    if (!Valid) Compute();
    return Total;
}

// Adding 1 keeps the step above zero for heights under 10, where the sampling loop would otherwise
// never advance. A height of 1000 gives 101, hence rows 0 to 909, ten in all.
int HistogramSampleStep(int height) {
    return height / 10 + 1;
}

// Counts are added to what the bins already hold, so start from a new or cleared histogram.
void SampleHistogram(const TExtBitmap& image, TmzrHistogram& histogram) {
    if (image.PixelFormat() != TPixelFormat::pf8bit || histogram.BinCount < 256) return;
    const int step = HistogramSampleStep(image.Height());
    const int width = image.Width();
    for (int row = 0; row < image.Height(); row += step) {
        const std::uint8_t* pixels = image.ScanLine(row);
        for (int x = 0; x < width; ++x)
            ++histogram.Bins[pixels[x]];
    }
    histogram.Valid = false;
}

bool BuildEqualisationTable(TmzrHistogram& histogram,
                            TByteTable& table,
                            float clipFactor,
                            bool useClip,
                            int highLimit,
                            int lowLimit) {
    // The limits must be at least 10 apart: 100 with 90 passes, 100 with 91 fails before any bin
    // is touched.
    if (highLimit - 10 < lowLimit || histogram.BinCount != 256) return false;
    // Values at and beyond the limits are not counted (but are still mapped).
    if (lowLimit > 0)
        std::fill(histogram.Bins.begin(), histogram.Bins.begin() + std::min(lowLimit, 255) + 1, 0);
    if (highLimit < 255)
        std::fill(histogram.Bins.begin() + std::max(highLimit, 0), histogram.Bins.end(), 0);
    // Compute is called directly because the bins have just changed while Valid may still be true.
    histogram.Compute();
    long long count = histogram.Total;
    if (count <= 0) return false;

    // Contrast limit: bins above the limit are cut, the excess dropped.
    std::array<long long, 256> h{};
    // Clipping works on this copy, so the caller's histogram keeps its unclipped counts.
    std::copy(histogram.Bins.begin(), histogram.Bins.end(), h.begin());
    const float clip = useClip ? clipFactor : 0.0f;
    // clip is a multiple of the mean bin: 10240 samples average 40 a bin, so a factor of 2 gives a
    // limit of 80.
    const long long limit = RoundHalfEven(static_cast<long double>(count) * clip / 256);
    // A limit rounded to 0 would empty every bin and leave a zero divisor below, so clipping is
    // then skipped.
    if (clip != 0.0f && limit != 0) {
        for (auto& bin : h)
            bin = std::min(bin, limit);
        count = std::accumulate(h.begin(), h.end(), 0LL);
    }

    // Cumulative mapping from the samples below each value, in extended
    // precision and truncated.
    std::array<int, 256> mapping{};
    long long below = 0;
    for (int i = 0; i < 256; ++i) {
        // below never exceeds count, so the result stays within 255. With 500 of 1000 samples
        // below, 127.995 becomes 127.
        mapping[static_cast<std::size_t>(i)] =
            static_cast<int>(std::trunc(static_cast<long double>(below) * 255.99L / count));
        below += h[static_cast<std::size_t>(i)];
    }

    // The two end values lack a neighbour on one side and are taken unsmoothed.
    table[0] = static_cast<std::uint8_t>(mapping[0]);
    table[255] = static_cast<std::uint8_t>(mapping[255]);
    for (std::size_t i = 1; i < 255; ++i)
        table[i] = static_cast<std::uint8_t>((mapping[i - 1] + mapping[i] + mapping[i + 1]) / 3);
    return true;
}

bool BuildEqualisationTable(const TExtBitmap& image,
                            TByteTable& table,
                            float clipFactor,
                            bool useClip,
                            int highLimit,
                            int lowLimit) {
    // The limits are tested here too, so that a bad pair costs no sampling.
    if (highLimit - 10 < lowLimit || image.Empty() || image.PixelFormat() != TPixelFormat::pf8bit)
        return false;
    TmzrHistogram histogram(256);
    SampleHistogram(image, histogram);
    return BuildEqualisationTable(histogram, table, clipFactor, useClip, highLimit, lowLimit);
}

bool BuildStretchTable(TmzrHistogram& histogram, float maximumGain, TByteTable& table) {
    if (histogram.BinCount != 256) return false;
    histogram.Compute();
    const int range = histogram.High - histogram.Low;
    // This also keeps the division below away from zero.
    if (range <= 8) return false;
    float gain = 255.0f / static_cast<float>(range);
    if (gain > maximumGain) gain = maximumGain;
    for (int i = 0; i < 256; ++i) {
        // With Low 50 and a gain of 2, value 100 maps to 100, while 40 gives -20 and is limited to
        // 0; a bare cast would wrap it to 236.
        const long long value = RoundHalfEven(static_cast<long double>(i - histogram.Low) * gain);
        table[static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(std::clamp(value, 0LL, 255LL));
    }
    return true;
}

void ApplyByteTable(TExtBitmap& image, const TByteTable& table) {
    if (image.PixelFormat() != TPixelFormat::pf8bit) return;
    const int width = image.Width();
    // Each row depends only on its own bytes and the unchanging table, so the order of rows does
    // not matter.
    ParallelRows(image.Height(), [&](int first, int last) {
        const int columns = width; // registers: byte stores may alias the closure
        const std::uint8_t* const map = table.data();
        for (int y = first; y < last; ++y) {
            std::uint8_t* row = image.ScanLine(y);
            for (int x = 0; x < columns; ++x)
                row[x] = map[row[x]];
        }
    });
}

void TExtBitmap::Stretch(float maximumGain) {
    if (format_ != TPixelFormat::pf8bit || height_ < 2 || width_ < 1) return;
    TmzrHistogram histogram(256);
    SampleHistogram(*this, histogram);
    TByteTable table{};
    if (BuildStretchTable(histogram, maximumGain, table)) ApplyByteTable(*this, table);
}

// The limits come low first here but high first in BuildEqualisationTable; both are int, so a swap
// would compile unnoticed.
bool TExtBitmap::Equalise(int lowLimit, int highLimit, bool useClip, float clipFactor) {
    TByteTable table{};
    if (!BuildEqualisationTable(*this, table, clipFactor, useClip, highLimit, lowLimit))
        return false;
    ApplyByteTable(*this, table);
    return true;
}

} // namespace kestrava
