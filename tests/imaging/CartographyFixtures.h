// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Outline files made by the tests (Countries.dat records, GSHHS files in both
// byte orders and every header size, GPX, KML), and a plain projection to draw
// them through.

#include "imaging/Cartography.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace kestrava::test {

inline std::filesystem::path CartographyScratch(const std::string& name) {
    const char* root = std::getenv("KESTRAVA_TEST_TMP");
    auto folder =
        std::filesystem::path(root ? root : std::filesystem::temp_directory_path().string()) /
        ("cartography-" + name);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

inline std::filesystem::path WriteBytes(const std::filesystem::path& path,
                                        const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return path;
}

inline std::filesystem::path WriteText(const std::filesystem::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    return path;
}

inline void AppendLe32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

inline void AppendBe32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
    for (int i = 3; i >= 0; --i)
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// One Countries.dat record: n, kind, n pairs of int16 minutes (longitude,
// latitude).
struct TMinutePoint {
    std::int16_t longitude;
    std::int16_t latitude;
};
inline void AppendCountryRecord(std::vector<std::uint8_t>& bytes,
                                std::uint8_t kind,
                                const std::vector<TMinutePoint>& points) {
    AppendLe32(bytes, static_cast<std::uint32_t>(points.size()));
    bytes.push_back(kind);
    for (const TMinutePoint& p : points) {
        for (std::int16_t v : {p.longitude, p.latitude}) {
            bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(v)));
            bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8));
        }
    }
}

// A GSHHS polygon: header fields as the reader uses them, points in
// micro-degrees.
struct TGshhsRecord {
    std::uint32_t id = 0;
    std::uint32_t level = 1;
    std::uint32_t area = 1000;
    std::vector<std::pair<std::int32_t, std::int32_t>> points; // (longitude, latitude)
    std::uint32_t claimedPoints = 0xFFFFFFFFu;                 // header's n when not the real count
};

// headerSize 44 (version byte 7, or `version`), 40 (version byte 0, integer
// at 32 = 3) or 36 (version byte 0).
inline std::vector<std::uint8_t> MakeGshhs(const std::vector<TGshhsRecord>& records,
                                           int headerSize,
                                           bool bigEndian,
                                           std::uint32_t version = 7) {
    std::vector<std::uint8_t> bytes;
    const auto put = [&](std::uint32_t v) {
        if (bigEndian)
            AppendBe32(bytes, v);
        else
            AppendLe32(bytes, v);
    };
    for (const TGshhsRecord& r : records) {
        const std::uint32_t n = r.claimedPoints != 0xFFFFFFFFu
                                    ? r.claimedPoints
                                    : static_cast<std::uint32_t>(r.points.size());
        const std::uint32_t versionByte = headerSize == 44 ? version : 0;
        std::int32_t west = 0, east = 0, south = 0, north = 0;
        put(r.id);
        put(n);
        put(r.level | versionByte << 8 | 1u << 16);
        put(static_cast<std::uint32_t>(west));
        put(static_cast<std::uint32_t>(east));
        put(static_cast<std::uint32_t>(south));
        put(static_cast<std::uint32_t>(north));
        put(r.area);
        if (headerSize >= 40) put(headerSize == 40 ? 3u : 0u); // offset 32
        if (headerSize == 44) {
            put(0); // offset 36: area_full
            put(0); // offset 40: container, ancestor
        } else if (headerSize == 40) {
            put(0); // offset 36
        } else {
            put(0); // offset 32: source and greenwich words of the old header
        }
        for (const auto& [lon, lat] : r.points) {
            put(static_cast<std::uint32_t>(lon));
            put(static_cast<std::uint32_t>(lat));
        }
    }
    return bytes;
}

// Equirectangular, `scale` pixels a degree, (west, north) at pixel (0, 0);
// positions outside width x height do not map. Counts its calls.
class TPlateCarree : public TGeoProjection {
public:
    TPlateCarree(float west, float north, float scale, int width, int height)
        : west_(west), north_(north), scale_(scale), width_(width), height_(height) {}
    bool GeoToPixel(float latitude, float longitude, int& column, int& line) const override {
        ++calls;
        const double x = std::floor((longitude - west_) * scale_ + 0.5);
        const double y = std::floor((north_ - latitude) * scale_ + 0.5);
        if (!(x >= 0 && y >= 0 && x < width_ && y < height_)) return false;
        column = static_cast<int>(x);
        line = static_cast<int>(y);
        return true;
    }
    int PictureWidth() const override { return width_; }
    int ProjectionKindNumber() const override { return kind; }
    mutable long calls = 0;
    int kind = 0;

private:
    float west_, north_, scale_;
    int width_, height_;
};

} // namespace kestrava::test
