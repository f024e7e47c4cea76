// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small channel sets made by the tests: 8-bit BMPs with .stat files.

#include "imaging/ExtBitmap.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace kestrava::test {

inline std::filesystem::path ScratchFolder(const std::string& name) {
    const char* root = std::getenv("KESTRAVA_TEST_TMP");
    auto folder =
        std::filesystem::path(root ? root : std::filesystem::temp_directory_path().string()) /
        ("app-" + name);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

inline void WriteText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// An 8-bit channel image whose pixel (x, y) is value(x, y).
inline TExtBitmap MakeChannel(int width, int height, const std::function<int(int, int)>& value) {
    TExtBitmap image(width, height, TPixelFormat::pf8bit);
    for (int y = 0; y < height; ++y) {
        auto* row = image.ScanLine(y);
        for (int x = 0; x < width; ++x)
            row[x] = static_cast<std::uint8_t>(value(x, y));
    }
    return image;
}

// Writes <folder>/<base>_<channel>.bmp and its .stat with the given first line.
inline std::filesystem::path WriteChannel(const std::filesystem::path& folder,
                                          const std::string& base,
                                          int channel,
                                          const TExtBitmap& image,
                                          const std::string& statFirstLine) {
    const auto bmp = folder / (base + "_" + std::to_string(channel) + ".bmp");
    image.SaveToFile(bmp);
    if (!statFirstLine.empty())
        WriteText(folder / (base + "_" + std::to_string(channel) + ".stat"),
                  statFirstLine + "\r\n\r\n0.1538925\r\n");
    return bmp;
}

} // namespace kestrava::test
