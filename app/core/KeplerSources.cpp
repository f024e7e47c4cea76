// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/core/KeplerSources.h"

#include "app/core/RegistryVariables.h"
#include "platform/SettingsStore.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace kestrava {

namespace {

// A registry error reads as no value.
template <typename Read> std::string OrEmpty(Read read) {
    // Catches everything, not only std::exception, so one failing read empties its own field and
    // the other value is still read.
    try {
        return read();
    } catch (...) {
        return {};
    }
}

} // namespace

TKeplerContext KeplerContextFromSettings(const SettingsStore* store,
                                         MessageSink* messages,
                                         std::string programFolder) {
    TKeplerContext context;
    context.messages = messages;
    context.programFolder = std::move(programFolder);
    // Without a store both program paths stay empty, but the messages and program folder set above
    // are kept.
    if (!store) return context;
    const std::string zenlogKey = std::string("\\Software\\") + kCompanySegment + "\\Zenlog";
    context.zenlogKeplerFolder = OrEmpty(
        [&] { return store->ReadString(zenlogKey, "TwoLineDataPath").value_or(std::string()); });
    context.lumidexProgram = OrEmpty([&] { return ReadAppPath(*store, "Lumidex"); });
    return context;
}

// The result is either empty or ends in a slash.
std::string DefaultKeplerFolder(std::vector<std::string>& log) {
    namespace fs = std::filesystem;
    const char* data = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    // With XDG_DATA_HOME "data" (relative) and HOME "/home/u", the result is
    // "/home/u/.local/share/kestrava/keps/". Unset and empty variables are treated alike.
    fs::path base;
    // A relative XDG_DATA_HOME is to be ignored, as the XDG rules say.
    if (data && *data && fs::path(data).is_absolute())
        base = data;
    else if (home && *home)
        base = fs::path(home) / ".local" / "share";
    else
        return {};
    const fs::path folder = base / "kestrava" / "keps";
    // The error_code overloads report file system failures here instead of throwing them.
    std::error_code error;
    // Testing the deepest folder is enough, as create_directories makes the missing parents with
    // it.
    if (!fs::is_directory(folder / "Keps" / "Updates", error)) {
        // True only when something was created; false without an error means the folder was there
        // after all, and nothing is logged.
        if (fs::create_directories(folder / "Keps" / "Updates", error))
            log.push_back("Kepler folder " + folder.string() +
                          "/ made, with Keps/ and Keps/Updates/ for history files");
        else if (error)
            log.push_back("Kepler folder " + folder.string() + "/ could not be made: " +
                          error.message());
    }
    // Returned even when the folders could not be made; the failure shows only in the log.
    return folder.string() + "/";
}

// An empty folder is shown as "(no folder)", so that the sentence still reads.
std::string NoKeplersText(const std::string& folder, const std::string& satellite) {
    return "Kepler data wasn't found in " + (folder.empty() ? std::string("(no folder)") : folder) +
           " for " + satellite +
           "\r\nUse the Options|Setup menu to choose the folder (setting KeplerPath)";
}

} // namespace kestrava
