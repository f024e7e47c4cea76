// SPDX-License-Identifier: GPL-3.0-or-later
// The georeference of a located 6000-line pass (locating excluded), for the
// uncorrected (1568) and the geometry-corrected (2896 columns) picture,
// placed over the whole swath as the saved products are: the
// control points through the overlay's mapping and the sidecars of the ten
// saved products; the ground map and the GeoTIFFs of all ten, against the
// floors of one remap and one DEFLATE per product; the map products: the
// map's grid and ground map once per pass, and each product's map against
// its remap with every position known (BM_MapProductOverRemap times both in
// paired rounds and reports their ratio), and the map's PNG against one
// DEFLATE of its bytes; the unprojected GeoTIFF against one DEFLATE of the
// picture written to a new file (BM_TiePointGeoTiffOverDeflate, paired
// rounds in fresh folders). Run on one core (taskset -c 0)
// with --benchmark_repetitions=N for medians.

#include "app/core/ControlPoints.h"
#include "app/core/MapProducts.h"
#include "app/core/OverlayLocating.h"
#include "app/georef/GeoTiff.h"
#include "geo/GeometryCorrection.h"
#include "geo/MapWithWarp.h"
#include "imaging/PngCodec.h"
#include "platform/FileIO.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <zlib.h>
#include <cstdlib>
#include <ctime>
#include <span>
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
        // Not black: a line of zeros is a line the decoder lost, and has no time.
        TExtBitmap channel(1568, kLines, TPixelFormat::pf8bit);
        for (auto& pixel : channel.Pixels())
            pixel = 100;
        channel.SaveToFile(channel_);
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
            if (!location.fitted) {
                for (const auto& line : log.Lines()) std::fprintf(stderr, "%s\n", line.c_str());
                std::abort();
            }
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

// Where a ground position lies on the picture, as the saver places the
// GeoTIFF's, map's and mosaic's pixels: over the whole swath.
TGroundToPicture Placement(const TLocated& located) {
    // The fixture keeps the mapping; the placement only borrows it.
    return PicturePlacement(std::shared_ptr<const TDeFishMapping>(std::shared_ptr<void>(), &located.mapping),
                            {});
}

TGeoTiffGrid GridOf(const TLocated& located, int width) {
    return MakeGeoTiffGrid(Points(located, width), Placement(located), width, kLines);
}

// The ground map of a pass, made once for all its products.
void BM_GroundMap(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const TLocated& located = Fixture().Located(width);
    TGeoTiffGrid grid;
    for (auto _ : state)
        grid = GridOf(located, width);
    state.counters["grid_pixels"] = static_cast<double>(grid.grid.width) * grid.grid.height;
    state.counters["cell"] = grid.map.Cell();
    state.counters["error_px"] = grid.map.MeasuredError();
}
BENCHMARK(BM_GroundMap)->Arg(1568)->Arg(2896)->Unit(benchmark::kMillisecond);

// The GeoTIFFs of ten products of one pass: the ground map once, then each
// product remapped, encoded and written into a fresh folder.
void BM_GeoTiffTenProducts(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    TFixture& f = Fixture();
    const TLocated& located = f.Located(width);
    int round = 0;
    for (auto _ : state) {
        const TGeoTiffGrid grid = GridOf(located, width);
        const fs::path folder = f.File("ten-" + std::to_string(round++));
        fs::create_directories(folder);
        for (int p = 0; p < kProducts; ++p)
            WriteGeoTiff(located.picture, grid, {}, folder / ("product" + std::to_string(p) + ".tif"));
        state.PauseTiming();
        fs::remove_all(folder);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_GeoTiffTenProducts)->Arg(1568)->Arg(2896)->Unit(benchmark::kMillisecond);

// The unprojected GeoTIFF of one product (the picture with its points).
void BM_TiePointGeoTiff(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    TFixture& f = Fixture();
    const TLocated& located = f.Located(width);
    const std::vector<TGroundControlPoint> points = Points(located, width);
    int round = 0;
    for (auto _ : state)
        WriteTiePointGeoTiff(located.picture, points, {},
                             f.File("gcp-" + std::to_string(round++) + ".tif"));
}
BENCHMARK(BM_TiePointGeoTiff)->Arg(1568)->Unit(benchmark::kMillisecond);

// The floors, per product: one bilinear remap onto the same grid with every
// position already known, and one DEFLATE (level 1) of the remapped bytes;
// and, for the unprojected file, one DEFLATE of the picture's bytes.
struct TFloorInputs {
    std::vector<float> columns, lines;
    std::vector<std::uint8_t> raster;
    int width = 0, height = 0;
};

const TFloorInputs& FloorInputs(int width) {
    static std::map<int, TFloorInputs> cache;
    TFloorInputs& in = cache[width];
    if (in.width == 0) {
        const TGeoTiffGrid grid = GridOf(Fixture().Located(width), width);
        in.width = grid.grid.width;
        in.height = grid.grid.height;
        const auto n = static_cast<std::size_t>(in.width) * in.height;
        in.columns.resize(n);
        in.lines.resize(n);
        for (int y = 0; y < in.height; ++y)
            grid.map.Row(y, in.columns.data() + static_cast<std::size_t>(y) * in.width,
                         in.lines.data() + static_cast<std::size_t>(y) * in.width);
        in.raster.resize(n * 3);
    }
    return in;
}

void BM_FloorRemap(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const TLocated& located = Fixture().Located(width);
    auto& in = const_cast<TFloorInputs&>(FloorInputs(width));
    for (auto _ : state)
        for (int y = 0; y < in.height; ++y) {
            const auto at = static_cast<std::size_t>(y) * in.width;
            SampleRow(located.picture, in.columns.data() + at, in.lines.data() + at, in.width,
                      in.raster.data() + 3 * at, TResampling::kBilinear, true);
        }
}
BENCHMARK(BM_FloorRemap)->Arg(1568)->Arg(2896)->Unit(benchmark::kMillisecond);

void Deflate(benchmark::State& state, const std::uint8_t* bytes, std::size_t size) {
    std::vector<std::uint8_t> out(compressBound(static_cast<uLong>(size)));
    for (auto _ : state) {
        uLongf length = static_cast<uLongf>(out.size());
        compress2(out.data(), &length, bytes, static_cast<uLong>(size), 1);
        benchmark::DoNotOptimize(length);
    }
}

void BM_FloorDeflate(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const TLocated& located = Fixture().Located(width);
    auto& in = const_cast<TFloorInputs&>(FloorInputs(width));
    for (int y = 0; y < in.height; ++y) {
        const auto at = static_cast<std::size_t>(y) * in.width;
        SampleRow(located.picture, in.columns.data() + at, in.lines.data() + at, in.width,
                  in.raster.data() + 3 * at, TResampling::kBilinear, true);
    }
    Deflate(state, in.raster.data(), in.raster.size());
}
BENCHMARK(BM_FloorDeflate)->Arg(1568)->Arg(2896)->Unit(benchmark::kMillisecond);

void BM_FloorDeflatePicture(benchmark::State& state) {
    const TLocated& located = Fixture().Located(static_cast<int>(state.range(0)));
    const auto pixels = located.picture.Pixels();
    Deflate(state, pixels.data(), pixels.size());
}
BENCHMARK(BM_FloorDeflatePicture)->Arg(1568)->Unit(benchmark::kMillisecond);

double ProcessSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// The unprojected GeoTIFF against its floor, in paired rounds of one run:
// each round a fresh folder, in which the floor writes one DEFLATE (level 1)
// of the picture's bytes to a new file and the GeoTIFF is written beside it;
// the two take turns going first. "ratio" is the GeoTIFF's wall time over
// the floor's, "cpu_ratio" the same in the process's CPU time (steadier on a
// loaded machine).
void BM_TiePointGeoTiffOverDeflate(benchmark::State& state) {
    TFixture& f = Fixture();
    const TLocated& located = f.Located(1568);
    const std::vector<TGroundControlPoint> points = Points(located, 1568);
    const auto pixels = located.picture.Pixels();
    std::vector<std::uint8_t> packed(compressBound(static_cast<uLong>(pixels.size())));
    using TClock = std::chrono::steady_clock;
    double tiff = 0, floor = 0, tiffCpu = 0, floorCpu = 0;
    std::uintmax_t tiffBytes = 0, floorBytes = 0;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path folder = f.File("gcp-round-" + std::to_string(round));
        fs::create_directories(folder);
        state.ResumeTiming();
        const auto writeFloor = [&] {
            const auto wall = TClock::now();
            const double cpu = ProcessSeconds();
            uLongf length = static_cast<uLongf>(packed.size());
            if (compress2(packed.data(), &length, pixels.data(), static_cast<uLong>(pixels.size()), 1) != Z_OK)
                std::abort();
            WriteFileAtomically(folder / "floor.bin", std::span<const std::uint8_t>(packed.data(), length));
            floorCpu += ProcessSeconds() - cpu;
            floor += std::chrono::duration<double>(TClock::now() - wall).count();
            floorBytes = length;
        };
        const auto writeTiff = [&] {
            const auto wall = TClock::now();
            const double cpu = ProcessSeconds();
            WriteTiePointGeoTiff(located.picture, points, {}, folder / "product.tif");
            tiffCpu += ProcessSeconds() - cpu;
            tiff += std::chrono::duration<double>(TClock::now() - wall).count();
        };
        if (round % 2 == 0) {
            writeFloor();
            writeTiff();
        } else {
            writeTiff();
            writeFloor();
        }
        ++round;
        state.PauseTiming();
        tiffBytes = fs::file_size(folder / "product.tif");
        fs::remove_all(folder);
        state.ResumeTiming();
    }
    // KESTRAVA_BENCH_GCP_COPY=FILE keeps one such file, to compare its bytes
    // across changes of the writer.
    if (const char* copy = std::getenv("KESTRAVA_BENCH_GCP_COPY"))
        WriteTiePointGeoTiff(located.picture, points, {}, copy);
    const auto rounds = static_cast<double>(state.iterations());
    state.counters["tiff_ms"] = 1e3 * tiff / rounds;
    state.counters["floor_ms"] = 1e3 * floor / rounds;
    state.counters["ratio"] = tiff / floor;
    state.counters["cpu_ratio"] = tiffCpu / floorCpu;
    state.counters["tiff_MB"] = static_cast<double>(tiffBytes) / 1e6;
    state.counters["floor_MB"] = static_cast<double>(floorBytes) / 1e6;
}
BENCHMARK(BM_TiePointGeoTiffOverDeflate)->Unit(benchmark::kMillisecond)->Iterations(10);

// A Mercator map product of one product (the ground map made once per pass),
// against the floor of one bilinear remap onto the same grid with every
// position already known.
struct TMapInputs {
    TMapFrame frame;
    std::vector<float> columns, lines;
};

const TMapInputs& MapInputs() {
    static TMapInputs in = [] {
        TMapInputs made;
        const TLocated& located = Fixture().Located(1568);
        made.frame = MakeMapFrame(TMapRequest{}, Points(located, 1568), Placement(located), 1568, kLines);
        const auto n = static_cast<std::size_t>(made.frame.width) * made.frame.height;
        made.columns.resize(n);
        made.lines.resize(n);
        for (int y = 0; y < made.frame.height; ++y)
            made.frame.map.Row(y, made.columns.data() + static_cast<std::size_t>(y) * made.frame.width,
                               made.lines.data() + static_cast<std::size_t>(y) * made.frame.width);
        return made;
    }();
    return in;
}

// The map's projection, grid and ground map, made once per pass (its
// exact placements along the swath's edges included).
void BM_MapFrame(benchmark::State& state) {
    const TLocated& located = Fixture().Located(1568);
    const TGroundToPicture place = Placement(located);
    const std::vector<TGroundControlPoint> points = Points(located, 1568);
    TMapRequest request;
    request.kind = static_cast<TMapKind>(state.range(0));
    request.station = TGroundPosition{52.52, 13.405};
    state.SetLabel(MapKindName(request.kind));
    for (auto _ : state)
        benchmark::DoNotOptimize(MakeMapFrame(request, points, place, 1568, kLines));
}
BENCHMARK(BM_MapFrame)
    ->Arg(static_cast<int>(TMapKind::kMercator))
    ->Arg(static_cast<int>(TMapKind::kPolar))
    ->Arg(static_cast<int>(TMapKind::kStation))
    ->Unit(benchmark::kMillisecond);

// The map of one product into the picture the products of a pass share.
void BM_MapProduct(benchmark::State& state) {
    const TLocated& located = Fixture().Located(1568);
    const TMapInputs& in = MapInputs();
    TExtBitmap map;
    for (auto _ : state) {
        RenderMap(in.frame, located.picture, {}, map);
        benchmark::DoNotOptimize(map.ScanLine(0));
    }
    state.counters["map_pixels"] = static_cast<double>(in.frame.width) * in.frame.height;
    state.counters["cell"] = in.frame.map.Cell();
    state.counters["exact_pixels"] = static_cast<double>(in.frame.map.StoredExactPixels());
}
BENCHMARK(BM_MapProduct)->Unit(benchmark::kMillisecond);

void FloorMapRemap(const TLocated& located, const TMapInputs& in, TExtBitmap& out) {
    for (int y = 0; y < in.frame.height; ++y) {
        const auto at = static_cast<std::size_t>(y) * in.frame.width;
        SampleRow(located.picture, in.columns.data() + at, in.lines.data() + at, in.frame.width,
                  out.ScanLine(y), TResampling::kBilinear, false);
    }
}

void BM_FloorMapRemap(benchmark::State& state) {
    const TLocated& located = Fixture().Located(1568);
    const TMapInputs& in = MapInputs();
    TExtBitmap out(in.frame.width, in.frame.height, TPixelFormat::pf24bit);
    for (auto _ : state)
        FloorMapRemap(located, in, out);
}
BENCHMARK(BM_FloorMapRemap)->Unit(benchmark::kMillisecond);

// The two above in paired rounds of one run: the map product against its
// remap with every position known; "ratio" is the product's time over the
// remap's, summed over the rounds.
void BM_MapProductOverRemap(benchmark::State& state) {
    const TLocated& located = Fixture().Located(1568);
    const TMapInputs& in = MapInputs();
    TExtBitmap map, floor(in.frame.width, in.frame.height, TPixelFormat::pf24bit);
    RenderMap(in.frame, located.picture, {}, map);
    using TClock = std::chrono::steady_clock;
    double product = 0, remap = 0;
    for (auto _ : state) {
        const auto t0 = TClock::now();
        FloorMapRemap(located, in, floor);
        const auto t1 = TClock::now();
        RenderMap(in.frame, located.picture, {}, map);
        const auto t2 = TClock::now();
        remap += std::chrono::duration<double>(t1 - t0).count();
        product += std::chrono::duration<double>(t2 - t1).count();
        benchmark::DoNotOptimize(map.ScanLine(0));
    }
    state.counters["product_ms"] = 1e3 * product / static_cast<double>(state.iterations());
    state.counters["remap_ms"] = 1e3 * remap / static_cast<double>(state.iterations());
    state.counters["ratio"] = product / remap;
}
BENCHMARK(BM_MapProductOverRemap)->Unit(benchmark::kMillisecond)->Iterations(5);

// The map's PNG against one DEFLATE (level 1) of its bytes, in paired rounds
// of one run; "ratio" is the PNG's time over the DEFLATE's.
void BM_MapPngOverDeflate(benchmark::State& state) {
    const TLocated& located = Fixture().Located(1568);
    const TMapInputs& in = MapInputs();
    TExtBitmap map;
    RenderMap(in.frame, located.picture, {}, map);
    std::vector<std::uint8_t> rgb;
    for (int y = 0; y < map.Height(); ++y)
        rgb.insert(rgb.end(), map.ScanLine(y), map.ScanLine(y) + 3 * static_cast<std::size_t>(map.Width()));
    std::vector<std::uint8_t> packed(compressBound(static_cast<uLong>(rgb.size())));
    using TClock = std::chrono::steady_clock;
    double png = 0, deflate = 0;
    std::size_t pngBytes = 0, deflateBytes = 0;
    for (auto _ : state) {
        const auto t0 = TClock::now();
        uLongf length = static_cast<uLongf>(packed.size());
        compress2(packed.data(), &length, rgb.data(), static_cast<uLong>(rgb.size()), 1);
        const auto t1 = TClock::now();
        pngBytes = EncodePng(map).size();
        const auto t2 = TClock::now();
        deflateBytes = length;
        deflate += std::chrono::duration<double>(t1 - t0).count();
        png += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["png_ms"] = 1e3 * png / static_cast<double>(state.iterations());
    state.counters["deflate_ms"] = 1e3 * deflate / static_cast<double>(state.iterations());
    state.counters["ratio"] = png / deflate;
    state.counters["png_MB"] = static_cast<double>(pngBytes) / 1e6;
    state.counters["deflate_MB"] = static_cast<double>(deflateBytes) / 1e6;
}
BENCHMARK(BM_MapPngOverDeflate)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
