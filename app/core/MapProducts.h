// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Map products: a saved product remapped through the located pass onto a map
// projection (plate carree, Mercator, polar stereographic, or azimuthal
// equidistant about the station), over the pass's footprint at about the
// picture's own ground resolution, with the outlines, a latitude/longitude
// grid labelled at the edges, the station markers and a one-line caption.

#include "app/georef/GeoTiff.h"
#include "geo/MapProjection.h"
#include "imaging/Cartography.h"
#include "imaging/ExtBitmap.h"
#include "platform/Canvas.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrava {

class EMapError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "equirect", "mercator", "polar", "station" (any letter case); nullopt for
// any other name.
std::optional<TMapKind> MapKindOfName(const std::string& name);
const char* MapKindName(TMapKind kind);

// A fixed map area: degrees, south < north; west > east when it crosses
// 180 degrees.
struct TMapArea {
    double south = 0, north = 0, west = 0, east = 0;
};

struct TMapRequest {
    TMapKind kind = TMapKind::kMercator;
    // The station, for the station-centred map.
    std::optional<TGroundPosition> station;
    // Metres a map pixel; 0: about the picture's own ground resolution.
    double metresPerPixel = 0;
    // The area mapped; none: the passes' footprint.
    std::optional<TMapArea> area;
};

// The setting MapArea: "south north west east" in degrees (blanks or commas
// between them); empty: none. Throws EMapError naming what is wrong.
std::optional<TMapArea> MapAreaOfSetting(const std::string& text);
std::string MapAreaText(const TMapArea& area);
// The setting MapResolution: metres a map pixel; empty or 0: about the
// picture's own. Throws EMapError when it is no number (the limits are
// checked where the map is made).
double MapResolutionOfSetting(const std::string& text);

// Resolutions a map may be asked for, and the most pixels it may have.
constexpr double kFinestMapMetres = 100.0, kCoarsestMapMetres = 50000.0;
constexpr long long kLargestMapPixels = 200'000'000;

// The map of pictures of one size of a located pass: its projection, its
// grid (top-left outer corner in map metres, metres a pixel) and the ground
// map from its pixels to the picture.
struct TMapFrame {
    TMapProjection projection;
    double left = 0, top = 0, step = 0;
    int width = 0, height = 0;
    TGroundMap map;
    // Map pixel (column, line: centres at whole numbers) of a ground position.
    bool PixelOf(double latitude, double longitude, double& column, double& line) const;
};

// The map's projection and grid for passes whose outlines on the ground are
// given, at about the first picture's own resolution (a map pixel of as
// much ground at its middle as a picture pixel there) unless the request
// names one; frame.map is left empty. Throws EMapError as MakeMapFrame.
TMapFrame MakeMapGeometry(const TMapRequest& request,
                          const std::vector<std::vector<TGroundPosition>>& outlines,
                          const TPictureSpacing& spacing);
// The ground map from the frame's pixels to a picture that `place` maps;
// with the picture's outline on the ground (PictureOutlineOnGround) a
// picture smaller than the ground map's cells still shows.
TGroundMap MapToPicture(const TMapFrame& frame,
                        const TGroundToPicture& place,
                        int pictureWidth,
                        int pictureHeight,
                        const std::vector<TGroundPosition>& outline = {});

// The frame of one pass. Throws EMapError naming the reason: no station for a station map, a
// resolution outside the limits, a map larger than kLargestMapPixels, a
// map area the projection cannot show or the pass does not cover, or a
// pass that does not reach the map.
TMapFrame MakeMapFrame(const TMapRequest& request,
                       const std::vector<TGroundControlPoint>& points,
                       const TGroundToPicture& place,
                       int pictureWidth,
                       int pictureHeight);

struct TCoastline;

struct TMapDrawing {
    TCartogList* outlines = nullptr;             // drawn when given and not empty
    const TCoastline* lakes = nullptr;           // its lake shores drawn when given
    const std::vector<std::string>* stations = nullptr;
    TCanvasColour outlineColour{255, 255, 0};
    std::string caption;                         // one line at the top left
    CanvasFactory* canvases = nullptr;           // none: the picture alone
};

// The product on the map: 24-bit, black where the pass shows nothing. Into
// `map`, whose memory is reused when it has the map's size already (every
// pixel is written), so that the products of a pass share one picture.
void RenderMap(const TMapFrame& frame, const TExtBitmap& product, const TMapDrawing& drawing,
               TExtBitmap& map);
TExtBitmap RenderMap(const TMapFrame& frame, const TExtBitmap& product, const TMapDrawing& drawing);
// The grid, the outlines, the lake shores, the stations and the caption on
// a map picture.
void DrawOnMap(TExtBitmap& map, const TMapFrame& frame, const TMapDrawing& drawing);

} // namespace kestrava
