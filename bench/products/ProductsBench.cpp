// SPDX-License-Identifier: GPL-3.0-or-later
// Each product of a 1568 x 6000 pass with thermal data, and the scan-geometry
// correction, on 1 and 2 threads. Every lookup and composite product is made
// as the pipeline makes it: MakeProduct from the Remapped image into the
// product's reused buffer, sharpened as with the default setting (Sharpen;
// "Thermal" and "Day/Night" are never sharpened). The floor writes the bytes
// of the image made once into a reused buffer, in the same run; ratio = mean
// time / floor. Run with --benchmark_repetitions=N for medians.

#include "geo/GeometryCorrection.h"
#include "platform/ParallelRows.h"
#include "imaging/Products.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>

using namespace kestrava;

namespace {

constexpr int kWidth = 1568;
constexpr int kHeight = 6000;

// A pass-like Remapped image: smooth fields with texture in every channel,
// warm and cold regions in the thermal byte.
const TExtBitmap& Remapped() {
    static const TExtBitmap image = [] {
        TExtBitmap remapped(kWidth, kHeight, TPixelFormat::pf24bit);
        for (int y = 0; y < kHeight; ++y) {
            std::uint8_t* row = remapped.ScanLine(y);
            for (int x = 0; x < kWidth; ++x) {
                const int texture = (x ^ y) & 31;
                row[3 * x + 0] = static_cast<std::uint8_t>((x / 7 + y / 11 + texture) & 0xFF);
                row[3 * x + 1] = static_cast<std::uint8_t>((x / 5 + y / 13 + 2 * texture) & 0xFF);
                row[3 * x + 2] = static_cast<std::uint8_t>((x / 9 + y / 17 + texture) & 0xFF);
            }
        }
        return remapped;
    }();
    return image;
}

struct TFixture {
    TDiagnosticsLog log;
    TProductInputs inputs{log};
    TExtBitmap infrared;
    TFixture() {
        inputs.programFolder = KESTRAVA_PROGRAM_DIR;
        inputs.colourTable = inputs.programFolder / kDayNightLookupName;
        inputs.remapped = &Remapped();
        infrared = Remapped();
        MakeInfraredProduct(infrared, inputs);
        inputs.infrared = &infrared;
    }
};

TFixture& Fixture() {
    static TFixture fixture;
    return fixture;
}

void SetThreads(benchmark::State& state) {
    SetParallelRowsThreads(static_cast<int>(state.range(0)));
    state.counters["threads"] = static_cast<double>(state.range(0));
}

double FloorSeconds(std::size_t bytes) {
    static std::vector<std::uint8_t> buffer;
    buffer.resize(bytes);
    std::uint8_t value = 0;
    double best = 1e9;
    for (int i = 0; i < 5; ++i) {
        const auto start = std::chrono::steady_clock::now();
        std::memset(buffer.data(), ++value, bytes);
        benchmark::ClobberMemory();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

// Times body() per iteration; reports floor_ms and ratio = mean time / floor.
template <class Body> void Measure(benchmark::State& state, std::size_t floorBytes, Body body) {
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        body();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double floor = FloorSeconds(floorBytes);
    state.counters["floor_ms"] = floor * 1e3;
    state.counters["ratio"] = total / static_cast<double>(state.iterations()) / floor;
    SetParallelRowsThreads(0);
}

void BM_Product(benchmark::State& state, TProduct product) {
    SetThreads(state);
    TFixture& fixture = Fixture();
    const TSharpening sharpening = product == TProduct::Thermal || product == TProduct::DayNight
                                       ? TSharpening::None
                                       : TSharpening::Sharpen;
    TExtBitmap image;
    MakeProduct(image, product, fixture.inputs, sharpening);
    Measure(state, Remapped().Pixels().size(), [&] {
        if (!MakeProduct(image, product, fixture.inputs, sharpening))
            state.SkipWithError("the product was refused");
        benchmark::DoNotOptimize(image.Pixels().data());
    });
}

// Straight from the Remapped image into the product's reused buffer.
void BM_Infrared(benchmark::State& state) {
    SetThreads(state);
    TFixture& fixture = Fixture();
    TExtBitmap image = Remapped();
    Measure(state, Remapped().Pixels().size() / 3, [&] {
        MakeInfraredProduct(image, fixture.inputs);
        benchmark::DoNotOptimize(image.Pixels().data());
    });
}

// From the Source image into the reused Remapped image, as a re-run does.
void BM_RemapScanGeometry(benchmark::State& state) {
    SetThreads(state);
    TExtBitmap target;
    RemapScanGeometry(Remapped(), target);
    Measure(state, target.Pixels().size(), [&] {
        RemapScanGeometry(Remapped(), target);
        benchmark::DoNotOptimize(target.Pixels().data());
    });
}

// In place on a copy: the copy and a fresh corrected buffer every time.
void BM_RemapScanGeometryInPlace(benchmark::State& state) {
    SetThreads(state);
    TExtBitmap image;
    std::size_t corrected = 0;
    Measure(state, Remapped().Pixels().size() * 2896 / 1568, [&] {
        image = Remapped();
        RemapScanGeometry(image);
        corrected = image.Pixels().size();
        benchmark::DoNotOptimize(image.Pixels().data());
    });
    benchmark::DoNotOptimize(corrected);
}

void Threads(benchmark::internal::Benchmark* b) {
    b->ArgName("threads")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_Infrared)->Apply(Threads);
BENCHMARK_CAPTURE(BM_Product, RGB122, TProduct::Rgb122)->Apply(Threads);
BENCHMARK_CAPTURE(BM_Product, RGB211, TProduct::Rgb211)->Apply(Threads);
BENCHMARK_CAPTURE(BM_Product, RGB123, TProduct::Rgb123)->Apply(Threads);
BENCHMARK_CAPTURE(BM_Product, RGB124, TProduct::Rgb124)->Apply(Threads);
BENCHMARK_CAPTURE(BM_Product, Vegetation, TProduct::Vegetation)->Apply(Threads);
BENCHMARK_CAPTURE(BM_Product, Thermal, TProduct::Thermal)->Apply(Threads);
BENCHMARK_CAPTURE(BM_Product, FalseColour, TProduct::FalseColour)->Apply(Threads);
BENCHMARK_CAPTURE(BM_Product, DayNight, TProduct::DayNight)->Apply(Threads);
BENCHMARK(BM_RemapScanGeometry)->Apply(Threads);
BENCHMARK(BM_RemapScanGeometryInPlace)->Apply(Threads);

} // namespace

BENCHMARK_MAIN();
