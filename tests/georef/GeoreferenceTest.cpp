// SPDX-License-Identifier: GPL-3.0-or-later
// Georeferenced products of the real 2022-12-20 pass: the ground control
// point sidecar that GDAL reads beside a saved BMP, and the GeoTIFF warped
// from those points, whose pixels land where the located grid says (the
// test picture codes every pixel's column and line in its colour).

#include "app/georef/GeoTiff.h"
#include "geo/GroundControl.h"
#include "geo/MapMeteor.h"
#include "platform/FileIO.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <gdal.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>

namespace kestrava {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

const fs::path kRealPass = fs::path(KESTRAVA_SOURCE_DIR) / "tests/data/real/georef-lrpt-2022-12-20";
constexpr int kWidth = 1568, kLines = 200;

fs::path Scratch(const std::string& name) {
    const char* root = std::getenv("KESTRAVA_TEST_TMP");
    const fs::path folder =
        (root ? fs::path(root) : fs::temp_directory_path()) / ("georef-" + name);
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

struct TLocatedPass {
    TLocationGrid grid;
    float scanShift = 0;
    TLocatedPass() {
        TDiagnosticsLog log;
        TCollectingMessageSink messages;
        TFixedClock clock{44915.0 + 1};
        TMapMeteor locator((kRealPass / "keps").string(),
                           log,
                           NoradOfSatelliteChoice(0),
                           TLocatorEnvironment{messages, clock, 0.0, {}});
        TDeFishMapping mapping;
        locator.LocatePass(kRealPass / "channel-set/2022_12_20_LRPT_20-25-11.s_64.bmp", mapping);
        EXPECT_TRUE(locator.FitCompleted());
        grid = locator.LocationGrid();
        scanShift = mapping.ScanShift();
    }
};

const TLocatedPass& Pass() {
    static const TLocatedPass pass;
    return pass;
}

// Blue the low byte of the column, red of the line, green their high bits.
TExtBitmap CodedPicture() {
    TExtBitmap picture(kWidth, kLines, TPixelFormat::pf24bit);
    for (int y = 0; y < kLines; ++y)
        for (int x = 0; x < kWidth; ++x) {
            std::uint8_t* p = picture.ScanLine(y) + 3 * x;
            p[0] = static_cast<std::uint8_t>(x & 255);
            p[1] = static_cast<std::uint8_t>((x >> 8) | ((y >> 8) << 3));
            p[2] = static_cast<std::uint8_t>(y & 255);
        }
    return picture;
}

TEST(GroundControl, SidecarBesideABmpIsReadByGdal) {
    const fs::path folder = Scratch("sidecar");
    const std::vector<TGroundControlPoint> points =
        GroundControlPoints(Pass().grid, Pass().scanShift, {kWidth, kLines, false}, 10, 5);
    // Lines 0, 10, ... 190 and 199; samples 0, 5, ... 50.
    ASSERT_EQ(points.size(), 21u * 11u);
    const fs::path product = folder / "pass.RGB122.bmp";
    CodedPicture().SaveToFile(product);
    WriteFileAtomically(SidecarPath(product), GroundControlSidecar(points));
    EXPECT_EQ(SidecarPath(product).filename(), "pass.RGB122.bmp.aux.xml");

    GDALAllRegister();
    GDALDatasetH dataset = GDALOpen(product.string().c_str(), GA_ReadOnly);
    ASSERT_NE(dataset, nullptr);
    ASSERT_EQ(GDALGetGCPCount(dataset), static_cast<int>(points.size()));
    EXPECT_THAT(std::string(GDALGetGCPProjection(dataset)), HasSubstr("WGS 84"));
    const GDAL_GCP* gcps = GDALGetGCPs(dataset);
    for (std::size_t i = 0; i < points.size(); i += 37) {
        EXPECT_NEAR(gcps[i].dfGCPPixel, points[i].pixel, 1e-3);
        EXPECT_NEAR(gcps[i].dfGCPLine, points[i].line, 1e-3);
        EXPECT_NEAR(gcps[i].dfGCPX, points[i].longitude, 1e-6);
        EXPECT_NEAR(gcps[i].dfGCPY, points[i].latitude, 1e-6);
    }
    GDALClose(dataset);
}

TEST(GroundControl, TurnedAndCorrectedProductsGetTheirOwnPixels) {
    const auto plain =
        GroundControlPoints(Pass().grid, Pass().scanShift, {kWidth, kLines, false}, 199, 50);
    const auto turned =
        GroundControlPoints(Pass().grid, Pass().scanShift, {kWidth, kLines, true}, 199, 50);
    const auto corrected =
        GroundControlPoints(Pass().grid, Pass().scanShift, {2896, kLines, false}, 199, 50);
    ASSERT_EQ(plain.size(), 4u);
    ASSERT_EQ(turned.size(), 4u);
    ASSERT_EQ(corrected.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(turned[i].pixel, kWidth - plain[i].pixel, 1e-9);
        EXPECT_NEAR(turned[i].line, kLines - plain[i].line, 1e-9);
        EXPECT_EQ(turned[i].latitude, plain[i].latitude);
    }
    // The corrected picture spreads the edges: sample 0 further out.
    EXPECT_LT(corrected[0].pixel, plain[0].pixel);
    EXPECT_GT(corrected[1].pixel, plain[1].pixel + 1000);
}

TEST(GeoTiff, PixelsLandWhereTheLocatedGridSays) {
    const fs::path folder = Scratch("geotiff");
    const std::vector<TGroundControlPoint> points =
        GroundControlPoints(Pass().grid, Pass().scanShift, {kWidth, kLines, false}, 20, 5);
    const fs::path tif = folder / "pass.RGB122.tif";
    WriteGeoTiff(CodedPicture(), points, tif, TGeoTiffResampling::kNearest);
    EXPECT_FALSE(fs::exists(fs::path(tif) += ".part.tif"));

    GDALAllRegister();
    GDALDatasetH dataset = GDALOpen(tif.string().c_str(), GA_ReadOnly);
    ASSERT_NE(dataset, nullptr);
    EXPECT_EQ(std::string(GDALGetDriverShortName(GDALGetDatasetDriver(dataset))), "GTiff");
    EXPECT_THAT(std::string(GDALGetProjectionRef(dataset)), HasSubstr("WGS 84"));
    ASSERT_EQ(GDALGetRasterCount(dataset), 3);
    double gt[6] = {};
    ASSERT_EQ(GDALGetGeoTransform(dataset, gt), CE_None);
    const int width = GDALGetRasterXSize(dataset), height = GDALGetRasterYSize(dataset);
    const auto read = [&](int band, int x, int y) {
        std::uint8_t value = 0;
        if (GDALRasterIO(GDALGetRasterBand(dataset, band),
                         GF_Read,
                         x,
                         y,
                         1,
                         1,
                         &value,
                         1,
                         1,
                         GDT_Byte,
                         0,
                         0) != CE_None)
            return -1;
        return static_cast<int>(value);
    };
    // Every located point inside the picture, the corners of the located
    // grid among them: the GeoTIFF pixel at its latitude and longitude shows
    // the picture pixel the grid puts it on.
    int checked = 0;
    double worst = 0;
    for (const TGroundControlPoint& p : points) {
        const double column = p.pixel - 0.5, line = p.line - 0.5;
        if (column < 0.5 || column > kWidth - 1.5 || line < 0.5 || line > kLines - 1.5) continue;
        // The GeoTIFF position of the point, and the picture position its
        // four nearest pixel centres show, interpolated to that position.
        const double fx = (p.longitude - gt[0]) / gt[1] - 0.5;
        const double fy = (p.latitude - gt[3]) / gt[5] - 0.5;
        const int x = static_cast<int>(std::floor(fx)), y = static_cast<int>(std::floor(fy));
        ASSERT_TRUE(x >= 0 && y >= 0 && x + 1 < width && y + 1 < height);
        double shownColumn = 0, shownLine = 0;
        for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx) {
                const double w = (dx ? fx - x : 1 - (fx - x)) * (dy ? fy - y : 1 - (fy - y));
                const int red = read(1, x + dx, y + dy), green = read(2, x + dx, y + dy),
                          blue = read(3, x + dx, y + dy);
                shownColumn += w * (blue | ((green & 7) << 8));
                shownLine += w * (red | ((green >> 3) << 8));
            }
        const double error = std::max(std::fabs(shownColumn - column), std::fabs(shownLine - line));
        worst = std::max(worst, error);
        EXPECT_LE(error, 1.0) << "point at column " << column << ", line " << line;
        ++checked;
    }
    EXPECT_GE(checked, 80);
    std::cout << checked << " points: GeoTIFF within " << worst << " px of the located grid\n";
    GDALClose(dataset);
}

TEST(GeoTiff, AFolderThatCannotBeWrittenIsAnErrorAndLeavesNoFile) {
    const fs::path folder = Scratch("geotiff-missing");
    const auto points =
        GroundControlPoints(Pass().grid, Pass().scanShift, {kWidth, kLines, false}, 50, 10);
    const fs::path tif = folder / "no-such-folder" / "pass.tif";
    EXPECT_THROW(WriteGeoTiff(CodedPicture(), points, tif), EGeoTiffError);
    EXPECT_FALSE(fs::exists(tif));
    EXPECT_THROW(
        WriteGeoTiff(TExtBitmap(kWidth, kLines, TPixelFormat::pf8bit), {}, folder / "a.tif"),
        EGeoTiffError);
    EXPECT_FALSE(fs::exists(folder / "a.tif"));
}

} // namespace
} // namespace kestrava
