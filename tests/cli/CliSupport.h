// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the end-to-end tests share: scratch folders, running bin/kestrava with a
// private configuration, small channel sets and reading the settings file.

#include "imaging/ExtBitmap.h"
#include "tests/support/RunProgram.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace kestrava::test {

namespace fs = std::filesystem;

using TRun = TProgramRun;

// The ten saved products of a pass with thermal data, in save order.
inline constexpr const char* kProductSuffixes[] = {"remapped",
                                                   "RGB122",
                                                   "RGB123",
                                                   "RGB124",
                                                   "RGB211",
                                                   "vegetation",
                                                   "infra-red",
                                                   "thermal",
                                                   "false-colour",
                                                   "daynight"};

inline std::string KestravaProgram() {
    return std::string(KESTRAVA_PROGRAM_DIR) + "/kestrava";
}

inline fs::path Scratch(const std::string& name) {
    const char* root = std::getenv("KESTRAVA_TEST_TMP");
    auto folder = fs::path(root ? root : "/tmp") / ("cli-" + name);
    fs::remove_all(folder);
    fs::create_directories(folder / "config");
    return folder;
}

// The environment of a run: no display, and HOME, the configuration and the
// data folder inside the scratch folder, so runs never touch the user's
// settings or element sets.
inline std::string RunEnvironment(const fs::path& scratch) {
    return "-u DISPLAY -u WAYLAND_DISPLAY HOME=" + ShellQuote(scratch.string()) +
           " XDG_CONFIG_HOME=" + ShellQuote((scratch / "config").string()) +
           " XDG_DATA_HOME=" + ShellQuote((scratch / "config" / "data").string());
}

inline fs::path SettingsFile(const fs::path& scratch) {
    return scratch / "config" / "Quarrix" / "kestrava.ini";
}

inline TRun RunKestrava(const fs::path& scratch,
                        const std::vector<std::string>& arguments,
                        const std::string& program = KestravaProgram()) {
    return RunProgram(program, arguments, {}, RunEnvironment(scratch));
}

inline void WriteChannel(const fs::path& folder, const std::string& base, int channel, int value) {
    TExtBitmap image(64, 40, TPixelFormat::pf8bit);
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x)
            image.ScanLine(y)[x] = static_cast<std::uint8_t>(value + x + y);
    image.SaveToFile(folder / (base + "_" + std::to_string(channel) + ".bmp"));
    std::ofstream(folder / (base + "_" + std::to_string(channel) + ".stat"))
        << "09:30:00.000\n\n0.1538925\n";
}

inline fs::path WritePass(const fs::path& folder, bool with68) {
    WriteChannel(folder, "pass", 64, 20);
    WriteChannel(folder, "pass", 65, 60);
    WriteChannel(folder, "pass", 66, 90);
    if (with68) WriteChannel(folder, "pass", 68, 120);
    return folder / "pass_64.bmp";
}

inline int CountFiles(const fs::path& folder) {
    return static_cast<int>(
        std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

inline std::string ReadText(const fs::path& file) {
    // One read of the whole file: some are channel files of several megabytes.
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in) return {};
    std::string text(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

inline void WriteSettings(const fs::path& scratch, const std::string& lines) {
    fs::create_directories(SettingsFile(scratch).parent_path());
    std::ofstream(SettingsFile(scratch)) << "[General]\n" << lines;
}

// The name=value lines of an INI file as written for plain values: keys with
// their %XX escapes decoded, a value in double quotes without them (with its
// backslash escapes undone).
inline std::map<std::string, std::string> ReadIniValues(const fs::path& file) {
    std::map<std::string, std::string> values;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto equals = line.find('=');
        if (line.empty() || line[0] == '[' || equals == std::string::npos) continue;
        std::string value = line.substr(equals + 1);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            std::string plain;
            for (std::size_t i = 1; i + 1 < value.size(); ++i) {
                if (value[i] == '\\' && i + 2 < value.size()) ++i;
                plain += value[i];
            }
            value = plain;
        }
        // Keys carry %XX escapes for characters such as '+'.
        std::string key;
        for (std::size_t i = 0; i < equals; ++i) {
            if (line[i] == '%' && i + 2 < equals) {
                key += static_cast<char>(std::stoi(line.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                key += line[i];
            }
        }
        values[key] = value;
    }
    return values;
}

} // namespace kestrava::test
