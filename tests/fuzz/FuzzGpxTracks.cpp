// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes the GpxTracks outline reader and the drawing of what it accepts.

#include "tests/fuzz/FuzzOutlineReaders.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestrava;
    TCollectingMessageSink messages;
    TCartogList list;
    list.Messages = &messages;
    list.ReadGpxTracks(std::span<const std::uint8_t>(data, size));
    fuzz::DrawAll(list);
    return 0;
}
