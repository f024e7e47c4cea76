// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/core/MapProducts.h"

#include "app/core/OverlayLayer.h"
#include "geo/Coastline.h"
#include "geo/GeoFormat.h"
#include "imaging/GeoProjection.h"
#include "imaging/Resample.h"
#include "platform/ParallelRows.h"
#include "platform/Text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <numbers>
#include <sstream>
#include <string_view>

namespace kestrava {

namespace {

// Longitude of the middle of a set of longitudes that may cross 180 degrees.
double MiddleLongitude(const std::vector<TGroundPosition>& outline) {
    double x = 0, y = 0;
    for (const TGroundPosition& p : outline) {
        x += std::cos(p.longitude * std::numbers::pi / 180.0);
        y += std::sin(p.longitude * std::numbers::pi / 180.0);
    }
    return std::atan2(y, x) * 180.0 / std::numbers::pi;
}

// The boundary of a map area on the ground, a point every quarter degree or
// so (longitudes continuous across 180 degrees).
std::vector<TGroundPosition> AreaOutline(const TMapArea& area) {
    const double east = area.east > area.west ? area.east : area.east + 360.0;
    const auto steps = [](double span) { return std::max(8, static_cast<int>(std::ceil(span * 4))); };
    const int across = steps(east - area.west), down = steps(area.north - area.south);
    std::vector<TGroundPosition> outline;
    const auto add = [&](double latitude, double longitude) {
        outline.push_back({latitude, longitude > 180.0 ? longitude - 360.0 : longitude});
    };
    for (int k = 0; k < across; ++k) add(area.south, area.west + (east - area.west) * k / across);
    for (int k = 0; k < down; ++k) add(area.south + (area.north - area.south) * k / down, east);
    for (int k = 0; k < across; ++k) add(area.north, east - (east - area.west) * k / across);
    for (int k = 0; k < down; ++k) add(area.north - (area.north - area.south) * k / down, area.west);
    return outline;
}

// The middle meridian of a map area (that of its own span, which may go
// round the whole globe).
double MiddleLongitude(const TMapArea& area) {
    const double east = area.east > area.west ? area.east : area.east + 360.0;
    const double middle = 0.5 * (area.west + east);
    return middle > 180.0 ? middle - 360.0 : middle;
}

TMapProjection ProjectionFor(const TMapRequest& request,
                             const std::vector<TGroundPosition>& outline) {
    const double centre = request.area ? MiddleLongitude(*request.area) : MiddleLongitude(outline);
    double latitudes = 0;
    for (const TGroundPosition& p : outline)
        latitudes += p.latitude;
    const bool north = latitudes >= 0;
    switch (request.kind) {
    case TMapKind::kEquirect: return TMapProjection::Equirect(centre);
    case TMapKind::kMercator: return TMapProjection::Mercator(centre);
    case TMapKind::kPolar:
        // True scale at 70 N or 71 S, as the usual polar grids have it.
        return TMapProjection::PolarStereographic(north, north ? 70.0 : -71.0, centre);
    case TMapKind::kStation:
        if (!request.station)
            throw EMapError("a station map needs the station's position (the setting "
                            "StationPosition, \"latitude longitude\" in degrees)");
        return TMapProjection::AzimuthalEquidistant(request.station->latitude,
                                                    request.station->longitude);
    }
    return TMapProjection::Mercator(centre);
}

// Map metres per metre on the ground at a position, the geometric mean of
// the scales north and east (each the shorter of the steps to either side,
// so that a cylindrical map's own 180 degrees through the position does not
// count): a map pixel of as much ground there as a picture pixel; 0 where
// the projection has no point there.
double AreaScale(const TMapProjection& projection, const TGroundPosition& at) {
    constexpr double kStep = 0.01; // degrees
    constexpr double kRad = std::numbers::pi / 180.0;
    double x0, y0;
    if (!projection.Forward(at.latitude, at.longitude, x0, y0)) return 0;
    const auto shortest = [&](double dLat, double dLon) {
        double best = 1e300;
        for (const double side : {-1.0, 1.0}) {
            double x, y;
            if (projection.Forward(at.latitude + side * dLat, at.longitude + side * dLon, x, y))
                best = std::min(best, std::hypot(x - x0, y - y0));
        }
        return best;
    };
    const double north = shortest(kStep, 0) / (kMeanEarthRadius * kStep * kRad);
    // At a pole no step runs east.
    const double parallel = std::cos(at.latitude * kRad);
    const double east = parallel < 0.05 ? north
                                        : shortest(0, kStep) / (kMeanEarthRadius * parallel * kStep * kRad);
    const double scale = std::sqrt(north * east);
    return north < 1e300 && east < 1e300 && std::isfinite(scale) ? scale : 0;
}

// The map as an outline drawer sees it.
class TMapOnPicture : public TGeoProjection {
public:
    explicit TMapOnPicture(const TMapFrame& frame) : frame_(frame) {}
    bool GeoToPixel(float latitude, float longitude, int& column, int& line) const override {
        double c, l;
        if (!frame_.PixelOf(latitude, longitude, c, l)) return false;
        if (c < -0.5 || l < -0.5 || c > frame_.width - 0.5 || l > frame_.height - 0.5) return false;
        column = static_cast<int>(std::lround(c));
        line = static_cast<int>(std::lround(l));
        return true;
    }
    int PictureWidth() const override { return frame_.width; }

private:
    const TMapFrame& frame_;
};

// Grid lines every 10 degrees, or 5 where the map spans less than 30
// degrees of latitude.
double GridStep(const TMapFrame& frame) {
    double south = 90, north = -90;
    for (int y = 0; y < frame.height; y += std::max(1, frame.height / 16))
        for (int x = 0; x < frame.width; x += std::max(1, frame.width / 16)) {
            double latitude, longitude;
            if (!frame.projection.Inverse(frame.left + (x + 0.5) * frame.step,
                                          frame.top - (y + 0.5) * frame.step, latitude, longitude))
                continue;
            south = std::min(south, latitude);
            north = std::max(north, latitude);
        }
    return north - south < 30 ? 5.0 : 10.0;
}

std::string DegreesLabel(double value, char positive, char negative) {
    const long whole = std::lround(std::fabs(value));
    return std::to_string(whole) + (whole == 0 ? "" : std::string(1, value >= 0 ? positive : negative));
}

// A parallel or meridian as polylines through the map, broken where it
// leaves the map or the projection; its first and last visible points.
struct TGridLine {
    std::vector<std::vector<TCanvasPoint>> pieces;
};

TGridLine TraceGridLine(const TMapFrame& frame, bool parallel, double value) {
    TGridLine line;
    std::vector<TCanvasPoint> piece;
    const double from = parallel ? -180.0 : -89.9, to = parallel ? 180.0 : 89.9;
    const auto at = [&](double t, double& c, double& l) {
        const double latitude = parallel ? value : t, longitude = parallel ? t : value;
        return frame.PixelOf(latitude, longitude, c, l) && c >= 0 && l >= 0 &&
               c <= frame.width - 1 && l <= frame.height - 1;
    };
    const auto point = [](double c, double l) {
        return TCanvasPoint{static_cast<int>(std::lround(c)), static_cast<int>(std::lround(l))};
    };
    // Where the line crosses the map's edge between an outside and an
    // inside sample, so that it reaches the edge (and its label sits there)
    // however far apart the samples lie on a fine map.
    const auto edge = [&](double outside, double inside) {
        double c = 0, l = 0;
        for (int k = 0; k < 40; ++k) {
            const double middle = 0.5 * (outside + inside);
            double mc, ml;
            (at(middle, mc, ml) ? inside : outside) = middle;
        }
        at(inside, c, l);
        return point(c, l);
    };
    const auto add = [&](TCanvasPoint p) {
        if (piece.empty() || !(piece.back() == p)) piece.push_back(p);
    };
    const double step = 0.1;
    bool wasInside = false;
    for (double t = from; t <= to + 1e-9; t += step) {
        double c, l;
        const bool inside = at(t, c, l);
        if (inside) {
            const TCanvasPoint p = point(c, l);
            // A jump across the map (the far side of a wrap) starts a new piece.
            if (!piece.empty() && std::abs(p.x - piece.back().x) > frame.width / 2) {
                line.pieces.push_back(std::move(piece));
                piece.clear();
            }
            if (!wasInside && t > from) add(edge(t - step, t));
            add(p);
        } else if (!piece.empty()) {
            if (wasInside) add(edge(t, t - step));
            line.pieces.push_back(std::move(piece));
            piece.clear();
        }
        wasInside = inside;
    }
    if (!piece.empty()) line.pieces.push_back(std::move(piece));
    return line;
}

void DrawGraticule(Canvas& canvas, const TMapFrame& frame) {
    const double step = GridStep(frame);
    const TCanvasColour grid{160, 160, 160};
    canvas.SetPenColour(grid);
    canvas.SetPenWidth(1);
    canvas.SetFontColour({255, 255, 255});
    canvas.SetBrushStyle(TBrushStyle::kClear);
    for (const bool parallel : {true, false}) {
        const double first = parallel ? -90.0 + step : -180.0, last = parallel ? 90.0 - step : 180.0 - step;
        for (double value = first; value <= last + 1e-9; value += step) {
            const TGridLine line = TraceGridLine(frame, parallel, value);
            for (const auto& piece : line.pieces) {
                canvas.Polyline(piece);
                // Labelled where the line meets the map's left or bottom edge.
                // Parallels run west to east, meridians south to north.
                const TCanvasPoint& end = piece.front();
                const bool atEdge = parallel ? end.x <= 2 : end.y >= frame.height - 3;
                if (!atEdge || !canvas.HasFont()) continue;
                const std::string label =
                    parallel ? DegreesLabel(value, 'N', 'S') : DegreesLabel(value, 'E', 'W');
                const TCanvasSize size = canvas.TextExtent(label);
                const int x = parallel ? 3 : std::clamp(end.x + 3, 0, std::max(0, frame.width - size.width));
                const int y = parallel ? std::clamp(end.y - size.height - 1, 0, std::max(0, frame.height - size.height))
                                       : frame.height - size.height - 2;
                canvas.TextOut(x, y, label);
            }
        }
    }
}

void DrawCaption(Canvas& canvas, const std::string& caption, int width) {
    if (caption.empty() || !canvas.HasFont()) return;
    const TCanvasSize size = canvas.TextExtent(caption);
    canvas.SetBrushColour({0, 0, 0});
    canvas.SetBrushStyle(TBrushStyle::kSolid);
    canvas.SetPenColour({0, 0, 0});
    // A black band under the text, so that it reads on any picture.
    for (int y = 0; y < size.height + 6; ++y) {
        const TCanvasPoint band[2] = {{0, y}, {std::min(width - 1, size.width + 8), y}};
        canvas.Polyline(band);
    }
    canvas.SetFontColour({255, 255, 255});
    canvas.TextOut(4, 3, caption);
}

} // namespace

namespace {

// A number with a decimal point whatever the locale ("12.5", "-3", "+1e3");
// nullopt for anything else, infinities and NaN included.
std::optional<double> NumberOf(std::string_view word) {
    if (!word.empty() && word.front() == '+') word.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (word.empty() || error != std::errc() || end != word.data() + word.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

std::optional<TMapArea> MapAreaOfSetting(const std::string& text) {
    std::string spaced = text;
    std::replace(spaced.begin(), spaced.end(), ',', ' ');
    std::istringstream in(spaced);
    std::vector<double> values;
    std::string word;
    while (in >> word) {
        const std::optional<double> value = NumberOf(word);
        if (!value)
            throw EMapError("the map area \"" + text + "\" is not four numbers (south north west east, in degrees)");
        values.push_back(*value);
    }
    if (values.empty()) return std::nullopt;
    if (values.size() != 4)
        throw EMapError("the map area \"" + text + "\" is not four numbers (south north west east, in degrees)");
    const TMapArea area{values[0], values[1], values[2], values[3]};
    if (!(area.south >= -90 && area.north <= 90 && area.south < area.north))
        throw EMapError("the map area \"" + text + "\" needs -90 <= south < north <= 90 degrees");
    if (!(std::fabs(area.west) <= 180 && std::fabs(area.east) <= 180 && area.west != area.east))
        throw EMapError("the map area \"" + text +
                        "\" needs west and east from -180 to 180 degrees, not equal");
    return area;
}

std::string MapAreaText(const TMapArea& area) {
    return FormatText("%g", area.south) + " to " + FormatText("%g", area.north) + " degrees of latitude, " +
           FormatText("%g", area.west) + " to " + FormatText("%g", area.east) + " of longitude";
}

double MapResolutionOfSetting(const std::string& text) {
    std::istringstream in(text);
    std::string word, rest;
    if (!(in >> word)) return 0; // empty or blank
    const std::optional<double> value = NumberOf(word);
    if (!value || (in >> rest))
        throw EMapError("the map resolution \"" + text + "\" is not a number of metres a pixel");
    return *value;
}

std::optional<TMapKind> MapKindOfName(const std::string& name) {
    const std::string lower = LowerAscii(name);
    if (lower == "equirect") return TMapKind::kEquirect;
    if (lower == "mercator") return TMapKind::kMercator;
    if (lower == "polar") return TMapKind::kPolar;
    if (lower == "station") return TMapKind::kStation;
    return std::nullopt;
}

const char* MapKindName(TMapKind kind) {
    switch (kind) {
    case TMapKind::kEquirect: return "equirect";
    case TMapKind::kMercator: return "mercator";
    case TMapKind::kPolar: return "polar";
    case TMapKind::kStation: return "station";
    }
    return "mercator";
}

bool TMapFrame::PixelOf(double latitude, double longitude, double& column, double& line) const {
    double x, y;
    if (!projection.Forward(latitude, longitude, x, y)) return false;
    column = (x - left) / step - 0.5;
    line = (top - y) / step - 0.5;
    return true;
}

TMapFrame MakeMapGeometry(const TMapRequest& request,
                          const std::vector<std::vector<TGroundPosition>>& outlines,
                          const TPictureSpacing& spacing) {
    if (request.metresPerPixel != 0 &&
        !(request.metresPerPixel >= kFinestMapMetres && request.metresPerPixel <= kCoarsestMapMetres))
        throw EMapError("a map resolution of " + FormatText("%g", request.metresPerPixel) +
                        " m a pixel is outside " + FormatText("%g", kFinestMapMetres) + " to " +
                        FormatText("%g", kCoarsestMapMetres) + " m");
    std::vector<TGroundPosition> all;
    for (const auto& outline : outlines) {
        if (outline.size() < 3) throw EMapError("a pass's outline on the ground is not known");
        all.insert(all.end(), outline.begin(), outline.end());
    }
    if (all.empty()) throw EMapError("no pass to map");
    TMapFrame frame;
    // A fixed area is mapped whole; else the passes' footprint.
    const std::vector<TGroundPosition> area =
        request.area ? AreaOutline(*request.area) : std::vector<TGroundPosition>{};
    const std::vector<TGroundPosition>& extent = request.area ? area : all;
    frame.projection = ProjectionFor(request, extent);
    double west = 1e300, east = -1e300, south = 1e300, north = -1e300;
    std::size_t placed = 0;
    for (const TGroundPosition& p : extent) {
        double x, y;
        if (!frame.projection.Forward(p.latitude, p.longitude, x, y)) continue;
        ++placed;
        west = std::min(west, x);
        east = std::max(east, x);
        south = std::min(south, y);
        north = std::max(north, y);
    }
    if (request.area && placed < extent.size())
        throw EMapError("the map area (" + MapAreaText(*request.area) + ") does not lie wholly on the " +
                        frame.projection.Name() + " map");
    const TMapKind kind = frame.projection.Kind();
    if (request.area && (kind == TMapKind::kEquirect || kind == TMapKind::kMercator)) {
        // A cylindrical map's x grows evenly with the longitude from the
        // middle meridian: the area's edges half its span either side
        // (exactly, where sampled edges of an area round the whole globe
        // would meet at one meridian).
        const TMapArea& a = *request.area;
        const double centre = MiddleLongitude(a);
        const double span = (a.east > a.west ? a.east : a.east + 360.0) - a.west;
        double x0, xWest, xEast, y;
        frame.projection.Forward(a.south, centre, x0, south);
        frame.projection.Forward(a.north, centre, x0, north);
        frame.projection.Forward(a.south, centre - span / 4, xWest, y);
        frame.projection.Forward(a.south, centre + span / 4, xEast, y);
        west = 2 * xWest - x0;
        east = 2 * xEast - x0;
    }
    if (placed < extent.size() / 2)
        throw EMapError("the pass does not lie on the " + frame.projection.Name() + " map");
    // About the picture's own resolution: its spacing on the ground times
    // the map's scale there, so that a map pixel covers as much ground as a
    // picture pixel (on a conformal map as wide and as high).
    double step = request.metresPerPixel;
    if (step == 0) step = spacing.metres * AreaScale(frame.projection, spacing.middle);
    if (!(step > 0)) throw EMapError("the pass spans no ground on the map");
    frame.step = step;
    const double columns = std::ceil((east - west) / frame.step);
    const double rows = std::ceil((north - south) / frame.step);
    if (columns * rows > static_cast<double>(kLargestMapPixels))
        throw EMapError("the map would be " + FormatText("%.0f", columns) + " x " +
                        FormatText("%.0f", rows) + " pixels, more than the " +
                        std::to_string(kLargestMapPixels) + " a map may have (a coarser MapResolution, "
                        "metres a pixel, makes it smaller)");
    frame.left = west;
    frame.top = north;
    frame.width = std::max(1, static_cast<int>(columns));
    frame.height = std::max(1, static_cast<int>(rows));
    return frame;
}

TGroundMap MapToPicture(const TMapFrame& frame,
                        const TGroundToPicture& place,
                        int pictureWidth,
                        int pictureHeight,
                        const std::vector<TGroundPosition>& outline) {
    // The picture's outline on the map: its cells show it however coarse
    // the map is.
    std::vector<std::pair<double, double>> edge;
    for (const TGroundPosition& p : outline) {
        double c, l;
        if (frame.PixelOf(p.latitude, p.longitude, c, l)) edge.emplace_back(c, l);
    }
    const TMapProjection projection = frame.projection;
    const double left = frame.left, top = frame.top, step = frame.step;
    const auto inverse = [projection, left, top, step](double x, double y, double& latitude,
                                                       double& longitude) {
        return projection.Inverse(left + (x + 0.5) * step, top - (y + 0.5) * step, latitude,
                                  longitude);
    };
    const auto build = [&](const TGridToGround& gridToGround) {
        return TGroundMap::Build(frame.width, frame.height, gridToGround, place, pictureWidth,
                                 pictureHeight, 0.05, TGroundMap::kStoredExactPixels, edge);
    };
    if (projection.Kind() != TMapKind::kEquirect && projection.Kind() != TMapKind::kMercator)
        return build(inverse);
    // On a cylindrical map the latitude follows the row alone and the
    // longitude the column alone: each is worked out once per row or column
    // (the same numbers the whole inverse gives; the lattice reaches a cell
    // beyond the grid's edge). The frame's maps have no false origin, so the
    // central meridian (x 0) and the equator (y 0) lie on every one of them.
    struct TAxis {
        std::vector<double> value;
        std::vector<unsigned char> valid;
    };
    constexpr int kBeyond = 64;
    auto rows = std::make_shared<TAxis>(), columns = std::make_shared<TAxis>();
    for (int y = 0; y < frame.height + kBeyond; ++y) {
        double latitude = 0, longitude;
        rows->valid.push_back(projection.Inverse(0.0, top - (y + 0.5) * step, latitude, longitude));
        rows->value.push_back(latitude);
    }
    for (int x = 0; x < frame.width + kBeyond; ++x) {
        double latitude, longitude = 0;
        columns->valid.push_back(projection.Inverse(left + (x + 0.5) * step, 0.0, latitude, longitude));
        columns->value.push_back(longitude);
    }
    return build(
        [inverse, rows, columns](double x, double y, double& latitude, double& longitude) {
            const auto column = static_cast<std::size_t>(x), row = static_cast<std::size_t>(y);
            if (x < 0 || y < 0 || x != static_cast<double>(column) || y != static_cast<double>(row) ||
                column >= columns->value.size() || row >= rows->value.size())
                return inverse(x, y, latitude, longitude);
            latitude = rows->value[row];
            longitude = columns->value[column];
            return rows->valid[row] && columns->valid[column];
        });
}

TMapFrame MakeMapFrame(const TMapRequest& request,
                       const std::vector<TGroundControlPoint>& points,
                       const TGroundToPicture& place,
                       int pictureWidth,
                       int pictureHeight) {
    std::vector<TGroundPosition> outline =
        PictureOutlineOnGround(points, place, pictureWidth, pictureHeight);
    if (outline.size() < 3) throw EMapError("the pass's outline on the ground is not known");
    TMapFrame frame = MakeMapGeometry(
        request, {outline}, PictureSpacingOnGround(points, place, pictureWidth, pictureHeight));
    frame.map = MapToPicture(frame, place, pictureWidth, pictureHeight, outline);
    if (request.area && !frame.map.ShowsPicture())
        throw EMapError("the pass does not cover the map area (" + MapAreaText(*request.area) + ")");
    return frame;
}

TExtBitmap RenderMap(const TMapFrame& frame, const TExtBitmap& product, const TMapDrawing& drawing) {
    TExtBitmap map;
    RenderMap(frame, product, drawing, map);
    return map;
}

void RenderMap(const TMapFrame& frame, const TExtBitmap& product, const TMapDrawing& drawing,
               TExtBitmap& map) {
    if (map.Width() != frame.width || map.Height() != frame.height ||
        map.PixelFormat() != TPixelFormat::pf24bit)
        map.Reset(frame.width, frame.height, TPixelFormat::pf24bit);
    const bool grey = product.PixelFormat() == TPixelFormat::pf8bit;
    ParallelRows(frame.height, [&](int begin, int end) {
        std::vector<float> columns(static_cast<std::size_t>(frame.width));
        std::vector<float> lines(static_cast<std::size_t>(frame.width));
        std::vector<std::uint8_t> samples(static_cast<std::size_t>(frame.width));
        for (int y = begin; y < end; ++y) {
            frame.map.Row(y, columns.data(), lines.data());
            std::uint8_t* row = map.ScanLine(y);
            if (!grey) {
                SampleRow(product, columns.data(), lines.data(), frame.width, row,
                          TResampling::kBilinear, false);
                continue;
            }
            SampleRow(product, columns.data(), lines.data(), frame.width, samples.data(),
                      TResampling::kNearest, false);
            for (int x = 0; x < frame.width; ++x)
                row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = samples[static_cast<std::size_t>(x)];
        }
    });
    DrawOnMap(map, frame, drawing);
}

void DrawOnMap(TExtBitmap& map, const TMapFrame& frame, const TMapDrawing& drawing) {
    if (!drawing.canvases) return;
    std::unique_ptr<Canvas> canvas =
        drawing.canvases->CanvasFor({map.ScanLine(0), map.Width(), map.Height(), map.RowBytes()});
    DrawGraticule(*canvas, frame);
    const TMapOnPicture onMap(frame);
    if (drawing.outlines && drawing.outlines->Count() > 0) {
        canvas->SetPenColour(drawing.outlineColour);
        canvas->SetPenWidth(1);
        const TGeoProjection* before = drawing.outlines->Mapping;
        drawing.outlines->Mapping = &onMap;
        drawing.outlines->DrawOutlines(*canvas, 0, 0);
        if (drawing.lakes) DrawLakeShores(*canvas, *drawing.lakes, onMap, 0, 0, std::nullopt);
        if (drawing.stations) drawing.outlines->DrawStations(*canvas, 0, *drawing.stations, 0);
        drawing.outlines->Mapping = before;
    } else if (drawing.lakes) {
        canvas->SetPenColour(drawing.outlineColour);
        canvas->SetPenWidth(1);
        DrawLakeShores(*canvas, *drawing.lakes, onMap, 0, 0, std::nullopt);
    }
    DrawCaption(*canvas, drawing.caption, frame.width);
}

} // namespace kestrava
