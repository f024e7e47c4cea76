// SPDX-License-Identifier: GPL-3.0-or-later
// DrawOutlines of the shipped Countries.dat for a located 1568 x 6000 pass:
// with the pass's latitude/longitude box (segments that cannot meet the pass
// are skipped before any point is projected) and without it, onto a canvas
// that only counts, and painted into a 24-bit layer through the Qt canvas.
// Run with --benchmark_repetitions=N for medians.

#include "app/ui/QtCanvas.h"
#include "bench/support/BenchPass.h"
#include "geo/GeometryCorrection.h"
#include "geo/MapMeteor.h"
#include "imaging/Cartography.h"
#include "imaging/ExtBitmap.h"
#include "input/PassFiles.h"
#include "platform/FileIO.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace kestrava;

using namespace bench;

// Counts the points it is given; paints nothing.
class TCountingCanvas : public TRecordingCanvas {
public:
    void Polyline(std::span<const TCanvasPoint> points) override {
        drawnPoints += static_cast<long>(points.size());
    }
    long drawnPoints = 0;
};

// The box of the located grid, 500 km wider on every side: the grid's samples
// end 47 columns short of the scan's edges, where a column is several
// kilometres wide.
TGeoBounds PassBounds(const TLocationGrid& grid) {
    TBoundsBuilder builder;
    for (const TLocationLine& line : grid)
        for (const TGeoPoint& p : line)
            if (p.latitude != 0.0f || p.longitude != 0.0f) builder.Add(p.latitude, p.longitude);
    return builder.Bounds(500.0f);
}

struct TFixture {
    TBenchPass pass{"cartography"};
    TDeFishMapping mapping;
    TCartogList outlines;
    TGeoBounds bounds;
    bool located = false;
    TFixture() {
        TSilentMessageSink messages;
        const TFixedClock clock(kPassNow);
        TDiagnosticsLog log;
        TMapMeteor locator(pass.keps.string(), log, "57166", {messages, clock, 0.0, {}});
        mapping.SetCorrectionArray(std::make_shared<TCorrectionArray>(BuildColumnCorrection()));
        const bool northbound =
            locator.LocatePass(ReadPassTimes(pass.channel), mapping).value_or(false);
        located = locator.FitCompleted();
        PrepareForPicture(mapping, northbound, kPassWidth, kPassLines);
        bounds = PassBounds(locator.LocationGrid());
        outlines.LoadFromList((fs::path(KESTRAVA_PROGRAM_DIR) / kCountriesFileName).string());
        outlines.Mapping = &mapping;
    }
};

TFixture& Fixture() {
    static TFixture fixture;
    return fixture;
}

bool Ready(benchmark::State& state, const TFixture& f) {
    if (!f.located) state.SkipWithError("the pass was not located");
    if (f.outlines.Count() == 0) state.SkipWithError("no Countries.dat beside the programs");
    return f.located && f.outlines.Count() > 0;
}

void BM_DrawOutlinesCounting(benchmark::State& state) {
    TFixture& f = Fixture();
    if (!Ready(state, f)) return;
    const bool cull = state.range(0) != 0;
    const std::optional<TGeoBounds> within = cull ? std::optional(f.bounds) : std::nullopt;
    long drawn = 0;
    for (auto _ : state) {
        TCountingCanvas canvas;
        f.outlines.DrawOutlines(canvas, 0, 0, within);
        drawn = canvas.drawnPoints;
    }
    long total = 0, considered = 0;
    for (const TLineSegment& s : f.outlines.Segments()) {
        total += s.Count();
        if (!cull || s.Bounds.Meets(f.bounds)) considered += s.Count();
    }
    state.counters["points"] = static_cast<double>(total);
    state.counters["projected"] = static_cast<double>(considered);
    state.counters["drawn"] = static_cast<double>(drawn);
}
BENCHMARK(BM_DrawOutlinesCounting)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The overlay layer's outlines as the program paints them: a black 24-bit
// layer of the pass's size, pens of 1, 2 ("Normal") and 3 pixels.
void BM_DrawOutlinesQtLayer(benchmark::State& state) {
    TFixture& f = Fixture();
    if (!Ready(state, f)) return;
    TExtBitmap layer(kPassWidth, kPassLines, TPixelFormat::pf24bit);
    for (auto _ : state) {
        TQtCanvas canvas(
            TCanvasTarget{layer.Pixels().data(), layer.Width(), layer.Height(), layer.RowBytes()});
        canvas.SetPenColour({0, 0, 255});
        canvas.SetPenWidth(static_cast<int>(state.range(0)));
        f.outlines.DrawOutlines(canvas, 0, 0, f.bounds);
    }
    long lit = 0;
    for (std::size_t i = 2; i < layer.Pixels().size(); i += 3)
        lit += layer.Pixels()[i - 2] != 0;
    state.counters["lit_pixels"] = static_cast<double>(lit);
    // Culling must not change the layer: draw it again with every segment.
    TExtBitmap everything(kPassWidth, kPassLines, TPixelFormat::pf24bit);
    {
        TQtCanvas canvas(TCanvasTarget{everything.Pixels().data(),
                                       everything.Width(),
                                       everything.Height(),
                                       everything.RowBytes()});
        canvas.SetPenColour({0, 0, 255});
        canvas.SetPenWidth(static_cast<int>(state.range(0)));
        f.outlines.DrawOutlines(canvas, 0, 0);
    }
    const bool same =
        std::equal(layer.Pixels().begin(), layer.Pixels().end(), everything.Pixels().begin());
    state.counters["same_as_unculled"] = same ? 1 : 0;
    if (!same) state.SkipWithError("culling changed the layer");
}
BENCHMARK(BM_DrawOutlinesQtLayer)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

// A GeoJSON outline file of N line features: the time per feature stays the
// same from 50,000 to 400,000 features (the reader is linear).
void BM_ReadGeoJson(benchmark::State& state) {
    const int features = static_cast<int>(state.range(0));
    std::string text = R"({"type":"FeatureCollection","features":[)";
    for (int i = 0; i < features; ++i) {
        const double x = i * 0.001;
        text += (i ? "," : "") + std::string(R"({"type":"Feature","properties":{},)") +
                R"("geometry":{"type":"LineString","coordinates":[[)" + std::to_string(x) +
                ",1.0],[" + std::to_string(x) + ",1.1]]}}";
    }
    text += "]}";
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                                              text.size());
    int count = 0;
    for (auto _ : state) {
        TCartogList list;
        if (!list.ReadGeoJson(bytes)) state.SkipWithError("not read");
        count = list.Count();
    }
    state.counters["features"] = count;
    state.counters["per_feature"] = benchmark::Counter(
        static_cast<double>(features), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReadGeoJson)->Arg(50000)->Arg(100000)->Arg(200000)->Arg(400000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
