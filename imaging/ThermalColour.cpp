// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/ThermalColour.h"

#include <cmath>

namespace kestrava {

// Turns thermal counts into kelvin by a fixed quadratic, and temperatures into display colours.
// TempToColour answers values outside its limits itself and maps the rest linearly to a hue, which
// HsvToRgb converts. None of the functions keeps state between calls.
void FillTemperatureTable(TTemperatureTable& table) {
    for (int i = 0; i < 256; ++i) {
        const long double count = i;
        const float celsius =
            static_cast<float>(-0.0017L * count * count + 0.8248L * count - 62.145L);
        // Rounded to single a second time, after 273.15 is added in extended precision; merging
        // the two steps could change the last bits.
        float kelvin = static_cast<float>(celsius + 273.15L);
        if (kelvin < 0.0f) kelvin = 0.0f;
        table[static_cast<std::size_t>(i)] = kelvin;
    }
}

TTemperatureTable MakeTemperatureTable() {
    TTemperatureTable table{};
    FillTemperatureTable(table);
    return table;
}

TRgbByte TempToColour(double celsius, double low, double high) {
    // Negated so that NaN, which fails every comparison, ends here too.
    if (!(celsius >= low)) return {170, 190, 190};
    if (celsius > high) return {100, 100, 85};
    // With limits -60 and 45, a temperature of -7.5 gives 315 * -52.5 / -105 = 157.5 degrees.
    const float hue = static_cast<float>(315.0 * (celsius - high) / (low - high));
    const TRgbFloat rgb = HsvToRgb(hue, 1.0f, 1.0f);
    auto toByte = [](float component) {
        return static_cast<int>(std::nearbyint(255.0 * static_cast<double>(component)));
    };
    return {toByte(rgb.red), toByte(rgb.green), toByte(rgb.blue)};
}

TRgbFloat HsvToRgb(float hue, float saturation, float value) {
    if (saturation == 0.0f) return {value, value, value};
    if (!(hue >= 0.0f && hue <= 360.0f)) return {};
    const float h = hue == 360.0f ? 0.0f : hue / 60.0f;
    const int sector = static_cast<int>(h);
    // Hue 90 gives h 1.5, sector 1 and f 0.5, so full saturation and value yield (0.5, 1, 0).
    const float f = h - static_cast<float>(sector);
    const float p = value * (1.0f - saturation);
    const float q = value * (1.0f - saturation * f);
    const float t = value * (1.0f - saturation * (1.0f - f));
    switch (sector) {
    case 0:
        return {value, t, p};
    case 1:
        return {q, value, p};
    case 2:
        return {p, value, t};
    case 3:
        return {p, q, value};
    case 4:
        return {t, p, value};
    case 5:
        return {value, p, q};
    default:
        return {};
    }
}

} // namespace kestrava
