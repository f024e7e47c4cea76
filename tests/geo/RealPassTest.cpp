// SPDX-License-Identifier: GPL-3.0-or-later
// The real METEOR-M 2 pass of 2022-12-20 (tests/data/real): located from its
// own element set and .stat files, southbound as its orbit says, and compared
// with the ground control points that another program's model gives for it.
// Those points are a cross-check, not the truth: that model puts nadir at the
// picture's centre column.

#include "PassFixture.h"
#include "geo/MapMeteor.h"
#include "input/PassFiles.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <regex>
#include <sstream>

namespace kestrava {
namespace {

using namespace pass_fixture;

const fs::path kRealPass = fs::path(KESTRAVA_SOURCE_DIR) / "tests/data/real/georef-lrpt-2022-12-20";
// 2022-12-20 as a day count, and the epoch of the element set (22354.17984696).
constexpr double kEpoch = 44915.0 + 0.17984696;

struct TControlPoint {
    double column = 0; // picture column of the point
    double line = 0;   // picture line whose time the point was computed for
    double latitude = 0;
    double longitude = 0;
};

// The GCPs of the .vrt: Pixel P.5 is column P; Line L.5 was computed for the
// first line of the 8-line block that holds line L.
std::vector<TControlPoint> ReadControlPoints(const fs::path& vrt) {
    std::ifstream in(vrt);
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    const std::regex gcp(
        R"re(Pixel="([-0-9.]+)" Line="([-0-9.]+)" X="([-0-9.]+)" Y="([-0-9.]+)")re");
    std::vector<TControlPoint> points;
    for (auto it = std::sregex_iterator(s.begin(), s.end(), gcp); it != std::sregex_iterator();
         ++it) {
        const double line = std::stod((*it)[2]) - 0.5;
        points.push_back({std::stod((*it)[1]) - 0.5,
                          8 * std::floor(line / 8),
                          std::stod((*it)[4]),
                          std::stod((*it)[3])});
    }
    return points;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? NAN : v[v.size() / 2];
}

TEST(RealPass, LocatedSouthboundAndComparedWithTheOtherProgramsControlPoints) {
    TDiagnosticsLog log;
    TCollectingMessageSink messages;
    TFixedClock clock{kEpoch + 1};
    TMapMeteor locator((kRealPass / "keps").string(),
                       log,
                       NoradOfSatelliteChoice(0),
                       TLocatorEnvironment{messages, clock, 0.0, {}});
    TDeFishMapping mapping;
    const std::optional<bool> northbound = locator.LocatePass(
        ReadPassTimes(kRealPass / "channel-set/2022_12_20_LRPT_20-25-11.s_64.bmp"), mapping);
    for (const auto& m : messages.messages)
        ADD_FAILURE() << m.caption << ": " << m.text;
    ASSERT_TRUE(locator.FitCompleted());
    EXPECT_EQ(northbound, std::optional<bool>(false)) << "the pass is southbound";
    EXPECT_NEAR(locator.PassStart(), 44915.0 + (20 * 3600 + 25 * 60 + 11.064) / 86400, 1e-8);

    // As displayed: southbound, so not turned; 1568 columns.
    PrepareForPicture(mapping, false, 1568, 200);
    const std::vector<TControlPoint> points =
        ReadControlPoints(kRealPass / "source/2022_12_20_20_25_30.vrt");
    ASSERT_EQ(points.size(), 200u);
    std::vector<double> columns, lines, centreColumns;
    for (const TControlPoint& p : points) {
        float c = 0, l = 0;
        if (!mapping.ProjectPoint(
                static_cast<float>(p.longitude), static_cast<float>(p.latitude), true, c, l))
            continue;
        const double column = (kColumnK2 * c + kColumnK1Uncorrected) * c + kColumnK0;
        columns.push_back(column - p.column);
        lines.push_back(l - p.line);
        if (std::fabs(p.column - 784) < 200) centreColumns.push_back(column - p.column);
    }
    ASSERT_GE(columns.size(), 190u) << "all but the points beyond the scan's edges";
    const auto [leastColumn, mostColumn] = std::minmax_element(columns.begin(), columns.end());
    const auto [leastLine, mostLine] = std::minmax_element(lines.begin(), lines.end());
    std::cout << "against the other program's control points: columns median " << Median(columns)
              << " (" << *leastColumn << " .. " << *mostColumn
              << "), within 200 columns of the centre median " << Median(centreColumns)
              << "; lines median " << Median(lines) << " (" << *leastLine << " .. " << *mostLine
              << ")\n";
    testing::Test::RecordProperty("column_difference_median", std::to_string(Median(columns)));
    testing::Test::RecordProperty("line_difference_median", std::to_string(Median(lines)));
    // Measured: the lines differ by 5.8 (5.6 .. 7.0), about 0.9 s, and the
    // columns by -7 (-8.9 .. -1.6): the two orbits put the sub-satellite
    // point about 28 km apart, which the nadir columns of the two scanner
    // models (746.8 against 784) partly make up. A flip, a lost block of
    // lines or a wrong time would give far more.
    EXPECT_LT(std::fabs(Median(lines)), 8.0);
    EXPECT_LT(*mostLine - *leastLine, 3.0);
    EXPECT_LT(std::fabs(Median(columns)), 12.0);
    EXPECT_LT(*mostColumn - *leastColumn, 10.0);
}

} // namespace
} // namespace kestrava
