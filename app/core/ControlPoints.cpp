// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/core/ControlPoints.h"

#include "geo/MapWithWarp.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>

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

// Every lineStep-th row and the last.
std::vector<int> ChosenRows(int rows, int lineStep) {
    std::vector<int> chosen;
    for (int row = 0; row < rows; row += lineStep)
        chosen.push_back(row);
    if (chosen.back() != rows - 1) chosen.push_back(rows - 1);
    return chosen;
}

// Every sampleStep-th sample and the last, with the ones carried on beyond
// each end (negative, and past the last).
std::vector<int> ChosenSamples(int sampleStep) {
    std::vector<int> samples;
    for (int k = -kSamplesBeyond; k < 0; ++k)
        samples.push_back(k);
    for (int k = 0; k < kLocationSamples; k += sampleStep)
        samples.push_back(k);
    if (samples.back() != kLocationSamples - 1) samples.push_back(kLocationSamples - 1);
    for (int k = 1; k <= kSamplesBeyond; ++k)
        samples.push_back(kLocationSamples - 1 + k);
    return samples;
}

// The middle longitude of the located row nearest the middle of the pass,
// about which longitudes are kept continuous; nothing without one.
std::optional<double> ReferenceLongitude(const TLocationGrid& grid) {
    const std::size_t rows = grid.size();
    for (std::size_t i = 0; i < rows; ++i) {
        const TLocationLine& row = grid[(rows / 2 + i) % rows];
        if (!HasLocation(row)) continue;
        const double reference = row[kLocationSamples / 2].longitude;
        if (std::isfinite(reference)) return reference;
    }
    return std::nullopt;
}

// Latitude and (continuous) longitude of sample k of a row; beyond the row's
// ends straight on from its last two samples. False when there is none.
bool GroundOfSample(const TLocationLine& row,
                    const std::array<double, kLocationSamples>& longitudes,
                    int k,
                    double& latitude,
                    double& longitude) {
    if (k < 0 || k >= kLocationSamples) {
        const int end = k < 0 ? 0 : kLocationSamples - 1;
        const int inner = k < 0 ? 1 : kLocationSamples - 2;
        const double t = k < 0 ? -k : k - end;
        const auto e = static_cast<std::size_t>(end), n = static_cast<std::size_t>(inner);
        latitude = row[e].latitude + t * (row[e].latitude - row[n].latitude);
        longitude = longitudes[e] + t * (longitudes[e] - longitudes[n]);
        if (std::fabs(latitude) > 90.0) return false;
    } else {
        latitude = row[static_cast<std::size_t>(k)].latitude;
        longitude = longitudes[static_cast<std::size_t>(k)];
    }
    return std::isfinite(latitude) && std::isfinite(longitude);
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

    const std::vector<int> chosenRows = ChosenRows(rows, lineStep);
    const std::vector<int> samples = ChosenSamples(sampleStep);
    const std::optional<double> reference = ReferenceLongitude(grid);
    if (!reference) return points;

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
                WrappedAbout(row[static_cast<std::size_t>(k)].longitude, *reference);
        for (const int k : samples) {
            double latitude, longitude;
            if (!GroundOfSample(row, longitudes, k, latitude, longitude)) continue;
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

TGroundToPicture PicturePlacement(std::shared_ptr<const TDeFishMapping> mapping,
                                  const TPictureShift& shift) {
    return [mapping = std::move(mapping), shift](double latitude, double longitude, double& column,
                                                 double& line) {
        if (!mapping->GeoToPicture(static_cast<float>(latitude), static_cast<float>(longitude),
                                   column, line))
            return false;
        column += shift.columns;
        line -= shift.lines;
        return true;
    };
}

} // namespace kestrava
