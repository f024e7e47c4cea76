// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/core/ProductSaver.h"

#include "app/core/ControlPoints.h"
#include "app/core/ProductTable.h"
#include "app/georef/GeoTiff.h"
#include "app/core/OverlayLayer.h"
#include "app/core/StationPosition.h"
#include "geo/Satellites.h"
#include "orbit/SgpTime.h"
#include "imaging/PngCodec.h"
#include "geo/GeoFormat.h"
#include "input/PassFiles.h"
#include "imaging/JpegWriter.h"
#include "platform/FileIO.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace kestrava {

namespace {

std::string IndexLine(int index, const char* what) {
    return "Index:  " + std::to_string(index) + "  " + what;
}

std::string WithTrailingSeparator(std::string folder) {
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
    return folder;
}

} // namespace

bool FolderIsWritable(const std::string& folder) {
    return !folder.empty() && CanCreateFilesIn(folder);
}

std::string ProductFileName(const std::string& folder,
                            const std::string& channelFile,
                            const std::string& suffix,
                            bool jpeg) {
    return WithTrailingSeparator(folder) + PassNameOf(channelFile) + suffix +
           (jpeg ? ".jpg" : ".bmp");
}

// One save under way: what it saves, with what, and the control points of the
// pictures of one size, made once.
struct TProductSaver::TJob {
    const TPassResult& result;
    const TOverlaySession& overlay;
    const TSaveOptions& options;
    TSaveReport report;
    bool pointsMade = false;
    int pointsWidth = 0, pointsHeight = 0;
    std::vector<TGroundControlPoint> points;
    // The mapping the points came from and where the outlines sit on it;
    // the GeoTIFF grid made from them when the first GeoTIFF asks.
    std::shared_ptr<const TDeFishMapping> pointsMapping;
    TPictureShift pointsShift;
    // The satellite whose elements placed the points, and the alignment they
    // were placed with (the metadata and the map caption say them).
    std::string pointsSatellite;
    std::optional<TAlignmentResult> pointsAlignment;
    std::optional<TGeoTiffGrid> geoTiffGrid;
    // The map of pictures of the points' size, made when the first map asks
    // (or why it cannot be made), and the outlines drawn on it.
    std::optional<TMapFrame> mapFrame;
    std::string mapProblem;
    std::unique_ptr<TCartogList> mapOutlines;
    // The product made at saving (or crispened) and the copy the overlay is
    // merged into: one buffer each for the whole save, reused product after
    // product, so that a pass's products do not each take fresh memory.
    TExtBitmap product;
    TExtBitmap merged;
    // The map picture every product's map is drawn into in turn.
    TExtBitmap mapPicture;
};

namespace {

// What gdalinfo shows of a GeoTIFF besides its grid.
TGeoTiffMetadata GeoTiffMetadata(const TPassResult& result,
                                 const std::string& satellite,
                                 const std::optional<TAlignmentResult>& alignment,
                                 const std::string& product) {
    TGeoTiffMetadata items{{"PRODUCT", fs::path(product).filename().string()},
                           {"SATELLITE", satellite},
                           {"SOURCE", fs::path(result.file).filename().string()}};
    // When the pass's first and last lines were scanned, UTC to the
    // millisecond (earliest and latest: a turned picture starts with the last).
    const std::vector<double>& times = result.times.lineTimes;
    if (!times.empty()) {
        constexpr std::string_view kIso = "yyyy-mm-ddThh:nn:ss.zzzZ";
        const auto [first, last] = std::minmax_element(times.begin(), times.end());
        items.push_back({"FIRST_LINE_TIME", FormatDateTime(kIso, *first)});
        items.push_back({"LAST_LINE_TIME", FormatDateTime(kIso, *last)});
    }
    if (alignment) {
        items.push_back({"ALIGNMENT", alignment->accepted ? "aligned" : "not aligned"});
        if (alignment->accepted)
            items.push_back({"ALIGNMENT_REMAINING_ERROR_PX",
                             std::to_string(alignment->remainingErrorPx)});
    } else {
        items.push_back({"ALIGNMENT", "not aligned"});
    }
    return items;
}

} // namespace

std::string TProductSaver::ChooseSaveFolder(const TPassResult& result,
                                            const std::string& outputFolder,
                                            std::string& folderProblem) {
    std::string folder = fs::path(result.file).parent_path().string();
    if (folder.empty()) folder = ".";
    if (outputFolder.empty()) return folder;
    std::error_code ec;
    if (fs::is_directory(outputFolder, ec) && FolderIsWritable(outputFolder)) return outputFolder;
    out_.log.Add("Output folder " + outputFolder +
                 " cannot be written: the products are saved beside the channel file, in " +
                 folder);
    folderProblem = "output folder " + outputFolder + " cannot be written";
    return folder;
}

TSaveReport TProductSaver::Save(const TPassResult& result,
                                const TOverlaySession& overlay,
                                const TSaveOptions& options) {
    TJob job{
        result, overlay, options, {}, false, 0, 0, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}};
    if (!result.success) {
        out_.log.Add("Nothing saved: the last pass failed (" + result.file + ")");
        return job.report;
    }
    job.report.folder =
        ChooseSaveFolder(result, options.outputFolder, job.report.folderProblem);
    RemoveStaleTemporaries(job.report.folder, out_.log);
    try {
        const std::vector<TProduct> saved = SavedProducts();
        for (std::size_t index = 0; index < saved.size(); ++index) {
            const TProductEntry& product = ProductEntry(saved[index]);
            if (!result.Has(product.id)) {
                out_.log.Add(IndexLine(static_cast<int>(index),
                                       IsThermalProduct(product.id) ? "required thermal data absent"
                                                                    : "required channels absent"));
                continue;
            }
            if (!options.entries[index]) {
                out_.log.Add(IndexLine(static_cast<int>(index), "save option unchecked"));
                continue;
            }
            const std::string suffix(product.suffix);
            const TExtBitmap& image = result.images[Tab(product.id)];
            if (image.Empty() && result.options.productsWhenSaved) {
                // Made now, into the buffer the product before used.
                try {
                    pipeline_.MakeProductImage(result, product.id, job.product, out_.log);
                } catch (const std::exception& e) {
                    out_.log.Add("Exception after applying LUTs");
                    out_.log.Add("  " + std::string(e.what()));
                    throw ESaveError(
                        ProductFileName(job.report.folder, result.file, suffix, options.jpeg),
                        e.what());
                }
                SaveProduct(job, static_cast<int>(index), suffix, job.product, true);
            } else if (product.id == TProduct::Remapped && options.crispenRemapped) {
                // The saved Remapped file may be crispened; the image itself is not.
                job.product = image;
                job.product.Sharpen();
                SaveProduct(job, static_cast<int>(index), suffix, job.product, true);
            } else {
                SaveProduct(job, static_cast<int>(index), suffix, image, false);
            }
        }
    } catch (const ESaveError& e) {
        out_.log.Add("Saving stopped: " + std::string(e.what()));
        job.report.stopped = TSaveError{e.File(), e.Reason()};
        job.report.failures.push_back(*job.report.stopped);
    }
    return std::move(job.report);
}

void TProductSaver::SaveProduct(
    TJob& job, int index, const std::string& suffix, const TExtBitmap& image, bool scratch) {
    const TProduct product = SavedProducts()[static_cast<std::size_t>(index)];
    // The product itself is never changed by saving: the overlay is merged
    // into a copy, or into the saver's own buffer when the product is there
    // and nothing else reads it unmerged (the map products do).
    const TExtBitmap* saved = &image;
    if (job.options.withOverlay && job.overlay.Fits(image)) {
        if (job.options.map.empty()) {
            // Into the product buffer (a copy there first unless the product
            // is in it), which the next product then takes over as it is.
            if (!scratch) job.product = image;
            job.overlay.MergeInto(job.product);
            saved = &job.product;
        } else {
            job.merged = image;
            job.overlay.MergeInto(job.merged);
            saved = &job.merged;
        }
    }

    // "Same as source" is BMP: every source file is a BMP file.
    const std::string target =
        ProductFileName(job.report.folder, job.result.file, suffix, job.options.jpeg);
    try {
        if (job.options.jpeg)
            SaveJpeg(*saved, target, kJpegQuality, job.options.jpegComment, false);
        else
            saved->SaveToFile(target);
    } catch (const EJpegWriteError& e) {
        throw ESaveError(target, e.Reason()); // why, not only "Error writing JPEG to file"
    } catch (const std::exception& e) {
        throw ESaveError(target, e.what());
    }
    out_.log.Add("Saved " + target);
    job.report.saved.push_back(target);
    ++job.report.products_;
    WriteGeoreference(job, *saved, target);
    if (!job.options.map.empty())
        WriteMap(job, product, image, target);
    else
        RemoveOldMap(target, job.options.jpeg);
}

// A product saved again without its map: the map made before shows the picture it replaced.
void TProductSaver::RemoveOldMap(const std::string& target, bool jpeg) {
    fs::path file = target;
    file.replace_extension(jpeg ? ".map.jpg" : ".map.png");
    std::error_code error;
    if (fs::is_regular_file(fs::symlink_status(file, error)) && fs::remove(file, error))
        out_.log.Add("Removed " + file.string() + ": it belonged to the product saved before");
}

// A product saved again takes its georeferenced files with it: those it does
// not get this time would describe the picture it replaced. Also the
// temporary GeoTIFF name of earlier versions, which a kill could leave.
void TProductSaver::RemoveOldGeoreference(const std::string& target, bool sidecar, bool geotiff) {
    fs::path tif = target;
    tif.replace_extension(".tif");
    std::vector<fs::path> old = {fs::path(tif) += ".part.tif"};
    if (!sidecar) old.push_back(SidecarPath(target));
    if (!geotiff) old.push_back(tif);
    for (const fs::path& file : old) {
        std::error_code error;
        if (fs::is_regular_file(fs::symlink_status(file, error)) && fs::remove(file, error))
            out_.log.Add("Removed " + file.string() + ": it belonged to the product saved before");
    }
}

void TProductSaver::WriteGeoreference(TJob& job, const TExtBitmap& saved, const std::string& target) {
    if (!job.options.sidecar && !job.options.geotiff) {
        RemoveOldGeoreference(target, false, false);
        return;
    }
    const std::vector<TGroundControlPoint>& points =
        ControlPointsFor(job, saved.Width(), saved.Height());
    if (points.empty()) {
        job.report.unlocated = true;
        out_.log.Add("No georeference for " + target + ": the pass is not located");
        RemoveOldGeoreference(target, false, false);
        return;
    }
    RemoveOldGeoreference(target, job.options.sidecar, job.options.geotiff);
    const TGeoTiffMetadata metadata =
        GeoTiffMetadata(job.result, job.pointsSatellite, job.pointsAlignment, target);
    if (job.options.sidecar) {
        const fs::path file = SidecarPath(target);
        try {
            WriteFileAtomically(
                file, GroundControlSidecar(points, metadata));
            out_.log.Add("Saved " + file.string() + " (" + std::to_string(points.size()) +
                         " ground control points)");
            job.report.saved.push_back(file.string());
        } catch (const std::exception& e) {
            out_.log.Add("Ground control points not saved: " + std::string(e.what()));
            job.report.failures.push_back({file.string(), e.what()});
        }
    }
    if (job.options.geotiff) {
        fs::path file = target;
        file.replace_extension(".tif");
        try {
            if (job.options.geotiffTiePoints)
                WriteTiePointGeoTiff(saved, points, metadata, file);
            else // 8-bit products keep their grey levels (temperatures): nearest.
                WriteGeoTiff(saved, GeoTiffGridFor(job, saved.Width(), saved.Height()),
                             metadata, file,
                             saved.PixelFormat() == TPixelFormat::pf8bit ? TResampling::kNearest
                                                                         : TResampling::kBilinear);
            out_.log.Add("Saved " + file.string());
            job.report.saved.push_back(file.string());
        } catch (const std::exception& e) {
            out_.log.Add("GeoTIFF not saved: " + std::string(e.what()));
            job.report.failures.push_back({file.string(), e.what()});
        }
    }
}

// The control points of the products, from the mapping the outlines are drawn
// with; the pass is located for them when no overlay was drawn on a picture
// of the product's size.
const std::vector<TGroundControlPoint>&
TProductSaver::ControlPointsFor(TJob& job, int width, int height) {
    if (job.pointsMade && job.pointsWidth == width && job.pointsHeight == height)
        return job.points;
    job.pointsMade = true;
    job.pointsWidth = width;
    job.pointsHeight = height;
    job.points.clear();
    job.pointsMapping.reset();
    job.pointsSatellite = job.result.options.satellite;
    job.pointsAlignment.reset();
    job.geoTiffGrid.reset();
    job.mapFrame.reset();
    job.mapProblem.clear();
    const TGcpSpacing spacing{
        std::clamp(job.options.gcpLineStep, kSmallestGcpLineStep, kLargestGcpLineStep), 1};
    // Where the outlines are drawn: the setup's offsets and the nudge.
    const TPictureShift shift{job.options.overlayPixelOffset + job.overlay.NudgePixels(),
                              job.options.overlayLineOffset + job.overlay.NudgeLines()};
    const TLocatedPass& located = job.result.located;
    if (job.overlay.Valid() && located.Located() && located.width == width &&
        located.height == height) {
        // The overlay's own mapping, as it ended for this picture.
        job.points =
            ControlPointsOfMapping(*located.mapping, located.grid, width, height, spacing, shift);
        job.pointsMapping = std::make_shared<const TDeFishMapping>(*located.mapping);
        job.pointsAlignment = located.alignment;
    } else {
        // No overlay was drawn on a picture of this size: the pass is located
        // for the georeference alone, as the overlay would locate it.
        try {
            TDeFishMapping mapping;
            mapping.SetCorrectionArray(pipeline_.ColumnCorrection());
            const TOverlayLocation location =
                pipeline_.Locate(job.result, width, height, out_, mapping);
            if (location.fitted) {
                job.points =
                    ControlPointsOfMapping(mapping, location.grid, width, height, spacing, shift);
                job.pointsMapping = std::make_shared<const TDeFishMapping>(mapping);
                job.pointsAlignment = location.alignment;
                if (!location.satellite.empty()) job.pointsSatellite = location.satellite;
            }
        } catch (const std::exception& e) {
            out_.log.Add(std::string("Georeference: ") + e.what());
        }
    }
    job.pointsShift = shift;
    if (job.points.empty())
        out_.log.Add("Georeference: the pass is not located, no control points saved");
    else
        out_.log.Add("Georeference: " + std::to_string(job.points.size()) +
                     " control points from the located grid");
    return job.points;
}

// The GeoTIFF grid of pictures of this size and its ground map, through the
// mapping of their control points.
const TGeoTiffGrid& TProductSaver::GeoTiffGridFor(TJob& job, int width, int height) {
    ControlPointsFor(job, width, height);
    if (!job.geoTiffGrid) {
        job.geoTiffGrid = MakeGeoTiffGrid(
            job.points,
            PicturePlacement(job.pointsMapping, job.pointsShift),
            width,
            height);
        out_.log.Add("GeoTIFF grid: " + std::to_string(job.geoTiffGrid->grid.width) + " x " +
                     std::to_string(job.geoTiffGrid->grid.height) + " pixels, ground map within " +
                     FormatText("%.3f", job.geoTiffGrid->map.MeasuredError()) + " px");
    }
    return *job.geoTiffGrid;
}

namespace {

std::string MapCaption(const TPassResult& result,
                       const std::string& norad,
                       TProduct product,
                       const TMapProjection& projection) {
    std::string caption;
    if (const TSatelliteEntry* satellite = SatelliteByNorad(norad))
        caption = std::string(satellite->caption) + "  ";
    const auto& times = result.times.lineTimes;
    const auto first = std::find_if(times.begin(), times.end(), [](double t) { return t > 0; });
    const auto last = std::find_if(times.rbegin(), times.rend(), [](double t) { return t > 0; });
    if (first != times.end())
        caption += FormatDateTime("yyyy-mm-dd hh:nn:ss", *first) + " - " +
                   FormatDateTime("hh:nn:ss", *last) + " UTC  ";
    return caption + std::string(ProductEntry(product).caption) + "  (" + projection.Name() + ")";
}

} // namespace

// The map of pictures of this size, or null (said once) when the pass has
// none: not located, no station, a map too large.
const TMapFrame* TProductSaver::MapFrameFor(TJob& job, int width, int height) {
    ControlPointsFor(job, width, height);
    if (job.mapFrame) return &*job.mapFrame;
    if (!job.mapProblem.empty()) return nullptr;
    if (job.points.empty()) {
        // Done but not located, as for the control points: no failure.
        job.mapProblem = "the pass is not located";
        out_.log.Add("No map products: " + job.mapProblem);
        job.report.unlocated = true;
        return nullptr;
    }
    try {
        TMapRequest request;
        request.kind = MapKindOfName(job.options.map).value_or(TMapKind::kMercator);
        request.station = StationOfSetting(job.options.stationPosition);
        if (request.kind == TMapKind::kStation && !request.station && !job.options.stationPosition.empty())
            throw EMapError("the StationPosition setting \"" + job.options.stationPosition +
                            "\" is not a latitude and a longitude in degrees");
        try {
            request.area = MapAreaOfSetting(job.options.mapArea);
            request.metresPerPixel = MapResolutionOfSetting(job.options.mapResolution);
        } catch (const EMapError& e) {
            throw EMapError(std::string(e.what()) + " (the settings MapArea, MapResolution)");
        }
        job.mapFrame = MakeMapFrame(
            request,
            job.points,
            PicturePlacement(job.pointsMapping, job.pointsShift),
            width,
            height);
        out_.log.Add("Map: " + job.mapFrame->projection.Name() + ", " +
                     std::to_string(job.mapFrame->width) + " x " +
                     std::to_string(job.mapFrame->height) + " pixels of " +
                     FormatText("%.0f", job.mapFrame->step) + " m");
        job.mapOutlines = std::make_unique<TCartogList>(job.result.options.outlines.folders);
        // An added file the overlay could not draw was said by it already.
        TDiagnosticsLog said;
        LoadOutlines(*job.mapOutlines,
                     job.result.options.outlines.files,
                     job.result.overlayDrawn ? said : out_.log);
        return &*job.mapFrame;
    } catch (const std::exception& e) {
        job.mapProblem = e.what();
        out_.log.Add("No map products: " + job.mapProblem);
        // Said as "cannot save the mercator maps: ...", not as a file named "mercator".
        job.report.failures.push_back({"the " + job.options.map + " maps", job.mapProblem});
        return nullptr;
    }
}

void TProductSaver::WriteMap(TJob& job, TProduct product, const TExtBitmap& image,
                             const std::string& target) {
    const TMapFrame* frame = MapFrameFor(job, image.Width(), image.Height());
    if (!frame) {
        RemoveOldMap(target, job.options.jpeg);
        return;
    }
    fs::path file = target;
    file.replace_extension(job.options.jpeg ? ".map.jpg" : ".map.png");
    try {
        TMapDrawing drawing;
        drawing.outlines = job.mapOutlines.get();
        if (job.result.options.outlines.lakes) drawing.lakes = pipeline_.Shorelines(out_.log);
        drawing.stations = &pipeline_.Stations();
        drawing.outlineColour = ColourOfSetting(job.result.options.style.colour);
        drawing.caption = MapCaption(job.result, job.pointsSatellite, product, frame->projection);
        drawing.canvases = pipeline_.Canvases();
        TExtBitmap& map = job.mapPicture;
        RenderMap(*frame, image, drawing, map);
        if (job.options.jpeg)
            SaveJpeg(map, file.string(), kJpegQuality, job.options.jpegComment, false);
        else
            WriteFileAtomically(file, EncodePng(map));
        out_.log.Add("Saved " + file.string());
        job.report.saved.push_back(file.string());
    } catch (const std::exception& e) {
        const auto* jpeg = dynamic_cast<const EJpegWriteError*>(&e);
        const std::string why = jpeg ? jpeg->Reason() : std::string(e.what());
        out_.log.Add("Map not saved: " + why);
        job.report.failures.push_back({file.string(), why});
    }
}

} // namespace kestrava
