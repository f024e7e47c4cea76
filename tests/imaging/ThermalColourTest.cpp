// SPDX-License-Identifier: GPL-3.0-or-later
// Thermal calibration table, the temperature colour scale and HSV to RGB.

#include "imaging/ThermalColour.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace kestrava {
namespace {

// Checks the count-to-kelvin curve at chosen counts, then the exact single-precision storage of
// the values. The curve isn't monotonic: it peaks near 37.90 C at count 242 and drops to about
// 37.64 C at 255, so a temperature near the top can't be mapped back to one count.
TEST(TemperatureTable, CurveAndSinglePrecisionStorage) {
    const TTemperatureTable table = MakeTemperatureTable();
    struct Row {
        int count;
        double kelvin, tolerance;
        const char* why;
    };
    const Row rows[] = {
        {0, 211.005, 1e-4, "273.15 - 62.145"},
        {95, 273.15 + 0.8685, 1e-3, "about 0.87 C"},
        {100, 273.15 + 3.335, 1e-3, "3.33 C"},
        {150, 273.15 + 23.325, 1e-3, "23.33 C"},
        {200, 273.15 + 34.815, 1e-3, "34.81 C"},
        {242, 273.15 + 37.8978, 1e-3, "the top of the curve"},
        {255, 310.786, 1e-3, "falls slightly at the end"},
    };
    for (const Row& row : rows)
        EXPECT_NEAR(table[row.count], row.kelvin, row.tolerance) << row.why;
    // Exact equality, unlike the tolerances above: the difference must be rounded to float, then
    // widened to double.
    EXPECT_EQ(table[0], static_cast<double>(static_cast<float>(273.15L - 62.145f)))
        << "single precision of 273.15 - 62.145";
    // A round trip through float changes any double that needs more than single precision, so
    // equality shows that no extra digits are kept.
    for (double kelvin : table)
        ASSERT_EQ(kelvin, static_cast<double>(static_cast<float>(kelvin))) << "stored single";
    // Floats near 211 are spaced about four times wider than near 62, so rounding in the stored
    // kelvin shows up in the Celsius result; the comparison allows 4 ULPs.
    EXPECT_FLOAT_EQ(TableCelsius(table, 0), -62.145f);
}

TEST(TempToColour, WorkedValues) {
    struct Row {
        double celsius;
        TRgbByte rgb;
        const char* why;
    };
    // Hue rises 3 degrees for each degree below 45 C, so -25 gives 70 * 3 = 210. Both limits are
    // inclusive and get scale colours. NaN shares the grey used below the low limit, not the one
    // used above the high limit.
    const Row rows[] = {
        {45, {255, 0, 0}, "the high limit is red"},
        {44, {255, 13, 0}, "hue 3: 12.75 rounds to 13"},
        {0, {0, 255, 64}, "hue 135"},
        {-25, {0, 128, 255}, "hue 210: 127.5 rounds to even"},
        {-60, {255, 0, 191}, "the low limit is purple-red"},
        {-61, {170, 190, 190}, "below the low limit"},
        {46, {100, 100, 85}, "above the high limit"},
        {std::numeric_limits<double>::quiet_NaN(), {170, 190, 190}, "not a number"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(TempToColour(row.celsius, kTempToColourLow, kTempToColourHigh), row.rgb)
            << row.why;
}

TEST(TempToColour, ThroughTheTable) {
    const TTemperatureTable table = MakeTemperatureTable();
    struct Row {
        int count;
        TRgbByte rgb;
    };
    // Counts 0 to 2 lie below -60 C. Count 100 is 3.335 C: hue 3 * 41.665 = 124.995, 4.995 / 60 of
    // the way from green to cyan, so blue is 21.
    const Row rows[] = {
        {0, {170, 190, 190}},
        {1, {170, 190, 190}},
        {2, {170, 190, 190}},
        {100, {0, 255, 21}},
        {200, {255, 130, 0}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(TempToColour(TableCelsius(table, row.count), kTempToColourLow, kTempToColourHigh),
                  row.rgb)
            << row.count;
}

TEST(HsvToRgb, SectorsGreyAndWrap) {
    struct Row {
        float hue, saturation, value;
        TRgbFloat rgb;
        const char* why;
    };
    // Hue 300 starts sector 5 with f = 0, so red and blue stay at V = 0.8 and green is 0.8 * (1 -
    // 0.5) = 0.4. Hues outside 0 to 360 give black instead of wrapping.
    const Row rows[] = {
        {360, 1, 1, {1, 0, 0}, "360 is taken as 0"},
        {0, 1, 1, {1, 0, 0}, "red"},
        {120, 1, 1, {0, 1, 0}, "green"},
        {240, 1, 1, {0, 0, 1}, "blue"},
        {90, 1, 1, {0.5f, 1, 0}, "sector 1: q = 1 - f"},
        {300, 0.5f, 0.8f, {0.8f, 0.4f, 0.8f}, "sector 5, p = V (1 - S)"},
        {200, 0, 0.3f, {0.3f, 0.3f, 0.3f}, "no saturation: grey"},
        {-10, 1, 1, {0, 0, 0}, "below 0: no sector"},
        {400, 1, 1, {0, 0, 0}, "above 360: no sector"},
    };
    for (const Row& row : rows) {
        const TRgbFloat rgb = HsvToRgb(row.hue, row.saturation, row.value);
        EXPECT_FLOAT_EQ(rgb.red, row.rgb.red) << row.why;
        EXPECT_FLOAT_EQ(rgb.green, row.rgb.green) << row.why;
        EXPECT_FLOAT_EQ(rgb.blue, row.rgb.blue) << row.why;
    }
}

} // namespace
} // namespace kestrava
