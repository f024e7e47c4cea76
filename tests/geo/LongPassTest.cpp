// SPDX-License-Identifier: GPL-3.0-or-later
// Long passes: the fitted mapping is as good at the ends of a 6200-line pass
// as in its middle. The truth is the orbit's own look at the scan angle of a
// model column, at points between the located samples and lines.

#include "PassFixture.h"
#include "geo/FitMap.h"
#include "geo/MapMeteor.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <iostream>

namespace kestrava {
namespace {

using namespace pass_fixture;

constexpr int kLines = 6200;
constexpr double kLinePeriodDays = 0.1538925 / 86400;
// 2026-08-22 12:00:02.250 UTC: a southbound METEOR-M2 3 pass over Europe
// whose middle line is near 40 N.
constexpr double kStart = 46256.5 + 2.25 / 86400;

// Scan angle of model column c, degrees (model column 770.5 at nadir).
double ScanAngleOf(double c) {
    return (c - 770.5) * 55.37 / 769.5;
}

struct TErrors {
    double ends = 0;   // worst over the first and last 600 lines
    double middle = 0; // worst over the rest
};

TEST(LongPass, EndsOfA6200LinePassAreAsGoodAsItsMiddle) {
    const fs::path scratch = Scratch();
    TDiagnosticsLog log;
    TCollectingMessageSink messages;
    TFixedClock clock{kMeteorM23Epoch + 1};
    TMapMeteor locator(WriteKeplerFolder(scratch).string(),
                       log,
                       "57166",
                       TLocatorEnvironment{messages, clock, 0.0, {}});
    locator.SetLinePeriodDays(kLinePeriodDays);
    ASSERT_TRUE(locator.StartOverlay(kStart, kLines).has_value());
    TWarpedMapping mapping;
    std::shared_ptr<TResidualArray> residuals;
    ASSERT_TRUE(FitMapping(locator.LocationGrid(),
                           kLines,
                           log,
                           messages,
                           true,
                           mapping,
                           kScannerTypeMeteor,
                           55.37f,
                           static_cast<float>(locator.AltitudeKm()),
                           residuals));

    // The orbit's own looks, half way between samples and lines, and on them.
    TOrbit orbit;
    orbit.SetKeplerPath((scratch / "keps").string());
    orbit.SetSatellite("METEOR-M2 3");
    orbit.SelectElements(kStart);
    ASSERT_TRUE(orbit.Valid);
    TErrors errors;
    for (int l = 0; l < kLines; l += 37) {
        for (double c = 36; c <= 1506; c += 35) {
            const std::optional<TGroundPoint> g =
                orbit.LocateScanPoint(kStart + l * kLinePeriodDays, ScanAngleOf(c));
            ASSERT_TRUE(g.has_value());
            float column = 0, line = 0;
            mapping.ProjectPoint(static_cast<float>(g->longitude),
                                 static_cast<float>(g->latitude),
                                 true,
                                 column,
                                 line);
            const double error =
                std::max(std::fabs(column - c), std::fabs(static_cast<double>(line) - l));
            double& worst = l < 600 || l >= kLines - 600 ? errors.ends : errors.middle;
            worst = std::max(worst, error);
        }
    }
    std::cout << "6200-line pass, worst column or line error: first and last 600 lines "
              << errors.ends << " px, the rest " << errors.middle << " px\n";
    testing::Test::RecordProperty("ends_px", std::to_string(errors.ends));
    testing::Test::RecordProperty("middle_px", std::to_string(errors.middle));
    EXPECT_LT(errors.middle, 1.0);
    EXPECT_LT(errors.ends, 1.0);
}

} // namespace
} // namespace kestrava
