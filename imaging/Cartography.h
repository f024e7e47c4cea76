// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Country outlines and station markers for the boundary overlay: TCartogList
// holds polylines in geographic coordinates, read from "Countries.dat" records
// or from GSHHS, GPX, KML and GeoJSON files, and draws them and the station
// list through a projection (TGeoProjection) onto a Canvas.
//
// Readers never throw: a damaged file yields the segments read before the
// damage, and no reader looks at a byte outside the file.

#include "imaging/GeoProjection.h"
#include "platform/Canvas.h"
#include "platform/MessageSink.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrava {

// A point of an outline: longitude then latitude, degrees, east and north
// positive.
struct TOutlinePoint {
    float longitude = 0.0f;
    float latitude = 0.0f;
    friend bool operator==(const TOutlinePoint&, const TOutlinePoint&) = default;
};

// A latitude/longitude box, degrees. west > east means the box crosses the
// 180-degree meridian (it holds the longitudes from west up to 180 and from
// -180 up to east).
struct TGeoBounds {
    float south = 0.0f;
    float north = 0.0f;
    float west = 0.0f;
    float east = 0.0f;
    // True when the boxes share at least a point.
    bool Meets(const TGeoBounds& other) const;
};

// The box of a set of positions close together along a pass (its located
// grid), for DrawOutlines to skip the segments that cannot meet the pass.
// Across the 180-degree meridian when that gives the narrower box; every
// longitude when the box reaches a pole.
class TBoundsBuilder {
public:
    // Degrees; non-finite positions are left out.
    void Add(float latitude, float longitude);
    bool Empty() const { return count_ == 0; }
    // The box widened by marginKm on every side: the latitudes by that
    // distance (limited to +-90), the longitudes by it at the box's latitude
    // farthest from the equator. All zero when nothing was added.
    TGeoBounds Bounds(float marginKm) const;

private:
    long count_ = 0;
    float south_ = 90.0f, north_ = -90.0f;
    float west_ = 180.0f, east_ = -180.0f;            // longitudes as given
    float westShifted_ = 360.0f, eastShifted_ = 0.0f; // longitudes in [0, 360)
};

// The ground near a pass, tighter than one box for a pass that runs slanted
// across the meridians: for every band of latitude one longitude box that
// holds the points added within the margin of that band. For DrawOutlines
// and the lake shores to skip the pieces of a long line that cannot meet
// the pass.
class TGeoFootprint {
public:
    // Degrees; non-finite positions are left out.
    void Add(float latitude, float longitude);
    // Fixes the bands: every position within marginDegrees of latitude, and
    // marginDegrees / cos(latitude) of longitude, of a point added lies in a
    // band's box. Bands that come within 10 degrees of a pole take every
    // longitude.
    void Finish(float marginDegrees);
    // True when the box may hold a position of the footprint (always before
    // Finish, or with nothing added).
    bool Meets(const TGeoBounds& box) const;

private:
    static constexpr float kBandDegrees = 1.0f;
    static constexpr int kBands = 180;
    bool reference_ = false;
    float referenceLongitude_ = 0.0f;
    // Longitudes unwrapped about the first point, per band of the points.
    std::vector<float> west_ = std::vector<float>(kBands, 1e9f);
    std::vector<float> east_ = std::vector<float>(kBands, -1e9f);
    std::vector<TGeoBounds> boxes_; // per band after Finish; empty band: none
    std::vector<bool> used_;
    bool finished_ = false;
};

// One polyline of the outline data.
class TLineSegment {
public:
    TLineSegment() = default;
    TLineSegment(std::uint8_t kind, std::vector<TOutlinePoint> points);

    int Count() const { return static_cast<int>(Points.size()); }
    // Drawing class: 0, 1, 4, 5, 8 and 9 are drawn, every other kind is not.
    // 1 for everything not read from a "Countries.dat" file.
    std::uint8_t Kind = 1;
    std::vector<TOutlinePoint> Points;
    // The smallest box that holds every point (all zero without points); kept
    // so that the drawer can skip segments far from the picture.
    TGeoBounds Bounds;
    // Whether the drawer closes the segment back to its first point: as the
    // list's CloseSegments says (kAsList), or as the file it came from says,
    // so that the files of one list can differ.
    enum TClosing : std::uint8_t { kAsList, kClosed, kOpen };
    TClosing Closing = kAsList;
};

// One usable line of "Stations.dat": marker,label,longitude,latitude[,direction].
struct TStation {
    char marker = 0;             // first character of field 0; 0 when it is empty
    std::string label;           // may be empty
    float longitude = 0.0f;      // degrees, east positive
    float latitude = 0.0f;       // degrees, north positive
    std::string direction = "S"; // N NE E SE S SW W NW (upper case)
};

// Fields of a comma-separated line: separated by commas and, outside double
// quotes, by blanks; a quoted field may hold blanks and commas, "" in it is
// one double quote.
std::vector<std::string> SplitCommaText(std::string_view line);

// The station of a line; nothing for a "#" line, fewer than 4 fields or a
// longitude or latitude that is not a finite number ("." as decimal point).
// An unknown direction becomes "S".
std::optional<TStation> ParseStationLine(std::string_view line);

inline constexpr const char* kCountriesFileName = "Countries.dat";
// Caption of the box the KML reader shows for a coordinate pair it cannot read.
inline constexpr const char* kBadPairCaption = "Kestrava";
inline constexpr const char* kBadPairText = "Bad pair: ";
// Polylines handed to the canvas hold at most this many points.
inline constexpr int kMaxPolylinePoints = 16000;
// GeoJSON nested deeper than this is not read (the parser and the walk over
// the document stay far from the stack's end).
inline constexpr int kMaxGeoJsonDepth = 64;
// Colours of the station markers and of the halo around their labels.
inline constexpr TCanvasColour kStationColour{255, 255, 0};
inline constexpr TCanvasColour kStationHaloColour{2, 10, 2};
inline constexpr int kStationPenWidth = 3;

class TCartogList {
public:
    // Empty, CloseSegments set. DefaultFile is the first of
    // folder / "Countries.dat" that exists, for the folders in order (the
    // companion tracking program's folder, then the program's own), or empty.
    explicit TCartogList(const std::vector<std::filesystem::path>& folders = {});

    // --- The list -----------------------------------------------------------
    int Count() const { return static_cast<int>(segments_.size()); }
    const TLineSegment& Segment(int index) const {
        return segments_[static_cast<std::size_t>(index)];
    }
    const std::vector<TLineSegment>& Segments() const { return segments_; }
    void Clear();
    void AddSegment(TLineSegment segment);

    // --- Loading ------------------------------------------------------------
    // Clears the list, then loads each file of the "|"-separated list in turn.
    void LoadFromList(const std::string& fileList);
    // Loads one file, the reader chosen by its first 4 bytes and its
    // extension: 4 zero bytes = GSHHS; "# -b" = ignored; else ".GPX", ".KML",
    // ".GEOJSON" (and ".JSON" holding GeoJSON) by extension in any letter
    // case, any other = Countries.dat records. Files of 3 bytes or fewer, and
    // files that cannot be read, load nothing. Never reports an error: why a
    // file could not be read is kept in ReadProblem.
    void LoadOutlineFile(const std::filesystem::path& file);
    // Loads one more file on top of what the list holds, whatever its form
    // (one of the Countries.dat form adds its records rather than replacing
    // the list); the number of segments it gave. Why it gave none is in
    // ReadProblem when it could not be read.
    int AddOutlineFile(const std::filesystem::path& file);

    // The readers, on the bytes of a whole file.
    // Countries.dat: records of int32 n, uint8 kind, n pairs of int16
    // longitude, latitude in minutes of arc (little-endian). Clears the list
    // first. A negative n or a record cut short ends reading.
    void ReadCountryRecords(std::span<const std::uint8_t> bytes);
    // GSHHS shorelines and borders, little- or big-endian, headers of 44, 40
    // or 36 bytes; points int32 micro-degrees. Keeps levels 1, 3, 6 and level
    // 2 with an area of at least 100; kind 1.
    void ReadShorelineRecords(std::span<const std::uint8_t> bytes);
    // GPX: one segment for each <trkseg> with points; a point must be on one
    // line with its "<trkpt " tag.
    void ReadGpxTracks(std::span<const std::uint8_t> bytes);
    // KML: one segment for each "coordinates" element with points. A piece
    // whose numbers do not convert is shown as "Bad pair: " + piece through
    // Messages (when set) and skipped. A document that does not parse loads
    // nothing.
    void ReadKmlDocument(std::span<const std::uint8_t> bytes);
    // GeoJSON: LineString, MultiLineString, Polygon and MultiPolygon
    // geometries, also inside Feature, FeatureCollection and
    // GeometryCollection; one segment of kind 1 for each line or ring.
    // Returns false when the text is not a GeoJSON document (nothing loaded).
    bool ReadGeoJson(std::span<const std::uint8_t> bytes);

    // --- Drawing ------------------------------------------------------------
    // Draws every segment of kind 0, 1, 4, 5, 8 or 9 through Mapping with the
    // canvas's current pen, each point at (column + dx, line - dy); a jump of
    // more than the break distance, or a point off the picture, starts a new
    // line; with CloseSegments each segment is closed back to its first
    // visible point. Does nothing without Mapping. When `within` is given,
    // segments whose bounds do not meet it are skipped without projecting a
    // point of them: it must hold every position that maps onto the picture.
    // A footprint, when given, must hold those positions too: the pieces of
    // a long segment outside it are not projected either, and break the line
    // as points off the picture do.
    void DrawOutlines(Canvas& canvas,
                      int dx,
                      int dy,
                      const std::optional<TGeoBounds>& within = std::nullopt,
                      const TGeoFootprint* footprint = nullptr) const;
    // Draws the marker and label of every usable station line (see
    // ParseStationLine) in yellow with a 3-pixel pen. Needs Mapping.
    void DrawStations(Canvas& canvas,
                      int dx,
                      const std::vector<std::string>& stationLines,
                      int dy) const;
    // One station at (column + dx, line - dy); nothing when it does not map.
    // Canvas pen, brush and font colour are as before afterwards. A label is
    // not written when the canvas has no font.
    void DrawStation(Canvas& canvas,
                     int dx,
                     int dy,
                     const TStation& station,
                     TCanvasColour colour,
                     int penWidth) const;

    // --- State --------------------------------------------------------------
    const TGeoProjection* Mapping = nullptr; // not owned; set before drawing
    std::string DefaultFile;
    // Why the last file LoadOutlineFile could not read was unreadable (the
    // file's name and the system's reason); empty when every file was read.
    std::string ReadProblem;
    int MaxPoints = 0; // largest Count of any segment added
    bool CloseSegments = true;
    // Where the KML reader shows "Bad pair: " boxes; none when null.
    MessageSink* Messages = nullptr;

private:
    void DrawRun(Canvas& canvas, std::span<const TCanvasPoint> run) const;

    std::vector<TLineSegment> segments_;
};

} // namespace kestrava
