// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a decoder pass folder of 6000 lines and three channels (MSU-MR-1,
// -2, -5.png of 1568 columns and product.cbor with 750 row times) on one
// core, against libpng's own decode of the same three PNG files (read from
// disk, decoded to 8-bit grey with its simplified API) in the same run. The
// counters give both times and their ratio; the aim is a ratio of at most 1.5.

#include "input/PassFiles.h"
#include "platform/FileIO.h"
#include "tools/simulate/DecoderFolderWriter.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <png.h>
#include <random>

namespace kestrava {
namespace {

namespace fs = std::filesystem;

constexpr int kLines = 6000;
constexpr int kColumns = 1568;

// A picture with the texture of a pass: smooth ground and cloud, and noise
// of a few counts (what makes a real channel cost its decode).
TExtBitmap PassLikePicture(unsigned seed) {
    TExtBitmap picture(kColumns, kLines, TPixelFormat::pf8bit);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> noise(-3, 3);
    for (int y = 0; y < kLines; ++y) {
        std::uint8_t* row = picture.ScanLine(y);
        for (int x = 0; x < kColumns; ++x) {
            const int base = 90 + static_cast<int>(60 * std::sin(x * 0.013 + y * 0.007) *
                                                   std::cos(y * 0.003 - x * 0.002));
            row[x] = static_cast<std::uint8_t>(std::clamp(base + noise(random), 0, 255));
        }
    }
    return picture;
}

const fs::path& Folder() {
    static const fs::path folder = [] {
        const fs::path path = fs::temp_directory_path() / "kestrava-bench-input";
        fs::remove_all(path);
        const TExtBitmap a = PassLikePicture(1), b = PassLikePicture(2), c = PassLikePicture(3);
        TDecoderFolderPass pass;
        pass.layout = 2;
        pass.channels = {{64, &a}, {65, &b}, {68, &c}};
        for (int row = 0; row < kLines / 8; ++row)
            pass.rowTimes.push_back(1787391000.0 + row * 8 * 0.1538925);
        WriteDecoderFolder(path, pass);
        return path;
    }();
    return folder;
}

// libpng alone: each file read and decoded to 8-bit grey.
std::size_t LibpngDecode() {
    std::size_t pixels = 0;
    for (const char* name : {"MSU-MR-1.png", "MSU-MR-2.png", "MSU-MR-5.png"}) {
        const auto bytes = ReadWholeFile(Folder() / "MSU-MR" / name);
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) std::abort();
        image.format = PNG_FORMAT_GRAY;
        std::vector<std::uint8_t> buffer(PNG_IMAGE_SIZE(image));
        if (!png_image_finish_read(&image, nullptr, buffer.data(), 0, nullptr)) std::abort();
        benchmark::DoNotOptimize(buffer.data());
        pixels += buffer.size();
    }
    return pixels;
}

void BM_ReadDecoderFolderAgainstLibpng(benchmark::State& state) {
    Folder();
    double libpngSeconds = 0, readSeconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(LibpngDecode());
        const auto t1 = std::chrono::steady_clock::now();
        const TPassFiles pass = ReadPass(Folder());
        benchmark::DoNotOptimize(pass.channels.data());
        const auto t2 = std::chrono::steady_clock::now();
        if (pass.channels.size() != 3 || pass.lineTimes.size() != kLines) std::abort();
        libpngSeconds += std::chrono::duration<double>(t1 - t0).count();
        readSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["libpng_ms"] = 1000 * libpngSeconds / n;
    state.counters["readpass_ms"] = 1000 * readSeconds / n;
    state.counters["ratio"] = readSeconds / libpngSeconds;
}
BENCHMARK(BM_ReadDecoderFolderAgainstLibpng)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace
} // namespace kestrava

BENCHMARK_MAIN();
