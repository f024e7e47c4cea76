// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/simulate/LandMask.h"

#include "platform/FileIO.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kestrava {

namespace {

constexpr char kMagic[4] = {'K', 'L', 'M', 'K'};
constexpr std::uint8_t kVersion = 1;
constexpr std::size_t kHeaderBytes = 4 + 1 + 3 * 4;

class TReader {
public:
    TReader(std::span<const std::uint8_t> bytes, const std::string& name)
        : bytes_(bytes), name_(name) {}

    std::uint32_t U32() {
        Need(4);
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value |= std::uint32_t{bytes_[at_ + i]} << (8 * i);
        at_ += 4;
        return value;
    }
    std::uint8_t U8() {
        Need(1);
        return bytes_[at_++];
    }
    std::uint64_t Varint() {
        std::uint64_t value = 0;
        for (int shift = 0; shift < 63; shift += 7) {
            const std::uint8_t byte = U8();
            value |= std::uint64_t{byte & 0x7Fu} << shift;
            if (!(byte & 0x80)) return value;
        }
        Fail("a run length is too long");
    }
    bool Magic() {
        if (bytes_.size() - at_ < 4) return false;
        const bool same = std::memcmp(bytes_.data() + at_, kMagic, 4) == 0;
        at_ += 4;
        return same;
    }
    bool AtEnd() const { return at_ == bytes_.size(); }
    [[noreturn]] void Fail(const std::string& what) const {
        throw TLandMaskError(name_ + ": not a usable land mask (" + what + ")");
    }

private:
    void Need(std::size_t count) const {
        if (bytes_.size() - at_ < count) Fail("the file is truncated");
    }
    std::span<const std::uint8_t> bytes_;
    const std::string& name_;
    std::size_t at_ = 0;
};

} // namespace

TLandMask TLandMask::LoadFromFile(const std::filesystem::path& path) {
    std::vector<std::uint8_t> bytes;
    try {
        bytes = ReadWholeFile(path);
    } catch (const std::exception& error) {
        throw TLandMaskError(std::string("Cannot read the land mask: ") + error.what());
    }
    return Decode(bytes, path.string());
}

TLandMask TLandMask::Decode(std::span<const std::uint8_t> bytes, const std::string& name) {
    TReader reader(bytes, name);
    if (bytes.size() < kHeaderBytes || !reader.Magic()) reader.Fail("no KLMK header");
    if (reader.U8() != kVersion) reader.Fail("unknown version");
    TLandMask mask;
    const std::uint32_t columns = reader.U32();
    const std::uint32_t rows = reader.U32();
    const std::uint32_t cells = reader.U32();
    if (cells == 0 || cells > 1024 || columns != 360 * cells || rows != 180 * cells)
        reader.Fail("inconsistent raster size");
    mask.columns_ = static_cast<int>(columns);
    mask.rows_ = static_cast<int>(rows);
    mask.cellsPerDegree_ = static_cast<int>(cells);
    mask.bits_.assign((std::size_t{columns} * rows + 63) / 64, 0);

    for (std::uint32_t row = 0; row < rows; ++row) {
        const std::uint64_t toggles = reader.Varint();
        if (toggles > columns) reader.Fail("too many runs in a row");
        std::uint64_t column = 0;
        std::uint64_t runStart = 0;
        bool land = false;
        const auto fill = [&](std::uint64_t from, std::uint64_t to) {
            const std::size_t base = std::size_t{row} * columns;
            std::size_t first = base + from;
            const std::size_t end = base + to;
            // Bit by bit up to a word boundary, then whole words, then the rest.
            for (; first < end && (first & 63) != 0; ++first)
                mask.bits_[first >> 6] |= std::uint64_t{1} << (first & 63);
            for (; first + 64 <= end; first += 64)
                mask.bits_[first >> 6] = ~std::uint64_t{0};
            for (; first < end; ++first)
                mask.bits_[first >> 6] |= std::uint64_t{1} << (first & 63);
        };
        for (std::uint64_t i = 0; i < toggles; ++i) {
            const std::uint64_t step = reader.Varint();
            column += step;
            if ((i > 0 && step == 0) || column >= columns) reader.Fail("a run outside its row");
            if (land) fill(runStart, column);
            land = !land;
            runStart = column;
        }
        if (land) fill(runStart, columns);
    }
    if (!reader.Magic() || !reader.AtEnd()) reader.Fail("no end mark");
    return mask;
}

int TLandMask::WrapColumn(long column) const {
    column %= columns_;
    return static_cast<int>(column < 0 ? column + columns_ : column);
}

bool TLandMask::IsLand(double latitude, double longitude) const {
    if (Empty() || !std::isfinite(latitude) || !std::isfinite(longitude)) return false;
    const int row =
        std::clamp(static_cast<int>(std::floor((90.0 - latitude) * cellsPerDegree_)), 0, rows_ - 1);
    const long column = static_cast<long>(std::floor((longitude + 180.0) * cellsPerDegree_));
    return Cell(row, WrapColumn(column));
}

double TLandMask::LandFraction(double latitude, double longitude) const {
    if (Empty() || !std::isfinite(latitude) || !std::isfinite(longitude)) return 0;
    // Cell centres sit at half-cell positions.
    const double v = (90.0 - latitude) * cellsPerDegree_ - 0.5;
    const double u = (longitude + 180.0) * cellsPerDegree_ - 0.5;
    const double v0 = std::floor(v);
    const double u0 = std::floor(u);
    const double fv = v - v0;
    const double fu = u - u0;
    const int row0 = std::clamp(static_cast<int>(v0), 0, rows_ - 1);
    const int row1 = std::clamp(static_cast<int>(v0) + 1, 0, rows_ - 1);
    const int column0 = WrapColumn(static_cast<long>(u0));
    const int column1 = WrapColumn(static_cast<long>(u0) + 1);
    const double top = (1 - fu) * Cell(row0, column0) + fu * Cell(row0, column1);
    const double bottom = (1 - fu) * Cell(row1, column0) + fu * Cell(row1, column1);
    return (1 - fv) * top + fv * bottom;
}

} // namespace kestrava
