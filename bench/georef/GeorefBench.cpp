// SPDX-License-Identifier: GPL-3.0-or-later
// The georeference of a located 6000-line pass (locating excluded), for the
// uncorrected (1568) and the geometry-corrected (2896 columns) picture: the
// control points through the overlay's mapping and the sidecars of the ten
// saved products; the GeoTIFF of one product and of all ten. Run with
// --benchmark_repetitions=N for medians.

#include "app/core/ControlPoints.h"
#include "app/core/OverlayLocating.h"
#include "app/georef/GeoTiff.h"
#include "geo/GeometryCorrection.h"
#include "geo/MapWithWarp.h"
#include "platform/FileIO.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace kestrava;

constexpr int kLines = 6000;
constexpr int kProducts = 10;
// METEOR-M2 3 on 2026-08-22 (epoch 15:16 UTC); the pass starts at 12:00:02
// over Europe.
constexpr const char* kElements =
    "METEOR-M2 3             \r\n"
    "1 57166U 23091A   26234.63672615 -.00000026  00000+0  74194-5 0  9991\r\n"
    "2 57166  98.6032 288.2370 0003604 354.8420   5.2721 14.24051176163978\r\n";
constexpr double kNow = 46256.0 + 0.63672615 + 1.0;

struct TQuietSink : MessageSink {
    void ShowMessage(const std::string&, const std::string&) override {}
};

struct TLocated {
    TDeFishMapping mapping;
    TLocationGrid grid;
    TExtBitmap picture;
};

class TFixture {
public:
    TFixture() {
        folder_ = fs::temp_directory_path() / ("kestrava-bench-georef-" + std::to_string(getpid()));
        fs::create_directories(folder_ / "keps");
        WriteFileAtomically(folder_ / "keps" / "weather.txt", std::string(kElements));
        channel_ = folder_ / "2026-08-22-12-00-00-LRPT.s_64.bmp";
        TExtBitmap(1568, kLines, TPixelFormat::pf8bit).SaveToFile(channel_);
        WriteFileAtomically(folder_ / "2026-08-22-12-00-00-LRPT.s_64.stat",
                            std::string("15:00:02.250\r\n6000\r\n0.1538925\r\n"));
    }
    ~TFixture() {
        std::error_code error;
        fs::remove_all(folder_, error);
    }

    const TLocated& Located(int width) {
        auto& located = located_[width];
        if (!located) {
            located = std::make_unique<TLocated>();
            located->mapping.SetCorrectionArray(
                std::make_shared<TCorrectionArray>(BuildColumnCorrection()));
            TQuietSink messages;
            const TFixedClock clock(kNow);
            TDiagnosticsLog log;
            TOverlayLocation location = LocateForOverlay({(folder_ / "keps").string(),
                                                          "57166",
                                                          channel_.string(),
                                                          TPassDirection::Auto,
                                                          width,
                                                          kLines,
                                                          1568,
                                                          messages,
                                                          clock,
                                                          0.0,
                                                          {}},
                                                         log,
                                                         located->mapping);
            if (!location.fitted) std::abort();
            located->grid = std::move(location.grid);
            // A product with some texture, so that compression has work.
            located->picture.Reset(width, kLines, TPixelFormat::pf24bit);
            auto pixels = located->picture.Pixels();
            for (std::size_t k = 0; k < pixels.size(); ++k)
                pixels[k] = static_cast<std::uint8_t>(((k / 3) % 1568) / 8 + (k / 3 / 1568) / 32);
        }
        return *located;
    }

    fs::path File(const std::string& name) const { return folder_ / name; }

private:
    fs::path folder_;
    fs::path channel_;
    std::map<int, std::unique_ptr<TLocated>> located_;
};

TFixture& Fixture() {
    static TFixture fixture;
    return fixture;
}

std::vector<TGroundControlPoint> Points(const TLocated& located, int width, int step = 100) {
    return ControlPointsOfMapping(
        located.mapping, located.grid, width, kLines, TGcpSpacing{step, 1});
}

// Control points once, then the sidecars of the ten products.
void BM_Sidecars(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    TFixture& f = Fixture();
    const TLocated& located = f.Located(width);
    std::size_t count = 0;
    for (auto _ : state) {
        const std::vector<TGroundControlPoint> points = Points(located, width);
        for (int p = 0; p < kProducts; ++p)
            WriteFileAtomically(SidecarPath(f.File("product" + std::to_string(p) + ".bmp")),
                                GroundControlSidecar(points));
        count = points.size();
    }
    state.counters["points"] = static_cast<double>(count);
}
BENCHMARK(BM_Sidecars)->Arg(1568)->Arg(2896)->Unit(benchmark::kMillisecond);

// The GeoTIFF of one product, with the control points every 100 lines (the
// default) or fewer; the thin-plate spline's cost grows with their number.
void BM_GeoTiff(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    TFixture& f = Fixture();
    const TLocated& located = f.Located(width);
    const std::vector<TGroundControlPoint> points =
        Points(located, width, static_cast<int>(state.range(1)));
    for (auto _ : state)
        WriteGeoTiff(located.picture, points, f.File("product.tif"));
    state.counters["points"] = static_cast<double>(points.size());
}
BENCHMARK(BM_GeoTiff)
    ->Args({1568, 100})
    ->Args({2896, 100})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

BENCHMARK_MAIN();
