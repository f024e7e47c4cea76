// SPDX-License-Identifier: GPL-3.0-or-later
// Image-to-ground fit: early exits and their messages, the ground-track step
// rules, the log lines, the residual grid and the match to the located points.

#include "geo/FitMap.h"

#include "SyntheticGrid.h"
#include "geo/CurveFit.h"
#include "geo/GeoFormat.h"
#include "tests/support/CaseName.h"

#include <cmath>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <regex>

namespace kestrava {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing_grid::MakeGrid;
using testing_grid::TPassShape;

// Runs FitMapping once, in the constructor, with the scanner type, 55.37f and 830.0f held fixed,
// and keeps what the call wrote. A test varies the grid, the line count and the quiet flag, then
// reads log, messages, mapping and residuals from a const object.
struct TFitRun {
    TDiagnosticsLog log;
    TCollectingMessageSink messages;
    TWarpedMapping mapping;
    std::shared_ptr<TResidualArray> residuals;
    bool result = false;

    TFitRun(const TLocationGrid& grid, int lines, bool quiet = false) {
        result = FitMapping(grid,
                            lines,
                            log,
                            messages,
                            quiet,
                            mapping,
                            kScannerTypeMeteor,
                            55.37f,
                            830.0f,
                            residuals);
    }
    // Compares whole lines, so the two leading spaces and each printed digit count. It does not
    // tell where in the log the line stands or how often it occurs.
    bool Logged(const std::string& text) const {
        for (const auto& line : log.Lines())
            if (line == text) return true;
        return false;
    }
};

TEST(FitMapping, TwoLinesStopAfterTheFirstLogLine) {
    const TFitRun run(MakeGrid(2), 2);
    EXPECT_FALSE(run.result);
    // ElementsAre wants exactly these two lines in this order, so the fit must stop before it logs
    // a ground-track step. The refusal goes to the log alone, although this run is not quiet.
    EXPECT_THAT(run.log.Lines(),
                ElementsAre("Scale and warp map projection to match image",
                            "Cannot do any mapping with less then three lines!"));
    EXPECT_TRUE(run.messages.messages.empty());
    EXPECT_FALSE(run.mapping.IsSetUp());
}

struct ShortCase {
    const char* why;
    // The same step is used between all lines of the grid, so it is also the mean step.
    double step; // km per line of the grid
    const char* logged;
};
void PrintTo(const ShortCase& c, std::ostream* out) {
    *out << test::CaseName(c.why);
}

class ShortPictures : public testing::TestWithParam<ShortCase> {};

TEST_P(ShortPictures, FortyLinesAssumeTheStepThenStop) {
    const ShortCase& c = GetParam();
    TPassShape shape;
    // Capturing c by reference is fine here: the parameter outlives the test body, and shape is
    // used only within it.
    shape.step = [&](int) { return c.step; };
    const TFitRun run(MakeGrid(40, shape), 40);
    EXPECT_FALSE(run.result);
    EXPECT_TRUE(run.Logged(c.logged)) << c.why;
    // An ASSERT, because the next check indexes messages[0].
    ASSERT_EQ(run.messages.messages.size(), 1u);
    EXPECT_EQ(run.messages.messages[0].text,
              "Cannot map earth locations with less than 60 lines of data.");
    // Set up (at the assumed step) with the rotation, but no residuals.
    EXPECT_TRUE(run.mapping.IsSetUp());
    EXPECT_FALSE(run.mapping.HasResiduals());
    // The expected line is built from the mapping's own rotation. The test therefore ties the log
    // to the stored value without fixing an angle.
    EXPECT_TRUE(run.Logged(FormatText("  Image rotation used: %f degrees",
                                      static_cast<double>(run.mapping.RotationDegrees()))));
}

// The steps 2.1 and 3.2 lie either side of the change from single to triple lines. The assumed
// step is a fixed value, not the grid's: 1.07 and 2.1 both give 1.09 km, and 3.2 gives three times
// that, 3.27 km.
INSTANTIATE_TEST_SUITE_P(
    Steps,
    ShortPictures,
    testing::Values(
        ShortCase{"single lines", 1.07, "  Ground track step per line (assumed) : 1.09 km"},
        ShortCase{"below 2.2 km", 2.1, "  Ground track step per line (assumed) : 1.09 km"},
        ShortCase{"triple lines", 3.2, "  Ground track step per line (assumed) : 3.27 km"}));

// The real limit is 58 lines, although the message speaks of 60. All three runs share one 60-line
// grid, so the line count passed in decides, not the size of the grid.
TEST(FitMapping, FiftySevenLinesAreTooFewAndFiftyEightEnough) {
    const TLocationGrid grid = MakeGrid(60);
    const TFitRun short57(grid, 57);
    EXPECT_FALSE(short57.result);
    ASSERT_EQ(short57.messages.messages.size(), 1u);
    EXPECT_EQ(short57.messages.messages[0].caption, "Kestrava");
    EXPECT_EQ(short57.messages.messages[0].text,
              "Cannot map earth locations with less than 60 lines of data.");
    const TFitRun enough58(grid, 58);
    EXPECT_TRUE(enough58.result);
    EXPECT_TRUE(enough58.messages.messages.empty());
    EXPECT_TRUE(enough58.mapping.HasResiduals());
    // Quiet: the message becomes a log line.
    const TFitRun quiet(grid, 57, true);
    EXPECT_TRUE(quiet.messages.messages.empty());
    EXPECT_TRUE(quiet.Logged("Cannot map earth locations with less than 60 lines of data."));
}

TEST(FitMapping, TrackStepAtAveragesFortyLines) {
    TPassShape shape;
    shape.step = [](int i) { return i < 100 ? 1.0 : 1.2; };
    const TLocationGrid grid = MakeGrid(200, shape);
    // The points across the track move with the track on a great circle
    // (plus a little convergence), so the mean is the track's own step.
    EXPECT_NEAR(TrackStepAt(grid, 50), 1.0, 0.01);
    EXPECT_NEAR(TrackStepAt(grid, 100), 1.1, 0.01);
    EXPECT_TRUE(std::isnan(TrackStepAt(grid, 19)));
    EXPECT_TRUE(std::isnan(TrackStepAt(grid, 180)));
}

// Three decimals let a logged step tell one source line from another in a pass whose step changes
// slowly.
std::string StepLine(double step) {
    return FormatText("  Ground track step per line (from locations) : %.3f km", step);
}

TEST(FitMapping, TrackStepOfLongPictures) {
    // The step grows along the pass, so lines earlier than the middle are
    // shorter; line 200 of 1200 is too short (0.3 km) to be believed.
    TPassShape shape;
    shape.step = [](int i) {
        if (i >= 175 && i < 225) return 0.3;
        return 1.0 + 0.1 * i / 1200.0;
    };
    const TLocationGrid grid = MakeGrid(1200, shape);
    // 1000 lines: from the middle line only.
    const TFitRun thousand(grid, 1000);
    EXPECT_TRUE(thousand.Logged(StepLine(TrackStepAt(grid, 500))));
    ASSERT_GT(TrackStepAt(grid, 500), TrackStepAt(grid, 333) + 0.005);
    // 1200 lines: also lines 200 .. 1000, the smallest above 0.4 (line 400).
    ASSERT_LT(TrackStepAt(grid, 200), 0.4);
    const TFitRun twelveHundred(grid, 1200);
    EXPECT_TRUE(twelveHundred.Logged(StepLine(TrackStepAt(grid, 400))));
    EXPECT_TRUE(twelveHundred.result);
}

TEST(FitMapping, TrackStepBelowHalfAKilometreIsInvalid) {
    TPassShape shape;
    shape.step = [](int) { return 0.3; };
    const TFitRun run(MakeGrid(100, shape), 100);
    EXPECT_FALSE(run.result);
    // This refusal comes before the mapping is set up, whereas a picture with too few lines is
    // refused after it.
    EXPECT_EQ(run.log.Lines().back(), "Track step invalid!");
    EXPECT_FALSE(run.mapping.IsSetUp());
}

TEST(FitMapping, LogLinesOfACompleteFit) {
    const TLocationGrid grid = MakeGrid(1500);
    const TFitRun run(grid, 1500);
    ASSERT_TRUE(run.result);
    const std::vector<std::string> patterns = {
        R"(Scale and warp map projection to match image)",
        R"(  Ground track step per line \(from locations\) : 1\.0\d\d km)",
        R"(  Mid-picture line num: 750,  lon = -?\d+\.\d\d degrees  lat = -?\d+\.\d\d degrees  altitude = 830\.0 km)",
        R"(  Image rotation estimate: -?\d+\.\d{6} degrees \(across track, great-circle\))",
        R"(  Image rotation estimate: -?\d+\.\d{6} degrees \(along track, great-circle\))",
        R"(  Image rotation estimate: -?\d+\.\d{6} degrees \(across track, original\))",
        R"(  Image rotation used: -?\d+\.\d{6} degrees)",
        R"(  Vertical map warp:    -?\d+\.\d{5} Y\^2 \+ -?\d+\.\d{5} Y \+ -?\d+\.\d{5}  \(correl: \d\.\d{6}\))",
        R"(  Horizontal map warp:  \S+ X\^3 \+ \S+ X\^2 \+ \S+ X \+ \(offset: \S+\)  \(correl: \d\.\d{6}\))",
        R"(  Horizontal map skew:  -?\d+\.\d{5} Y\^2 \+  -?\d+\.\d{5} Y \+ -?\d+\.\d{5}  \(correl: \d\.\d{6}\))"};
    // Equal sizes rule out extra log lines and keep the indexing below in range. regex_match then
    // has to match each line from end to end.
    ASSERT_EQ(run.log.Lines().size(), patterns.size());
    for (std::size_t i = 0; i < patterns.size(); ++i)
        EXPECT_TRUE(std::regex_match(run.log.Lines()[i], std::regex(patterns[i])))
            << run.log.Lines()[i];
    // The middle line's track point is the reference point.
    EXPECT_EQ(run.mapping.ReferenceLatitude(), grid[750][25].latitude);
    EXPECT_EQ(run.mapping.ReferenceLine(), 750);
}

class FitMatch : public testing::TestWithParam<double> {};

TEST_P(FitMatch, LocatedPointsProjectToTheirSampleColumnsWithinOnePixel) {
    // Southbound and northbound tracks across Europe.
    TPassShape shape;
    shape.heading = GetParam();
    // Headings with a northward part start at latitude 30, so that the pass runs up across Europe;
    // the southbound ones keep the default start.
    if (shape.heading < 90 || shape.heading > 270) shape.startLat = 30;
    const int n = 1500;
    const TLocationGrid grid = MakeGrid(n, shape);
    const TFitRun run(grid, n);
    ASSERT_TRUE(run.result);
    ASSERT_EQ(run.residuals->Rows(), n);
    double worst = 0;
    for (int l = 0; l < n; l += 7)
        for (int m = 0; m < kLocationSamples; ++m) {
            const TGeoPoint& p = grid[static_cast<std::size_t>(l)][static_cast<std::size_t>(m)];
            float x = 0, y = 0;
            run.mapping.ProjectPoint(p.longitude, p.latitude, true, x, y);
            // Sample m belongs at picture column 30 m + 21: sample 0 at 21, the track sample 25 at
            // 771. The row must equal the line number. The cast makes all three list elements
            // double, as std::max needs one type.
            worst = std::max(
                {worst, std::fabs(x - (30.0 * m + 21)), std::fabs(static_cast<double>(y) - l)});
        }
    EXPECT_LT(worst, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Headings, FitMatch, testing::Values(196.0, 16.0, 170.0, 345.0));

TEST(FitMapping, LinesWithoutLocationsCopyTheLineAbove) {
    // Lines 0, 100 and 101 are marked as not located (point 0 at latitude
    // 0); their other points are moved well away, so that residuals computed
    // from them would be large.
    TLocationGrid grid = MakeGrid(300);
    for (int l : {0, 100, 101}) {
        for (auto& p : grid[static_cast<std::size_t>(l)])
            p.longitude += 0.2f;
        grid[static_cast<std::size_t>(l)][0].latitude = 0.0f;
    }
    const TFitRun run(grid, 300);
    ASSERT_TRUE(run.result);
    const TResidualArray& r = *run.residuals;
    for (int m = 0; m < kLocationSamples; ++m) {
        EXPECT_EQ(r.At(0, m).dx, 0.0f);
        EXPECT_EQ(r.At(0, m).dy, 0.0f);
        for (int l : {100, 101}) {
            EXPECT_EQ(r.At(l, m).dx, r.At(99, m).dx) << l << "," << m;
            EXPECT_EQ(r.At(l, m).dy, r.At(99, m).dy) << l << "," << m;
        }
    }
    EXPECT_NE(r.At(1, 3).dx, 0.0f);
}

TEST(FitMapping, NoLocatedTrackPointsIsNoViableData) {
    TLocationGrid grid = MakeGrid(100);
    // Only the track sample is cleared. The other samples stay located, yet the fit must still
    // refuse.
    for (auto& line : grid)
        line[25] = {0.0f, 0.0f};
    const TFitRun run(grid, 100);
    EXPECT_FALSE(run.result);
    ASSERT_EQ(run.messages.messages.size(), 1u);
    EXPECT_EQ(run.messages.messages[0].text, "No viable location data");
}

TEST(FitMapping, TooFewTrackPointsForAWarpIsASingularFit) {
    // Only the middle line's track point is located among the vertical-warp
    // samples: one point for a three-term fit.
    TLocationGrid grid = MakeGrid(580);
    const int mid = 290, sl = 580 * 9 / 520;
    for (int j = 0; j < 51; ++j)
        if (j != 25) grid[static_cast<std::size_t>(mid + sl * (j - 25))][25] = {0, 0};
    // TFitRun cannot be used here: its constructor would throw and the mapping would be lost
    // before it could be examined.
    TDiagnosticsLog log;
    TCollectingMessageSink messages;
    TWarpedMapping mapping;
    std::shared_ptr<TResidualArray> residuals;
    EXPECT_THROW(FitMapping(grid,
                            580,
                            log,
                            messages,
                            false,
                            mapping,
                            kScannerTypeMeteor,
                            55.37f,
                            830.0f,
                            residuals),
                 EMathError);
    EXPECT_FALSE(mapping.HasResiduals());
    // A line count beyond the grid is a caller's error and raises a different exception from the
    // singular fit. The call reuses the objects left by the first failure.
    EXPECT_THROW(FitMapping(grid,
                            600,
                            log,
                            messages,
                            false,
                            mapping,
                            kScannerTypeMeteor,
                            55.37f,
                            830.0f,
                            residuals),
                 std::invalid_argument)
        << "more lines than the grid holds";
}

} // namespace
} // namespace kestrava
