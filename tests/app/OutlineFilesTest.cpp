// SPDX-License-Identifier: GPL-3.0-or-later
// The outline files a user adds (setting OutlineFiles) go on top of the
// shipped outlines: whatever their form they never replace them, and one that
// gives nothing (unreadable, a folder, a FIFO, a device, damaged) is said in
// the log with its reason, without waiting on it.

#include "app/core/OverlayLayer.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace kestrava {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

fs::path Scratch(const std::string& name) {
    const char* root = std::getenv("KESTRAVA_TEST_TMP");
    const fs::path folder = (root ? fs::path(root) : fs::temp_directory_path()) / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// Countries.dat records: int32 count, kind byte, count pairs of int16
// longitude and latitude in minutes of arc, little-endian.
fs::path WriteCountryRecords(const fs::path& file, int segments) {
    std::vector<char> bytes;
    const auto le = [&](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFFu));
    };
    for (int s = 0; s < segments; ++s) {
        le(3, 4);
        bytes.push_back(0);
        for (int p = 0; p < 3; ++p) {
            le(static_cast<std::uint32_t>(60 * (s + p)), 2);
            le(static_cast<std::uint32_t>(60 * (50 + p)), 2);
        }
    }
    std::ofstream(file, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return file;
}

fs::path WriteText(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
    return file;
}

TEST(OutlineFiles, AddedFilesGoOnTopOfTheShippedOnesAndThoseThatGiveNothingAreSaid) {
    const fs::path folder = Scratch("outline-files");
    WriteCountryRecords(folder / "Countries.dat", 2);
    const fs::path own = WriteCountryRecords(folder / "my-borders.dat", 1);
    const fs::path gpx = WriteText(folder / "track.gpx",
                                   "<gpx><trk>\n<trkseg>\n<trkpt lat=\"50\" lon=\"10\"/>\n"
                                   "<trkpt lat=\"51\" lon=\"11\"/>\n</trkseg>\n</trk></gpx>\n");
    const fs::path junk = WriteText(folder / "notes.txt", "these are no outlines at all\n");
    const fs::path fifo = folder / "pipe.geojson";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directories(folder / "folder.kml");
    struct TAdded {
        fs::path file;
        const char* said; // empty: drawn
    } added[] = {
        {own, ""},
        {gpx, ""},
        {junk, "no outlines could be read from it"},
        {fifo, "is not a regular file"},
        {folder / "folder.kml", "is a folder"},
        {folder / "missing.geojson", "No such file"},
        {"/dev/zero", "is not a regular file"},
    };
    std::string list;
    for (const TAdded& a : added)
        list += (list.empty() ? "" : "|") + a.file.string();

    TCartogList outlines({folder});
    ASSERT_EQ(outlines.DefaultFile, (folder / "Countries.dat").string());
    TDiagnosticsLog log;
    LoadOutlines(outlines, list, log);
    // The shipped two, the user's Countries.dat-form record and the track.
    EXPECT_EQ(outlines.Count(), 4);
    std::size_t unsaid = 0;
    for (const TAdded& a : added) {
        int lines = 0;
        for (const std::string& line : log.Lines())
            if (line.find(a.file.string()) != std::string::npos) {
                ++lines;
                EXPECT_THAT(line, HasSubstr("OutlineFiles"));
                EXPECT_THAT(line, HasSubstr(a.said)) << a.file;
            }
        EXPECT_EQ(lines, *a.said ? 1 : 0) << a.file;
        unsaid += *a.said ? 0 : 1;
    }
    EXPECT_EQ(log.Lines().size(), std::size(added) - unsaid);

    // Without a shipped file the added ones alone, nothing said of them.
    fs::remove(folder / "Countries.dat");
    TCartogList alone({folder});
    TDiagnosticsLog quiet;
    LoadOutlines(alone, own.string() + "|" + gpx.string(), quiet);
    EXPECT_EQ(alone.Count(), 2);
    EXPECT_TRUE(quiet.Lines().empty());
    fs::remove_all(folder);
}

} // namespace
} // namespace kestrava
