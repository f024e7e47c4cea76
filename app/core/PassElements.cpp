// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/core/PassElements.h"

#include "orbit/Satellite.h"
#include "orbit/SgpTime.h"
#include "platform/FileIO.h"
#include "platform/Format.h"

#include <cmath>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace kestrava {

std::string KeplerFolderForPass(const TPassFiles& pass,
                                const std::string& keplerFolder,
                                const std::string& noradId,
                                TDiagnosticsLog& log) {
    if (!pass.elements) return keplerFolder;
    const auto first = pass.FirstTime();
    TSatellite own;
    try {
        own.ReadElements(pass.elements->line1, pass.elements->line2);
    } catch (const std::exception&) {
        return keplerFolder;
    }
    const std::string ownNorad = pass.elements->line1.substr(2, 5);
    if (ownNorad != noradId) {
        log.Add("The element set of " + pass.elementsFrom + " is of NORAD " + ownNorad +
                ", not of the satellite located (" + noradId + "): not used");
        return keplerFolder;
    }
    const double pass_ = first.value_or(own.EpochDateTime());
    if (!keplerFolder.empty()) {
        try {
            TSatelliteList list(keplerFolder);
            const int index = list.IndexOfNorad(noradId);
            if (index >= 0) {
                const double epoch = list.SatelliteAt(index).EpochDateTime();
                if (std::fabs(epoch - pass_) <= kNearPassElementDays &&
                    epoch >= own.EpochDateTime()) {
                    log.Add("Elements: the Kepler folder's set (epoch " +
                            FormatDateTime("yyyy-mm-dd hh:nn", epoch) +
                            ") is as fresh as the pass's own; the Kepler folder's is used");
                    return keplerFolder;
                }
            }
        } catch (const std::exception& e) {
            log.Add(std::string("Elements: the Kepler folder cannot be read (") + e.what() + ")");
        }
    }
    // The pass's own set, alone in a folder of its own.
    std::error_code ec;
    const fs::path folder =
        fs::temp_directory_path(ec) / ("kestrava-pass-elements-" + std::to_string(::getpid()));
    fs::create_directories(folder, ec);
    std::string name = pass.elements->name.empty() ? pass.satellite : pass.elements->name;
    if (name.size() < 24) name.resize(24, ' ');
    try {
        WriteFileAtomically(folder / "pass.txt",
                            name + "\r\n" + pass.elements->line1 + "\r\n" + pass.elements->line2 +
                                "\r\n");
    } catch (const std::exception& e) {
        log.Add(std::string("Elements: the pass's own set cannot be used (") + e.what() + ")");
        return keplerFolder;
    }
    log.Add("Elements: no set of NORAD " + noradId + " near the pass in the Kepler folder" +
            (keplerFolder.empty() ? std::string() : " " + keplerFolder) +
            FormatText(" as fresh as the pass's own (epoch %s, %.1f days from the pass): the "
                       "element set of ",
                       FormatDateTime("yyyy-mm-dd hh:nn", own.EpochDateTime()).c_str(),
                       std::fabs(own.EpochDateTime() - pass_)) +
            pass.elementsFrom + " is used");
    return folder.string() + "/";
}

} // namespace kestrava
