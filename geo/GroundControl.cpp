// SPDX-License-Identifier: GPL-3.0-or-later
#include "geo/GroundControl.h"

#include "geo/GeometryCorrection.h"
#include "geo/MapMeteor.h"
#include "geo/ScannerModel.h"

#include <cmath>
#include <cstdio>

namespace kestrava {

namespace {

// WGS 84 as GDAL writes it.
constexpr const char* kWgs84 =
    "GEOGCS[&quot;WGS 84&quot;,DATUM[&quot;WGS_1984&quot;,SPHEROID[&quot;WGS 84&quot;,6378137,"
    "298.257223563,AUTHORITY[&quot;EPSG&quot;,&quot;7030&quot;]],AUTHORITY[&quot;EPSG&quot;,"
    "&quot;6326&quot;]],PRIMEM[&quot;Greenwich&quot;,0,AUTHORITY[&quot;EPSG&quot;,&quot;8901&quot;]"
    "],"
    "UNIT[&quot;degree&quot;,0.0174532925199433,AUTHORITY[&quot;EPSG&quot;,&quot;9122&quot;]],"
    "AXIS[&quot;Latitude&quot;,NORTH],AXIS[&quot;Longitude&quot;,EAST],AUTHORITY[&quot;EPSG&quot;,"
    "&quot;4326&quot;]]";

} // namespace

std::vector<TGroundControlPoint> GroundControlPoints(const TLocationGrid& grid,
                                                     float scanShift,
                                                     const TProductFrame& frame,
                                                     int lineStep,
                                                     int sampleStep) {
    std::vector<TGroundControlPoint> points;
    const int lines = static_cast<int>(grid.size());
    if (lines == 0 || frame.width < 1 || frame.height < 1) return points;
    lineStep = std::max(1, lineStep);
    sampleStep = std::max(1, sampleStep);
    const bool corrected = frame.width > kWidestUncorrectedPicture;
    const std::shared_ptr<const TColumnInverse> inverse =
        corrected ? TColumnInverse::ForScanGeometry(frame.sourceWidth >= 3 ? frame.sourceWidth
                                                                           : kReceivedPictureWidth)
                  : nullptr;
    const auto take = [](int i, int step, int count) { return i % step == 0 || i == count - 1; };
    for (int l = 0; l < lines && l < frame.height; ++l) {
        if (!take(l, lineStep, std::min(lines, frame.height))) continue;
        const TLocationLine& row = grid[static_cast<std::size_t>(l)];
        if (row[0].latitude == 0.0f) continue;
        for (int m = 0; m < kLocationSamples; ++m) {
            if (!take(m, sampleStep, kLocationSamples)) continue;
            const double c = kFirstSampleColumn + kSampleColumnStep * m - scanShift;
            double column = (kScannerColumnK2 * c + kScannerColumnK1) * c + kScannerColumnK0;
            if (inverse) column = inverse->OutputColumn(column);
            if (!std::isfinite(column)) continue;
            double line = l;
            if (frame.turned) {
                column = frame.width - 1 - column;
                line = frame.height - 1 - line;
            }
            const TGeoPoint& p = row[static_cast<std::size_t>(m)];
            points.push_back({column + 0.5, line + 0.5, p.latitude, p.longitude});
        }
    }
    return points;
}

std::string GroundControlSidecar(const std::vector<TGroundControlPoint>& points) {
    std::string xml = "<PAMDataset>\n  <GCPList Projection=\"";
    xml += kWgs84;
    xml += "\">\n";
    char line[256];
    int id = 1;
    for (const TGroundControlPoint& p : points) {
        std::snprintf(
            line,
            sizeof line,
            "    <GCP Id=\"%d\" Pixel=\"%.3f\" Line=\"%.3f\" X=\"%.7f\" Y=\"%.7f\" Z=\"0\" />\n",
            id++,
            p.pixel,
            p.line,
            p.longitude,
            p.latitude);
        xml += line;
    }
    xml += "  </GCPList>\n</PAMDataset>\n";
    return xml;
}

std::filesystem::path SidecarPath(const std::filesystem::path& product) {
    std::filesystem::path path = product;
    path += ".aux.xml";
    return path;
}

} // namespace kestrava
