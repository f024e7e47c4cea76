// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The pass workflow: everything one pass produces and the pipeline that
// produces it, without widgets. The main window owns one TPassWorkflow, shows
// its results through TWorkflowView and forwards its menu and dialog triggers.

#include "app/core/ChannelSet.h"
#include "app/core/OverlayLocating.h"
#include "app/core/OverlaySession.h"
#include "app/core/PassPipeline.h"
#include "app/core/ProductSaver.h"
#include "app/core/ProductTable.h"
#include "app/core/RegistryVariables.h"
#include "app/core/RunOptions.h"
#include "app/core/SetupOptions.h"
#include "app/core/ShownPass.h"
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
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrava {

class CanvasFactory;

inline constexpr const char* kStationsFileName = "Stations.dat";
// Longest gap of lost lines that is filled unless a setting says otherwise
// (real passes lose a few lines at a time).
inline constexpr int kDefaultFillLostLinesLimit = 8;
// Larger than any station list could be.
inline constexpr std::uintmax_t kLargestStationsFile = std::uintmax_t{16} << 20;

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
    // No window will ever show a pass (an unattended run): each product is
    // made when it is saved, into one buffer that the next reuses, and no
    // picture is merged for display.
    bool windowless = false;
    // Makes the canvases the boundary overlay draws with; without one the
    // overlay layer stays black.
    CanvasFactory* canvases = nullptr;
    std::string version = KESTRAVA_VERSION;
    std::string jpegComment; // default when empty: a text naming the web site
    // The NORAD number the command line's -satellite= names (empty: the
    // setting's), so that the start-up Kepler check looks for that one.
    std::string satellite;
};

// What the start timer's tick did with the command line.
struct TCommandLineOutcome {
    bool fileGiven = false; // parameter 1 named an existing file
    bool processed = false; // ProcessFile's result (started, for a window's worker)
};

// The web page of Help | Support and the about box; the project has none yet,
// so nothing is shown until the SupportAddress setting names one.
inline constexpr const char* kDefaultSupportAddress = "";

// LastFailure() of a file refused for its name or type, which the run has
// shown in a message of its own.
inline constexpr const char* kRefusedFileFailure = "file name or type not supported";

class TPassWorkflow {
public:
    // The creation sequence: program folder, Kepler folder and check, product
    // images, stations, settings, temperature table, title.
    explicit TPassWorkflow(const TWorkflowEnvironment& environment);
    ~TPassWorkflow();
    TPassWorkflow(const TPassWorkflow&) = delete;
    TPassWorkflow& operator=(const TPassWorkflow&) = delete;

    // First showing: colour lookup tables, the log's first line, the held
    // start-up lines.
    void FirstShow();
    // The start timer's tick: the output folder, the pass, then ProcessFile.
    TCommandLineOutcome HandleCommandLine(const TRunOptions& options);

    // A run in three steps, so that the window can run the pipeline on a
    // worker thread: BeginRun checks the file, says the run has started and
    // copies the options (nothing when the file is refused or missing); the
    // pipeline's Run makes the result; FinishRun shows it.
    struct TRunRequest {
        std::string file;
        TPassOptions options;
        int initialTab = kTabRemapped;
    };
    std::optional<TRunRequest> BeginRun(const std::string& fileName, int initialTab);
    bool FinishRun(TPassResult result, int initialTab);
    // All three steps at once; with a runner set, the runner is handed the
    // request and the run finishes when it calls FinishRun (true: started).
    bool ProcessFile(const std::string& fileName, int initialTab);
    using TRunner = std::function<void(TRunRequest)>;
    void SetRunner(TRunner runner) { runner_ = std::move(runner); }
    bool HasRunner() const { return static_cast<bool>(runner_); }
    bool ReprocessCurrent();
    // The pass shown, its tabs, picture, overlay and read-out.
    TShownPass& Shown() { return *shown_; }
    const TShownPass& Shown() const { return *shown_; }
    // The user (or the program) selected a tab: the per-tab view.
    void TabChanged(int tab) { shown_->TabChanged(tab, ShowBoundaries()); }
    bool TabShown(int tab) const { return shown_->TabShown(tab); }

    // Closing: saves the selected products of the current pass (nothing when
    // none was processed or its last run failed). Returns the failure that
    // stopped saving, if any.
    std::optional<TSaveError> CloseRequest();
    // Saves the current pass's selected products: what was saved, where, and
    // what failed. The folder, when given, is used instead of the command
    // line's and the setup's output folder.
    TSaveReport SaveProducts(const std::string& folder = {});
    // The same, saying what it does to out (a save on another thread writes
    // to a journal); NoteSaved takes in its report on the window's thread.
    TSaveReport SaveProductsTo(const std::string& folder, TRunOutput out) const;
    void NoteSaved(const TSaveReport& report);

    // What a run would be made with now (the settings, the setup's options
    // and the command line's), and where and how a save would write; for
    // work besides the pass shown (a mosaic).
    TPassOptions RunOptions() const;
    TSaveOptions SaveOptions(const std::string& folder) const;

    // --- Boundary overlay (TShownPass) --------------------------------------------
    void ShowOverlay() { shown_->ShowOverlay(); }
    void RedrawOverlay() { shown_->RedrawOverlay(); }
    void NudgeOverlay(int lines, int pixels) { shown_->NudgeOverlay(lines, pixels); }
    const TOverlaySession& Overlay() const { return shown_->Overlay(); }

    // --- Option triggers (popup menu, setup dialog) -------------------------------
    void ToggleBoundaries();
    // Lake shores drawn with the outlines or not (setting LakeOutlines, on
    // by default); the overlay is drawn again.
    void ToggleLakeOutlines();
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
    const std::string& ProgramFolder() const { return pipeline_->ProgramFolder(); }
    const std::string& CurrentFile() const { return currentFile_; }
    // Why the command line's output folder was not used (the products went
    // beside the channel file), or empty.
    const std::string& OutputFolderProblem() const { return outputFolderProblem_; }
    const std::string& KeplerFolder() const { return keplerFolder_; }
    bool KeplerDataFound() const { return keplerDataFound_; }
    const std::vector<std::string>& Tabs() const { return shown_->Tabs(); }
    int CurrentTab() const { return shown_->CurrentTab(); }
    bool LastRunSucceeded() const { return shown_->Result().success; }
    // Why the last run failed, on one line; empty after a successful run.
    const std::string& LastFailure() const { return failure_; }
    bool ShowBoundaries() const;
    bool LakeOutlines() const;
    int Sharpening() const;
    int HistoStrengthIR() const;
    int HistoStrengthFC() const;
    int HistoStrengthDN() const;
    bool KeepScrollPosition() const { return keepScrollPosition_; }
    const std::string& SupportAddress() const;
    const std::vector<std::string>& LookupTables() const { return lookupTables_; }
    const std::string& ColourTable() const { return colourTable_; }
    const TTemperatureTable& TemperatureTable() const { return pipeline_->TemperatureTable(); }
    const TPassPipeline& Pipeline() const { return *pipeline_; }
    const TPassResult& Result() const { return shown_->Result(); }
    const TExtBitmap& Image(int tab) const { return shown_->Image(tab); }
    const TExtBitmap& DisplayCopy() const { return shown_->DisplayCopy(); }
    const TExtBitmap& Picture() const { return shown_->Picture(); }
    const TExtBitmap& OverlayLayer() const { return shown_->Overlay().Layer(); }
    TDiagnosticsLog& Log() { return log_; }
    TSetupOptions& Options() { return *options_; }
    const TSettingsScope& Settings() const { return scope_; }
    std::string PixelReadout(int x, int y) const { return shown_->PixelReadout(x, y); }
    const TPixelRect& ThermalData(int tab) const { return shown_->ThermalData(tab); }
    TDeFishMapping& DeFishMapping() { return shown_->DeFishMapping(); }
    void SetLocation(TLocationGrid grid) { shown_->SetLocation(std::move(grid)); }
    bool Located() const { return shown_->Located(); }

private:
    struct TSettings;
    void SetProductTabs(bool thermal);
    // The NORAD number of the satellite the run locates: the command line's,
    // else the setup's.
    std::string SatelliteNorad() const;
    std::string SatelliteText() const; // "METEOR-M2 3 (57166)"
    // The Kepler check of folder for the run's satellite (the folder may be
    // corrected); without data, the box names the folder and the setting.
    void CheckKeplerFolder(const TKeplerContext& context,
                           std::string& folder,
                           std::vector<std::string>& lines);
    MessageSink& Messages() { return *env_.messages; }

    TWorkflowEnvironment env_;
    // Before every settings object, so that it goes after all of them.
    TBatchedSettingsStore settingsStore_;
    TSettingsScope scope_;
    std::unique_ptr<TSettings> settings_;
    std::unique_ptr<TSetupOptions> options_;
    std::unique_ptr<TPassPipeline> pipeline_;
    TRunner runner_;
    TDiagnosticsLog log_;
    std::vector<std::string> startupLog_;
    bool logStarted_ = false;
    std::string title_;
    std::string keplerFolder_;
    bool keplerDataFound_ = false;
    std::vector<std::string> lookupTables_;
    TRunOptions run_; // the command line's options
    std::string outputFolder_;
    std::string outputFolderProblem_;
    TPassDirection passDirection_ = TPassDirection::Auto;
    bool negative_ = false;
    std::string colourTable_;
    std::unique_ptr<TShownPass> shown_;
    std::string currentFile_;
    std::string failure_;
    bool keepScrollPosition_ = false;
};

} // namespace kestrava
