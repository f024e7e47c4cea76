// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The pass workflow: everything one pass produces and the pipeline that
// produces it, without widgets. The main window owns one TPassWorkflow, shows
// its results through TWorkflowView and forwards its menu and dialog triggers.

#include "app/core/ChannelSet.h"
#include "app/core/OverlayLocating.h"
#include "app/core/ProductTable.h"
#include "app/core/RegistryVariables.h"
#include "app/core/RunOptions.h"
#include "app/core/SetupOptions.h"
#include "geo/Coastline.h"
#include "geo/FitMap.h"
#include "geo/GeometryCorrection.h"
#include "geo/GroundControl.h"
#include "geo/MapWithWarp.h"
#include "geo/OrbitDirection.h"
#include "geo/ScannerModel.h"
#include "imaging/ExtBitmap.h"
#include "imaging/Products.h"
#include "platform/Clock.h"
#include "platform/DiagnosticsLog.h"
#include "platform/MessageSink.h"

#include <array>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrava {

class CanvasFactory;

// Fixed tab positions of the products (captions: kProductTable); the tab
// list is only ever cut after position 6.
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

inline constexpr const char* kStationsFileName = "Stations.dat";
// Longest gap of lost lines that is filled unless a setting says otherwise
// (real passes lose a few lines at a time).
inline constexpr int kDefaultFillLostLinesLimit = 8;
// Larger than any station list could be.
inline constexpr std::uintmax_t kLargestStationsFile = std::uintmax_t{16} << 20;

// What the window does for the workflow. Every method has a do-nothing default
// so tests and unattended runs implement only what they watch.
class TWorkflowView {
public:
    virtual ~TWorkflowView() = default;
    virtual void SetStatusText(const std::string&) {}
    virtual void SetBusy(bool /*busy*/) {} // hourglass cursor
    virtual void SetCaption(const std::string&) {}
    virtual void SetTabs(const std::vector<std::string>& /*captions*/) {}
    // The tab selected and the picture to show for it (already merged with the
    // overlay when boundaries are on).
    virtual void ShowPicture(int /*tab*/, const TExtBitmap& /*picture*/) {}
    // Scroll so that the middle of a picture of this size is in the middle.
    virtual void CentreView(int /*width*/, int /*height*/) {}
    virtual void Maximise() {}
};

// Which popup items the shown tab offers, and the picture's hint (from the
// product table).
struct TTabMenuState {
    bool histogram = false;
    bool histogramStretch = false;
    bool negative = false;
    bool sharpening = false;
    bool boundaries = true;
    std::string hint = "Click to fit to window";
};
TTabMenuState MenuStateForTab(int tab);

struct TWorkflowEnvironment {
    std::string programFile; // path of the executable
    SettingsStore* store = nullptr;
    MessageSink* messages = nullptr;
    const Clock* clock = nullptr;
    TWorkflowView* view = nullptr; // may be null
    // Makes the canvases the boundary overlay draws with; without one the
    // overlay layer stays black.
    CanvasFactory* canvases = nullptr;
    std::string version = KESTRAVA_VERSION;
    std::string jpegComment; // default when empty: a text naming the web site
};

// A saving failure: the file that could not be written and why.
struct TSaveError {
    std::string file;
    std::string reason;
};
class ESaveError : public std::runtime_error {
public:
    ESaveError(std::string file, const std::string& reason)
        : std::runtime_error(file + ": " + reason), file_(std::move(file)), reason_(reason) {}
    const std::string& File() const { return file_; }
    const std::string& Reason() const { return reason_; }

private:
    std::string file_;
    std::string reason_;
};

// What the start timer's tick did with the command line.
struct TCommandLineOutcome {
    bool fileGiven = false; // parameter 1 named an existing file
    bool processed = false; // ProcessFile's result
    bool close = false;     // the switch close asks the window to close
};

// True when a temporary file can be created in the folder and deleted again.
bool FolderIsWritable(const std::string& folder);
// The saved file's name: base without folder, extension replaced by the
// suffix, then ".bmp" or ".jpg".
std::string ProductFileName(const std::string& folder,
                            const std::string& channelFile,
                            const std::string& suffix,
                            bool jpeg);
inline constexpr const char* kDefaultJpegComment =
    "Made with Kestrava - https://kestrava.example.org";
inline constexpr const char* kDefaultSupportAddress = "https://kestrava.example.org/forum";
inline constexpr int kJpegQuality = 92;

class TPassWorkflow {
public:
    // The creation sequence: program folder, Kepler folder and check, product
    // images, stations, settings, temperature table, title, column correction.
    explicit TPassWorkflow(const TWorkflowEnvironment& environment);
    ~TPassWorkflow();
    TPassWorkflow(const TPassWorkflow&) = delete;
    TPassWorkflow& operator=(const TPassWorkflow&) = delete;

    // First showing: colour lookup tables, the log's first line, the held
    // start-up lines.
    void FirstShow();
    // The start timer's tick: the output folder, the pass, then ProcessFile.
    TCommandLineOutcome HandleCommandLine(const TRunOptions& options);

    bool ProcessFile(const std::string& fileName, int initialTab);
    bool ReprocessCurrent();
    void SetProductTabs(bool thermal);
    // The user (or the program) selected a tab: the per-tab view.
    void TabChanged(int tab);

    // Closing: saves the selected products of the current pass (nothing when
    // none was processed or its last run failed). Returns the failure that
    // stopped saving, if any.
    std::optional<TSaveError> CloseRequest();
    std::optional<TSaveError> SaveAllProducts();
    // Saves one product or logs why not; throws ESaveError on a write failure.
    void SaveProduct(int index, const std::string& suffix, const TExtBitmap& image);

    // --- Boundary overlay ----------------------------------------------------------
    // Builds the overlay layer when needed (boundaries on, a tab other than
    // Source shown) and merges it onto the picture on display. Location and
    // drawing problems are reported (log, messages) and never thrown.
    void DrawBoundaryOverlay();
    // Merges the layer onto the picture on display when it is valid and of
    // the picture's size, shifted by the nudge offsets; the picture is taken
    // from the display copy first, so merging twice is merging once.
    void ShowOverlay();
    // After a nudge: the picture from the display copy, the layer merged again
    // and the picture shown.
    void RedrawOverlay();

    // --- Option triggers (popup menu, setup dialog) -------------------------------
    void ToggleBoundaries();
    void SetHistogramStrength(int value); // for the tab shown
    void ToggleNegative();
    void SetPassDirection(TPassDirection direction);
    void SetSharpening(int value);
    void SelectColourTable(const std::string& caption); // a CLUT sub-item
    void SetupDone();
    // The setup's Kepler folder (typed or browsed to), checked as at start-up
    // for the satellite chosen and used from now on. A path that is not a
    // folder is refused with a message and the folder in use stays; false then.
    bool UseKeplerFolder(const std::string& folder);

    // --- State ------------------------------------------------------------------
    const std::string& Title() const { return title_; }
    const std::string& ProgramFolder() const { return programFolder_; }
    const std::string& CurrentFile() const { return currentFile_; }
    const std::string& OutputFolder() const { return outputFolder_; }
    // Why the command line's output folder was not used (the products went
    // beside the channel file), or empty.
    const std::string& OutputFolderProblem() const { return outputFolderProblem_; }
    const std::string& KeplerFolder() const { return keplerFolder_; }
    bool KeplerDataFound() const { return keplerDataFound_; }
    const std::vector<std::string>& Tabs() const { return tabs_; }
    int CurrentTab() const { return currentTab_; }
    bool LastRunSucceeded() const { return success_; }
    // Why the last run failed, on one line; empty after a successful run.
    const std::string& LastFailure() const { return failure_; }
    bool Thermal() const { return thermal_; }
    bool Rotate() const { return rotate_; }
    TPassDirection PassDirection() const { return passDirection_; }
    bool Negative() const { return negative_; }
    bool ShowBoundaries() const { return showBoundaries_->value; }
    int Sharpening() const { return sharpening_->value; }
    int HistoStrengthIR() const { return histoStrengthIR_->value; }
    int HistoStrengthFC() const { return histoStrengthFC_->value; }
    int HistoStrengthDN() const { return histoStrengthDN_->value; }
    bool KeepScrollPosition() const { return keepScrollPosition_; }
    const std::string& JpegComment() const { return jpegComment_->value; }
    const std::string& SupportAddress() const { return supportAddress_->value; }
    const std::string& ColourTable() const { return colourTable_; }
    const std::vector<std::string>& LookupTables() const { return lookupTables_; }
    const std::vector<std::string>& Stations() const { return stations_; }
    const std::array<double, 256>& TemperatureTable() const { return temperatureTable_; }
    const TExtBitmap& Image(int tab) const { return images_[tab]; }
    const TExtBitmap& DisplayCopy() const { return displayCopy_; }
    // The picture on display: the display copy, with the overlay merged when
    // boundaries are on.
    const TExtBitmap& Picture() const { return pictureHasOverlay_ ? picture_ : displayCopy_; }
    const TExtBitmap& OverlayLayer() const { return overlay_; }
    const TCorrectionArray& ColumnCorrection() const { return *columnCorrection_; }
    TDeFishMapping& DeFishMapping() { return *deFishMapping_; }
    TDiagnosticsLog& Log() { return log_; }
    TSetupOptions& Options() { return *options_; }
    const TSettingsScope& Settings() const { return scope_; }
    // The status read-out for control position (x, y), or empty outside the image.
    std::string PixelReadout(int x, int y) const;

    // The located grid of the pass shown, kept by the overlay once the pass
    // locator has fitted the de-fish mapping to it; the read-out then names
    // the ground position under the mouse. Every run clears it.
    void SetLocation(TLocationGrid grid);
    bool Located() const { return located_; }
    const TLocationGrid& LocatedGrid() const { return locatedGrid_; }

    // Arrow keys: moves the overlay by these lines and pixels, then RedrawOverlay.
    void NudgeOverlay(int lines, int pixels);

    // Overlay nudge (arrow keys) and its validity.
    int overlayNudgeLines = 0;
    int overlayNudgePixels = 0;
    bool overlayValid = false;

private:
    void MakeProducts();
    // Northbound or not by the orbit of the setup's satellite, for Auto.
    TOrbitDirection PassDirectionFromOrbit(const std::string& fileName);
    // The layer rebuilt for the picture on display: cleared, the pass
    // located, outlines and stations drawn.
    void BuildOverlayLayer();
    // The output folder when it exists and can be written, else (said in the
    // log) the channel file's folder.
    std::string ChooseSaveFolder();
    // Removes, with a log line each, what writers killed earlier left in folder.
    void RemoveStaleTemporaries(const std::string& folder);
    MessageSink& Messages() { return *env_.messages; }

    TWorkflowEnvironment env_;
    // Before every settings object, so that it goes after all of them.
    TBatchedSettingsStore settingsStore_;
    TSettingsScope scope_;
    std::string programFolder_;
    TPassDirection passDirection_ = TPassDirection::Auto;
    bool rotate_ = false;
    std::string title_;
    std::unique_ptr<TRegistryBoolean> showBoundaries_;
    TExtBitmap displayCopy_;
    std::string colourTable_;
    TDiagnosticsLog log_;
    std::vector<std::string> startupLog_;
    bool logStarted_ = false;
    std::unique_ptr<TRegistryInteger> histoStrengthIR_, histoStrengthDN_, histoStrengthFC_;
    bool negative_ = false;
    bool keplerDataFound_ = false;
    std::string keplerFolder_;
    std::string currentFile_;
    std::string outputFolder_;
    std::string outputFolderProblem_;
    std::string saveFolder_; // while SaveAllProducts runs
    TExtBitmap overlay_;
    // The picture on display when the overlay is merged (else the display
    // copy is shown), and which layer and nudge it was merged with.
    TExtBitmap picture_;
    bool pictureHasOverlay_ = false;
    struct TMergedOverlay {
        unsigned long long generation = 0;
        int lines = 0;
        int pixels = 0;
        friend bool operator==(const TMergedOverlay&, const TMergedOverlay&) = default;
    };
    unsigned long long overlayGeneration_ = 0; // counts the layers built
    TMergedOverlay merged_;
    bool keepScrollPosition_ = false;
    std::unique_ptr<TRegistryInteger> sharpening_;
    std::unique_ptr<TRegistryString> jpegComment_;
    std::unique_ptr<TRegistryString> supportAddress_;
    // Auto direction by the time of day only, never from the orbit.
    std::unique_ptr<TRegistryBoolean> directionByTime_;
    // Fill lines the decoder lost, in gaps of at most the limit's lines.
    std::unique_ptr<TRegistryBoolean> fillLostLines_;
    std::unique_ptr<TRegistryInteger> fillLostLinesLimit_;
    // Automatic alignment of each located pass against the coastline.
    std::unique_ptr<TRegistryBoolean> autoAlign_;
    // A ground control point sidecar beside each saved product.
    std::unique_ptr<TRegistryBoolean> gcpSidecar_;
    // The station's fixed offsets of each satellite: "time roll yaw"
    // (seconds, degrees, degrees), by NORAD number.
    std::array<std::unique_ptr<TRegistryString>, 3> attitudeOffsets_;
    // The coastline of the alignment, read on first use (empty when missing).
    std::shared_ptr<const TCoastline> coast_;
    bool coastRead_ = false;
    // How the located grid lies on the products: the scan shift and the turn.
    float locatedScanShift_ = 0.0f;
    bool locatedTurned_ = false;
    // The station's offsets for the satellite chosen; logs a malformed setting.
    TAttitude StationAttitude();
    const TCoastline* Coastline();
    // The sidecar and GeoTIFF of a saved product, when asked for.
    void WriteGeoreference(const TExtBitmap& saved, const std::string& target);
    // Locates the current pass for a width x height picture into mapping, as
    // the overlay does (station attitude, automatic alignment).
    TOverlayLocation LocatePass(int width, int height, const Clock& clock, TDeFishMapping& mapping);
    // A GeoTIFF beside each saved product; the rows of the located grid
    // between two rows of control points.
    std::unique_ptr<TRegistryBoolean> geoTiff_;
    std::unique_ptr<TRegistryInteger> gcpLineStep_;
    // The control points of the pass for pictures of one size, made once per
    // run (empty when the pass could not be located).
    struct TGeoreferenceCache {
        bool made = false;
        int width = 0;
        int height = 0;
        std::vector<TGroundControlPoint> points;
    };
    TGeoreferenceCache georeference_;
    const std::vector<TGroundControlPoint>& ControlPointsFor(int width, int height);
    std::vector<std::string> stations_;
    std::array<TExtBitmap, kProductCount> images_;
    std::array<double, 256> temperatureTable_{};
    std::vector<std::string> tabs_;
    int currentTab_ = 0;
    std::vector<std::string> lookupTables_;
    std::unique_ptr<TSetupOptions> options_;
    bool success_ = false;
    std::string failure_;
    bool thermal_ = false;
    TRunOptions run_; // the command line's options
    std::shared_ptr<TCorrectionArray> columnCorrection_;
    std::unique_ptr<TDeFishMapping> deFishMapping_;
    TLocationGrid locatedGrid_;
    bool located_ = false;
};

} // namespace kestrava
