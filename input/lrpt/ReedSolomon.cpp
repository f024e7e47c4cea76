// SPDX-License-Identifier: GPL-3.0-or-later
#include "input/lrpt/ReedSolomon.h"

#include <algorithm>
#include <cstring>

namespace kestrava::lrpt {
namespace {

constexpr unsigned kFieldPolynomial = 0x187; // x^8 + x^7 + x^2 + x + 1
constexpr int kFirstRoot = 112;              // roots beta^112 .. beta^143
constexpr int kRootStep = 11;                // beta = alpha^11

// Rows of the conventional-to-dual basis matrix: row r is the dual form of
// alpha^(7 - r), most significant bit first.
constexpr std::uint8_t kDualBasisRows[8] = {0x8d, 0xef, 0xec, 0x86, 0xfa, 0x99, 0xaf, 0x7b};

struct TField {
    std::uint8_t exp[512] = {};
    int log[256] = {};
    std::uint8_t toDual[256] = {};
    std::uint8_t fromDual[256] = {};
    std::uint8_t generator[kRsCheckLength] = {}; // g_31 .. g_0 of the monic g(x)
    // encoder[f][i] = f * g_(31 - i): the register update of one data symbol.
    std::uint8_t encoder[256][kRsCheckLength] = {};
    std::uint64_t encoderWords[256][4] = {}; // the same rows, eight symbols a word

    TField() {
        unsigned x = 1;
        for (int i = 0; i < 255; ++i) {
            exp[i] = static_cast<std::uint8_t>(x);
            log[x] = i;
            x <<= 1;
            if (x & 0x100)
                x ^= kFieldPolynomial;
        }
        for (int i = 255; i < 512; ++i)
            exp[i] = exp[i - 255];
        log[0] = -1;
        for (int v = 0; v < 256; ++v) {
            std::uint8_t d = 0;
            for (int bit = 0; bit < 8; ++bit)
                if (v & (1 << bit))
                    d ^= kDualBasisRows[7 - bit];
            toDual[v] = d;
            fromDual[d] = static_cast<std::uint8_t>(v);
        }
        // g(x) = prod (x + beta^(112 + j)), coefficients lowest degree first.
        std::uint8_t g[kRsCheckLength + 1] = {1};
        for (int j = 0; j < kRsCheckLength; ++j) {
            const std::uint8_t root = exp[(kRootStep * (kFirstRoot + j)) % 255];
            for (int i = j + 1; i > 0; --i)
                g[i] = static_cast<std::uint8_t>(g[i - 1] ^ Mul(g[i], root));
            g[0] = Mul(g[0], root);
        }
        for (int i = 0; i < kRsCheckLength; ++i)
            generator[i] = g[kRsCheckLength - 1 - i];
        for (int f = 0; f < 256; ++f)
            for (int i = 0; i < kRsCheckLength; ++i)
                encoder[f][i] = Mul(static_cast<std::uint8_t>(f), generator[i]);
        for (int f = 0; f < 256; ++f)
            for (int i = 0; i < kRsCheckLength; ++i)
                encoderWords[f][i / 8] |= std::uint64_t{encoder[f][i]} << (56 - 8 * (i % 8));
    }
    std::uint8_t Mul(std::uint8_t a, std::uint8_t b) const {
        return (a && b) ? exp[log[a] + log[b]] : 0;
    }
    // beta^n for any integer n.
    std::uint8_t BetaPower(long n) const {
        long e = (n * kRootStep) % 255;
        if (e < 0)
            e += 255;
        return exp[e];
    }
};

const TField& Field() {
    static const TField field;
    return field;
}

// Remainder of data(x) x^32 mod g(x), conventional symbols, highest degree
// first. The 32-symbol register is four 64-bit words, symbol 0 the top byte
// of the first, so that a shift by one symbol is a few word shifts.
void Remainder(const TField& f, const std::uint8_t* data, std::uint8_t* out) {
    std::uint64_t r0 = 0, r1 = 0, r2 = 0, r3 = 0;
    for (int n = 0; n < kRsDataLength; ++n) {
        const unsigned feedback = data[n] ^ static_cast<unsigned>(r0 >> 56);
        const std::uint64_t* row = f.encoderWords[feedback];
        r0 = ((r0 << 8) | (r1 >> 56)) ^ row[0];
        r1 = ((r1 << 8) | (r2 >> 56)) ^ row[1];
        r2 = ((r2 << 8) | (r3 >> 56)) ^ row[2];
        r3 = (r3 << 8) ^ row[3];
    }
    const std::uint64_t words[4] = {r0, r1, r2, r3};
    for (int i = 0; i < kRsCheckLength; ++i)
        out[i] = static_cast<std::uint8_t>(words[i / 8] >> (56 - 8 * (i % 8)));
}

} // namespace

std::uint8_t RsAlphaPower(int exponent) {
    int e = exponent % 255;
    if (e < 0)
        e += 255;
    return Field().exp[e];
}

std::uint8_t RsToDualBasis(std::uint8_t conventional) {
    return Field().toDual[conventional];
}

std::array<std::uint8_t, kRsCheckLength> RsCheckBytes(std::span<const std::uint8_t, kRsDataLength> data) {
    const TField& f = Field();
    std::uint8_t conventional[kRsDataLength];
    for (int i = 0; i < kRsDataLength; ++i)
        conventional[i] = f.fromDual[data[i]];
    std::uint8_t check[kRsCheckLength];
    Remainder(f, conventional, check);
    std::array<std::uint8_t, kRsCheckLength> out{};
    for (int i = 0; i < kRsCheckLength; ++i)
        out[i] = f.toDual[check[i]];
    return out;
}

int RsCorrect(std::span<std::uint8_t, kRsCodeLength> word) {
    const TField& f = Field();
    std::uint8_t c[kRsCodeLength];
    for (int i = 0; i < kRsCodeLength; ++i)
        c[i] = f.fromDual[word[i]];

    // A clean word (by far the most common) is found by encoding it again.
    std::uint8_t check[kRsCheckLength];
    Remainder(f, c, check);
    if (std::memcmp(check, c + kRsDataLength, kRsCheckLength) == 0)
        return 0;

    // Syndromes S_j = c(beta^(112 + j)). As g(x) vanishes at those roots they
    // are the values there of c(x) mod g(x), which is the difference of the
    // received and the recomputed check bytes: 32 coefficients, not 255.
    std::uint8_t remainder[kRsCheckLength]; // degree 31 first
    for (int k = 0; k < kRsCheckLength; ++k)
        remainder[k] = check[k] ^ c[kRsDataLength + k];
    std::uint8_t s[kRsCheckLength];
    for (int j = 0; j < kRsCheckLength; ++j) {
        const int logRoot = (kRootStep * (kFirstRoot + j)) % 255;
        std::uint8_t acc = 0;
        for (int k = 0; k < kRsCheckLength; ++k)
            acc = static_cast<std::uint8_t>((acc ? f.exp[f.log[acc] + logRoot] : 0) ^ remainder[k]);
        s[j] = acc;
    }

    // Berlekamp-Massey: the error locator lambda(x) = prod (1 - X_k x).
    std::uint8_t lambda[kRsCheckLength + 1] = {1};
    std::uint8_t prev[kRsCheckLength + 1] = {1};
    int length = 0;
    int shift = 1;
    std::uint8_t prevDiscrepancy = 1;
    for (int n = 0; n < kRsCheckLength; ++n) {
        std::uint8_t d = s[n];
        for (int i = 1; i <= length; ++i)
            d ^= f.Mul(lambda[i], s[n - i]);
        if (d == 0) {
            ++shift;
            continue;
        }
        const std::uint8_t scale = f.exp[(f.log[d] + 255 - f.log[prevDiscrepancy]) % 255];
        std::uint8_t before[kRsCheckLength + 1];
        std::memcpy(before, lambda, sizeof lambda);
        for (int i = 0; i + shift <= kRsCheckLength; ++i)
            lambda[i + shift] ^= f.Mul(scale, prev[i]);
        if (2 * length <= n) {
            length = n + 1 - length;
            std::memcpy(prev, before, sizeof prev);
            prevDiscrepancy = d;
            shift = 1;
        } else {
            ++shift;
        }
    }
    int degree = 0;
    for (int i = 0; i <= kRsCheckLength; ++i)
        if (lambda[i])
            degree = i;
    if (degree != length || degree == 0 || degree > kRsCheckLength / 2)
        return -1;

    // omega(x) = S(x) lambda(x) mod x^32.
    std::uint8_t omega[kRsCheckLength] = {};
    for (int i = 0; i < kRsCheckLength; ++i)
        for (int j = 0; j <= degree && j <= i; ++j)
            omega[i] ^= f.Mul(lambda[j], s[i - j]);

    // Chien search over every degree p: the terms lambda_i X^-i are kept as
    // logarithms and stepped by beta^-i from one degree to the next.
    int terms[kRsCheckLength / 2 + 1];
    int steps[kRsCheckLength / 2 + 1];
    for (int i = 0; i <= degree; ++i) {
        terms[i] = lambda[i] ? f.log[lambda[i]] : -1;
        steps[i] = (255 - (kRootStep * i) % 255) % 255;
    }
    int positions[kRsCheckLength / 2];
    std::uint8_t values[kRsCheckLength / 2];
    int found = 0;
    for (int p = 0; p < kRsCodeLength; ++p) {
        std::uint8_t sum = 0;
        for (int i = 0; i <= degree; ++i)
            if (terms[i] >= 0) {
                sum ^= f.exp[terms[i]];
                terms[i] += steps[i];
                if (terms[i] >= 255)
                    terms[i] -= 255;
            }
        if (sum != 0)
            continue;
        if (found == degree)
            return -1;
        // Forney: e = X^(1 - 112) omega(X^-1) / lambda'(X^-1), X^-1 = beta^-p;
        // lambda' holds the odd terms, one degree down.
        const std::uint8_t x = f.BetaPower(-p);
        std::uint8_t om = 0, derivative = 0, xPower = 1;
        for (int i = 0; i < kRsCheckLength; ++i) {
            om ^= f.Mul(omega[i], xPower);
            if (i + 1 <= degree && (i + 1) % 2 == 1)
                derivative ^= f.Mul(lambda[i + 1], xPower);
            xPower = f.Mul(xPower, x);
        }
        if (derivative == 0 || om == 0)
            return -1;
        const std::uint8_t xFactor = f.BetaPower(static_cast<long>(p) * (1 - kFirstRoot));
        const int logValue = f.log[xFactor] + f.log[om] - f.log[derivative];
        values[found] = f.exp[((logValue % 255) + 255) % 255];
        positions[found] = kRsCodeLength - 1 - p;
        ++found;
    }
    if (found != degree)
        return -1;
    for (int k = 0; k < found; ++k)
        c[positions[k]] ^= values[k];
    for (int k = 0; k < found; ++k)
        word[static_cast<std::size_t>(positions[k])] = f.toDual[c[positions[k]]];
    return found;
}

int RsCorrectInterleaved(std::span<std::uint8_t, kRsCodeLength * kRsInterleave> body) {
    std::uint8_t words[kRsInterleave][kRsCodeLength];
    for (int i = 0; i < kRsCodeLength; ++i)
        for (int w = 0; w < kRsInterleave; ++w)
            words[w][i] = body[static_cast<std::size_t>(i * kRsInterleave + w)];
    int total = 0;
    for (auto& word : words) {
        const int corrected = RsCorrect(std::span<std::uint8_t, kRsCodeLength>(word, kRsCodeLength));
        if (corrected < 0)
            return -1;
        total += corrected;
    }
    if (total > 0)
        for (int i = 0; i < kRsCodeLength; ++i)
            for (int w = 0; w < kRsInterleave; ++w)
                body[static_cast<std::size_t>(i * kRsInterleave + w)] = words[w][i];
    return total;
}

void RsEncodeInterleaved(std::span<std::uint8_t, kRsCodeLength * kRsInterleave> body) {
    for (int w = 0; w < kRsInterleave; ++w) {
        std::uint8_t data[kRsDataLength];
        for (int i = 0; i < kRsDataLength; ++i)
            data[i] = body[static_cast<std::size_t>(i * kRsInterleave + w)];
        const auto check = RsCheckBytes(std::span<const std::uint8_t, kRsDataLength>(data, kRsDataLength));
        for (int i = 0; i < kRsCheckLength; ++i)
            body[static_cast<std::size_t>((kRsDataLength + i) * kRsInterleave + w)] = check[static_cast<std::size_t>(i)];
    }
}

} // namespace kestrava::lrpt
