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

// Points beyond each end of a grid row, out to the picture's edge: a step of
// this many model columns apart (the edge samples' spacing, where the scan
// stretches fastest), and at most this many.
constexpr int kBeyondStep = kEdgeSampleStep;
constexpr int kMostBeyond = 64;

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

// Every sampleStep-th sample and the last.
std::vector<int> ChosenSamples(int sampleStep) {
    std::vector<int> samples;
    for (int k = 0; k < kLocationSamples; k += sampleStep)
        samples.push_back(k);
    if (samples.back() != kLocationSamples - 1) samples.push_back(kLocationSamples - 1);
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

struct TPlaced {
    double latitude = 0, longitude = 0; // longitude continuous
    double column = 0, line = 0;        // on the picture, before the shift
};

// Where the mapping puts a ground position, over the whole swath that the
// outlines are drawn on (every column a rolled scanner sees).
bool Place(const TDeFishMapping& mapping, double latitude, double longitude, double& column,
           double& line) {
    return mapping.GeoToPicture(
        static_cast<float>(latitude), static_cast<float>(longitude), column, line, true);
}

// The ground position the mapping puts on (column, line), from a first guess.
bool GroundAt(const TDeFishMapping& mapping, double column, double line, double& latitude,
              double& longitude) {
    const TGroundToPicture place = [&](double lat, double lon, double& c, double& l) {
        return Place(mapping, lat, lon, c, l);
    };
    return GroundAtPicture(place, column, line, latitude, longitude);
}

// The points beyond one end of a row: on from the end sample in the
// direction the row runs on the picture, a step apart, each the ground the
// mapping puts there (so that they agree with the outlines, which the
// mapping draws out to the horizon), the last on the picture's edge (its
// columns' outer border, left and right before the shift) or where the look
// leaves the earth. None when the end sample is past the edge already.
void PointsBeyond(const TDeFishMapping& mapping,
                  const TPlaced& end,
                  const TPlaced& inner,
                  double step,
                  double left,
                  double right,
                  std::vector<TPlaced>& out) {
    const double dc = end.column - inner.column, dl = end.line - inner.line;
    const double length = std::hypot(dc, dl);
    if (!(length > 0) || !(std::fabs(dc) > 0)) return;
    const double uc = dc / length, ul = dl / length;
    // How far along the row its edge lies.
    const double toEdge = ((uc < 0 ? left : right) - end.column) / uc;
    if (!(toEdge > 0)) return;
    TPlaced last = end;
    double dLat = (end.latitude - inner.latitude) * step / length;
    double dLon = (end.longitude - inner.longitude) * step / length;
    double along = 0;
    for (int t = 1; t <= kMostBeyond && along < toEdge; ++t) {
        const double next = std::min(t * step, toEdge);
        const double share = (next - along) / step;
        along = next;
        TPlaced point;
        point.column = end.column + along * uc;
        point.line = end.line + along * ul;
        point.latitude = last.latitude + dLat * share;
        point.longitude = last.longitude + dLon * share;
        if (!GroundAt(mapping, point.column, point.line, point.latitude, point.longitude)) return;
        dLat = (point.latitude - last.latitude) / share;
        dLon = (point.longitude - last.longitude) / share;
        out.push_back(point);
        last = point;
    }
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

    // Picture columns per model column.
    const double scale = static_cast<double>(width) / std::max(1, mapping.PictureWidth());
    // A sample's spacing on the picture, for the margin above and below it.
    const double margin = kSampleColumnStep * scale + 2.0;
    const auto point = [&](const TPlaced& p) {
        TGroundControlPoint g;
        g.pixel = p.column + shift.columns + 0.5;
        g.line = p.line - shift.lines + 0.5;
        g.latitude = p.latitude;
        g.longitude = p.longitude;
        return g;
    };
    std::vector<TGroundControlPoint> beyond;
    std::vector<TPlaced> outer;
    for (const int r : chosenRows) {
        const TLocationLine& row = grid[static_cast<std::size_t>(r)];
        if (!HasLocation(row)) continue;
        const auto placed = [&](int k) -> std::optional<TPlaced> {
            const TGeoPoint& g = row[static_cast<std::size_t>(k)];
            TPlaced p;
            p.latitude = g.latitude;
            p.longitude = WrappedAbout(g.longitude, *reference);
            // The mapping takes longitudes within a turn of any value.
            if (!std::isfinite(p.latitude) || !std::isfinite(p.longitude) ||
                !Place(mapping, p.latitude, p.longitude, p.column, p.line))
                return std::nullopt;
            return p;
        };
        for (const int k : samples)
            if (const auto p = placed(k)) points.push_back(point(*p));

        outer.clear();
        const auto first = placed(0), second = placed(1);
        const auto last = placed(kLocationSamples - 1), before = placed(kLocationSamples - 2);
        const double step = kBeyondStep * scale;
        const double left = -0.5 - shift.columns, right = width - 0.5 - shift.columns;
        if (first && second) PointsBeyond(mapping, *first, *second, step, left, right, outer);
        if (last && before) PointsBeyond(mapping, *last, *before, step, left, right, outer);
        for (const TPlaced& p : outer) {
            const TGroundControlPoint g = point(p);
            if (g.line < -margin || g.line > height + margin) continue;
            beyond.push_back(g);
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
                                   column, line, true))
            return false;
        column += shift.columns;
        line -= shift.lines;
        return true;
    };
}

} // namespace kestrava
