// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/georef/GeoTiff.h"

#include "platform/FileIO.h"

#include <algorithm>
#include <cmath>

namespace kestrava {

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
            const double column = side == 0 ? t * pictureWidth - 0.5
                                  : side == 1 ? pictureWidth - 0.5
                                  : side == 2 ? (1 - t) * pictureWidth - 0.5
                                              : -0.5;
            const double line = side == 0 ? -0.5
                                : side == 1 ? t * pictureHeight - 0.5
                                : side == 2 ? pictureHeight - 0.5
                                            : (1 - t) * pictureHeight - 0.5;
            const TGroundControlPoint* near = &points.front();
            double nearest = 1e300;
            for (const TGroundControlPoint& p : points) {
                const double d = std::hypot(p.pixel - 0.5 - column, p.line - 0.5 - line);
                if (d < nearest) nearest = d, near = &p;
            }
            TGroundPosition g{near->latitude, near->longitude};
            if (GroundAtPicture(place, column, line, g.latitude, g.longitude)) outline.push_back(g);
        }
    return outline;
}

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
    // The points nearest the picture's first and last corners.
    const TGroundControlPoint* first = &points.front();
    const TGroundControlPoint* last = &points.front();
    for (const TGroundControlPoint& p : points) {
        extend(p.latitude, p.longitude);
        if (p.pixel + p.line < first->pixel + first->line) first = &p;
        if (p.pixel + p.line > last->pixel + last->line) last = &p;
    }
    for (const TGroundPosition& p : PictureOutlineOnGround(points, place, pictureWidth, pictureHeight))
        extend(p.latitude, p.longitude);
    const double pixels = std::hypot(last->pixel - first->pixel, last->line - first->line);
    const double degrees =
        std::hypot(last->longitude - first->longitude, last->latitude - first->latitude);
    if (!(pixels > 1) || !(degrees > 0) || !std::isfinite(west + east + south + north))
        throw EGeoTiffError("the control points span no ground");
    TGeoTiffGrid result;
    TLatLonGrid& grid = result.grid;
    grid.step = degrees / pixels;
    grid.west = west;
    grid.north = north;
    const double columns = std::ceil((east - west) / grid.step);
    const double rows = std::ceil((north - south) / grid.step);
    if (columns * rows > static_cast<double>(kLargestGeoTiffPixels))
        throw EGeoTiffError("the pass spans " + std::to_string(static_cast<long long>(columns)) +
                            " x " + std::to_string(static_cast<long long>(rows)) +
                            " pixels of latitude and longitude, more than the " +
                            std::to_string(kLargestGeoTiffPixels) + " a GeoTIFF may have");
    grid.width = std::max(1, static_cast<int>(columns));
    grid.height = std::max(1, static_cast<int>(rows));
    const TLatLonGrid g = grid;
    result.map = TGroundMap::Build(
        grid.width,
        grid.height,
        [g](double x, double y, double& latitude, double& longitude) {
            longitude = g.west + (x + 0.5) * g.step;
            latitude = g.north - (y + 0.5) * g.step;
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
    if (bands == 0) throw EGeoTiffError(target.string() + ": only 8- and 24-bit pictures make a GeoTIFF");
    const int width = grid.map.Width();
    std::vector<std::uint8_t> bytes;
    try {
        bytes = EncodeLatLonGeoTiff(
            grid.grid,
            bands,
            [&](int first, int count, std::uint8_t* rows, std::size_t stride) {
                std::vector<float> columns(static_cast<std::size_t>(width));
                std::vector<float> lines(static_cast<std::size_t>(width));
                for (int y = 0; y < count; ++y) {
                    grid.map.Row(first + y, columns.data(), lines.data());
                    SampleRow(picture, columns.data(), lines.data(), width,
                              rows + stride * static_cast<std::size_t>(y), resampling, true);
                }
            },
            metadata);
    } catch (const EGeoTiffError& e) {
        throw EGeoTiffError(target.string() + ": " + e.what());
    }
    WriteFileAtomically(target, bytes);
}

void WriteTiePointGeoTiff(const TExtBitmap& picture,
                          const std::vector<TGroundControlPoint>& points,
                          const TGeoTiffMetadata& metadata,
                          const std::filesystem::path& target) {
    std::vector<TTiePoint> ties;
    ties.reserve(points.size());
    for (const TGroundControlPoint& p : points)
        ties.push_back({p.pixel, p.line, p.longitude, p.latitude});
    std::vector<std::uint8_t> bytes;
    try {
        bytes = EncodeTiePointGeoTiff(picture, ties, metadata);
    } catch (const EGeoTiffError& e) {
        throw EGeoTiffError(target.string() + ": " + e.what());
    }
    WriteFileAtomically(target, bytes);
}

} // namespace kestrava
