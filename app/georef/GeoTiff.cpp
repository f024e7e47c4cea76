// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/georef/GeoTiff.h"

#include "geo/MapProjection.h"
#include "platform/FileIO.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestrava {

namespace {

// Length of one degree of latitude on a sphere; a degree of longitude is this times the cosine of
// the latitude.
constexpr double kMetresPerDegree = kMeanEarthRadius * std::numbers::pi / 180.0;

// Great-circle metres between two ground positions.
double GroundMetres(const TGroundPosition& a, const TGroundPosition& b) {
    // The haversine form, which keeps its precision for positions only a few pixels apart, where
    // an arc cosine would lose it.
    constexpr double kRad = std::numbers::pi / 180.0;
    const double sLat = std::sin(0.5 * kRad * (b.latitude - a.latitude));
    const double sLon = std::sin(0.5 * kRad * (b.longitude - a.longitude));
    const double h = sLat * sLat + std::cos(kRad * a.latitude) * std::cos(kRad * b.latitude) * sLon * sLon;
    // Rounding can lift the root just above 1 for opposite points, and asin would then give NaN.
    return 2.0 * kMeanEarthRadius * std::asin(std::min(1.0, std::sqrt(h)));
}

// The list must not be empty, and the result refers into it, so it is valid only as long as the
// list is.
const TGroundControlPoint& NearestPoint(const std::vector<TGroundControlPoint>& points,
                                        double column,
                                        double line) {
    const TGroundControlPoint* near = &points.front();
    double nearest = 1e300;
    for (const TGroundControlPoint& p : points) {
        // Control points count from the picture's corner, column and line from the centre of the
        // first pixel: a point at pixel 0.5 lies at column 0.
        const double d = std::hypot(p.pixel - 0.5 - column, p.line - 0.5 - line);
        if (d < nearest) nearest = d, near = &p;
    }
    return *near;
}

} // namespace

// Walks the border once round from the top left corner: top, right, bottom, left. Each side
// includes both its ends, so a corner is tried twice.
std::vector<TGroundPosition> PictureOutlineOnGround(const std::vector<TGroundControlPoint>& points,
                                                   const TGroundToPicture& place,
                                                   int pictureWidth,
                                                   int pictureHeight) {
    std::vector<TGroundPosition> outline;
    if (points.empty()) return outline;
    // Each point found from the control point nearest to it.
    constexpr int kOutlineSteps = 200;
    for (int side = 0; side < 4; ++side)
        for (int i = 0; i <= kOutlineSteps; ++i) {
            const double t = static_cast<double>(i) / kOutlineSteps;
            // The border is the outer edge of the pixels, not their centres: for a width of 1000
            // the top side runs from -0.5 to 999.5.
            const double column = side == 0 ? t * pictureWidth - 0.5
                                  : side == 1 ? pictureWidth - 0.5
                                  : side == 2 ? (1 - t) * pictureWidth - 0.5
                                              : -0.5;
            const double line = side == 0 ? -0.5
                                : side == 1 ? t * pictureHeight - 0.5
                                : side == 2 ? pictureHeight - 0.5
                                            : (1 - t) * pictureHeight - 0.5;
            const TGroundControlPoint& near = NearestPoint(points, column, line);
            // GroundAtPicture takes its starting position from these two variables and leaves its
            // answer in them, so they are seeded afresh for each border point.
            TGroundPosition g{near.latitude, near.longitude};
            // Unreached points are dropped, so neighbours in the result may lie apart on the
            // border.
            if (GroundAtPicture(place, column, line, g.latitude, g.longitude)) outline.push_back(g);
        }
    return outline;
}

// Tries a direct measurement round the middle pixel first and falls back on the control points
// alone. Metres stays 0 when neither works, which MakeGeoTiffGrid turns into an error.
TPictureSpacing PictureSpacingOnGround(const std::vector<TGroundControlPoint>& points,
                                       const TGroundToPicture& place,
                                       int pictureWidth,
                                       int pictureHeight) {
    TPictureSpacing spacing;
    if (points.empty()) return spacing;
    const auto at = [&](double column, double line, TGroundPosition& g) {
        const TGroundControlPoint& seed = NearestPoint(points, column, line);
        g = {seed.latitude, seed.longitude};
        return GroundAtPicture(place, column, line, g.latitude, g.longitude);
    };
    // Pixels a few apart either side of the middle one, across and along.
    const double column = 0.5 * (pictureWidth - 1), line = 0.5 * (pictureHeight - 1);
    // Rounding down keeps the probes inside the picture: a width of 5 has its middle at column 2
    // and probes columns 0 and 4. A width of 1 or 2 gives 0, and that direction is skipped.
    const double across = std::min(8.0, std::floor(column)), along = std::min(8.0, std::floor(line));
    TGroundPosition middle, left, right, up, down;
    if (at(column, line, middle)) {
        double metres = 1e300;
        // The two probes lie 2 * across pixels apart, so 16 km between probes 8 pixels either side
        // of the middle is 1000 m a pixel.
        if (across > 0 && at(column - across, line, left) && at(column + across, line, right))
            metres = std::min(metres, GroundMetres(left, right) / (2 * across));
        if (along > 0 && at(column, line - along, up) && at(column, line + along, down))
            metres = std::min(metres, GroundMetres(up, down) / (2 * along));
        // 1e300 left standing means neither direction could be measured; 0 means the probes fell
        // on the same ground. Both go on to the diagonal.
        if (metres < 1e300 && metres > 0) return {middle, metres};
    }
    // The picture's diagonal between the points nearest its corners.
    const TGroundControlPoint* first = &points.front();
    const TGroundControlPoint* last = &points.front();
    for (const TGroundControlPoint& p : points) {
        // Pixel plus line is smallest towards the top left corner and largest towards the bottom
        // right.
        if (p.pixel + p.line < first->pixel + first->line) first = &p;
        if (p.pixel + p.line > last->pixel + last->line) last = &p;
    }
    const double pixels = std::hypot(last->pixel - first->pixel, last->line - first->line);
    // A single control point, or points all at one place, gives no length to divide by.
    if (!(pixels > 1)) return spacing;
    const TGroundPosition a{first->latitude, first->longitude}, b{last->latitude, last->longitude};
    // A plain mean of the longitudes works because they run on across the date line: 179 and 181
    // give 180, where 179 and -179 would give 0.
    spacing.middle = {0.5 * (a.latitude + b.latitude), 0.5 * (a.longitude + b.longitude)};
    spacing.metres = GroundMetres(a, b) / pixels;
    return spacing;
}

// Finds the bounds, then the step from the spacing at the middle, then the grid's size, and last
// the ground map, which needs all of them.
TGeoTiffGrid MakeGeoTiffGrid(const std::vector<TGroundControlPoint>& points,
                             const TGroundToPicture& place,
                             int pictureWidth,
                             int pictureHeight) {
    if (points.size() < 3) throw EGeoTiffError("fewer than three ground control points");
    double west = 1e300, east = -1e300, south = 1e300, north = -1e300;
    const auto extend = [&](double latitude, double longitude) {
        west = std::min(west, longitude);
        east = std::max(east, longitude);
        south = std::min(south, latitude);
        north = std::max(north, latitude);
    };
    for (const TGroundControlPoint& p : points)
        extend(p.latitude, p.longitude);
    // Control points may stop short of the picture's edges; the outline widens the bounds to take
    // in the border as well.
    for (const TGroundPosition& p : PictureOutlineOnGround(points, place, pictureWidth, pictureHeight))
        extend(p.latitude, p.longitude);
    // A grid pixel of as much ground at the picture's middle as a picture
    // pixel: a step of latitude s metres long and one of longitude s cos
    // (latitude) make the picture's spacing r squared when s is r / sqrt(cos
    // (latitude)) (a pixel r cos^0.5 wide and r / cos^0.5 high; finer east
    // to west than north to south away from the equator, as a degree grid is).
    const TPictureSpacing spacing = PictureSpacingOnGround(points, place, pictureWidth, pictureHeight);
    const double metres = spacing.metres;
    // The negated test catches a NaN spacing too, and one infinite bound makes the sum infinite or
    // NaN, so a single test covers all four.
    if (!(metres > 0) || !std::isfinite(metres) || !std::isfinite(west + east + south + north))
        throw EGeoTiffError("the control points span no ground");
    // The cosine falls to 0 at a pole and the step would grow without limit; the floor takes over
    // beyond about 87 degrees.
    const double parallel = std::max(0.05, std::cos(spacing.middle.latitude * std::numbers::pi / 180.0));
    TGeoTiffGrid result;
    TLatLonGrid& grid = result.grid;
    // For 1000 m at latitude 60 the cosine is 0.5, so the step is the degrees in 1414 m: a grid
    // pixel 1414 m high and 707 m wide, one square kilometre as in the picture.
    grid.step = metres / (kMetresPerDegree * std::sqrt(parallel));
    grid.west = west;
    grid.north = north;
    // Rounded up so that a last partial pixel still covers the eastern and southern bounds.
    const double columns = std::ceil((east - west) / grid.step);
    const double rows = std::ceil((north - south) / grid.step);
    // The product is compared in floating point, ahead of the casts to int below.
    if (columns * rows > static_cast<double>(kLargestGeoTiffPixels))
        throw EGeoTiffError("the pass spans " + std::to_string(static_cast<long long>(columns)) +
                            " x " + std::to_string(static_cast<long long>(rows)) +
                            " pixels of latitude and longitude, more than the " +
                            std::to_string(kLargestGeoTiffPixels) + " a GeoTIFF may have");
    // Points all on one meridian or parallel give a count of 0, which still needs one pixel.
    grid.width = std::max(1, static_cast<int>(columns));
    grid.height = std::max(1, static_cast<int>(rows));
    // A copy for the function below, which then holds the grid's values and no reference to the
    // result being filled.
    const TLatLonGrid g = grid;
    result.map = TGroundMap::Build(
        grid.width,
        grid.height,
        [g](double x, double y, double& latitude, double& longitude) {
            // Positions are those of pixel centres, with row 0 in the north: west 10 and step 0.01
            // put column 0 at 10.005.
            longitude = g.west + (x + 0.5) * g.step;
            latitude = g.north - (y + 0.5) * g.step;
            // Rounding the rows up can put the last centre south of the bound, and so past the
            // pole.
            return latitude >= -90.0 && latitude <= 90.0;
        },
        place,
        pictureWidth,
        pictureHeight);
    return result;
}

void WriteGeoTiff(const TExtBitmap& picture,
                  const TGeoTiffGrid& grid,
                  const TGeoTiffMetadata& metadata,
                  const std::filesystem::path& target,
                  TResampling resampling) {
    const int bands = picture.PixelFormat() == TPixelFormat::pf24bit  ? 3
                      : picture.PixelFormat() == TPixelFormat::pf8bit ? 1
                                                                      : 0;
    // Refused before any encoding, so target is not touched.
    if (bands == 0) throw EGeoTiffError(target.string() + ": only 8- and 24-bit pictures make a GeoTIFF");
    const int width = grid.map.Width();
    std::vector<std::uint8_t> bytes;
    try {
        // The encoder asks for the rows in blocks through the function given, so the remapped
        // picture is never held whole beside the encoded bytes.
        bytes = EncodeLatLonGeoTiff(
            grid.grid,
            bands,
            [&](int first, int count, std::uint8_t* rows, std::size_t stride) {
                std::vector<float> columns(static_cast<std::size_t>(width));
                std::vector<float> lines(static_cast<std::size_t>(width));
                for (int y = 0; y < count; ++y) {
                    // The map's row counts from the top of the grid, the output row from the start
                    // of this block. Row gives the picture position of each grid pixel, and
                    // SampleRow reads the picture there.
                    grid.map.Row(first + y, columns.data(), lines.data());
                    SampleRow(picture, columns.data(), lines.data(), width,
                              rows + stride * static_cast<std::size_t>(y), resampling, true);
                }
            },
            metadata);
    } catch (const EGeoTiffError& e) {
        // The encoder is not given the path, so the file's name is added here.
        throw EGeoTiffError(target.string() + ": " + e.what());
    }
    // Reached only once the whole file is encoded, so an encoding error leaves the old target in
    // place.
    WriteFileAtomically(target, bytes);
}

void WriteTiePointGeoTiff(const TExtBitmap& picture,
                          const std::vector<TGroundControlPoint>& points,
                          const TGeoTiffMetadata& metadata,
                          const std::filesystem::path& target) {
    std::vector<TTiePoint> ties;
    ties.reserve(points.size());
    // Longitude goes before latitude here, as x before y. Pixel and line keep their count from the
    // picture's corner, without the half pixel NearestPoint takes off.
    for (const TGroundControlPoint& p : points)
        ties.push_back({p.pixel, p.line, p.longitude, p.latitude});
    std::vector<std::uint8_t> bytes;
    try {
        bytes = EncodeTiePointGeoTiff(picture, ties, metadata);
    } catch (const EGeoTiffError& e) {
        throw EGeoTiffError(target.string() + ": " + e.what());
    }
    // As in WriteGeoTiff, nothing is written until the encoding has succeeded.
    WriteFileAtomically(target, bytes);
}

} // namespace kestrava
