// SPDX-License-Identifier: GPL-3.0-or-later
// Georeferenced products, read back through GDAL (never through our own
// reader): the sidecar's control points as GDAL sees them, and end to end,
// products of simulated passes whose control points put the simulator's
// ground points where the simulator drew them.

#include "app/georef/GeoTiff.h"
#include "geo/GroundControl.h"
#include "imaging/ExtBitmap.h"
#include "imaging/JpegWriter.h"
#include "platform/FileIO.h"
#include "tools/simulate/LandMask.h"
#include "tests/support/RunProgram.h"
#include "tests/support/Csv.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gdal.h>
#include <gdal_alg.h>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <mutex>
#include <numbers>
#include <ogr_srs_api.h>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace kestrava;

namespace {

fs::path GeoTiffPath(const fs::path& product) {
    return fs::path(product).replace_extension(".tif");
}

fs::path Scratch(const std::string& name) {
    const char* root = std::getenv("KESTRAVA_TEST_TMP");
    auto folder = fs::path(root ? root : "/tmp") / ("georef-run-" + name);
    fs::remove_all(folder);
    fs::create_directories(folder / "config" / "Quarrix");
    return folder;
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

struct TGdalOpen {
    explicit TGdalOpen(const fs::path& path) {
        GDALAllRegister();
        dataset = GDALOpen(path.string().c_str(), GA_ReadOnly);
    }
    ~TGdalOpen() {
        if (dataset) GDALClose(dataset);
    }
    TGdalOpen(const TGdalOpen&) = delete;
    TGdalOpen& operator=(const TGdalOpen&) = delete;
    GDALDatasetH dataset = nullptr;
};

// The GCP reference system is EPSG:4326 with longitude as X.
void ExpectWgs84LongitudeFirst(OGRSpatialReferenceH srs) {
    ASSERT_NE(srs, nullptr);
    EXPECT_TRUE(OSRIsGeographic(srs));
    const char* code = OSRGetAuthorityCode(srs, nullptr);
    ASSERT_NE(code, nullptr);
    EXPECT_STREQ(code, "4326");
    int count = 0;
    const int* axes = OSRGetDataAxisToSRSAxisMapping(srs, &count);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(axes[0], 2) << "X is the second axis of EPSG:4326, the longitude";
    EXPECT_EQ(axes[1], 1);
}

} // namespace

// --- The sidecar as GDAL reads it -------------------------------------------

TEST(GcpSidecar, GdalReadsTheControlPointsOfBmpAndJpegProducts) {
    const fs::path scratch = Scratch("sidecar");
    const auto point = [](double pixel, double line, double longitude, double latitude) {
        TGroundControlPoint p;
        p.pixel = pixel;
        p.line = line;
        p.longitude = longitude;
        p.latitude = latitude;
        return p;
    };
    const std::vector<TGroundControlPoint> points = {point(0.5, 0.5, 9.25, 51.5),
                                                     point(63.5, 0.5, 12.0, 51.25),
                                                     point(0.5, 39.5, 8.75, 49.0),
                                                     point(63.5, 39.5, 11.5, 48.75),
                                                     point(32.0, 20.0, -179.875, -12.5)};
    TExtBitmap picture(64, 40, TPixelFormat::pf24bit);
    for (const bool jpeg : {false, true}) {
        SCOPED_TRACE(jpeg ? "jpeg" : "bmp");
        const fs::path product = scratch / (jpeg ? "p.RGB122.jpg" : "p.RGB122.bmp");
        if (jpeg)
            SaveJpeg(picture, product.string(), 90, "", false);
        else
            picture.SaveToFile(product);
        WriteFileAtomically(SidecarPath(product), GroundControlSidecar(points));
        EXPECT_TRUE(fs::exists(scratch / (product.filename().string() + ".aux.xml")));

        TGdalOpen open(product);
        ASSERT_NE(open.dataset, nullptr);
        ASSERT_EQ(GDALGetGCPCount(open.dataset), static_cast<int>(points.size()));
        const GDAL_GCP* gcps = GDALGetGCPs(open.dataset);
        for (std::size_t i = 0; i < points.size(); ++i) {
            EXPECT_NEAR(gcps[i].dfGCPPixel, points[i].pixel, 1e-4);
            EXPECT_NEAR(gcps[i].dfGCPLine, points[i].line, 1e-4);
            EXPECT_NEAR(gcps[i].dfGCPX, points[i].longitude, 1e-8);
            EXPECT_NEAR(gcps[i].dfGCPY, points[i].latitude, 1e-8);
        }
        ExpectWgs84LongitudeFirst(GDALGetGCPSpatialRef(open.dataset));
    }
}

// --- End to end on simulated passes -----------------------------------------

namespace {

constexpr int kLines = 800;

using test::SplitCsv;

struct TTruth {
    double latitude = 0, longitude = 0;
    double column = 0, correctedColumn = 0, line = 0; // as displayed; whole numbers are centres
};

std::vector<TTruth> ReadTruth(const fs::path& csv) {
    std::istringstream in(ReadText(csv));
    std::string line;
    std::getline(in, line);
    const std::vector<std::string> header = SplitCsv(line);
    std::vector<TTruth> truth;
    while (std::getline(in, line)) {
        const std::vector<std::string> fields = SplitCsv(line);
        std::map<std::string, std::string> row;
        for (std::size_t i = 0; i < header.size() && i < fields.size(); ++i)
            row[header[i]] = fields[i];
        if (row["on_picture"] != "1" || row["corrected_display_column"].empty()) continue;
        truth.push_back({std::stod(row["latitude"]),
                         std::stod(row["longitude"]),
                         std::stod(row["display_column"]),
                         std::stod(row["corrected_display_column"]),
                         std::stod(row["display_line"])});
    }
    return truth;
}

struct TSimulated {
    fs::path channel, keps;
    std::vector<TTruth> truth;
};

// A pass and where a lattice of ground points (every half degree) lies on it.
TSimulated Simulate(const fs::path& scratch, const std::vector<std::string>& extra) {
    fs::create_directories(scratch);
    const fs::path points = scratch / "points.txt";
    {
        std::ofstream out(points);
        for (double latitude = 30; latitude <= 70; latitude += 0.5)
            for (double longitude = -20; longitude <= 40; longitude += 0.5)
                out << latitude << ' ' << longitude << '\n';
    }
    std::vector<std::string> arguments = {"--tle",
                                          std::string(KESTRAVA_SOURCE_DIR) +
                                              "/data/sample/keps-summer/weather.txt",
                                          "--lines",
                                          std::to_string(kLines),
                                          "--clouds",
                                          "0.2",
                                          "--out",
                                          (scratch / "pass").string(),
                                          "--truth",
                                          points.string(),
                                          "--truth-out",
                                          (scratch / "truth.csv").string(),
                                          "--threads",
                                          "4"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const auto run =
        test::RunProgram(std::string(KESTRAVA_PROGRAM_DIR) + "/kestrava-simulate", arguments);
    EXPECT_EQ(run.status, 0) << run.output;
    TSimulated pass;
    for (const auto& entry : fs::directory_iterator(scratch / "pass"))
        if (entry.path().string().ends_with("_64.bmp")) pass.channel = entry.path();
    pass.keps = scratch / "pass" / "keps";
    pass.truth = ReadTruth(scratch / "truth.csv");
    return pass;
}

test::TProgramRun RunKestrava(const fs::path& scratch,
                              const std::string& settings,
                              const std::vector<std::string>& arguments) {
    std::ofstream(scratch / "config" / "Quarrix" / "kestrava.ini") << "[General]\n" << settings;
    return test::RunProgram(
        std::string(KESTRAVA_PROGRAM_DIR) + "/kestrava",
        arguments,
        {},
        "-u DISPLAY -u WAYLAND_DISPLAY HOME=" + test::ShellQuote(scratch.string()) +
            " XDG_CONFIG_HOME=" + test::ShellQuote((scratch / "config").string()));
}

struct TErrors {
    std::size_t count = 0;
    double p95 = 0, largest = 0;
};

TErrors Summarise(std::vector<double> errors) {
    TErrors summary;
    summary.count = errors.size();
    if (errors.empty()) return summary;
    std::sort(errors.begin(), errors.end());
    summary.p95 = errors[static_cast<std::size_t>(0.95 * static_cast<double>(errors.size() - 1))];
    summary.largest = errors.back();
    return summary;
}

// The product's control points as GDAL reads them, turned by GDAL's own
// thin-plate spline into the picture positions of the simulator's ground
// points: their distance from where the simulator put them.
TErrors
ControlPointErrors(const fs::path& product, const std::vector<TTruth>& truth, bool corrected) {
    TGdalOpen open(product);
    EXPECT_NE(open.dataset, nullptr) << product;
    if (!open.dataset) return {};
    const int count = GDALGetGCPCount(open.dataset);
    EXPECT_GT(count, 20) << product;
    if (count < 3) return {};
    ExpectWgs84LongitudeFirst(GDALGetGCPSpatialRef(open.dataset));
    const int width = GDALGetRasterXSize(open.dataset);
    const int height = GDALGetRasterYSize(open.dataset);
    void* spline = GDALCreateTPSTransformer(count, GDALGetGCPs(open.dataset), FALSE);
    EXPECT_NE(spline, nullptr);
    if (!spline) return {};
    std::vector<double> errors;
    for (const TTruth& point : truth) {
        const double column = corrected ? point.correctedColumn : point.column;
        if (column < 0 || column > width - 1 || point.line < 0 || point.line > height - 1) continue;
        double x = point.longitude, y = point.latitude, z = 0;
        int ok = 0;
        GDALTPSTransform(spline, TRUE, 1, &x, &y, &z, &ok);
        if (!ok) {
            errors.push_back(1e9);
            continue;
        }
        errors.push_back(std::hypot(x - (column + 0.5), y - (point.line + 0.5)));
    }
    GDALDestroyTPSTransformer(spline);
    return Summarise(errors);
}

std::vector<TGroundControlPoint> ControlPointsOf(const fs::path& product) {
    TGdalOpen open(product);
    std::vector<TGroundControlPoint> points;
    if (!open.dataset) return points;
    const GDAL_GCP* gcps = GDALGetGCPs(open.dataset);
    for (int i = 0; i < GDALGetGCPCount(open.dataset); ++i) {
        TGroundControlPoint point;
        point.pixel = gcps[i].dfGCPPixel;
        point.line = gcps[i].dfGCPLine;
        point.longitude = gcps[i].dfGCPX;
        point.latitude = gcps[i].dfGCPY;
        points.push_back(point);
    }
    return points;
}

// Blue the low byte of the column, red of the line, green their high bits
// (column in the low half); pixel (0, 0) is left out of the checks.
TExtBitmap CodedPicture(int width, int height) {
    TExtBitmap picture(width, height, TPixelFormat::pf24bit);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = picture.ScanLine(y) + 3 * x;
            p[0] = static_cast<std::uint8_t>(x & 255);
            p[1] = static_cast<std::uint8_t>((x >> 8) | ((y >> 8) << 4));
            p[2] = static_cast<std::uint8_t>(y & 255);
        }
    return picture;
}

std::array<double, 6> GeoTransformOf(GDALDatasetH dataset) {
    std::array<double, 6> gt{};
    EXPECT_EQ(GDALGetGeoTransform(dataset, gt.data()), CE_None);
    return gt;
}

// The program's GeoTIFF: WGS 84, north up, on the grid that the product's own
// control points give; and a picture whose pixels tell their column and line,
// warped from the same points, shows at each simulated ground point the pixel
// the simulator put it on. Its edges are the picture's outline through the
// points.
void CheckGeoTiff(const fs::path& product,
                  const std::vector<TTruth>& truth,
                  bool corrected,
                  const fs::path& scratch) {
    const fs::path tif = GeoTiffPath(product);
    TGdalOpen written(tif);
    ASSERT_NE(written.dataset, nullptr) << tif;
    EXPECT_STREQ(GDALGetDriverShortName(GDALGetDatasetDriver(written.dataset)), "GTiff");
    const OGRSpatialReferenceH srs = GDALGetSpatialRef(written.dataset);
    ASSERT_NE(srs, nullptr);
    EXPECT_TRUE(OSRIsGeographic(srs));
    EXPECT_STREQ(OSRGetAuthorityCode(srs, nullptr), "4326");
    const std::array<double, 6> gt = GeoTransformOf(written.dataset);
    EXPECT_EQ(gt[2], 0.0);
    EXPECT_EQ(gt[4], 0.0);
    EXPECT_LT(gt[5], 0.0);
    const int columns = GDALGetRasterXSize(written.dataset);
    const int rows = GDALGetRasterYSize(written.dataset);

    const std::vector<TGroundControlPoint> points = ControlPointsOf(product);
    ASSERT_GT(points.size(), 20u);
    TGdalOpen source(product);
    const int width = GDALGetRasterXSize(source.dataset);
    const int height = GDALGetRasterYSize(source.dataset);
    const fs::path codedFile = scratch / "coded.tif";
    {
        // The picture's positions from GDAL's thin-plate spline through the
        // sidecar's points, on the grid those points give.
        std::vector<GDAL_GCP> gcps(points.size());
        for (std::size_t i = 0; i < points.size(); ++i)
            gcps[i] = {const_cast<char*>(""), const_cast<char*>(""), points[i].pixel,
                       points[i].line, points[i].longitude, points[i].latitude, 0};
        void* spline = GDALCreateTPSTransformer(static_cast<int>(gcps.size()), gcps.data(), FALSE);
        ASSERT_NE(spline, nullptr);
        std::mutex splineUse;
        const TGeoTiffGrid grid = MakeGeoTiffGrid(
            points, [&](double latitude, double longitude, double& column, double& line) {
                double x = longitude, y = latitude, z = 0;
                int ok = 0;
                const std::lock_guard<std::mutex> hold(splineUse);
                GDALTPSTransform(spline, TRUE, 1, &x, &y, &z, &ok);
                column = x - 0.5;
                line = y - 0.5;
                return ok != 0;
            },
            width, height);
        WriteGeoTiff(CodedPicture(width, height), grid, {}, codedFile, TResampling::kNearest);
        GDALDestroyTPSTransformer(spline);
    }
    TGdalOpen coded(codedFile);
    ASSERT_NE(coded.dataset, nullptr);
    const std::array<double, 6> codedGt = GeoTransformOf(coded.dataset);
    // The same grid, but for the sidecar's rounding of the points, and the
    // outline and the picture's spacing at its middle traced through the
    // spline instead of the program's mapping (a step within 1e-4 of it, a
    // fraction of a pixel across the grid).
    EXPECT_NEAR(codedGt[0], gt[0], 1.5 * gt[1]);
    EXPECT_NEAR(codedGt[3], gt[3], -1.5 * gt[5]);
    EXPECT_NEAR(codedGt[1], gt[1], 1e-4 * gt[1]);
    EXPECT_NEAR(codedGt[5], gt[5], -1e-4 * gt[5]);
    EXPECT_NEAR(GDALGetRasterXSize(coded.dataset), columns, 2);
    EXPECT_NEAR(GDALGetRasterYSize(coded.dataset), rows, 2);

    const auto read = [&](int band, int x, int y) {
        std::uint8_t value = 0;
        if (GDALRasterIO(GDALGetRasterBand(coded.dataset, band),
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
    std::vector<double> errors;
    for (const TTruth& point : truth) {
        const double column = corrected ? point.correctedColumn : point.column;
        if (column < 1 || column > width - 2 || point.line < 1 || point.line > height - 2) continue;
        const int x = static_cast<int>(std::floor((point.longitude - codedGt[0]) / codedGt[1]));
        const int y = static_cast<int>(std::floor((point.latitude - codedGt[3]) / codedGt[5]));
        if (x < 0 || y < 0 || x >= GDALGetRasterXSize(coded.dataset) ||
            y >= GDALGetRasterYSize(coded.dataset)) {
            errors.push_back(1e9);
            continue;
        }
        const int red = read(1, x, y), green = read(2, x, y), blue = read(3, x, y);
        const int shownColumn = blue | ((green & 15) << 8);
        const int shownLine = red | ((green >> 4) << 8);
        errors.push_back(std::hypot(shownColumn - column, shownLine - point.line));
    }
    const TErrors summary = Summarise(errors);
    std::cout << "  GeoTIFF " << columns << " x " << rows << ": " << summary.count
              << " ground points, 95% within " << summary.p95 << " px, largest " << summary.largest
              << " px\n";
    EXPECT_GT(summary.count, 500u);
    // Nearest-neighbour resampling adds up to 0.7 px to the sidecar's error
    // (within 1.5 px, below).
    EXPECT_LE(summary.p95, 1.5);
    EXPECT_LE(summary.largest, 2.2);

    // The extent: the outline of the picture through GDAL's spline of the
    // control points, within an output pixel of the GeoTIFF's edges; the
    // east and south edges one more, as the grid's size is rounded up to
    // whole pixels.
    std::vector<GDAL_GCP> gcps(points.size());
    for (std::size_t i = 0; i < points.size(); ++i)
        gcps[i] = {const_cast<char*>(""),
                   const_cast<char*>(""),
                   points[i].pixel,
                   points[i].line,
                   points[i].longitude,
                   points[i].latitude,
                   0};
    void* spline = GDALCreateTPSTransformer(static_cast<int>(gcps.size()), gcps.data(), FALSE);
    ASSERT_NE(spline, nullptr);
    double west = 1e9, east = -1e9, south = 1e9, north = -1e9;
    const auto visit = [&](double pixel, double line) {
        double x = pixel, y = line, z = 0;
        int ok = 0;
        GDALTPSTransform(spline, FALSE, 1, &x, &y, &z, &ok);
        if (!ok) return;
        west = std::min(west, x);
        east = std::max(east, x);
        south = std::min(south, y);
        north = std::max(north, y);
    };
    for (int i = 0; i <= 400; ++i) {
        visit(width * i / 400.0, 0);
        visit(width * i / 400.0, height);
        visit(0, height * i / 400.0);
        visit(width, height * i / 400.0);
    }
    GDALDestroyTPSTransformer(spline);
    EXPECT_NEAR(west, gt[0], gt[1]);
    EXPECT_NEAR(east, gt[0] + columns * gt[1], 2 * gt[1]);
    EXPECT_NEAR(north, gt[3], -gt[5]);
    EXPECT_NEAR(south, gt[3] + rows * gt[5], -2 * gt[5]);
}

struct TRunCase {
    const char* why;
    const TSimulated* pass;
    bool corrected;
    std::string settings;
    std::vector<std::string> switches;
    const char* extension;
    bool sidecar, geotiff;
};

void CheckRun(const TRunCase& row, const fs::path& scratch) {
    SCOPED_TRACE(row.why);
    const fs::path out = scratch / "out";
    fs::create_directories(out);
    std::vector<std::string> arguments = {
        row.pass->channel.string(), "/out=" + out.string(), "-close"};
    arguments.insert(arguments.end(), row.switches.begin(), row.switches.end());
    const auto run =
        RunKestrava(scratch,
                    // The alignment's own refinement is measured by its
                    // tests; here the control points against the model.
                    "KeplerPath=" + row.pass->keps.string() + "/\nAutoAlign=0\nCorrectGeometry=" +
                        (row.corrected ? "1" : "0") + "\n" + row.settings,
                    arguments);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("control points from the located grid"), std::string::npos)
        << run.output;
    // A sidecar and a GeoTIFF beside every product saved, as asked for.
    int products = 0, sidecars = 0, geotiffs = 0;
    for (const auto& entry : fs::directory_iterator(out)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".aux.xml")) {
            ++sidecars;
            EXPECT_TRUE(fs::exists(out / name.substr(0, name.size() - 8))) << name;
        } else if (name.ends_with(".tif")) {
            ++geotiffs;
        } else if (name.ends_with(row.extension)) {
            ++products;
            EXPECT_EQ(fs::exists(out / (name + ".aux.xml")), row.sidecar) << name;
            EXPECT_EQ(fs::exists(GeoTiffPath(out / name)), row.geotiff) << name;
        }
    }
    EXPECT_GE(products, row.geotiff ? 1 : 6);
    EXPECT_EQ(sidecars, row.sidecar ? products : 0);
    EXPECT_EQ(geotiffs, row.geotiff ? products : 0);
    if (!row.sidecar) return;

    const std::string base = row.pass->channel.stem().string();
    for (const char* product : {".remapped", ".vegetation"}) {
        const fs::path file = out / (base + product + row.extension);
        if (!fs::exists(file) && row.geotiff) continue; // only Remapped saved
        const TErrors errors = ControlPointErrors(file, row.pass->truth, row.corrected);
        std::cout << row.why << " " << product << ": " << errors.count
                  << " ground points, 95% within " << errors.p95 << " px, largest "
                  << errors.largest << " px\n";
        EXPECT_GT(errors.count, 500u);
        EXPECT_LE(errors.p95, 0.5);
        // The largest, at the picture's far edges, where the scan stretches
        // fastest and the thin-plate spline bends most between the points.
        EXPECT_LE(errors.largest, 1.5);
        if (row.geotiff) CheckGeoTiff(file, row.pass->truth, row.corrected, scratch);
    }
}

} // namespace

TEST(GcpSidecarRun, ControlPointsPutTheGroundWhereTheSimulatorDrewIt) {
    const fs::path passes = Scratch("run-passes");
    const TSimulated south = Simulate(passes / "south", {"--europe"});
    const TSimulated north =
        Simulate(passes / "north", {"--over", "50,10", "--direction", "north", "--no-68"});
    ASSERT_GT(south.truth.size(), 1000u);
    ASSERT_GT(north.truth.size(), 1000u);
    const TRunCase rows[] = {
        {"corrected, no overlay, -gcp -geotiff",
         &south,
         true,
         "SaveImageList=Remapped\n",
         {"-gcp", "-geotiff"},
         ".bmp",
         true,
         true},
        {"uncorrected, overlay on, setting, JPEG",
         &south,
         false,
         "ShowBoundaries=1\nSaveWithOverlay=1\nGcpSidecar=1\nOutputFormat=2\n",
         {},
         ".jpg",
         true,
         false},
        {"northbound, corrected, overlay on",
         &north,
         true,
         "ShowBoundaries=1\nGeoTiff=1\nSaveImageList=Remapped\n",
         {"-gcp"},
         ".bmp",
         true,
         true},
        {"northbound, uncorrected, GeoTIFF only",
         &north,
         false,
         "SaveImageList=Remapped\n",
         {"/GEOTIFF"},
         ".bmp",
         false,
         true},
    };
    int n = 0;
    for (const TRunCase& row : rows)
        CheckRun(row, Scratch("run-" + std::to_string(n++)));
}

// A METEOR-M2 4 pass processed with METEOR-M2 3 chosen (the default): the
// alignment finds that the pass fits METEOR-M2 4, whose orbit went north
// where METEOR-M2 3's went south, so the picture was not turned when it was
// read. The control points follow the picture as it is, and name the
// satellite whose elements placed them, with the overlay drawn and without.
TEST(GcpSidecarRun, APassOfAnotherSatelliteIsPlacedOnThePictureTurnedAsItIs) {
    const fs::path scratch = Scratch("other-satellite");
    TSimulated pass = Simulate(scratch / "sim",
                               {"--norad",
                                "59051",
                                "--over",
                                "50,5",
                                "--direction",
                                "north",
                                "--no-68",
                                "--clouds",
                                "0.1"});
    ASSERT_GT(pass.truth.size(), 500u);
    // The simulator's truth is as displayed (turned): back to the picture
    // as written, first line at the top.
    for (TTruth& point : pass.truth) {
        point.column = 1567 - point.column;
        point.line = kLines - 1 - point.line;
    }
    for (const char* overlay : {"0", "1"}) {
        SCOPED_TRACE(std::string("ShowBoundaries=") + overlay);
        const fs::path out = scratch / (std::string("out-") + overlay);
        fs::create_directories(out);
        const auto run =
            RunKestrava(scratch,
                        // Every satellite's elements, as a station's weather.txt holds them.
                        "KeplerPath=" KESTRAVA_SOURCE_DIR "/data/sample/keps-summer/\nShowBoundaries=" +
                            std::string(overlay) + "\nSaveImageList=Remapped\n",
                        {pass.channel.string(), "/out=" + out.string(), "-close", "-gcp"});
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_NE(
            run.output.find("Pass direction from the orbit: southbound (elements of METEOR-M2 3)"),
            std::string::npos)
            << run.output;
        EXPECT_NE(run.output.find("the pass fits METEOR-M2 4 (59051), not the chosen METEOR-M2 3"),
                  std::string::npos)
            << run.output;
        const fs::path product = out / (pass.channel.stem().string() + ".remapped.bmp");
        const TErrors errors = ControlPointErrors(product, pass.truth, false);
        EXPECT_GT(errors.count, 500u);
        EXPECT_LE(errors.p95, 1.0);
        EXPECT_LE(errors.largest, 3.0);
        const std::string sidecar = ReadText(product.string() + ".aux.xml");
        EXPECT_NE(sidecar.find("<MDI key=\"SATELLITE\">59051</MDI>"), std::string::npos) << sidecar;
        EXPECT_NE(sidecar.find("<MDI key=\"ALIGNMENT\">aligned</MDI>"), std::string::npos)
            << sidecar;
    }
}

// A pass that cannot be located (no element set) or that fails gets no
// sidecar, and the files of an earlier run stay as they were.
TEST(GcpSidecarRun, NoSidecarForAnUnlocatedOrFailedPassEarlierFilesKeptAndOldOnesOfResavedProductsRemoved) {
    const fs::path scratch = Scratch("unlocated");
    const TSimulated pass = Simulate(scratch / "sim", {"--europe", "--clouds", "1"});
    const std::string base = pass.channel.stem().string();

    {
        SCOPED_TRACE("no element set");
        const fs::path out = scratch / "out-unlocated";
        fs::create_directories(out);
        const auto run =
            RunKestrava(scratch,
                        "KeplerPath=" + (scratch / "nothing").string() + "/\n",
                        {pass.channel.string(), "/out=" + out.string(), "-close", "-gcp"});
        // The products are saved; the status says they carry no georeference.
        EXPECT_EQ(run.status, 3) << run.output;
        EXPECT_NE(run.output.find("Georeference: the pass is not located"), std::string::npos)
            << run.output;
        EXPECT_TRUE(fs::exists(out / (base + ".remapped.bmp")));
        for (const auto& entry : fs::directory_iterator(out))
            EXPECT_FALSE(entry.path().string().ends_with(".aux.xml")) << entry.path();
    }
    for (const bool located : {true, false}) {
        SCOPED_TRACE(located ? "saved again without -gcp and -geotiff" : "saved again unlocated");
        // The georeferenced files of the products saved before describe the
        // pictures they replace: they go, and so does an old temporary name;
        // files that only look alike stay.
        const fs::path out = scratch / (located ? "out-again" : "out-again-unlocated");
        fs::create_directories(out);
        const std::string product = (out / (base + ".RGB122")).string();
        const std::vector<std::string> stale = {product + ".bmp.aux.xml", product + ".tif",
                                                product + ".tif.part.tif"};
        const std::vector<std::string> kept = {product + ".tif.txt", product + ".old.tif",
                                               (out / "other.tif").string()};
        for (const auto& file : stale)
            WriteFileAtomically(file, std::string("earlier"));
        for (const auto& file : kept)
            WriteFileAtomically(file, std::string("a user's file"));
        const auto run = RunKestrava(
            scratch,
            "KeplerPath=" + (located ? pass.keps : scratch / "nothing").string() + "/\n",
            located ? std::vector<std::string>{pass.channel.string(), "/out=" + out.string(), "-close"}
                    : std::vector<std::string>{pass.channel.string(), "/out=" + out.string(),
                                               "-close", "-gcp", "-geotiff"});
        EXPECT_EQ(run.status, located ? 0 : 3) << run.output;
        EXPECT_TRUE(fs::exists(product + ".bmp"));
        for (const auto& file : stale)
            EXPECT_FALSE(fs::exists(file)) << file;
        for (const auto& file : kept)
            EXPECT_EQ(ReadText(file), "a user's file") << file;
    }
    {
        SCOPED_TRACE("a channel file cut short");
        const fs::path set = scratch / "broken";
        fs::create_directories(set);
        for (const auto& entry : fs::directory_iterator(pass.channel.parent_path()))
            if (entry.is_regular_file()) fs::copy_file(entry.path(), set / entry.path().filename());
        const fs::path channel65 = set / (base.substr(0, base.size() - 3) + "_65.bmp");
        ASSERT_TRUE(fs::exists(channel65));
        fs::resize_file(channel65, 2000);
        const fs::path out = scratch / "out-failed";
        fs::create_directories(out);
        const fs::path product = out / (base + ".remapped.bmp");
        WriteFileAtomically(product, std::string("earlier product"));
        WriteFileAtomically(product.string() + ".aux.xml", std::string("earlier sidecar"));
        const auto run = RunKestrava(
            scratch,
            "KeplerPath=" + pass.keps.string() + "/\n",
            {(set / pass.channel.filename()).string(), "/out=" + out.string(), "-close", "-gcp"});
        EXPECT_NE(run.status, 0) << run.output;
        EXPECT_EQ(ReadText(product), "earlier product");
        EXPECT_EQ(ReadText(product.string() + ".aux.xml"), "earlier sidecar");
        int sidecars = 0;
        for (const auto& entry : fs::directory_iterator(out))
            sidecars += entry.path().string().ends_with(".aux.xml");
        EXPECT_EQ(sidecars, 1);
    }
}

// The real METEOR-M 2 pass of 2022-12-20: the sidecar is written, and its
// points are compared with the ground control points another program made
// for the same picture from its own orbit and scanner model (a cross-check,
// not truth: the difference is printed and only gross errors fail).
TEST(GcpSidecarRun, TheRealPassAgainstAnotherProgramsControlPoints) {
    const fs::path real = fs::path(KESTRAVA_SOURCE_DIR) / "tests/data/real/georef-lrpt-2022-12-20";
    const fs::path scratch = Scratch("real");
    fs::copy(real / "channel-set", scratch / "channel-set");
    fs::copy(real / "keps", scratch / "keps");
    const fs::path channel = scratch / "channel-set" / "2022_12_20_LRPT_20-25-11.s_64.bmp";
    const auto run = RunKestrava(scratch,
                                 "KeplerPath=" + (scratch / "keps").string() +
                                     "/\nSatellite=0\nSaveImageList=Remapped\nCorrectGeometry=0\n",
                                 {channel.string(), "/out=" + scratch.string(), "-close", "-gcp"});
    ASSERT_EQ(run.status, 0) << run.output;
    const fs::path product = scratch / (channel.stem().string() + ".remapped.bmp");
    ASSERT_TRUE(fs::exists(product.string() + ".aux.xml")) << run.output;

    TGdalOpen ours(product);
    TGdalOpen theirs(real / "source" / "2022_12_20_20_25_30.vrt");
    ASSERT_NE(ours.dataset, nullptr);
    // The sidecar says the pass was not aligned: its coast lies under cloud.
    EXPECT_STREQ(GDALGetMetadataItem(ours.dataset, "ALIGNMENT", nullptr), "not aligned");
    EXPECT_STREQ(GDALGetMetadataItem(ours.dataset, "SATELLITE", nullptr), "40069");
    // The .stat's first line (23:25:11.064 Moscow time) and 199 line periods
    // of 0.1538958 s after it.
    EXPECT_STREQ(GDALGetMetadataItem(ours.dataset, "FIRST_LINE_TIME", nullptr),
                 "2022-12-20T20:25:11.064Z");
    EXPECT_STREQ(GDALGetMetadataItem(ours.dataset, "LAST_LINE_TIME", nullptr),
                 "2022-12-20T20:25:41.689Z");
    ASSERT_NE(theirs.dataset, nullptr);
    ASSERT_GT(GDALGetGCPCount(ours.dataset), 100);
    ExpectWgs84LongitudeFirst(GDALGetGCPSpatialRef(ours.dataset));
    void* spline =
        GDALCreateTPSTransformer(GDALGetGCPCount(ours.dataset), GDALGetGCPs(ours.dataset), FALSE);
    ASSERT_NE(spline, nullptr);
    std::vector<double> columns, lines;
    const GDAL_GCP* points = GDALGetGCPs(theirs.dataset);
    for (int i = 0; i < GDALGetGCPCount(theirs.dataset); ++i) {
        const GDAL_GCP& point = points[i];
        // Only where our picture has lines and columns.
        if (point.dfGCPPixel < 0.5 || point.dfGCPPixel > 1567.5 || point.dfGCPLine < 8 ||
            point.dfGCPLine > 192)
            continue;
        double x = point.dfGCPX, y = point.dfGCPY, z = 0;
        int ok = 0;
        GDALTPSTransform(spline, TRUE, 1, &x, &y, &z, &ok);
        ASSERT_TRUE(ok);
        columns.push_back(x - point.dfGCPPixel);
        lines.push_back(y - point.dfGCPLine);
    }
    GDALDestroyTPSTransformer(spline);
    ASSERT_GT(columns.size(), 50u);
    auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    auto largest = [](const std::vector<double>& values) {
        double most = 0;
        for (double v : values)
            most = std::max(most, std::fabs(v));
        return most;
    };
    std::cout << "real pass, ours minus theirs at " << columns.size()
              << " of their points: columns median " << median(columns) << ", largest "
              << largest(columns) << "; lines median " << median(lines) << ", largest "
              << largest(lines) << "\n";
    testing::Test::RecordProperty("column_median_px", std::to_string(median(columns)));
    testing::Test::RecordProperty("line_median_px", std::to_string(median(lines)));
    // Two models of one pass: tens of columns apart at most (their nadir is
    // the picture's centre column), a block of lines in time.
    EXPECT_LT(largest(columns), 80.0);
    EXPECT_LT(largest(lines), 20.0);
}

// The three bands of a picture GDAL reads (a map PNG), row by row.
struct TRgbPicture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    const std::uint8_t* At(int x, int y) const {
        return &rgb[3 * (static_cast<std::size_t>(y) * width + x)];
    }
};

TRgbPicture ReadRgb(const fs::path& file) {
    TRgbPicture picture;
    TGdalOpen read(file);
    if (!read.dataset || GDALGetRasterCount(read.dataset) != 3) return picture;
    picture.width = GDALGetRasterXSize(read.dataset);
    picture.height = GDALGetRasterYSize(read.dataset);
    picture.rgb.resize(3 * static_cast<std::size_t>(picture.width) * picture.height);
    int bands[3] = {1, 2, 3};
    if (GDALDatasetRasterIO(read.dataset, GF_Read, 0, 0, picture.width, picture.height,
                            picture.rgb.data(), picture.width, picture.height, GDT_Byte, 3, bands, 3,
                            3 * picture.width, 1) != CE_None)
        return {};
    return picture;
}

// Map products end to end: beside each saved product its map, a PNG of its
// own size that shows the pass, over a fixed area when the settings give
// one, with the lake shores unless they are switched off; a map that cannot
// be made (a station map without the station's position, an area the pass
// does not cover, an absurd area or resolution) is no map, said, and a
// failed run, the product saved all the same; no file is left half made.
TEST(MapProductRun, MapsBesideTheProductsOrAReasonAndAFailure) {
    const fs::path scratch = Scratch("maps");
    const TSimulated pass = Simulate(scratch / "sim", {"--europe", "--clouds", "1"});
    const std::string base = pass.channel.stem().string();
    const std::string settings = "KeplerPath=" + pass.keps.string() + "/\nSaveImageList=\"RGB-122\"\n";
    struct TCase {
        const char* name;
        const char* map;
        const char* settings;
        int status;
        const char* said;
    };
    const TCase cases[] = {
        {"mercator", "mercator", "", 0, "Map: Mercator"},
        {"area", "equirect", "MapArea=\"46 54 5 16\"\n", 0, "Map: plate carree"},
        {"area-no-lakes",
         "equirect",
         "MapArea=\"46 54 5 16\"\nLakeOutlines=0\n",
         0,
         "Map: plate carree"},
        {"area-missed",
         "mercator",
         "MapArea=\"-40 -30 100 110\"\n",
         1,
         "No map products: the pass does not cover the map area (-40 to -30 degrees of latitude"},
        {"area-absurd",
         "mercator",
         "MapArea=\"55 45 5 15\"\n",
         1,
         "needs -90 <= south < north <= 90"},
        {"resolution",
         "mercator",
         "MapResolution=5\n",
         1,
         "No map products: a map resolution of 5 m a pixel is outside 100 to 50000 m"},
        {"resolution-text", "mercator", "MapResolution=\"2 km\"\n", 1, "is not a number of metres"},
        {"station",
         "station",
         "",
         1,
         "No map products: a station map needs the station's position"},
        // Not located (no element set of METEOR-M 2): done without the map.
        {"unlocated", "mercator", "Satellite=0\n", 3, "No map products: the pass is not located"},
        // The setting alone, naming no map: none made, and the run not done.
        {"setting", "", "MapProducts=mercator\n", 0, "Map: Mercator"},
        {"setting-misspelt",
         "",
         "MapProducts=Mercatr\n",
         1,
         "kestrava: no maps made: the setting MapProducts \"Mercatr\" is not a map"},
    };
    std::map<std::string, TRgbPicture> maps;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path out = scratch / c.name;
        fs::create_directories(out);
        std::vector<std::string> arguments = {
            pass.channel.string(), "/out=" + out.string(), "-close"};
        if (*c.map) arguments.push_back(std::string("-map=") + c.map);
        const auto run = RunKestrava(scratch, settings + c.settings, arguments);
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
        EXPECT_TRUE(fs::exists(out / (base + ".RGB122.bmp")));
        const fs::path map = out / (base + ".RGB122.map.png");
        for (const auto& entry : fs::directory_iterator(out))
            EXPECT_FALSE(entry.path().string().ends_with(".tmp")) << entry.path();
        if (c.status != 0) {
            EXPECT_FALSE(fs::exists(map));
            continue;
        }
        const TRgbPicture picture = ReadRgb(map);
        EXPECT_GT(picture.width, 500) << run.output;
        EXPECT_GT(picture.height, 300) << run.output;
        maps[c.name] = picture;
    }
    // The area at about the picture's own resolution: 11 degrees of
    // longitude (1224 km), 8 of latitude, on a plate carree of 1 to 3 km a
    // pixel (1.1 km at nadir, 3 to 4 at the scan's edges).
    const TRgbPicture& area = maps["area"];
    ASSERT_GT(area.width, 0);
    EXPECT_NEAR(static_cast<double>(area.width) / area.height, 11.0 / 8.0, 0.01);
    EXPECT_GT(area.width, 1224 / 3);
    EXPECT_LT(area.width, 1224);
    // The lake shores (Constance, Geneva, the Mecklenburg lakes) are what
    // differs without them, all in one outline colour.
    const TRgbPicture& without = maps["area-no-lakes"];
    ASSERT_EQ(without.width, area.width);
    ASSERT_EQ(without.height, area.height);
    std::size_t differing = 0;
    std::map<std::array<std::uint8_t, 3>, std::size_t> colours;
    for (int y = 0; y < area.height; ++y)
        for (int x = 0; x < area.width; ++x)
            if (!std::equal(area.At(x, y), area.At(x, y) + 3, without.At(x, y))) {
                ++differing;
                ++colours[{area.At(x, y)[0], area.At(x, y)[1], area.At(x, y)[2]}];
            }
    EXPECT_GT(differing, 100u);
    EXPECT_EQ(colours.size(), 1u);
}

namespace {

// Ground metres between neighbouring pixels at the picture's middle, the
// finer of across and along, from the simulator's lattice: the picture
// positions of the ground point nearest the middle and of its neighbours
// half a degree north and east give the picture's pixels per ground metre
// there, whose inverse spans a column and a line.
double TruthSpacingAtMiddle(const std::vector<TTruth>& truth, int width, int height) {
    const TTruth* middle = nullptr;
    double nearest = 1e300;
    for (const TTruth& t : truth) {
        const double d = std::hypot(t.column - 0.5 * (width - 1), t.line - 0.5 * (height - 1));
        if (d < nearest) nearest = d, middle = &t;
    }
    EXPECT_NE(middle, nullptr);
    if (!middle) return 0;
    const auto find = [&](double latitude, double longitude) -> const TTruth* {
        for (const TTruth& t : truth)
            if (std::fabs(t.latitude - latitude) < 1e-6 && std::fabs(t.longitude - longitude) < 1e-6)
                return &t;
        return nullptr;
    };
    const TTruth* north = find(middle->latitude + 0.5, middle->longitude);
    const TTruth* east = find(middle->latitude, middle->longitude + 0.5);
    EXPECT_TRUE(north && east);
    if (!north || !east) return 0;
    constexpr double kRad = std::numbers::pi / 180.0, kRadius = 6371008.8;
    const double toNorth = kRadius * 0.5 * kRad;
    const double toEast = toNorth * std::cos(kRad * middle->latitude);
    // Picture pixels per ground metre: columns [east north], lines [east north].
    const double a = (east->column - middle->column) / toEast, b = (north->column - middle->column) / toNorth;
    const double c = (east->line - middle->line) / toEast, d = (north->line - middle->line) / toNorth;
    const double det = a * d - b * c;
    // Ground metres of one column (d, -c) / det and of one line (-b, a) / det.
    return std::min(std::hypot(d, c), std::hypot(b, a)) / std::fabs(det);
}

} // namespace

// A short fragment's GeoTIFF and map at the picture's own ground resolution,
// as a whole pass's are (from the footprint's diagonal, a 320-line fragment's
// came out about three times coarser): at the picture's middle, a grid
// pixel of about as much ground as the picture's own pixel there. The picture's spacing: on a simulated fragment from the
// simulator's ground points; on the real METEOR-M2 4 fragment the imager's
// (110.25 degrees over 1568 samples seen from 820 km: 1.00 km across at
// nadir; lines 0.1539 s apart at 6.6 km/s of ground track: 1.02 km along).
TEST(GeoTiffRun, AShortFragmentsGeoTiffAndMapAreAtThePicturesOwnResolution) {
    const fs::path scratch = Scratch("resolution");
    const fs::path real = fs::path(KESTRAVA_SOURCE_DIR) / "tests/data/real/jradio-2025-05-24-m2-4";
    const TSimulated fragment = Simulate(scratch / "sim", {"--europe", "--lines", "320"});
    fs::copy(real / "channel-set", scratch / "real");
    fs::copy(real / "keps", scratch / "real-keps");
    const struct {
        const char* name;
        fs::path channel, keps;
        std::vector<std::string> switches;
        double spacing; // metres
    } cases[] = {
        {"simulated 320 lines", fragment.channel, fragment.keps, {},
         TruthSpacingAtMiddle(fragment.truth, 1568, 320)},
        {"real METEOR-M2 4 fragment", scratch / "real/2025_05_24_LRPT_13-07-03.s_64.bmp",
         scratch / "real-keps", {"-satellite=59051"}, 1000.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GT(c.spacing, 800.0);
        ASSERT_LT(c.spacing, 1300.0);
        const fs::path out = scratch / (std::string("out-") + c.name);
        fs::create_directories(out);
        std::vector<std::string> arguments = {c.channel.string(), "/out=" + out.string(), "-close",
                                              "-gcp", "-geotiff", "-map=mercator"};
        arguments.insert(arguments.end(), c.switches.begin(), c.switches.end());
        const auto run = RunKestrava(scratch,
                                     "KeplerPath=" + c.keps.string() +
                                         "/\nSaveImageList=\"RGB-122\"\nCorrectGeometry=0\n",
                                     arguments);
        ASSERT_EQ(run.status, 0) << run.output;
        const fs::path product = out / (c.channel.stem().string() + ".RGB122.bmp");
        // The ground at the picture's middle: its nearest control point.
        const std::vector<TGroundControlPoint> points = ControlPointsOf(product);
        ASSERT_GT(points.size(), 20u);
        const TGroundControlPoint* middle = &points.front();
        for (const TGroundControlPoint& p : points)
            if (std::hypot(p.pixel - 784, p.line - 160) < std::hypot(middle->pixel - 784, middle->line - 160))
                middle = &p;
        const double latitude = middle->latitude * std::numbers::pi / 180.0;

        // The GeoTIFF's pixel: a step of latitude north to south, its
        // cosine times that east to west.
        TGdalOpen tif(GeoTiffPath(product));
        ASSERT_NE(tif.dataset, nullptr);
        const double northSouth = GeoTransformOf(tif.dataset)[1] * 6371008.8 * std::numbers::pi / 180.0;
        const double side = northSouth * std::sqrt(std::cos(latitude));
        EXPECT_LE(side, 1.1 * c.spacing);
        EXPECT_GE(side, 0.85 * c.spacing);

        // The Mercator map's pixel on the ground there: its metres over the
        // projection's scale, 1 / cos(latitude).
        const std::string said = "Map: Mercator, ";
        const std::size_t at = run.output.find(said);
        ASSERT_NE(at, std::string::npos) << run.output;
        int width = 0, height = 0;
        double metres = 0;
        ASSERT_EQ(std::sscanf(run.output.c_str() + at + said.size(), "%d x %d pixels of %lf m", &width,
                              &height, &metres),
                  3);
        const TRgbPicture map = ReadRgb(out / (c.channel.stem().string() + ".RGB122.map.png"));
        EXPECT_EQ(map.width, width);
        EXPECT_EQ(map.height, height);
        const double ground = metres * std::cos(latitude);
        EXPECT_LE(ground, 1.1 * c.spacing);
        EXPECT_GE(ground, 0.85 * c.spacing);
        std::printf("  %s: picture %.0f m, GeoTIFF %.0f m square (%.0f m north-south, %d x %d), map %.0f m "
                    "on the ground (%d x %d)\n",
                    c.name, c.spacing, side, northSouth, GDALGetRasterXSize(tif.dataset),
                    GDALGetRasterYSize(tif.dataset), ground, width, height);
    }
}

// A product saved again without its map (not asked for, or one that cannot
// be made) takes the old map away: it showed the picture replaced, as a
// stale GeoTIFF would. A map of the product in the other format stays.
TEST(MapProductRun, AProductSavedAgainWithoutItsMapTakesTheOldMapAway) {
    const fs::path scratch = Scratch("maps-again");
    const TSimulated pass = Simulate(scratch / "sim", {"--europe", "--clouds", "1"});
    const std::string base = pass.channel.stem().string();
    const std::string settings =
        "KeplerPath=" + pass.keps.string() + "/\nSaveImageList=\"RGB-122\"\n";
    const fs::path out = scratch / "out";
    fs::create_directories(out);
    const fs::path png = out / (base + ".RGB122.map.png"), jpg = out / (base + ".RGB122.map.jpg");
    std::string said;
    const auto run = [&](const std::string& more, std::vector<std::string> switches) {
        std::vector<std::string> arguments = {
            pass.channel.string(), "/out=" + out.string(), "-close"};
        arguments.insert(arguments.end(), switches.begin(), switches.end());
        const auto done = RunKestrava(scratch, settings + more, arguments);
        said = done.output;
        return done.status;
    };
    // A JPEG map that cannot be written says why (a folder of its name).
    fs::create_directories(jpg);
    EXPECT_EQ(run("OutputFormat=2\n", {"-map=mercator"}), 1);
    EXPECT_NE(said.find("Map not saved: "), std::string::npos) << said;
    EXPECT_NE(said.find("Is a directory"), std::string::npos) << said;
    fs::remove(jpg);
    ASSERT_EQ(run("OutputFormat=2\n", {"-map=mercator"}), 0);
    ASSERT_TRUE(fs::exists(jpg));
    struct TCase {
        const char* why;
        const char* settings;
        std::vector<std::string> switches;
        int status;
    } cases[] = {
        {"no map asked for", "", {}, 0},
        {"a map that cannot be made", "MapArea=\"-40 -30 100 110\"\n", {"-map=mercator"}, 1},
        {"not located", "Satellite=0\n", {"-map=mercator"}, 3},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.why);
        ASSERT_EQ(run("", {"-map=mercator"}), 0);
        ASSERT_TRUE(fs::exists(png));
        EXPECT_EQ(run(c.settings, c.switches), c.status);
        // The one-line result names the maps, not a file called "mercator".
        if (c.status == 1) {
            EXPECT_NE(said.find("kestrava: cannot save the mercator maps: the pass does not cover"),
                      std::string::npos)
                << said;
        }
        EXPECT_TRUE(fs::exists(out / (base + ".RGB122.bmp")));
        EXPECT_FALSE(fs::exists(png));
        EXPECT_TRUE(fs::exists(jpg)); // the JPEG product's own
    }
}

// Several passes in one map: two passes 100 minutes apart over Europe, side
// by side with an overlap; each map pixel from one of them, both in it, and
// the map readable. A pass that cannot be located, an unknown product and a
// single pass are refused with their status.
TEST(MosaicRun, TwoPassesInOneMapAndTheRefusals) {
    const fs::path scratch = Scratch("mosaic");
    const TSimulated east = Simulate(scratch / "east", {"--over", "50,10"});
    const TSimulated west = Simulate(scratch / "west", {"--over", "50,-12"});
    fs::create_directories(scratch / "keps");
    for (const fs::path& folder : {east.keps, west.keps})
        for (const auto& entry : fs::directory_iterator(folder))
            fs::copy_file(entry.path(), scratch / "keps" / entry.path().filename(),
                          fs::copy_options::overwrite_existing);
    const auto mosaic = [&](const std::string& keps, std::vector<std::string> arguments) {
        std::ofstream(scratch / "config" / "Quarrix" / "kestrava.ini")
            << "[General]\nKeplerPath=" << keps << "/\n";
        return test::RunProgram(std::string(KESTRAVA_PROGRAM_DIR) + "/kestrava-mosaic", arguments, {},
                                "-u DISPLAY -u WAYLAND_DISPLAY HOME=" + test::ShellQuote(scratch.string()) +
                                    " XDG_CONFIG_HOME=" + test::ShellQuote((scratch / "config").string()));
    };
    fs::create_directories(scratch / "config" / "Quarrix");
    const fs::path out = scratch / "mosaic.png";
    // What a mosaic killed while writing leaves (no such writer runs now).
    const fs::path left = scratch / ".mosaic.png.kestrava-2147483000-0123abcd.tmp";
    std::ofstream(left) << "part";
    const auto run = mosaic((scratch / "keps").string(),
                            {east.channel.string(), west.channel.string(), "--map=mercator",
                             "--product=RGB122", "--out=" + out.string()});
    ASSERT_EQ(run.status, 0) << run.output;
    const std::size_t at = run.output.find("from each pass: ");
    ASSERT_NE(at, std::string::npos) << run.output;
    long long first = 0, second = 0;
    ASSERT_EQ(std::sscanf(run.output.c_str() + at, "from each pass: %lld, %lld", &first, &second), 2);
    EXPECT_GT(first, 500000);
    EXPECT_GT(second, 500000);
    TGdalOpen read(out);
    ASSERT_NE(read.dataset, nullptr);
    EXPECT_EQ(GDALGetRasterCount(read.dataset), 3);
    EXPECT_FALSE(fs::exists(left));

    EXPECT_EQ(mosaic((scratch / "nothing").string(),
                     {east.channel.string(), west.channel.string(), "--out=" + out.string()})
                  .status,
              3);
    EXPECT_EQ(mosaic((scratch / "keps").string(),
                     {east.channel.string(), west.channel.string(), "--product=RGB999"})
                  .status,
              2);
    EXPECT_EQ(mosaic((scratch / "keps").string(), {east.channel.string()}).status, 2);
    // A name of another picture kind held PNG bytes (a .tif a GIS could not open), exit 0.
    for (const char* name : {"mosaic.tif", "mosaic.BMP", "mosaic.tiff"}) {
        SCOPED_TRACE(name);
        const auto refused = mosaic(
            (scratch / "keps").string(),
            {east.channel.string(), west.channel.string(), "--out=" + (scratch / name).string()});
        EXPECT_EQ(refused.status, 2) << refused.output;
        EXPECT_NE(refused.output.find("name a .png or .jpg file"), std::string::npos)
            << refused.output;
        EXPECT_FALSE(fs::exists(scratch / name));
    }

    // A mosaic never goes over a file its passes were read from: a channel
    // picture or a .stat file of either pass, named or not, stays byte for
    // byte as it was and the run is a usage error.
    const std::string channel65 =
        east.channel.string().substr(0, east.channel.string().size() - 7) + "_65.bmp";
    const std::string stat68 =
        west.channel.string().substr(0, west.channel.string().size() - 7) + "_68.stat";
    for (const std::string& own : {channel65, stat68, west.channel.string()}) {
        SCOPED_TRACE(own);
        const std::string before = ReadText(own);
        ASSERT_FALSE(before.empty());
        const auto refused = mosaic((scratch / "keps").string(),
                                    {east.channel.string(), west.channel.string(), "--out=" + own});
        EXPECT_EQ(refused.status, 2) << refused.output;
        EXPECT_NE(refused.output.find("name another file for the mosaic"), std::string::npos)
            << refused.output;
        EXPECT_EQ(ReadText(own), before);
    }
    // A JPEG that cannot be written says why.
    fs::create_directories(scratch / "folder.jpg");
    const auto blocked = mosaic((scratch / "keps").string(),
                                {east.channel.string(),
                                 west.channel.string(),
                                 "--out=" + (scratch / "folder.jpg").string()});
    EXPECT_EQ(blocked.status, 1) << blocked.output;
    EXPECT_NE(blocked.output.find("Is a directory"), std::string::npos) << blocked.output;
    // A .jpeg file is a JPEG, as a .jpg is.
    const fs::path jpeg = scratch / "mosaic.jpeg";
    ASSERT_EQ(mosaic((scratch / "keps").string(),
                     {east.channel.string(), west.channel.string(), "--out=" + jpeg.string()})
                  .status,
              0);
    EXPECT_EQ(ReadText(jpeg).substr(0, 3), std::string("\xFF\xD8\xFF"));

    // The diagnostics log as kestrava gives it: on standard error, or with
    // --quiet only the one-line result there and the log in --log's file.
    EXPECT_NE(run.output.find("Source image loaded: " + east.channel.string()), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("\nMosaic: " + out.string() + ": "), std::string::npos) << run.output;
    const fs::path log = scratch / "mosaic.log";
    const auto quiet = mosaic((scratch / "keps").string(),
                              {east.channel.string(), west.channel.string(), "--out=" + out.string(),
                               "--quiet", "--log=" + log.string()});
    ASSERT_EQ(quiet.status, 0) << quiet.output;
    const std::vector<std::string> said = test::OutputLines(quiet.output);
    ASSERT_EQ(said.size(), 1u) << quiet.output;
    EXPECT_EQ(said[0].rfind("kestrava-mosaic: " + out.string() + ": ", 0), 0u) << said[0];
    const std::string logged = ReadText(log);
    EXPECT_NE(logged.find("Source image loaded: " + west.channel.string()), std::string::npos) << logged;
    EXPECT_NE(logged.find("Mosaic: " + out.string() + ": "), std::string::npos) << logged;
    // A log file that cannot be written, and a folder for the map that does
    // not exist: said once each, before any pass is read.
    const fs::path missing = scratch / "no-such-folder";
    const struct {
        std::string argument, result;
    } refusals[] = {
        {"--log=" + (missing / "mosaic.log").string(),
         "kestrava-mosaic: cannot write the log file " + (missing / "mosaic.log").string() +
             ": No such file or directory"},
        {"--out=" + (missing / "mosaic.png").string(),
         "kestrava-mosaic: the folder " + missing.string() + " for the mosaic does not exist"},
    };
    for (const auto& refusal : refusals) {
        const auto refused = mosaic((scratch / "keps").string(),
                                    {east.channel.string(), west.channel.string(), refusal.argument});
        EXPECT_EQ(refused.status, 1) << refused.output;
        EXPECT_EQ(test::OutputLines(refused.output).back(), refusal.result) << refused.output;
        EXPECT_EQ(refused.output.find("Source image loaded"), std::string::npos) << refused.output;
    }
}

// The simulator's land (its mask with the shorelines' lakes cut out) on
// the plate carree of a fixed area at `step` metres a pixel, the map's grid
// from the projection's formula alone: x = a (lon - lon0), y = a lat (WGS
// 84's a, radians), about the area's middle meridian, its top left corner
// at the area's. Judge reads the coast off a map of that grid by the
// near-infrared to visible ratio of Remapped (blue 64, green 65: land 2.8,
// sea 0.6) and holds it to the mask's: pixels two or more from the mask's
// coast all on the right side of it, those one to two from it nearly all.
class TCoastTruth {
public:
    TCoastTruth(double south, double north, double west, double east, double step) {
        constexpr double a = 6378137.0, degree = std::numbers::pi / 180.0;
        const double middle = (west + east) / 2;
        width = static_cast<int>(std::ceil(a * (east - west) * degree / step));
        height = static_cast<int>(std::ceil(a * (north - south) * degree / step));
        TLandMask mask = TLandMask::LoadFromFile(fs::path(KESTRAVA_PROGRAM_DIR) / "land64.bin");
        mask.CutLakes(LoadCoastline(fs::path(KESTRAVA_PROGRAM_DIR) / "shorelines.bin"));
        land_.resize(static_cast<std::size_t>(width) * height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const double longitude = middle + (a * (west - middle) * degree + (x + 0.5) * step) / a / degree;
                const double latitude = (a * north * degree - (y + 0.5) * step) / a / degree;
                land_[static_cast<std::size_t>(y) * width + x] = mask.LandFraction(latitude, longitude) >= 0.5;
            }
    }

    void Judge(const TRgbPicture& picture, const std::string& what, std::size_t coast) const {
        SCOPED_TRACE(what);
        ASSERT_EQ(picture.width, width);
        ASSERT_EQ(picture.height, height);
        std::size_t far = 0, farWrong = 0, near = 0, nearWrong = 0, nearLand = 0;
        for (int y = 2; y < picture.height - 2; ++y)
            for (int x = 2; x < picture.width - 2; ++x) {
                const std::uint8_t* p = picture.At(x, y);
                const bool drawn = p[2] < 3 || (p[0] == 160 && p[1] == 160 && p[2] == 160) ||
                                   (p[0] == 255 && p[1] == 255 && p[2] == 255);
                if (drawn || !Uniform(x, y, 1)) continue; // no pass, or an outline, grid or label
                const bool seen = p[1] > 1.8 * p[2];      // near infrared over visible
                const bool wrong = seen != static_cast<bool>(land_[static_cast<std::size_t>(y) * width + x]);
                if (Uniform(x, y, 2)) {
                    ++far;
                    farWrong += wrong;
                } else {
                    ++near;
                    nearWrong += wrong;
                    nearLand += seen;
                }
            }
        std::cout << what << ": " << far << " pixels 2 or more from the coast, " << farWrong
                  << " on the wrong side; " << near << " 1 to 2 from it, " << nearWrong << " wrong\n";
        EXPECT_GT(near, coast) << "too little coast to judge";
        EXPECT_GT(nearLand, near / 4);
        EXPECT_LT(nearLand, 3 * near / 4);
        EXPECT_LE(farWrong, far / 10000);
        EXPECT_LE(nearWrong, near / 50);
    }

    int width = 0, height = 0;

private:
    // Whether the land or sea of a pixel reaches `radius` pixels around it.
    bool Uniform(int x, int y, int radius) const {
        const std::uint8_t here = land_[static_cast<std::size_t>(y) * width + x];
        for (int dy = -radius; dy <= radius; ++dy)
            for (int dx = -radius; dx <= radius; ++dx)
                if (land_[static_cast<std::size_t>(y + dy) * width + x + dx] != here) return false;
        return true;
    }

    std::vector<std::uint8_t> land_;
};

// Two passes 100 minutes apart over western Europe, of different lengths,
// one without the thermal channel, put on one plate carree over a fixed
// area (the Channel, where the passes meet): the simulator's coast, read off
// the mosaic by the near-infrared to visible ratio (land 2.8, sea 0.6),
// lies where the simulator's own land mask puts it on both sides of the
// seam, within a map pixel (2 km): pixels a pixel or more from the mask's
// coast are all on the right side of it, and those within two pixels
// nearly all (a time offset of 0.6 s, 2 pixels, puts a fifth of those on
// the wrong side); so is it on each pass's own map product of the area. Each pass's size is said; a product one pass lacks, and
// an area neither pass covers, are refused with no file written.
TEST(MosaicRun, TheCoastRunsOnAcrossTheSeamWithinAPixelOfTheSimulatorsLandMask) {
    const fs::path scratch = Scratch("mosaic-seam");
    const TSimulated east = Simulate(scratch / "east", {"--over", "50,10", "--clouds", "0"});
    const TSimulated west = Simulate(scratch / "west", {"--over", "50,-12", "--clouds", "0",
                                                        "--lines", "700", "--no-68"});
    fs::create_directories(scratch / "keps");
    for (const fs::path& folder : {east.keps, west.keps})
        for (const auto& entry : fs::directory_iterator(folder))
            fs::copy_file(entry.path(), scratch / "keps" / entry.path().filename(),
                          fs::copy_options::overwrite_existing);
    // Outlines in red, which no pixel of Remapped (blue 64, green 65, red
    // the thermal or 66) is: they and the grid, labels and stations are
    // left out of the count below.
    std::ofstream(scratch / "config" / "Quarrix" / "kestrava.ini")
        << "[General]\nKeplerPath=" << (scratch / "keps").string()
        << "/\nMapArea=\"44 56 -8 6\"\nMapResolution=2000\nOverlayColour=255\n";
    const auto mosaic = [&](const std::string& product, const fs::path& out) {
        return test::RunProgram(std::string(KESTRAVA_PROGRAM_DIR) + "/kestrava-mosaic",
                                {east.channel.string(), west.channel.string(), "--map=equirect",
                                 "--product=" + product, "--out=" + out.string()},
                                {},
                                "-u DISPLAY -u WAYLAND_DISPLAY HOME=" + test::ShellQuote(scratch.string()) +
                                    " XDG_CONFIG_HOME=" + test::ShellQuote((scratch / "config").string()));
    };
    const fs::path out = scratch / "mosaic.png";
    const auto run = mosaic("remapped", out);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find(east.channel.string() + ": 1568 x 800"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(west.channel.string() + ": 1568 x 700"), std::string::npos) << run.output;
    const std::size_t at = run.output.find("from each pass: ");
    ASSERT_NE(at, std::string::npos) << run.output;
    long long first = 0, second = 0;
    ASSERT_EQ(std::sscanf(run.output.c_str() + at, "from each pass: %lld, %lld", &first, &second), 2);

    const TCoastTruth truth(44, 56, -8, 6, 2000);
    const TRgbPicture map = ReadRgb(out);
    ASSERT_EQ(map.width, truth.width);
    ASSERT_EQ(map.height, truth.height);
    EXPECT_GT(std::min(first, second), map.width * map.height / 5) << "the seam is not inside the area";
    truth.Judge(map, "mosaic", 3000);

    // Each pass's own map product of the same area, by kestrava.
    for (const TSimulated* pass : {&east, &west}) {
        const fs::path folder = scratch / ("map-" + pass->channel.parent_path().parent_path().filename().string());
        fs::create_directories(folder);
        const auto single = RunKestrava(scratch,
                                     "KeplerPath=" + (scratch / "keps").string() +
                                         "/\nMapArea=\"44 56 -8 6\"\nMapResolution=2000\nOverlayColour=255\n"
                                         "SaveImageList=Remapped\n",
                                     {pass->channel.string(), "/out=" + folder.string(), "-close", "-map=equirect"});
        ASSERT_EQ(single.status, 0) << single.output;
        truth.Judge(ReadRgb(folder / (pass->channel.stem().string() + ".remapped.map.png")),
                    "map of " + pass->channel.filename().string(), 1500);
    }

    const auto refused = mosaic("thermal", scratch / "thermal.png");
    EXPECT_EQ(refused.status, 1) << refused.output;
    EXPECT_NE(refused.output.find(west.channel.string() + ": the pass has no Thermal"), std::string::npos)
        << refused.output;
    EXPECT_FALSE(fs::exists(scratch / "thermal.png"));

    std::ofstream(scratch / "config" / "Quarrix" / "kestrava.ini")
        << "[General]\nKeplerPath=" << (scratch / "keps").string() << "/\nMapArea=\"-40 -30 100 110\"\n";
    const auto elsewhere = mosaic("remapped", scratch / "elsewhere.png");
    EXPECT_EQ(elsewhere.status, 1) << elsewhere.output;
    EXPECT_NE(elsewhere.output.find("no pass covers the map area (-40 to -30 degrees of latitude"),
              std::string::npos)
        << elsewhere.output;
    EXPECT_FALSE(fs::exists(scratch / "elsewhere.png"));
}

// A METEOR-M2 3 pass as channel files and a METEOR-M2 4 pass as a decoder's
// folder (whose dataset.json names its satellite) in one mosaic: each
// located with its own satellite's elements, the coast within a pixel of
// the simulator's land mask on both sides of their seam.
TEST(MosaicRun, PassesOfTwoSatellitesTogetherMeetWhereTheCoastDoes) {
    const fs::path scratch = Scratch("mosaic-satellites");
    const TSimulated m3 = Simulate(scratch / "m3", {"--over", "50,10", "--clouds", "0"});
    const fs::path m4 = scratch / "m4";
    const auto simulated = test::RunProgram(
        std::string(KESTRAVA_PROGRAM_DIR) + "/kestrava-simulate",
        {"--tle", std::string(KESTRAVA_SOURCE_DIR) + "/data/sample/keps-summer/weather.txt", "--norad",
         "59051", "--lines", "800", "--clouds", "0", "--over", "50,-5", "--layout", "folder2", "--out",
         m4.string(), "--threads", "4"});
    ASSERT_EQ(simulated.status, 0) << simulated.output;
    std::ofstream(scratch / "config" / "Quarrix" / "kestrava.ini")
        << "[General]\nKeplerPath=" << m3.keps.string()
        << "/\nMapArea=\"44 56 -8 12\"\nMapResolution=2000\nOverlayColour=255\n";
    const fs::path out = scratch / "mosaic.png";
    const auto run = test::RunProgram(
        std::string(KESTRAVA_PROGRAM_DIR) + "/kestrava-mosaic",
        {m3.channel.string(), m4.string(), "--map=equirect", "--product=remapped", "--out=" + out.string()}, {},
        "-u DISPLAY -u WAYLAND_DISPLAY HOME=" + test::ShellQuote(scratch.string()) +
            " XDG_CONFIG_HOME=" + test::ShellQuote((scratch / "config").string()));
    ASSERT_EQ(run.status, 0) << run.output;
    const std::size_t at = run.output.find("from each pass: ");
    ASSERT_NE(at, std::string::npos) << run.output;
    long long first = 0, second = 0;
    ASSERT_EQ(std::sscanf(run.output.c_str() + at, "from each pass: %lld, %lld", &first, &second), 2);
    const TCoastTruth truth(44, 56, -8, 12, 2000);
    EXPECT_GT(std::min(first, second), truth.width * truth.height / 5) << run.output;
    truth.Judge(ReadRgb(out), "mosaic of METEOR-M2 3 and M2 4", 3000);
}

// Two runs at once on the same pass into the same folder each write their
// GeoTIFFs under names of their own: both succeed and the files read back
// whole. A link planted at the name the GeoTIFF writer once used is neither
// written through nor followed.
TEST(GeoTiffRun, TwoRunsAtOnceAndAPlantedLinkLeaveWholeFilesAndTheLinkedFileAlone) {
    const fs::path scratch = Scratch("geotiff-together");
    const TSimulated pass = Simulate(scratch / "sim", {"--europe", "--clouds", "0.3"});
    const std::string base = pass.channel.stem().string();
    const fs::path out = scratch / "out";
    fs::create_directories(out);
    const fs::path victim = scratch / "victim.txt";
    WriteFileAtomically(victim, std::string("not to be touched"));
    fs::create_symlink(victim, out / (base + ".RGB122.tif.part.tif"));
    std::ofstream(scratch / "config" / "Quarrix" / "kestrava.ini")
        << "[General]\nKeplerPath=" << pass.keps.string() << "/\nSaveImageList=\"RGB-122\"\n";
    const std::string environment = "-u DISPLAY -u WAYLAND_DISPLAY HOME=" +
                                    test::ShellQuote(scratch.string()) + " XDG_CONFIG_HOME=" +
                                    test::ShellQuote((scratch / "config").string());
    const std::string program = test::ShellQuote(std::string(KESTRAVA_PROGRAM_DIR) + "/kestrava");
    const std::string one = program + " " + test::ShellQuote(pass.channel.string()) + " " +
                            test::ShellQuote("/out=" + out.string()) + " -close -geotiff -quiet";
    // Both started together by one shell; the status is each run's.
    const auto run = test::RunProgram(
        "/bin/sh",
        {"-c", "(env " + environment + " " + one + " > /dev/null 2>&1; echo a$? > " +
                   test::ShellQuote((scratch / "a").string()) + ") & (env " + environment + " " +
                   one + " > /dev/null 2>&1; echo b$? > " +
                   test::ShellQuote((scratch / "b").string()) + ") & wait"},
        {}, "");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(ReadText(scratch / "a"), "a0\n");
    EXPECT_EQ(ReadText(scratch / "b"), "b0\n");
    TGdalOpen tif(out / (base + ".RGB122.tif"));
    ASSERT_NE(tif.dataset, nullptr);
    EXPECT_GT(GDALGetRasterXSize(tif.dataset), 1000);
    EXPECT_EQ(ReadText(victim), "not to be touched");
    EXPECT_TRUE(fs::is_symlink(out / (base + ".RGB122.tif.part.tif")));
    for (const auto& entry : fs::directory_iterator(out))
        EXPECT_FALSE(entry.path().string().ends_with(".tmp")) << entry.path();
}

// A disk that fills while a sidecar or a GeoTIFF is written: the run fails
// (status 1) naming the file and the reason, the file saved before stays
// whole, the earlier sidecar or GeoTIFF stays as it was, and no temporary
// is left. The disk is a small tmpfs in a mount namespace of the test's own
// (unshare -m, so that nothing outlives the test), filled but for the room
// the files before the one that fails need.
TEST(GeoTiffRun, AFullDiskWhileWritingASidecarOrGeoTiffFailsAndKeepsTheOldFile) {
    const fs::path scratch = Scratch("disk-full");
    const auto probe = test::RunProgram(
        "/bin/sh",
        {"-c", "test -c /dev/zero && command -v unshare > /dev/null && command -v truncate > /dev/null && unshare -m sh -c " +
                   test::ShellQuote("mount -t tmpfs -o size=64k tmpfs " +
                                    test::ShellQuote(scratch.string()))});
    if (probe.status != 0)
        GTEST_SKIP() << "no tmpfs in a mount namespace of our own here (unshare -m and mount need "
                        "root with CAP_SYS_ADMIN; the filler needs /dev/zero): "
                     << probe.output;

    const TSimulated pass = Simulate(scratch / "sim", {"--europe", "--clouds", "0.3"});
    const std::string base = pass.channel.stem().string();
    const std::string settings = "KeplerPath=" + pass.keps.string() +
                                 "/\nSaveImageList=\"RGB-122\"\nOutputFormat=2\n";
    const std::string product = base + ".RGB122.jpg";
    const std::string sidecar = product + ".aux.xml";
    const std::string geotiff = base + ".RGB122.tif";
    // What a run writes when there is room: the sizes of its files.
    const fs::path roomy = scratch / "roomy";
    fs::create_directories(roomy);
    const auto first = RunKestrava(scratch, settings,
                                   {pass.channel.string(), "/out=" + roomy.string(), "-close", "-gcp", "-geotiff"});
    ASSERT_EQ(first.status, 0) << first.output;
    const auto pages = [](std::uintmax_t bytes) { return (bytes + 4095) / 4096 * 4096; };
    const std::uintmax_t productBytes = pages(fs::file_size(roomy / product));
    const std::uintmax_t sidecarBytes = fs::file_size(roomy / sidecar);
    const std::uintmax_t geotiffBytes = fs::file_size(roomy / geotiff);
    ASSERT_GT(sidecarBytes, 8u * 4096) << "too small a sidecar to fail half way";
    ASSERT_GT(geotiffBytes, 8u * 4096);

    const struct {
        const char* name;
        std::uintmax_t room; // bytes free when the run starts
        const char* said;
        bool newSidecar;
    } cases[] = {
        {"while the sidecar is written", productBytes + sidecarBytes / 2,
         "Ground control points not saved", false},
        {"while the GeoTIFF is written", productBytes + pages(sidecarBytes) + geotiffBytes / 2,
         "GeoTIFF not saved", true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path disk = scratch / ("disk-" + std::to_string(n));
        const fs::path after = scratch / ("after-" + std::to_string(n++));
        fs::create_directories(disk);
        fs::create_directories(after);
        std::ofstream(scratch / "config" / "Quarrix" / "kestrava.ini") << "[General]\n" << settings;
        const std::string program = std::string(KESTRAVA_PROGRAM_DIR) + "/kestrava";
        const std::string run =
            "env -u DISPLAY -u WAYLAND_DISPLAY HOME=" + test::ShellQuote(scratch.string()) +
            " XDG_CONFIG_HOME=" + test::ShellQuote((scratch / "config").string()) + " " +
            test::ShellQuote(program) + " " + test::ShellQuote(pass.channel.string()) + " " +
            test::ShellQuote("/out=" + disk.string()) + " -close -gcp -geotiff";
        const std::string d = test::ShellQuote(disk.string());
        // Old files first, then the filler that takes all the room, cut
        // back to the room asked for; what is on the disk after the run is
        // copied out before the namespace (and its tmpfs) ends.
        const std::string script =
            "mount -t tmpfs -o size=" +
            std::to_string((productBytes + sidecarBytes + geotiffBytes) / 1024 + 1024) + "k tmpfs " + d +
            " || exit 90\n"
            "printf 'old sidecar' > " + d + "/" + test::ShellQuote(sidecar) + "\n" +
            "printf 'old GeoTIFF' > " + d + "/" + test::ShellQuote(geotiff) + "\n" +
            "cat /dev/zero > " + d + "/filler 2> /dev/null\n" +
            "truncate -s -" + std::to_string(c.room) + " " + d + "/filler || exit 91\n" +
            run + "; echo $? > " + test::ShellQuote((after / "status").string()) + "\n" +
            "rm " + d + "/filler\n" +
            "cp -a " + d + "/. " + test::ShellQuote(after.string()) + "\n";
        const auto ran = test::RunProgram("unshare", {"-m", "sh", "-c", script});
        ASSERT_EQ(ran.status, 0) << ran.output;
        EXPECT_EQ(ReadText(after / "status"), "1\n") << ran.output;
        EXPECT_NE(ran.output.find(c.said), std::string::npos) << ran.output;
        EXPECT_NE(ran.output.find("No space left on device"), std::string::npos) << ran.output;
        // The product before it whole, the earlier files as they were (the
        // sidecar new when only the GeoTIFF met the full disk).
        EXPECT_EQ(fs::file_size(after / product), fs::file_size(roomy / product));
        if (c.newSidecar)
            EXPECT_EQ(ReadText(after / sidecar), ReadText(roomy / sidecar));
        else
            EXPECT_EQ(ReadText(after / sidecar), "old sidecar");
        EXPECT_EQ(ReadText(after / geotiff), "old GeoTIFF");
        for (const auto& entry : fs::directory_iterator(after))
            EXPECT_FALSE(entry.path().string().ends_with(".tmp")) << entry.path();
    }
}
