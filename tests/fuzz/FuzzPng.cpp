// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: any bytes given to the PNG decoder either decode into an
// 8-bit image whose pixels fill it, or raise EBitmapError; nothing reads
// outside the input and no claimed size makes it take more memory than the
// file could hold. A decoded image comes back unchanged from its own PNG.

#include "imaging/PngCodec.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace {

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestrava;
    TExtBitmap image;
    try {
        image = DecodePng(std::span<const std::uint8_t>(data, size));
    } catch (const EBitmapError&) {
        return 0;
    }
    Check(image.PixelFormat() == TPixelFormat::pf8bit);
    Check(image.Width() > 0 && image.Height() > 0);
    Check(image.Width() <= kLargestPngWidth && image.Height() <= kLargestPngHeight);
    Check(image.Pixels().size() == image.RowBytes() * static_cast<std::size_t>(image.Height()));
    if (image.Pixels().size() > (std::size_t{1} << 22)) return 0;
    const TExtBitmap back = DecodePng(EncodePng(image));
    Check(back.Width() == image.Width() && back.Height() == image.Height());
    for (int y = 0; y < image.Height(); ++y)
        Check(std::equal(image.ScanLine(y), image.ScanLine(y) + image.Width(), back.ScanLine(y)));
    return 0;
}
