// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/SharpenRows.h"

// Both versions where the compiler makes them and the C library chooses
// between them when the program is loaded (x86-64 with GCC or Clang).
#if defined(__x86_64__) && defined(__has_attribute)
#if __has_attribute(target_clones)
#define KESTRAVA_WIDEST_VECTORS __attribute__((target_clones("avx2", "default")))
#endif
#endif
#ifndef KESTRAVA_WIDEST_VECTORS
#define KESTRAVA_WIDEST_VECTORS
#endif

namespace kestrava {

KESTRAVA_WIDEST_VECTORS
void BoxRowSums24(const std::uint8_t* row, std::int16_t* sums, std::size_t rowBytes) {
    BoxRowSums<3>(row, sums, rowBytes);
}

KESTRAVA_WIDEST_VECTORS
void SharpenRow24(TSharpenKernel kernel,
                  std::uint8_t* row,
                  const std::int16_t* above,
                  const std::int16_t* middle,
                  const std::int16_t* below,
                  std::size_t rowBytes) {
    if (kernel == TSharpenKernel::Sharpen)
        SharpenRowFromSums<TSharpenKernel::Sharpen, 3>(row, above, middle, below, rowBytes);
    else
        SharpenRowFromSums<TSharpenKernel::SharpenMore, 3>(row, above, middle, below, rowBytes);
}

} // namespace kestrava
