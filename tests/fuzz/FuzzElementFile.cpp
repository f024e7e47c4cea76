// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes the element-file reader and the propagation of whatever it accepts.

#include "orbit/Satellite.h"
#include "orbit/SgpTime.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// Each set the reader accepts is taken through check, epoch, propagation and ground position. The
// results are dropped, so only a crash, a sanitizer report or an escaping exception counts as a
// failure.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestrava;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    TSatelliteList list;
    list.LoadElementText("fuzz.tle", text);
    // At most eight satellites with four times each, so one input costs no more than 32
    // propagations.
    for (int i = 0; i < list.Count() && i < 8; ++i) {
        TSatellite& satellite = list.SatelliteAt(i);
        ElementSetProblem(satellite.Line1, satellite.Line2);
        satellite.EpochDateTime();
        for (double days : {0.0, -0.7, 1.3, 30.0}) {
            TVector p, v;
            satellite.PositionAt(satellite.EpochJulian + days, p, v);
            StateToKilometres(p, v);
            GeodeticOfPosition(p, satellite.EpochJulian + days);
        }
        list.IndexOfName(satellite.SatName);
        list.IndexOfNorad(satellite.NoradId);
    }
    return 0;
}
