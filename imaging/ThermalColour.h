// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Thermal calibration of the infrared channel's 8-bit count, and the two
// colour helpers of the products: a temperature-to-colour scale and the hue,
// saturation, value to red, green, blue conversion.

#include <array>

namespace kestrava {

// Brightness temperature in kelvin for each 8-bit thermal count (the red byte
// of the Source and Remapped images). The same for every pass and satellite.
using TTemperatureTable = std::array<double, 256>;

// Entry i: c = -0.0017 i^2 + 0.8248 i - 62.145 degrees Celsius (extended
// precision, stored single), k = c + 273.15 (stored single), at least 0.
// From 211.005 K at count 0 through 276.48 K (3.33 C) at 100 to a top of about
// 311.05 K at counts 242 and 243, 310.786 K at 255.
void FillTemperatureTable(TTemperatureTable& table);
TTemperatureTable MakeTemperatureTable();

// Temperature of a count in degrees Celsius, single precision, as every user
// of the table reads it.
inline float TableCelsius(const TTemperatureTable& table, int count) {
    return static_cast<float>(table[static_cast<std::size_t>(count & 0xFF)] - 273.15);
}

// Limits with which the products call TempToColour, degrees Celsius.
inline constexpr double kTempToColourLow = -60.0;
inline constexpr double kTempToColourHigh = 45.0;

struct TRgbByte {
    int red = 0, green = 0, blue = 0; // 0..255
    friend bool operator==(const TRgbByte&, const TRgbByte&) = default;
};

struct TRgbFloat {
    float red = 0, green = 0, blue = 0; // 0..1
    friend bool operator==(const TRgbFloat&, const TRgbFloat&) = default;
};

// Colour of a temperature (degrees Celsius) between low and high: hue
// 315 (T - high) / (low - high) degrees at full saturation and value, so red at
// high rising through yellow, green, blue to purple-red at low. Below low (or
// NaN) gives (170, 190, 190); above high gives (100, 100, 85). Components are
// rounded to nearest, halves to even.
TRgbByte TempToColour(double celsius, double low, double high);

// Hue in degrees 0..360 (360 is 0), saturation and value 0..1; gives red,
// green, blue in 0..1. Saturation 0 gives grey of the value. A hue outside
// 0..360 (or NaN) gives black.
TRgbFloat HsvToRgb(float hue, float saturation, float value);

} // namespace kestrava
