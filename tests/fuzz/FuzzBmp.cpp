// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: any bytes given to the BMP decoder either decode into a
// consistent image or raise EBitmapError; nothing reads outside the input. A
// decoded image must survive the operations and come back unchanged from its
// own BMP encoding.

#include "imaging/ExtBitmap.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace {

using kestrava::EBitmapError;
using kestrava::EInvalidGraphicOperation;
using kestrava::TExtBitmap;
using kestrava::TPixelFormat;

// Conversions and filters are run only on images up to this many bytes, so
// that a small input cannot make the fuzzer spend its time on huge images.
constexpr std::size_t kOperateLimit = 1 << 20;

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TExtBitmap image;
    try {
        image.LoadFromMemory(std::span<const std::uint8_t>(data, size));
    } catch (const EBitmapError&) {
        return 0;
    }
    Check(image.Pixels().size() == image.RowBytes() * static_cast<std::size_t>(image.Height()));

    TExtBitmap back;
    back.LoadFromMemory(image.EncodeBmp());
    Check(back.Width() == image.Width() && back.Height() == image.Height());
    Check(back.PixelFormat() == image.PixelFormat());
    Check(std::equal(
        back.Pixels().begin(), back.Pixels().end(), image.Pixels().begin(), image.Pixels().end()));

    if (image.Pixels().size() > kOperateLimit) return 0;
    try {
        image.Sharpen();
        image.SharpenMore();
        image.Rotate();
    } catch (const EInvalidGraphicOperation&) {
        // 1-, 4- and 32-bit images are refused; convert and go on.
    }
    image.SetPixelFormat(TPixelFormat::pf24bit);
    if (image.Pixels().size() <= 3 * kOperateLimit) {
        image.Sharpen();
        image.Negative();
        image.ConvertToGreyscale();
        Check(image.PixelFormat() == TPixelFormat::pf8bit);
    }
    return 0;
}
