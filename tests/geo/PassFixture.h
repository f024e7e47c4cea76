// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Fixtures of the pass locator's tests: a scratch folder per test, a Kepler
// folder holding one real element set, channel files with their .stat files,
// and running the programs beside the tests.

#include "imaging/ExtBitmap.h"
#include "platform/FileIO.h"
#include "tests/support/RunProgram.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace kestrava::pass_fixture {

namespace fs = std::filesystem;

// METEOR-M2 3 (57166) as CelesTrak listed it on 2026-08-22; epoch
// 26234.63672615 = 2026-08-22 15:16:53.2 UTC.
inline constexpr const char* kMeteorM23 =
    "METEOR-M2 3             \r\n"
    "1 57166U 23091A   26234.63672615 -.00000026  00000+0  74194-5 0  9991\r\n"
    "2 57166  98.6032 288.2370 0003604 354.8420   5.2721 14.24051176163978\r\n";
// Its epoch as a day count: 2026-08-22 is day 46256.
inline constexpr double kMeteorM23Epoch = 46256.0 + 0.63672615;

// A fresh, empty folder named after the running test.
inline fs::path Scratch() {
    const char* root = std::getenv("KESTRAVA_TEST_TMP");
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    for (char& c : name)
        if (c == '/') c = '_';
    const fs::path folder = fs::path(root ? root : "/tmp") / ("geo-" + name);
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

inline fs::path WriteKeplerFolder(const fs::path& scratch,
                                  const std::string& elements = kMeteorM23) {
    const fs::path keps = scratch / "keps";
    fs::create_directories(keps);
    WriteFileAtomically(keps / "weather.txt", elements);
    return keps;
}

// An 8-bit picture of the given size and, unless statTime is empty, its .stat
// file (line 1 statTime, line 3 the line period in seconds).
inline fs::path WriteChannel(const fs::path& folder,
                             const std::string& name,
                             int lines,
                             const std::string& statTime = "12:34:56.789",
                             const std::string& period = "0.1538925",
                             int width = 1568) {
    TExtBitmap picture(width, lines, TPixelFormat::pf8bit);
    const fs::path path = folder / name;
    picture.SaveToFile(path);
    if (!statTime.empty()) {
        fs::path stat = path;
        stat.replace_extension(".stat");
        WriteFileAtomically(stat,
                            statTime + "\r\n" + std::to_string(lines) + "\r\n" + period + "\r\n");
    }
    return path;
}

inline std::string ReadTextFile(const fs::path& path) {
    const std::vector<std::uint8_t> bytes = ReadWholeFile(path);
    return std::string(bytes.begin(), bytes.end());
}

using TRun = test::TProgramRun;
using test::ShellQuote;

// Runs a program of the build's bin folder; standard error goes to errorFile
// when given, else joins the output.
inline TRun RunProgram(const std::string& program,
                       const std::vector<std::string>& arguments,
                       const fs::path& errorFile = {}) {
    return test::RunProgram(
        std::string(KESTRAVA_PROGRAM_DIR) + "/" + program, arguments, errorFile);
}

} // namespace kestrava::pass_fixture
