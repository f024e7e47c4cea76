// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The picture data of one MSU-MR image packet: 14 blocks of 8 x 8 pixels,
// coded as in baseline JPEG (the standard luminance Huffman tables, DC
// differences that start from 0 in each packet, zig-zag order, the standard
// luminance quantisation table scaled by the packet's quality factor).

#include <array>
#include <cstdint>
#include <span>

namespace kestrava::lrpt {

inline constexpr int kBlocksPerPacket = 14;
inline constexpr int kBlockPixels = 64;

// The quantisation table (natural order) for a quality factor 1..255: the
// standard table times (5000 / q) / 100 for 20 < q < 50, else times
// (200 - 2 q) / 100, each rounded half up (float arithmetic), at least 1, as
// the decoders of the field scale it.
std::array<int, kBlockPixels> MsuMrQuantisation(int quality);

// Decodes the blocks of one packet's coded data into pixels (block b, line y,
// column x at b * 64 + y * 8 + x). Returns how many leading blocks were
// decoded whole (0..14): decoding stops at a code that is not in the tables,
// at a run past the 64th coefficient, or where the data end, and the blocks
// from there on are left out.
int DecodeMsuMrBlocks(std::span<const std::uint8_t> coded, int quality,
                      std::span<std::uint8_t, kBlocksPerPacket * kBlockPixels> pixels);

} // namespace kestrava::lrpt
