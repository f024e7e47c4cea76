// LocatePass of a 6000-line pass (timing from the file name and .stat files,
// the orbit of every line, the fit, the residual grid) and GeoToPixel of the
// fitted de-fish mapping, one call per outline vertex as the overlay makes
// them. Run with --benchmark_repetitions=N for medians.

#include "geo/GeometryCorrection.h"
#include "geo/MapMeteor.h"
#include "imaging/ExtBitmap.h"
#include "platform/FileIO.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace kestrava;

constexpr int kLines = 6000;
// METEOR-M2 3 on 2026-08-22 (epoch 15:16 UTC); the pass starts at 12:00:02.
constexpr const char* kElements =
    "METEOR-M2 3             \r\n"
    "1 57166U 23091A   26234.63672615 -.00000026  00000+0  74194-5 0  9991\r\n"
    "2 57166  98.6032 288.2370 0003604 354.8420   5.2721 14.24051176163978\r\n";
constexpr double kNow = 46256.0 + 0.63672615 + 1.0;

struct TFixture {
    fs::path folder;
    fs::path channel;
    fs::path keps;
    TFixture() {
        folder = fs::temp_directory_path() / ("kestrava-bench-geo-" + std::to_string(getpid()));
        fs::create_directories(folder / "keps");
        keps = folder / "keps";
        WriteFileAtomically(keps / "weather.txt", std::string(kElements));
        channel = folder / "2026-08-22-12-00-00-LRPT.s_64.bmp";
        TExtBitmap(1568, kLines, TPixelFormat::pf8bit).SaveToFile(channel);
        WriteFileAtomically(folder / "2026-08-22-12-00-00-LRPT.s_64.stat",
                            std::string("15:00:02.250\r\n6000\r\n0.1538925\r\n"));
    }
    ~TFixture() {
        std::error_code error;
        fs::remove_all(folder, error);
    }
};

TFixture& Fixture() {
    static TFixture fixture;
    return fixture;
}

void BM_LocatePass(benchmark::State& state) {
    TFixture& f = Fixture();
    TSilentMessageSink messages;
    const TFixedClock clock(kNow);
    TDiagnosticsLog log;
    TMapMeteor locator(f.keps.string(), log, "57166", {messages, clock, 0.0, {}});
    TDeFishMapping mapping;
    for (auto _ : state) {
        benchmark::DoNotOptimize(locator.LocatePass(f.channel, mapping));
        if (!locator.FitCompleted()) state.SkipWithError("the pass was not located");
    }
    state.counters["lines"] = kLines;
}
BENCHMARK(BM_LocatePass)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_GeoToPixel(benchmark::State& state) {
    TFixture& f = Fixture();
    TSilentMessageSink messages;
    const TFixedClock clock(kNow);
    TDiagnosticsLog log;
    TMapMeteor locator(f.keps.string(), log, "57166", {messages, clock, 0.0, {}});
    TDeFishMapping mapping;
    mapping.SetCorrectionArray(std::make_shared<TCorrectionArray>(BuildColumnCorrection()));
    const bool northbound = locator.LocatePass(f.channel, mapping).value_or(false);
    PrepareForPicture(mapping, northbound, 1568, kLines);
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
        const TGeoPoint& start = grid[static_cast<std::size_t>(next() * (kLines - 1))]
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
