// SPDX-License-Identifier: GPL-3.0-or-later
// The frame code against its published figures, and its corrections.

#include "input/lrpt/LrptDecoder.h"
#include "input/lrpt/MsuMrBlocks.h"
#include "input/lrpt/ReedSolomon.h"

#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <set>

namespace kestrava::lrpt {
namespace {

TEST(ReedSolomon, FieldAndDualBasisAreThePublishedOnes) {
    // alpha^8 = alpha^7 + alpha^2 + alpha + 1 under x^8 + x^7 + x^2 + x + 1.
    EXPECT_EQ(RsAlphaPower(8), 0x87);
    EXPECT_EQ(RsAlphaPower(255), 1);
    // The transformation matrix's rows: the dual form of alpha^7 .. alpha^0.
    const std::uint8_t rows[8] = {0x8d, 0xef, 0xec, 0x86, 0xfa, 0x99, 0xaf, 0x7b};
    for (int r = 0; r < 8; ++r)
        EXPECT_EQ(RsToDualBasis(static_cast<std::uint8_t>(1 << (7 - r))), rows[r]) << "row " << r;
}

TEST(ReedSolomon, GeneratorIsThePublishedOne) {
    // Coefficients G_0..G_16 of g(x) as powers of alpha; G_i = G_(32 - i).
    const int exponents[17] = {0, 249, 59, 66, 4, 43, 126, 251, 97, 30, 3, 213, 50, 66, 170, 5, 24};
    // Check bytes of x^0 (the last data symbol 1) are x^32 mod g(x) = g(x) - x^32.
    std::array<std::uint8_t, kRsDataLength> data{};
    data.back() = RsToDualBasis(1);
    const auto check = RsCheckBytes(data);
    for (int i = 0; i < kRsCheckLength; ++i) {
        const int e = exponents[i <= 16 ? i : 32 - i];
        EXPECT_EQ(check[static_cast<std::size_t>(31 - i)], RsToDualBasis(RsAlphaPower(e))) << "G_" << i;
    }
}

std::array<std::uint8_t, kRsCodeLength> RandomWord(unsigned seed) {
    std::mt19937 random(seed);
    std::array<std::uint8_t, kRsCodeLength> word{};
    for (int i = 0; i < kRsDataLength; ++i)
        word[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(random());
    const auto check = RsCheckBytes(std::span<const std::uint8_t, kRsDataLength>(word.data(), kRsDataLength));
    std::copy(check.begin(), check.end(), word.begin() + kRsDataLength);
    return word;
}

void Corrupt(std::span<std::uint8_t> bytes, int count, unsigned seed, std::size_t stride = 1,
             std::size_t offset = 0) {
    std::mt19937 random(seed);
    std::set<std::size_t> positions;
    const std::size_t symbols = bytes.size() / stride;
    while (static_cast<int>(positions.size()) < count)
        positions.insert(random() % symbols);
    for (const std::size_t p : positions)
        bytes[p * stride + offset] ^= static_cast<std::uint8_t>(1 + random() % 255);
}

TEST(ReedSolomon, CorrectsUpToSixteenSymbolsAnywhere) {
    for (const int errors : {0, 1, 2, 7, 15, 16})
        for (unsigned seed = 1; seed <= 20; ++seed) {
            const auto clean = RandomWord(seed);
            auto word = clean;
            Corrupt(word, errors, seed * 7 + 3);
            EXPECT_EQ(RsCorrect(word), errors) << errors << " errors, seed " << seed;
            EXPECT_EQ(word, clean) << errors << " errors, seed " << seed;
        }
}

TEST(ReedSolomon, SeventeenErrorsAreReportedAndLeaveTheWordAlone) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
        auto word = RandomWord(seed);
        Corrupt(word, 17, seed);
        const auto damaged = word;
        EXPECT_EQ(RsCorrect(word), -1) << "seed " << seed;
        EXPECT_EQ(word, damaged);
    }
}

TEST(ReedSolomon, InterleavedFrameBodyIsCorrectedWordByWord) {
    std::array<std::uint8_t, kRsCodeLength * kRsInterleave> clean{};
    std::mt19937 random(5);
    for (std::size_t i = 0; i < 892; ++i)
        clean[i] = static_cast<std::uint8_t>(random());
    RsEncodeInterleaved(clean);
    EXPECT_EQ(RsCorrectInterleaved(clean), 0);

    auto body = clean; // 16 errors in each of the four words: 64 bytes wrong
    for (std::size_t w = 0; w < 4; ++w)
        Corrupt(body, 16, static_cast<unsigned>(w + 11), kRsInterleave, w);
    EXPECT_EQ(RsCorrectInterleaved(body), 64);
    EXPECT_EQ(body, clean);

    body = clean; // one word past repair: the whole body is left as it came
    Corrupt(body, 3, 21, kRsInterleave, 0);
    Corrupt(body, 17, 22, kRsInterleave, 2);
    const auto damaged = body;
    EXPECT_EQ(RsCorrectInterleaved(body), -1);
    EXPECT_EQ(body, damaged);
}

TEST(Randomiser, SequenceIsThePublishedOne) {
    std::array<std::uint8_t, 256> bytes{};
    Derandomise(bytes);
    const std::uint8_t first[8] = {0xff, 0x48, 0x0e, 0xc0, 0x9a, 0x0d, 0x70, 0xbc};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(bytes[static_cast<std::size_t>(i)], first[i]) << "byte " << i;
    EXPECT_EQ(bytes[255], bytes[0]); // period 255
    EXPECT_NE(bytes[254], bytes[0]);
}

TEST(MsuMrQuantisation, QualityScalesTheStandardTable) {
    const auto standard = MsuMrQuantisation(50); // scale 100 %: the table itself
    EXPECT_EQ(standard[0], 16);
    EXPECT_EQ(standard[63], 99);
    const auto half = MsuMrQuantisation(75); // 50 %, halves rounded up
    for (int i = 0; i < kBlockPixels; ++i)
        EXPECT_EQ(half[static_cast<std::size_t>(i)], (standard[static_cast<std::size_t>(i)] + 1) / 2) << i;
    for (const int v : MsuMrQuantisation(100)) // scale 0: every step at least 1
        EXPECT_EQ(v, 1);
    EXPECT_EQ(MsuMrQuantisation(25)[0], 32); // 5000 / 25 = 200 %
}

// Bits written most significant first.
struct TBits {
    std::vector<std::uint8_t> bytes;
    int used = 0;
    void Put(unsigned value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            if (used % 8 == 0)
                bytes.push_back(0);
            if (value >> i & 1)
                bytes.back() |= static_cast<std::uint8_t>(0x80 >> (used % 8));
            ++used;
        }
    }
};

TEST(MsuMrBlocks, FlatBlocksCarryTheirDcFromBlockToBlock) {
    // Block 0: DC difference +4 (category 3: 100, bits 100), end of block
    // (1010); block 1: -3 (category 2: 011, bits 00); the rest: 0 (00), EOB.
    TBits bits;
    bits.Put(0b100, 3), bits.Put(0b100, 3), bits.Put(0b1010, 4);
    bits.Put(0b011, 3), bits.Put(0b00, 2), bits.Put(0b1010, 4);
    for (int b = 2; b < kBlocksPerPacket; ++b)
        bits.Put(0b00, 2), bits.Put(0b1010, 4);
    std::array<std::uint8_t, kBlocksPerPacket * kBlockPixels> pixels{};
    ASSERT_EQ(DecodeMsuMrBlocks(bits.bytes, 50, pixels), kBlocksPerPacket);
    // Quality 50: DC step 16; a flat block is DC x 16 / 8 + 128.
    EXPECT_EQ(pixels[0], 136);
    EXPECT_EQ(pixels[63], 136);
    EXPECT_EQ(pixels[64], 130); // 4 - 3 = 1
    EXPECT_EQ(pixels[13 * 64 + 37], 130);

    // Cut after block 5's bits: five whole blocks, nothing read past the end.
    const std::size_t cut = (10 + 9 + 4 * 6) / 8; // whole bytes of blocks 0..4 and a part of 5
    std::vector<std::uint8_t> shortData(bits.bytes.begin(), bits.bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_EQ(DecodeMsuMrBlocks(shortData, 50, pixels), 5);

    // A DC code the table does not have (nine ones) stops at that block.
    TBits bad;
    bad.Put(0b00, 2), bad.Put(0b1010, 4), bad.Put(0x1ff, 9);
    EXPECT_EQ(DecodeMsuMrBlocks(bad.bytes, 50, pixels), 1);
}

} // namespace
} // namespace kestrava::lrpt
