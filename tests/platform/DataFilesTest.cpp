// SPDX-License-Identifier: GPL-3.0-or-later
// Where data files are found: beside the program, then in the installed data
// folder (share/kestrava beside bin/), never in the current folder.

#include "platform/DataFiles.h"

#include "platform/FileIO.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string_view>

namespace kestrava {
namespace {

namespace fs = std::filesystem;

fs::path Scratch(const std::string& name) {
    const char* root = std::getenv("KESTRAVA_TEST_TMP");
    const fs::path folder =
        fs::path(root ? root : fs::temp_directory_path().string()) / "datafiles" / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

TEST(DataFiles, BesideTheProgramThenInstalledThenWhereItBelongs) {
    const fs::path root = Scratch("layout");
    const fs::path program = root / "usr" / "bin";
    const fs::path data = root / "usr" / "share" / "kestrava";
    fs::create_directories(program);
    fs::create_directories(data);
    EXPECT_EQ(InstalledDataFolder(program), data);
    EXPECT_EQ(InstalledDataFolder(program.string() + "/"), data);
    EXPECT_EQ(DataFolders(program), (std::vector<fs::path>{program, data}));

    // Neither: the program folder, for the message.
    EXPECT_EQ(FindDataFile(program, "Stations.dat"), program / "Stations.dat");
    WriteFileAtomically(data / "Stations.dat", std::string_view("installed"));
    EXPECT_EQ(FindDataFile(program, "Stations.dat"), data / "Stations.dat");
    WriteFileAtomically(program / "Stations.dat", std::string_view("beside"));
    EXPECT_EQ(FindDataFile(program, "Stations.dat"), program / "Stations.dat");
    // A folder of that name is no data file.
    fs::create_directories(program / "land64.bin");
    WriteFileAtomically(data / "land64.bin", std::string_view("mask"));
    EXPECT_EQ(FindDataFile(program, "land64.bin"), data / "land64.bin");
}

TEST(DataFiles, TheCurrentFolderIsNotSearched) {
    const fs::path root = Scratch("current");
    const fs::path program = root / "bin";
    fs::create_directories(program);
    fs::create_directories(root / "cwd");
    WriteFileAtomically(root / "cwd" / "Countries.dat", std::string_view("stray"));
    const fs::path before = fs::current_path();
    fs::current_path(root / "cwd");
    EXPECT_EQ(FindDataFile(program, "Countries.dat"), program / "Countries.dat");
    fs::current_path(before);
}

} // namespace
} // namespace kestrava
