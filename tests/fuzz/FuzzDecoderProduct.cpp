// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: any bytes given as a decoder folder's product.cbor are
// either read into channels, row times and an element set, or refused with
// EPassInput; the row times then give line times for a picture of as many
// rows that are finite or NaN, one per line, increasing where finite.

#include "input/PassReaders.h"

#include <cmath>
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
    TDecoderProduct product;
    try {
        product = ParseDecoderProduct(std::span<const std::uint8_t>(data, size));
    } catch (const EPassInput&) {
        return 0;
    }
    for (const auto& image : product.images)
        Check(image.apid >= 64 && image.apid <= 69);
    if (product.elements) Check(product.noradId.size() == 5);
    std::vector<double> rows = product.rowTimes;
    if (rows.empty() && !product.images.empty()) rows = product.images.front().rowTimes;
    if (rows.empty() || rows.size() > 20000) return 0;
    const int lines = static_cast<int>(rows.size()) * 8;
    double period = 0.1538925 / 86400.0;
    bool measured = false;
    std::vector<std::string> notes;
    std::vector<double> times;
    try {
        times = LineTimesOfRows(rows, lines, period, measured, notes);
    } catch (const EPassInput&) {
        return 0;
    }
    Check(times.size() == static_cast<std::size_t>(lines));
    Check(period > 0 && std::isfinite(period));
    double last = -INFINITY;
    for (const double t : times) {
        if (std::isnan(t)) continue;
        Check(std::isfinite(t) && t > last);
        last = t;
    }
    return 0;
}
