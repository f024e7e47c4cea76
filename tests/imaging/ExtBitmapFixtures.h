// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Images and BMP bytes made by the TExtBitmap tests.

#include "imaging/ExtBitmap.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace kestrava::test {

// Deletes what an earlier run left under this name before creating the folder, so two users of one
// name would wipe each other's files. Without the environment variable it falls back to the
// system's temporary directory.
inline std::filesystem::path ImagingScratch(const std::string& name) {
    const char* root = std::getenv("KESTRAVA_TEST_TMP");
    auto folder =
        std::filesystem::path(root ? root : std::filesystem::temp_directory_path().string()) /
        ("imaging-" + name);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

// Every pixel byte random (a fixed sequence per seed).
inline TExtBitmap RandomImage(int width, int height, TPixelFormat format, unsigned seed = 1) {
    TExtBitmap image(width, height, format);
    std::mt19937 random(seed);
    // Takes the top 8 of the generator's 32 bits. In packed formats the unused bits at the end of
    // a row become random too.
    for (auto& b : image.Pixels())
        b = static_cast<std::uint8_t>(random() >> 24);
    return image;
}

inline std::vector<std::uint8_t> PixelBytes(const TExtBitmap& image) {
    return {image.Pixels().begin(), image.Pixels().end()};
}

// Writes low byte first into space that must already exist; the vector is not grown.
inline void Put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

inline void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline std::uint32_t Get32(const std::vector<std::uint8_t>& b, std::size_t at) {
    // The casts come before the shifts because a plain byte promotes to signed int, where 0x80 <<
    // 24 would reach the sign bit.
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) |
           (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// A BMP file written by hand: 40-byte header, the given colour table
// (B, G, R, 0 per entry), the pixel data at dataOffset (0: right after the
// table), stored rows exactly as given (already padded, in file order).
struct TBmpFile {
    std::int32_t width = 0;
    std::int32_t height = 0; // negative: top-down
    std::uint16_t bits = 8;
    std::uint32_t compression = 0;
    // Written to the header as given, not derived from table.size(), so header and table can
    // disagree.
    std::uint32_t coloursUsed = 0;
    std::uint32_t coloursImportant = 0;
    std::uint32_t imageSize = 0;
    std::vector<TPaletteEntry> table;
    std::uint32_t dataOffset = 0;
    std::vector<std::uint8_t> data;

    std::vector<std::uint8_t> Bytes() const {
        // 14 bytes of file header plus 40 of info header; a 256-entry table therefore ends at 54 +
        // 1024 = 1078.
        const std::size_t tableEnd = 54 + 4 * table.size();
        const std::size_t offset = dataOffset ? dataOffset : tableEnd;
        // The larger start keeps the table writes in range when dataOffset lies inside the table.
        // With tableEnd 62, offset 60 and 10 data bytes, the file has 72 bytes.
        std::vector<std::uint8_t> b(std::max(offset, tableEnd) + data.size());
        b[0] = 'B';
        b[1] = 'M';
        Put32(b, 2, static_cast<std::uint32_t>(b.size()));
        Put32(b, 10, static_cast<std::uint32_t>(offset));
        Put32(b, 14, 40);
        Put32(b, 18, static_cast<std::uint32_t>(width));
        // A negative height goes out as two's complement: -2 becomes FE FF FF FF.
        Put32(b, 22, static_cast<std::uint32_t>(height));
        Put16(b, 26, 1);
        Put16(b, 28, bits);
        Put32(b, 30, compression);
        Put32(b, 34, imageSize);
        Put32(b, 46, coloursUsed);
        Put32(b, 50, coloursImportant);
        for (std::size_t i = 0; i < table.size(); ++i) {
            b[54 + 4 * i] = table[i].blue;
            b[55 + 4 * i] = table[i].green;
            b[56 + 4 * i] = table[i].red;
        }
        // Comes after the table, so data at an offset inside it overwrites those entries.
        std::copy(data.begin(), data.end(), b.begin() + static_cast<std::ptrdiff_t>(offset));
        return b;
    }
};

} // namespace kestrava::test
