// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Fixtures shared by the orbit tests: scratch folders, element lines and the
// report's test sets.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace kestrava::test {

// The report's SGP4 and SDP4 test sets (Spacetrack Report No. 3, section 13).
inline const std::string kSgp4Line1 =
    "1 88888U          80275.98708465  .00073094  13844-3  66816-4 0    87";
inline const std::string kSgp4Line2 =
    "2 88888  72.8435 115.9689 0086731  52.6988 110.5714 16.05824518  1058";
inline const std::string kSdp4Line1 =
    "1 11801U          80230.29629788  .01431103  00000-0  14311-1      13";
inline const std::string kSdp4Line2 =
    "2 11801  46.7916 230.4354 7318036  47.4722  10.4117  2.28537848    13";

// A real Meteor-M N2-3 set (CelesTrak weather group, 2025-11-17).
inline const std::string kMeteorLine1 =
    "1 57166U 23091A   25321.88854569  .00000094  00000+0  62131-4 0  9995";
inline const std::string kMeteorLine2 =
    "2 57166  98.6591 280.1569 0004974 234.0930 125.9780 14.24021810124441";

inline std::filesystem::path FixtureFolder() {
    return std::filesystem::path(KESTRAVA_SOURCE_DIR) / "tests" / "data" / "orbit";
}

// A fresh, empty scratch folder of the running test (tests run in parallel
// processes: each has folders of its own).
inline std::filesystem::path ScratchFolder(const std::string& name) {
    const char* root = std::getenv("KESTRAVA_TEST_TMP");
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string owner =
        test ? std::string(test->test_suite_name()) + "." + test->name() : "no-test";
    std::filesystem::path folder =
        std::filesystem::path(root ? root : "/tmp/kestrava-orbit-tests") / owner / name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

inline void WriteText(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out << text;
}

// Element line with the given 68 leading characters and its checksum.
inline std::string WithChecksum(std::string line) {
    line.resize(68, ' ');
    int sum = 0;
    for (char c : line) {
        if (c >= '0' && c <= '9') sum += c - '0';
        if (c == '-') ++sum;
    }
    return line + static_cast<char>('0' + sum % 10);
}

// Lines of a set of catalogue number `norad` (5 characters) at epoch
// yyddd.dddddddd (zeros added up to 14 characters), the other fields from the
// Meteor set; mean motion (revolutions per day, 11 characters) and
// revolution number (5 characters) optional.
inline std::string Line1For(const std::string& norad, std::string epoch) {
    epoch.resize(14, '0');
    std::string line = kMeteorLine1;
    line.replace(2, 5, norad);
    line.replace(18, 14, epoch);
    return WithChecksum(line.substr(0, 68));
}

inline std::string Line2For(const std::string& norad,
                            const std::string& meanMotion = "14.24021810",
                            const std::string& revolution = "12444") {
    std::string line = kMeteorLine2;
    line.replace(2, 5, norad);
    line.replace(52, 11, meanMotion);
    line.replace(63, 5, revolution);
    return WithChecksum(line.substr(0, 68));
}

} // namespace kestrava::test
