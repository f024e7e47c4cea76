// SPDX-License-Identifier: GPL-3.0-or-later
// Image operations, BMP codec and JPEG writer on a full 1568 x 6000 pass.
// Run with --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
// for medians; the BMP save also reports its floor (writing the same bytes
// once) measured in the same run, and the ratio.

#include "imaging/ExtBitmap.h"
#include "imaging/JpegWriter.h"
#include "platform/ParallelRows.h"
#include "platform/FileIO.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace kestrava {
namespace {

// Times image operations, BMP encoding, saving and loading, and JPEG encoding on synthetic images
// of one fixed size. The two source images, one per pixel format, are built on first use and then
// shared read-only by the benchmarks. In-place operations go through one helper that sets the
// thread count, restores the pixels before each run and resets the count afterwards. The copy and
// floor benchmarks give baselines to read the other times against.
constexpr int kWidth = 1568;
constexpr int kHeight = 6000;

// Smooth content with some texture, like a composite of a pass.
TExtBitmap MakePass(TPixelFormat format) {
    TExtBitmap image(kWidth, kHeight, format);
    // Every format other than pf24bit is filled as one byte per pixel.
    const int bpp = format == TPixelFormat::pf24bit ? 3 : 1;
    unsigned noise = 12345;
    for (int y = 0; y < kHeight; ++y) {
        std::uint8_t* row = image.ScanLine(y);
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < bpp; ++c) {
                noise = noise * 1103515245u + 12345u;
                // The pattern peaks at 199 and the noise at 31, so the sum is at most 230 and fits
                // a byte without wrapping. For x = 70, y = 46, c = 1 the pattern is 10 + 2 + 40 =
                // 52, and the stored value lies between 52 and 83.
                row[x * bpp + c] = static_cast<std::uint8_t>((x / 7 + y / 23 + 40 * c) % 200 +
                                                             ((noise >> 16) & 31));
            }
    }
    return image;
}

const TExtBitmap& Pass24() {
    // Built once, on the first call. It is const because later benchmarks read the same pixels, so
    // whoever modifies them must work on a copy.
    static const TExtBitmap image = MakePass(TPixelFormat::pf24bit);
    return image;
}

const TExtBitmap& Pass8() {
    static const TExtBitmap image = MakePass(TPixelFormat::pf8bit);
    return image;
}

std::filesystem::path BenchFolder() {
    const char* root = std::getenv("KESTRAVA_BENCH_TMP");
    auto folder =
        std::filesystem::path(root ? root : std::filesystem::temp_directory_path().string()) /
        "kestrava-imaging-bench";
    std::filesystem::create_directories(folder);
    return folder;
}

// Operations in place on a fresh copy each iteration (the copy is not timed).
template <class Operation>
void RunInPlace(benchmark::State& state, const TExtBitmap& original, Operation operation) {
    // The benchmark argument is the thread count, so each benchmark using this helper must be
    // registered with Arg.
    SetParallelRowsThreads(static_cast<int>(state.range(0)));
    TExtBitmap image = original;
    for (auto _ : state) {
        state.PauseTiming();
        // Without this, each iteration would work on the previous one's output, for example
        // sharpening an already sharpened image. The operation must leave the pixel buffer at its
        // original size, because this copies the full original length into it.
        std::memcpy(image.Pixels().data(), original.Pixels().data(), original.Pixels().size());
        state.ResumeTiming();
        operation(image);
        benchmark::DoNotOptimize(image.Pixels().data());
    }
    // Keeps the thread count chosen above from carrying over into benchmarks that set none.
    SetParallelRowsThreads(0);
    state.SetBytesProcessed(state.iterations() *
                            static_cast<std::int64_t>(original.Pixels().size()));
}

void BM_Sharpen24(benchmark::State& state) {
    RunInPlace(state, Pass24(), [](TExtBitmap& i) { i.Sharpen(); });
}
void BM_SharpenMore24(benchmark::State& state) {
    RunInPlace(state, Pass24(), [](TExtBitmap& i) { i.SharpenMore(); });
}
void BM_Sharpen8(benchmark::State& state) {
    RunInPlace(state, Pass8(), [](TExtBitmap& i) { i.Sharpen(); });
}
void BM_Rotate24(benchmark::State& state) {
    RunInPlace(state, Pass24(), [](TExtBitmap& i) { i.Rotate(); });
}
void BM_Negative24(benchmark::State& state) {
    RunInPlace(state, Pass24(), [](TExtBitmap& i) { i.Negative(); });
}
// Wall time is used because the CPU time of the main thread would leave out work done on other
// threads.
BENCHMARK(BM_Sharpen24)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SharpenMore24)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Sharpen8)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Rotate24)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Negative24)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ConvertToGreyscale(benchmark::State& state) {
    for (auto _ : state) {
        // Subtract the time of BM_CopyImage24 to estimate the conversion alone.
        TExtBitmap image = Pass24(); // the copy is part of the time; see BM_CopyImage24
        image.ConvertToGreyscale();
        benchmark::DoNotOptimize(image.Pixels().data());
    }
}
void BM_CopyImage24(benchmark::State& state) {
    for (auto _ : state) {
        TExtBitmap image = Pass24();
        benchmark::DoNotOptimize(image.Pixels().data());
    }
}
BENCHMARK(BM_ConvertToGreyscale)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyImage24)->Unit(benchmark::kMillisecond);

// Encoding against its floor: the same number of bytes copied once into a
// reused buffer.
void BM_EncodeBmp24(benchmark::State& state) {
    for (auto _ : state) {
        auto bytes = Pass24().EncodeBmp();
        benchmark::DoNotOptimize(bytes.data());
    }
}
void BM_EncodeBmp24Floor(benchmark::State& state) {
    // Sized from the encoded file, while the loop copies only the pixel bytes, which must fit in
    // it.
    const auto size = Pass24().EncodeBmp().size();
    std::vector<std::uint8_t> buffer(size);
    for (auto _ : state) {
        std::memcpy(buffer.data(), Pass24().Pixels().data(), Pass24().Pixels().size());
        benchmark::DoNotOptimize(buffer.data());
    }
}
BENCHMARK(BM_EncodeBmp24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeBmp24Floor)->Unit(benchmark::kMillisecond);

// SaveToFile against writing the same file's bytes with one atomic write,
// alternating in each iteration so both see the same disk.
void BM_SaveBmp24VsFloor(benchmark::State& state) {
    const auto folder = BenchFolder();
    // Encoded before the loop, so the floor covers only the write, while SaveToFile is timed as a
    // whole.
    const auto bytes = Pass24().EncodeBmp();
    double saveSeconds = 0, floorSeconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        Pass24().SaveToFile(folder / "save.bmp");
        const auto t1 = std::chrono::steady_clock::now();
        WriteFileAtomically(folder / "floor.bmp", bytes);
        const auto t2 = std::chrono::steady_clock::now();
        const double save = std::chrono::duration<double>(t1 - t0).count();
        saveSeconds += save;
        floorSeconds += std::chrono::duration<double>(t2 - t1).count();
        // Only the save counts as iteration time; the floor write reaches the report through the
        // counters.
        state.SetIterationTime(save);
    }
    state.counters["floor_ms"] = 1000 * floorSeconds / static_cast<double>(state.iterations());
    // A ratio of totals, not a mean of ratios. With 10 iterations, 0.30 s of saving and 0.25 s of
    // floor writes give floor_ms = 25 and ratio = 1.2.
    state.counters["ratio"] = saveSeconds / floorSeconds;
    std::filesystem::remove(folder / "save.bmp");
    std::filesystem::remove(folder / "floor.bmp");
}
// UseManualTime makes the library use the value given to SetIterationTime.
BENCHMARK(BM_SaveBmp24VsFloor)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_LoadChannelBmp(benchmark::State& state) {
    const auto bytes = Pass8().EncodeBmp();
    // Kept outside the loop so that one object receives every load and its construction is not
    // timed.
    TExtBitmap image;
    for (auto _ : state) {
        image.LoadFromMemory(bytes);
        benchmark::DoNotOptimize(image.Pixels().data());
    }
}
BENCHMARK(BM_LoadChannelBmp)->Unit(benchmark::kMillisecond);

void BM_EncodeJpeg24(benchmark::State& state) {
    for (auto _ : state) {
        auto bytes = EncodeJpeg(Pass24(), 92, "Made with Kestrava", false);
        benchmark::DoNotOptimize(bytes.data());
    }
}
void BM_EncodeJpeg8(benchmark::State& state) {
    for (auto _ : state) {
        // Same arguments as the 24-bit case, so the two times differ only through the source
        // image.
        auto bytes = EncodeJpeg(Pass8(), 92, "Made with Kestrava", false);
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(BM_EncodeJpeg24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeJpeg8)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kestrava

// Defines main, so it has to stay outside the namespaces.
BENCHMARK_MAIN();
