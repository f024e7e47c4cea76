// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/simulate/Scene.h"

#include "orbit/SgpTime.h"
#include "orbit/Wgs72.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace kestrava {

namespace {

constexpr double kDegree = Pi / 180.0;
// Noise space per earth radius: the largest cloud systems span about 1000 km,
// the finest octave about 8 km.
constexpr double kCloudScale = 6.5;
constexpr int kCloudOctaves = 7;
constexpr double kSurfaceScale = 14.0;

std::uint32_t Mix(std::uint32_t h) {
    h ^= h >> 16;
    h *= 0x7feb352dU;
    h ^= h >> 15;
    h *= 0x846ca68bU;
    h ^= h >> 16;
    return h;
}

std::uint32_t HashCell(std::int64_t x, std::int64_t y, std::int64_t z, std::uint32_t seed) {
    const auto h = static_cast<std::uint32_t>(x) * 0x8da6b343U ^
                   static_cast<std::uint32_t>(y) * 0xd8163841U ^
                   static_cast<std::uint32_t>(z) * 0xcb1ab31fU ^ seed * 0x9e3779b9U;
    return Mix(h);
}

double CellValue(std::int64_t x, std::int64_t y, std::int64_t z, std::uint32_t seed) {
    return HashCell(x, y, z, seed) * (2.0 / 4294967295.0) - 1.0; // -1 .. 1
}

double Fade(double t) {
    return t * t * t * (t * (t * 6 - 15) + 10);
}

// Smooth value noise in -1 .. 1 on a unit lattice.
double ValueNoise(double x, double y, double z, std::uint32_t seed) {
    const double fx = std::floor(x), fy = std::floor(y), fz = std::floor(z);
    const auto ix = static_cast<std::int64_t>(fx);
    const auto iy = static_cast<std::int64_t>(fy);
    const auto iz = static_cast<std::int64_t>(fz);
    const double u = Fade(x - fx), v = Fade(y - fy), w = Fade(z - fz);
    const auto lerp = [](double a, double b, double t) { return a + (b - a) * t; };
    double face[2];
    for (int k = 0; k < 2; ++k) {
        const double a =
            lerp(CellValue(ix, iy, iz + k, seed), CellValue(ix + 1, iy, iz + k, seed), u);
        const double b =
            lerp(CellValue(ix, iy + 1, iz + k, seed), CellValue(ix + 1, iy + 1, iz + k, seed), u);
        face[k] = lerp(a, b, v);
    }
    return lerp(face[0], face[1], w);
}

// Fractal sum of octaves, each twice the frequency and half the weight of the
// one before, scaled back to about -1 .. 1.
double Fractal(double x, double y, double z, int octaves, std::uint32_t seed) {
    double sum = 0, weight = 1, total = 0, frequency = 1;
    for (int o = 0; o < octaves; ++o) {
        sum += weight * ValueNoise(x * frequency, y * frequency, z * frequency, seed + 101u * o);
        total += weight;
        weight *= 0.5;
        frequency *= 2.03; // not exactly 2, so lattices of octaves do not line up
    }
    return sum / total;
}

double SmoothStep(double edge0, double edge1, double x) {
    const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

double Mixed(double a, double b, double t) {
    return a + (b - a) * t;
}

// The cloud field at a point of the unit sphere: large swirls bend a fractal
// field so that cloud bands look like weather systems.
double CloudField(const TUnitVector& p, std::uint32_t seed) {
    const double x = p.x * kCloudScale, y = p.y * kCloudScale, z = p.z * kCloudScale;
    const double wx = Fractal(x * 0.5 + 11.1, y * 0.5, z * 0.5, 3, seed + 1);
    const double wy = Fractal(x * 0.5, y * 0.5 + 23.7, z * 0.5, 3, seed + 2);
    const double wz = Fractal(x * 0.5, y * 0.5, z * 0.5 + 37.3, 3, seed + 3);
    return Fractal(x + 1.3 * wx, y + 1.3 * wy, z + 1.3 * wz, kCloudOctaves, seed + 4);
}

// Fine texture of cloud tops, about -1 .. 1: ridges of a fractal field, so
// that cloud fields break into cells and streets.
double CloudTexture(const TUnitVector& p, std::uint32_t seed) {
    const double k = kCloudScale * 10;
    const double ridges = 1 - 2 * std::fabs(Fractal(p.x * k, p.y * k, p.z * k, 3, seed + 9));
    return std::clamp(ridges, -1.0, 1.0);
}

std::uint8_t Count(double value) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

} // namespace

TUnitVector UnitVectorOf(double latitudeDegrees, double longitudeDegrees) {
    const double lat = latitudeDegrees * kDegree, lon = longitudeDegrees * kDegree;
    return {std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
}

TUnitVector SubSolarPoint(double dayCount) {
    const double n = dayCount + JulianDateOfDayCountZero - JulianDateJ2000;
    const double meanLongitude = (280.460 + 0.9856474 * n) * kDegree;
    const double meanAnomaly = (357.528 + 0.9856003 * n) * kDegree;
    const double eclipticLongitude =
        meanLongitude +
        (1.915 * std::sin(meanAnomaly) + 0.020 * std::sin(2 * meanAnomaly)) * kDegree;
    const double obliquity = (23.439 - 0.0000004 * n) * kDegree;
    const double rightAscension =
        std::atan2(std::cos(obliquity) * std::sin(eclipticLongitude), std::cos(eclipticLongitude));
    const double declination = std::asin(std::sin(obliquity) * std::sin(eclipticLongitude));
    const double greenwich = SiderealAngleAtJulian(n + JulianDateJ2000);
    const double longitude = rightAscension - greenwich;
    return {std::cos(declination) * std::cos(longitude),
            std::cos(declination) * std::sin(longitude),
            std::sin(declination)};
}

std::uint8_t ThermalCountOf(double celsius) {
    // c(i) = -0.0017 i^2 + 0.8248 i - 62.145 rises up to i = 242.6.
    constexpr double a = -0.0017, b = 0.8248, c0 = -62.145;
    constexpr double top = 242;
    if (!(celsius > c0)) return 0;
    const double d = b * b + 4 * a * (celsius - c0);
    if (d <= 0) return static_cast<std::uint8_t>(top);
    const double i = (-b + std::sqrt(d)) / (2 * a);
    return static_cast<std::uint8_t>(std::clamp(std::lround(i), 0L, static_cast<long>(top)));
}

TScene::TScene(const TLandMask& mask, TSceneOptions options) : mask_(mask), options_(options) {
    // The threshold that leaves the asked share of the sky cloudy, from the
    // field's values at points spread evenly over the sphere.
    constexpr int kProbes = 4000;
    std::vector<double> values;
    values.reserve(kProbes);
    const double golden = Pi * (3 - std::sqrt(5.0));
    for (int i = 0; i < kProbes; ++i) {
        const double z = 1 - (i + 0.5) * 2.0 / kProbes;
        const double r = std::sqrt(1 - z * z);
        values.push_back(
            CloudField({r * std::cos(golden * i), r * std::sin(golden * i), z}, options_.seed));
    }
    std::sort(values.begin(), values.end());
    const double cover = std::clamp(options_.cloudCover, 0.0, 1.0);
    const int index = std::clamp(static_cast<int>((1 - cover) * kProbes), 0, kProbes - 1);
    cloudThreshold_ = cover <= 0 ? 2.0 : cover >= 1 ? -2.0 : values[index];
}

double TScene::Opacity(double field, double texture) const {
    // Well below the threshold the sky is clear whatever the texture.
    return SmoothStep(cloudThreshold_ - 0.01, cloudThreshold_ + 0.04, field + 0.03 * texture);
}

double TScene::CloudOpacity(double latitude, double longitude) const {
    if (cloudThreshold_ >= 1.5 || !std::isfinite(latitude) || !std::isfinite(longitude)) return 0;
    const TUnitVector p = UnitVectorOf(latitude, longitude);
    const double field = CloudField(p, options_.seed);
    if (field <= cloudThreshold_ - 0.05) return 0;
    return Opacity(field, CloudTexture(p, options_.seed));
}

TChannelCounts TScene::Sample(double latitude,
                              double longitude,
                              const TUnitVector& sun,
                              std::uint32_t pixelNoise) const {
    TChannelCounts counts;
    if (!std::isfinite(latitude) || !std::isfinite(longitude)) return counts; // space: black
    const TUnitVector p = UnitVectorOf(latitude, longitude);
    const double sunCos = p.x * sun.x + p.y * sun.y + p.z * sun.z;
    const double daylight = std::pow(std::max(sunCos, 0.0), 0.5);
    const double absLat = std::fabs(latitude);

    // Surface: sea, vegetated land, desert towards the subtropics, snow and ice
    // towards the poles.
    const double land = mask_.LandFraction(latitude, longitude);
    const double surface = Fractal(
        p.x * kSurfaceScale, p.y * kSurfaceScale, p.z * kSurfaceScale, 5, options_.seed + 50);
    const double desert =
        std::clamp(std::exp(-std::pow((absLat - 24) / 9, 2)) * (0.7 + 0.8 * surface), 0.0, 1.0);
    const double snow = SmoothStep(62, 72, absLat + 6 * surface);
    const double seaCelsius = std::max(-1.8, 27.5 - 0.0058 * latitude * latitude + surface);
    // Land: colder than the sea at night and under a low sun, warmer under a
    // high one, deserts most of all.
    const double landCelsius = seaCelsius - 8 + 14 * std::max(sunCos, 0.0) - 4 * snow +
                               8 * desert * std::max(sunCos, 0.0) + 3 * surface;

    double r64 = Mixed(0.07, Mixed(0.07 + 0.03 * surface, 0.30, desert), land);
    double r65 = Mixed(0.04, Mixed(0.30 + 0.06 * surface, 0.36, desert), land);
    double r66 = Mixed(0.02, Mixed(0.19 + 0.04 * surface, 0.42, desert), land);
    double r67 = Mixed(0.02, Mixed(0.10 + 0.02 * surface, 0.25, desert), land);
    r64 = Mixed(r64, 0.80, snow * land);
    r65 = Mixed(r65, 0.72, snow * land);
    r66 = Mixed(r66, 0.08, snow * land);
    r67 = Mixed(r67, 0.02, snow * land);
    double celsius = Mixed(seaCelsius, landCelsius, land);

    // Clouds: opacity from the field above the threshold, thickness (and so
    // brightness and cold tops) growing with the margin, with a fine texture.
    if (cloudThreshold_ < 1.5) {
        const double field = CloudField(p, options_.seed);
        const double texture =
            field > cloudThreshold_ - 0.05 ? CloudTexture(p, options_.seed) : -1.0;
        const double opacity = Opacity(field, texture);
        if (opacity > 0) {
            const double thickness =
                std::clamp((field - cloudThreshold_) / 0.35 + 0.3 * texture, 0.0, 1.0);
            const double top = celsius - 6 - 50 * thickness;
            const double icy = SmoothStep(-20, -38, top);
            r64 = Mixed(r64, 0.45 + 0.45 * thickness, opacity);
            r65 = Mixed(r65, 0.43 + 0.45 * thickness, opacity);
            r66 = Mixed(r66, Mixed(0.40 + 0.12 * thickness, 0.20, icy), opacity);
            r67 = Mixed(r67, Mixed(0.20 + 0.10 * thickness, 0.04, icy), opacity);
            celsius = Mixed(celsius, top, opacity);
        }
    }

    const double noise = static_cast<double>(Mix(pixelNoise) % 3) - 1.0; // -1, 0, 1
    const double haze = 0.04 * std::sqrt(std::max(sunCos, 0.0));
    counts.ch64 = Count(3 + 250 * (r64 + haze) * daylight + noise);
    counts.ch65 = Count(3 + 250 * (r65 + 0.6 * haze) * daylight + noise);
    counts.ch66 = Count(2 + 250 * r66 * daylight + noise);
    counts.ch68 =
        static_cast<std::uint8_t>(std::clamp(ThermalCountOf(celsius) + noise, 0.0, 255.0));
    // 3.5-4.1 um: emitted like 68 (a little noisier), plus sunlight by day.
    counts.ch67 = Count(ThermalCountOf(celsius) + 2 * noise + 120 * r67 * daylight);
    return counts;
}

} // namespace kestrava
