// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: any bytes given to the frame decoder (as a .cadu or a VCDU
// dump, found from the bytes) either decode into a consistent pass or raise
// ELrptError; nothing reads outside the input. The first input byte chooses
// whether the rest is sent as it is or first packed as .cadu frames (check
// bytes, randomised), so that the fuzzer reaches the packet and block decoders
// behind Reed-Solomon too.

#include "input/lrpt/LrptDecoder.h"
#include "input/lrpt/ReedSolomon.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace {

using namespace kestrava::lrpt;

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

std::vector<std::uint8_t> AsCadu(std::span<const std::uint8_t> vcdus) {
    std::vector<std::uint8_t> out;
    for (std::size_t pos = 0; pos < vcdus.size(); pos += 892) {
        std::array<std::uint8_t, 1020> body{};
        std::memcpy(body.data(), vcdus.data() + pos, std::min<std::size_t>(892, vcdus.size() - pos));
        RsEncodeInterleaved(body);
        Derandomise(body);
        out.insert(out.end(), {0x1a, 0xcf, 0xfc, 0x1d});
        out.insert(out.end(), body.begin(), body.end());
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    const std::vector<std::uint8_t> bytes =
        (data[0] & 1) ? AsCadu(rest) : std::vector<std::uint8_t>(rest.begin(), rest.end());
    try {
        const TLrptPass pass = DecodeLrptBytes(bytes);
        Check(pass.Height > 0 && pass.Height % kLrptLinesPerRow == 0);
        Check(!pass.Channels.empty());
        Check(pass.LineTimes.size() == static_cast<std::size_t>(pass.Height));
        for (const TLrptChannel& c : pass.Channels) {
            Check(c.Apid >= 64 && c.Apid <= 69);
            Check(c.Pixels.size() == static_cast<std::size_t>(pass.Height) * kLrptPictureWidth);
            Check(c.BlockPresent.size() == static_cast<std::size_t>(pass.Height / 8) * kLrptBlocksPerLine);
            Check(c.PacketsPlaced > 0);
        }
        for (std::size_t i = 1; i < pass.LineTimes.size(); ++i) // times never run backwards
            if (pass.LineTimes[i] && pass.LineTimes[i - 1])
                Check(*pass.LineTimes[i] >= *pass.LineTimes[i - 1]);
    } catch (const ELrptError&) {
    }
    return 0;
}
