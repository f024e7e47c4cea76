// SPDX-License-Identifier: GPL-3.0-or-later
// AlignPass on a simulated 6000-line day pass of METEOR-M2 3 over Europe with
// hidden offsets (time +0.4 s, roll +1.5 degrees, yaw -0.3 degrees), part
// cloud: the coastline projected, the coarse and fine searches and the final
// location with the refined attitude; and the load of the shoreline file.
// One thread throughout. Run with
// --benchmark_repetitions=N for medians.

#include "geo/Alignment.h"
#include "input/PassFiles.h"
#include "orbit/Satellite.h"
#include "tools/simulate/LandMask.h"
#include "tools/simulate/PassSimulator.h"
#include "tools/simulate/Scene.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace kestrava;

// Times AlignPass and, separately, the loading of the shoreline file. The first call of Fixture()
// simulates the pass and writes its channel files to a temporary folder. BM_AlignPass locates that
// pass once before its loop, then aligns a fresh copy of the located mapping in each iteration.
// The shoreline benchmark does not touch the fixture, so running it alone skips the simulation.
constexpr int kLines = 6000;
// The WriteChannelSet call below repeats this value as text; change both together.
constexpr double kPeriod = 0.1538925;
const fs::path kSource = KESTRAVA_SOURCE_DIR;

struct TFixture {
    fs::path folder;
    TElementSet elements;
    TExtBitmap ch64, ch65, ch68;
    TWrittenFiles files;
    TCoastline coast;
    double epoch = 0;
    TFixture() {
        // The process id keeps runs at the same time out of each other's folder.
        folder = fs::temp_directory_path() / ("kestrava-bench-align-" + std::to_string(getpid()));
        fs::create_directories(folder);
        elements = LoadSimulationElements(kSource / "data/sample/keps/weather.txt", "57166", "");
        TSatellite satellite;
        satellite.ReadElements(elements.line1, elements.line2);
        // The search below gets the elements' own epoch, not today's date, so the pass is the same
        // from run to run.
        epoch = satellite.EpochDateTime();
        const double start = *FindPassOver(elements, 50, 5, false, epoch, 0.6, kLines, kPeriod);
        TPassSimulator simulator(elements, start, kLines, kPeriod, {0.4, 1.5, -0.3});
        const TLandMask mask = TLandMask::LoadFromFile(kSource / "data/landmask/land64.bin");
        simulator.Render(TScene(mask, {3, 0.35}), TThirdChannel::Thermal68, 0, ch64, ch65, ch68);
        files = WriteChannelSet(folder,
                                DefaultBaseName(start, 0),
                                start,
                                "0.1538925",
                                true,
                                ch64,
                                ch65,
                                ch68,
                                elements);
        coast = LoadCoastline(kSource / "data/coastline/shorelines.bin");
    }
    ~TFixture() {
        // The error_code overload reports a failed removal without throwing, which a destructor
        // must not do.
        std::error_code error;
        fs::remove_all(folder, error);
    }
};

TFixture& Fixture() {
    // Built on first use and destroyed at program exit, which removes the folder.
    static TFixture fixture;
    return fixture;
}

void BM_AlignPass(benchmark::State& state) {
    TFixture& f = Fixture();
    TSilentMessageSink messages;
    // One day after the epoch, so the age of the elements does not grow with the real date.
    const TFixedClock clock(f.epoch + 1);
    TDiagnosticsLog log;
    TMapMeteor locator(f.files.keplerFolder.string(), log, "57166", {messages, clock, 0.0, {}});
    TDeFishMapping located;
    locator.LocatePass(ReadPassTimes(f.files.channel64), located);
    int accepted = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The locator outlives the iteration, so its attitude is set back to the default;
        // otherwise a round could start from the offsets the last one found. The mapping is copied
        // for the same reason, and both steps stay outside the timing.
        locator.SetAttitude({});
        TDeFishMapping mapping = located;
        state.ResumeTiming();
        const TAlignmentResult result =
            AlignPass(locator, mapping, f.coast, {&f.ch65, &f.ch68}, log);
        accepted += result.accepted ? 1 : 0;
        state.counters["coast_pixels"] = result.coastPixels;
    }
    // kAvgIterations divides by the iteration count: 10 accepted in 10 iterations shows 1, and 5
    // in 10 shows 0.5.
    state.counters["accepted"] = benchmark::Counter(accepted, benchmark::Counter::kAvgIterations);
    state.counters["lines"] = kLines;
}
// CPU time is taken for the whole process, so work on other threads would count too, while wall
// time decides how many iterations run.
BENCHMARK(BM_AlignPass)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// Reading the shipped shorelines (sea coasts and lake shores) from the file.
void BM_LoadShorelines(benchmark::State& state) {
    const fs::path file = kSource / "data/coastline/shorelines.bin";
    std::size_t vertices = 0;
    for (auto _ : state) {
        const TCoastline coast = LoadCoastline(file);
        vertices = coast.VertexCount();
        benchmark::DoNotOptimize(vertices);
    }
    state.counters["vertices"] = static_cast<double>(vertices);
    state.counters["bytes"] = static_cast<double>(fs::file_size(file));
}
BENCHMARK(BM_LoadShorelines)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

} // namespace

BENCHMARK_MAIN();
