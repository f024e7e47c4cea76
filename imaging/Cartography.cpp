// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/Cartography.h"

#include "platform/FileIO.h"
#include "platform/Text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#include <system_error>

namespace kestrava {

namespace {

// --- Numbers in text ("." as decimal point whatever the locale) -------------

std::optional<double> ParseReal(std::string_view text) {
    // The trimmed string must outlive digits, which is only a view into it, so it is kept in a
    // named local for the whole function.
    const std::string trimmed = TrimBlanks(text);
    std::string_view digits = trimmed;
    // std::from_chars accepts a leading minus but no plus, so one plus is stripped by hand. The
    // second test stops "+-5" from being read as -5 once its plus is gone.
    if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);
        if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) return {};
    }
    if (digits.empty()) return {};
    double value = 0.0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The whole text has to be consumed: "12.5abc" stops at the letter and gives nothing, rather
    // than 12.5.
    if (error != std::errc() || end != digits.data() + digits.size()) return {};
    // std::from_chars also understands "inf" and "nan", which are no use as coordinates.
    if (!std::isfinite(value)) return {};
    return value;
}

// A real that is still finite in single precision.
std::optional<float> ParseFloat(std::string_view text) {
    const std::optional<double> value = ParseReal(text);
    if (!value) return {};
    // A text such as 1e39 passes ParseReal but lies beyond the largest float, about 3.4e38, so
    // finiteness is tested again after narrowing.
    const auto single = static_cast<float>(*value);
    if (!std::isfinite(single)) return {};
    return single;
}

// --- Bytes -----------------------------------------------------------------

std::uint32_t ReadUint32Le(std::span<const std::uint8_t> bytes, std::size_t offset) {
    // Each byte is widened to an unsigned 32-bit value before the shift. A plain byte would be
    // promoted to signed int, and 0x80 or more shifted by 24 would run into the sign bit. The
    // caller must make sure that four bytes exist from offset on.
    return static_cast<std::uint32_t>(bytes[offset]) |
           static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
           static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

// Reads the bytes in little-endian order and reverses them on request. The bytes 00 00 03 E8 are
// first read as 0xE8030000 and, with bigEndian set, come back as 0x000003E8, which is 1000.
std::uint32_t ReadUint32(std::span<const std::uint8_t> bytes, std::size_t offset, bool bigEndian) {
    const std::uint32_t value = ReadUint32Le(bytes, offset);
    if (!bigEndian) return value;
    return (value >> 24) | ((value >> 8) & 0x0000FF00u) | ((value << 8) & 0x00FF0000u) |
           (value << 24);
}

// The two bytes are joined as unsigned and only then taken as signed, so FF FF gives -1. Two bytes
// must be present from offset on.
std::int16_t ReadInt16Le(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[offset]) |
                                     static_cast<std::uint16_t>(bytes[offset + 1]) << 8);
}

// --- Longitude intervals of a box --------------------------------------------

struct TInterval {
    double low;
    double high;
};

// The longitudes of a box as at most two intervals within [-180, 180].
int LongitudeIntervals(double west, double east, std::array<TInterval, 2>& out) {
    // West greater than east means that the box crosses the 180-degree meridian. From 170 to -170
    // becomes 170 to 190, which is later split into 170 to 180 and -180 to -170.
    if (west > east) east += 360.0;
    if (east - west >= 360.0) {
        out[0] = {-180.0, 180.0};
        return 1;
    }
    // Moves west into [-180, 180) by whole turns and takes east along, so the width is unchanged.
    // A box from 190 to 200 becomes -170 to -160.
    const double shift = -360.0 * std::floor((west + 180.0) / 360.0);
    west += shift;
    east += shift;
    if (east <= 180.0) {
        out[0] = {west, east};
        return 1;
    }
    out[0] = {west, 180.0};
    out[1] = {-180.0, east - 360.0};
    return 2;
}

// Takes plain minima and maxima with no regard to the 180-degree meridian. Points at 179 and -179
// give a box from -179 to 179, far wider than the short way round but still holding both points.
// An empty list gives a default box.
TGeoBounds BoundsOf(const std::vector<TOutlinePoint>& points) {
    if (points.empty()) return {};
    TGeoBounds bounds{
        points[0].latitude, points[0].latitude, points[0].longitude, points[0].longitude};
    for (const TOutlinePoint& p : points) {
        bounds.south = std::min(bounds.south, p.latitude);
        bounds.north = std::max(bounds.north, p.latitude);
        bounds.west = std::min(bounds.west, p.longitude);
        bounds.east = std::max(bounds.east, p.longitude);
    }
    return bounds;
}

// --- GeoJSON -----------------------------------------------------------------

using nlohmann::json;

// Whether the arrays and objects of a JSON text nest no deeper than most
// (brackets within strings do not count).
bool NestingWithin(std::span<const std::uint8_t> text, int most) {
    // Counts brackets without parsing. With most at 2, the text "[[[" fails at its third bracket.
    // Malformed text may pass here, since pairs are not matched; the parser that runs afterwards
    // rejects it.
    int depth = 0;
    bool inString = false, escaped = false;
    for (const std::uint8_t c : text) {
        if (inString) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string and a bracket behind it is not counted.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > most) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

// GeoJSON puts longitude before latitude. Further numbers, such as an altitude, are ignored. The
// type tests come first because get<double>() throws on an element that is not a number.
std::optional<TOutlinePoint> GeoJsonPosition(const json& position) {
    if (!position.is_array() || position.size() < 2) return {};
    if (!position[0].is_number() || !position[1].is_number()) return {};
    const auto longitude = static_cast<float>(position[0].get<double>());
    const auto latitude = static_cast<float>(position[1].get<double>());
    if (!std::isfinite(longitude) || !std::isfinite(latitude)) return {};
    return TOutlinePoint{longitude, latitude};
}

// Positions that cannot be read are left out and their neighbours become joined directly; a line
// with no usable position adds no segment. Kind 1 is among the kinds DrawOutlines draws, as it
// ignores the lowest bit.
void AddGeoJsonLine(const json& line, TCartogList& list) {
    if (!line.is_array()) return;
    std::vector<TOutlinePoint> points;
    points.reserve(line.size());
    for (const json& position : line)
        if (const auto point = GeoJsonPosition(position)) points.push_back(*point);
    if (!points.empty()) list.AddSegment(TLineSegment(1, std::move(points)));
}

// The result points into the JSON document, so it is valid only while that document lives and is
// not changed. Null stands both for a missing member and for a node that is not an object.
const json* Member(const json& object, const char* name) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

std::string TypeOf(const json& object) {
    const json* type = Member(object, "type");
    return type && type->is_string() ? type->get<std::string>() : std::string();
}

// ReadGeoJson uses this on the top-level node to tell GeoJSON from other JSON. The list includes
// Point and MultiPoint, so a document holding only those is accepted although WalkGeoJson draws no
// line from them.
bool IsGeoJsonType(const std::string& type) {
    static constexpr std::array<const char*, 9> kTypes = {"FeatureCollection",
                                                          "Feature",
                                                          "GeometryCollection",
                                                          "Point",
                                                          "MultiPoint",
                                                          "LineString",
                                                          "MultiLineString",
                                                          "Polygon",
                                                          "MultiPolygon"};
    return std::any_of(kTypes.begin(), kTypes.end(), [&](const char* t) { return type == t; });
}

// The walk goes no deeper than the document, which the parser limited.
void WalkGeoJson(const json& node, TCartogList& list) {
    const std::string type = TypeOf(node);
    const json* children = nullptr;
    if (type == "FeatureCollection") children = Member(node, "features");
    if (type == "GeometryCollection") children = Member(node, "geometries");
    // Collections are walked child by child in document order, and they return here so that a
    // coordinates member beside the children is not read as well.
    if (children) {
        if (children->is_array())
            for (const json& child : *children)
                WalkGeoJson(child, list);
        return;
    }
    if (type == "Feature") {
        if (const json* geometry = Member(node, "geometry")) WalkGeoJson(*geometry, list);
        return;
    }
    const json* coordinates = Member(node, "coordinates");
    if (!coordinates || !coordinates->is_array()) return;
    // Each type nests its coordinates one array deeper than the one before: a line is a list of
    // positions, a polygon a list of rings, a multipolygon a list of polygons. Each line or ring
    // ends up as a segment of its own, holes included.
    if (type == "LineString") {
        AddGeoJsonLine(*coordinates, list);
    } else if (type == "MultiLineString" || type == "Polygon") {
        for (const json& line : *coordinates)
            AddGeoJsonLine(line, list);
    } else if (type == "MultiPolygon") {
        for (const json& polygon : *coordinates)
            if (polygon.is_array())
                for (const json& ring : polygon)
                    AddGeoJsonLine(ring, list);
    }
}

} // namespace

// --- Bounds ------------------------------------------------------------------

bool TGeoBounds::Meets(const TGeoBounds& other) const {
    // Latitude is the cheap test and needs no wrapping. Boxes that merely touch count as meeting,
    // here and in the longitude test below.
    if (other.north < south || other.south > north) return false;
    std::array<TInterval, 2> mine{}, theirs{};
    const int myCount = LongitudeIntervals(west, east, mine);
    const int theirCount = LongitudeIntervals(other.west, other.east, theirs);
    // Either box may be split in two at the 180-degree meridian, so up to four pairs are compared.
    // A box from 170 to -170 meets one from 175 to 178 through its first part, 170 to 180.
    for (int i = 0; i < myCount; ++i)
        for (int j = 0; j < theirCount; ++j)
            if (mine[i].low <= theirs[j].high && theirs[j].low <= mine[i].high) return true;
    return false;
}

// Collects the west and east extremes of each latitude band, measured from the longitude of the
// first point. Points that are not finite, and points arriving after Finish, are ignored.
void TGeoFootprint::Add(float latitude, float longitude) {
    if (!std::isfinite(latitude) || !std::isfinite(longitude) || finished_) return;
    if (!reference_) {
        reference_ = true;
        referenceLongitude_ = longitude;
    }
    float relative = longitude - referenceLongitude_;
    // Brings the difference into -180 to 180 so that a track over the 180-degree meridian stays in
    // one piece. With the reference at 179, a point at -179 differs by -358, which becomes 2.
    relative -= 360.0f * std::round(relative / 360.0f);
    // Latitude 90 would fall just past the last band, so the index is clamped into the array.
    const int band = std::clamp(
        static_cast<int>(std::floor((latitude + 90.0f) / kBandDegrees)), 0, kBands - 1);
    west_[static_cast<std::size_t>(band)] = std::min(west_[static_cast<std::size_t>(band)], relative);
    east_[static_cast<std::size_t>(band)] = std::max(east_[static_cast<std::size_t>(band)], relative);
}

// Turns the collected extremes into one box per band, widened by the margin. It works once;
// without a single point it leaves finished_ false, so Meets goes on answering true.
void TGeoFootprint::Finish(float marginDegrees) {
    if (finished_ || !reference_) return;
    finished_ = true;
    boxes_.assign(kBands, TGeoBounds{});
    used_.assign(kBands, false);
    // A point of band j reaches the bands whose latitudes lie within the
    // margin of band j's.
    const int reach = static_cast<int>(std::ceil(marginDegrees / kBandDegrees)) + 1;
    const auto wrap = [](float longitude) {
        return longitude - 360.0f * std::floor((longitude + 180.0f) / 360.0f);
    };
    for (int i = 0; i < kBands; ++i) {
        // Starting with west far above east makes "no points in reach" recognisable: if none of
        // the neighbouring bands held a point, west stays greater than east and the band remains
        // unused.
        float west = 1e9f, east = -1e9f;
        const int from = std::max(0, i - reach), to = std::min(kBands - 1, i + reach);
        for (int j = from; j <= to; ++j) {
            west = std::min(west, west_[static_cast<std::size_t>(j)]);
            east = std::max(east, east_[static_cast<std::size_t>(j)]);
        }
        if (west > east) continue;
        TGeoBounds& box = boxes_[static_cast<std::size_t>(i)];
        used_[static_cast<std::size_t>(i)] = true;
        box.south = -90.0f + static_cast<float>(i) * kBandDegrees;
        box.north = box.south + kBandDegrees;
        // The widest latitude of the points and positions this band takes.
        const float widest = std::max(std::fabs(-90.0f + static_cast<float>(from) * kBandDegrees),
                                      std::fabs(-90.0f + static_cast<float>(to + 1) * kBandDegrees));
        // Degrees of longitude shrink towards the poles, so the margin is divided by the cosine of
        // the latitude. At 60 degrees a margin of 5 becomes 10. The widest latitude is used
        // because it needs the largest margin.
        const float margin = marginDegrees / std::cos(widest * 3.14159265f / 180.0f);
        // Near the poles the division grows without bound, and a width of a full turn would be
        // lost when both ends are wrapped separately. Both cases take the whole circle instead.
        if (widest > 80.0f || !std::isfinite(margin) || east - west + 2.0f * margin >= 360.0f) {
            box.west = -180.0f;
            box.east = 180.0f;
            continue;
        }
        // Adds the reference back to get real longitudes and wraps each end on its own. With
        // reference 179, extremes -1 and 2 and a margin of 3, the ends are 175 and 184, stored as
        // 175 and -176. West greater than east is how a box crossing the meridian is written.
        box.west = wrap(west - margin + referenceLongitude_);
        box.east = wrap(east + margin + referenceLongitude_);
    }
}

bool TGeoFootprint::Meets(const TGeoBounds& box) const {
    // Without a finished footprint there is nothing to exclude by, so the answer is yes and
    // callers draw more rather than less.
    if (!finished_) return true;
    if (box.north < -90.0f || box.south > 90.0f) return false;
    // Only the bands the box touches are examined. The clamp keeps a box that reaches beyond a
    // pole within the arrays.
    const int first = std::clamp(
        static_cast<int>(std::floor((box.south + 90.0f) / kBandDegrees)), 0, kBands - 1);
    const int last = std::clamp(
        static_cast<int>(std::floor((box.north + 90.0f) / kBandDegrees)), 0, kBands - 1);
    for (int i = first; i <= last; ++i)
        if (used_[static_cast<std::size_t>(i)] && boxes_[static_cast<std::size_t>(i)].Meets(box))
            return true;
    return false;
}

// Tracks two sets of longitude extremes at once, one on the scale -180 to 180 and one on 0 to 360,
// because it is not known until the end which of them is tighter. Bounds makes that choice.
void TBoundsBuilder::Add(float latitude, float longitude) {
    if (!std::isfinite(latitude) || !std::isfinite(longitude)) return;
    longitude = static_cast<float>(std::remainder(static_cast<double>(longitude), 360.0));
    ++count_;
    south_ = std::min(south_, latitude);
    north_ = std::max(north_, latitude);
    west_ = std::min(west_, longitude);
    east_ = std::max(east_, longitude);
    // Points at 179 and -179 span 358 degrees on the plain scale but only 2 on the shifted one,
    // where they lie at 179 and 181.
    const float shifted = longitude < 0.0f ? longitude + 360.0f : longitude;
    westShifted_ = std::min(westShifted_, shifted);
    eastShifted_ = std::max(eastShifted_, shifted);
}

TGeoBounds TBoundsBuilder::Bounds(float marginKm) const {
    if (count_ == 0) return {};
    // Kilometres a degree of latitude on the earth model's equatorial radius.
    constexpr double kKmPerDegree = 6378.135 * 3.14159265358979323846 / 180.0;
    // One degree comes to about 111.3 km, so a margin of 1000 km adds roughly 9 degrees to the
    // north and south.
    const double latitudeMargin = marginKm / kKmPerDegree;
    TGeoBounds box{static_cast<float>(std::max(-90.0, south_ - latitudeMargin)),
                   static_cast<float>(std::min(90.0, north_ + latitudeMargin)),
                   west_,
                   east_};
    // The latitude farthest from the equator, margin included, needs the widest longitude margin,
    // so the cosine is taken there and applied to the whole box.
    const double farthest = std::max(std::abs(box.south), std::abs(box.north));
    const double cosine = std::cos(farthest * 3.14159265358979323846 / 180.0);
    // A box that reaches a pole holds every longitude there.
    const double longitudeMargin = cosine > 1e-3 ? latitudeMargin / cosine : 360.0;
    const float span = east_ - west_;
    const float shiftedSpan = eastShifted_ - westShifted_;
    // If even the tighter of the two spans fills the circle once margins are added, both ends
    // would overlap, so the box takes all longitudes.
    if (std::min(span, shiftedSpan) + 2.0 * longitudeMargin >= 360.0) {
        box.west = -180.0f;
        box.east = 180.0f;
        return box;
    }
    // The shifted scale is used only if it is tighter, and its ends are then brought back below
    // 180. A span from 179 to 181 becomes west 179 and east -179.
    if (shiftedSpan < span) {
        box.west = westShifted_ > 180.0f ? westShifted_ - 360.0f : westShifted_;
        box.east = eastShifted_ > 180.0f ? eastShifted_ - 360.0f : eastShifted_;
    }
    // The margin may push an end past 180 or -180. That is left as it is, since LongitudeIntervals
    // shifts boxes by whole turns when they are compared.
    box.west = static_cast<float>(box.west - longitudeMargin);
    box.east = static_cast<float>(box.east + longitudeMargin);
    return box;
}

// Bounds is computed from the member Points, not from the parameter, which has been moved from by
// then. Members are initialised in the order the class declares them, so Points must stay declared
// before Bounds. Changing Points later does not update Bounds.
TLineSegment::TLineSegment(std::uint8_t kind, std::vector<TOutlinePoint> points)
    : Kind(kind), Points(std::move(points)), Bounds(BoundsOf(Points)) {}

// --- Station lines -----------------------------------------------------------

std::vector<std::string> SplitCommaText(std::string_view line) {
    std::vector<std::string> fields;
    std::size_t i = 0;
    const auto blank = [&](std::size_t at) {
        return at < line.size() && static_cast<unsigned char>(line[at]) <= ' ';
    };
    while (blank(i))
        ++i;
    while (i < line.size()) {
        std::string field;
        if (line[i] == '"') {
            ++i;
            while (i < line.size()) {
                if (line[i] == '"') {
                    // Two quotes in a row inside a quoted field stand for one quote character; a
                    // single one ends the field. If the closing quote is missing, the field takes
                    // the rest of the line.
                    if (i + 1 < line.size() && line[i + 1] == '"') {
                        field += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += line[i++];
            }
        } else {
            const std::size_t start = i;
            // The field may come out empty when it starts at a comma, as between the commas of
            // "a,,b". The loop still advances, because that comma is consumed below.
            while (i < line.size() && static_cast<unsigned char>(line[i]) > ' ' && line[i] != ',')
                ++i;
            field.assign(line.substr(start, i - start));
        }
        fields.push_back(std::move(field));
        while (blank(i))
            ++i;
        if (i < line.size() && line[i] == ',') {
            // A comma as the very last character announces one more, empty field, which the outer
            // loop would not reach: "a," gives two fields.
            if (i + 1 == line.size()) fields.emplace_back();
            do {
                ++i;
            } while (blank(i));
        }
    }
    return fields;
}

std::optional<TStation> ParseStationLine(std::string_view line) {
    // A line that begins with # is a comment. Of the others, at least four fields are required:
    // marker, label, longitude, latitude. The line + "Old Mill" 12.5 48.1 NE gives marker +,
    // longitude 12.5, latitude 48.1 and the label to the north-east.
    if (!line.empty() && line.front() == '#') return {};
    const std::vector<std::string> fields = SplitCommaText(line);
    if (fields.size() < 4) return {};
    const std::optional<float> longitude = ParseFloat(fields[2]);
    const std::optional<float> latitude = ParseFloat(fields[3]);
    if (!longitude || !latitude) return {};
    TStation station;
    // Only the first character of the marker field counts. An empty field gives a zero character,
    // for which DrawStation draws no symbol but still writes the label.
    station.marker = fields[0].empty() ? '\0' : fields[0][0];
    station.label = fields[1];
    station.longitude = *longitude;
    station.latitude = *latitude;
    if (fields.size() > 4) {
        static constexpr std::array<const char*, 8> kDirections = {
            "N", "NE", "E", "SE", "S", "SW", "W", "NW"};
        // The direction is matched without regard to case. Anything unknown leaves the station's
        // default in place instead of rejecting the line.
        const std::string direction = UpperAscii(fields[4]);
        for (const char* known : kDirections)
            if (direction == known) station.direction = direction;
    }
    return station;
}

// --- The list ----------------------------------------------------------------

TCartogList::TCartogList(const std::vector<std::filesystem::path>& folders) {
    // The folders are tried in order and the first that holds the file wins. The error_code
    // overload is used so that an unreadable folder counts as "not there" instead of throwing.
    for (const std::filesystem::path& folder : folders) {
        if (folder.empty()) continue;
        const std::filesystem::path candidate = folder / kCountriesFileName;
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error)) {
            DefaultFile = candidate.string();
            break;
        }
    }
}

void TCartogList::Clear() {
    segments_.clear();
    MaxPoints = 0;
}

void TCartogList::AddSegment(TLineSegment segment) {
    // Outline files hold tens of thousands of segments: grow in large steps.
    if (segments_.size() == segments_.capacity()) segments_.reserve(segments_.size() + 5000);
    // The count has to be read before the segment is moved into the list. DrawOutlines sizes its
    // point buffer from MaxPoints, so it must never fall below the longest segment.
    MaxPoints = std::max(MaxPoints, segment.Count());
    segments_.push_back(std::move(segment));
}

void TCartogList::LoadFromList(const std::string& fileList) {
    Clear();
    std::size_t start = 0;
    while (start <= fileList.size()) {
        // When no bar is left, find returns npos and the minimum turns it into the end of the
        // text. For "a|b" the names end at 1 and 3, and start then becomes 4, which ends the loop.
        // Empty names are skipped.
        const std::size_t bar = std::min(fileList.find('|', start), fileList.size());
        const std::string name = fileList.substr(start, bar - start);
        if (!name.empty()) LoadOutlineFile(name);
        start = bar + 1;
    }
}

void TCartogList::LoadOutlineFile(const std::filesystem::path& file) {
    std::vector<std::uint8_t> bytes;
    try {
        bytes = ReadWholeFile(file);
    } catch (const std::exception& e) {
        // A file that cannot be read is reported through ReadProblem, not by an exception, so
        // LoadFromList carries on with the next name.
        ReadProblem = e.what();
        return;
    }
    // The format tests below look at the first four bytes, so anything shorter stops here.
    if (bytes.size() <= 3) return;
    // Closing is assumed until a reader's branch says otherwise. The branches must set this to
    // false before the function returns, because the marker object below copies it into the new
    // segments on the way out.
    CloseSegments = true;
    const std::size_t before = segments_.size();
    // The segments this file gave keep its way of closing them.
    struct TMarkClosing {
        TCartogList& list;
        std::size_t before;
        ~TMarkClosing() {
            // This runs on each way out after the object is set up, early returns and exceptions
            // included. ReadCountryRecords empties the list first, so there may now be fewer
            // segments than before; the minimum keeps the start in range.
            const std::size_t first = std::min(before, list.segments_.size());
            for (std::size_t i = first; i < list.segments_.size(); ++i)
                list.segments_[i].Closing =
                    list.CloseSegments ? TLineSegment::kClosed : TLineSegment::kOpen;
        }
    } mark{*this, before};
    // A GeoJSON document whatever the file's name (a Countries.dat may hold one).
    const auto text = std::find_if(bytes.begin(), bytes.end(), [](std::uint8_t c) {
        return c != ' ' && c != '\t' && c != '\r' && c != '\n';
    });
    // A brace alone is not enough: if ReadGeoJson declines the document it has added nothing, and
    // the other formats are still tried.
    if (text != bytes.end() && *text == '{' && ReadGeoJson(bytes)) {
        CloseSegments = false;
        return;
    }
    try {
        // The content is judged before the name: four zero bytes select the shoreline reader
        // whatever the extension is.
        if (ReadUint32Le(bytes, 0) == 0) {
            ReadShorelineRecords(bytes);
            CloseSegments = false;
            return;
        }
        if (std::memcmp(bytes.data(), "# -b", 4) == 0) return;
        const std::string extension = UpperAscii(file.extension().string());
        if (extension == ".GPX") {
            ReadGpxTracks(bytes);
        } else if (extension == ".KML") {
            ReadKmlDocument(bytes);
        } else if (extension == ".GEOJSON") {
            // GeoJSON lines are open; its rings repeat their first point.
            ReadGeoJson(bytes);
            CloseSegments = false;
        } else if (extension == ".JSON" && ReadGeoJson(bytes)) {
            // A .json file that is not GeoJSON falls through to the country reader, as do files
            // with any other extension.
            CloseSegments = false;
        } else {
            ReadCountryRecords(bytes);
        }
    } catch (const std::exception&) {
        // Out of memory inside a reader: keep what was read.
    }
}

int TCartogList::AddOutlineFile(const std::filesystem::path& file) {
    // The file is read into a list of its own, so a reader that clears its list or changes
    // CloseSegments leaves the segments already held here untouched.
    TCartogList one;
    one.Messages = Messages;
    one.LoadOutlineFile(file);
    if (!one.ReadProblem.empty()) ReadProblem = one.ReadProblem;
    // Each segment keeps the closing its file gave it.
    for (TLineSegment& segment : one.segments_)
        AddSegment(std::move(segment));
    return one.Count();
}

// --- Readers -----------------------------------------------------------------

void TCartogList::ReadCountryRecords(std::span<const std::uint8_t> bytes) {
    // This reader starts from an empty list, so segments from files read earlier into the same
    // list are dropped. AddOutlineFile avoids that by using a temporary list.
    Clear();
    std::size_t offset = 0;
    while (bytes.size() - offset > 5) {
        // A record is a 4-byte little-endian point count, a kind byte, then 4 bytes per point. The
        // offset never passes the end of the data, so the unsigned subtraction in the loop
        // condition cannot wrap.
        const auto count = static_cast<std::int32_t>(ReadUint32Le(bytes, offset));
        const std::uint8_t kind = bytes[offset + 4];
        offset += 5;
        // A negative count, or more points than the file holds, is damage.
        if (count < 0 || static_cast<std::uint64_t>(count) * 4 > bytes.size() - offset) return;
        std::vector<TOutlinePoint> points(static_cast<std::size_t>(count));
        for (TOutlinePoint& point : points) {
            // Coordinates are stored as signed sixtieths of a degree, longitude first: 750 gives
            // 12.5. A full 180 degrees is 10800, well within 16 bits.
            point.longitude = static_cast<float>(ReadInt16Le(bytes, offset)) / 60.0f;
            point.latitude = static_cast<float>(ReadInt16Le(bytes, offset + 2)) / 60.0f;
            offset += 4;
        }
        AddSegment(TLineSegment(kind, std::move(points)));
    }
}

void TCartogList::ReadShorelineRecords(std::span<const std::uint8_t> bytes) {
    constexpr std::size_t kLongestHeader = 44;
    // The tests below read header fields of the first record up to offset 36, before the header's
    // real size is known, so the longest form is required.
    if (bytes.size() < kLongestHeader) return;
    // The byte order is inferred from the first record's point count. A big-endian count of 1000
    // read as little-endian gives 3892510720, far over the limit, while a plausible count read
    // correctly stays below it.
    const bool bigEndian = ReadUint32Le(bytes, 4) > 2000000u;
    const std::uint32_t version = (ReadUint32(bytes, 8, bigEndian) >> 8) & 0xFFu;
    std::size_t headerSize = 36;
    if (version == 7 || version == 9 || version == 15)
        headerSize = 44;
    else if (ReadUint32(bytes, 32, bigEndian) == 3)
        headerSize = 40;

    std::size_t offset = 0;
    while (bytes.size() - offset >= headerSize) {
        const std::uint32_t count = ReadUint32(bytes, offset + 4, bigEndian);
        const std::uint32_t level = ReadUint32(bytes, offset + 8, bigEndian) & 0xFFu;
        const std::uint32_t area = ReadUint32(bytes, offset + 28, bigEndian);
        offset += headerSize;
        // Computed in 64 bits, since a 32-bit count times 8 could wrap and pass the length check
        // that follows.
        const std::uint64_t pointBytes = static_cast<std::uint64_t>(count) * 8;
        if (pointBytes > bytes.size() - offset) return; // cut short: no partial record
        const bool keep = level == 1 || level == 3 || level == 6 || (level == 2 && area >= 100);
        if (!keep) {
            // A record that is not wanted still has to be stepped over by its full length, or the
            // next header would be read from the middle of its points.
            offset += static_cast<std::size_t>(pointBytes);
            continue;
        }
        std::vector<TOutlinePoint> points(count);
        for (TOutlinePoint& point : points) {
            const auto longitude = static_cast<std::int32_t>(ReadUint32(bytes, offset, bigEndian));
            const auto latitude =
                static_cast<std::int32_t>(ReadUint32(bytes, offset + 4, bigEndian));
            // Coordinates are signed millionths of a degree: 12500000 gives 12.5. The division is
            // done in double, because a float cannot hold integers of that size exactly.
            point.longitude = static_cast<float>(longitude / 1000000.0);
            point.latitude = static_cast<float>(latitude / 1000000.0);
            offset += 8;
        }
        AddSegment(TLineSegment(1, std::move(points)));
    }
}

namespace {

// The text of an attribute such as lat="12.5": after the quote that follows
// the name, up to the next quote, at most 99 characters examined. Nothing when
// the name is missing or not followed by a quote.
std::optional<std::string_view> QuotedAfter(std::string_view line, std::string_view name) {
    // Only the first occurrence of the name is tried, and the quote must follow it at once. If the
    // closing quote does not come within the limit, what was examined is returned and the number
    // parser decides.
    const std::size_t at = line.find(name);
    if (at == std::string_view::npos) return {};
    const std::size_t quote = at + name.size();
    if (quote >= line.size() || line[quote] != '"') return {};
    std::string_view rest = line.substr(quote + 1, 99);
    const std::size_t close = rest.find('"');
    if (close != std::string_view::npos) rest = rest.substr(0, close);
    return rest;
}

} // namespace

void TCartogList::ReadGpxTracks(std::span<const std::uint8_t> bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    bool inSegment = false;
    std::vector<TOutlinePoint> points;
    // Tag by tag, wherever the lines break: writers put <trk><trkseg> on one
    // line, or a whole track.
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t open = text.find('<', start);
        if (open == std::string_view::npos) break;
        // A tag with no closing bracket runs to the end of the text, which also ends the loop.
        // Lowercasing the tag makes the comparisons below independent of case.
        const std::size_t close = text.find('>', open);
        const std::size_t end = close == std::string_view::npos ? text.size() : close + 1;
        const std::string line = LowerAscii(std::string(text.substr(open, end - open)));
        start = end;
        if (!inSegment) {
            // Until a segment opens, other tags are passed over. The match is exact, so a tag that
            // carries attributes does not open one.
            inSegment = line == "<trkseg>";
            continue;
        }
        if (line == "</trkseg>") {
            // Points become a segment only at the closing tag; those of a segment the text never
            // closes are dropped. The clear below puts the moved-from vector back into a known
            // empty state.
            if (!points.empty()) AddSegment(TLineSegment(1, std::move(points)));
            points.clear();
            inSegment = false;
            continue;
        }
        if (line.find("<trkpt ") == std::string::npos) continue;
        const auto latitudeText = QuotedAfter(line, "lat=");
        const auto longitudeText = QuotedAfter(line, "lon=");
        // A track point lacking a readable coordinate is skipped without breaking the segment, so
        // the line joins its neighbours.
        if (!latitudeText || !longitudeText) continue;
        const std::optional<float> latitude = ParseFloat(*latitudeText);
        const std::optional<float> longitude = ParseFloat(*longitudeText);
        if (latitude && longitude) points.push_back({*longitude, *latitude});
    }
}

void TCartogList::ReadKmlDocument(std::span<const std::uint8_t> bytes) {
    pugi::xml_document document;
    if (!document.load_buffer(bytes.data(), bytes.size())) return;
    // Depth first, children in order, without recursion: documents may nest
    // deeper than the stack would allow.
    pugi::xml_node node = document.document_element();
    while (node) {
        if (node.type() == pugi::node_element && std::strcmp(node.name(), "coordinates") == 0) {
            std::string text;
            // A comment or a CDATA section splits the text into several nodes, so the pieces are
            // joined before tuples are separated. Otherwise a tuple could be cut in two.
            for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
                if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
                    text += child.value();
            std::vector<TOutlinePoint> points;
            std::size_t start = 0;
            // Tuples are separated by white space, line breaks included.
            while (start < text.size()) {
                while (start < text.size() && static_cast<unsigned char>(text[start]) <= ' ')
                    ++start;
                std::size_t end = start;
                while (end < text.size() && static_cast<unsigned char>(text[end]) > ' ')
                    ++end;
                const std::string_view piece = std::string_view(text).substr(start, end - start);
                start = end;
                const std::size_t comma = piece.find(',');
                // A piece without a comma is passed over silently. This includes the empty piece
                // left by blanks at the end of the text.
                if (comma == std::string_view::npos) continue;
                const std::string_view afterComma = piece.substr(comma + 1);
                const std::optional<float> longitude = ParseFloat(piece.substr(0, comma));
                // An altitude after the second comma is cut off: "12.5,48.1,300" gives longitude
                // 12.5 and latitude 48.1. Without a second comma the rest of the piece is taken.
                const std::optional<float> latitude =
                    ParseFloat(afterComma.substr(0, afterComma.find(',')));
                if (longitude && latitude) {
                    points.push_back({*longitude, *latitude});
                } else if (Messages) {
                    Messages->ShowMessage(kBadPairCaption, kBadPairText + std::string(piece));
                }
            }
            if (!points.empty()) AddSegment(TLineSegment(1, std::move(points)));
        }
        // Goes down to the first child if there is one, otherwise to the next sibling, climbing
        // until an ancestor has one. Climbing above the document leaves a null node, which ends
        // both loops.
        pugi::xml_node next = node.first_child();
        while (!next && node) {
            next = node.next_sibling();
            if (!next) node = node.parent();
        }
        node = next;
    }
}

bool TCartogList::ReadGeoJson(std::span<const std::uint8_t> bytes) {
    // The nesting is checked in one pass over the text before parsing (the
    // parser's own callback for it takes time growing with the square of
    // the number of features).
    if (!NestingWithin(bytes, kMaxGeoJsonDepth)) return false;
    json document;
    try {
        document = json::parse(bytes.begin(), bytes.end());
    } catch (const json::exception&) {
        return false;
    }
    // Valid JSON of another sort is declined here. An accepted document returns true even if it
    // holds no line at all.
    if (!IsGeoJsonType(TypeOf(document))) return false;
    WalkGeoJson(document, *this);
    return true;
}

// --- Drawing -----------------------------------------------------------------

void TCartogList::DrawRun(Canvas& canvas, std::span<const TCanvasPoint> run) const {
    if (run.size() < 2) return;
    // Long runs are cut into parts that share an end point, so no gap shows. With a limit of 4,
    // eight points are drawn as 0 to 3, 3 to 6 and 6 to 7. The loop condition prevents a last part
    // of a single point.
    constexpr auto kLimit = static_cast<std::size_t>(kMaxPolylinePoints);
    // Each part starts at the last point of the one before.
    for (std::size_t start = 0; start + 1 < run.size(); start += kLimit - 1)
        canvas.Polyline(run.subspan(start, std::min(kLimit, run.size() - start)));
}

namespace {

// Points of a long segment tested against the drawing's bounds at a time.
constexpr std::size_t kCullPiece = 32;

// Whether the points [begin, end) and the one either side of them all lie
// outside `within` (a plain latitude/longitude box around them, which holds
// them also where they cross the 180-degree meridian).
bool PieceOutside(const std::vector<TOutlinePoint>& points,
                  std::size_t begin,
                  std::size_t end,
                  const TGeoBounds& within,
                  const TGeoFootprint* footprint) {
    // The neighbours are included so that a line entering or leaving the piece is taken into
    // account, not just the points themselves.
    const std::size_t from = begin > 0 ? begin - 1 : 0;
    const std::size_t to = std::min(points.size(), end + 1);
    TGeoBounds box{90.0f, -90.0f, 1e9f, -1e9f};
    for (std::size_t i = from; i < to; ++i) {
        // A point that is not a number is projected (and fails there).
        if (!std::isfinite(points[i].latitude) || !std::isfinite(points[i].longitude))
            return false;
        box.south = std::min(box.south, points[i].latitude);
        box.north = std::max(box.north, points[i].latitude);
        box.west = std::min(box.west, points[i].longitude);
        box.east = std::max(box.east, points[i].longitude);
    }
    // Either test alone is enough to skip the piece. The footprint is optional and may be null.
    return !box.Meets(within) || (footprint && !footprint->Meets(box));
}

} // namespace

void TCartogList::DrawOutlines(Canvas& canvas,
                               int dx,
                               int dy,
                               const std::optional<TGeoBounds>& within,
                               const TGeoFootprint* footprint) const {
    if (!Mapping || segments_.empty()) return;
    const int width = Mapping->PictureWidth();
    // A horizontal jump larger than this between neighbouring points is taken as a change from one
    // edge of the picture to the other. At a width of 600 the limit is 500, or 300 for projection
    // 12.
    const int breakDistance = Mapping->ProjectionKindNumber() == 12 ? width * 3 / 6 : width * 5 / 6;
    std::vector<TCanvasPoint> run;
    // The extra place is for the closing point, so the buffer does not have to grow while segments
    // are drawn.
    run.reserve(static_cast<std::size_t>(MaxPoints) + 1);
    for (const TLineSegment& segment : segments_) {
        // The lowest bit is masked off, so kinds 0, 1, 4, 5, 8 and 9 are drawn and others skipped.
        const int kind = segment.Kind & ~1;
        if (kind != 0 && kind != 4 && kind != 8) continue;
        // Whole segments are rejected by their stored bounds before a single point is projected.
        // The footprint is consulted only when a box is given as well.
        if (within && !segment.Bounds.Meets(*within)) continue;
        if (within && footprint && !footprint->Meets(segment.Bounds)) continue;
        run.clear();
        TCanvasPoint previous{-1, -1};
        TCanvasPoint first{};
        bool visible = false;
        const std::size_t count = segment.Points.size();
        // A long segment (a continent's shore) mostly lies far from the
        // pass: its pieces whose points, and the points either side, are all
        // outside `within` (or the footprint) map nowhere on the picture and break the line as
        // such points do, without being projected. Until the first visible
        // point is found every point is projected, so that the segment
        // closes back to the same point.
        std::size_t pieceEnd = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const TOutlinePoint& point = segment.Points[i];
            // Short segments are not worth testing piece by piece; only those of more than 64
            // points are. The test is made once, at the first point of each piece.
            if (within && count > 2 * kCullPiece && i == pieceEnd) {
                pieceEnd = std::min(count, i + kCullPiece);
                if (visible && PieceOutside(segment.Points, i, pieceEnd, *within, footprint)) {
                    DrawRun(canvas, run);
                    run.clear();
                    previous = {-1, -1};
                    // The loop's own increment then lands exactly on pieceEnd, where the next
                    // piece is tested. The run was drawn and emptied first, so the line breaks
                    // here as it does at a point that cannot be projected.
                    i = pieceEnd - 1;
                    continue;
                }
            }
            int column = 0, line = 0;
            if (!Mapping->GeoToPixel(point.latitude, point.longitude, column, line)) {
                if (visible) {
                    DrawRun(canvas, run);
                    run.clear();
                }
                previous = {-1, -1};
                continue;
            }
            const TCanvasPoint here{column + dx, line - dy};
            // With a width of 600, going from column 10 to 590 is a jump of 580, over 500, so the
            // line is broken instead of drawn across the picture. The current point starts the new
            // run.
            if (visible && std::abs(here.x - previous.x) > breakDistance) {
                DrawRun(canvas, run);
                run.clear();
                previous = {-1, -1};
            }
            if (!visible) {
                // The first visible point is kept for the whole segment, even across breaks, since
                // a closed outline returns to it at the end.
                first = here;
                visible = true;
            }
            // Neighbouring points often fall on the same pixel, and repeats are dropped. The reset
            // to -1, -1 after a break lets the next point be stored even if it equals the last one
            // drawn.
            if (here != previous) {
                run.push_back(here);
                previous = here;
            }
        }
        if (!visible) continue;
        // The closing set when the file was loaded takes precedence; the list's CloseSegments
        // applies only to segments still marked kAsList.
        const bool closed = segment.Closing == TLineSegment::kAsList
                                ? CloseSegments
                                : segment.Closing == TLineSegment::kClosed;
        // If the segment ended out of view, the run now holds just this one point and DrawRun
        // ignores it.
        if (closed) run.push_back(first);
        DrawRun(canvas, run);
    }
}

void TCartogList::DrawStations(Canvas& canvas,
                               int dx,
                               const std::vector<std::string>& stationLines,
                               int dy) const {
    if (!Mapping) return;
    // Comments and lines that do not parse give no station and are skipped without a message.
    for (const std::string& line : stationLines)
        if (const std::optional<TStation> station = ParseStationLine(line))
            DrawStation(canvas, dx, dy, *station, kStationColour, kStationPenWidth);
}

void TCartogList::DrawStation(Canvas& canvas,
                              int dx,
                              int dy,
                              const TStation& station,
                              TCanvasColour colour,
                              int penWidth) const {
    int column = 0, line = 0;
    // A station that does not map onto the picture is left out altogether, label included. This
    // return comes before the canvas settings are changed, so there is nothing to restore.
    if (!Mapping || !Mapping->GeoToPixel(station.latitude, station.longitude, column, line)) return;
    const int x = column + dx;
    const int y = line - dy;

    // The canvas is shared with the caller, so the settings changed below are saved here and put
    // back at the end. A setting newly changed in this function needs the same treatment.
    const TCanvasColour savedBrush = canvas.BrushColour();
    const TBrushStyle savedBrushStyle = canvas.BrushStyle();
    const TCanvasColour savedPen = canvas.PenColour();
    const int savedPenWidth = canvas.PenWidth();
    const TCanvasColour savedFont = canvas.FontColour();
    canvas.SetPenColour(colour);
    canvas.SetPenWidth(penWidth);
    canvas.SetBrushStyle(TBrushStyle::kClear);

    const auto stroke = [&](std::initializer_list<TCanvasPoint> points) {
        canvas.Polyline(std::span<const TCanvasPoint>(points.begin(), points.size()));
    };
    switch (station.marker) {
    case '+':
        stroke({{x, y - 6}, {x, y + 7}});
        stroke({{x - 6, y}, {x + 7, y}});
        break;
    case '*':
        stroke({{x - 6, y}, {x + 7, y}});
        stroke({{x, y - 6}, {x, y + 7}});
        stroke({{x - 5, y - 5}, {x + 6, y + 6}});
        stroke({{x - 5, y + 5}, {x + 6, y - 6}});
        break;
    case 'x':
        stroke({{x - 5, y - 5}, {x + 6, y + 6}});
        stroke({{x - 5, y + 5}, {x + 6, y - 6}});
        break;
    case 'X':
        stroke({{x - 8, y - 8}, {x + 9, y + 9}});
        stroke({{x - 8, y + 8}, {x + 9, y - 9}});
        break;
    case '.':
        // The thinner pen stays in force after the symbol, and the label code below reads it to
        // place the text closer to the dot.
        canvas.SetPenWidth(1);
        canvas.Ellipse(x - 3, y - 3, x + 4, y + 4);
        break;
    case 'o':
        canvas.Ellipse(x - 7, y - 7, x + 8, y + 8);
        break;
    case 'O':
        canvas.Ellipse(x - 10, y - 10, x + 11, y + 11);
        break;
    case '^':
        stroke({{x - 4, y + 2}, {x, y - 3}, {x + 4, y + 2}});
        break;
    case '~':
        stroke({{x - 8, y}, {x - 4, y - 2}, {x + 4, y + 2}, {x + 8, y}});
        break;
    default:
        break;
    }

    if (!station.label.empty() && canvas.HasFont()) {
        const TCanvasSize extent = canvas.TextExtent(station.label);
        // Half the width centres the label for N and S. In the offsets below, a is subtracted from
        // x and b is added to y.
        const int w = extent.width / 2;
        const int h = extent.height;
        const int below = canvas.PenWidth() == 1 ? h - 4 : h;
        int a = w, b = below; // "S"
        const std::string& d = station.direction;
        // For a label 40 wide and 12 high, N puts the top at y - 17, so the text ends 5 pixels
        // above the station. E starts it at x + 7 with the top at y - 7, and W starts it at x -
        // 47, so it ends 7 pixels to the left.
        if (d == "N") a = w, b = -5 - h;
        if (d == "NE") a = -7, b = -5 - h;
        if (d == "E") a = -7, b = -1 - h / 2;
        if (d == "SE") a = -7, b = below;
        if (d == "SW") a = 2 * w + 7, b = below;
        if (d == "W") a = 2 * w + 7, b = -1 - h / 2;
        if (d == "NW") a = 2 * w + 7, b = -5 - h;
        const int left = x - a;
        const int top = y + b;
        canvas.SetFontColour(kStationHaloColour);
        // The label is written four times, shifted by one pixel along each diagonal, to form a
        // halo. The coloured text has to come last so that it lies on top.
        for (const auto& [ox, oy] : {std::pair{-1, -1}, {-1, 1}, {1, -1}, {1, 1}})
            canvas.TextOut(left + ox, top + oy, station.label);
        // The pen still has the station's colour, so symbol and label match.
        canvas.SetFontColour(canvas.PenColour());
        canvas.TextOut(left, top, station.label);
    }

    canvas.SetBrushColour(savedBrush);
    canvas.SetBrushStyle(savedBrushStyle);
    canvas.SetPenColour(savedPen);
    canvas.SetPenWidth(savedPenWidth);
    canvas.SetFontColour(savedFont);
}

} // namespace kestrava
