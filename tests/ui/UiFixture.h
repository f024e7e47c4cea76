// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A main window on an in-memory settings store, with messages collected instead
// of shown, and small channel sets to drop on it.

#include "app/ui/MainWindow.h"
#include "app/ui/QtCanvas.h"
#include "platform/Clock.h"
#include "platform/MessageSink.h"
#include "platform/SettingsStore.h"
#include "tests/app/Fixtures.h"

#include <QtTest>
#include <filesystem>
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

} // namespace kestrava::test
