// SPDX-License-Identifier: GPL-3.0-or-later
// Histogram statistics, row sampling, Stretch and the contrast-limited
// equalisation. Rounding is to nearest with halves to even; each half is tested.

#include "imaging/Histogram.h"

#include <gtest/gtest.h>
#include <vector>

namespace kestrava {
namespace {

// Checks the histogram statistics, Stretch and the equalisation on small 8-bit images and
// hand-filled bins whose results can be worked out on paper. The helpers build every row from the
// same runs of (value, count), so a pixel's column tells which value it started with. Some tests
// write the bins directly and read the statistics; the others pass whole images through Stretch,
// Equalise or BuildEqualisationTable and look at single pixels or table entries. Statistics are
// read as plain fields only after a getter has been called, because the getter brings them up to
// date.
TExtBitmap Grey(int width, int height, std::uint8_t value = 0) {
    TExtBitmap image(width, height, TPixelFormat::pf8bit);
    for (auto& p : image.Pixels())
        p = value;
    return image;
}

// An 8-bit image whose rows each hold count pixels of each value (all rows
// are counted while there are fewer than ten).
TExtBitmap Rows(const std::vector<std::pair<int, int>>& valueCounts, int height) {
    // The width is the sum of the counts, so the runs fill each row exactly. Runs of 400, 200 and
    // 400 give 1000 columns, with the second value starting at column 400.
    int width = 0;
    for (const auto& [value, count] : valueCounts)
        width += count;
    TExtBitmap image = Grey(width, height);
    for (int y = 0; y < height; ++y) {
        int x = 0;
        for (const auto& [value, count] : valueCounts)
            for (int i = 0; i < count; ++i)
                image.ScanLine(y)[x++] = static_cast<std::uint8_t>(value);
    }
    return image;
}

// A single row is below the ten-row limit, so every pixel is sampled and the counts given here are
// the bin counts.
TExtBitmap Row(const std::vector<std::pair<int, int>>& valueCounts) {
    return Rows(valueCounts, 1);
}

TEST(HistogramRowSampling, Table) {
    struct Case {
        int height;
        int step;
        int rowsCounted;
        const char* why;
    };
    // Each expected step equals height / 10 + 1 in whole numbers: 1586 gives 158 + 1 = 159, and
    // the next row after 1431 would be 1590, past the end.
    const Case cases[] = {
        {9, 1, 9, "below ten rows every row counts"},
        {10, 2, 5, "rows 0, 2, 4, 6, 8"},
        {1586, 159, 10, "rows 0, 159, ..., 1431"},
        {1, 1, 1, "row 0 is always counted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(HistogramSampleStep(c.height), c.step);
        // Value 1 in exactly the rows that should be counted, 0 elsewhere.
        TExtBitmap image = Grey(3, c.height);
        for (int r = 0; r < c.height; r += c.step)
            image.ScanLine(r)[0] = image.ScanLine(r)[1] = image.ScanLine(r)[2] = 1;
        TmzrHistogram histogram(256);
        SampleHistogram(image, histogram);
        // Every counted row adds its three pixels to bin 1. A row missed lowers this count, while
        // a row counted by mistake shows up in bin 0.
        EXPECT_EQ(histogram.Bins[1], 3 * c.rowsCounted);
        EXPECT_EQ(histogram.Bins[0], 0) << "a row that should not be counted was";
    }
}

TEST(TmzrHistogram, PercentilesMedianAndMode) {
    struct Case {
        std::vector<std::pair<int, int>> bins; // (bin, count)
        int low, median, high, mode;
        const char* why;
    };
    // The targets are 0.5 %, 50 % and 99.5 % of the samples, and the first bin whose running count
    // reaches the target is taken. With 700 samples the high target is 696, which bin 200 just
    // reaches; 697 would move High to 201.
    const Case cases[] = {
        {{{10, 4}, {11, 996}}, 11, 11, 11, 11, "low target 5: 4 samples before bin 11 are fewer"},
        {{{0, 2}, {1, 498}}, 0, 1, 1, 1, "low target Round(2.5) = 2, halves to even"},
        {{{200, 696}, {201, 4}}, 200, 200, 200, 200, "high target Round(696.5) = 696"},
        {{{3, 300}, {7, 300}}, 3, 3, 7, 3, "mode is the first of equal bins; median target 300"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TmzrHistogram histogram(256);
        for (const auto& [bin, count] : c.bins)
            histogram.Bins[bin] = count;
        // The bins were written directly, so this getter has to come first: it calculates the
        // statistics, and Valid, Median and Mode below are read as plain fields.
        EXPECT_EQ(histogram.GetLow(), c.low);
        EXPECT_TRUE(histogram.Valid);
        EXPECT_EQ(histogram.Median, c.median);
        EXPECT_EQ(histogram.GetHigh(), c.high);
        EXPECT_EQ(histogram.Mode, c.mode);
    }
}

TEST(TmzrHistogram, FewerSamplesThanBinsKeepTheFullRange) {
    TmzrHistogram histogram(256);
    histogram.Bins[100] = 60;
    histogram.Bins[120] = 40;
    // A mark that no calculation would give here: a median worked out from these bins would be
    // 100, as bin 100 alone holds 60 of the 100 samples.
    histogram.Median = 17;
    EXPECT_EQ(histogram.GetTotal(), 100);
    EXPECT_EQ(histogram.Low, 0);
    EXPECT_EQ(histogram.High, 255);
    EXPECT_EQ(histogram.Median, 17) << "left as it was";
    EXPECT_EQ(histogram.Mode, 100);

    histogram.Clear();
    EXPECT_FALSE(histogram.Valid);
    EXPECT_EQ(histogram.GetTotal(), 0);
    EXPECT_EQ(histogram.Mode, 0) << "all bins empty";
}

TEST(Stretch, Low50High200) {
    // 40 % at 50, 20 % at 125, 40 % at 200: Low 50, High 200, gain 255 / 150.
    TExtBitmap image = Rows({{50, 400}, {125, 200}, {200, 400}}, 2);
    // The gain of 1.7 stays below the limit, so the full range is reached. Two rows are needed
    // because Stretch leaves a one-row image alone.
    image.Stretch(2.0f);
    EXPECT_EQ(image.ScanLine(0)[0], 0);
    EXPECT_EQ(image.ScanLine(0)[400], 128) << "127.5 rounds to even";
    EXPECT_EQ(image.ScanLine(0)[999], 255);
}

TEST(Stretch, GainIsLimited) {
    // Range 100 would give 2.55; the limit 2.0 maps 150 to 100 and 200 to 200.
    TExtBitmap image = Rows({{100, 400}, {150, 200}, {200, 400}}, 2);
    image.Stretch(2.0f);
    EXPECT_EQ(image.ScanLine(0)[0], 0);
    EXPECT_EQ(image.ScanLine(0)[400], 100);
    EXPECT_EQ(image.ScanLine(0)[999], 200);
}

TEST(Stretch, LeavesAloneWhatItCannotStretch) {
    struct Case {
        TExtBitmap image;
        const char* why;
    };
    TExtBitmap narrow = Rows({{100, 500}, {108, 500}}, 2);
    // The range of 150 would be stretched if there were a second row, so only the row count can
    // stop it.
    TExtBitmap oneRow = Row({{50, 500}, {200, 500}});
    TExtBitmap colour(300, 4, TPixelFormat::pf24bit);
    for (std::size_t i = 0; i < colour.Pixels().size(); ++i)
        colour.Pixels()[i] = static_cast<std::uint8_t>(i % 200 + 20);
    Case cases[] = {
        {narrow, "range 8 between the percentiles"},
        {oneRow, "fewer than 2 rows"},
        {colour, "not 8-bit"},
    };
    for (Case& c : cases) {
        const TExtBitmap before = c.image;
        c.image.Stretch(2.0f);
        EXPECT_TRUE(std::equal(before.Pixels().begin(),
                               before.Pixels().end(),
                               c.image.Pixels().begin(),
                               c.image.Pixels().end()))
            << c.why;
    }
}

TEST(Equalise, FlatImageOutsideTheLimitsReturnsFalse) {
    TExtBitmap image = Grey(50, 20, 3);
    // All pixels are 3, below the low limit of 5, so nothing is counted. Equalise takes low before
    // high; BuildEqualisationTable takes clip, useClip, high and then low.
    EXPECT_FALSE(image.Equalise(5, 255, true, 2.5f));
    for (auto p : image.Pixels())
        ASSERT_EQ(p, 3);
}

TEST(BuildEqualisationTable, Refusals) {
    TByteTable table{};
    table.fill(9);
    TExtBitmap image = Row({{100, 300}, {150, 300}});
    EXPECT_FALSE(BuildEqualisationTable(image, table, 1.0f, true, 14, 5)) << "hi - 10 < lo";
    EXPECT_FALSE(BuildEqualisationTable(Grey(0, 0), table, 1.0f, true, 250, 5)) << "empty";
    EXPECT_FALSE(
        BuildEqualisationTable(TExtBitmap(4, 4, TPixelFormat::pf24bit), table, 1.0f, true, 250, 5))
        << "not 8-bit";
    EXPECT_EQ(table[0], 9) << "the table is left as it was";
    // Here hi - 10 equals lo, which is allowed, but 100 and 150 lie outside 5 to 15. The next call
    // uses 8 and 10, which are inside, and succeeds.
    EXPECT_FALSE(BuildEqualisationTable(image, table, 1.0f, true, 15, 5)) << "nothing counted";
    EXPECT_TRUE(BuildEqualisationTable(Row({{8, 300}, {10, 300}}), table, 1.0f, true, 15, 5))
        << "hi - 10 = lo is allowed";
}

TEST(BuildEqualisationTable, HandComputedTables) {
    struct Case {
        std::vector<std::pair<int, int>> values;
        float clip;
        bool useClip;
        int at100, at150, at200;
        const char* why;
    };
    const Case cases[] = {
        // N 300, no clip: m = 0 up to 100, Trunc(200 x 255.99 / 300) = 170 up
        // to 150, 255 above; smoothed (0 + 0 + 170) / 3 = 56, (170 + 170 + 255) / 3 = 198.
        {{{100, 200}, {150, 100}}, 1.0f, false, 56, 198, 255, "cumulate and smooth"},
        // Limit Round(300 / 256) = 1: both bins cut to 1, N = 2, the middle step is
        // Trunc(255.99 / 2) = 127: 127 / 3 = 42, (127 + 127 + 255) / 3 = 169.
        {{{100, 200}, {150, 100}}, 1.0f, true, 42, 169, 255, "clip limit drops the excess"},
        // N 256, clip 2.5: limit Round(2.5) = 2 (halves to even), h = 2 and 2,
        // middle step Trunc(2 x 255.99 / 4) = 127; with a limit of 3 it would be 153.
        {{{100, 254}, {200, 2}}, 2.5f, true, 42, 127, 169, "limit rounds halves to even"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TExtBitmap image = Row(c.values);
        TByteTable table{};
        // Entries beside a step average both sides of it, while 150 in the last case is far from
        // any step and keeps the plain 127.
        ASSERT_TRUE(BuildEqualisationTable(image, table, c.clip, c.useClip, 250, 5));
        EXPECT_EQ(table[100], c.at100);
        EXPECT_EQ(table[150], c.at150);
        EXPECT_EQ(table[200], c.at200);
    }
}

TEST(Equalise, UncountedValuesAreStillMapped) {
    // A ramp 0..255: with low 5 and high 250 the values 0..5 and 250..255 are
    // not counted, yet 0..5 map to 0 and 251..255 to 255; the mapping rises.
    TExtBitmap image = Grey(256, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 256; ++x)
            image.ScanLine(y)[x] = static_cast<std::uint8_t>(x);
    ASSERT_TRUE(image.Equalise(5, 250, true, 2.5f));
    const std::uint8_t* row = image.ScanLine(3);
    for (int v = 0; v <= 5; ++v)
        EXPECT_EQ(row[v], 0) << v;
    for (int v = 251; v <= 255; ++v)
        EXPECT_EQ(row[v], 255) << v;
    for (int v = 1; v < 256; ++v)
        ASSERT_LE(row[v - 1], row[v]) << v;
    // The 244 counted values 6 to 249 have four pixels each, under the clip limit of Round(2.5 x
    // 976 / 256) = 10. Half of them lie below 128, so it stays near the middle.
    EXPECT_GT(row[128], 100);
    EXPECT_LT(row[128], 155);
}

} // namespace
} // namespace kestrava
