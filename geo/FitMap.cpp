// SPDX-License-Identifier: GPL-3.0-or-later
#include "geo/FitMap.h"

#include "geo/CurveFit.h"
#include "geo/GeoConstants.h"
#include "geo/GeoFormat.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace kestrava {

namespace {

// The middle one of the 51 samples, 0 to 50, across a line; its positions down the picture stand
// for the ground track.
constexpr int kTrackPoint = 25;
// Lines either side of the line whose track step is measured.
constexpr int kTrackStepSpan = 20;
// Pictures of at most this many lines get an assumed track step.
constexpr int kShortPictureLines = 41;
// Pictures above this many lines also measure the step at five more lines,
// at a sixth, two sixths ... five sixths of the picture, and keep the
// smallest plausible value.
constexpr int kLongPictureLines = 1000;
// Ground steps of single and triple lines (km).
constexpr double kSingleStepKm = 1.09;
constexpr double kTripleStepKm = 3.27;
// In a short picture a measured step below this is taken as kSingleStepKm, any other as
// kTripleStepKm.
constexpr double kTripleThresholdKm = 2.2;
// FitMapping gives up on a step below this.
constexpr double kSmallestStepKm = 0.5;
// The extra measurements in a long picture count only above this, so a line with little usable
// data cannot pull the step towards zero.
constexpr double kLeastMeasuredStepKm = 0.4;
constexpr int kAlongTrackSpan = 13;
// The caption of plain message boxes.
constexpr const char* kCaption = "Kestrava";

const TGeoPoint& Point(const TLocationGrid& grid, int line, int sample) {
    return grid[static_cast<std::size_t>(line)][static_cast<std::size_t>(sample)];
}

// Sum over the 51 points of the distance from line a to line b.
double DistanceSum(const TLocationGrid& grid, int a, int b) {
    double sum = 0.0;
    for (int j = 0; j < kLocationSamples; ++j) {
        const TGeoPoint& p = Point(grid, a, j);
        const TGeoPoint& q = Point(grid, b, j);
        float distance = 0.0f;
        float bearing = 0.0f;
        // A pair without a distance adds nothing, yet the callers still divide by all 51 pairs, so
        // each such pair lowers the mean step.
        if (DistanceAndBearing(p.latitude, p.longitude, q.latitude, q.longitude, distance, bearing))
            sum += distance;
    }
    return sum;
}

float Bearing(const TGeoPoint& from, const TGeoPoint& to) {
    float distance = 0.0f;
    float bearing = 0.0f;
    DistanceAndBearing(from.latitude, from.longitude, to.latitude, to.longitude, distance, bearing);
    return bearing;
}

// The text goes to one place only: the log when quiet, otherwise a message box and not the log.
void Report(const std::string& text, bool quiet, TDiagnosticsLog& log, MessageSink& messages) {
    if (quiet)
        log.Add(text);
    else
        messages.ShowMessage(kCaption, text);
}

} // namespace

// Mean distance per line over the 40 lines around the given one. If all 51 pairs lie 44 km apart,
// the sum is 2244 and the step 2244 / 2040 = 1.1 km. Without 20 lines on both sides the result is
// NaN, which fails the comparisons in FitMapping and so is never chosen over another step or
// accepted as valid.
double TrackStepAt(const TLocationGrid& grid, int line) {
    const int rows = static_cast<int>(grid.size());
    if (line - kTrackStepSpan < 0 || line + kTrackStepSpan >= rows)
        return std::numeric_limits<double>::quiet_NaN();
    return DistanceSum(grid, line - kTrackStepSpan, line + kTrackStepSpan) /
           (kLocationSamples * 2.0 * kTrackStepSpan);
}

// Fits the mapping in stages: track step, scanner setup, rotation, vertical warp, horizontal warp,
// skew, and last the residuals left over at the located points. Each stage hands its result to
// mapping before the next, so the order matters, and a false return can leave mapping partly set.
// Grids shorter than the picture throw std::invalid_argument, and PolyFit's errors pass through to
// the caller; too few lines, a bad step or no usable track points return false.
bool FitMapping(const TLocationGrid& grid,
                int lines,
                TDiagnosticsLog& log,
                MessageSink& messages,
                bool quiet,
                TWarpedMapping& mapping,
                int scannerType,
                float halfScanAngle,
                float altitudeKm,
                std::shared_ptr<TResidualArray>& residuals,
                const TEdgeGrid* edges,
                const std::vector<char>* edgeRows) {
    log.Add("Scale and warp map projection to match image");
    // With three lines the middle one still has a neighbour on each side, which the shortest step
    // measurement needs.
    if (lines < 3) {
        log.Add("Cannot do any mapping with less then three lines!");
        return false;
    }
    if (static_cast<std::size_t>(lines) > grid.size())
        throw std::invalid_argument(
            "FitMapping: the location grid has fewer lines than the picture");
    if (edges && static_cast<std::size_t>(lines) > edges->size())
        throw std::invalid_argument("FitMapping: the edge samples have fewer lines than the picture");
    const int n = lines;
    const int mid = n / 2;

    // Ground track step per line.
    double step;
    if (n <= kShortPictureLines) {
        // The two lines are two steps apart, hence the division by 2 * 51. The result only chooses
        // between the two assumed steps: 1.3 km becomes 1.09 and 3.0 km becomes 3.27.
        step = DistanceSum(grid, mid - 1, mid + 1) / (2.0 * kLocationSamples);
        step = step < kTripleThresholdKm ? kSingleStepKm : kTripleStepKm;
        log.Add(FormatText("  Ground track step per line (assumed) : %.2f km", step));
    } else {
        step = TrackStepAt(grid, mid);
        if (n > kLongPictureLines) {
            // For 1200 lines mid is 600 and the lines are 200, 400, 600, 800 and 1000; the third
            // is the middle line again, which changes nothing.
            for (int k = 1; k <= 5; ++k) {
                const double s = TrackStepAt(grid, (k * mid) / 3);
                if (s > kLeastMeasuredStepKm && s < step) step = s;
            }
        }
        log.Add(FormatText("  Ground track step per line (from locations) : %.3f km", step));
    }
    // The negated test also catches the NaN that TrackStepAt can return.
    if (!(step >= kSmallestStepKm)) {
        log.Add("Track step invalid!");
        return false;
    }

    const TGeoPoint& reference = Point(grid, mid, kTrackPoint);
    // Ties the model to the middle line and its track point before the first ProjectPoint call
    // below.
    mapping.SetupScanner(scannerType,
                         mid,
                         halfScanAngle,
                         static_cast<float>(step),
                         altitudeKm,
                         reference.latitude,
                         reference.longitude);
    log.Add(FormatText("  Mid-picture line num: %d,  lon = %.2f degrees  lat = %.2f degrees  "
                       "altitude = %.1f km",
                       mid,
                       static_cast<double>(reference.longitude),
                       static_cast<double>(reference.latitude),
                       static_cast<double>(altitudeKm)));

    // Rotation: two great-circle estimates for the log, the model's own used.
    const double acrossGreatCircle =
        Bearing(Point(grid, mid, kTrackPoint - 1), Point(grid, mid, kTrackPoint + 1)) - 90.0;
    log.Add(FormatText("  Image rotation estimate: %f degrees (across track, great-circle)",
                       acrossGreatCircle));
    // Short pictures have fewer than 13 lines either side of the middle.
    const int before = std::max(mid - kAlongTrackSpan, 0);
    const int after = std::min(mid + kAlongTrackSpan, n - 1);
    const double alongGreatCircle =
        Bearing(Point(grid, before, kTrackPoint), Point(grid, after, kTrackPoint));
    log.Add(FormatText("  Image rotation estimate: %f degrees (along track, great-circle)",
                       alongGreatCircle));
    float x5 = 0.0f, y5 = 0.0f, x45 = 0.0f, y45 = 0.0f;
    mapping.ProjectPoint(
        Point(grid, mid, 5).longitude, Point(grid, mid, 5).latitude, false, x5, y5);
    mapping.ProjectPoint(
        Point(grid, mid, 45).longitude, Point(grid, mid, 45).latitude, false, x45, y45);
    // The slope, in picture coordinates, of the line joining samples 5 and 45 of the middle line.
    // It is measured before SetRotation is called; equal y values give 0 without atan2.
    const double acrossModel =
        y45 == y5 ? 0.0
                  : std::atan2(static_cast<double>(y45) - y5, static_cast<double>(x45) - x5) *
                        kDegreesPerRadian;
    log.Add(
        FormatText("  Image rotation estimate: %f degrees (across track, original)", acrossModel));
    mapping.SetRotation(static_cast<float>(acrossModel));
    log.Add(FormatText("  Image rotation used: %f degrees",
                       static_cast<double>(mapping.RotationDegrees())));

    // Lines between the samples of the vertical warp and the skew.
    const int sl = (n * 9) / 520;
    if (sl < 1) {
        Report("Cannot map earth locations with less than 60 lines of data.", quiet, log, messages);
        return false;
    }

    std::vector<double> u;
    std::vector<double> v;
    u.reserve(kLocationSamples);
    v.reserve(kLocationSamples);
    std::array<double, 4> c{};
    double correlation = 0.0;

    // Vertical warp: the line each track point projects to against its own line.
    for (int j = 0; j < kLocationSamples; ++j) {
        // The offset is at most 25 * sl, less than half the picture, so s stays within the grid.
        const int s = mid + sl * (j - kTrackPoint);
        const TGeoPoint& p = Point(grid, s, kTrackPoint);
        float x = 0.0f, y = 0.0f;
        mapping.ProjectPoint(p.longitude, p.latitude, false, x, y);
        // A latitude or longitude of exactly 0 marks a point without data, which would otherwise
        // pull the fit.
        if (p.latitude != 0.0f && p.longitude != 0.0f) {
            u.push_back(-2.0 * (y - mid) / n);
            v.push_back(2.0 * (mid - s) / static_cast<double>(n));
        }
    }
    if (u.empty()) {
        Report("No viable location data", quiet, log, messages);
        return false;
    }
    PolyFit(u, v, static_cast<int>(u.size()), 3, c, correlation);
    log.Add(FormatText("  Vertical map warp:    %.5f Y^2 + %.5f Y + %.5f  (correl: %.6f)",
                       c[2],
                       c[1],
                       c[0],
                       correlation));
    mapping.SetVerticalWarp(
        static_cast<float>(c[2]), static_cast<float>(c[1]), static_cast<float>(c[0]));

    // Horizontal warp: the column of each point of the middle line against
    // the ground distance its sample column stands for.
    const int halfWidth = mapping.ScanWidth() / 2;
    u.clear();
    v.clear();
    for (int j = 0; j < kLocationSamples; ++j) {
        const TGeoPoint& p = Point(grid, mid, j);
        float x = 0.0f, y = 0.0f;
        mapping.ProjectPoint(p.longitude, p.latitude, false, x, y);
        u.push_back(static_cast<double>(x) - halfWidth);
        // The fit runs from the projected offset from the centre column to the inverse scan
        // table's value for the sample's own column. All 51 points are used, without the zero test
        // of the track fits.
        v.push_back(mapping.InverseScanTableAt(kFirstSampleColumn + kSampleColumnStep * j - 770));
    }
    c.fill(0.0);
    PolyFit(u, v, kLocationSamples, 4, c, correlation);
    // The constant term c[0] is only logged; the warp has no offset.
    mapping.SetHorizontalWarp(
        static_cast<float>(c[3]), static_cast<float>(c[2]), static_cast<float>(c[1]));
    log.Add(FormatText(
        "  Horizontal map warp:  %.5g X^3 + %.5g X^2 + %.5g X + (offset: %.5g)  (correl: %.6f)",
        c[3],
        c[2],
        c[1],
        c[0],
        correlation));

    // Skew: the column of the track against the line.
    u.clear();
    v.clear();
    for (int l = 0; l < kLocationSamples; ++l) {
        const int s = mid + sl * (l - kTrackPoint);
        const TGeoPoint& p = Point(grid, s, kTrackPoint);
        float x = 0.0f, y = 0.0f;
        mapping.ProjectPoint(p.longitude, p.latitude, false, x, y);
        if (p.latitude != 0.0f && p.longitude != 0.0f) {
            // Line and column offsets are both divided by halfWidth, so the fitted curve describes
            // the track's sideways drift in one common unit.
            u.push_back(static_cast<double>(mid - s) / halfWidth);
            v.push_back((static_cast<double>(x) - halfWidth) / halfWidth);
        }
    }
    if (u.empty()) {
        Report("No viable location data", quiet, log, messages);
        return false;
    }
    c.fill(0.0);
    PolyFit(u, v, static_cast<int>(u.size()), 3, c, correlation);
    log.Add(FormatText("  Horizontal map skew:  %.5f Y^2 +  %.5f Y + %.5f  (correl: %.6f)",
                       c[2],
                       c[1],
                       c[0],
                       correlation));
    // The signs are turned because the fit gives the drift itself, while the skew has to take it
    // out. The log above shows the fitted signs.
    mapping.SetSkew(
        static_cast<float>(-c[2]), static_cast<float>(-c[1]), static_cast<float>(-c[0]));

    // Residuals: what remains at every located point, through the scan table
    // read at its nearest entry (dx) and between its entries (fineDx); the
    // edge samples beyond the 51, when given, on either side of them.
    const int outer = edges ? kEdgeSamples : 0;
    const int columns = kLocationSamples + 2 * outer;
    std::vector<int> sampleColumns(static_cast<std::size_t>(columns));
    // Columns run left edge, the 51 regular samples, right edge. Edge samples are numbered
    // straight through both sides, so the first on the right, i = outer + 51, asks for
    // EdgeSampleColumn(outer), matching edge[outer + e] below.
    for (int i = 0; i < columns; ++i)
        sampleColumns[static_cast<std::size_t>(i)] =
            i < outer ? EdgeSampleColumn(i)
            : i < outer + kLocationSamples
                ? kFirstSampleColumn + kSampleColumnStep * (i - outer)
                : EdgeSampleColumn(i - kLocationSamples);
    auto table = std::make_shared<TResidualArray>(n, columns);
    std::vector<TGeoPoint> points(static_cast<std::size_t>(columns));
    // Rows whose edge samples were not looked at take their edge residuals
    // between the rows either side that were (the ground, and so the
    // residual, moves smoothly with time there).
    const auto lookedAt = [&](int l) {
        return !edgeRows || (*edgeRows)[static_cast<std::size_t>(l)] != 0;
    };
    // The first sample alone decides for the whole line: a latitude of exactly 0 there means no
    // location data.
    const auto hasData = [&](int l) { return Point(grid, l, 0).latitude != 0.0f; };
    for (int l = 0; l < n; ++l) {
        if (!hasData(l)) continue;
        TResidualPair* row = table->Row(l);
        for (int m = 0; m < kLocationSamples; ++m)
            points[static_cast<std::size_t>(outer + m)] = Point(grid, l, m);
        const bool edgesHere = edges && lookedAt(l);
        if (edgesHere) {
            const TEdgeLine& edge = (*edges)[static_cast<std::size_t>(l)];
            for (int e = 0; e < outer; ++e) {
                points[static_cast<std::size_t>(e)] = edge[static_cast<std::size_t>(e)];
                points[static_cast<std::size_t>(outer + kLocationSamples + e)] =
                    edge[static_cast<std::size_t>(outer + e)];
            }
        }
        for (int i = 0; i < columns; ++i) {
            const bool inner = i >= outer && i < outer + kLocationSamples;
            // The edges of such a row stay unset here and are filled from neighbouring rows
            // further down.
            if (!inner && !edgesHere) continue;
            const TGeoPoint& p = points[static_cast<std::size_t>(i)];
            const float target = static_cast<float>(sampleColumns[static_cast<std::size_t>(i)]);
            float x = 0.0f, y = 0.0f, fine = 0.0f;
            const bool placed =
                mapping.ProjectPoint(p.longitude, p.latitude, true, x, y, false, false, true, &fine);
            // The 51 regular samples are stored whatever ProjectPoint returns; only edge samples
            // must be placed and finite.
            if (inner || (placed && std::isfinite(fine))) {
                row[i] = {target - x, static_cast<float>(l) - y, target - fine};
            } else {
                // An edge sample off the earth or beyond the model's horizon:
                // its inner neighbour's residual (filled below for the left side).
                row[i] = {NAN, NAN, NAN};
            }
        }
        if (!edgesHere) continue;
        // Both loops work outwards from the regular samples, so a run of missing edge samples
        // takes the value of the nearest good one. The other direction would copy NaN from a
        // neighbour not yet filled.
        for (int i = outer - 1; i >= 0; --i)
            if (!std::isfinite(row[i].dx)) row[i] = row[i + 1];
        for (int i = outer + kLocationSamples; i < columns; ++i)
            if (!std::isfinite(row[i].dx)) row[i] = row[i - 1];
    }
    if (edges && edgeRows) {
        int previous = -1;
        for (int l = 0; l < n; ++l) {
            if (!hasData(l)) continue;
            if (lookedAt(l)) {
                previous = l;
                continue;
            }
            // The nearest later row with both data and looked-at edges; n when there is none.
            int next = l + 1;
            while (next < n && !(hasData(next) && lookedAt(next)))
                ++next;
            const int a = previous >= 0 ? previous : next, b = next < n ? next : previous;
            if (a < 0 || b >= n) continue;
            // Share of row b, by distance in lines. Between rows 100 and 108, row 103 gets w =
            // 0.375, so dx values of 2 and 4 give 2.75. Where only one side has such a row, a
            // equals b; w = 0 then avoids dividing by zero and copies that row.
            const float w = a == b ? 0.0f : static_cast<float>(l - a) / static_cast<float>(b - a);
            const TResidualPair* ra = table->Row(a);
            const TResidualPair* rb = table->Row(b);
            TResidualPair* row = table->Row(l);
            for (int i = 0; i < columns; ++i) {
                // Jumps over the regular samples, which were measured in this row and must not be
                // overwritten. The jump skips the loop's own test, so the bound is checked again
                // on the next line.
                if (i == outer) i = outer + kLocationSamples;
                if (i >= columns) break;
                row[i] = {ra[i].dx + w * (rb[i].dx - ra[i].dx),
                          ra[i].dy + w * (rb[i].dy - ra[i].dy),
                          ra[i].fineDx + w * (rb[i].fineDx - ra[i].fineDx)};
            }
        }
    }
    // Rows without location data: the row above's residuals (zeros for the first).
    for (int l = 0; l < n; ++l)
        if (!hasData(l) && l > 0) std::copy_n(table->Row(l - 1), columns, table->Row(l));
    // With edges the column spacing is not regular, so the columns are passed as a list together
    // with the first and last index of the regular samples; without them a start and a step are
    // enough.
    if (edges)
        mapping.SetResiduals(table, n, sampleColumns, outer, outer + kLocationSamples - 1);
    else
        mapping.SetResiduals(table, n, columns, kFirstSampleColumn, kSampleColumnStep);
    // Assigned only on success, so after a false return the caller still has its earlier
    // residuals.
    residuals = std::move(table);
    return true;
}

} // namespace kestrava
