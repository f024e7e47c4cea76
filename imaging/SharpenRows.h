// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Row kernels of the program's two sharpening filters, shared by
// TExtBitmap::Sharpen / SharpenMore and by the products that are derived and
// sharpened in one pass. Both filters are a 3 x 3 box with a heavier centre:
//
//   Sharpen       -1 -1 -1 / -2 26 -2 / -1 -1 -1, >> 4
//                 = (28 c - H(y - 1) - 2 H(y) - H(y + 1)) >> 4
//   Sharpen more  -1 -1 -1 / -1 16 -1 / -1 -1 -1, >> 3
//                 = (17 c - H(y - 1) - H(y) - H(y + 1)) >> 3
//
// where c is the centre sample and H(y) the sum of a sample of row y and its
// left and right neighbours (step bytes away). The sums of a row are made once
// and serve three output rows, and an output sample reads no sample of its own
// row but its centre, so a row may be sharpened in place once the sums of its
// neighbours are made. Results are limited to 0..255; every sum fits 16 bits.

#include <cstddef>
#include <cstdint>

namespace kestrava {

enum class TSharpenKernel { Sharpen, SharpenMore };

// Both loops run in blocks of fixed length, so that the compiler vectorises
// them at -O2 too, where GCC only takes loops that need no scalar remainder
// and no alias checks.
inline constexpr std::size_t kSharpenBlock = 32;

// sums[i] = row[i - Step] + row[i] + row[i + Step] for i in [Step, rowBytes - Step).
template <std::size_t Step>
inline void BoxRowSums(const std::uint8_t* __restrict row,
                       std::int16_t* __restrict sums,
                       std::size_t rowBytes) {
    if (rowBytes <= 2 * Step) return;
    const std::size_t end = rowBytes - Step;
    std::size_t i = Step;
    for (; i + kSharpenBlock <= end; i += kSharpenBlock) {
        const std::uint8_t* __restrict left = row + i - Step;
        const std::uint8_t* __restrict centre = row + i;
        const std::uint8_t* __restrict right = row + i + Step;
        std::int16_t* __restrict out = sums + i;
        for (std::size_t k = 0; k < kSharpenBlock; ++k)
            out[k] = static_cast<std::int16_t>(left[k] + centre[k] + right[k]);
    }
    for (; i < end; ++i)
        sums[i] = static_cast<std::int16_t>(row[i - Step] + row[i] + row[i + Step]);
}

// The sum is formed and shifted in 16 bits (it fits), so that the compiler
// keeps eight samples to a vector.
template <TSharpenKernel Kernel>
inline std::uint8_t
SharpenedSample(std::int16_t centre, std::int16_t above, std::int16_t middle, std::int16_t below) {
    std::int16_t sum;
    if constexpr (Kernel == TSharpenKernel::Sharpen) {
        sum = static_cast<std::int16_t>(28 * centre - above - 2 * middle - below);
        sum = static_cast<std::int16_t>(sum >> 4);
    } else {
        sum = static_cast<std::int16_t>(17 * centre - above - middle - below);
        sum = static_cast<std::int16_t>(sum >> 3);
    }
    sum = sum < 0 ? std::int16_t{0} : sum;
    sum = sum > 255 ? std::int16_t{255} : sum;
    return static_cast<std::uint8_t>(sum);
}

// Sharpens samples [Step, rowBytes - Step) of row in place from the sums of the
// rows above, of the row itself and below; the first and last Step samples
// stay.
template <TSharpenKernel Kernel, std::size_t Step>
inline void SharpenRowFromSums(std::uint8_t* __restrict row,
                               const std::int16_t* __restrict above,
                               const std::int16_t* __restrict middle,
                               const std::int16_t* __restrict below,
                               std::size_t rowBytes) {
    if (rowBytes <= 2 * Step) return;
    const std::size_t end = rowBytes - Step;
    std::size_t i = Step;
    for (; i + kSharpenBlock <= end; i += kSharpenBlock) {
        std::uint8_t* __restrict centre = row + i;
        const std::int16_t* __restrict a = above + i;
        const std::int16_t* __restrict m = middle + i;
        const std::int16_t* __restrict b = below + i;
        for (std::size_t k = 0; k < kSharpenBlock; ++k)
            centre[k] = SharpenedSample<Kernel>(centre[k], a[k], m[k], b[k]);
    }
    for (; i < end; ++i)
        row[i] = SharpenedSample<Kernel>(row[i], above[i], middle[i], below[i]);
}

// BoxRowSums<3> and SharpenRowFromSums<kernel, 3> (the rows of a 24-bit
// picture) compiled also for AVX2 and chosen by the processor the program
// runs on: wider vectors, the same bytes.
void BoxRowSums24(const std::uint8_t* row, std::int16_t* sums, std::size_t rowBytes);
void SharpenRow24(TSharpenKernel kernel,
                  std::uint8_t* row,
                  const std::int16_t* above,
                  const std::int16_t* middle,
                  const std::int16_t* below,
                  std::size_t rowBytes);

// The smallest height that each filter changes (the fixed filter needs five
// rows); narrower than three pixels, nothing changes either.
constexpr int SharpenMinimumHeight(TSharpenKernel kernel) {
    return kernel == TSharpenKernel::Sharpen ? 3 : 5;
}

} // namespace kestrava
