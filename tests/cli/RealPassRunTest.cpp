// SPDX-License-Identifier: GPL-3.0-or-later
// The real METEOR-M 2 pass of 2022-12-20 processed end to end by the program:
// located with its own element set, outlines drawn, the automatic alignment
// run (most of its coast lies under cloud), and with -gcp and -geotiff a
// ground control point sidecar and a GeoTIFF beside each saved product, north
// up as its orbit says.

#include "CliSupport.h"

#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <string>

namespace fs = std::filesystem;
using namespace kestrava::test;

namespace {

struct TPoint {
    double pixel, line, longitude, latitude;
};

std::vector<TPoint> SidecarPoints(const fs::path& file) {
    const std::string text = ReadText(file);
    const std::regex gcp(
        R"re(Pixel="([-0-9.]+)" Line="([-0-9.]+)" X="([-0-9.]+)" Y="([-0-9.]+)")re");
    std::vector<TPoint> points;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), gcp);
         it != std::sregex_iterator();
         ++it)
        points.push_back(
            {std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])});
    return points;
}

} // namespace

TEST(RealPassRun, LocatedAlignedAndSavedWithGroundControlPointsAndGeoTiffs) {
    const fs::path real = fs::path(KESTRAVA_SOURCE_DIR) / "tests/data/real/georef-lrpt-2022-12-20";
    const auto scratch = Scratch("real-pass");
    fs::copy(real / "channel-set", scratch / "channel-set");
    fs::copy(real / "keps", scratch / "keps");
    const fs::path channel = scratch / "channel-set" / "2022_12_20_LRPT_20-25-11.s_64.bmp";
    WriteSettings(scratch,
                  "KeplerPath=" + (scratch / "keps").string() +
                      "\nSatellite=0\nShowBoundaries=1\nSaveImageList=\"Remapped,RGB-122\"\n");
    const auto run = RunKestrava(
        scratch, {channel.string(), "/out=" + scratch.string(), "-close", "-gcp", "-geotiff"});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("Pass direction from the orbit: southbound"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("Overlay started at "), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("Overlay failed"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Alignment: "), std::string::npos) << run.output;

    for (const std::string product : {"remapped", "RGB122"}) {
        SCOPED_TRACE(product);
        const fs::path saved = scratch / (channel.stem().string() + "." + product + ".bmp");
        ASSERT_TRUE(fs::exists(saved));
        const std::vector<TPoint> points = SidecarPoints(saved.string() + ".aux.xml");
        // Lines 0, 100 and 199, every located sample across and two more
        // towards the picture's edges where they reach it.
        ASSERT_GE(points.size(), 3u * 51u);
        // North up: the first line lies north of the last; a southbound
        // pass is not turned, so east is on the right.
        EXPECT_GT(points.front().latitude, points.back().latitude);
        EXPECT_LT(points.front().line, points.back().line);
        EXPECT_LT(points[0].longitude, points[10].longitude);
        EXPECT_LT(points[0].pixel, points[10].pixel);
        EXPECT_NEAR(points[0].latitude, -9.5, 1.5) << "the Coral Sea";
        EXPECT_TRUE(fs::exists(scratch / (channel.stem().string() + "." + product + ".tif")));
    }
}

TEST(RealPassRun, StationAttitudeOffsetsMoveTheGroundControlPointsAndAlignmentCanBeOff) {
    const fs::path real = fs::path(KESTRAVA_SOURCE_DIR) / "tests/data/real/georef-lrpt-2022-12-20";
    const auto scratch = Scratch("real-pass-attitude");
    fs::copy(real / "channel-set", scratch / "channel-set");
    fs::copy(real / "keps", scratch / "keps");
    const fs::path channel = scratch / "channel-set" / "2022_12_20_LRPT_20-25-11.s_64.bmp";
    const fs::path sidecar = scratch / (channel.stem().string() + ".RGB122.bmp.aux.xml");
    const auto runWith = [&](const std::string& offsets) {
        WriteSettings(scratch,
                      "KeplerPath=" + (scratch / "keps").string() +
                          "\nSatellite=0\nShowBoundaries=1\nSaveImageList=RGB-122\nAutoAlign=0\n" +
                          offsets);
        const auto run =
            RunKestrava(scratch, {channel.string(), "/out=" + scratch.string(), "-close", "-gcp"});
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run.output.find("Alignment:"), std::string::npos) << "AutoAlign=0";
        return std::make_pair(run.output, SidecarPoints(sidecar));
    };
    const auto [plainLog, plain] = runWith("");
    // One degree of roll towards the orbit normal: the ground each column
    // sees moves, so a ground point sits 13.9 model columns (about 14
    // picture columns) lower; half a second later lines see the ground 3.2
    // lines further on.
    const auto [rolledLog, rolled] = runWith("AttitudeOffsets40069=\"0.5 1 0\"\n");
    // The located points come first, in the same order (the points beyond
    // the rows' ends, to the picture's edges, depend on the roll).
    ASSERT_FALSE(plain.empty());
    EXPECT_NE(rolledLog.find("  Attitude: time +0.50 s, roll +1.00 degrees, yaw +0.00 degrees"),
              std::string::npos)
        << rolledLog;
    // The middle line's point nearest the middle column, and the same
    // point of the rolled pass.
    std::size_t middle = 0;
    for (std::size_t i = 0; i < plain.size(); ++i)
        if (std::hypot(plain[i].pixel - 784.5, plain[i].line - 100.5) <
            std::hypot(plain[middle].pixel - 784.5, plain[middle].line - 100.5))
            middle = i;
    ASSERT_LT(middle, rolled.size());
    const TPoint& a = plain[middle];
    const TPoint& b = rolled[middle];
    EXPECT_NEAR(b.line, a.line, 0.5) << "the same sample of the same grid row";
    EXPECT_NEAR(b.pixel - a.pixel, -14.2, 0.5);
    EXPECT_NE(a.latitude, b.latitude) << "the grid is located half a second later";
    // A malformed value is logged and not used.
    const auto [badLog, bad] = runWith("AttitudeOffsets40069=\"0.5 one 0\"\n");
    EXPECT_NE(badLog.find("Attitude offsets of 40069 not used"), std::string::npos) << badLog;
    ASSERT_EQ(bad.size(), plain.size());
    EXPECT_EQ(bad[middle].pixel, plain[middle].pixel);
}
