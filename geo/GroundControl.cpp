// SPDX-License-Identifier: GPL-3.0-or-later
#include "geo/GroundControl.h"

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

namespace {

// Works in a single pass over the input, so the ampersands it inserts are not escaped again: a<b&c
// becomes a&lt;b&amp;c. The apostrophe passes unchanged, so an attribute holding the result must
// be in double quotes.
std::string XmlEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '"') out += "&quot;";
        else out += c;
    }
    return out;
}

} // namespace

std::string GroundControlSidecar(
    const std::vector<TGroundControlPoint>& points,
    const std::vector<std::pair<std::string, std::string>>& metadata) {
    std::string xml = "<PAMDataset>\n";
    // With no metadata the element is left out altogether, not written empty.
    if (!metadata.empty()) {
        xml += "  <Metadata>\n";
        for (const auto& [name, value] : metadata)
            xml += "    <MDI key=\"" + XmlEscaped(name) + "\">" + XmlEscaped(value) + "</MDI>\n";
        xml += "  </Metadata>\n";
    }
    xml += "  <GCPList Projection=\"";
    // Appended without XmlEscaped because the constant already holds its quotes as &quot;;
    // escaping it again would give &amp;quot; and spoil the projection text.
    xml += kWgs84;
    xml += "\">\n";
    char line[256];
    int id = 1;
    for (const TGroundControlPoint& p : points) {
        // X takes the longitude and Y the latitude, although the projection text names the
        // latitude axis first. Seven decimals of a degree resolve about a centimetre on the
        // ground. Ids follow the order of points, from 1.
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
    // Appends to the whole name and keeps the extension, so pass.tif gives pass.tif.aux.xml, the
    // name GDAL looks for beside an image; replace_extension would lose the .tif.
    path += ".aux.xml";
    return path;
}

} // namespace kestrava
