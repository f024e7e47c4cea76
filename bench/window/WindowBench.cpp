// SPDX-License-Identifier: GPL-3.0-or-later
// The window's event loop while a 1568 x 6000 pass with thermal data loads
// (dropped on the window, shown on the Remapped tab), with the pipeline on
// the worker thread and, for the floor, on the window's own thread; and a
// simulated pass of as many lines over Europe with Boundaries on (located,
// aligned, outlines drawn and merged).
// Counters: stall_ms = the longest time the event loop did not turn (a 2 ms
// timer's longest gap); run_ms = drop to picture shown; ratio = stall_ms of
// the worker run / stall_ms of the run on the window's thread.

#include "app/ui/MainWindow.h"
#include "app/ui/QtCanvas.h"
#include "imaging/ExtBitmap.h"
#include "platform/Clock.h"
#include "platform/MessageSink.h"
#include "platform/SettingsStore.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;
using namespace kestrava;

namespace {

constexpr int kWidth = 1568;
constexpr int kHeight = 6000;

fs::path PassFile() {
    static const fs::path file = [] {
        const auto folder = fs::temp_directory_path() / "kestrava-bench-window";
        fs::remove_all(folder);
        fs::create_directories(folder);
        for (int channel : {64, 65, 68}) {
            TExtBitmap image(kWidth, kHeight, TPixelFormat::pf8bit);
            for (int y = 0; y < kHeight; ++y) {
                auto* row = image.ScanLine(y);
                for (int x = 0; x < kWidth; ++x)
                    row[x] = static_cast<std::uint8_t>((x * 7 + y * 3 + channel * 11) & 0xFF);
            }
            const std::string base =
                (folder / ("2024-03-01-10-15-00-pass_" + std::to_string(channel))).string();
            image.SaveToFile(base + ".bmp");
            FILE* stat = std::fopen((base + ".stat").c_str(), "w");
            std::fputs("13:15:00.000\n\n0.1538925\n", stat);
            std::fclose(stat);
        }
        return folder / "2024-03-01-10-15-00-pass_64.bmp";
    }();
    return file;
}

// A simulated 6000-line pass over Europe with its element set, so that the
// pass is located and its outlines drawn (Boundaries on).
fs::path SimulatedPass() {
    static const fs::path file = [] {
        const auto folder = fs::temp_directory_path() / "kestrava-bench-window-simulated";
        fs::remove_all(folder);
        const std::string command = std::string(KESTRAVA_PROGRAM_DIR) +
                                    "/kestrava-simulate --tle '" KESTRAVA_SOURCE_DIR
                                    "/data/sample/keps-summer/weather.txt' --europe --lines 6000 "
                                    "--threads 4 --out '" +
                                    folder.string() + "' > /dev/null";
        if (std::system(command.c_str()) != 0) return fs::path();
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().string().ends_with("_64.bmp")) return entry.path();
        return fs::path();
    }();
    return file;
}

struct TMeasure {
    double stallMs = 0;
    double runMs = 0;
};

TMeasure LoadOnce(const fs::path& pass, bool background, bool boundaries) {
    TMemorySettingsStore store;
    if (boundaries) {
        const std::string key = "\\Software\\Quarrix\\kestrava";
        store.WriteInteger(key, "ShowBoundaries", 1);
        store.WriteString(key, "KeplerPath", (pass.parent_path() / "keps").string() + "/");
    }
    TCollectingMessageSink messages;
    TFixedClock clock{45352.0};
    TQtCanvasFactory canvases;
    TWorkflowEnvironment environment;
    environment.programFile = std::string(KESTRAVA_PROGRAM_DIR) + "/kestrava";
    environment.store = &store;
    environment.messages = &messages;
    environment.clock = &clock;
    environment.canvases = &canvases;
    TFormKestrava window(environment, {});
    if (background) window.RunInBackground();
    window.resize(1200, 800);
    window.show();
    QCoreApplication::processEvents();

    qint64 longest = 0;
    QElapsedTimer sinceTick, run;
    QTimer timer;
    timer.setInterval(2);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        longest = std::max(longest, sinceTick.nsecsElapsed());
        sinceTick.restart();
    });
    timer.start();
    sinceTick.start();
    run.start();
    // The drop arrives as an event; the loop is turning before and after.
    QTimer::singleShot(0, &window, [&] {
        window.DropFiles({QString::fromStdString(pass.string())});
    });
    QCoreApplication::processEvents();
    while (window.Workflow().CurrentFile().empty() || window.Running())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    const qint64 runNs = run.nsecsElapsed();
    // The gap up to now counts too.
    longest = std::max(longest, sinceTick.nsecsElapsed());
    timer.stop();
    return {static_cast<double>(longest) / 1e6, static_cast<double>(runNs) / 1e6};
}

void Measure(benchmark::State& state, const fs::path& pass, bool boundaries) {
    if (pass.empty()) {
        state.SkipWithError("no pass");
        return;
    }
    TMeasure background, foreground;
    for (auto _ : state) {
        background = LoadOnce(pass, true, boundaries);
        state.PauseTiming();
        foreground = LoadOnce(pass, false, boundaries);
        state.ResumeTiming();
    }
    state.counters["stall_ms"] = background.stallMs;
    state.counters["run_ms"] = background.runMs;
    state.counters["floor_stall_ms"] = foreground.stallMs;
    state.counters["ratio"] = background.stallMs / foreground.stallMs;
}

void BM_WindowLoad6000Lines(benchmark::State& state) {
    Measure(state, PassFile(), false);
}
BENCHMARK(BM_WindowLoad6000Lines)->Unit(benchmark::kMillisecond)->Iterations(3);

// Located, aligned and outlined: the overlay merged onto the picture shown.
void BM_WindowLoad6000LinesWithBoundaries(benchmark::State& state) {
    Measure(state, SimulatedPass(), true);
}
BENCHMARK(BM_WindowLoad6000LinesWithBoundaries)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
