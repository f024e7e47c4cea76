// SPDX-License-Identifier: GPL-3.0-or-later
#include "geo/Coastline.h"

#include "platform/FileIO.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kestrava {

namespace {

constexpr std::size_t kLargestFile = 64u << 20;
// No ring of the 1:10m data has more; a larger count is a damaged file.
constexpr std::uint64_t kLargestRing = 1u << 22;

// A forward-only cursor over borrowed bytes and a borrowed name, so both must outlive it. Each
// read checks what is left before advancing, which keeps at_ from passing bytes_.size(); the
// unsigned subtractions bytes_.size() - at_ rely on that, as they would otherwise wrap to a huge
// number.
class TReader {
public:
    TReader(std::span<const std::uint8_t> bytes, const std::string& name)
        : bytes_(bytes), name_(name) {}
    void Expect(const char* magic) {
        if (bytes_.size() - at_ < 4 || std::memcmp(bytes_.data() + at_, magic, 4) != 0)
            Fail("not a coastline file (no KCST mark)");
        at_ += 4;
    }
    std::uint8_t Byte() {
        if (at_ >= bytes_.size()) Fail("truncated");
        return bytes_[at_++];
    }
    double Double() {
        if (bytes_.size() - at_ < 8) Fail("truncated");
        double value;
        // Copied rather than read through a cast pointer, as the position need not be aligned: in
        // DecodeCoastline the first double starts at byte 5, after the mark and the version.
        std::memcpy(&value, bytes_.data() + at_, 8);
        at_ += 8;
        return value;
    }
    std::uint32_t U32() {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value |= static_cast<std::uint32_t>(Byte()) << (8 * i);
        return value;
    }
    // Seven bits per byte, lowest group first, top bit set while more follow: AC 02 gives 0x2C +
    // (2 << 7) = 300. Ten bytes are the most it takes; a tenth that still asks for more fails.
    std::uint64_t Varint() {
        std::uint64_t value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            const std::uint8_t b = Byte();
            value |= static_cast<std::uint64_t>(b & 0x7F) << shift;
            if (!(b & 0x80)) return value;
        }
        Fail("a number is too long");
    }
    std::int64_t Zigzag() {
        const std::uint64_t v = Varint();
        // The lowest bit carries the sign, so small steps either way stay short: 1, 2, 3 and 4
        // give -1, 1, -2 and 2.
        return static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1);
    }
    // Two zigzag numbers (a vertex's steps) read without a bound check per
    // byte where the file holds the longest two numbers can be; false, with
    // nothing read, nearer the end (Zigzag reads them then).
    bool ZigzagPair(std::int64_t& a, std::int64_t& b) {
        constexpr std::size_t kLongest = 10; // bytes of a 64-bit number
        if (bytes_.size() - at_ < 2 * kLongest) return false;
        const std::uint8_t* p = bytes_.data() + at_;
        const auto number = [&](std::int64_t& out) {
            std::uint64_t value = 0;
            for (int shift = 0; shift < 64; shift += 7) {
                const std::uint8_t byte = *p++;
                value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
                if (!(byte & 0x80)) {
                    out = static_cast<std::int64_t>(value >> 1) ^ -static_cast<std::int64_t>(value & 1);
                    return;
                }
            }
            Fail("a number is too long");
        };
        number(a);
        number(b);
        at_ = static_cast<std::size_t>(p - bytes_.data());
        return true;
    }
    [[noreturn]] void Fail(const std::string& what) const {
        throw ECoastlineError(name_ + ": " + what);
    }

private:
    std::span<const std::uint8_t> bytes_;
    const std::string& name_;
    std::size_t at_ = 0;
};

} // namespace

std::size_t TCoastline::VertexCount() const {
    std::size_t count = 0;
    for (const TCoastRing& ring : rings)
        count += ring.points.size();
    return count;
}

// The rings follow one another without an index, so every field has to be read in file order; one
// read too many or too few shifts all that follows. Fields an older version lacks keep the
// defaults of TCoastRing.
TCoastline DecodeCoastline(std::span<const std::uint8_t> bytes, const std::string& name) {
    TReader in(bytes, name);
    in.Expect("KCST");
    const std::uint8_t version = in.Byte();
    if (version < 1 || version > 3) in.Fail("unknown version");
    const double sx = in.Double(), sy = in.Double(), tx = in.Double(), ty = in.Double();
    // Written as a negated test so that a NaN, which fails every comparison, is refused too.
    if (!(sx > 0 && sx < 1 && sy > 0 && sy < 1 && std::fabs(tx) <= 360 && std::fabs(ty) <= 90))
        in.Fail("implausible quantisation");
    const std::uint32_t count = in.U32();
    // Every ring takes at least one byte.
    if (count > bytes.size()) in.Fail("more rings than the file can hold");
    TCoastline coast;
    coast.rings.resize(count);
    for (TCoastRing& ring : coast.rings) {
        if (version >= 2) {
            const std::uint8_t kind = in.Byte();
            if (kind != 1 && kind != 2) in.Fail("unknown kind of shore");
            ring.kind = static_cast<TShoreKind>(kind);
        }
        if (version >= 3) {
            const std::uint64_t area = in.Varint();
            ring.areaKm2 = static_cast<float>(std::min<std::uint64_t>(area, 1u << 30));
        }
        const std::uint64_t n = in.Varint();
        // Checked before the resize, so a damaged count cannot ask for a huge block of memory.
        if (n > kLargestRing) in.Fail("a ring is too long");
        ring.points.resize(static_cast<std::size_t>(n));
        // Steps on an integer grid, restarting at zero for each ring, so the first pair is a
        // position. With sx 0.001 and tx -180, steps of 190000 and -5 give longitudes 10 and
        // 9.995. Summing integers keeps rounding from building up along the ring.
        std::int64_t x = 0, y = 0;
        // Inside-out start values that the first vertex replaces; a ring without vertices keeps
        // them, with south above north.
        ring.south = ring.west = 1e9f;
        ring.north = ring.east = -1e9f;
        for (TGeoPoint& p : ring.points) {
            std::int64_t dx = 0, dy = 0;
            if (!in.ZigzagPair(dx, dy)) {
                dx = in.Zigzag();
                dy = in.Zigzag();
            }
            x += dx;
            y += dy;
            const double lon = x * sx + tx;
            const double lat = y * sy + ty;
            if (!(std::fabs(lat) <= 90.0 && std::fabs(lon) <= 540.0))
                in.Fail("a vertex lies off the earth");
            p = {static_cast<float>(lat), static_cast<float>(lon)};
            ring.south = std::min(ring.south, p.latitude);
            ring.north = std::max(ring.north, p.latitude);
            ring.west = std::min(ring.west, p.longitude);
            ring.east = std::max(ring.east, p.longitude);
        }
    }
    // The closing mark must follow the last ring directly, which catches a decode that lost its
    // place. Bytes after it are not looked at.
    in.Expect("KCST");
    return coast;
}

TCoastline LoadCoastline(const std::filesystem::path& path) {
    std::vector<std::uint8_t> bytes;
    // Only the reading is wrapped; DecodeCoastline throws ECoastlineError itself, with the name
    // already in the text.
    try {
        bytes = ReadWholeFile(path, kLargestFile);
    } catch (const std::exception& e) {
        throw ECoastlineError(e.what());
    }
    return DecodeCoastline(bytes, path.string());
}

} // namespace kestrava
