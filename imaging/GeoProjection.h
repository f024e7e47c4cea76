// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the outline drawer needs of a map projection: the picture position of a
// geographic position, and the width it judges line breaks by. The mappings of
// geo/ (TMapping) implement it; imaging/ knows nothing else of the geometry.

namespace kestrava {

class TGeoProjection {
public:
    TGeoProjection() = default;
    virtual ~TGeoProjection() = default;
    TGeoProjection(const TGeoProjection&) = default;
    TGeoProjection& operator=(const TGeoProjection&) = default;

    // Picture column and line of a position (latitude, longitude in degrees,
    // north and east positive). False, outputs unwritten, when the position is
    // not on the picture.
    virtual bool GeoToPixel(float latitude, float longitude, int& column, int& line) const = 0;
    // Width in columns: a jump of more than 5/6 of it between two points is a
    // wrap-around, not a line.
    virtual int PictureWidth() const = 0;
    // Number of the projection kind (geo/Mapping.h TProjectionKind); kind 12
    // (Van der Grinten) breaks lines at half the width.
    virtual int ProjectionKindNumber() const { return 0; }
};

} // namespace kestrava
