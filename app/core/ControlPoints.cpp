// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/core/ControlPoints.h"

#include "geo/MapWithWarp.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kestrava {

namespace {

// Samples carried on beyond each end of a grid row.
constexpr int kSamplesBeyond = 2;

double WrappedAbout(double longitude, double reference) {
    return reference + (longitude - reference) -
           360.0 * std::round((longitude - reference) / 360.0);
}

bool HasLocation(const TLocationLine& row) {
    return row[0].latitude != 0.0f;
}

} // namespace

std::vector<TGroundControlPoint> ControlPointsOfMapping(const TDeFishMapping& mapping,
                                                        const TLocationGrid& grid,
                                                        int width,
                                                        int height,
                                                        const TGcpSpacing& spacing,
                                                        const TPictureShift& shift) {
    std::vector<TGroundControlPoint> points;
    const int rows = static_cast<int>(grid.size());
    if (rows == 0 || width <= 0 || height <= 0) return points;
    const int lineStep = std::max(1, spacing.lineStep);
    const int sampleStep = std::clamp(spacing.sampleStep, 1, kLocationSamples - 1);

    std::vector<int> chosenRows;
    for (int row = 0; row < rows; row += lineStep)
        chosenRows.push_back(row);
    if (chosenRows.back() != rows - 1) chosenRows.push_back(rows - 1);
    std::vector<int> samples;
    for (int k = -kSamplesBeyond; k < 0; ++k)
        samples.push_back(k);
    for (int k = 0; k < kLocationSamples; k += sampleStep)
        samples.push_back(k);
    if (samples.back() != kLocationSamples - 1) samples.push_back(kLocationSamples - 1);
    for (int k = 1; k <= kSamplesBeyond; ++k)
        samples.push_back(kLocationSamples - 1 + k);

    // Longitudes continuous about the middle of the pass.
    double reference = 0;
    bool haveReference = false;
    for (int i = 0; i < rows && !haveReference; ++i) {
        const TLocationLine& row = grid[static_cast<std::size_t>((rows / 2 + i) % rows)];
        if (!HasLocation(row)) continue;
        reference = row[kLocationSamples / 2].longitude;
        haveReference = std::isfinite(reference);
    }
    if (!haveReference) return points;

    // A sample's spacing on the picture, for the margin outside it.
    const double margin =
        static_cast<double>(kSampleColumnStep) * width / std::max(1, mapping.PictureWidth()) + 2.0;
    std::vector<TGroundControlPoint> beyond;
    for (const int r : chosenRows) {
        const TLocationLine& row = grid[static_cast<std::size_t>(r)];
        if (!HasLocation(row)) continue;
        std::array<double, kLocationSamples> longitudes{};
        for (int k = 0; k < kLocationSamples; ++k)
            longitudes[static_cast<std::size_t>(k)] =
                WrappedAbout(row[static_cast<std::size_t>(k)].longitude, reference);
        for (const int k : samples) {
            double latitude, longitude;
            if (k < 0 || k >= kLocationSamples) {
                // Straight on from the last two samples at that end.
                const int end = k < 0 ? 0 : kLocationSamples - 1;
                const int inner = k < 0 ? 1 : kLocationSamples - 2;
                const double t = k < 0 ? -k : k - end;
                const auto e = static_cast<std::size_t>(end), n = static_cast<std::size_t>(inner);
                latitude = row[e].latitude + t * (row[e].latitude - row[n].latitude);
                longitude = longitudes[e] + t * (longitudes[e] - longitudes[n]);
                if (std::fabs(latitude) > 90.0) continue;
            } else {
                latitude = row[static_cast<std::size_t>(k)].latitude;
                longitude = longitudes[static_cast<std::size_t>(k)];
            }
            if (!std::isfinite(latitude) || !std::isfinite(longitude)) continue;
            double column = 0, line = 0;
            // The mapping takes longitudes within a turn of any value.
            if (!mapping.GeoToPicture(
                    static_cast<float>(latitude), static_cast<float>(longitude), column, line))
                continue;
            column += shift.columns;
            line -= shift.lines;
            const bool located = k >= 0 && k < kLocationSamples;
            if (!located && (column < -margin || column > width - 1 + margin || line < -margin ||
                             line > height - 1 + margin))
                continue;
            TGroundControlPoint point;
            point.pixel = column + 0.5;
            point.line = line + 0.5;
            point.latitude = latitude;
            point.longitude = longitude;
            (located ? points : beyond).push_back(point);
        }
    }
    points.insert(points.end(), beyond.begin(), beyond.end());
    return points;
}

} // namespace kestrava
