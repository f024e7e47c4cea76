// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/core/PassElements.h"

#include "orbit/Satellite.h"
#include "orbit/SgpTime.h"
#include "platform/FileIO.h"
#include "platform/Format.h"

#include <cmath>
#include <filesystem>
#include <cstdlib>
#include <mutex>
#include <unistd.h>

namespace fs = std::filesystem;

namespace kestrava {

namespace {

// The folder that holds a pass's own element set: made once per process with
// a name no one can guess or plant beforehand (mkdtemp, mode 0700), and
// removed when the process ends.
class TPassElementsFolder {
public:
    ~TPassElementsFolder() {
        std::error_code ec;
        // The error_code form keeps a failed removal from throwing out of the destructor, which
        // would end the process.
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    // Empty when it cannot be made.
    fs::path Get() {
        // Without the lock two threads could both find path_ empty and make two folders, only one
        // of which would be removed.
        const std::lock_guard<std::mutex> hold(mutex_);
        if (path_.empty()) {
            std::error_code ec;
            std::string pattern =
                (fs::temp_directory_path(ec) / "kestrava-pass-elements-XXXXXX").string();
            // mkdtemp writes the name it chose over the X's in pattern, so path_ is set only after
            // success; after a failure it stays empty and the next call tries again.
            if (::mkdtemp(pattern.data())) path_ = pattern;
        }
        return path_;
    }

private:
    std::mutex mutex_;
    fs::path path_;
};

TPassElementsFolder& PassElementsFolder() {
    static TPassElementsFolder folder;
    return folder;
}

} // namespace

// Each fallback returns keplerFolder unchanged, so Run can tell by comparing the two strings
// whether the pass's own set was chosen.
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
    // Columns 3 to 7 of the first line are the catalogue number: "1 25544U" gives "25544". It is
    // compared as text, so leading zeros count.
    const std::string ownNorad = pass.elements->line1.substr(2, 5);
    if (ownNorad != noradId) {
        log.Add("The element set of " + pass.elementsFrom + " is of NORAD " + ownNorad +
                ", not of the satellite located (" + noradId + "): not used");
        return keplerFolder;
    }
    // Without a first time the set's own epoch stands in for the pass, and nearness is measured
    // from there.
    const double pass_ = first.value_or(own.EpochDateTime());
    if (!keplerFolder.empty()) {
        try {
            TSatelliteList list(keplerFolder);
            const int index = list.IndexOfNorad(noradId);
            if (index >= 0) {
                const double epoch = list.SatelliteAt(index).EpochDateTime();
                // Both are in days. With the pass at 100.5 and its own epoch at 99.8, a folder
                // epoch of 100.1 is taken; 99.5 is near but older, and 108.0 is newer but 7.5 days
                // off. Equal epochs favour the folder.
                if (std::fabs(epoch - pass_) <= kNearPassElementDays &&
                    epoch >= own.EpochDateTime()) {
                    log.Add("Elements: the Kepler folder's set (epoch " +
                            FormatDateTime("yyyy-mm-dd hh:nn", epoch) +
                            ") is as fresh as the pass's own; the Kepler folder's is used");
                    return keplerFolder;
                }
            }
        } catch (const std::exception& e) {
            // Not fatal: control goes on to the pass's own set.
            log.Add(std::string("Elements: the Kepler folder cannot be read (") + e.what() + ")");
        }
    }
    // The pass's own set, alone in a folder of its own.
    const fs::path folder = PassElementsFolder().Get();
    if (folder.empty()) {
        log.Add("Elements: the pass's own set cannot be used (no temporary folder can be made)");
        return keplerFolder;
    }
    std::string name = pass.elements->name.empty() ? pass.satellite : pass.elements->name;
    // Shorter names are padded with spaces to 24 columns; longer ones stay whole.
    if (name.size() < 24) name.resize(24, ' ');
    try {
        // The fixed file name makes a later pass replace the set before it, so the folder never
        // offers two.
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
    // The path holds until the process ends, when the folder is removed.
    return folder.string() + "/";
}

} // namespace kestrava
