// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Frame files made from packets, for the decoder's tests, fuzz seeds and
// benchmark: packets split out of a clean VCDU dump, packets packed into VCDUs
// (first-header pointer, frame counter), VCDUs sent as .cadu frames (check
// bytes, optional randomisation, sync word).

#include "input/lrpt/LrptDecoder.h"
#include "input/lrpt/ReedSolomon.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace kestrava::test {

using TVcdu = std::array<std::uint8_t, 892>;
using TPacketBytes = std::vector<std::uint8_t>;

inline std::vector<TVcdu> SplitVcdus(std::span<const std::uint8_t> bytes) {
    std::vector<TVcdu> out(bytes.size() / 892);
    for (std::size_t i = 0; i < out.size(); ++i)
        std::memcpy(out[i].data(), bytes.data() + i * 892, 892);
    return out;
}

// The whole packets of a dump without losses, in order (the part before the
// first header is left out).
inline std::vector<TPacketBytes> PacketsOf(const std::vector<TVcdu>& vcdus) {
    std::vector<std::uint8_t> stream;
    bool started = false;
    for (const TVcdu& v : vcdus) {
        const unsigned pointer = (static_cast<unsigned>(v[8] & 7) << 8) | v[9];
        if (!started) {
            if (pointer == 0x7ff)
                continue;
            stream.insert(stream.end(), v.begin() + 10 + pointer, v.end());
            started = true;
        } else {
            stream.insert(stream.end(), v.begin() + 10, v.end());
        }
    }
    std::vector<TPacketBytes> packets;
    std::size_t pos = 0;
    while (pos + 6 <= stream.size()) {
        const std::size_t length = ((std::size_t{stream[pos + 4]} << 8) | stream[pos + 5]) + 7;
        if (pos + length > stream.size())
            break;
        packets.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(pos),
                             stream.begin() + static_cast<std::ptrdiff_t>(pos + length));
        pos += length;
    }
    return packets;
}

inline int ApidOf(const TPacketBytes& p) { return ((p[0] & 7) << 8) | p[1]; }

// Sets a packet's time field: day, then microseconds of the day.
inline void SetPacketTime(TPacketBytes& p, int day, std::int64_t microsOfDay) {
    const auto ms = static_cast<std::uint32_t>(microsOfDay / 1000);
    const auto us = static_cast<std::uint16_t>(microsOfDay % 1000);
    p[6] = static_cast<std::uint8_t>(day >> 8);
    p[7] = static_cast<std::uint8_t>(day);
    for (int i = 0; i < 4; ++i)
        p[static_cast<std::size_t>(8 + i)] = static_cast<std::uint8_t>(ms >> (24 - 8 * i));
    p[12] = static_cast<std::uint8_t>(us >> 8);
    p[13] = static_cast<std::uint8_t>(us);
}

inline std::int64_t PacketMicrosOfDay(const TPacketBytes& p) {
    const std::uint32_t ms = static_cast<std::uint32_t>(p[8]) << 24 | static_cast<std::uint32_t>(p[9]) << 16 |
                             static_cast<std::uint32_t>(p[10]) << 8 | p[11];
    return std::int64_t{ms} * 1000 + (p[12] << 8 | p[13]);
}

// Packs packets into virtual-channel-5 VCDUs (spacecraft 0), the last one
// filled with an idle tail.
inline std::vector<TVcdu> PackVcdus(const std::vector<TPacketBytes>& packets, std::uint32_t firstCounter = 0) {
    std::vector<std::uint8_t> stream;
    std::vector<std::size_t> starts;
    for (const auto& p : packets) {
        starts.push_back(stream.size());
        stream.insert(stream.end(), p.begin(), p.end());
    }
    std::vector<TVcdu> out;
    std::size_t next = 0; // index into starts
    for (std::size_t pos = 0; pos < stream.size(); pos += 882) {
        TVcdu v{};
        const std::uint32_t counter = firstCounter + static_cast<std::uint32_t>(out.size());
        v[0] = 0x40;
        v[1] = 0x05;
        v[2] = static_cast<std::uint8_t>(counter >> 16);
        v[3] = static_cast<std::uint8_t>(counter >> 8);
        v[4] = static_cast<std::uint8_t>(counter);
        while (next < starts.size() && starts[next] < pos)
            ++next;
        const unsigned pointer = next < starts.size() && starts[next] < pos + 882
                                     ? static_cast<unsigned>(starts[next] - pos)
                                     : 0x7ffu;
        v[8] = static_cast<std::uint8_t>(pointer >> 8);
        v[9] = static_cast<std::uint8_t>(pointer);
        const std::size_t n = std::min<std::size_t>(882, stream.size() - pos);
        std::memcpy(v.data() + 10, stream.data() + pos, n);
        out.push_back(v);
    }
    return out;
}

// .cadu frames of VCDUs: sync word, VCDU, check bytes, randomised when asked.
inline std::vector<std::uint8_t> CaduOf(const std::vector<TVcdu>& vcdus, bool randomise = true) {
    std::vector<std::uint8_t> out;
    out.reserve(vcdus.size() * 1024);
    for (const TVcdu& v : vcdus) {
        std::array<std::uint8_t, 1020> body{};
        std::memcpy(body.data(), v.data(), 892);
        lrpt::RsEncodeInterleaved(body);
        if (randomise)
            lrpt::Derandomise(body); // the same XOR both ways
        out.insert(out.end(), {0x1a, 0xcf, 0xfc, 0x1d});
        out.insert(out.end(), body.begin(), body.end());
    }
    return out;
}

inline std::vector<std::uint8_t> JoinVcdus(const std::vector<TVcdu>& vcdus) {
    std::vector<std::uint8_t> out;
    for (const TVcdu& v : vcdus)
        out.insert(out.end(), v.begin(), v.end());
    return out;
}

} // namespace kestrava::test
