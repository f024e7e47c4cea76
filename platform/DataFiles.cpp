// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/DataFiles.h"

#include <system_error>

// KESTRAVA_DATA_FROM_PROGRAM, set by the build: the installed data folder
// relative to the installed programs' folder ("../share/kestrava").

namespace kestrava {

namespace fs = std::filesystem;

fs::path InstalledDataFolder(const fs::path& programFolder) {
    return (programFolder / KESTRAVA_DATA_FROM_PROGRAM).lexically_normal();
}

std::vector<fs::path> DataFolders(const fs::path& programFolder) {
    return {programFolder, InstalledDataFolder(programFolder)};
}

fs::path FindDataFile(const fs::path& programFolder, const fs::path& name) {
    for (const fs::path& folder : DataFolders(programFolder)) {
        std::error_code error;
        const fs::path file = folder / name;
        if (fs::is_regular_file(file, error)) return file;
    }
    return programFolder / name;
}

} // namespace kestrava
