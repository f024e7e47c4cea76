// SPDX-License-Identifier: GPL-3.0-or-later
// SGP4 propagations per second (time-dependent part only) and the time to
// locate 6000 scan lines of 51 ground points.

#include "orbit/Orbit.h"

#include <benchmark/benchmark.h>

namespace {

using namespace kestrava;

// Meteor-M N2-3 (CelesTrak weather group, 2025-11-17).
const std::string kLine1 = "1 57166U 23091A   25321.88854569  .00000094  00000+0  62131-4 0  9993";
// The mean motion of 14.24 revolutions a day gives a period of about 101 minutes, below the
// 225-minute limit where the deep-space model takes over.
const std::string kLine2 = "2 57166  98.6591 280.1569 0004974 234.0930 125.9780 14.24021810124446";
// A Molniya-like set (half-day resonance).
const std::string kDeep1 = "1 47719U 21016A   25320.15849744 -.00000011  00000+0  00000+0 0  9993";
// About 2.006 revolutions a day is a period near 718 minutes, so this set belongs to the
// deep-space model.
const std::string kDeep2 = "2 47719  63.1748  87.6386 7189192 269.0277  15.8033  2.00614549 34511";

void Sgp4Propagation(benchmark::State& state) {
    TSatellite satellite;
    satellite.ReadElements(kLine1, kLine2);
    TVector p, v;
    satellite.Sgp4(0, p, v); // initialisation outside the loop
    double t = -1440;
    for (auto _ : state) {
        satellite.Sgp4(t, p, v);
        benchmark::DoNotOptimize(p);
        benchmark::DoNotOptimize(v);
        t += 0.731;
        // Wrapping bounds the time range however many iterations run: 2880 / 0.731 gives 3940
        // distinct times a sweep.
        if (t > 1440) t = -1440;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Sgp4Propagation);

void Sdp4Propagation(benchmark::State& state) {
    TSatellite satellite;
    satellite.ReadElements(kDeep1, kDeep2);
    TVector p, v;
    satellite.Sdp4(0, p, v);
    double t = 0;
    for (auto _ : state) {
        satellite.Sdp4(t, p, v);
        benchmark::DoNotOptimize(p);
        t += 0.731;
        // This sweep stays at or after the epoch and restarts after 1970 steps.
        if (t > 1440) t = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Sdp4Propagation);

void LocateScanLines6000(benchmark::State& state) {
    TOrbit orbit;
    orbit.SetSatellite("METEOR-M2 3");
    orbit.Satellite = std::make_unique<TSatellite>();
    orbit.Satellite->ReadElements(kLine1, kLine2);
    // The satellite is filled by hand here, so the flag is set by hand too.
    orbit.Valid = true;
    // Times are in days: the pass starts 2.4 hours after the epoch and spans 6000 * 0.15 s, or 15
    // minutes.
    const double start = orbit.Satellite->EpochDateTime() + 0.1;
    const double linePeriod = 0.15 / 86400; // seconds per line of an LRPT picture
    TScanLineSamples samples;
    TVector p, v;
    TGeodetic sub;
    double altitude = 0;
    for (auto _ : state) {
        for (int line = 0; line < 6000; ++line) {
            // Multiplying by the line number avoids the rounding error that repeated addition
            // would build up.
            orbit.LocateScanLine(altitude, samples, start + line * linePeriod, p, v, sub);
            benchmark::DoNotOptimize(samples);
        }
    }
    // One iteration is a whole pass, so the rate counts lines.
    state.SetItemsProcessed(state.iterations() * 6000);
}
BENCHMARK(LocateScanLines6000)->Unit(benchmark::kMillisecond);

} // namespace
