// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/core/PassPipeline.h"

#include "app/core/NoData.h"
#include "app/core/PassElements.h"
#include "app/core/ProductTable.h"
#include "geo/MapMeteor.h"
#include "geo/OrbitDirection.h"
#include "geo/Satellites.h"
#include "imaging/Cartography.h"
#include "imaging/ThermalColour.h"
#include "orbit/SgpTime.h"
#include "platform/DataFiles.h"
#include "platform/FileIO.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

namespace fs = std::filesystem;

namespace kestrava {

namespace {

constexpr const char* kCoastlineFileName = "shorelines.bin";
// Largest station offsets accepted: seconds, degrees, degrees.
constexpr double kLargestTime = 60, kLargestRoll = 10, kLargestYaw = 10;

constexpr const char* kNoOutlinesLine = "Overlay - could not find the country overlay data";
constexpr const char* kNoOutlinesCaption = "No country overlay possible";
constexpr const char* kNoOutlinesText = "Could not find the country boundary data";

// The station's offsets for the satellite chosen; a malformed setting is
// logged and not used.
TAttitude StationAttitude(const TPassOptions& options, TDiagnosticsLog& log) {
    std::istringstream in(options.attitudeOffsets);
    TAttitude a;
    std::string rest;
    if (!(in >> a.timeOffsetSeconds >> a.rollDegrees >> a.yawDegrees) || (in >> rest) ||
        !(std::fabs(a.timeOffsetSeconds) <= kLargestTime) ||
        !(std::fabs(a.rollDegrees) <= kLargestRoll) || !(std::fabs(a.yawDegrees) <= kLargestYaw)) {
        log.Add("Attitude offsets of " + options.satellite + " not used: \"" +
                options.attitudeOffsets +
                "\" is not a time (s, up to 60), a roll and a yaw (degrees, up to 10)");
        return {};
    }
    return a;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KESTRAVA_SHUFFLED_PLANES 1
// For sixteen pixels (48 bytes in three blocks), byte k of plane p takes byte
// 3 k + p (3 (15 - k) + p when turned): per turn, plane and input block, the
// byte of that block to take or 0x80 (none).
struct TPlaneMasks {
    alignas(16) std::uint8_t byte[2][3][3][16];
};
constexpr TPlaneMasks MakePlaneMasks() {
    TPlaneMasks masks{};
    for (int t = 0; t < 2; ++t)
        for (int p = 0; p < 3; ++p)
            for (int j = 0; j < 3; ++j)
                for (int k = 0; k < 16; ++k) {
                    const int from = 3 * (t ? 15 - k : k) + p;
                    masks.byte[t][p][j][k] = from / 16 == j ? static_cast<std::uint8_t>(from % 16) : 0x80;
                }
    return masks;
}
constexpr TPlaneMasks kPlaneMasks = MakePlaneMasks();

// Sixteen pixels of a row at a time into its three planes by byte shuffles
// (SSSE3), turned (right to left) when asked; returns how many pixels it
// did (a multiple of 16) from the row's left end.
__attribute__((target("ssse3"))) int
PlanesShuffled(const std::uint8_t* in, std::uint8_t* const (&out)[3], int width, bool turned) {
    const int t = turned ? 1 : 0;
    const auto mask = [&](int p, int j) {
        return _mm_load_si128(reinterpret_cast<const __m128i*>(kPlaneMasks.byte[t][p][j]));
    };
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m128i i0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * x));
        const __m128i i1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * x + 16));
        const __m128i i2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * x + 32));
        for (int p = 0; p < 3; ++p) {
            const __m128i bytes = _mm_or_si128(
                _mm_or_si128(_mm_shuffle_epi8(i0, mask(p, 0)), _mm_shuffle_epi8(i1, mask(p, 1))),
                _mm_shuffle_epi8(i2, mask(p, 2)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out[p] + (turned ? width - 16 - x : x)), bytes);
        }
    }
    return x;
}

bool HasShuffles() {
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}
#endif

// The byte planes of a 24-bit picture as 8-bit ones (null: not wanted), in
// one pass over it, turned by 180 degrees when asked as Rotate turns a
// picture (one of fewer than three rows stays as it is).
void PlanesOf(const TExtBitmap& source, bool turn, const std::array<TExtBitmap*, 3>& planes) {
    const int width = source.Width(), height = source.Height();
    for (TExtBitmap* plane : planes)
        if (plane) plane->ResetForOverwrite(width, height, TPixelFormat::pf8bit); // written whole below
    const bool turned = turn && height >= 3 && width > 0;
    // All three planes of a row in one pass over it (a plane not wanted
    // goes to a scratch row of its own).
    const std::size_t columns = static_cast<std::size_t>(std::max(width, 0));
    std::vector<std::uint8_t> scratch(3 * columns);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = source.ScanLine(y);
        const int row = turned ? height - 1 - y : y;
        std::uint8_t* out[3];
        for (std::size_t index = 0; index < planes.size(); ++index)
            out[index] =
                planes[index] ? planes[index]->ScanLine(row) : scratch.data() + index * columns;
        std::uint8_t* __restrict const b = out[0];
        std::uint8_t* __restrict const g = out[1];
        std::uint8_t* __restrict const r = out[2];
        int x = 0;
#if defined(KESTRAVA_SHUFFLED_PLANES)
        if (HasShuffles()) x = PlanesShuffled(in, out, width, turned);
#endif
        if (turned)
            for (; x < width; ++x) {
                b[width - 1 - x] = in[3 * x];
                g[width - 1 - x] = in[3 * x + 1];
                r[width - 1 - x] = in[3 * x + 2];
            }
        else
            for (; x < width; ++x) {
                b[x] = in[3 * x];
                g[x] = in[3 * x + 1];
                r[x] = in[3 * x + 2];
            }
    }
}

// Northbound or not by the orbit of the chosen satellite, for Auto.
TOrbitDirection DirectionFromOrbit(const TPassTimes& times,
                                   const TPassOptions& options,
                                   const Clock* clock,
                                   MessageSink& messages) {
    if (!clock) return {std::nullopt, "no clock"};
    TKeplerContext kepler = options.kepler;
    kepler.messages = nullptr;
    return NorthboundFromOrbit(times,
                               options.directionKeplerFolder,
                               options.satellite,
                               {messages, *clock, options.utcOffsetHours, kepler});
}

} // namespace

void SplitPlanes(const TExtBitmap& source, bool turn, const std::array<TExtBitmap*, 3>& planes) {
    PlanesOf(source, turn, planes);
}

void RemoveStaleTemporaries(const std::string& folder, TDiagnosticsLog& log) {
    for (const auto& file : RemoveStaleTemporaryFiles(folder.empty() ? "." : folder))
        log.Add("Removed the temporary file of an unfinished earlier write: " + file.string());
}

TPassPipeline::TPassPipeline(std::string programFolder,
                             std::vector<std::string> stations,
                             const Clock* clock,
                             CanvasFactory* canvases)
    : programFolder_(std::move(programFolder)), stations_(std::move(stations)), clock_(clock),
      canvases_(canvases), temperatureTable_(MakeTemperatureTable()),
      columnCorrection_(std::make_shared<TCorrectionArray>(BuildColumnCorrection())) {}

namespace {

// A run that failed: the reason on one line, in the log.
void Fail(TPassResult& result, std::string reason, TDiagnosticsLog& log) {
    std::replace_if(
        reason.begin(), reason.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    result.success = false;
    result.failure = std::move(reason);
    log.Add("Exception after applying LUTs");
    log.Add("  " + result.failure);
}

} // namespace

TPassResult TPassPipeline::Run(const std::string& passPath,
                               const TPassOptions& options,
                               TRunOutput out) const {
    // Trimming writes beside the pass: no temporary file of a killed earlier
    // run stays.
    std::error_code ec;
    RemoveStaleTemporaries(fs::is_directory(passPath, ec) ? passPath
                                                          : fs::path(passPath).parent_path().string(),
                           out.log);
    TPassFiles pass;
    try {
        pass = ReadPass(passPath, TPassReadOptions{options.utcOffsetHours, options.filled});
    } catch (const std::exception& e) {
        if (const auto* input = dynamic_cast<const EPassInput*>(&e))
            for (const auto& line : input->Notes())
                out.log.Add(line);
        TPassResult result;
        result.file = passPath;
        result.options = options;
        Fail(result, e.what(), out.log);
        return result;
    }
    for (const auto& line : pass.notes)
        out.log.Add(line);
    pass.given = PassPathOf(passPath);
    return Run(std::move(pass), options, out);
}

TPassResult TPassPipeline::Run(TPassFiles pass, const TPassOptions& options, TRunOutput out) const {
    TPassResult result;
    result.file = pass.given.string();
    result.options = options;
    // The satellite the pass's own files name wins; so may their element set.
    if (!pass.noradId.empty()) {
        if (const TSatelliteEntry* named = FindSatellite(pass.noradId)) {
            std::string line = "Satellite: " + std::string(named->caption) + " (" +
                               std::string(named->norad) + "), named by " + pass.satelliteFrom;
            if (named->norad != options.satellite)
                line += " (not NORAD " + options.satellite + " of the setting or command line)";
            out.log.Add(line);
            result.options.satellite = named->norad;
        }
    }
    if (pass.elements) {
        result.options.keplerFolder =
            KeplerFolderForPass(pass, options.keplerFolder, result.options.satellite, out.log);
        if (result.options.keplerFolder != options.keplerFolder)
            result.options.directionKeplerFolder = result.options.keplerFolder;
    }
    for (const TChannelPicture& channel : pass.channels)
        result.channelsPresent.push_back(channel.apid);
    result.times = PassTimesOf(pass);
    // The images, inside one guard: a failure anywhere ends the run, and its
    // reason is kept for the log and the caller.
    try {
        LoadImages(result, pass, out);
        MakeProducts(result, out.log);
        // The channel pictures are in Source: their memory goes back to the
        // heap in one piece (after the Infrared product took memory of its
        // own), where the pictures made next take it instead of fresh pages.
        for (TChannelPicture& channel : pass.channels)
            channel.picture = TExtBitmap();
        result.success = true;
    } catch (const std::exception& e) {
        Fail(result, e.what(), out.log);
    } catch (...) {
        Fail(result, "unknown error", out.log);
    }
    if (result.success && result.options.locate) DrawOverlay(result, out);
    return result;
}

namespace {

// The products the channels with signal give; the thermal ones from any red
// plane when the user forces "thermal" (auto-thermal off).
void ChooseProducts(TPassResult& result, TDiagnosticsLog& log) {
    TChannelMask channels = result.channels.withSignal;
    const bool forced = !result.options.autoThermal && result.channels.redApid != 0;
    if (forced) channels |= ChannelBit(67) | ChannelBit(68);
    result.products = ProductsAvailable(channels);
    result.temperatures = result.channels.redApid == 68 || forced;
    result.thermal = std::any_of(result.products.begin(), result.products.end(), IsThermalProduct);
    std::string left;
    for (const TProductEntry& entry : kProductTable)
        if (!result.Has(entry.id)) left += (left.empty() ? "" : ", ") + std::string(entry.caption);
    if (!left.empty()) log.Add("Left out, the pass has no channel with signal for them: " + left);
    if (!result.temperatures) log.Add("No temperatures: they are read from channel 68 only");
}

} // namespace

void TPassPipeline::LoadImages(TPassResult& result, TPassFiles& pass, TRunOutput out) const {
    const TPassOptions& options = result.options;
    TChannelSetRequest request{options.direction, std::nullopt, &out.log};
    request.fillLostLinesLimit = options.fillLostLinesLimit;
    request.irLineOffset = options.irLineOffset;
    request.irPixelOffset = options.irPixelOffset;
    TOrbitDirection orbit;
    const bool askOrbit = options.direction == TPassDirection::Auto && !options.directionByTime;
    if (askOrbit) {
        orbit = DirectionFromOrbit(result.times, options, clock_, out.messages);
        request.northboundFromOrbit = orbit.northbound;
    }
    TExtBitmap& source = result.images[kTabSource];
    result.channels = LoadChannelSet(pass, source, request);
    result.rotate = result.channels.rotate;
    out.log.Add("Source image loaded: " + result.file);
    if (result.channels.rule == TDirectionRule::Orbit)
        out.log.Add(result.channels.directionNote + " (" + orbit.detail + ")");
    else
        out.log.Add(result.channels.directionNote);
    if (askOrbit && result.channels.rule == TDirectionRule::TimeOfDay)
        out.log.Add("  the orbit gave no direction: " + orbit.detail);
    ChooseProducts(result, out.log);
    if (result.rotate) source.Rotate();
    // Remapped: a copy of Source, or Source resampled straight into it.
    const bool corrected =
        options.correctGeometry && RemapScanGeometry(source, result.images[kTabRemapped]);
    // Without a window nothing shows Source apart from Remapped: an
    // uncorrected Remapped is then the Source image itself, moved, not copied.
    if (!corrected && options.productsWhenSaved) {
        result.images[kTabRemapped] = std::move(source);
        source = TExtBitmap();
        result.sourceInRemapped = true;
    } else if (!corrected) {
        result.images[kTabRemapped] = source;
    }
    const TExtBitmap& assembled = result.SourceImage();
    const TPixelRect& red = result.channels.redData;
    result.sourceThermal =
        ThermalDataAfter(red, assembled.Width(), assembled.Height(), result.rotate, false);
    result.remappedThermal =
        ThermalDataAfter(red, assembled.Width(), assembled.Height(), result.rotate, corrected);
    result.thermalLostRows = result.channels.redLostRows;
    if (result.rotate) std::reverse(result.thermalLostRows.begin(), result.thermalLostRows.end());
}

namespace {

// What the products of a result read.
TProductInputs ProductInputsOf(const TPassResult& result,
                               const std::string& programFolder,
                               const TTemperatureTable& temperatures,
                               TDiagnosticsLog& log) {
    const TPassOptions& options = result.options;
    TProductInputs inputs{log};
    inputs.remapped = &result.images[kTabRemapped];
    inputs.infrared = &result.images[kTabInfrared];
    inputs.negative = options.negative;
    inputs.histoStrengthIR = options.histoStrengthIR;
    inputs.histoStrengthFC = options.histoStrengthFC;
    inputs.histoStrengthDN = options.histoStrengthDN;
    inputs.thermalData = result.remappedThermal;
    inputs.thermalLostRows = result.thermalLostRows;
    inputs.colourTable = options.colourTable;
    inputs.programFolder = programFolder;
    inputs.temperatureTable = temperatures;
    return inputs;
}

// One product (not Source, Remapped or Infrared) from the inputs.
void MakeOneProduct(const TProductEntry& product,
                    const TPassOptions& options,
                    const TProductInputs& inputs,
                    TExtBitmap& image) {
    TSharpening sharpening = TSharpening::None;
    if (product.sharpening == TSharpenRule::Always) sharpening = TSharpening::Sharpen;
    if (product.sharpening == TSharpenRule::BySetting) {
        // 1 Sharpen, 2 Sharpen more.
        if (options.sharpening == 1) sharpening = TSharpening::Sharpen;
        if (options.sharpening == 2) sharpening = TSharpening::SharpenMore;
    }
    inputs.log.Add("Apply LUT " + std::string(product.caption));
    MakeProduct(image, product.id, inputs, sharpening);
}

} // namespace

void TPassPipeline::MakeProducts(TPassResult& result, TDiagnosticsLog& log) const {
    auto& images = result.images;
    const TProductInputs inputs = ProductInputsOf(result, programFolder_, temperatureTable_, log);

    // Infrared first: Day/Night reads its infrared value. It
    // reads Remapped itself, so no copy is needed first.
    MakeInfraredProduct(images[kTabInfrared], inputs);

    // Each product is what a copy of Remapped derived in place would be, made
    // straight from Remapped; or, when they are made at saving, none now.
    if (!result.options.productsWhenSaved)
        for (const TProductEntry& product : kProductTable) {
            if (product.id == TProduct::Source || product.id == TProduct::Remapped ||
                product.id == TProduct::Infrared || !result.Has(product.id))
                continue;
            MakeOneProduct(product, result.options, inputs, images[Tab(product.id)]);
        }
    // What the channels do not give is not shown or saved: no picture (the
    // Infrared image was the other products' input only, and stays one for
    // products made at saving).
    for (const TProductEntry& product : kProductTable)
        if (!result.Has(product.id) &&
            !(product.id == TProduct::Infrared && result.options.productsWhenSaved))
            images[Tab(product.id)] = TExtBitmap();
}

void TPassPipeline::MakeProductImage(const TPassResult& result,
                                     TProduct product,
                                     TExtBitmap& image,
                                     TDiagnosticsLog& log) const {
    if (product == TProduct::Source || product == TProduct::Remapped ||
        product == TProduct::Infrared) {
        image = product == TProduct::Source ? result.SourceImage() : result.images[Tab(product)];
        return;
    }
    const TProductInputs inputs = ProductInputsOf(result, programFolder_, temperatureTable_, log);
    MakeOneProduct(ProductEntry(product), result.options, inputs, image);
}

// The overlay of the products: the pass located for pictures of the Remapped
// size, and its outlines and stations drawn into a layer of that size.
void TPassPipeline::DrawOverlay(TPassResult& result, TRunOutput out) const {
    const int width = result.images[kTabRemapped].Width();
    const int height = result.images[kTabRemapped].Height();
    out.log.Add("");

    TCartogList outlines(result.options.outlines.folders);
    outlines.Messages = &out.messages;
    LoadOutlines(outlines, result.options.outlines.files, out.log);

    const TFixedClock noClock(0.0);
    const Clock& clock = clock_ ? *clock_ : noClock;
    out.log.Add("Overlay started at " + FormatDateTime("yyyy-mm-dd hh:nn:ss", CurrentUtc(clock)) +
                " UTC");
    try {
        auto mapping = std::make_shared<TDeFishMapping>();
        mapping->SetCorrectionArray(columnCorrection_);
        TOverlayLocation location = Locate(result, width, height, out, *mapping);
        // The layer after locating: it takes the memory the alignment's
        // pictures gave back.
        ClearOverlayLayer(result.overlay, width, height);
        TLocatedPass& located = result.located;
        located.scanShift = location.scanShift;
        located.turned = location.turned;
        // The satellite whose elements placed the pass names it from now on
        // (captions, metadata, a relocation).
        if (location.fitted && !location.satellite.empty())
            result.options.satellite = location.satellite;
        located.width = width;
        located.height = height;
        located.mapping = mapping;
        // The read-out names ground positions once the mapping is fitted.
        if (location.fitted) {
            located.grid = std::move(location.grid);
            located.ground = location.ground;
            located.alignment = location.alignment;
        }
        if (canvases_ && location.fitted)
            DrawOverlayLayer(result.overlay,
                             outlines,
                             *mapping,
                             location.ground,
                             stations_,
                             result.options.style,
                             *canvases_,
                             result.options.outlines.lakes ? Shorelines(out.log) : nullptr,
                             &located.grid);
    } catch (const std::exception& e) {
        // Reported once: the same pass would fail the same way on every
        // product saved and every tab shown, so the layer keeps what was
        // drawn (black when locating failed) and counts as built.
        if (result.overlay.Width() != width || result.overlay.Height() != height)
            ClearOverlayLayer(result.overlay, width, height);
        out.log.Add(std::string("Overlay failed: ") + e.what());
        out.messages.ShowMessage("Kestrava", std::string("Overlay failed: ") + e.what());
    }
    result.overlayDrawn = true;
    if (outlines.Count() == 0) {
        out.log.Add(kNoOutlinesLine);
        // A file that is there but gives nothing: say which, and why.
        if (!outlines.ReadProblem.empty())
            out.log.Add("  " + outlines.ReadProblem);
        else if (!outlines.DefaultFile.empty())
            out.log.Add("  " + outlines.DefaultFile + ": no outlines could be read from it");
        out.messages.ShowMessage(kNoOutlinesCaption, kNoOutlinesText);
    }
}

TOverlayLocation TPassPipeline::Locate(const TPassResult& result,
                                       int width,
                                       int height,
                                       TRunOutput out,
                                       TDeFishMapping& mapping) const {
    const TPassOptions& options = result.options;
    const TFixedClock noClock(0.0);
    TKeplerContext kepler = options.kepler;
    kepler.messages = &out.messages;
    const TExtBitmap& source = result.SourceImage();
    TOverlayLocatorInputs inputs{options.keplerFolder,
                                 options.satellite,
                                 result.file,
                                 options.direction,
                                 width,
                                 height,
                                 source.Width(),
                                 out.messages,
                                 clock_ ? *clock_ : noClock,
                                 options.utcOffsetHours,
                                 kepler};
    inputs.stationAttitude = StationAttitude(options, out.log);
    inputs.times = &result.times;
    inputs.pictureTurned = result.rotate;
    // The alignment matches the channels as the decoder wrote them: the
    // Source image's planes, turned back when the Source was turned.
    TExtBitmap visible, nearInfrared, thermal;
    inputs.coast = Coastline(options, out.log);
    if (inputs.coast && source.PixelFormat() == TPixelFormat::pf24bit) {
        // The red plane: 68 or 67 (thermal at night), or 66 (tells snow from
        // cloud by day).
        const int red = result.channels.redApid;
        const bool redUsed = red == 66 || red == 67 || red == 68;
        PlanesOf(source, result.rotate, {&visible, &nearInfrared, redUsed ? &thermal : nullptr});
        inputs.alignmentPicture.visible = &visible;
        inputs.alignmentPicture.nearInfrared = &nearInfrared;
        if (red == 67 || red == 68) {
            inputs.alignmentPicture.thermal = &thermal;
            inputs.alignmentPicture.thermalChannel = red;
        } else if (red == 66) {
            inputs.alignmentPicture.shortWave = &thermal;
        }
    }
    return LocateForOverlay(inputs, out.log, mapping);
}

const TCoastline* TPassPipeline::Coastline(const TPassOptions& options, TDiagnosticsLog& log) const {
    if (!options.autoAlign) return nullptr;
    return Shorelines(log);
}

const TCoastline* TPassPipeline::Shorelines(TDiagnosticsLog& log) const {
    const std::lock_guard<std::mutex> lock(coastMutex_);
    if (!coastRead_) {
        coastRead_ = true;
        const fs::path file = FindDataFile(programFolder_, kCoastlineFileName);
        try {
            coast_ = std::make_shared<const TCoastline>(LoadCoastline(file));
        } catch (const std::exception& e) {
            log.Add(std::string("No shorelines for the alignment and the lake outlines (") +
                    e.what() + ")");
        }
    }
    return coast_.get();
}

} // namespace kestrava
