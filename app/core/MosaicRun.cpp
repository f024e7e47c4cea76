// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/core/MosaicRun.h"

#include "app/core/ControlPoints.h"
#include "app/core/Mosaic.h"
#include "app/core/OverlayLayer.h"
#include "app/core/ProductTable.h"
#include "app/core/StationPosition.h"
#include "imaging/JpegWriter.h"
#include "imaging/PngCodec.h"
#include "platform/FileIO.h"
#include "platform/ProgramExit.h"
#include "platform/Text.h"

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace kestrava {

namespace {

// Runs a mosaic order from named passes to a written PNG or JPEG file. The order is checked first,
// then each pass is read, run through the pipeline and reduced to the one product and its ground
// placement. The map request and the drawing are built from the settings, MakeMosaic makes the
// picture, and the file is written last. Refusals, failures and cancelling inside the main try
// block come back as an outcome with an exit status and a message, not as exceptions.
constexpr int kMosaicJpegQuality = 92;

// The located pass's ground positions of the product's picture, as the saver
// places them (with the setup's overlay offsets).
bool MosaicPassOf(const TPassResult& result, const TExtBitmap& product, TMosaicPass& pass) {
    const TLocatedPass& located = result.located;
    // The mapping holds only for a picture of the size that was located; a product of another size
    // would be placed wrongly, so it counts as not located.
    if (!located.Located() || !located.mapping || located.width != product.Width() ||
        located.height != product.Height())
        return false;
    const std::shared_ptr<const TDeFishMapping> mapping = located.mapping;
    // The same shift goes into the control points and the placement, so both describe the same
    // position of the picture on the ground.
    const TPictureShift shift{result.options.style.pixelOffset, result.options.style.lineOffset};
    pass.points = ControlPointsOfMapping(*mapping, located.grid, product.Width(), product.Height(),
                                         TGcpSpacing{100, 1}, shift);
    pass.place = PicturePlacement(mapping, shift);
    const auto& times = result.times.lineTimes;
    // Lines without a positive time are skipped. With none at all the time is 0, so the pass loses
    // a tie to any pass with a positive time.
    const auto first = std::find_if(times.begin(), times.end(), [](double t) { return t > 0; });
    pass.time = first == times.end() ? 0 : *first;
    return !pass.points.empty();
}

// The files a pass was read from: the one named, every channel picture with
// its .stat file, and a decoder folder's description and line times.
std::vector<fs::path> FilesOfPass(const TPassFiles& pass) {
    // The list may name files that do not exist, such as a missing .stat; the caller's comparison
    // then simply finds no match.
    std::vector<fs::path> files{pass.given};
    for (const TChannelPicture& channel : pass.channels) {
        files.push_back(channel.file);
        files.push_back(fs::path(channel.file).replace_extension(".stat"));
    }
    if (pass.kind == TPassKind::DecoderFolder)
        for (const char* name :
             {"dataset.json", "MSU-MR/product.cbor", "MSU-MR (Filled)/product.cbor"})
            files.push_back(pass.folder / name);
    return files;
}

// Sets only status and message; the other fields keep their defaults, and a cancelled run adds its
// own flag afterwards.
TMosaicOutcome Failed(int status, std::string message) {
    TMosaicOutcome outcome;
    outcome.status = status;
    outcome.message = std::move(message);
    return outcome;
}

} // namespace

// Copies what a mosaic needs out of the workflow, so that MakeMosaicFile works from these values
// alone and does not ask the workflow again.
TMosaicSettings MosaicSettingsOf(const TPassWorkflow& workflow) {
    TMosaicSettings settings;
    settings.pass = workflow.RunOptions();
    // A direction forced for the pass shown is not the other passes'.
    settings.pass.direction = TPassDirection::Auto;
    const TSaveOptions save = workflow.SaveOptions({});
    settings.stationPosition = save.stationPosition;
    settings.mapArea = save.mapArea;
    settings.mapResolution = save.mapResolution;
    settings.jpegComment = save.jpegComment;
    return settings;
}

TMosaicOutcome MakeMosaicFile(const TPassPipeline& pipeline,
                              const TMosaicOrder& order,
                              const TMosaicSettings& settings,
                              TRunOutput out,
                              const TMosaicProgress& progress) {
    // The callback may be empty, which means the run is never cancelled. MakeMosaic calls this
    // from several threads at once, so the callback must allow that.
    const auto cancelled = [&] { return progress.cancelled && progress.cancelled(); };
    const auto stopped = [] {
        TMosaicOutcome outcome = Failed(kExitFailed, "cancelled: no mosaic written");
        outcome.cancelled = true;
        return outcome;
    };
    const int steps = MosaicSteps(order.passes.size());
    const TProductEntry& product = ProductEntry(order.product);
    if (order.passes.size() < 2) return Failed(kExitUsage, "a mosaic needs two passes or more");
    if (product.suffix.empty())
        return Failed(kExitUsage, std::string(product.caption) + " is not a saved product");
    if (order.out.empty()) return Failed(kExitUsage, "no file named for the mosaic");
    // Said before the passes are read, not after.
    const fs::path folder = fs::path(order.out).parent_path();
    std::error_code noFolder;
    // A bare name such as map.png has an empty parent path and skips this test. The error_code
    // form makes a failed lookup count as no folder instead of throwing.
    if (!folder.empty() && !fs::is_directory(folder, noFolder))
        return Failed(kExitFailed, "the folder " + folder.string() + " for the mosaic does not exist");
    // The map never replaces a file of a pass it is made from.
    for (const std::string& file : order.passes) {
        std::error_code error;
        // With an error_code a failed comparison returns false, so an output file that does not
        // exist yet passes.
        if (fs::equivalent(order.out, file, error))
            return Failed(kExitUsage, order.out + ": is the pass " + file +
                                          " itself; name another file for the mosaic");
    }
    try {
        TPassOptions options = settings.pass;
        options.locate = true; // the map needs the located pass
        // Each pass keeps its result only while the mosaic needs it: its
        // product and where the product lies on the ground.
        std::vector<TPassResult> results;
        std::vector<TMosaicPass> passes;
        // Reserved for all passes up front: each TMosaicPass points at a picture inside an element
        // of results, and a reallocation while adding could leave those pointers dangling.
        results.reserve(order.passes.size());
        for (const std::string& file : order.passes) {
            if (cancelled()) return stopped();
            // Read as the pipeline reads a named pass, and the map never put
            // over a file the pass was read from (a channel file of it, say).
            std::error_code error;
            RemoveStaleTemporaries(
                fs::is_directory(file, error) ? file : fs::path(file).parent_path().string(),
                out.log);
            TPassFiles read;
            try {
                read = ReadPass(file, TPassReadOptions{options.utcOffsetHours, options.filled});
            } catch (const std::exception& e) {
                // The notes gathered before the read failed go to the log, since the outcome
                // carries only the exception's message.
                if (const auto* input = dynamic_cast<const EPassInput*>(&e))
                    for (const std::string& line : input->Notes())
                        out.log.Add(line);
                return Failed(kExitFailed, file + ": " + e.what());
            }
            for (const std::string& line : read.notes)
                out.log.Add(line);
            // Set to the name as ordered, so that FilesOfPass compares that very path too.
            read.given = file;
            // Must come before the pipeline runs, because read is moved into Run and its file list
            // is gone afterwards.
            for (const fs::path& own : FilesOfPass(read))
                if (fs::equivalent(order.out, own, error))
                    return Failed(kExitUsage,
                                  order.out + ": is " + own.string() + ", a file of the pass " +
                                      file + "; name another file for the mosaic");
            TPassResult result = pipeline.Run(std::move(read), options, out);
            if (!result.success) return Failed(kExitFailed, file + ": " + result.failure);
            if (!result.Has(order.product))
                return Failed(kExitFailed, file + ": the pass has no " +
                                               std::string(product.caption) +
                                               " (its channels do not make it)");
            // Only the pictures of the other products and the overlay are dropped. The located
            // mapping, line times and options must stay, as MosaicPassOf reads them below.
            for (int tab = 0; tab < kProductCount; ++tab)
                if (tab != Tab(order.product)) result.images[static_cast<std::size_t>(tab)] = {};
            result.overlay = {};
            results.push_back(std::move(result));
            TMosaicPass pass;
            pass.name = file;
            // Taken from results.back() and not from result, which has just been moved from.
            pass.product = &results.back().images[Tab(order.product)];
            if (!MosaicPassOf(results.back(), *pass.product, pass))
                return Failed(kExitNotLocated, file + ": the pass could not be located (see its log)");
            passes.push_back(std::move(pass));
            // Reported after the pass is added, so the first pass is step 1; the finished file
            // reports the last step.
            if (progress.step)
                progress.step(static_cast<int>(passes.size()), steps,
                              file + ": " + std::to_string(passes.back().product->Width()) + " x " +
                                  std::to_string(passes.back().product->Height()));
        }
        if (cancelled()) return stopped();
        // Written as PNG unless named JPEG: a .tif or .bmp name would hold PNG bytes.
        const std::string named = LowerAscii(fs::path(order.out).extension().string());
        // The extension was put in lower case, so MAP.JPG is accepted. A name without an extension
        // is accepted as well and is written as PNG.
        if (!named.empty() && named != ".png" && named != ".jpg" && named != ".jpeg")
            return Failed(kExitUsage,
                          order.out + ": a mosaic is a PNG or JPEG picture; name a .png or "
                                      ".jpg file");

        TMapRequest request;
        request.kind = order.kind;
        request.station = StationOfSetting(settings.stationPosition);
        // Only a station map fails on an unreadable position; other projections go on without one.
        // A blank setting passes here, and making the map frame then reports the missing station.
        if (order.kind == TMapKind::kStation && !request.station &&
            !TrimBlanks(settings.stationPosition).empty())
            return Failed(kExitFailed, "the StationPosition setting \"" + settings.stationPosition +
                                           "\" is not a latitude and a longitude in degrees");
        // Caught separately from the outer handler so that the message can name the two settings
        // to correct.
        try {
            request.area = MapAreaOfSetting(settings.mapArea);
            request.metresPerPixel = MapResolutionOfSetting(settings.mapResolution);
        } catch (const EMapError& e) {
            return Failed(kExitFailed,
                          std::string(e.what()) + " (the settings MapArea, MapResolution)");
        }
        // The drawing keeps only a pointer to this list, so it must live until MakeMosaic has
        // returned.
        TCartogList outlines(options.outlines.folders);
        LoadOutlines(outlines, options.outlines.files, out.log);
        TMapDrawing drawing;
        drawing.outlines = &outlines;
        // Left null when lakes are switched off, and no lake shores are drawn.
        if (options.outlines.lakes) drawing.lakes = pipeline.Shorelines(out.log);
        drawing.outlineColour = ColourOfSetting(options.style.colour);
        drawing.caption = "Mosaic of " + std::to_string(passes.size()) + " passes  " +
                          std::string(product.caption);
        drawing.canvases = pipeline.Canvases();
        drawing.stations = &pipeline.Stations();
        // Asked row by row while the map is made.
        const TMosaic mosaic = MakeMosaic(passes, request, drawing, cancelled);
        // The last chance to cancel before anything is written: MakeMosaic does not ask again
        // after its rows, so a request made during drawing is noticed here.
        if (cancelled()) return stopped();
        // A mosaic killed while it was written left its temporary file there.
        RemoveStaleTemporaries(fs::path(order.out).parent_path().string(), out.log);
        const std::string extension = LowerAscii(fs::path(order.out).extension().string());
        // The same lower-case extensions as accepted above: the two JPEG names go to the JPEG
        // writer, anything else, including no extension, is encoded as PNG.
        if (extension == ".jpg" || extension == ".jpeg")
            SaveJpeg(mosaic.picture, order.out, kMosaicJpegQuality,
                     settings.jpegComment.empty() ? std::string("Made with Kestrava")
                                                  : settings.jpegComment,
                     false);
        else
            WriteFileAtomically(order.out, EncodePng(mosaic.picture));

        TMosaicOutcome outcome;
        outcome.status = kExitDone;
        outcome.file = order.out;
        outcome.width = mosaic.frame.width;
        outcome.height = mosaic.frame.height;
        outcome.pixelsOf = mosaic.pixelsOf;
        std::string shares;
        // The counts follow the order of the passes in the order, giving for example "1200, 800"
        // for two passes.
        for (std::size_t i = 0; i < mosaic.pixelsOf.size(); ++i)
            shares += (i ? ", " : "") + std::to_string(mosaic.pixelsOf[i]);
        outcome.message = order.out + ": " + std::to_string(outcome.width) + " x " +
                          std::to_string(outcome.height) + " pixels (" +
                          mosaic.frame.projection.Name() + "), from each pass: " + shares;
        out.log.Add("Mosaic: " + outcome.message);
        // Sent only after the file is written, so a full step count means the mosaic is on disk.
        if (progress.step) progress.step(steps, steps, outcome.message);
        return outcome;
    } catch (const EMosaicCancelled&) {
        // Must stand before the std::exception handler: EMosaicCancelled derives from it and would
        // otherwise be reported as an ordinary failure, without the cancelled flag.
        return stopped();
    } catch (const std::exception& e) {
        // A writer's message names the file already; a JPEG's why is its reason.
        const auto* jpeg = dynamic_cast<const EJpegWriteError*>(&e);
        const std::string what = jpeg ? jpeg->Reason() : std::string(e.what());
        // The output name is put in front only when the text does not start with it, so it does
        // not appear twice.
        return Failed(kExitFailed, what.starts_with(order.out) ? what : order.out + ": " + what);
    }
}

} // namespace kestrava
