// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A main window on an in-memory settings store, with messages collected instead
// of shown, and small channel sets to drop on it.

#include "app/ui/FormSetup.h"
#include "app/ui/MainWindow.h"
#include "app/ui/QtCanvas.h"
#include "platform/Clock.h"
#include "platform/MessageSink.h"
#include "platform/SettingsStore.h"
#include "tests/app/Fixtures.h"
#include "tests/support/RunProgram.h"

#include <QtTest>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>
#include <memory>

namespace kestrava::test {

// Program folder: the build's bin/, so the colour lookup tables are found.
struct TUiBench {
    explicit TUiBench(const std::string& name) : folder(ScratchFolder("ui-" + name)) {
        environment.programFile = std::string(KESTRAVA_PROGRAM_DIR) + "/kestrava";
        environment.store = &store;
        environment.messages = &messages;
        environment.clock = &clock;
        environment.canvases = &canvases;
        environment.version = "1.2.3.4";
    }
    std::unique_ptr<TFormKestrava> Window(std::vector<std::string> parameters = {}) {
        return std::make_unique<TFormKestrava>(
            environment, ParseCommandLine(parameters).options);
    }
    std::filesystem::path folder;
    TMemorySettingsStore store;
    TCollectingMessageSink messages;
    TFixedClock clock{45352.42500}; // 2024-03-01 10:12 UTC
    TQtCanvasFactory canvases;
    TWorkflowEnvironment environment;
};

// A channel set of width x height pixels in folder/<base>_6x.bmp; channel 68's
// value at (x, y) is 100 + x + y, so each pixel's red byte tells where it is.
inline std::filesystem::path WriteUiPass(const std::filesystem::path& folder,
                                         int width = 48,
                                         int height = 36,
                                         const std::string& base = "pass") {
    const auto c64 = WriteChannel(folder,
                                  base,
                                  64,
                                  MakeChannel(width, height, [](int x, int) { return x % 200; }),
                                  "10:12:33.500");
    WriteChannel(folder,
                 base,
                 65,
                 MakeChannel(width, height, [](int, int y) { return y % 200; }),
                 "10:12:33.500");
    WriteChannel(
        folder, base, 66, MakeChannel(width, height, [](int, int) { return 90; }), "10:12:33.500");
    WriteChannel(folder,
                 base,
                 68,
                 MakeChannel(width, height, [](int x, int y) { return (100 + x + y) % 256; }),
                 "10:12:33.500");
    return c64;
}

// A control of a window by its object name; the test stops when there is none.
template <typename T> T* Control(QWidget* parent, const char* name) {
    T* control = parent->findChild<T*>(name);
    if (!control) qFatal("no control %s", name);
    return control;
}

// Runs the setup dialog from the Options menu; while it is up, act runs and
// then Done is pressed unless act ended the dialog itself. True when Done
// kept the dialog open (it is then ended as Escape ends it).
inline bool RunSetup(TFormKestrava& window, const std::function<void(TFormSetup*)>& act) {
    TFormSetup* setup = window.Setup();
    bool refused = false;
    QTimer::singleShot(0, setup, [setup, act, &refused] {
        act(setup);
        if (!setup->isVisible()) return;
        QTest::mouseClick(Control<QPushButton>(setup, "ButtonDone"), Qt::LeftButton);
        refused = setup->isVisible();
        if (refused) setup->reject();
    });
    window.Action("MenuSetup")->trigger();
    return refused;
}

// A summer pass simulated from the sample element set into folder (its
// element set in folder/keps/): its channel 64 file, empty when the
// simulator failed (its output then in why).
inline std::filesystem::path SimulatePass(const std::filesystem::path& folder,
                                          int lines,
                                          const std::vector<std::string>& extra = {"--europe"},
                                          std::string* why = nullptr) {
    std::vector<std::string> arguments = {
        "--tle", std::string(KESTRAVA_SOURCE_DIR) + "/data/sample/keps-summer/weather.txt",
        "--lines", std::to_string(lines), "--out", folder.string()};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const auto run =
        test::RunProgram(std::string(KESTRAVA_PROGRAM_DIR) + "/kestrava-simulate", arguments);
    if (why) *why = run.output;
    if (run.status != 0) return {};
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with("_64.bmp") || name.ends_with("_64.png")) return entry.path();
    }
    return {};
}

} // namespace kestrava::test
