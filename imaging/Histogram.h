// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Histogram statistics and the contrast operations built on them: a linear
// stretch between two percentiles (TExtBitmap::Stretch) and a global,
// contrast-limited equalisation with a smoothed mapping
// (BuildEqualisationTable, TExtBitmap::Equalise). Both count about ten rows of
// the image, whatever its height (HistogramSampleStep).

#include "imaging/ExtBitmap.h"

#include <array>
#include <cstdint>
#include <vector>

namespace kestrava {

// Callers fill Bins directly (one increment per sample), then read the
// statistics. Every rounding here is to nearest, halves to even.
class TmzrHistogram {
public:
    explicit TmzrHistogram(int binCount); // bins cleared, percentiles 0.5 and 99.5
    void Clear();                         // bins, High and Low 0, not valid
    // Total; Low and High, the last bins before whose start fewer samples than
    // LowPercent / HighPercent of Total lie; Median likewise for one half;
    // Mode, the first fullest bin. The percentiles are only searched when
    // there are more samples than bins (else Low 0, High BinCount - 1, Median
    // as before).
    void Compute();
    int GetHigh();  // High, computed first when not Valid
    int GetLow();   // Low, computed first when not Valid
    int GetTotal(); // Total, computed first when not Valid

    int Median = 0;
    int BinCount = 0;
    int High = 0;
    float HighPercent = 99.5f;
    int Mode = 0;
    int Low = 0;
    float LowPercent = 0.5f;
    int Total = 0;
    bool Valid = false;
    std::vector<std::int32_t> Bins;
};

// Rows counted by the histogram operations: every row that is a multiple of
// Height div 10 + 1 (so row 0 and about ten rows in all).
int HistogramSampleStep(int height);

// Fills a histogram of 256 bins from the sampled rows of an 8-bit image.
void SampleHistogram(const TExtBitmap& image, TmzrHistogram& histogram);

using TByteTable = std::array<std::uint8_t, 256>;

// The equalisation table of an 8-bit image: counts the sampled rows, ignores
// the values 0..lowLimit (when lowLimit > 0) and highLimit..255 (when
// highLimit < 255), clips every bin at Round(N x clipFactor / 256) when useClip
// (the excess is dropped), cumulates to Trunc(S x 255.99 / N) and smooths over
// three neighbours. Returns false, leaving the table as it was, when
// highLimit - 10 < lowLimit, the image is empty or not 8-bit, or no pixel is
// counted.
bool BuildEqualisationTable(const TExtBitmap& image,
                            TByteTable& table,
                            float clipFactor,
                            bool useClip,
                            int highLimit,
                            int lowLimit);

// The same from a histogram of 256 bins already filled from the sampled rows
// (the bins at and beyond the limits are cleared in it).
bool BuildEqualisationTable(TmzrHistogram& histogram,
                            TByteTable& table,
                            float clipFactor,
                            bool useClip,
                            int highLimit,
                            int lowLimit);

// The stretch table of a filled 256-bin histogram: table[i] =
// Round((i - Low) x gain), limited to 0..255, gain = 255 / (High - Low) but at
// most maximumGain. Returns false, leaving the table, when High - Low <= 8.
bool BuildStretchTable(TmzrHistogram& histogram, float maximumGain, TByteTable& table);

// Replaces every pixel byte p of an 8-bit image by table[p].
void ApplyByteTable(TExtBitmap& image, const TByteTable& table);

} // namespace kestrava
