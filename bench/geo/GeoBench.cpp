// SPDX-License-Identifier: GPL-3.0-or-later
// LocatePass of a 6000-line pass (timing from the file name and .stat files,
// the orbit of every line, the fit, the residual grid) and GeoToPixel of the
// fitted de-fish mapping, one call per outline vertex as the overlay makes
// them. Run with --benchmark_repetitions=N for medians.

#include "bench/support/BenchPass.h"
#include "geo/GeometryCorrection.h"
#include "geo/MapMeteor.h"
#include "imaging/ExtBitmap.h"
#include "input/PassFiles.h"
#include "platform/FileIO.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace kestrava;

using namespace bench;
using TFixture = TBenchPass;

TFixture& Fixture() {
    static TFixture fixture("geo");
    return fixture;
}

void BM_LocatePass(benchmark::State& state) {
    TFixture& f = Fixture();
    TSilentMessageSink messages;
    const TFixedClock clock(kPassNow);
    TDiagnosticsLog log;
    TMapMeteor locator(f.keps.string(), log, "57166", {messages, clock, 0.0, {}});
    TDeFishMapping mapping;
    for (auto _ : state) {
        benchmark::DoNotOptimize(locator.LocatePass(ReadPassTimes(f.channel), mapping));
        if (!locator.FitCompleted()) state.SkipWithError("the pass was not located");
    }
    state.counters["lines"] = kPassLines;
}
BENCHMARK(BM_LocatePass)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_GeoToPixel(benchmark::State& state) {
    TFixture& f = Fixture();
    TSilentMessageSink messages;
    const TFixedClock clock(kPassNow);
    TDiagnosticsLog log;
    TMapMeteor locator(f.keps.string(), log, "57166", {messages, clock, 0.0, {}});
    TDeFishMapping mapping;
    mapping.SetCorrectionArray(std::make_shared<TCorrectionArray>(BuildColumnCorrection()));
    const bool northbound = locator.LocatePass(ReadPassTimes(f.channel), mapping).value_or(false);
    PrepareForPicture(mapping, northbound, kPassWidth, kPassLines);
    // One million outline vertices: 1000 polylines of 1000 vertices each, as
    // coastlines run (a kilometre or so from one vertex to the next, turning
    // slowly), starting over the pass and around it (one in twenty falls
    // outside the scan).
    const TLocationGrid& grid = locator.LocationGrid();
    std::vector<TGeoPoint> points;
    points.reserve(1000000);
    std::uint32_t random = 12345;
    auto next = [&random] {
        random = random * 1664525u + 1013904223u;
        return static_cast<float>(random >> 8) / 16777216.0f; // 0 .. 1
    };
    for (int polyline = 0; polyline < 1000; ++polyline) {
        const TGeoPoint& start = grid[static_cast<std::size_t>(next() * (kPassLines - 1))]
                                     [static_cast<std::size_t>(next() * 50)];
        float lat = start.latitude + 6.0f * (next() - 0.5f);
        float lon = start.longitude + 20.0f * (next() - 0.5f);
        float heading = 6.2831853f * next();
        for (int vertex = 0; vertex < 1000; ++vertex) {
            points.push_back({lat, lon});
            heading += 0.3f * (next() - 0.5f);
            lat += 0.01f * std::cos(heading);
            lon += 0.01f * std::sin(heading) / std::cos(lat * 0.0174533f);
        }
    }
    std::int64_t mapped = 0;
    for (auto _ : state) {
        for (const TGeoPoint& p : points) {
            int column = 0;
            int line = 0;
            mapped += mapping.GeoToPixel(p.latitude, p.longitude, column, line);
            benchmark::DoNotOptimize(column);
            benchmark::DoNotOptimize(line);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(points.size()));
    state.counters["ns_per_call"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * static_cast<double>(points.size()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["mapped_share"] =
        static_cast<double>(mapped) /
        (static_cast<double>(state.iterations()) * static_cast<double>(points.size()));
}
BENCHMARK(BM_GeoToPixel)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
