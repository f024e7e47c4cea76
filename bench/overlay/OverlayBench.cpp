// SPDX-License-Identifier: GPL-3.0-or-later
// The boundary overlay of a located 6000-line pass, as the workflow builds
// it (locating excluded): the layer cleared, the shipped Countries.dat
// loaded, outlines (segments that cannot meet the pass skipped) and the
// shipped stations drawn through the Qt canvas, for the uncorrected (1568)
// and the geometry-corrected (2896 columns) picture. Then the layer merged
// onto the ten saved products, against one read and write of the same bytes
// (a copy of each product) in the same run. Run with
// --benchmark_repetitions=N for medians; one core.

#include "app/core/OverlayLayer.h"
#include "app/core/OverlayLocating.h"
#include "app/ui/QtCanvas.h"
#include "bench/support/BenchPass.h"
#include "geo/GeometryCorrection.h"
#include "geo/MapWithWarp.h"
#include "platform/FileIO.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace kestrava;

using namespace bench;

constexpr int kProducts = 10;

// A located pass and its mapping, prepared for a picture of each width.
struct TLocated {
    TDeFishMapping mapping;
    std::optional<TGroundBox> ground;
};

class TFixture {
public:
    TFixture() { stations = ReadTextLines(fs::path(KESTRAVA_PROGRAM_DIR) / "Stations.dat"); }

    const TLocated& Located(int width) {
        auto& located = located_[width];
        if (!located) {
            located = std::make_unique<TLocated>();
            located->mapping.SetCorrectionArray(
                std::make_shared<TCorrectionArray>(BuildColumnCorrection()));
            TSilentMessageSink messages;
            const TFixedClock clock(kPassNow);
            TDiagnosticsLog log;
            const TOverlayLocation location = LocateForOverlay({pass_.keps.string(),
                                                                "57166",
                                                                pass_.channel.string(),
                                                                TPassDirection::Auto,
                                                                width,
                                                                kPassLines,
                                                                kPassWidth,
                                                                messages,
                                                                clock,
                                                                0.0,
                                                                {}},
                                                               log,
                                                               located->mapping);
            if (!location.fitted) std::abort();
            located->ground = location.ground;
        }
        return *located;
    }

    std::vector<std::string> stations;
    const fs::path countries = fs::path(KESTRAVA_PROGRAM_DIR) / "Countries.dat";

private:
    TBenchPass pass_{"overlay"};
    std::map<int, std::unique_ptr<TLocated>> located_;
};

TFixture& Fixture() {
    static TFixture fixture;
    return fixture;
}

// Normal pen, blue, no offsets: the defaults.
constexpr TOverlayStyle kStyle{16711680, 1, 0, 0};

void BuildLayer(TExtBitmap& layer, int width, TQtCanvasFactory& canvases) {
    TFixture& f = Fixture();
    const TLocated& located = f.Located(width);
    ClearOverlayLayer(layer, width, kPassLines);
    TCartogList outlines;
    outlines.LoadFromList(f.countries.string());
    DrawOverlayLayer(
        layer, outlines, located.mapping, located.ground, f.stations, kStyle, canvases);
}

void BM_OverlayLayer(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    TQtCanvasFactory canvases;
    TExtBitmap layer;
    BuildLayer(layer, width, canvases); // locating and the first allocation outside
    for (auto _ : state) {
        BuildLayer(layer, width, canvases);
        benchmark::ClobberMemory();
    }
    long lit = 0;
    for (std::size_t i = 0; i < layer.Pixels().size(); i += 3)
        lit += layer.Pixels()[i] != 0 || layer.Pixels()[i + 1] != 0 || layer.Pixels()[i + 2] != 0;
    state.counters["lit_pixels"] = static_cast<double>(lit);
}
BENCHMARK(BM_OverlayLayer)->Arg(1568)->Arg(2896)->Unit(benchmark::kMillisecond)->UseRealTime();

// Ten products of a corrected pass (Infrared 8-bit, the others 24-bit) with
// picture-like bytes, and the layer drawn for them.
struct TProducts {
    std::vector<TExtBitmap> images;
    TExtBitmap layer;
    std::vector<std::uint8_t> scratch;
    TProducts() {
        TQtCanvasFactory canvases;
        BuildLayer(layer, kCorrectedWidth, canvases);
        for (int i = 0; i < kProducts; ++i) {
            TExtBitmap image(
                kCorrectedWidth, kPassLines, i == 6 ? TPixelFormat::pf8bit : TPixelFormat::pf24bit);
            auto pixels = image.Pixels();
            for (std::size_t k = 0; k < pixels.size(); ++k)
                pixels[k] = static_cast<std::uint8_t>((k * 2654435761u) >> 24);
            images.push_back(std::move(image));
        }
        scratch.assign(images.front().Pixels().size(), 1);
    }
};

TProducts& Products() {
    static TProducts products;
    return products;
}

std::size_t ProductBytes(const TProducts& p) {
    std::size_t bytes = 0;
    for (const TExtBitmap& image : p.images)
        bytes += image.Pixels().size();
    return bytes;
}

void BM_MergeTenProducts(benchmark::State& state) {
    TProducts& p = Products();
    for (auto _ : state) {
        for (TExtBitmap& image : p.images)
            MergeOverlay(image, p.layer, 0, true, 0);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * ProductBytes(p)));
}
BENCHMARK(BM_MergeTenProducts)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: each product's bytes read and written once.
void BM_CopyTenProducts(benchmark::State& state) {
    TProducts& p = Products();
    for (auto _ : state) {
        for (const TExtBitmap& image : p.images) {
            const auto pixels = const_cast<TExtBitmap&>(image).Pixels();
            std::memcpy(p.scratch.data(), pixels.data(), pixels.size());
            benchmark::DoNotOptimize(p.scratch.data());
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * ProductBytes(p)));
}
BENCHMARK(BM_CopyTenProducts)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // Labels need a font database, which needs an application; no display.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
