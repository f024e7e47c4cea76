// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Scratch folders and small pictures for the pass readers' tests.

#include "imaging/ExtBitmap.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace kestrava::test {

// Gives tests their scratch folders, raw files and reproducible 8-bit pictures. InputScratch
// deletes the named folder before making it again, under KESTRAVA_TEST_TMP or else the system's
// temporary folder. A second call with the same name therefore wipes what was written there.
inline std::filesystem::path InputScratch(const std::string& name) {
    const char* root = std::getenv("KESTRAVA_TEST_TMP");
    auto folder =
        std::filesystem::path(root ? root : std::filesystem::temp_directory_path().string()) /
        ("input-" + name);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// An 8-bit picture whose pixel (x, y) is (x * 7 + y * 3 + seed) mod 251.
inline TExtBitmap Ramp(int width, int height, int seed = 0) {
    TExtBitmap image(width, height, TPixelFormat::pf8bit);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.ScanLine(y)[x] = static_cast<std::uint8_t>((x * 7 + y * 3 + seed) % 251);
    return image;
}

// One byte is compared per pixel, so both pictures must be 8-bit. The sizes are checked first
// because the loops run to a's size and would read past a smaller b.
inline bool SamePixels(const TExtBitmap& a, const TExtBitmap& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            if (a.ScanLine(y)[x] != b.ScanLine(y)[x]) return false;
    return true;
}

} // namespace kestrava::test
