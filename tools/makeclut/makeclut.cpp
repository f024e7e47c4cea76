// SPDX-License-Identifier: GPL-3.0-or-later
// kestrava-makeclut: writes the colour lookup images CLUT_*.bmp that ship
// beside the program. Each is 256 x 256, 24-bit. Level v (0..255, the picture
// row 255 - v, so level 0 is the bottom row) is the visible brightness of a
// pixel (the equalised channel-65 plane); column u is its temperature,
// T(u) = -60 + 100 u / 255 degrees Celsius: -60 at column 0, +38.8 at column
// 252, the warmest column the products read.
//
// Usage: kestrava-makeclut OUTPUT_FOLDER
//
// The tables (formulas also in docs/clut.md):
//
// CLUT_1_TempToColourHLS.bmp (default of "False-colour"; "Day/Night" needs it
// to exist): hue, lightness, saturation with
//   hue        = 280 x c degrees, c = clamp((38.8 - T) / 98.8, 0, 1): red at
//                +38.8 through yellow, green, cyan, blue to violet at -60;
//   lightness  = 0.06 + 0.88 v / 255, so even black and white levels keep
//                their hue and temperature structure shows at every brightness;
//   saturation = 1.
//
// CLUT_2_Natural.bmp: a natural-looking scene.
//   coldness  k = clamp((20 - T) / 55, 0, 1) (0 at +20 and warmer, 1 at -35);
//   surface   S(s), s = v / 255, a gradient through dark navy sea (s 0 .. 0.12),
//             dark green, green land (0.2 .. 0.35), brown (0.5), tan (0.7) to
//             pale sand (1);
//   cloud     C = (0.30 + 0.70 s) x mix(blue-white (195, 210, 245), white, k);
//   cloudiness q = max(k^0.6 x smoothstep(0.10, 0.50, s),
//                      smoothstep(0.55, 0.9, s) x (1 - smoothstep(20, 32, T))):
//             cold and bright is cloud, and so is very bright unless hot
//             (low warm cloud is bright, sunlit desert is bright and hot);
//   day       D = mix(S, C, q);
//   night     N = mix(dark navy (8, 16, 48), pale grey-blue (205, 212, 230),
//                   smoothstep(0.15, 1, k)):
//             without light, temperature alone draws the clouds, and sea
//             and land at +12 and warmer stay dark;
//   nightness n = (1 - smoothstep(0, 0.10, s))^2;
//   result    mix(D, N, n).
//   Cold bright tops come out white to blue-white, warm dark sea dark blue, warm
//   bright land green to brown, and night areas keep their thermal structure.
//
// CLUT_3_ColdCloudTops.bmp: the visible picture in grey with cold cloud tops
// coloured by temperature, to pick out deep convection.
//   grey      G = 0.04 + 0.92 s;
//   top       e = clamp((-20 - T) / 15, 0, 1) (0 at -20 and warmer, 1 at -35);
//   colour    hue = 200 + 160 x clamp((-20 - T) / 40, 0, 1) (cyan at -20
//             through blue, magenta to red at -60), saturation 0.85,
//             lightness max(G, 0.45) x 0.5 + 0.25;
//   result    mix(grey G, colour, 0.85 e).
//
// Components in 0..1 are written as Round(255 x c), halves to even.

#include "platform/ProgramExit.h"
#include "imaging/ExtBitmap.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

namespace {

struct TColour {
    double red = 0, green = 0, blue = 0; // 0..1
};

TColour Mix(const TColour& a, const TColour& b, double t) {
    return {a.red + (b.red - a.red) * t,
            a.green + (b.green - a.green) * t,
            a.blue + (b.blue - a.blue) * t};
}

TColour Scale(const TColour& a, double f) {
    return {a.red * f, a.green * f, a.blue * f};
}

TColour Bytes(int red, int green, int blue) {
    return {red / 255.0, green / 255.0, blue / 255.0};
}

double Clamp01(double x) {
    return std::clamp(x, 0.0, 1.0);
}

double SmoothStep(double edge0, double edge1, double x) {
    const double t = Clamp01((x - edge0) / (edge1 - edge0));
    return t * t * (3 - 2 * t);
}

// Temperature of a lookup column, degrees Celsius.
double ColumnCelsius(int column) {
    return -60.0 + 100.0 * column / 255.0;
}

// Hue in degrees, lightness and saturation 0..1.
TColour HlsToRgb(double hue, double lightness, double saturation) {
    if (saturation == 0) return {lightness, lightness, lightness};
    const double m2 = lightness <= 0.5 ? lightness * (1 + saturation)
                                       : lightness + saturation - lightness * saturation;
    const double m1 = 2 * lightness - m2;
    auto channel = [m1, m2](double h) {
        h = std::fmod(h, 360.0);
        if (h < 0) h += 360.0;
        if (h < 60) return m1 + (m2 - m1) * h / 60;
        if (h < 180) return m2;
        if (h < 240) return m1 + (m2 - m1) * (240 - h) / 60;
        return m1;
    };
    return {channel(hue + 120), channel(hue), channel(hue - 120)};
}

constexpr double kWarmestColumnCelsius = 38.8; // column 252

TColour TempToColourHls(int level, int column) {
    const double coldness = Clamp01((kWarmestColumnCelsius - ColumnCelsius(column)) / 98.8);
    return HlsToRgb(280.0 * coldness, 0.06 + 0.88 * level / 255.0, 1.0);
}

// Surface colour of warm ground by brightness s in 0..1.
TColour Surface(double s) {
    struct TStop {
        double at;
        TColour colour;
    };
    static const std::array<TStop, 8> stops = {{{0.00, Bytes(8, 16, 48)},
                                                {0.12, Bytes(18, 42, 96)},
                                                {0.20, Bytes(38, 74, 42)},
                                                {0.35, Bytes(78, 118, 50)},
                                                {0.50, Bytes(138, 118, 72)},
                                                {0.70, Bytes(188, 168, 128)},
                                                {0.85, Bytes(214, 200, 170)},
                                                {1.00, Bytes(236, 228, 210)}}};
    for (std::size_t i = 1; i < stops.size(); ++i)
        if (s <= stops[i].at)
            return Mix(stops[i - 1].colour,
                       stops[i].colour,
                       (s - stops[i - 1].at) / (stops[i].at - stops[i - 1].at));
    return stops.back().colour;
}

TColour Natural(int level, int column) {
    const double s = level / 255.0;
    const double t = ColumnCelsius(column);
    const double coldness = Clamp01((20.0 - t) / 55.0);
    const TColour cloud =
        Scale(Mix(Bytes(195, 210, 245), Bytes(255, 255, 255), coldness), 0.30 + 0.70 * s);
    const double cloudiness = std::max(std::pow(coldness, 0.6) * SmoothStep(0.10, 0.50, s),
                                       SmoothStep(0.55, 0.9, s) * (1 - SmoothStep(20.0, 32.0, t)));
    const TColour day = Mix(Surface(s), cloud, cloudiness);
    const TColour night =
        Mix(Bytes(8, 16, 48), Bytes(205, 212, 230), SmoothStep(0.15, 1.0, coldness));
    const double nightness = std::pow(1 - SmoothStep(0.0, 0.10, s), 2);
    return Mix(day, night, nightness);
}

TColour ColdCloudTops(int level, int column) {
    const double t = ColumnCelsius(column);
    const double grey = 0.04 + 0.92 * level / 255.0;
    const double top = Clamp01((-20.0 - t) / 15.0);
    const double hue = 200.0 + 160.0 * Clamp01((-20.0 - t) / 40.0);
    const TColour colour = HlsToRgb(hue, std::max(grey, 0.45) * 0.5 + 0.25, 0.85);
    return Mix({grey, grey, grey}, colour, 0.85 * top);
}

struct TTable {
    const char* name;
    std::function<TColour(int level, int column)> colour;
};

std::uint8_t ToByte(double component) {
    return static_cast<std::uint8_t>(std::nearbyint(255.0 * Clamp01(component)));
}

kestrava::TExtBitmap Render(const TTable& table) {
    kestrava::TExtBitmap image(256, 256, kestrava::TPixelFormat::pf24bit);
    for (int level = 0; level < 256; ++level) {
        std::uint8_t* row = image.ScanLine(255 - level);
        for (int column = 0; column < 256; ++column) {
            const TColour c = table.colour(level, column);
            row[3 * column + 0] = ToByte(c.blue);
            row[3 * column + 1] = ToByte(c.green);
            row[3 * column + 2] = ToByte(c.red);
        }
    }
    return image;
}

} // namespace

int main(int argc, char** argv) {
    const std::string first = argc > 1 ? argv[1] : "";
    if (argc == 2 && (first == "--help" || first == "-h")) {
        std::printf("Usage: kestrava-makeclut OUTPUT_FOLDER\n\n"
                    "Writes the colour lookup images CLUT_*.bmp into OUTPUT_FOLDER.\n\n%s",
                    kestrava::kExitStatusHelp);
        return kestrava::kExitDone;
    }
    if (argc == 2 && first == "--version") {
        std::fputs(kestrava::VersionText("kestrava-makeclut").c_str(), stdout);
        return kestrava::kExitDone;
    }
    if (argc != 2 || first.rfind("-", 0) == 0) {
        if (argc == 2) std::fprintf(stderr, "kestrava-makeclut: unknown option %s\n", argv[1]);
        std::fprintf(stderr, "Usage: kestrava-makeclut OUTPUT_FOLDER\n");
        return kestrava::kExitUsage;
    }
    const std::filesystem::path folder = argv[1];
    const std::array<TTable, 3> tables = {{{"CLUT_1_TempToColourHLS.bmp", TempToColourHls},
                                           {"CLUT_2_Natural.bmp", Natural},
                                           {"CLUT_3_ColdCloudTops.bmp", ColdCloudTops}}};
    try {
        std::filesystem::create_directories(folder);
        for (const TTable& table : tables)
            Render(table).SaveToFile(folder / table.name);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kestrava-makeclut: %s\n", error.what());
        return kestrava::kExitFailed;
    }
    return kestrava::kExitDone;
}
