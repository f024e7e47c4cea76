// SPDX-License-Identifier: GPL-3.0-or-later
#include "input/lrpt/MsuMrBlocks.h"

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace kestrava::lrpt {
namespace {

// Standard luminance quantisation table, natural (row-major) order.
constexpr int kStandardQuantisation[kBlockPixels] = {
    16, 11, 10, 16, 24,  40,  51,  61,  //
    12, 12, 14, 19, 26,  58,  60,  55,  //
    14, 13, 16, 24, 40,  57,  69,  56,  //
    14, 17, 22, 29, 51,  87,  80,  62,  //
    18, 22, 37, 56, 68,  109, 103, 77,  //
    24, 35, 55, 64, 81,  104, 113, 92,  //
    49, 64, 78, 87, 103, 121, 120, 101, //
    72, 92, 95, 98, 112, 100, 103, 99};

// Natural position of the k-th coefficient in zig-zag order.
constexpr int kZigZag[kBlockPixels] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  //
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28, //
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51, //
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Standard luminance DC and AC Huffman tables: codes per length 1..16, then
// the symbols in code order.
constexpr std::uint8_t kDcCounts[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
// The counts must add up to the number of symbols, here 12 and for the AC pair 162, because the
// table builder reads one symbol per counted code.
constexpr std::uint8_t kDcSymbols[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
constexpr std::uint8_t kAcCounts[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
// Each symbol packs two fields: the high four bits are the run of zero coefficients to skip, the
// low four the number of magnitude bits that follow. 0x23 means skip two, then read three bits.
constexpr std::uint8_t kAcSymbols[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61,
    0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52,
    0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25,
    0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45,
    0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64,
    0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,
    0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6,
    0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3,
    0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8,
    0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

// A code looked up by the next 16 bits: length (0 for no code) and symbol.
struct TCodeTable {
    std::vector<std::uint16_t> entries = std::vector<std::uint16_t>(1 << 16, 0);
    // Assigns canonical codes: consecutive within a length, then doubled when moving to the next
    // length. The DC table thus gets 00 for symbol 0 and 010 to 110 for symbols 1 to 5.
    TCodeTable(const std::uint8_t (&counts)[16], const std::uint8_t* symbols) {
        unsigned code = 0;
        int next = 0;
        for (int length = 1; length <= 16; ++length) {
            for (int n = 0; n < counts[length - 1]; ++n) {
                // A short code owns every 16-bit window that starts with it, so one lookup finds
                // it whatever bits follow. DC code 00 fills entries 0 to 16383 with 0x0200.
                // Windows that no code claims stay 0, which the decoder takes as an error.
                const unsigned first = code << (16 - length);
                const unsigned span = 1u << (16 - length);
                for (unsigned k = 0; k < span; ++k)
                    entries[first + k] = static_cast<std::uint16_t>(length << 8 | symbols[next]);
                ++code;
                ++next;
            }
            code <<= 1;
        }
    }
};

// Built on the first call and shared from then on; the initialisation of a function-local static
// is thread-safe.
const TCodeTable& DcTable() {
    static const TCodeTable table(kDcCounts, kDcSymbols);
    return table;
}
const TCodeTable& AcTable() {
    static const TCodeTable table(kAcCounts, kAcSymbols);
    return table;
}

// basis[x][u] = C(u) / 2 cos((2x + 1) u pi / 16), C(0) = 1 / sqrt 2: the
// orthonormal inverse transform, one dimension.
struct TIdctBasis {
    double basis[8][8];
    // Same values with x running along memory, so the horizontal pass can add a whole basis row in
    // its inner loop.
    double transposed[8][8]; // transposed[u][x] = basis[x][u]
    TIdctBasis() {
        for (int x = 0; x < 8; ++x)
            for (int u = 0; u < 8; ++u) {
                basis[x][u] = (u == 0 ? std::numbers::sqrt2 / 4 : 0.5) *
                              std::cos((2 * x + 1) * u * std::numbers::pi / 16);
                transposed[u][x] = basis[x][u];
            }
    }
};
const TIdctBasis& Basis() {
    static const TIdctBasis basis;
    return basis;
}

// Reads bits from the most significant end of each byte. It holds a view, not a copy, so the bytes
// must outlive the reader. Reading past the end is allowed and yields zeros; callers must ask
// Overrun() afterwards to learn whether it happened.
class TBitReader {
public:
    explicit TBitReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    // The next 16 bits, zeros past the end.
    unsigned Peek16() const {
        const std::size_t byte = position_ >> 3;
        // Three bytes always cover 16 bits at any bit offset. At position 13 the window starts at
        // bit 5 of byte 1, so the 24-bit value is shifted right by 3.
        const unsigned v = Byte(byte) << 16 | Byte(byte + 1) << 8 | Byte(byte + 2);
        return (v >> (8 - (position_ & 7))) & 0xffff;
    }
    unsigned Take(int count) { // count 0..16
        const unsigned v = count ? Peek16() >> (16 - count) : 0;
        position_ += static_cast<std::size_t>(count);
        return v;
    }
    void Skip(int count) { position_ += static_cast<std::size_t>(count); }
    // Ending exactly on the last bit is not an overrun.
    bool Overrun() const { return position_ > bytes_.size() * 8; }

private:
    unsigned Byte(std::size_t i) const { return i < bytes_.size() ? bytes_[i] : 0u; }
    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

// The signed value of `size` magnitude bits (JPEG's EXTEND).
int Extend(unsigned bits, int size) {
    // Returns early because the shift by size - 1 below would be negative.
    if (size == 0)
        return 0;
    const int v = static_cast<int>(bits);
    // A leading 0 bit marks a negative value. With size 3, bits 101 give 5, while 010 give 2 - 8 +
    // 1 = -5.
    return v < (1 << (size - 1)) ? v - (1 << size) + 1 : v;
}

// Applies the separable transform in two passes, first along each coefficient row, then down the
// columns. Coefficients must be dequantised and in row-major order; out receives 64 bytes, row by
// row.
void InverseTransform(const double (&coefficients)[kBlockPixels], std::uint8_t* out) {
    const auto& b = Basis().basis;
    const auto& bt = Basis().transposed;
    // Most blocks have few coefficients that are not zero: the zero ones add
    // nothing (exactly), so both passes leave them out. The inner loops run
    // along x, eight at a time.
    int rowsUsed = 0;
    double rows[kBlockPixels] = {}; // after the horizontal pass: rows[v * 8 + x]
    for (int v = 0; v < 8; ++v) {
        double* row = rows + v * 8;
        for (int u = 0; u < 8; ++u) {
            const double c = coefficients[v * 8 + u];
            if (c == 0)
                continue;
            // Ends as the last row with a nonzero coefficient plus one. Empty rows before it are
            // still summed, harmlessly, since their entries in rows stay zero.
            rowsUsed = v + 1;
            for (int x = 0; x < 8; ++x)
                row[x] += bt[u][x] * c;
        }
    }
    for (int y = 0; y < 8; ++y) {
        double sum[8] = {};
        for (int v = 0; v < rowsUsed; ++v) {
            const double k = b[y][v];
            for (int x = 0; x < 8; ++x)
                sum[x] += k * rows[v * 8 + x];
        }
        for (int x = 0; x < 8; ++x) {
            // Halves round up. A flat block often lands on one exactly, which
            // the basis's rounding leaves a hair below: the margin keeps it a
            // half (no other value comes that near one).
            const double value = std::floor(sum[x] + 128.0 + 0.5 + 1e-7);
            // The clamp comes before the cast because converting an out-of-range double to a byte
            // is undefined. For a flat block the sum is DC / 8: a DC of 4 gives 128.5, stored as
            // 129.
            out[y * 8 + x] = static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
        }
    }
}

} // namespace

// Scales the standard table by a percentage that depends on quality. Quality 50 gives 100 %, the
// table unchanged; 25 gives 5000 / 25 = 200 %, turning 16 into 32; 80 gives 40 %, turning 16 into
// 6. Qualities of 20 and below use the linear formula too, so 10 gives 180 % and 0 cannot divide
// by zero.
std::array<int, kBlockPixels> MsuMrQuantisation(int quality) {
    const float q = static_cast<float>(quality);
    const float ratio = (quality > 20 && quality < 50) ? 5000.0f / q : 200.0f - 2.0f * q;
    std::array<int, kBlockPixels> table{};
    for (int i = 0; i < kBlockPixels; ++i) {
        const int v = static_cast<int>(std::floor(ratio / 100.0f * static_cast<float>(kStandardQuantisation[i]) + 0.5f));
        // The floor of 1 matters from quality 100 up, where the ratio is zero or negative: a step
        // of 0 would wipe out its coefficient.
        table[static_cast<std::size_t>(i)] = v < 1 ? 1 : v;
    }
    return table;
}

// Returns how many leading blocks were decoded. Decoding stops at the first bad one, because with
// variable-length codes the start of the next block is then unknown. Pixels of the failed block
// and those after it are left as the caller passed them.
int DecodeMsuMrBlocks(std::span<const std::uint8_t> coded, int quality,
                      std::span<std::uint8_t, kBlocksPerPacket * kBlockPixels> pixels) {
    const auto quantisation = MsuMrQuantisation(quality);
    const auto& dc = DcTable().entries;
    const auto& ac = AcTable().entries;
    TBitReader bits(coded);
    // DC values are coded as differences from the previous block, restarting at 0 on each call, so
    // one packet never depends on another. Differences 5 and -2 give DC values 5 and 3.
    int previousDc = 0;
    for (int block = 0; block < kBlocksPerPacket; ++block) {
        int zigzag[kBlockPixels] = {};
        const unsigned dcEntry = dc[bits.Peek16()];
        const int dcLength = static_cast<int>(dcEntry >> 8);
        if (dcLength == 0)
            return block;
        bits.Skip(dcLength);
        const int dcSize = static_cast<int>(dcEntry & 0xff);
        previousDc += Extend(bits.Take(dcSize), dcSize);
        zigzag[0] = previousDc;
        // A block whose coefficient 63 has been set ends without an end-of-block code, so none is
        // read in that case.
        for (int k = 1; k < kBlockPixels;) {
            const unsigned acEntry = ac[bits.Peek16()];
            const int acLength = static_cast<int>(acEntry >> 8);
            if (acLength == 0)
                return block;
            bits.Skip(acLength);
            const int symbol = static_cast<int>(acEntry & 0xff);
            if (symbol == 0x00) // end of block
                break;
            const int run = symbol >> 4;
            const int size = symbol & 15;
            k += run;
            // Guards the write below against a corrupt run: at k = 60 a run of 5 would reach index
            // 65.
            if (k >= kBlockPixels)
                return block;
            zigzag[k] = Extend(bits.Take(size), size); // ZRL (0xf0) sets a 0
            ++k;
        }
        // The zeros supplied past the end decode as valid codes, so truncated data shows up only
        // here. Checking before the transform keeps such a block out of the picture.
        if (bits.Overrun())
            return block;
        double coefficients[kBlockPixels];
        for (int k = 0; k < kBlockPixels; ++k) {
            const int natural = kZigZag[k];
            // The quantisation table is in row-major order, so it is indexed by the natural
            // position, not by k. At quality 50, zigzag[2] = 3 goes to position 8 as 3 * 12 = 36.
            coefficients[natural] = static_cast<double>(zigzag[k] * quantisation[static_cast<std::size_t>(natural)]);
        }
        InverseTransform(coefficients, pixels.data() + block * kBlockPixels);
    }
    return kBlocksPerPacket;
}

} // namespace kestrava::lrpt
