// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/SharpenRows.h"

#include "imaging/WidestVectors.h"

namespace kestrava {

// Instantiates the row templates for three-byte pixels in plain functions, which the vector
// attribute can clone; the box sums must exist before a row is sharpened.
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
    // The template takes its kernel at compile time, so the choice is made once a row, outside the
    // loops.
    if (kernel == TSharpenKernel::Sharpen)
        SharpenRowFromSums<TSharpenKernel::Sharpen, 3>(row, above, middle, below, rowBytes);
    else
        SharpenRowFromSums<TSharpenKernel::SharpenMore, 3>(row, above, middle, below, rowBytes);
}

} // namespace kestrava
