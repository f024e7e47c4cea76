// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The pass pipeline: one channel file and the options of one run in, the
// pass's images, its turn, its channels and the located pass out, as a value.
// It shows nothing and keeps no state of a pass between runs, so the window
// can run it on a worker thread and an unattended run without any window.

#include "app/core/ChannelSet.h"
#include "app/core/OverlayLayer.h"
#include "app/core/OverlayLocating.h"
#include "geo/Coastline.h"
#include "geo/GeometryCorrection.h"
#include "geo/MapWithWarp.h"
#include "imaging/ExtBitmap.h"
#include "imaging/Products.h"
#include "input/PassFiles.h"
#include "platform/Canvas.h"
#include "platform/Clock.h"
#include "platform/DiagnosticsLog.h"
#include "platform/MessageSink.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kestrava {

// Fixed tab positions of the products (captions: kProductTable): a tab is
// the product's id; the tabs of products a pass does not have are hidden.
inline constexpr int Tab(TProduct product) {
    return static_cast<int>(product);
}
inline constexpr int kTabSource = Tab(TProduct::Source);
inline constexpr int kTabRemapped = Tab(TProduct::Remapped);
inline constexpr int kTabRgb122 = Tab(TProduct::Rgb122);
inline constexpr int kTabRgb123 = Tab(TProduct::Rgb123);
inline constexpr int kTabRgb124 = Tab(TProduct::Rgb124);
inline constexpr int kTabRgb211 = Tab(TProduct::Rgb211);
inline constexpr int kTabVegetation = Tab(TProduct::Vegetation);
inline constexpr int kTabInfrared = Tab(TProduct::Infrared);
inline constexpr int kTabThermal = Tab(TProduct::Thermal);
inline constexpr int kTabFalseColour = Tab(TProduct::FalseColour);
inline constexpr int kTabDayNight = Tab(TProduct::DayNight);
inline constexpr int kProductCount = kProductKinds;
// Tabs of a pass without thermal data: Source up to Vegetation.
inline constexpr int kTabsWithoutThermal = kTabInfrared;

// Where a run's outlines come from.
struct TOutlineSources {
    std::vector<std::filesystem::path> folders; // of the shipped outline file
    // Outline files the user adds (GPX, KML, GeoJSON or the Countries.dat
    // form), drawn with the shipped outlines: paths separated by "|".
    std::string files;
    bool lakes = true; // the shores of lakes drawn with the outlines
};

// Every setting one run reads, copied when the run is asked for, so that the
// run never meets the settings objects (nor the window) while it works.
struct TPassOptions {
    TPassDirection direction = TPassDirection::Auto;
    // Auto direction by the time of day only, never from the orbit.
    bool directionByTime = false;
    // Lost lines filled in gaps of at most this many lines; 0: none.
    int fillLostLinesLimit = 0;
    bool autoThermal = true;
    // A decoder folder's "MSU-MR (Filled)" pictures when it has them.
    bool filled = false;
    bool correctGeometry = true;

    // The products. Made when saved (MakeProductImage), not by the run, when
    // no window shows them: the run makes Source, Remapped and Infrared only.
    bool productsWhenSaved = false;
    bool negative = false;
    int histoStrengthIR = 3, histoStrengthFC = 1, histoStrengthDN = 1;
    int sharpening = 1; // 0 none, 1 Sharpen, 2 Sharpen more
    int irLineOffset = -4, irPixelOffset = 2;
    std::string colourTable;

    // Locating the pass and drawing its outlines (Boundaries on).
    bool locate = false;
    bool autoAlign = true;
    std::string satellite = "57166"; // NORAD number of the run's satellite
    double utcOffsetHours = 0.0;
    std::string keplerFolder;          // found at start-up: the locator's
    std::string directionKeplerFolder; // the setup's, else the start-up one
    TKeplerContext kepler;             // its messages are the run's own
    std::string attitudeOffsets = "0 0 0"; // "time roll yaw" of the satellite
    TOverlayStyle style;
    TOutlineSources outlines;
};

// The located pass: the de-fish mapping fitted for pictures of the Remapped
// size and the grid it was fitted to.
struct TLocatedPass {
    std::shared_ptr<TDeFishMapping> mapping; // null until a pass is located
    TLocationGrid grid;
    std::optional<TGroundBox> ground;
    float scanShift = 0.0f;
    bool turned = false;
    std::optional<TAlignmentResult> alignment;
    int width = 0, height = 0;
    bool Located() const { return mapping && !grid.empty(); }
};

// What one run made of a pass. After a failed run the images are partial and
// are never saved.
struct TPassResult {
    std::string file;
    TPassOptions options; // what it was made with
    bool success = false;
    std::string failure; // why not, on one line
    std::array<TExtBitmap, kProductCount> images;
    // Made without a window and not corrected: the Source image was moved
    // into Remapped (the same pixels) and images[kTabSource] is empty.
    bool sourceInRemapped = false;
    const TExtBitmap& SourceImage() const {
        return sourceInRemapped ? images[kTabRemapped] : images[kTabSource];
    }
    std::vector<int> channelsPresent; // APIDs of the pass's channel pictures, ascending
    TPassTimes times; // the time of every picture line, for the locator
    TChannelSetResult channels;       // thermal (channel 68 present), turn, direction rule
    bool rotate = false;        // Source turned by 180 degrees
    bool thermal = false;       // thermal products (68 present, or auto-thermal off)
    // Where the red plane holds thermal data in the Source image and in the
    // Remapped image and the products; the products that read that plane are
    // black outside it.
    TPixelRect sourceThermal, remappedThermal;
    // Rows (of Source, Remapped and the products alike) whose thermal line
    // the decoder lost: no data either.
    std::vector<bool> thermalLostRows;
    // With locate: the overlay layer of the Remapped size (black where no
    // outline) and the pass it was drawn through; the layer is empty without.
    TExtBitmap overlay;
    bool overlayDrawn = false;
    TLocatedPass located;
    int Tabs() const { return thermal ? kProductCount : kTabsWithoutThermal; }
    // The products made from the channels that have signal, in table order;
    // the others are not made and not saved.
    std::vector<TProduct> products;
    bool Has(TProduct product) const {
        return std::find(products.begin(), products.end(), product) != products.end();
    }
    // The read-out gives temperatures: the red plane is channel 68 (or the
    // user forces "thermal").
    bool temperatures = false;
};

// Where one run writes: its log lines and its messages, in order.
struct TRunOutput {
    TDiagnosticsLog& log;
    MessageSink& messages;
};

class TPassPipeline {
public:
    // What the saver's map products draw with.
    CanvasFactory* Canvases() const { return canvases_; }
    const std::vector<std::string>& Stations() const { return stations_; }
    // The program folder (data files, lookup tables), the station list, the
    // clock of the overlay's log line and the canvases outlines are drawn
    // with (none: the layer stays black).
    TPassPipeline(std::string programFolder,
                  std::vector<std::string> stations,
                  const Clock* clock,
                  CanvasFactory* canvases);

    // One pass as input/ read it: the channel set assembled and turned,
    // Remapped, the products, and with options.locate the pass located and
    // its outlines drawn. Never throws: a failure is the result's, with its
    // log lines.
    TPassResult Run(TPassFiles pass, const TPassOptions& options, TRunOutput out) const;
    // The same for any file or folder of a pass: read (its notes logged),
    // then run; a pass that cannot be read is a failed result.
    TPassResult Run(const std::string& passPath, const TPassOptions& options, TRunOutput out) const;

    // One product of a successful result made into image as the run would
    // make it (the same bytes), its buffer reused when it already has the
    // Remapped size; for results whose products are made when saved. Throws
    // what the derivation throws (a lookup image that cannot be decoded).
    void MakeProductImage(const TPassResult& result,
                          TProduct product,
                          TExtBitmap& image,
                          TDiagnosticsLog& log) const;

    // Locates a run's pass for a width x height picture into mapping, as the
    // overlay does (station attitude, automatic alignment). Throws what the
    // locator throws.
    TOverlayLocation Locate(const TPassResult& result,
                            int width,
                            int height,
                            TRunOutput out,
                            TDeFishMapping& mapping) const;

    const std::string& ProgramFolder() const { return programFolder_; }
    const TTemperatureTable& TemperatureTable() const { return temperatureTable_; }
    const std::shared_ptr<TCorrectionArray>& ColumnCorrection() const { return columnCorrection_; }
    // The shoreline file beside the program (sea coasts and lake shores),
    // read once (null when it cannot be read, said in the log the first time).
    const TCoastline* Shorelines(TDiagnosticsLog& log) const;

private:
    void LoadImages(TPassResult& result, TPassFiles& pass, TRunOutput out) const;
    void MakeProducts(TPassResult& result, TDiagnosticsLog& log) const;
    void DrawOverlay(TPassResult& result, TRunOutput out) const;
    const TCoastline* Coastline(const TPassOptions& options, TDiagnosticsLog& log) const;

    std::string programFolder_;
    std::vector<std::string> stations_;
    const Clock* clock_;
    CanvasFactory* canvases_;
    TTemperatureTable temperatureTable_;
    std::shared_ptr<TCorrectionArray> columnCorrection_;
    // The coastline of the alignment, read on first use (empty when missing).
    mutable std::mutex coastMutex_;
    mutable std::shared_ptr<const TCoastline> coast_;
    mutable bool coastRead_ = false;
};

// Removes, with a log line each, what writers killed earlier left in folder.
void RemoveStaleTemporaries(const std::string& folder, TDiagnosticsLog& log);

// The byte planes of a 24-bit picture as 8-bit pictures of its size (null:
// not wanted), turned by 180 degrees when asked as Rotate turns a picture
// (one of fewer than three rows stays as it is): the alignment's channels.
void SplitPlanes(const TExtBitmap& source, bool turn, const std::array<TExtBitmap*, 3>& planes);

} // namespace kestrava
