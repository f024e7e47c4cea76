// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/simulate/LandMask.h"

#include "platform/FileIO.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <utility>

namespace kestrava {

namespace {

constexpr char kMagic[4] = {'K', 'L', 'M', 'K'};
constexpr std::uint8_t kVersion = 1;
// Magic, one version byte and three 32-bit counts: 17 bytes.
constexpr std::size_t kHeaderBytes = 4 + 1 + 3 * 4;

// A cursor that moves forward over the file's bytes. Each read checks the remaining length first,
// so at_ never passes the end. It keeps a view of the bytes and a reference to the name, so both
// must outlive it.
class TReader {
public:
    TReader(std::span<const std::uint8_t> bytes, const std::string& name)
        : bytes_(bytes), name_(name) {}

    // Least significant byte first, whatever the machine's own order: 68 01 00 00 (hex) reads as
    // 360.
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
    // Seven bits a byte, lowest group first, the top bit set while more follow: AC 02 (hex) gives
    // 44 + 2 * 128 = 300. Nine bytes at most are taken, so a value stays below 2^63.
    std::uint64_t Varint() {
        std::uint64_t value = 0;
        for (int shift = 0; shift < 63; shift += 7) {
            const std::uint8_t byte = U8();
            value |= std::uint64_t{byte & 0x7Fu} << shift;
            if (!(byte & 0x80)) return value;
        }
        Fail("a run length is too long");
    }
    // Serves for the header and for the end mark. With fewer than four bytes left it returns false
    // without moving; otherwise it steps over them even when they differ.
    bool Magic() {
        if (bytes_.size() - at_ < 4) return false;
        const bool same = std::memcmp(bytes_.data() + at_, kMagic, 4) == 0;
        at_ += 4;
        return same;
    }
    bool AtEnd() const { return at_ == bytes_.size(); }
    // Being noreturn lets Varint end in a call to it without returning a value.
    [[noreturn]] void Fail(const std::string& what) const {
        throw TLandMaskError(name_ + ": not a usable land mask (" + what + ")");
    }

private:
    void Need(std::size_t count) const {
        // Compares with the bytes left instead of adding to at_, so a large count cannot wrap
        // round.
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
    // Decode stays outside the try block, so its errors, which already name the file, are not
    // wrapped a second time.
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
    // cells is limited before it is multiplied, so 360 * cells stays far inside 32 bits and the
    // raster's size is bounded before memory is taken for it.
    if (cells == 0 || cells > 1024 || columns != 360 * cells || rows != 180 * cells)
        reader.Fail("inconsistent raster size");
    mask.columns_ = static_cast<int>(columns);
    mask.rows_ = static_cast<int>(rows);
    mask.cellsPerDegree_ = static_cast<int>(cells);
    // Rounded up to whole words and cleared to water: at one cell per degree 64800 cells need 1013
    // words.
    mask.bits_.assign((std::size_t{columns} * rows + 63) / 64, 0);

    // A row starts as water and each step changes between water and land. Two toggles with steps
    // 10 and 5 make columns 10 to 14 land; an odd number of toggles leaves land up to the row's
    // end.
    for (std::uint32_t row = 0; row < rows; ++row) {
        const std::uint64_t toggles = reader.Varint();
        if (toggles > columns) reader.Fail("too many runs in a row");
        std::uint64_t column = 0;
        std::uint64_t runStart = 0;
        bool land = false;
        // Sets the cells from (included) to to (excluded). Rows follow each other without padding,
        // so a row may begin in the middle of a word.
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
            // Only the first step may be 0, for a row that begins with land. Steps are below 2^63
            // and column is below columns before each addition, so the sum cannot wrap past this
            // check.
            if ((i > 0 && step == 0) || column >= columns) reader.Fail("a run outside its row");
            if (land) fill(runStart, column);
            land = !land;
            runStart = column;
        }
        if (land) fill(runStart, columns);
    }
    // The magic is repeated at the end and nothing may follow it, which catches a file whose runs
    // decoded by chance but ended elsewhere.
    if (!reader.Magic() || !reader.AtEnd()) reader.Fail("no end mark");
    return mask;
}

int TLandMask::WrapColumn(long column) const {
    // The remainder keeps the sign of the column: with 360 columns -1 stays -1 and becomes 359,
    // while 360 becomes 0. columns_ must not be 0, so callers test Empty first.
    column %= columns_;
    return static_cast<int>(column < 0 ? column + columns_ : column);
}

bool TLandMask::IsLand(double latitude, double longitude) const {
    // Values that are not finite must be turned away before the casts below, which are undefined
    // for them.
    if (Empty() || !std::isfinite(latitude) || !std::isfinite(longitude)) return false;
    const int row =
        std::clamp(static_cast<int>(std::floor((90.0 - latitude) * cellsPerDegree_)), 0, rows_ - 1);
    // Longitude 180 lands one past the last column and wraps to column 0, the same meridian;
    // latitude -90 is held to the last row above.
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
    // Rows are clamped and columns wrapped: beyond the outermost cell centres, near a pole, both
    // rows are the same one, while the date line blends the last column with the first.
    const int row0 = std::clamp(static_cast<int>(v0), 0, rows_ - 1);
    const int row1 = std::clamp(static_cast<int>(v0) + 1, 0, rows_ - 1);
    const int column0 = WrapColumn(static_cast<long>(u0));
    const int column1 = WrapColumn(static_cast<long>(u0) + 1);
    const double top = (1 - fu) * Cell(row0, column0) + fu * Cell(row0, column1);
    const double bottom = (1 - fu) * Cell(row1, column0) + fu * Cell(row1, column1);
    return (1 - fv) * top + fv * bottom;
}

namespace {

// A shore line's end, as a key: the shoreline file's vertices lie on a fixed
// grid, so the end of one line and the start of the next are the same
// numbers (180 E and 180 W the same meridian).
std::uint64_t EndKey(const TGeoPoint& p) {
    const float longitude = p.longitude >= 180.0f ? p.longitude - 360.0f : p.longitude;
    std::uint32_t a = 0, b = 0;
    // The key is the exact bits of both floats, so ends join only when they are equal, with no
    // tolerance.
    std::memcpy(&a, &p.latitude, sizeof a);
    std::memcpy(&b, &longitude, sizeof b);
    return (std::uint64_t{a} << 32) | b;
}

} // namespace

// Joins the lake lines into rings by looking up each line's end among the starts, finds for each
// ring the cells between pairs of edge crossings on each row, and flips them in a bitmap of its
// own. The mask itself changes only after the last ring.
int TLandMask::CutLakes(const TCoastline& shores) {
    if (Empty()) return 0;
    std::vector<const TCoastRing*> lines;
    for (const TCoastRing& ring : shores.rings)
        if (ring.kind == TShoreKind::LakeShore && ring.points.size() >= 2) lines.push_back(&ring);
    std::multimap<std::uint64_t, std::size_t> starts;
    for (std::size_t i = 0; i < lines.size(); ++i)
        starts.emplace(EndKey(lines[i]->points.front()), i);

    // Cells inside an odd number of rings.
    std::vector<std::uint64_t> inside(bits_.size(), 0);
    const double cells = cellsPerDegree_;
    std::vector<bool> used(lines.size(), false);
    std::vector<std::pair<double, double>> ring; // latitude, longitude (unwrapped)
    std::vector<std::pair<long, double>> crossings; // row, column coordinate
    int filled = 0;
    for (std::size_t first = 0; first < lines.size(); ++first) {
        if (used[first]) continue;
        ring.clear();
        const std::uint64_t closing = EndKey(lines[first]->points.front());
        std::size_t at = first;
        bool closed = false;
        // Each turn marks one more line as used and takes only unused ones next, so the walk ends.
        // A line that closes on itself is done in its first turn.
        while (true) {
            used[at] = true;
            // From the second line on, the first vertex repeats the last one of the line before
            // and is skipped.
            for (std::size_t v = ring.empty() ? 0 : 1; v < lines[at]->points.size(); ++v) {
                const TGeoPoint& p = lines[at]->points[v];
                double longitude = p.longitude;
                if (!ring.empty()) // the short way round across the date line
                    longitude += 360.0 * std::round((ring.back().second - longitude) / 360.0);
                ring.emplace_back(p.latitude, longitude);
            }
            const std::uint64_t end = EndKey(lines[at]->points.back());
            if (end == closing) {
                closed = true;
                break;
            }
            std::size_t next = lines.size();
            for (auto [i, last] = starts.equal_range(end); i != last; ++i)
                if (!used[i->second]) {
                    next = i->second;
                    break;
                }
            if (next == lines.size()) break;
            at = next;
        }
        // The first vertex is repeated at the end, so four are the least that enclose an area, a
        // triangle.
        if (!closed || ring.size() < 4) continue;
        ++filled;
        // Where the edges cross the rows' centre latitudes (each edge holds
        // its lower end, not its upper one, so a vertex counts once).
        crossings.clear();
        for (std::size_t k = 0; k + 1 < ring.size(); ++k) {
            const auto [lat0, lon0] = ring[k];
            const auto [lat1, lon1] = ring[k + 1];
            // An edge along a parallel crosses no row, and would divide by zero below.
            if (lat0 == lat1) continue;
            const double low = std::min(lat0, lat1), high = std::max(lat0, lat1);
            // At one cell per degree an edge from 50 to 52.5 gives rows 38 and 39, centred on 51.5
            // and 50.5. Row 37, centred exactly on the upper end, is left to the edge that goes on
            // from there.
            const long rowFirst = static_cast<long>(std::floor((90.0 - high) * cells - 0.5)) + 1;
            const long rowLast = static_cast<long>(std::floor((90.0 - low) * cells - 0.5));
            for (long row = std::max(rowFirst, 0L); row <= std::min(rowLast, long{rows_} - 1); ++row) {
                const double latitude = 90.0 - (row + 0.5) / cells;
                const double longitude = lon0 + (latitude - lat0) / (lat1 - lat0) * (lon1 - lon0);
                crossings.emplace_back(row, (longitude + 180.0) * cells);
            }
        }
        // Sorted by row and then by column, the crossings of a row stand in pairs that enter and
        // leave the ring.
        std::sort(crossings.begin(), crossings.end());
        for (std::size_t k = 0; k + 1 < crossings.size(); k += 2) {
            if (crossings[k].first != crossings[k + 1].first) { // cannot happen for a closed ring
                --k;
                continue;
            }
            const std::size_t base = static_cast<std::size_t>(crossings[k].first) * columns_;
            // Takes the cells whose centres lie between the crossings: 10.2 and 13.6 give from 10
            // and to 14, so columns 10 to 13. Unwrapped longitudes can pass the raster's edge,
            // hence WrapColumn below.
            const long from = static_cast<long>(std::ceil(crossings[k].second - 0.5));
            const long to = static_cast<long>(std::ceil(crossings[k + 1].second - 0.5));
            for (long column = from; column < to; ++column) {
                const std::size_t index = base + static_cast<std::size_t>(WrapColumn(column));
                // Flipping makes the order of the rings unimportant: a lake sets the bit, an
                // island in it clears it, a pond on the island sets it again.
                inside[index >> 6] ^= std::uint64_t{1} << (index & 63);
            }
        }
    }
    for (std::size_t w = 0; w < bits_.size(); ++w)
        bits_[w] &= ~inside[w];
    return filled;
}

} // namespace kestrava
