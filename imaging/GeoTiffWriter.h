// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// GeoTIFF encoding in WGS 84 latitude/longitude, through libtiff and
// libgeotiff: a raster on a latitude/longitude grid (tiled, DEFLATE with the
// horizontal predictor, 0 as the no-data value), or a picture as it is with
// its ground control points as tie points, which GIS programs warp
// themselves. Free-form metadata goes into the GDAL_METADATA tag, so that
// gdalinfo lists it.

#include "imaging/ExtBitmap.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kestrava {

class EGeoTiffError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A latitude/longitude grid: the outer edges of its corner pixels (pixels are
// areas; the centre of pixel (i, j) is at west + (i + 0.5) step, north -
// (j + 0.5) step), square pixels of `step` degrees.
struct TLatLonGrid {
    double west = 0;
    double north = 0;
    double step = 0;
    int width = 0;
    int height = 0;
};

// A ground control point on a picture: pixel and line with (0, 0) the top-left
// corner of the first pixel (so the centre of pixel 0 is 0.5), and its place.
struct TTiePoint {
    double pixel = 0;
    double line = 0;
    double longitude = 0;
    double latitude = 0;
};

using TGeoTiffMetadata = std::vector<std::pair<std::string, std::string>>;

// Fills rows [first, first + count) of the raster: `bands` samples a pixel
// (grey, or red, green, blue), `stride` bytes from one row to the next. Called
// from several threads at once for different rows.
using TGeoTiffRowSource =
    std::function<void(int first, int count, std::uint8_t* rows, std::size_t stride)>;

struct TGeoTiffOptions {
    // zlib's level: 1 is the fastest; higher levels cost far more time than
    // they save bytes on these pictures.
    int deflateLevel = 1;
    int tileSize = 256;
};

// The file's bytes, for a raster of 1 (grey) or 3 (RGB) bands on the grid.
// Throws EGeoTiffError on a grid or band count that cannot be written.
std::vector<std::uint8_t> EncodeLatLonGeoTiff(const TLatLonGrid& grid,
                                              int bands,
                                              const TGeoTiffRowSource& rows,
                                              const TGeoTiffMetadata& metadata,
                                              const TGeoTiffOptions& options = {});

// The file's bytes for an 8- or 24-bit picture as it is, with the points as
// tie points in WGS 84 (at least three). Throws EGeoTiffError.
std::vector<std::uint8_t> EncodeTiePointGeoTiff(const TExtBitmap& picture,
                                                std::span<const TTiePoint> points,
                                                const TGeoTiffMetadata& metadata,
                                                const TGeoTiffOptions& options = {});

} // namespace kestrava
