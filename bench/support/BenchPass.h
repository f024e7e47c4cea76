// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The pass the locating benchmarks share: METEOR-M2 3 on 2026-08-22 (element
// set epoch 15:16 UTC), a blank 1568 x 6000 channel whose pass starts at
// 12:00:02 over Europe, with its .stat file and a Kepler folder, in a scratch
// folder that goes with the fixture.

#include "imaging/ExtBitmap.h"
#include "platform/FileIO.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace kestrava::bench {

inline constexpr int kPassWidth = 1568;
inline constexpr int kPassLines = 6000;
inline constexpr const char* kPassElements =
    "METEOR-M2 3             \r\n"
    "1 57166U 23091A   26234.63672615 -.00000026  00000+0  74194-5 0  9991\r\n"
    "2 57166  98.6032 288.2370 0003604 354.8420   5.2721 14.24051176163978\r\n";
// A day after the element set's epoch.
inline constexpr double kPassNow = 46256.0 + 0.63672615 + 1.0;

struct TBenchPass {
    std::filesystem::path folder;
    std::filesystem::path keps;
    std::filesystem::path channel;

    // name: the benchmark's own part of the scratch folder's name.
    explicit TBenchPass(const std::string& name) {
        folder = std::filesystem::temp_directory_path() /
                 ("kestrava-bench-" + name + "-" + std::to_string(getpid()));
        keps = folder / "keps";
        std::filesystem::create_directories(keps);
        WriteFileAtomically(keps / "weather.txt", std::string(kPassElements));
        channel = folder / "2026-08-22-12-00-00-LRPT.s_64.bmp";
        TExtBitmap(kPassWidth, kPassLines, TPixelFormat::pf8bit).SaveToFile(channel);
        WriteFileAtomically(folder / "2026-08-22-12-00-00-LRPT.s_64.stat",
                            std::string("15:00:02.250\r\n6000\r\n0.1538925\r\n"));
    }
    ~TBenchPass() {
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }
    TBenchPass(const TBenchPass&) = delete;
    TBenchPass& operator=(const TBenchPass&) = delete;
};

} // namespace kestrava::bench
