// SPDX-License-Identifier: GPL-3.0-or-later
// The ground position under a pixel of the picture on display, against the
// located grid it was fitted to.

#include "geo/PixelLocation.h"

#include "SyntheticGrid.h"
#include "geo/MapMeteor.h"
#include "geo/MapWithWarp.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace kestrava;
using testing_grid::MakeGrid;
using testing_grid::TPassShape;

namespace {

// Great-circle distance in km between two points in degrees.
double DistanceKm(TGeoPoint a, TGeoPoint b) {
    const double d2r = testing_grid::kD2R;
    const double la = a.latitude * d2r, lb = b.latitude * d2r;
    const double dl = (b.longitude - a.longitude) * d2r;
    const double c = std::sin(la) * std::sin(lb) + std::cos(la) * std::cos(lb) * std::cos(dl);
    return testing_grid::kR * std::acos(std::clamp(c, -1.0, 1.0));
}

// A pass fitted as the overlay fits it, for a picture of 1568 columns.
struct TFittedPass {
    explicit TFittedPass(bool northbound, const TPassShape& shape = {})
        : grid(MakeGrid(kLines, shape)) {
        std::shared_ptr<TResidualArray> residuals;
        EXPECT_TRUE(FitMapping(grid,
                               kLines,
                               log,
                               messages,
                               true,
                               mapping,
                               kScannerTypeMeteor,
                               55.37f,
                               830.0f,
                               residuals));
        PrepareForPicture(mapping, northbound, kReceivedPictureWidth, kLines);
    }
    static constexpr int kLines = 400;
    TLocationGrid grid;
    TDiagnosticsLog log;
    TCollectingMessageSink messages;
    TDeFishMapping mapping;
};

} // namespace

// The mapping gives every pixel's position back to that pixel, southbound and
// turned northbound, over the whole picture.
TEST(PixelToGeo, MappingGivesThePixelBackWithinOnePixel) {
    for (bool northbound : {false, true}) {
        const TFittedPass pass(northbound);
        int checked = 0;
        for (int line = 2; line < TFittedPass::kLines - 2; line += 37)
            for (int column = 30; column < 1540; column += 53) {
                const auto point = PixelToGeo(pass.mapping, pass.grid, column, line);
                ASSERT_TRUE(point) << column << "," << line;
                int c = 0, l = 0;
                ASSERT_TRUE(pass.mapping.GeoToPixel(point->latitude, point->longitude, c, l));
                EXPECT_LE(std::abs(c - column), 1) << column << "," << line << " nb " << northbound;
                EXPECT_LE(std::abs(l - line), 1) << column << "," << line << " nb " << northbound;
                ++checked;
            }
        EXPECT_GT(checked, 250);
    }
}

// Independent truth: where the mapping draws a located grid point, the read-out
// names that grid point, to within the ground size of a pixel there.
TEST(PixelToGeo, GridPointsAreFoundWhereTheyAreDrawn) {
    const TFittedPass pass(false);
    for (int row : {20, 200, 380})
        for (int k : {1, 10, 25, 40, 49}) {
            const TGeoPoint truth = pass.grid[row][k];
            int c = 0, l = 0;
            ASSERT_TRUE(pass.mapping.GeoToPixel(truth.latitude, truth.longitude, c, l));
            const auto found = PixelToGeo(pass.mapping, pass.grid, c, l);
            ASSERT_TRUE(found);
            // Ground size of one column here: the spacing of the grid points
            // over the columns between them.
            int c2 = 0, l2 = 0;
            const TGeoPoint next = pass.grid[row][k + 1];
            ASSERT_TRUE(pass.mapping.GeoToPixel(next.latitude, next.longitude, c2, l2));
            const double pixelKm = DistanceKm(truth, next) / std::abs(c2 - c);
            EXPECT_LT(DistanceKm(*found, truth), 1.5 * std::max(pixelKm, 1.1))
                << "row " << row << " point " << k;
        }
}

TEST(PixelToGeo, NoGridOrNoLocationDataGivesNothing) {
    const TFittedPass pass(false);
    EXPECT_FALSE(PixelToGeo(pass.mapping, TLocationGrid{}, 100, 100));
    TLocationGrid empty(TFittedPass::kLines); // every latitude 0: no data
    EXPECT_FALSE(PixelToGeo(pass.mapping, empty, 100, 100));
}

TEST(PixelToGeo, AcrossTheDateLine) {
    TPassShape shape;
    shape.startLon = 179.6;
    shape.startLat = 40;
    shape.heading = 170;
    const TFittedPass pass(false, shape);
    for (int column : {200, 784, 1400}) {
        const auto point = PixelToGeo(pass.mapping, pass.grid, column, 200);
        ASSERT_TRUE(point);
        EXPECT_GT(point->longitude, -180.0f);
        EXPECT_LE(point->longitude, 180.0f);
        int c = 0, l = 0;
        ASSERT_TRUE(pass.mapping.GeoToPixel(point->latitude, point->longitude, c, l));
        EXPECT_LE(std::abs(c - column), 1);
        EXPECT_LE(std::abs(l - 200), 1);
    }
}

TEST(FormatLatLon, HemispheresAndTwoDecimals) {
    EXPECT_EQ(FormatLatLon({51.4812f, -0.0091f}), "51.48\u00b0N 0.01\u00b0W");
    EXPECT_EQ(FormatLatLon({-33.9f, 18.42f}), "33.90\u00b0S 18.42\u00b0E");
}
