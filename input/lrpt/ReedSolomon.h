// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Reed-Solomon (255,223) code of CCSDS frames: GF(2^8) with the field
// polynomial x^8 + x^7 + x^2 + x + 1, generator roots alpha^(11 j) for
// j = 112..143, symbols on the link in Berlekamp's dual basis. A 1020-byte
// frame body (892 data bytes, 128 check bytes) holds four codewords
// interleaved byte by byte: byte b belongs to codeword b mod 4.

#include <array>
#include <cstdint>
#include <span>

namespace kestrava::lrpt {

inline constexpr int kRsCodeLength = 255;
inline constexpr int kRsDataLength = 223;
inline constexpr int kRsCheckLength = 32;
inline constexpr int kRsInterleave = 4;

// Check bytes (dual basis) of 223 data bytes (dual basis).
std::array<std::uint8_t, kRsCheckLength> RsCheckBytes(std::span<const std::uint8_t, kRsDataLength> data);

// Corrects one codeword (255 dual-basis bytes) in place. Returns the number of
// symbols corrected (0 for a clean word), or -1 when the word has more errors
// than the code can correct (the word is then left as it was).
int RsCorrect(std::span<std::uint8_t, kRsCodeLength> word);

// Corrects the four interleaved codewords of a frame body in place. Returns
// the symbols corrected in all four, or -1 when any of them cannot be
// corrected (the body is then left as it was).
int RsCorrectInterleaved(std::span<std::uint8_t, kRsCodeLength * kRsInterleave> body);

// Writes the check bytes of the four interleaved codewords whose data are the
// first 892 bytes of body into its last 128 bytes (how a frame is sent).
void RsEncodeInterleaved(std::span<std::uint8_t, kRsCodeLength * kRsInterleave> body);

// The field's and the basis's tables, for tests that check them against the
// published figures: alpha^e in the conventional basis, and the dual-basis
// form of a conventional symbol.
std::uint8_t RsAlphaPower(int exponent);
std::uint8_t RsToDualBasis(std::uint8_t conventional);

} // namespace kestrava::lrpt
