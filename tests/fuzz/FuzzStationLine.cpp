// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes the station-line parser and the drawing of every station it accepts.

#include "tests/fuzz/FuzzOutlineReaders.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestrava;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> lines;
    std::size_t start = 0;
    // The <= gives an empty text, or one ending in a newline, a last empty line: "a\n" yields "a"
    // and "". No more than 64 lines are kept.
    while (start <= text.size() && lines.size() < 64) {
        // After the last newline find returns npos, which min turns into the text's end; start
        // then passes the size and the loop stops.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    for (const std::string& line : lines) {
        const auto station = ParseStationLine(line);
        if (station && (!std::isfinite(station->longitude) || !std::isfinite(station->latitude)))
            __builtin_trap();
    }
    fuzz::TFuzzProjection projection;
    TCartogList list;
    list.Mapping = &projection;
    TRecordingCanvas canvas;
    // Set before drawing, so that the check below proves DrawStations leaves this colour in place.
    canvas.SetPenColour({1, 2, 3});
    list.DrawStations(canvas, 5, lines, -5);
    if (canvas.PenColour() != TCanvasColour{1, 2, 3} || canvas.PenWidth() != 1) __builtin_trap();
    return 0;
}
