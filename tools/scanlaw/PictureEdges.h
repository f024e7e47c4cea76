// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The picture's own land/water edges next to a drawn shore, for the tools
// that judge a placement by them (kestrava-scanlaw, kestrava-realtable):
// channel 65's step from water to land along the shore's normal, and the
// shift that explains the steps of a set of such points.

#include "imaging/ExtBitmap.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace kestrava::edges {

// Edge offsets along the shore's normals (land side positive), picture pixels.
struct TEdgePoints {
    std::vector<double> offsets;
    std::vector<std::array<double, 2>> normals;
};

// Least-squares shift (columns, lines) explaining the offsets along the
// normals, points more than 2.5 px off it left out after the first round;
// NaN with fewer than `least` points or normals nearly all one way. used:
// the points kept.
inline std::array<double, 2> ShiftOf(const TEdgePoints& points, int least, int& used) {
    std::array<double, 2> shift = {0, 0};
    used = 0;
    for (int round = 0; round < 4; ++round) {
        double a = 0, b = 0, c = 0, u = 0, v = 0;
        used = 0;
        for (std::size_t i = 0; i < points.offsets.size(); ++i) {
            const auto& n = points.normals[i];
            if (round > 0 && std::fabs(n[0] * shift[0] + n[1] * shift[1] - points.offsets[i]) > 2.5)
                continue;
            a += n[0] * n[0], b += n[0] * n[1], c += n[1] * n[1];
            u += n[0] * points.offsets[i], v += n[1] * points.offsets[i];
            ++used;
        }
        const double det = a * c - b * b;
        if (used < least || det < 0.02 * used * used) return {NAN, NAN};
        shift = {(c * u - b * v) / det, (a * v - b * u) / det};
    }
    return shift;
}

// An 8-bit picture sampled bilinearly at (x, y), at least one pixel inside.
inline double Sample(const TExtBitmap& b, double x, double y) {
    const int ix = static_cast<int>(x), iy = static_cast<int>(y);
    const double fx = x - ix, fy = y - iy;
    const std::uint8_t* p = b.ScanLine(iy) + ix;
    const std::uint8_t* q = b.ScanLine(iy + 1) + ix;
    return (1 - fy) * (p[0] + fx * (p[1] - p[0])) + fy * (q[0] + fx * (q[1] - q[0]));
}

// Where channel 65 crosses halfway from water to land across the shore at
// (px, py), land towards the unit normal (nx, ny): the offset along the normal
// of the strongest step within `radius` px. NaN where the step is under 25
// counts, where either side is cloud (channel 64 above 110: clear land and
// water read 40-75 on the real passes, cloud 150 and more; ch64 may be null)
// or where the search leaves the picture (`inside(x, y)` false).
template <typename Inside>
double EdgeOffset(const TExtBitmap& ch65, const TExtBitmap* ch64, double px, double py, double nx,
                  double ny, double radius, const Inside& inside) {
    double best = -1e9, bestT = 0;
    for (double t = -radius; t <= radius; t += 0.25) {
        const double lx = px + (t + 1.5) * nx, ly = py + (t + 1.5) * ny;
        const double wx = px + (t - 1.5) * nx, wy = py + (t - 1.5) * ny;
        if (!inside(lx, ly) || !inside(wx, wy)) return NAN;
        const double step = Sample(ch65, lx, ly) - Sample(ch65, wx, wy);
        if (step > best) best = step, bestT = t;
    }
    if (best < 25) return NAN;
    const double lx = px + (bestT + 2.5) * nx, ly = py + (bestT + 2.5) * ny;
    const double wx = px + (bestT - 2.5) * nx, wy = py + (bestT - 2.5) * ny;
    if (!inside(lx, ly) || !inside(wx, wy)) return NAN;
    if (ch64 && (Sample(*ch64, lx, ly) > 110 || Sample(*ch64, wx, wy) > 110)) return NAN;
    const double middle = 0.5 * (Sample(ch65, lx, ly) + Sample(ch65, wx, wy));
    for (double t = bestT - 2.0; t < bestT + 2.0; t += 0.125) {
        const double a = Sample(ch65, px + t * nx, py + t * ny);
        const double b = Sample(ch65, px + (t + 0.125) * nx, py + (t + 0.125) * ny);
        if (a < middle && b >= middle) return t + 0.125 * (middle - a) / (b - a);
    }
    return NAN;
}

} // namespace kestrava::edges
