// SPDX-License-Identifier: GPL-3.0-or-later
// Georeferenced products of the real 2022-12-20 pass: the ground control
// point sidecar that GDAL reads beside a saved BMP, and the GeoTIFF warped
// from those points, whose pixels land where the located grid says (the
// test picture codes every pixel's column and line in its colour).

#include "app/core/ControlPoints.h"
#include "app/core/MapProducts.h"
#include "app/core/Mosaic.h"
#include "app/georef/GeoTiff.h"
#include "geo/Coastline.h"
#include "geo/GeometryCorrection.h"
#include "geo/GroundControl.h"
#include "geo/MapMeteor.h"
#include "input/PassFiles.h"
#include "platform/FileIO.h"
#include "platform/ParallelRows.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <numbers>
#include <cstdlib>
#include <filesystem>
#include <gdal.h>
#include <gdal_utils.h>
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
    TDeFishMapping mapping;
    float scanShift = 0;
    TLocatedPass() {
        TDiagnosticsLog log;
        TCollectingMessageSink messages;
        TFixedClock clock{44915.0 + 1};
        TMapMeteor locator((kRealPass / "keps").string(),
                           log,
                           NoradOfSatelliteChoice(0),
                           TLocatorEnvironment{messages, clock, 0.0, {}});
        locator.LocatePass(
            ReadPassTimes(kRealPass / "channel-set/2022_12_20_LRPT_20-25-11.s_64.bmp"), mapping);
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
        ControlPointsOfMapping(Pass().mapping, Pass().grid, kWidth, kLines, TGcpSpacing{10, 5});
    // Lines 0, 10, ... 190 and 199; samples 0, 5, ... 50 (and the points
    // carried on to the picture's edges after them).
    ASSERT_GE(points.size(), 21u * 11u);
    const fs::path product = folder / "pass.RGB122.bmp";
    CodedPicture().SaveToFile(product);
    WriteFileAtomically(
        SidecarPath(product),
        GroundControlSidecar(points,
                             {{"ALIGNMENT", "aligned"},
                              {"ALIGNMENT_REMAINING_ERROR_PX", "0.75"},
                              {"SOURCE", "a<b>&\"c\".bmp"}}));
    EXPECT_EQ(SidecarPath(product).filename(), "pass.RGB122.bmp.aux.xml");

    GDALAllRegister();
    GDALDatasetH dataset = GDALOpen(product.string().c_str(), GA_ReadOnly);
    ASSERT_NE(dataset, nullptr);
    EXPECT_STREQ(GDALGetMetadataItem(dataset, "ALIGNMENT", nullptr), "aligned");
    EXPECT_STREQ(GDALGetMetadataItem(dataset, "ALIGNMENT_REMAINING_ERROR_PX", nullptr), "0.75");
    EXPECT_STREQ(GDALGetMetadataItem(dataset, "SOURCE", nullptr), "a<b>&\"c\".bmp");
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

// The mapping the outlines are drawn with, prepared for a turned or a
// corrected picture, places the points on that picture's own pixels.
TEST(GroundControl, TurnedAndCorrectedProductsGetTheirOwnPixels) {
    const auto pointsOf = [](bool turned, int width) {
        TDeFishMapping mapping = Pass().mapping;
        if (width != kWidth)
            mapping.SetCorrectionArray(std::make_shared<TCorrectionArray>(BuildColumnCorrection()));
        PrepareForPicture(mapping, turned, width, kLines);
        // Located points first: lines 0 and 199, samples 0 and 50.
        auto points = ControlPointsOfMapping(mapping, Pass().grid, width, kLines, {199, 50});
        EXPECT_GE(points.size(), 4u);
        points.resize(4);
        return points;
    };
    const auto plain = pointsOf(false, kWidth);
    const auto turned = pointsOf(true, kWidth);
    const auto corrected = pointsOf(false, 2896);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(turned[i].pixel, kWidth - plain[i].pixel, 0.5) << i;
        EXPECT_NEAR(turned[i].line, kLines - plain[i].line, 0.5) << i;
        EXPECT_EQ(turned[i].latitude, plain[i].latitude) << i;
    }
    // The corrected picture spreads the edges: sample 0 further out.
    EXPECT_LT(corrected[0].pixel, plain[0].pixel);
    EXPECT_GT(corrected[1].pixel, plain[1].pixel + 1000);
}

// Beyond the located samples the points go on to the picture's edges on
// every row (plain, turned and geometry-corrected, shifted as the overlay
// is), the last of each end on the edge itself, and each is the ground the
// mapping puts on its pixel over the whole swath, where the outlines are
// drawn (the locator measured that ground out to the horizon).
TEST(GroundControl, PointsBeyondTheSamplesReachThePicturesEdgesWhereTheOutlinesAre) {
    struct TCase {
        const char* why;
        bool turned;
        int width;
        TPictureShift shift;
        // The imager's linear law puts sample 0 inside the picture, the
        // polynomial (this satellite's) beyond its left edge.
        bool linearLaw = false;
    };
    for (const TCase& row : {TCase{"plain", false, kWidth, {}},
                             TCase{"turned, shifted", true, kWidth, {7, -3}},
                             TCase{"corrected", false, 2896, {}},
                             TCase{"linear law", false, kWidth, {}, true},
                             TCase{"linear law, turned, corrected", true, 2896, {-5, 2}, true}}) {
        SCOPED_TRACE(row.why);
        TDeFishMapping mapping = Pass().mapping;
        if (row.linearLaw) mapping.SetColumnLaw(kMsuMrColumnLaw);
        if (row.width != kWidth)
            mapping.SetCorrectionArray(std::make_shared<TCorrectionArray>(BuildColumnCorrection()));
        PrepareForPicture(mapping, row.turned, row.width, kLines);
        const auto points =
            ControlPointsOfMapping(mapping, Pass().grid, row.width, kLines, {100, 1}, row.shift);
        // Rows 0, 100 and 199, 51 located samples each, then those beyond.
        constexpr std::size_t kRows = 3, kLocated = kRows * kLocationSamples;
        ASSERT_GT(points.size(), kLocated);
        std::array<double, kRows> rowLine{}, leftmost{}, rightmost{};
        int beyondLeft = 0, beyondRight = 0; // points on the edges themselves
        for (std::size_t r = 0; r < kRows; ++r) {
            rowLine[r] = points[r * kLocationSamples + kLocationSamples / 2].line;
            leftmost[r] = 1e9, rightmost[r] = -1e9;
        }
        for (std::size_t i = 0; i < points.size(); ++i) {
            const TGroundControlPoint& p = points[i];
            std::size_t r = i / kLocationSamples;
            if (i >= kLocated) {
                // Beyond the samples: within the picture, on its row.
                EXPECT_GE(p.pixel, -1e-6) << i;
                EXPECT_LE(p.pixel, row.width + 1e-6) << i;
                r = 0;
                for (std::size_t k = 1; k < kRows; ++k)
                    if (std::fabs(p.line - rowLine[k]) < std::fabs(p.line - rowLine[r])) r = k;
                EXPECT_NEAR(p.line, rowLine[r], 5.0) << i;
                double column, line;
                ASSERT_TRUE(mapping.GeoToPicture(static_cast<float>(p.latitude),
                                                 static_cast<float>(p.longitude), column, line,
                                                 true));
                EXPECT_NEAR(column + row.shift.columns + 0.5, p.pixel, 0.02) << i;
                EXPECT_NEAR(line - row.shift.lines + 0.5, p.line, 0.02) << i;
                beyondLeft += std::fabs(p.pixel) < 1e-6;
                beyondRight += std::fabs(p.pixel - row.width) < 1e-6;
            }
            leftmost[r] = std::min(leftmost[r], p.pixel);
            rightmost[r] = std::max(rightmost[r], p.pixel);
        }
        // Every row reaches both edges (where a located sample lies past
        // one already, nothing is added there).
        for (std::size_t r = 0; r < kRows; ++r) {
            EXPECT_LE(leftmost[r], 1e-6) << r;
            EXPECT_GE(rightmost[r], row.width - 1e-6) << r;
        }
        if (row.linearLaw) {
            EXPECT_EQ(beyondLeft, 3);
            EXPECT_EQ(beyondRight, 3);
        } else {
            EXPECT_EQ(beyondLeft + beyondRight, 3) << "on the side the samples do not reach";
        }
    }
}

// The located mapping of the real pass, as the saver uses it for a product of
// kWidth x kLines (over the whole swath, as the outlines), and the control
// points it gives.
TGroundToPicture PlacementOf(const TDeFishMapping& mapping) {
    return PicturePlacement(std::make_shared<const TDeFishMapping>(mapping), {});
}

struct TGdalRaster {
    GDALDatasetH dataset = nullptr;
    explicit TGdalRaster(const fs::path& file) {
        GDALAllRegister();
        dataset = GDALOpen(file.string().c_str(), GA_ReadOnly);
    }
    ~TGdalRaster() {
        if (dataset) GDALClose(dataset);
    }
    TGdalRaster(const TGdalRaster&) = delete;
    TGdalRaster& operator=(const TGdalRaster&) = delete;
    // Bands 1..3 of the whole raster, band by band.
    std::vector<std::uint8_t> Bands() const {
        const int w = GDALGetRasterXSize(dataset), h = GDALGetRasterYSize(dataset);
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(w) * h * 3);
        for (int b = 0; b < 3; ++b)
            EXPECT_EQ(GDALRasterIO(GDALGetRasterBand(dataset, b + 1), GF_Read, 0, 0, w, h,
                                   bytes.data() + static_cast<std::size_t>(w) * h * b, w, h,
                                   GDT_Byte, 0, 0),
                      CE_None);
        return bytes;
    }
};

// Column and line that a coded pixel shows; false for no data.
bool Decoded(const std::vector<std::uint8_t>& bands, std::size_t plane, std::size_t i,
             double& column, double& line) {
    const int red = bands[i], green = bands[plane + i], blue = bands[2 * plane + i];
    if (red == 0 && green == 0 && blue == 0) return false;
    column = blue | ((green & 7) << 8);
    line = red | ((green >> 3) << 8);
    return true;
}

// The GeoTIFF of a coded picture, remapped through the located mapping: every
// control point inside the picture shows the picture pixel the mapping puts
// it on, and across the whole grid the pixels agree with GDAL's own thin-plate
// spline warp of the same picture through the same points.
TEST(GeoTiff, PixelsLandWhereTheLocatedMappingSaysAndAgreeWithGdalsWarp) {
    const fs::path folder = Scratch("geotiff");
    const std::vector<TGroundControlPoint> points = ControlPointsOfMapping(
        Pass().mapping, Pass().grid, kWidth, kLines, TGcpSpacing{20, 5});
    ASSERT_GT(points.size(), 100u);
    const TGeoTiffGrid grid = MakeGeoTiffGrid(points, PlacementOf(Pass().mapping), kWidth, kLines);
    EXPECT_LE(grid.map.MeasuredError(), 0.05);
    const fs::path tif = folder / "pass.RGB122.tif";
    WriteGeoTiff(CodedPicture(), grid, {{"PRODUCT", "pass.RGB122.bmp"}}, tif,
                 TResampling::kNearest);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

    TGdalRaster ours(tif);
    ASSERT_NE(ours.dataset, nullptr);
    EXPECT_EQ(std::string(GDALGetDriverShortName(GDALGetDatasetDriver(ours.dataset))), "GTiff");
    EXPECT_THAT(std::string(GDALGetProjectionRef(ours.dataset)), HasSubstr("WGS 84"));
    ASSERT_EQ(GDALGetRasterCount(ours.dataset), 3);
    EXPECT_STREQ(GDALGetMetadataItem(ours.dataset, "PRODUCT", nullptr), "pass.RGB122.bmp");
    EXPECT_STREQ(GDALGetMetadataItem(ours.dataset, "COMPRESSION", "IMAGE_STRUCTURE"), "DEFLATE");
    int hasNoData = 0;
    EXPECT_EQ(GDALGetRasterNoDataValue(GDALGetRasterBand(ours.dataset, 1), &hasNoData), 0.0);
    EXPECT_TRUE(hasNoData);
    double gt[6] = {};
    ASSERT_EQ(GDALGetGeoTransform(ours.dataset, gt), CE_None);
    EXPECT_EQ(gt[2], 0.0);
    EXPECT_EQ(gt[4], 0.0);
    EXPECT_DOUBLE_EQ(gt[1], -gt[5]);
    const int width = GDALGetRasterXSize(ours.dataset), height = GDALGetRasterYSize(ours.dataset);
    ASSERT_EQ(width, grid.grid.width);
    const std::vector<std::uint8_t> mine = ours.Bands();
    const std::size_t plane = static_cast<std::size_t>(width) * height;

    int checked = 0;
    double worst = 0;
    for (const TGroundControlPoint& p : points) {
        const double column = p.pixel - 0.5, line = p.line - 0.5;
        if (column < 0.5 || column > kWidth - 1.5 || line < 0.5 || line > kLines - 1.5) continue;
        const int x = static_cast<int>(std::floor((p.longitude - gt[0]) / gt[1]));
        const int y = static_cast<int>(std::floor((p.latitude - gt[3]) / gt[5]));
        ASSERT_TRUE(x >= 0 && y >= 0 && x < width && y < height);
        double shownColumn, shownLine;
        ASSERT_TRUE(Decoded(mine, plane, static_cast<std::size_t>(y) * width + x, shownColumn,
                            shownLine));
        // An output pixel spans up to about two picture pixels towards the
        // scan's edges; the point lies anywhere within it.
        const double error = std::hypot(shownColumn - column, shownLine - line);
        worst = std::max(worst, error);
        EXPECT_LE(error, 2.0) << "point at column " << column << ", line " << line;
        ++checked;
    }
    EXPECT_GE(checked, 80);
    // Every 13th output pixel shows the picture pixel nearest to where the
    // mapping puts its centre (the ground map's interpolation adds up to
    // 0.05 px).
    int centres = 0;
    for (std::size_t i = 0; i < plane; i += 13) {
        const double x = static_cast<double>(i % width) + 0.5, y = static_cast<double>(i / width) + 0.5;
        double column, line, shownColumn, shownLine;
        if (!Pass().mapping.GeoToPicture(static_cast<float>(gt[3] + y * gt[5]),
                                         static_cast<float>(gt[0] + x * gt[1]), column, line,
                                         true) ||
            column < 0.6 || line < 0.6 || column > kWidth - 1.6 || line > kLines - 1.6)
            continue;
        ASSERT_TRUE(Decoded(mine, plane, i, shownColumn, shownLine)) << x << ", " << y;
        EXPECT_LE(std::fabs(shownColumn - column), 0.56) << x << ", " << y;
        EXPECT_LE(std::fabs(shownLine - line), 0.56) << x << ", " << y;
        ++centres;
    }
    EXPECT_GT(centres, 1000);

    // GDAL's warp of the same picture through the same points onto the same grid.
    const fs::path source = folder / "coded.bmp";
    CodedPicture().SaveToFile(source);
    WriteFileAtomically(SidecarPath(source), GroundControlSidecar(points));
    const fs::path theirs = folder / "gdal.tif";
    {
        TGdalRaster input(source);
        ASSERT_NE(input.dataset, nullptr);
        std::vector<std::string> arguments = {
            "-of", "GTiff", "-t_srs", "EPSG:4326", "-tps", "-r", "near", "-dstnodata", "0",
            "-te", std::to_string(gt[0]), std::to_string(gt[3] + height * gt[5]),
            std::to_string(gt[0] + width * gt[1]), std::to_string(gt[3]),
            "-ts", std::to_string(width), std::to_string(height), "-q"};
        std::vector<char*> argv;
        for (std::string& a : arguments)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        GDALWarpAppOptions* options = GDALWarpAppOptionsNew(argv.data(), nullptr);
        GDALDatasetH sources[] = {input.dataset};
        GDALDatasetH warped = GDALWarp(theirs.string().c_str(), nullptr, 1, sources, options, nullptr);
        GDALWarpAppOptionsFree(options);
        ASSERT_NE(warped, nullptr);
        GDALClose(warped);
    }
    const std::vector<std::uint8_t> gdal = TGdalRaster(theirs).Bands();
    std::vector<double> differences;
    for (std::size_t i = 0; i < plane; i += 7) {
        double c1, l1, c2, l2;
        if (Decoded(mine, plane, i, c1, l1) && Decoded(gdal, plane, i, c2, l2))
            differences.push_back(std::hypot(c1 - c2, l1 - l2));
    }
    ASSERT_GT(differences.size(), plane / 40); // the strip covers about a third of its box
    std::sort(differences.begin(), differences.end());
    const double median = differences[differences.size() / 2];
    std::cout << checked << " points within " << worst << " px; against GDAL's warp, "
              << differences.size() << " pixels: median " << median << " px\n";
    // Both take the nearest pixel, so single pixels differ by one where the
    // two placements fall on either side of a pixel edge.
    EXPECT_LE(median, 0.5);
}

// A smooth but curved placement: the lattice is refined until interpolation
// stays within the bound, and every pixel, not only the cells' middles, is.
TEST(GeoTiff, GroundMapStaysWithinItsBoundEverywhere) {
    const auto gridToGround = [](double x, double y, double& latitude, double& longitude) {
        latitude = 60.0 - y * 0.01;
        longitude = 10.0 + x * 0.01;
        return true;
    };
    const auto place = [](double latitude, double longitude, double& column, double& line) {
        column = 400.0 * std::sin((longitude - 10.0) / 3.0) + 30.0 * (60.0 - latitude);
        line = 100.0 * (60.0 - latitude) + 5.0 * std::cos(longitude);
        return column < 300; // a picture edge across the grid
    };
    const TGroundMap map = TGroundMap::Build(700, 300, gridToGround, place, 300, 400, 0.05);
    EXPECT_LE(map.MeasuredError(), 0.05);
    std::vector<float> columns(700), lines(700);
    double worst = 0;
    int outside = 0;
    for (int y = 0; y < 300; ++y) {
        map.Row(y, columns.data(), lines.data());
        for (int x = 0; x < 700; ++x) {
            double latitude, longitude, column, line;
            gridToGround(x, y, latitude, longitude);
            if (!place(latitude, longitude, column, line)) {
                outside += std::isnan(columns[static_cast<std::size_t>(x)]) ? 1 : 0;
                continue;
            }
            ASSERT_FALSE(std::isnan(columns[static_cast<std::size_t>(x)])) << x << ", " << y;
            worst = std::max(worst, std::hypot(columns[static_cast<std::size_t>(x)] - column,
                                               lines[static_cast<std::size_t>(x)] - line));
        }
    }
    EXPECT_GT(outside, 0);
    EXPECT_LE(worst, 0.06); // the bound, and float rounding

    // Its exact placements kept from the build, all, some rows or none:
    // the same numbers read.
    ASSERT_GT(map.StoredExactPixels(), 0u);
    for (const std::size_t kept : {map.StoredExactPixels() / 2, std::size_t{0}}) {
        const TGroundMap fewer = TGroundMap::Build(700, 300, gridToGround, place, 300, 400, 0.05, kept);
        EXPECT_LE(fewer.StoredExactPixels(), kept);
        std::vector<float> c(700), l(700);
        for (int y = 0; y < 300; ++y) {
            map.Row(y, columns.data(), lines.data());
            fewer.Row(y, c.data(), l.data());
            ASSERT_EQ(std::memcmp(c.data(), columns.data(), c.size() * sizeof(float)), 0) << kept << ", " << y;
            ASSERT_EQ(std::memcmp(l.data(), lines.data(), l.size() * sizeof(float)), 0) << kept << ", " << y;
        }
    }
}

// The picture as it is, with its control points inside: GDAL lists them.
TEST(GeoTiff, TiePointGeoTiffCarriesThePicturesControlPoints) {
    const fs::path folder = Scratch("geotiff-gcp");
    const std::vector<TGroundControlPoint> points = ControlPointsOfMapping(
        Pass().mapping, Pass().grid, kWidth, kLines, TGcpSpacing{50, 10});
    const fs::path tif = folder / "pass.RGB122.tif";
    WriteTiePointGeoTiff(CodedPicture(), points, {{"PRODUCT", "RGB122"}}, tif);
    TGdalRaster read(tif);
    ASSERT_NE(read.dataset, nullptr);
    EXPECT_EQ(GDALGetRasterXSize(read.dataset), kWidth);
    ASSERT_EQ(GDALGetGCPCount(read.dataset), static_cast<int>(points.size()));
    EXPECT_THAT(std::string(GDALGetGCPProjection(read.dataset)), HasSubstr("WGS 84"));
    const GDAL_GCP* gcps = GDALGetGCPs(read.dataset);
    for (std::size_t i = 0; i < points.size(); i += 7) {
        EXPECT_NEAR(gcps[i].dfGCPPixel, points[i].pixel, 1e-9);
        EXPECT_NEAR(gcps[i].dfGCPLine, points[i].line, 1e-9);
        EXPECT_NEAR(gcps[i].dfGCPX, points[i].longitude, 1e-9);
        EXPECT_NEAR(gcps[i].dfGCPY, points[i].latitude, 1e-9);
    }
    // The pixels as they are, every one, the partial tiles at the right and
    // bottom edges included (red first in the file, blue first in memory).
    const std::vector<std::uint8_t> bands = read.Bands();
    const TExtBitmap coded = CodedPicture();
    const std::size_t plane = static_cast<std::size_t>(kWidth) * kLines;
    int wrong = 0;
    for (int y = 0; y < kLines; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int b = 0; b < 3; ++b)
                wrong += bands[plane * b + static_cast<std::size_t>(y) * kWidth + x] !=
                         coded.ScanLine(y)[3 * x + 2 - b];
    EXPECT_EQ(wrong, 0);

    // An 8-bit picture: one grey band, the same pixels.
    TExtBitmap grey(kWidth, kLines, TPixelFormat::pf8bit);
    for (int y = 0; y < kLines; ++y)
        for (int x = 0; x < kWidth; ++x)
            grey.ScanLine(y)[x] = static_cast<std::uint8_t>(x * 7 + y * 3 + (x * y >> 5));
    const fs::path greyTif = folder / "pass.IR.tif";
    WriteTiePointGeoTiff(grey, points, {}, greyTif);
    TGdalRaster greyRead(greyTif);
    ASSERT_NE(greyRead.dataset, nullptr);
    ASSERT_EQ(GDALGetRasterCount(greyRead.dataset), 1);
    std::vector<std::uint8_t> values(plane);
    ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(greyRead.dataset, 1), GF_Read, 0, 0, kWidth, kLines,
                           values.data(), kWidth, kLines, GDT_Byte, 0, 0),
              CE_None);
    wrong = 0;
    for (int y = 0; y < kLines; ++y)
        for (int x = 0; x < kWidth; ++x)
            wrong += values[static_cast<std::size_t>(y) * kWidth + x] != grey.ScanLine(y)[x];
    EXPECT_EQ(wrong, 0);
}

TEST(GeoTiff, AFolderThatCannotBeWrittenOrTooFewPointsIsAnErrorAndLeavesNoFile) {
    const fs::path folder = Scratch("geotiff-missing");
    const auto points = ControlPointsOfMapping(Pass().mapping, Pass().grid, kWidth, kLines,
                                               TGcpSpacing{50, 10});
    const TGeoTiffGrid grid = MakeGeoTiffGrid(points, PlacementOf(Pass().mapping), kWidth, kLines);
    const fs::path tif = folder / "no-such-folder" / "pass.tif";
    EXPECT_THROW(WriteGeoTiff(CodedPicture(), grid, {}, tif), std::runtime_error);
    EXPECT_FALSE(fs::exists(tif));
    EXPECT_THROW(MakeGeoTiffGrid({points[0], points[1]}, PlacementOf(Pass().mapping), kWidth, kLines),
                 EGeoTiffError);
    EXPECT_THROW(WriteTiePointGeoTiff(CodedPicture(), {}, {}, folder / "a.tif"), EGeoTiffError);
    EXPECT_THROW(WriteGeoTiff(TExtBitmap(4, 4, TPixelFormat::pf32bit), grid, {}, folder / "b.tif"),
                 EGeoTiffError);
    EXPECT_TRUE(fs::is_empty(folder));
}

// Every kind of map of the real pass: a control point's ground, put on the
// map by the projection and taken back to the picture through the map's
// ground map, lands where the point is on the picture; the map's pixels show
// the product through that ground map, black beyond the pass.
TEST(MapProducts, EveryKindOfMapPlacesTheControlPointsWhereThePictureHasThem) {
    const std::vector<TGroundControlPoint> points = ControlPointsOfMapping(
        Pass().mapping, Pass().grid, kWidth, kLines, TGcpSpacing{20, 5});
    for (const TMapKind kind : {TMapKind::kEquirect, TMapKind::kMercator, TMapKind::kPolar,
                                TMapKind::kStation}) {
        SCOPED_TRACE(MapKindName(kind));
        TMapRequest request;
        request.kind = kind;
        request.station = TGroundPosition{40.0, -80.0};
        const TMapFrame frame = MakeMapFrame(request, points, PlacementOf(Pass().mapping), kWidth, kLines);
        ASSERT_GT(frame.width, 100);
        ASSERT_GT(frame.height, 100);
        // About the picture's own ground resolution at its middle, near
        // nadir (1.0 km; 3 to 4 km at the edges of the scan), not that of
        // the 200-line picture's diagonal, which runs mostly across the
        // scan: on the ground, that is, where a map far from its
        // centre stretches it (the pass lies at 10 S, far from the polar
        // map's pole and from the station): the map metres of a short
        // stretch of the picture's diagonal at its middle over its metres on
        // the ground.
        {
            const auto outline =
                PictureOutlineOnGround(points, PlacementOf(Pass().mapping), kWidth, kLines);
            const TGroundPosition& a = outline.front();
            const TGroundPosition& b = outline[outline.size() / 2];
            const double dLat = b.latitude - a.latitude, dLon = b.longitude - a.longitude;
            const double length = std::hypot(dLat, dLon);
            const double lat0 = (a.latitude + b.latitude) / 2, lon0 = (a.longitude + b.longitude) / 2;
            const double lat1 = lat0 + 0.05 * dLat / length, lon1 = lon0 + 0.05 * dLon / length;
            double x0, y0, x1, y1;
            ASSERT_TRUE(frame.projection.Forward(lat0, lon0, x0, y0));
            ASSERT_TRUE(frame.projection.Forward(lat1, lon1, x1, y1));
            constexpr double kEarthRadius = 6371008.8, kRad = std::numbers::pi / 180.0;
            const double ground =
                kEarthRadius * kRad *
                std::hypot(lat1 - lat0, (lon1 - lon0) * std::cos(kRad * (lat0 + lat1) / 2));
            const double stretch = std::hypot(x1 - x0, y1 - y0) / ground;
            EXPECT_GT(frame.step / stretch, 850.0) << "stretch " << stretch;
            EXPECT_LT(frame.step / stretch, 1150.0) << "stretch " << stretch;
        }
        std::vector<float> columns(static_cast<std::size_t>(frame.width));
        std::vector<float> lines(static_cast<std::size_t>(frame.width));
        int checked = 0;
        double worst = 0;
        for (const TGroundControlPoint& p : points) {
            double c, l;
            ASSERT_TRUE(frame.PixelOf(p.latitude, p.longitude, c, l));
            const int x = static_cast<int>(std::floor(c)), y = static_cast<int>(std::floor(l));
            if (x < 0 || y < 0 || x + 1 >= frame.width || y + 1 >= frame.height) continue;
            const double column = p.pixel - 0.5, line = p.line - 0.5;
            if (column < 1 || line < 1 || column > kWidth - 2 || line > kLines - 2) continue;
            // The four map pixels around the point, interpolated to it.
            double shownColumn = 0, shownLine = 0;
            bool all = true;
            for (int dy = 0; dy < 2; ++dy) {
                frame.map.Row(y + dy, columns.data(), lines.data());
                for (int dx = 0; dx < 2; ++dx) {
                    const double w = (dx ? c - x : 1 - (c - x)) * (dy ? l - y : 1 - (l - y));
                    const float pc = columns[static_cast<std::size_t>(x + dx)];
                    all = all && !std::isnan(pc);
                    shownColumn += w * pc;
                    shownLine += w * lines[static_cast<std::size_t>(x + dx)];
                }
            }
            ASSERT_TRUE(all) << column << ", " << line;
            const double error = std::hypot(shownColumn - column, shownLine - line);
            worst = std::max(worst, error);
            ++checked;
        }
        EXPECT_GE(checked, 80);
        // The ground map's bound and the local curvature between pixel centres.
        EXPECT_LE(worst, 0.1);

        const TExtBitmap map = RenderMap(frame, CodedPicture(), {});
        ASSERT_EQ(map.Width(), frame.width);
        std::size_t shown = 0, black = 0;
        for (int y = 0; y < frame.height; y += 3) {
            frame.map.Row(y, columns.data(), lines.data());
            for (int x = 0; x < frame.width; x += 3) {
                const std::uint8_t* px = map.ScanLine(y) + 3 * x;
                const bool on = !std::isnan(columns[static_cast<std::size_t>(x)]) &&
                                columns[static_cast<std::size_t>(x)] >= 0 &&
                                lines[static_cast<std::size_t>(x)] >= 0 &&
                                columns[static_cast<std::size_t>(x)] <= kWidth - 1 &&
                                lines[static_cast<std::size_t>(x)] <= kLines - 1;
                if (!on && (columns[static_cast<std::size_t>(x)] < -0.5f ||
                            std::isnan(columns[static_cast<std::size_t>(x)]))) {
                    black += px[0] == 0 && px[1] == 0 && px[2] == 0;
                    continue;
                }
                if (!on) continue;
                ++shown;
            }
        }
        EXPECT_GT(shown, 1000u);
        EXPECT_GT(black, 1000u);
    }
}

// The ground map (its exactly placed cells too) and the map drawn through
// it are the same bytes on one thread as on several.
TEST(MapProducts, TheMapIsTheSameWhateverTheNumberOfThreads) {
    const auto points = ControlPointsOfMapping(Pass().mapping, Pass().grid, kWidth, kLines,
                                               TGcpSpacing{50, 10});
    const TExtBitmap picture = CodedPicture();
    struct TMade {
        std::vector<float> columns, lines;
        TExtBitmap map;
    };
    const auto make = [&](int threads) {
        SetParallelRowsThreads(threads);
        TMapRequest request;
        request.kind = TMapKind::kPolar;
        const TMapFrame frame = MakeMapFrame(request, points, PlacementOf(Pass().mapping), kWidth, kLines);
        TMade made;
        made.columns.resize(static_cast<std::size_t>(frame.width) * frame.height);
        made.lines.resize(made.columns.size());
        for (int y = 0; y < frame.height; ++y)
            frame.map.Row(y, &made.columns[static_cast<std::size_t>(y) * frame.width],
                          &made.lines[static_cast<std::size_t>(y) * frame.width]);
        RenderMap(frame, picture, {}, made.map);
        SetParallelRowsThreads(0);
        return made;
    };
    const TMade one = make(1), several = make(5);
    ASSERT_EQ(one.columns.size(), several.columns.size());
    // Bit for bit, NaN where nothing is shown.
    EXPECT_EQ(std::memcmp(one.columns.data(), several.columns.data(), one.columns.size() * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(one.lines.data(), several.lines.data(), one.lines.size() * sizeof(float)), 0);
    ASSERT_EQ(one.map.Height(), several.map.Height());
    EXPECT_TRUE(std::equal(one.map.Pixels().begin(), one.map.Pixels().end(), several.map.Pixels().begin()));
}

// A mosaic's cancel acts while its map is made, row by row, not only
// between its passes (a long pass's map ran on to its end): asked before
// every row, it stops the map within a row of each thread once it says so,
// with nothing made; a cancel that never comes leaves the same map.
TEST(Mosaic, ACancelStopsTheMapWithinItsRows) {
    const auto points = ControlPointsOfMapping(Pass().mapping, Pass().grid, kWidth, kLines,
                                               TGcpSpacing{50, 10});
    const TExtBitmap picture = CodedPicture();
    std::vector<TMosaicPass> passes(2);
    for (std::size_t p = 0; p < passes.size(); ++p) {
        passes[p].name = "pass " + std::to_string(p);
        passes[p].product = &picture;
        passes[p].points = points;
        passes[p].place = PlacementOf(Pass().mapping);
        passes[p].time = static_cast<double>(p);
    }
    SetParallelRowsThreads(4);
    const TMosaic whole = MakeMosaic(passes, {}, {});
    std::atomic<int> asked{0};
    const TMosaic unstopped = MakeMosaic(passes, {}, {}, [&] {
        ++asked;
        return false;
    });
    EXPECT_TRUE(std::equal(whole.picture.Pixels().begin(), whole.picture.Pixels().end(),
                           unstopped.picture.Pixels().begin()));
    EXPECT_GE(asked.load(), whole.frame.height);
    // Once each pass's ground map is made and 20 rows are under way.
    const int stopAt = static_cast<int>(passes.size()) + 20;
    std::atomic<int> calls{0};
    EXPECT_THROW(MakeMosaic(passes, {}, {}, [&] { return ++calls >= stopAt; }), EMosaicCancelled);
    EXPECT_LT(calls.load(), stopAt + 4);
    SetParallelRowsThreads(0);
}

// The cylindrical maps work out each row's latitude and each column's
// longitude once: their ground maps are the very numbers the whole
// inverse projection of every grid point gives.
TEST(MapProducts, ACylindricalMapsGroundIsThatOfItsWholeInverse) {
    const auto points = ControlPointsOfMapping(Pass().mapping, Pass().grid, kWidth, kLines,
                                               TGcpSpacing{50, 10});
    for (const TMapKind kind : {TMapKind::kEquirect, TMapKind::kMercator}) {
        SCOPED_TRACE(MapKindName(kind));
        TMapRequest request;
        request.kind = kind;
        const TMapFrame frame = MakeMapFrame(request, points, PlacementOf(Pass().mapping), kWidth, kLines);
        const TGroundMap whole = TGroundMap::Build(
            frame.width, frame.height,
            [&](double x, double y, double& latitude, double& longitude) {
                return frame.projection.Inverse(frame.left + (x + 0.5) * frame.step,
                                                frame.top - (y + 0.5) * frame.step, latitude, longitude);
            },
            PlacementOf(Pass().mapping), kWidth, kLines);
        ASSERT_EQ(whole.Cell(), frame.map.Cell());
        std::vector<float> a(static_cast<std::size_t>(frame.width)), b(a.size()), c(a.size()), d(a.size());
        std::size_t shown = 0;
        for (int y = 0; y < frame.height; ++y) {
            frame.map.Row(y, a.data(), b.data());
            whole.Row(y, c.data(), d.data());
            ASSERT_EQ(std::memcmp(a.data(), c.data(), a.size() * sizeof(float)), 0) << y;
            ASSERT_EQ(std::memcmp(b.data(), d.data(), b.size() * sizeof(float)), 0) << y;
            shown += static_cast<std::size_t>(std::count_if(a.begin(), a.end(), [](float v) { return !std::isnan(v); }));
        }
        EXPECT_GT(shown, static_cast<std::size_t>(frame.width) * frame.height / 4);
    }
}

// The setting MapArea as a station writes it, and what it refuses.
TEST(MapProducts, TheMapAreaSettingReadsFourDegreesAndRefusesTheRest) {
    struct TCase {
        const char* text;
        bool valid;
        TMapArea area;
        const char* why; // in the message when refused
    };
    const TCase cases[] = {
        {"45 55 5 15", true, {45, 55, 5, 15}, ""},
        {"45,55,5,15", true, {45, 55, 5, 15}, ""},
        {" -10, 10  170 -170 ", true, {-10, 10, 170, -170}, ""}, // across 180 degrees
        {"-90 -60 -180 180", true, {-90, -60, -180, 180}, ""},
        {"55 45 5 15", false, {}, "south < north"},
        {"45 45 5 15", false, {}, "south < north"},
        {"45 95 5 15", false, {}, "south < north"},
        {"45 55 190 15", false, {}, "from -180 to 180"},
        {"45 55 10 10", false, {}, "not equal"},
        {"45 55 5", false, {}, "four numbers"},
        {"45 55 5 15 20", false, {}, "four numbers"},
        {"45N 55N 5E 15E", false, {}, "four numbers"},
        {"nan 55 5 15", false, {}, "four numbers"},
        {"45,5 55 5 15", false, {}, "four numbers"},     // a decimal comma splits the number
        {"+45 5.5e1 5 15", true, {45, 55, 5, 15}, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            const std::optional<TMapArea> area = MapAreaOfSetting(c.text);
            ASSERT_TRUE(c.valid);
            ASSERT_TRUE(area.has_value());
            EXPECT_EQ(area->south, c.area.south);
            EXPECT_EQ(area->north, c.area.north);
            EXPECT_EQ(area->west, c.area.west);
            EXPECT_EQ(area->east, c.area.east);
        } catch (const EMapError& e) {
            EXPECT_FALSE(c.valid) << e.what();
            EXPECT_THAT(e.what(), HasSubstr(c.why));
            EXPECT_THAT(e.what(), HasSubstr(c.text));
        }
    }
    EXPECT_FALSE(MapAreaOfSetting("").has_value());
    EXPECT_FALSE(MapAreaOfSetting("  ").has_value());
    EXPECT_EQ(MapResolutionOfSetting(""), 0.0);
    EXPECT_EQ(MapResolutionOfSetting("2500"), 2500.0);
    EXPECT_THROW(MapResolutionOfSetting("2 km"), EMapError);
    EXPECT_THROW(MapResolutionOfSetting("fine"), EMapError);
    EXPECT_THROW(MapResolutionOfSetting("inf"), EMapError);
    EXPECT_EQ(MapResolutionOfSetting(" 1500.5 "), 1500.5);
}

// A fixed area is the map whole, corners where the projection puts the
// area's, the pass on it where the pass is; an area the pass does not reach,
// or one the projection cannot show, is refused before any picture is made.
TEST(MapProducts, AFixedAreaIsMappedWholeAndOneThePassMissesIsRefused) {
    const auto points = ControlPointsOfMapping(Pass().mapping, Pass().grid, kWidth, kLines,
                                               TGcpSpacing{50, 10});
    const TGroundControlPoint& middle = points[points.size() / 2];
    // The picture position a map's ground map gives at the middle point.
    const auto pictureAtMiddle = [&](const TMapFrame& frame, float& column, float& line) {
        double c, l;
        ASSERT_TRUE(frame.PixelOf(middle.latitude, middle.longitude, c, l));
        std::vector<float> columns(static_cast<std::size_t>(frame.width)), lines(columns.size());
        frame.map.Row(static_cast<int>(std::lround(l)), columns.data(), lines.data());
        const auto x = static_cast<std::size_t>(std::lround(c));
        column = columns[x];
        line = lines[x];
    };
    // Two degrees about the middle of the pass, and a box that reaches
    // only a sliver of it at one corner... and one far from it.
    const TMapArea around{middle.latitude - 2, middle.latitude + 2, middle.longitude - 3,
                          middle.longitude + 3};
    for (const TMapKind kind : {TMapKind::kEquirect, TMapKind::kMercator, TMapKind::kPolar}) {
        SCOPED_TRACE(MapKindName(kind));
        TMapRequest request;
        request.kind = kind;
        request.area = around;
        const TMapFrame frame = MakeMapFrame(request, points, PlacementOf(Pass().mapping), kWidth, kLines);
        // Every corner of the area on the map, within a pixel of its edge
        // where the projection keeps the area's edges straight.
        for (const double latitude : {around.south, around.north})
            for (const double longitude : {around.west, around.east}) {
                double c, l;
                ASSERT_TRUE(frame.PixelOf(latitude, longitude, c, l));
                EXPECT_GE(c, -0.5 - 1e-6);
                EXPECT_GE(l, -0.5 - 1e-6);
                EXPECT_LE(c, frame.width - 0.5 + 1e-6);
                EXPECT_LE(l, frame.height - 0.5 + 1e-6);
                if (kind != TMapKind::kPolar) {
                    EXPECT_LT(std::min(c + 0.5, frame.width - 0.5 - c), 1.0);
                    EXPECT_LT(std::min(l + 0.5, frame.height - 0.5 - l), 1.0);
                }
            }
        // The middle point of the pass shown where the picture has it.
        float column = NAN, line = NAN;
        pictureAtMiddle(frame, column, line);
        EXPECT_NEAR(column, middle.pixel - 0.5, 3.0);
        EXPECT_NEAR(line, middle.line - 0.5, 3.0);
    }

    // Areas about the date line and round the whole globe: centred on their
    // own middle meridian (180 degrees and 0), as wide as they are.
    const struct {
        TMapArea area;
        double middle;
        double degreesWide;
    } wide[] = {{{-10, 10, 170, -170}, 180.0, 20.0}, {{-60, -30, -180, 180}, 0.0, 360.0}};
    for (const auto& row : wide) {
        TMapRequest request;
        request.kind = TMapKind::kEquirect;
        request.area = row.area;
        const TMapFrame frame = MakeMapGeometry(
            request, {PictureOutlineOnGround(points, PlacementOf(Pass().mapping), kWidth, kLines)},
            PictureSpacingOnGround(points, PlacementOf(Pass().mapping), kWidth, kLines));
        double c, l;
        ASSERT_TRUE(frame.PixelOf(0.5 * (row.area.south + row.area.north), row.middle, c, l));
        EXPECT_NEAR(c, 0.5 * (frame.width - 1), 1.0) << row.middle;
        EXPECT_NEAR(frame.width * frame.step, kWgs84.a * row.degreesWide * std::numbers::pi / 180.0, frame.step);
    }
    // A coarse map of a wide area, whose ground map's cells are larger than
    // the 200-line pass: the pass shows where the picture has it, on every
    // kind of map.
    for (const TMapKind kind : {TMapKind::kEquirect, TMapKind::kMercator, TMapKind::kPolar}) {
        SCOPED_TRACE(MapKindName(kind));
        TMapRequest request;
        request.kind = kind;
        request.area = TMapArea{middle.latitude - 15,
                                middle.latitude + 15,
                                middle.longitude - 25,
                                middle.longitude + 25};
        request.metresPerPixel = 50000;
        const TMapFrame frame =
            MakeMapFrame(request, points, PlacementOf(Pass().mapping), kWidth, kLines);
        float column = NAN, line = NAN;
        pictureAtMiddle(frame, column, line);
        // Within a map pixel (50 km: some 50 picture pixels) of the middle.
        EXPECT_NEAR(column, middle.pixel - 0.5, 60.0);
        EXPECT_NEAR(line, middle.line - 0.5, 60.0);
    }
    // An area the long way round from just east of the pass to just west
    // of it: its map's own 180 degrees runs through the pass, whose picture
    // keeps the resolution it has on a map about itself.
    for (const TMapKind kind : {TMapKind::kEquirect, TMapKind::kMercator}) {
        SCOPED_TRACE(MapKindName(kind));
        const auto outline =
            PictureOutlineOnGround(points, PlacementOf(Pass().mapping), kWidth, kLines);
        TMapRequest request;
        request.kind = kind;
        request.area = around;
        const TPictureSpacing spacing =
            PictureSpacingOnGround(points, PlacementOf(Pass().mapping), kWidth, kLines);
        const double own = MakeMapGeometry(request, {outline}, spacing).step;
        request.area =
            TMapArea{around.south, around.north, middle.longitude + 1, middle.longitude - 1};
        const TMapFrame behind = MakeMapGeometry(request, {outline}, spacing);
        EXPECT_NEAR(behind.step, own, 1e-6 * own);
        double c, l;
        ASSERT_TRUE(behind.PixelOf(middle.latitude, middle.longitude + 180.0, c, l));
        EXPECT_NEAR(c, 0.5 * (behind.width - 1), 1.0);
    }

    const struct {
        TMapKind kind;
        TMapArea area;
        const char* why;
    } refused[] = {
        {TMapKind::kMercator, {-40, -30, 100, 110}, "the pass does not cover the map area"},
        {TMapKind::kEquirect, {middle.latitude + 15, middle.latitude + 20, middle.longitude - 3,
                               middle.longitude + 3},
         "the pass does not cover the map area"},
        {TMapKind::kMercator, {60, 90, -10, 30}, "does not lie wholly on the Mercator map"},
        {TMapKind::kPolar, {-90, 90, -10, 30}, "does not lie wholly on the north polar stereographic map"},
    };
    for (const auto& row : refused) {
        SCOPED_TRACE(row.why);
        TMapRequest request;
        request.kind = row.kind;
        request.area = row.area;
        try {
            MakeMapFrame(request, points, PlacementOf(Pass().mapping), kWidth, kLines);
            ADD_FAILURE() << "a map was made";
        } catch (const EMapError& e) {
            EXPECT_THAT(e.what(), HasSubstr(row.why));
        }
    }
}

// Lake shores on a map: drawn through the map's projection in the outline
// colour; sea coasts are not (the country outlines carry them).
TEST(MapProducts, LakeShoresAreDrawnWhereTheMapPutsThem) {
    const auto points = ControlPointsOfMapping(Pass().mapping, Pass().grid, kWidth, kLines,
                                               TGcpSpacing{50, 10});
    const TMapFrame frame = MakeMapFrame({}, points, PlacementOf(Pass().mapping), kWidth, kLines);
    const TGroundControlPoint& middle = points[points.size() / 2];
    const auto at = [&](double dLatitude, double dLongitude) {
        return TGeoPoint{static_cast<float>(middle.latitude + dLatitude),
                         static_cast<float>(middle.longitude + dLongitude)};
    };
    TCoastline shores;
    for (const TShoreKind kind : {TShoreKind::LakeShore, TShoreKind::SeaCoast}) {
        TCoastRing ring;
        ring.kind = kind;
        const double d = kind == TShoreKind::LakeShore ? 0.0 : 0.3;
        ring.points = {at(d, 0), at(d + 0.1, 0.2), at(d, 0.4), at(d, 0)};
        ring.south = ring.points[0].latitude;
        ring.north = ring.points[1].latitude;
        ring.west = ring.points[0].longitude;
        ring.east = ring.points[2].longitude;
        shores.rings.push_back(ring);
    }
    // The calls of the canvas the drawing made, kept when it ends.
    struct TKeptCanvas : TRecordingCanvas {
        explicit TKeptCanvas(std::vector<std::string>& keep) : keep_(keep) {}
        ~TKeptCanvas() override { keep_ = calls; }
        std::vector<std::string>& keep_;
    };
    struct TFactory : CanvasFactory {
        std::unique_ptr<Canvas> CanvasFor(TCanvasTarget) override {
            ++made;
            return std::make_unique<TKeptCanvas>(calls);
        }
        int made = 0;
        std::vector<std::string> calls;
    } factory;
    TExtBitmap map(frame.width, frame.height, TPixelFormat::pf24bit);
    TMapDrawing drawing;
    drawing.lakes = &shores;
    drawing.outlineColour = {0, 255, 255};
    drawing.canvases = &factory;
    DrawOnMap(map, frame, drawing);
    ASSERT_EQ(factory.made, 1);
    std::string expected = "[0,255,255 w1] polyline 4:";
    for (const TGeoPoint& p : shores.rings[0].points) {
        double c, l;
        ASSERT_TRUE(frame.PixelOf(p.latitude, p.longitude, c, l));
        expected += " " + std::to_string(std::lround(c)) + "," + std::to_string(std::lround(l));
    }
    std::vector<std::string> drawn;
    for (const std::string& call : factory.calls)
        if (call.starts_with("[0,255,255")) drawn.push_back(call);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0], expected);
}

// On a fine map the grid's samples (every 0.1 degree) lie a hundred pixels
// apart: its lines still run to the map's edges, and are labelled there.
TEST(MapProducts, GridLinesOfAFineMapReachItsEdgesAndAreLabelledThere) {
    const auto points = ControlPointsOfMapping(Pass().mapping, Pass().grid, kWidth, kLines,
                                               TGcpSpacing{50, 10});
    TMapRequest request;
    request.kind = TMapKind::kEquirect;
    request.area = TMapArea{49.5, 50.5, 9.5, 10.5};
    request.metresPerPixel = 100;
    const TMapFrame frame = MakeMapGeometry(
        request, {PictureOutlineOnGround(points, PlacementOf(Pass().mapping), kWidth, kLines)},
        PictureSpacingOnGround(points, PlacementOf(Pass().mapping), kWidth, kLines));
    ASSERT_GT(frame.width, 700);
    struct TKeptCanvas : TRecordingCanvas {
        explicit TKeptCanvas(std::vector<std::string>& keep) : keep_(keep) {}
        ~TKeptCanvas() override { keep_ = calls; }
        std::vector<std::string>& keep_;
    };
    struct TFactory : CanvasFactory {
        std::unique_ptr<Canvas> CanvasFor(TCanvasTarget) override {
            return std::make_unique<TKeptCanvas>(calls);
        }
        std::vector<std::string> calls;
    } factory;
    TExtBitmap map(frame.width, frame.height, TPixelFormat::pf24bit);
    TMapDrawing drawing;
    drawing.canvases = &factory;
    DrawOnMap(map, frame, drawing);
    // The parallel from the left edge to the right, the meridian from the
    // bottom to the top, each through the middle of the map.
    double c, l;
    ASSERT_TRUE(frame.PixelOf(50.0, 10.0, c, l));
    const std::string middle = std::to_string(std::lround(c)) + "," + std::to_string(std::lround(l));
    bool parallel = false, meridian = false, north = false, east = false;
    for (const std::string& call : factory.calls) {
        if (call.find("polyline") != std::string::npos) {
            parallel = parallel || (call.find(": 0," + std::to_string(std::lround(l))) != std::string::npos &&
                                    call.ends_with(" " + std::to_string(frame.width - 1) + "," +
                                                   std::to_string(std::lround(l))));
            meridian = meridian ||
                       (call.find(": " + std::to_string(std::lround(c)) + "," + std::to_string(frame.height - 1)) !=
                            std::string::npos &&
                        call.ends_with(" " + std::to_string(std::lround(c)) + ",0"));
        }
        north = north || (call.find("text 3,") != std::string::npos && call.ends_with(" 50N"));
        east = east || call.ends_with(" 10E");
    }
    EXPECT_TRUE(parallel) << middle;
    EXPECT_TRUE(meridian) << middle;
    EXPECT_TRUE(north);
    EXPECT_TRUE(east);
}

TEST(MapProducts, AStationMapWithoutAStationAndAnAbsurdResolutionAreRefusedWithTheLimit) {
    const auto points = ControlPointsOfMapping(Pass().mapping, Pass().grid, kWidth, kLines,
                                               TGcpSpacing{50, 10});
    TMapRequest request;
    request.kind = TMapKind::kStation;
    try {
        MakeMapFrame(request, points, PlacementOf(Pass().mapping), kWidth, kLines);
        ADD_FAILURE() << "a station map without a station";
    } catch (const EMapError& e) {
        EXPECT_THAT(e.what(), HasSubstr("StationPosition"));
    }
    request.kind = TMapKind::kMercator;
    for (const double metres : {1.0, 1e6}) {
        request.metresPerPixel = metres;
        try {
            MakeMapFrame(request, points, PlacementOf(Pass().mapping), kWidth, kLines);
            ADD_FAILURE() << metres << " m";
        } catch (const EMapError& e) {
            EXPECT_THAT(e.what(), HasSubstr("outside 100 to 50000 m")) << metres;
        }
    }
}

} // namespace
} // namespace kestrava
