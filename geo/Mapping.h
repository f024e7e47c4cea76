// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The mapping base: every object that turns a geographic position into a
// picture position derives from TMapping; the outline drawer draws through a
// TMapping reference and knows nothing else of the geometry. Also the
// great-circle distance and bearing the image-to-ground fit measures the
// ground track with.

#include "imaging/GeoProjection.h"

#include <cstdint>
#include <string_view>

namespace kestrava {

// Projection kinds. Only kUnknown is used by the scanner mappings; the others
// are names (the outline drawer reads the kind to choose its line-break
// distance).
enum class TProjectionKind : std::uint8_t {
    kUnknown = 0,
    kCylindricalFull = 1,
    kCylindricalZoomed = 2,
    kAzimuthalEquidistant = 3,
    kAzimuthalEquidistantWide = 4,
    kMercatorFull = 5,
    kMercatorZoomed = 6,
    kOrthographic = 7,
    kLinearisedOrthographic = 8,
    kPolarStereographic = 9,
    kLambertConformalConic = 10,
    kGnomonic = 11,
    kVanDerGrinten = 12,
    kGreatCircle = 13,
    kLinearBased = 14,
};
inline constexpr int kProjectionKindCount = 15;

// Display name of a kind ("Unknown", "Mercator (full)", ...); "Unknown" for a
// value outside the enumeration.
std::string_view ProjectionKindName(TProjectionKind kind);

class TMapping : public TGeoProjection {
public:
    TMapping() = default;
    virtual ~TMapping() = default;
    TMapping(const TMapping&) = default;
    TMapping& operator=(const TMapping&) = default;

    // Width in columns the outline drawer judges line breaks by. The base
    // returns the stored picture width.
    int PictureWidth() const override { return pictureWidth_; }

    // Picture column and line of a position (latitude, longitude in degrees,
    // north and east positive). False, outputs unwritten, when the position is
    // not on the picture. The base class maps nothing.
    bool GeoToPixel(float latitude, float longitude, int& column, int& line) const override;

    // Number of picture lines; the reciprocal is kept only when it is not 0.
    void SetPictureHeight(int lines);
    // Number of picture columns; the reciprocal is kept only when it is not 0.
    void SetPictureWidth(int columns);
    int PictureHeight() const { return pictureHeight_; }
    TProjectionKind Kind() const { return kind_; }
    int ProjectionKindNumber() const override { return static_cast<int>(kind_); }

protected:
    std::int32_t pictureHeight_ = 0;
    float reciprocalHeight_ = 0.0f;
    std::int32_t pictureWidth_ = 0;
    float reciprocalWidth_ = 0.0f;
    TProjectionKind kind_ = TProjectionKind::kUnknown;
};

// Great-circle distance from A to B in km (haversine on the WGS-72 equatorial
// radius, 6378.135 km) and initial bearing at A towards B in degrees,
// [0, 360), clockwise from north. Latitudes and longitudes in degrees. At a
// pole (cos latA below 1e-5) the bearing is 180 from the north pole, 0 from
// the south pole. The bearing uses latitudes converted by
// atan(tan lat / 0.9933056822217333). Returns false, outputs unwritten, when
// the computation is not finite (a NaN or infinite input).
bool DistanceAndBearing(
    float latA, float lonA, float latB, float lonB, float& distanceKm, float& bearingDegrees);

} // namespace kestrava
