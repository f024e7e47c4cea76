// SPDX-License-Identifier: GPL-3.0-or-later
// The whole swath located at any roll: every column of a picture whose
// scanner was rolled by up to 8 degrees either way is placed where the
// scanner looked. The truth is the orbit's own look at the column's scan
// angle (the direct scanner model, TMapMeteor::LookAcross), on the real
// METEOR-M2 4 fragment and on a 6200-line METEOR-M2 3 pass.

#include "PassFixture.h"
#include "geo/MapMeteor.h"
#include "geo/PixelLocation.h"
#include "input/PassFiles.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

namespace kestrava {
namespace {

using namespace pass_fixture;

const fs::path kFragment = fs::path(KESTRAVA_SOURCE_DIR) / "tests/data/real/jradio-2025-05-24-m2-4";

struct TSwathCase {
    const char* what;
    double totalRoll; // degrees: the satellite's registration and the station's offset together
    bool longPass;    // the 6200-line METEOR-M2 3 pass, else the real fragment
};

void PrintTo(const TSwathCase& c, std::ostream* out) {
    *out << c.what;
}

// The model column (unrolled scanner) that picture column p of a received
// picture shows under a scan law, before the roll's scan shift.
double ModelColumnOfPicture(double p, const TColumnLaw& law) {
    const double k2 = law.k2, k1 = law.k1, k0 = law.k0;
    return k2 == 0 ? (p - k0) / k1 : (-k1 + std::sqrt(k1 * k1 - 4 * k2 * (k0 - p))) / (2 * k2);
}

class WholeSwath : public testing::TestWithParam<TSwathCase> {};

TEST_P(WholeSwath, EveryColumnPlacedWhereTheScannerLooked) {
    const TSwathCase& c = GetParam();
    TDiagnosticsLog log;
    TCollectingMessageSink messages;
    std::string norad = "59051";
    std::string keps = (kFragment / "keps").string();
    TPassTimes times;
    double clockTime = 45800.0;
    if (c.longPass) {
        norad = "57166";
        keps = WriteKeplerFolder(Scratch()).string();
        clockTime = kMeteorM23Epoch + 1;
        // A southbound pass over Europe whose middle line is near 40 N.
        const double start = 46256.5 + 2.25 / 86400;
        for (int l = 0; l < 6200; ++l)
            times.lineTimes.push_back(start + l * times.linePeriodDays);
        times.source = "a 6200-line pass";
    } else {
        times = ReadPassTimes(kFragment / "channel-set/2025_05_24_LRPT_13-07-03.s_64.bmp");
    }
    TFixedClock clock{clockTime};
    TMapMeteor locator(keps, log, norad, TLocatorEnvironment{messages, clock, 0.0, {}});
    const TAttitude offset{0.0, c.totalRoll - SatelliteRegistration(norad).rollDegrees, 0.0};
    locator.SetAttitude(offset);
    TDeFishMapping mapping;
    locator.LocatePass(times, mapping);
    ASSERT_TRUE(locator.FitCompleted());
    ASSERT_NEAR(locator.TotalAttitude().rollDegrees, c.totalRoll, 1e-9);
    const int lines = static_cast<int>(times.lineTimes.size());
    PrepareForPicture(mapping, false, kReceivedPictureWidth, lines);

    // The first, middle and last lines, and lines between those whose edge
    // samples the locator looks at.
    for (const int line : {0, 1, lines / 2, lines / 2 + 2, lines - 2, lines - 1}) {
        std::vector<double> modelColumns;
        for (int p = 0; p < kReceivedPictureWidth; ++p)
            modelColumns.push_back(ModelColumnOfPicture(p, mapping.ColumnLaw()) + mapping.ScanShift());
        const std::vector<TGroundPoint> looks = locator.LookAcross(line, modelColumns, offset);
        ASSERT_EQ(looks.size(), modelColumns.size());
        // Two degrees further out from nadir: within two degrees of the
        // horizon a column spans 30 km and more of ground, too little to
        // place it by.
        std::vector<double> outward = modelColumns;
        for (double& m : outward)
            m += (m > kScannerNadirModelColumn ? 2 : -2) * kScannerModelColumnsPerHalfScan /
                 static_cast<double>(kScannerHalfScanAngle);
        const std::vector<TGroundPoint> further = locator.LookAcross(line, outward, offset);
        int seen = 0;
        double worst = 0;
        for (int p = 0; p < kReceivedPictureWidth; ++p) {
            const TGroundPoint& g = looks[static_cast<std::size_t>(p)];
            // Beyond the horizon the scanner sees no ground.
            if (!std::isfinite(g.latitude)) continue;
            ++seen;
            if (!std::isfinite(further[static_cast<std::size_t>(p)].latitude)) continue;
            double column = 0, row = 0;
            ASSERT_TRUE(mapping.GeoToPicture(static_cast<float>(g.latitude),
                                             static_cast<float>(g.longitude),
                                             column,
                                             row,
                                             true))
                << "column " << p << " of line " << line;
            worst = std::max({worst, std::fabs(column - p), std::fabs(row - line)});
            // On a long pass far from its middle line the located samples'
            // residuals, 30 columns apart, leave up to half a pixel between
            // them along the track, outer columns or not.
            const double tolerance = c.longPass && std::abs(line - lines / 2) > 2 ? 1.0 : 0.05;
            EXPECT_NEAR(column, p, 0.05) << "line " << line;
            EXPECT_NEAR(row, line, tolerance) << "column " << p;
            int x = 0, y = 0;
            ASSERT_TRUE(mapping.GeoToPixel(static_cast<float>(g.latitude),
                                           static_cast<float>(g.longitude),
                                           x,
                                           y))
                << "column " << p << " of line " << line;
            EXPECT_LE(std::abs(x - p), 1) << "line " << line;
            EXPECT_LE(std::abs(y - line), tolerance + 1) << "column " << p;
        }
        // Rolled 8 degrees, the scan looks past the horizon (62 degrees from
        // nadir) at the outermost columns on that side; unrolled every column
        // sees ground.
        if (c.totalRoll == 0)
            EXPECT_EQ(seen, kReceivedPictureWidth) << "line " << line;
        else
            EXPECT_GT(seen, 1500) << "line " << line;
        // The pixel's ground position, for every column that sees ground.
        for (int p = 0; p < kReceivedPictureWidth; p += 7) {
            if (!std::isfinite(further[static_cast<std::size_t>(p)].latitude)) continue;
            const std::optional<TGeoPoint> at = PixelToGeo(mapping, locator.LocationGrid(), p, line);
            ASSERT_TRUE(at.has_value()) << "column " << p << " of line " << line;
            int x = 0, y = 0;
            ASSERT_TRUE(mapping.GeoToPixel(at->latitude, at->longitude, x, y));
            // Good to a pixel, and the one the mapping's rounding of the
            // model column (some 1.02 picture columns each) may skip.
            EXPECT_LE(std::abs(x - p), 2) << "line " << line << ", column " << p;
            EXPECT_LE(std::abs(y - line), c.longPass && std::abs(line - lines / 2) > 2 ? 2 : 1) << "column " << p;
        }
        std::printf("%s, line %d: %d columns see ground, worst %.3f px\n", c.what, line, seen, worst);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rolls,
    WholeSwath,
    testing::Values(TSwathCase{"real fragment, total roll -8 degrees", -8.0, false},
                    TSwathCase{"real fragment, total roll 0", 0.0, false},
                    TSwathCase{"real fragment, total roll +8 degrees", 8.0, false},
                    TSwathCase{"6200-line pass, total roll -8 degrees", -8.0, true},
                    TSwathCase{"6200-line pass, total roll 0", 0.0, true},
                    TSwathCase{"6200-line pass, total roll +8 degrees", 8.0, true}));

} // namespace
} // namespace kestrava
