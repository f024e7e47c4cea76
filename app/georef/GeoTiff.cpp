// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/georef/GeoTiff.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cstdio>
#include <gdal.h>
#include <gdal_utils.h>
#include <memory>
#include <mutex>
#include <ogr_srs_api.h>
#include <string>
#include <system_error>

namespace kestrava {

namespace {

std::once_flag registered;

std::string LastGdalError() {
    const char* message = CPLGetLastErrorMsg();
    return message && *message ? message : "GDAL gave no reason";
}

struct TDatasetCloser {
    void operator()(GDALDatasetH dataset) const {
        if (dataset) GDALClose(dataset);
    }
};
using TDataset = std::unique_ptr<void, TDatasetCloser>;

std::string Wgs84Wkt() {
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(srs, 4326);
    char* wkt = nullptr;
    OSRExportToWkt(srs, &wkt);
    std::string text = wkt ? wkt : "";
    CPLFree(wkt);
    OSRDestroySpatialReference(srs);
    return text;
}

} // namespace

void WriteGeoTiff(const TExtBitmap& picture,
                  const std::vector<TGroundControlPoint>& points,
                  const std::filesystem::path& target,
                  TGeoTiffResampling resampling) {
    const auto fail = [&](const std::string& why) {
        throw EGeoTiffError(target.string() + ": " + why);
    };
    const int bands = picture.PixelFormat() == TPixelFormat::pf24bit  ? 3
                      : picture.PixelFormat() == TPixelFormat::pf8bit ? 1
                                                                      : 0;
    if (bands == 0 || picture.Width() < 2 || picture.Height() < 2)
        fail("only 8- and 24-bit pictures of two pixels or more make a GeoTIFF");
    if (points.size() < 3) fail("fewer than three ground control points");
    std::call_once(registered, [] { GDALAllRegister(); });
    // GDAL's reasons come back in the exception, not on standard error.
    struct TQuietErrors {
        TQuietErrors() { CPLPushErrorHandler(CPLQuietErrorHandler); }
        ~TQuietErrors() { CPLPopErrorHandler(); }
    } quiet;
    CPLErrorReset();

    GDALDriverH memory = GDALGetDriverByName("MEM");
    if (!memory) fail("GDAL has no in-memory driver");
    TDataset source(
        GDALCreate(memory, "", picture.Width(), picture.Height(), bands, GDT_Byte, nullptr));
    if (!source) fail(LastGdalError());
    for (int b = 0; b < bands; ++b) {
        GDALRasterBandH band = GDALGetRasterBand(source.get(), b + 1);
        // Pixels are stored blue, green, red: band 1 red.
        const int offset = bands == 3 ? 2 - b : 0;
        GDALSetRasterColorInterpretation(
            band, bands == 3 ? static_cast<GDALColorInterp>(GCI_RedBand + b) : GCI_GrayIndex);
        for (int y = 0; y < picture.Height(); ++y) {
            auto* row = const_cast<std::uint8_t*>(picture.ScanLine(y)) + offset;
            if (GDALRasterIO(band,
                             GF_Write,
                             0,
                             y,
                             picture.Width(),
                             1,
                             row,
                             picture.Width(),
                             1,
                             GDT_Byte,
                             bands,
                             0) != CE_None)
                fail(LastGdalError());
        }
    }
    std::vector<GDAL_GCP> gcps(points.size());
    std::vector<std::string> ids(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        ids[i] = std::to_string(i + 1);
        gcps[i].pszId = ids[i].data();
        gcps[i].pszInfo = const_cast<char*>("");
        gcps[i].dfGCPPixel = points[i].pixel;
        gcps[i].dfGCPLine = points[i].line;
        gcps[i].dfGCPX = points[i].longitude;
        gcps[i].dfGCPY = points[i].latitude;
        gcps[i].dfGCPZ = 0;
    }
    const std::string wkt = Wgs84Wkt();
    if (GDALSetGCPs(source.get(), static_cast<int>(gcps.size()), gcps.data(), wkt.c_str()) !=
        CE_None)
        fail(LastGdalError());

    // Warp into a temporary file beside the target, then rename it.
    std::filesystem::path temporary = target;
    temporary += ".part.tif";
    std::vector<std::string> arguments = {"-of",
                                          "GTiff",
                                          "-t_srs",
                                          "EPSG:4326",
                                          "-tps",
                                          "-r",
                                          resampling == TGeoTiffResampling::kNearest ? "near"
                                                                                     : "bilinear",
                                          "-dstnodata",
                                          "0",
                                          "-co",
                                          "COMPRESS=DEFLATE",
                                          "-multi",
                                          "-wo",
                                          "NUM_THREADS=ALL_CPUS",
                                          "-q"};
    std::vector<char*> argv;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    GDALWarpAppOptions* options = GDALWarpAppOptionsNew(argv.data(), nullptr);
    if (!options) fail(LastGdalError());
    GDALDatasetH sources[] = {source.get()};
    int usageError = 0;
    GDALDatasetH warped =
        GDALWarp(temporary.string().c_str(), nullptr, 1, sources, options, &usageError);
    GDALWarpAppOptionsFree(options);
    if (!warped) {
        const std::string why = LastGdalError();
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        fail(why);
    }
    GDALClose(warped);
    std::error_code error;
    std::filesystem::rename(temporary, target, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        fail("cannot replace the file: " + error.message());
    }
}

} // namespace kestrava
