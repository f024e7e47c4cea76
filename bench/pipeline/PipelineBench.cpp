// SPDX-License-Identifier: GPL-3.0-or-later
// One 1568 x 6000 pass with thermal data through the whole pipeline, and its
// products saved as BMP and as JPEG. Each figure stands beside a floor
// measured in the same run, since absolute times vary between machines:
//   pipeline floor: every byte of every image the pass makes written once into
//                   reused buffers;
//   save floor:     the same files' bytes written with one write each.
// Counters: ratio = time / floor; peak_MiB = the process's peak resident size;
// images_MiB = the images the pass holds at once.

#include "app/core/PassWorkflow.h"
#include "imaging/ExtBitmap.h"
#include "platform/ImageMemory.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/resource.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace kestrava;

namespace {

constexpr int kWidth = 1568;
constexpr int kHeight = 6000;

fs::path BenchFolder() {
    static const fs::path folder = [] {
        auto path = fs::temp_directory_path() / "kestrava-bench-pipeline";
        fs::remove_all(path);
        fs::create_directories(path / "bin");
        fs::create_directories(path / "out");
        // Channels with structure, so that equalisation and lookups do real work.
        for (int channel : {64, 65, 68}) {
            TExtBitmap image(kWidth, kHeight, TPixelFormat::pf8bit);
            for (int y = 0; y < kHeight; ++y) {
                auto* row = image.ScanLine(y);
                for (int x = 0; x < kWidth; ++x)
                    row[x] = static_cast<std::uint8_t>(
                        (x * 7 + y * 3 + channel * 11 + ((x ^ y) & 31)) & 0xFF);
            }
            const std::string base =
                (path / ("2024-03-01-10-15-00-pass_" + std::to_string(channel))).string();
            image.SaveToFile(base + ".bmp");
            FILE* stat = std::fopen((base + ".stat").c_str(), "w");
            std::fputs("13:15:00.000\n\n0.1538925\n", stat);
            std::fclose(stat);
        }
        return path;
    }();
    return folder;
}

double PeakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

struct TPass {
    TMemorySettingsStore store;
    TCollectingMessageSink messages;
    TFixedClock clock{45352.0};
    std::unique_ptr<TPassWorkflow> workflow;
    std::string file;

    explicit TPass(bool correctGeometry, int outputFormat = 1) {
        const std::string key = "\\Software\\Quarrix\\kestrava";
        store.WriteInteger(key, "CorrectGeometry", correctGeometry ? 1 : 0);
        store.WriteInteger(key, "OutputFormat", outputFormat);
        TWorkflowEnvironment environment;
        environment.programFile = std::string(KESTRAVA_PROGRAM_DIR) + "/kestrava";
        environment.store = &store;
        environment.messages = &messages;
        environment.clock = &clock;
        workflow = std::make_unique<TPassWorkflow>(environment);
        workflow->FirstShow();
        file = (BenchFolder() / "2024-03-01-10-15-00-pass_64.bmp").string();
    }

    std::size_t ImageBytes() const {
        std::size_t bytes = 0;
        for (int tab = 0; tab < kProductCount; ++tab)
            bytes += workflow->Image(tab).Pixels().size();
        return bytes + workflow->DisplayCopy().Pixels().size();
    }
};

// Writes `bytes` bytes once into reused buffers of the images' sizes.
void TouchBytes(std::vector<std::vector<std::uint8_t>>& buffers, std::uint8_t value) {
    for (auto& buffer : buffers)
        std::memset(buffer.data(), value, buffer.size());
    benchmark::ClobberMemory();
}

void BM_Pipeline(benchmark::State& state) {
    TPass pass(state.range(0) != 0);
    for (auto _ : state) {
        if (!pass.workflow->ProcessFile(pass.file, kTabRemapped))
            state.SkipWithError("pipeline failed");
    }
    state.counters["images_MiB"] = static_cast<double>(pass.ImageBytes()) / (1 << 20);
    state.counters["peak_MiB"] = PeakMiB();
}
BENCHMARK(BM_Pipeline)
    ->ArgName("correct")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_PipelineFloor(benchmark::State& state) {
    TPass pass(state.range(0) != 0);
    pass.workflow->ProcessFile(pass.file, kTabRemapped);
    std::vector<std::vector<std::uint8_t>> buffers;
    for (int tab = 0; tab < kProductCount; ++tab)
        buffers.emplace_back(pass.workflow->Image(tab).Pixels().size());
    std::uint8_t value = 0;
    for (auto _ : state)
        TouchBytes(buffers, ++value);
}
BENCHMARK(BM_PipelineFloor)
    ->ArgName("correct")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_Save(benchmark::State& state) {
    TPass pass(false, static_cast<int>(state.range(0)));
    pass.workflow->HandleCommandLine(
        ParseCommandLine({pass.file, "/out=" + (BenchFolder() / "out").string()}).options);
    for (auto _ : state) {
        if (pass.workflow->SaveProducts().stopped) state.SkipWithError("saving failed");
    }
    state.counters["peak_MiB"] = PeakMiB();
}
BENCHMARK(BM_Save)->ArgName("format")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same files' bytes, already encoded, written with one write each.
void BM_SaveFloor(benchmark::State& state) {
    TPass pass(false, 1);
    pass.workflow->ProcessFile(pass.file, kTabRemapped);
    std::vector<std::vector<std::uint8_t>> files;
    for (int tab = kTabRemapped; tab < kProductCount; ++tab)
        files.push_back(pass.workflow->Image(tab).EncodeBmp());
    const auto target = BenchFolder() / "out" / "floor.bmp";
    for (auto _ : state) {
        for (const auto& bytes : files) {
            const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
                state.SkipWithError("write failed");
            ::close(fd);
        }
    }
}
BENCHMARK(BM_SaveFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// As the program does at start-up.
int main(int argc, char** argv) {
    KeepImageMemory();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
