// SPDX-License-Identifier: GPL-3.0-or-later
// The coastline file of the automatic alignment: the shipped file reads with
// its rings and land on their right; damaged files give a clear error.

#include "geo/Coastline.h"

#include "platform/FileIO.h"

#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>

namespace kestrava {
namespace {

namespace fs = std::filesystem;
const fs::path kShipped = fs::path(KESTRAVA_SOURCE_DIR) / "data/coastline/coast10m.bin";

TEST(Coastline, TheShippedFileHoldsTheNaturalEarthRings) {
    const TCoastline coast = LoadCoastline(kShipped);
    EXPECT_EQ(coast.rings.size(), 4062u);
    EXPECT_EQ(coast.VertexCount(), 408940u);
    // Land to the right of each ring: the rings of islands run clockwise,
    // so their signed area (east-north plane) is negative. Great Britain's
    // ring holds London's longitude and latitude band.
    int clockwise = 0, large = 0;
    for (const TCoastRing& ring : coast.rings) {
        if (ring.points.size() < 500) continue;
        double area = 0;
        for (std::size_t i = 0; i + 1 < ring.points.size(); ++i)
            area += static_cast<double>(ring.points[i].longitude) * ring.points[i + 1].latitude -
                    static_cast<double>(ring.points[i + 1].longitude) * ring.points[i].latitude;
        ++large;
        if (area < 0) ++clockwise;
        EXPECT_LE(ring.south, ring.north);
    }
    EXPECT_GE(clockwise, large - 2);
}

TEST(Coastline, DamagedFilesAreClearErrors) {
    const std::vector<std::uint8_t> bytes = ReadWholeFile(kShipped);
    ASSERT_GT(bytes.size(), 500000u);
    const auto decode = [&](std::vector<std::uint8_t> b) {
        try {
            DecodeCoastline(b, "coast.bin");
        } catch (const ECoastlineError& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    EXPECT_EQ(decode({bytes.begin(), bytes.begin() + 500000}), "coast.bin: truncated");
    EXPECT_EQ(decode({'K', 'L', 'M', 'K', 1}), "coast.bin: not a coastline file (no KCST mark)");
    std::vector<std::uint8_t> version = bytes;
    version[4] = 7;
    EXPECT_EQ(decode(version), "coast.bin: unknown version");
    std::vector<std::uint8_t> rings = bytes;
    rings[37] = rings[38] = rings[39] = rings[40] = 0xFF; // ring count
    EXPECT_EQ(decode(rings), "coast.bin: more rings than the file can hold");
    std::vector<std::uint8_t> end(bytes.begin(), bytes.end() - 1);
    end.push_back('X');
    EXPECT_EQ(decode(end), "coast.bin: not a coastline file (no KCST mark)");
    EXPECT_THROW(LoadCoastline(kShipped.parent_path() / "missing.bin"), ECoastlineError);
}

} // namespace
} // namespace kestrava
