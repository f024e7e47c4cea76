// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/simulate/DecoderFolderWriter.h"

#include "imaging/PngCodec.h"
#include "platform/FileIO.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <system_error>

namespace kestrava {

// Day 25569 of the count is 1 January 1970, so 25569.5 gives 43200.
double UnixSecondsOfDayCount(double dayCount) {
    return (dayCount - 25569.0) * 86400.0;
}

std::vector<std::filesystem::path> WriteDecoderFolder(const std::filesystem::path& folder,
                                                      const TDecoderFolderPass& pass) {
    using nlohmann::json;
    const std::filesystem::path instrument = folder / "MSU-MR";
    // The error code overload is used so that a failure is reported as a std::runtime_error naming
    // the folder.
    std::error_code ec;
    std::filesystem::create_directories(instrument, ec);
    if (ec)
        throw std::runtime_error(instrument.string() + ": cannot create folder: " + ec.message());
    std::vector<std::filesystem::path> written;

    // Stays null when the element set has no name; both layouts test for that below and then leave
    // the "tle" entry out.
    json tle;
    if (!pass.elements.name.empty()) {
        tle["name"] = pass.elements.name;
        tle["line1"] = pass.elements.line1;
        tle["line2"] = pass.elements.line2;
        // Stored as a number, so leading zeros go: "00005" becomes 5.
        tle["norad"] = std::stoi(pass.elements.line1.substr(2, 5));
    }
    json product;
    product["instrument"] = "msu_mr";
    product["type"] = "image";
    product["has_timestamps"] = true;
    product["bit_depth"] = 10;
    product["needs_correlation"] = true;
    product["timestamps_type"] = 1;
    json images = json::array();
    for (const auto& [apid, picture] : pass.channels) {
        // APID 64 becomes picture 1, whose file is MSU-MR-1.png; its abs_index in layout 2 counts
        // from 0 instead.
        const std::string name = std::to_string(apid - 63);
        const std::string file = "MSU-MR-" + name + ".png";
        json image;
        image["file"] = file;
        image["name"] = name;
        image["ifov_y"] = 8;
        image["ifov_x"] = 8;
        // Layout 1 repeats the same row times in each image, where layout 2 holds them once under
        // projection_cfg.
        if (pass.layout == 1) image["timestamps"] = pass.rowTimes;
        if (pass.layout == 2) {
            image["abs_index"] = apid - 64;
            image["bit_depth"] = 8;
        }
        images.push_back(image);
        const std::filesystem::path path = instrument / file;
        WriteFileAtomically(path, EncodePng(*picture, pass.sixteenBitPictures));
        written.push_back(path);
    }
    product["images"] = images;
    if (pass.layout == 1) {
        if (!tle.is_null()) product["tle"] = tle;
    } else {
        // The decoder's own projection constants, which a reader ignores.
        json projection;
        projection["type"] = "normal_single_xy_line";
        projection["scan_angle"] = 110.6;
        projection["roll_offset"] = -2.9;
        projection["timestamp_offset"] = -0.1;
        projection["timestamps"] = pass.rowTimes;
        if (!tle.is_null()) projection["tle"] = tle;
        product["projection_cfg"] = projection;
    }
    // The product is encoded once the pictures it names are on disk.
    const std::vector<std::uint8_t> cbor = json::to_cbor(product);
    WriteFileAtomically(instrument / "product.cbor", cbor);
    written.push_back(instrument / "product.cbor");

    // Rows without a time carry -1 and would pull the median down, so only positive times are
    // sorted.
    std::vector<double> good;
    for (const double t : pass.rowTimes)
        if (t > 0) good.push_back(t);
    std::sort(good.begin(), good.end());
    json dataset;
    dataset["satellite"] = pass.satellite;
    // With an even count this is the upper of the two middle times: of four, the third. Without a
    // usable time it is 0.
    dataset["timestamp"] = good.empty() ? 0.0 : good[good.size() / 2];
    dataset["products"] = json::array({"MSU-MR"});
    WriteFileAtomically(folder / "dataset.json", dataset.dump(4));
    written.push_back(folder / "dataset.json");
    return written;
}

} // namespace kestrava
