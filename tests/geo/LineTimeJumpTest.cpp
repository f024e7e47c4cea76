// SPDX-License-Identifier: GPL-3.0-or-later
// A pass whose line times jump (a decoder that left lost lines out): the
// drawn place of a point (GeoToPixel) is the located place (GeoToPicture)
// rounded once, on the quarter lines either side of the jump too. The truth
// is the orbit's own look at the line's time (TMapMeteor::LookAcross). The
// nearest scan table entry and residual, rounded twice, drew points up to
// 1.6 px off here (and tens of lines off near the jump of an aligned pass).

#include "PassFixture.h"
#include "geo/MapMeteor.h"
#include "input/PassFiles.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>

namespace kestrava {
namespace {

using namespace pass_fixture;

// The picture column a model column shows (before the scan shift).
double PictureOfModel(double c, const TColumnLaw& law) {
    return (law.k2 * c + law.k1) * c + law.k0;
}

const fs::path kFragment = fs::path(KESTRAVA_SOURCE_DIR) / "tests/data/real/jradio-2025-05-24-m2-4";

struct TJumpCase {
    const char* what;
    bool northbound;  // the picture turned, as northbound passes are shown
    bool real;        // the real METEOR-M2 4 fragment, else a simulated METEOR-M2 3 pass
    TAttitude offset; // the station's offsets (time, roll, yaw) the pass is located with
};

void PrintTo(const TJumpCase& c, std::ostream* out) {
    *out << c.what;
}

class LineTimeJump : public testing::TestWithParam<TJumpCase> {};

TEST_P(LineTimeJump, PointsNearTheJumpAreDrawnWhereTheyAreLocated) {
    const TJumpCase& jc = GetParam();
    constexpr int kGap = 40;
    TDiagnosticsLog log;
    TCollectingMessageSink messages;
    TPassTimes times;
    std::string keps, norad;
    double clockTime = 0;
    int gapFirst = 0;
    if (jc.real) {
        // The 320-line fragment with its lines 100 to 139 left out.
        times = ReadPassTimes(kFragment / "channel-set/2025_05_24_LRPT_13-07-03.s_64.bmp");
        ASSERT_GT(times.lineTimes.size(), 300u);
        gapFirst = 100;
        times.lineTimes.erase(times.lineTimes.begin() + gapFirst,
                              times.lineTimes.begin() + gapFirst + kGap);
        keps = (kFragment / "keps").string(), norad = "59051", clockTime = 45800.0;
    } else {
        // A southbound pass over Europe; lines 600 to 639 lost and left out.
        gapFirst = 600;
        const double start = 46256.5 + 2.25 / 86400 + 2500 * times.linePeriodDays;
        for (int l = 0; l < 1200; ++l)
            times.lineTimes.push_back(start + (l < gapFirst ? l : l + kGap) * times.linePeriodDays);
        keps = WriteKeplerFolder(Scratch()).string(), norad = "57166",
        clockTime = kMeteorM23Epoch + 1;
    }
    times.source = "a pass with 40 lines left out";
    const int kWritten = static_cast<int>(times.lineTimes.size());
    TFixedClock clock{clockTime};
    TMapMeteor locator(keps, log, norad, TLocatorEnvironment{messages, clock, 0.0, {}});
    locator.SetAttitude(jc.offset);
    TDeFishMapping mapping;
    locator.LocatePass(times, mapping);
    ASSERT_TRUE(locator.FitCompleted());
    PrepareForPicture(mapping, jc.northbound, kReceivedPictureWidth, kWritten);

    // Every 8th column of the lines within 40 of the jump, and of lines
    // far from it.
    std::vector<double> modelColumns;
    for (double c = 0; c <= 1541; c += 8)
        modelColumns.push_back(c);
    // Quarter lines either side of the jump (the lost lines' ground, which
    // the picture does not show, lies between its two lines).
    std::vector<double> lines;
    for (int quarter = -160; quarter < 160; ++quarter)
        if (quarter <= -4 || quarter >= 0) lines.push_back(gapFirst + quarter * 0.25);
    for (const int line : {20, kWritten / 2 + 20, kWritten - 20})
        lines.push_back(line);
    double worstLocated = 0, worstDrawn = 0;
    int drawnOff = 0, points = 0;
    for (const double line : lines) {
        const std::vector<TGroundPoint> looks = locator.LookAcross(line, modelColumns, jc.offset);
        ASSERT_EQ(looks.size(), modelColumns.size());
        for (std::size_t k = 0; k < looks.size(); ++k) {
            const TGroundPoint& g = looks[k];
            ASSERT_TRUE(std::isfinite(g.latitude));
            // Where the picture shows the look: its column, its line, turned
            // for a northbound picture.
            double p = PictureOfModel(modelColumns[k] - mapping.ScanShift(), mapping.ColumnLaw());
            double q = line;
            if (jc.northbound) p = kReceivedPictureWidth - 1 - p, q = kWritten - 1 - q;
            double column = 0, row = 0;
            ASSERT_TRUE(mapping.GeoToPicture(
                static_cast<float>(g.latitude), static_cast<float>(g.longitude), column, row, true))
                << "line " << line << ", model column " << modelColumns[k];
            worstLocated = std::max({worstLocated, std::fabs(column - p), std::fabs(row - q)});
            int x = 0, y = 0;
            ASSERT_TRUE(mapping.GeoToPixel(
                static_cast<float>(g.latitude), static_cast<float>(g.longitude), x, y));
            // The drawn place is the located one rounded once.
            EXPECT_LE(std::fabs(x - column), 0.5) << "line " << line;
            EXPECT_LE(std::fabs(y - row), 0.5) << "line " << line;
            const double off = std::hypot(x - p, y - q);
            worstDrawn = std::max(worstDrawn, off);
            drawnOff += off > 2.0;
            ++points;
        }
    }
    // The located place is good to a fraction of a pixel either side of the
    // jump, and the drawn one to its rounding.
    EXPECT_LT(worstLocated, 0.5);
    EXPECT_LE(worstDrawn, 1.2);
    EXPECT_EQ(drawnOff, 0);
    std::printf(
        "%s: %d points, worst %.3f px located, %.3f px drawn, %d drawn more than 2 px off\n",
        jc.what,
        points,
        worstLocated,
        worstDrawn,
        drawnOff);
}

INSTANTIATE_TEST_SUITE_P(
    Gap,
    LineTimeJump,
    testing::Values(TJumpCase{"simulated, as received", false, false, {}},
                    TJumpCase{"simulated, turned", true, false, {}},
                    TJumpCase{"simulated, 2 s early", false, false, {-2.0, 0.0, 0.2}},
                    TJumpCase{"real fragment", false, true, {}},
                    TJumpCase{"real fragment, 2 s early", false, true, {-1.98, 0.02, 0.21}},
                    TJumpCase{"real fragment, 2 s late", false, true, {2.0, 0.0, 0.0}}));

} // namespace
} // namespace kestrava
