// SPDX-License-Identifier: GPL-3.0-or-later
#include "geo/PixelLocation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace kestrava {

namespace {

// Corrections of the first guess at most.
constexpr int kCorrections = 24;

struct TPlace {
    double column = 0, line = 0; // where the mapping puts the point
    double latitude = 0, longitude = 0;
};

std::optional<TPlace> Mapped(const TMapping& mapping, double latitude, double longitude) {
    int column = 0, line = 0;
    if (!mapping.GeoToPixel(
            static_cast<float>(latitude), static_cast<float>(longitude), column, line))
        return std::nullopt;
    return TPlace{static_cast<double>(column), static_cast<double>(line), latitude, longitude};
}

std::optional<TPlace>
GridPlace(const TMapping& mapping, const TLocationGrid& grid, int row, int k) {
    const TGeoPoint& point = grid[static_cast<std::size_t>(row)][static_cast<std::size_t>(k)];
    if (grid[static_cast<std::size_t>(row)][0].latitude == 0.0f) return std::nullopt; // no data
    return Mapped(mapping, point.latitude, point.longitude);
}

double Unwrapped(double longitude, double reference) {
    while (longitude - reference > 180)
        longitude -= 360;
    while (longitude - reference < -180)
        longitude += 360;
    return longitude;
}

double Wrapped(double longitude) {
    while (longitude > 180)
        longitude -= 360;
    while (longitude <= -180)
        longitude += 360;
    return longitude;
}

// The grid row the mapping places on the picture line: rows run with lines or
// against them (a northbound picture is turned).
std::optional<int> RowOfLine(const TMapping& mapping, const TLocationGrid& grid, int line) {
    const int rows = static_cast<int>(grid.size());
    const int middle = kLocationSamples / 2;
    std::optional<int> best;
    double bestDistance = 0;
    for (int start : {line, rows - 1 - line}) {
        int row = std::clamp(start, 0, rows - 2);
        for (int step = 0; step < 6; ++step) {
            const auto here = GridPlace(mapping, grid, row, middle);
            const auto next = GridPlace(mapping, grid, row + 1, middle);
            if (!here || !next) break;
            const double slope = next->line - here->line;
            const double miss = line - here->line;
            if (std::fabs(miss) < 0.5 || std::fabs(slope) < 1e-6) break;
            const int moved =
                std::clamp(row + static_cast<int>(std::lround(miss / slope)), 0, rows - 2);
            if (moved == row) break;
            row = moved;
        }
        if (const auto here = GridPlace(mapping, grid, row, middle)) {
            const double distance = std::fabs(here->line - line);
            if (!best || distance < bestDistance) {
                best = row;
                bestDistance = distance;
            }
        }
    }
    return best;
}

// (u, v) with the bilinear blend of the quad's pixel places at (column, line).
std::array<double, 2>
InverseBilinear(const std::array<TPlace, 4>& quad, double column, double line) {
    // quad: 0 = (row, k), 1 = (row, k + 1), 2 = (row + 1, k), 3 = (row + 1, k + 1)
    double u = 0.5, v = 0.5;
    for (int iteration = 0; iteration < 8; ++iteration) {
        const auto blend = [&](auto field) {
            return (1 - v) * ((1 - u) * field(quad[0]) + u * field(quad[1])) +
                   v * ((1 - u) * field(quad[2]) + u * field(quad[3]));
        };
        const auto c = [](const TPlace& p) { return p.column; };
        const auto l = [](const TPlace& p) { return p.line; };
        const double fc = blend(c) - column, fl = blend(l) - line;
        const double dcu =
            (1 - v) * (quad[1].column - quad[0].column) + v * (quad[3].column - quad[2].column);
        const double dlu =
            (1 - v) * (quad[1].line - quad[0].line) + v * (quad[3].line - quad[2].line);
        const double dcv =
            (1 - u) * (quad[2].column - quad[0].column) + u * (quad[3].column - quad[1].column);
        const double dlv =
            (1 - u) * (quad[2].line - quad[0].line) + u * (quad[3].line - quad[1].line);
        const double det = dcu * dlv - dcv * dlu;
        if (std::fabs(det) < 1e-12) break;
        const double du = (fc * dlv - fl * dcv) / det;
        const double dv = (dcu * fl - dlu * fc) / det;
        u -= du;
        v -= dv;
        if (std::fabs(du) < 1e-6 && std::fabs(dv) < 1e-6) break;
    }
    return {u, v};
}

} // namespace

std::optional<TGeoPoint>
PixelToGeo(const TMapping& mapping, const TLocationGrid& grid, int column, int line) {
    if (grid.size() < 2) return std::nullopt;
    const auto row = RowOfLine(mapping, grid, line);
    if (!row) return std::nullopt;

    // The pair of grid points whose columns hold the pixel's (or the nearest
    // pair at either end of the scan).
    std::array<std::optional<TPlace>, kLocationSamples> across;
    for (int k = 0; k < kLocationSamples; ++k)
        across[static_cast<std::size_t>(k)] = GridPlace(mapping, grid, *row, k);
    int pair = -1;
    double nearest = 0;
    for (int k = 0; k + 1 < kLocationSamples; ++k) {
        const auto& a = across[static_cast<std::size_t>(k)];
        const auto& b = across[static_cast<std::size_t>(k + 1)];
        if (!a || !b) continue;
        if ((a->column - column) * (b->column - column) <= 0) {
            pair = k;
            break;
        }
        const double distance =
            std::min(std::fabs(a->column - column), std::fabs(b->column - column));
        if (pair < 0 || distance < nearest) {
            pair = k;
            nearest = distance;
        }
    }
    if (pair < 0) return std::nullopt;
    std::array<TPlace, 4> quad;
    const std::pair<int, int> corners[] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    for (std::size_t i = 0; i < 4; ++i) {
        const auto place =
            GridPlace(mapping, grid, *row + corners[i].first, pair + corners[i].second);
        if (!place) return std::nullopt;
        quad[i] = *place;
    }
    const double reference = quad[0].longitude;
    for (auto& corner : quad)
        corner.longitude = Unwrapped(corner.longitude, reference);

    // First guess: the grid blended at the pixel's place in the quad.
    // Plain variables, not a structured binding: clang 14 cannot capture those.
    const std::array<double, 2> uv = InverseBilinear(quad, column, line);
    const double u = uv[0];
    const double v = uv[1];
    const auto blend = [&](auto field) {
        return (1 - v) * ((1 - u) * field(quad[0]) + u * field(quad[1])) +
               v * ((1 - u) * field(quad[2]) + u * field(quad[3]));
    };
    double latitude = blend([](const TPlace& p) { return p.latitude; });
    double longitude = blend([](const TPlace& p) { return p.longitude; });

    // Degrees per column and per line, from the quad's sides.
    const double dc = quad[1].column - quad[0].column, dl = quad[2].line - quad[0].line;
    const double dcl = quad[2].column - quad[0].column, dlc = quad[1].line - quad[0].line;
    const double det = dc * dl - dcl * dlc;
    // Corrections where the mapping does not put the guess on the pixel. Beyond
    // the located samples (the outer columns of a rolled scanner) the quad's
    // steps understate the ground per column, so a guess may take several.
    // The gain on the steps along k grows where a step moved the point by less
    // than it should have (the ground per column grows towards the horizon),
    // and shrinks again where a step went past it.
    double gain = 1.0, previous = 0.0;
    for (int iteration = 0; iteration < kCorrections && std::fabs(det) > 1e-9; ++iteration) {
        const auto back = Mapped(mapping, latitude, Wrapped(longitude));
        if (!back) break;
        const double ec = column - back->column, el = line - back->line;
        if (std::fabs(ec) <= 1 && std::fabs(el) <= 1) break;
        if (iteration > 0 && std::fabs(previous) > 2 && ec * previous > 0 &&
            std::fabs(ec) < std::fabs(previous))
            gain = std::min(gain * previous / (previous - ec), 16.0);
        // A step past the pixel (the error changed sign) took too much gain:
        // the secant's share of it, so that the steps do not swing about it.
        if (iteration > 0 && ec * previous < 0)
            gain = std::max(1.0,
                            gain * std::fabs(previous) / (std::fabs(previous) + std::fabs(ec)));
        previous = ec;
        // (ec, el) in the quad's own steps along k and along rows.
        const double sk = gain * (ec * dl - el * dcl) / det;
        const double sr = (dc * el - dlc * ec) / det;
        latitude +=
            sk * (quad[1].latitude - quad[0].latitude) + sr * (quad[2].latitude - quad[0].latitude);
        longitude += sk * (quad[1].longitude - quad[0].longitude) +
                     sr * (quad[2].longitude - quad[0].longitude);
    }
    return TGeoPoint{static_cast<float>(latitude), static_cast<float>(Wrapped(longitude))};
}

std::string FormatLatLon(const TGeoPoint& point) {
    char text[64];
    std::snprintf(text,
                  sizeof text,
                  "%.2f\u00b0%c %.2f\u00b0%c",
                  std::fabs(static_cast<double>(point.latitude)),
                  point.latitude < 0 ? 'S' : 'N',
                  std::fabs(static_cast<double>(point.longitude)),
                  point.longitude < 0 ? 'W' : 'E');
    return text;
}

} // namespace kestrava
