// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/core/PassWorkflow.h"
#include "app/core/SatelliteChoice.h"

#include "app/core/ControlPoints.h"
#include "app/core/KeplerSources.h"
#include "app/core/MapProducts.h"
#include "geo/GeometryCorrection.h"
#include "geo/MapMeteor.h"
#include "geo/OrbitDirection.h"
#include "geo/PixelLocation.h"
#include "imaging/Products.h"
#include "imaging/Cartography.h"
#include "orbit/KeplerFinder.h"
#include "platform/DataFiles.h"
#include "platform/FileIO.h"
#include "platform/Text.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace kestrava {

namespace {

// The tab captions in tab order: every product, the thermal ones only when
// asked.
void SetTabCaptions(std::vector<std::string>& tabs, bool thermal) {
    tabs.clear();
    for (const TProductEntry& product : kProductTable)
        if (thermal || !IsThermalProduct(product.id)) tabs.emplace_back(product.caption);
}

// A pass is named by any of its files or by its folder.
bool IsPassPath(const std::string& path) {
    std::error_code ec;
    return !path.empty() && (fs::is_regular_file(path, ec) || fs::is_directory(path, ec));
}

bool IsExistingFolder(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::is_directory(path, ec);
}

std::string WithTrailingSeparator(std::string folder) {
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
    return folder;
}

std::string FileNameOf(const std::string& path) {
    return fs::path(path).filename().string();
}

// "yyyy-mm-dd hh:nn" of a day count from 1899-12-30.
std::string FormatMinute(double dayCount) {
    const double wholeMinutes = std::floor(dayCount * 1440.0 + 1e-7);
    long long days = static_cast<long long>(std::floor(wholeMinutes / 1440.0));
    const int minuteOfDay = static_cast<int>(wholeMinutes - static_cast<double>(days) * 1440.0);
    // Civil date from days since 1970-01-01 (1899-12-30 is 25569 days earlier).
    long long z = days - 25569 + 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long y = yoe + era * 400;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const long long d = doy - (153 * mp + 2) / 5 + 1;
    const long long m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) ++y;
    char text[128];
    std::snprintf(text,
                  sizeof text,
                  "%04lld-%02lld-%02lld %02u:%02u",
                  y,
                  m,
                  d,
                  static_cast<unsigned>(minuteOfDay / 60) % 24u,
                  static_cast<unsigned>(minuteOfDay % 60) % 60u);
    return text;
}

} // namespace

TTabMenuState MenuStateForTab(int tab) {
    TTabMenuState state;
    if (tab < 0 || tab >= kProductKinds) return state;
    const TProductMenu& menu = ProductEntry(static_cast<TProduct>(tab)).menu;
    state.histogram = menu.histogram;
    state.histogramStretch = menu.histogramStretch;
    state.negative = menu.negative;
    state.sharpening = menu.sharpening;
    state.hint = menu.hint;
    return state;
}

// --- Creation ------------------------------------------------------------------

// The main window's own settings, in the order they are read at creation.
struct TPassWorkflow::TSettings {
    TSettings(const TSettingsScope& scope, const std::string& jpegDefault)
        : histoStrengthIR(scope, "HistoStrengthIR", 3, TIntegerRange{0, 4}),
          histoStrengthDN(scope, "HistoStrengthDN", 1, TIntegerRange{0, 4}),
          histoStrengthFC(scope, "HistoStrengthFC", 1, TIntegerRange{0, 4}),
          sharpening(scope, "Sharpening", 1, TIntegerRange{0, 2}),
          showBoundaries(scope, "ShowBoundaries", false),
          jpegComment(scope, "JpegComment", jpegDefault.empty() ? kDefaultJpegComment : jpegDefault),
          supportAddress(scope, "SupportAddress", kDefaultSupportAddress),
          directionByTime(scope, "PassDirectionByTime", false),
          fillLostLines(scope, "FillLostLines", false),
          fillLostLinesLimit(scope, "FillLostLinesLimit", kDefaultFillLostLinesLimit),
          autoAlign(scope, "AutoAlign", true),
          gcpSidecar(scope, "GcpSidecar", false),
          geoTiff(scope, "GeoTiff", false),
          gcpLineStep(scope, "GcpLineStep", kDefaultGcpLineStep),
          elementAgeLimit(scope,
                          "ElementAgeLimitDays",
                          static_cast<int>(kDefaultElementAgeLimitDays),
                          TIntegerRange{1, static_cast<int>(kLargestElementAgeDays)}) {
        for (int satellite = 0; satellite < kSatelliteChoices; ++satellite)
            attitudeOffsets[static_cast<std::size_t>(satellite)] = std::make_unique<TRegistryString>(
                scope, "AttitudeOffsets" + NoradOfSatelliteChoice(satellite), "0 0 0");
    }
    TRegistryInteger histoStrengthIR, histoStrengthDN, histoStrengthFC;
    TRegistryInteger sharpening;
    TRegistryBoolean showBoundaries;
    TRegistryString jpegComment;
    TRegistryString supportAddress;
    // Auto direction by the time of day only, never from the orbit.
    TRegistryBoolean directionByTime;
    // Fill lines the decoder lost, in gaps of at most the limit's lines.
    TRegistryBoolean fillLostLines;
    TRegistryInteger fillLostLinesLimit;
    // Automatic alignment of each located pass against the coastline.
    TRegistryBoolean autoAlign;
    // A ground control point sidecar and a GeoTIFF beside each saved product;
    // the rows of the located grid between two rows of control points.
    TRegistryBoolean gcpSidecar;
    TRegistryBoolean geoTiff;
    TRegistryInteger gcpLineStep;
    // An element set farther from the pass (days) is used only when it is
    // the only one.
    TRegistryInteger elementAgeLimit;
    // The station's fixed offsets of each satellite: "time roll yaw"
    // (seconds, degrees, degrees), by NORAD number.
    std::array<std::unique_ptr<TRegistryString>, kSatelliteChoices> attitudeOffsets;
};

namespace {

// The station list; without one there are no station markers. A file that
// is there but cannot be read (a FIFO, a device, far too large) is named; a
// missing one is not.
std::vector<std::string> ReadStations(const std::string& programFolder,
                                      std::vector<std::string>& log) {
    try {
        return ReadTextLines(FindDataFile(programFolder, kStationsFileName), kLargestStationsFile);
    } catch (const std::exception& e) {
        std::error_code ec;
        if (fs::exists(fs::symlink_status(FindDataFile(programFolder, kStationsFileName), ec)))
            log.push_back(std::string("Stations not read: ") + e.what());
    }
    return {};
}

} // namespace

TPassWorkflow::TPassWorkflow(const TWorkflowEnvironment& environment)
    : env_(environment), settingsStore_(env_.store) {
    // What creation writes back reaches the store in one go, at its end.
    settingsStore_.Hold();
    scope_.store = &settingsStore_;
    scope_.keyPath = SettingsKeyPath(env_.programFile);
    scope_.warn = [this](const std::string& line) {
        if (logStarted_)
            log_.Add(line);
        else
            startupLog_.push_back(line);
    };

    // The program folder. Lines of the start-up checks wait in the start-up
    // log until the log itself starts (FirstShow).
    const std::string programFolder =
        WithTrailingSeparator(fs::absolute(env_.programFile).parent_path().string());

    // The Kepler folder, read through a setting object that writes it back at once.
    // A copy: moving the value out would leave the object to write back an
    // empty folder when it is released.
    {
        const TRegistryString keplerPath(scope_, "KeplerPath", "");
        keplerFolder_ = keplerPath.value;
    }

    // Every product tab, each at its fixed position.
    pipeline_ = std::make_unique<TPassPipeline>(
        programFolder, ReadStations(programFolder, startupLog_), env_.clock, env_.canvases);
    // Every product tab, each at its fixed position.
    std::vector<std::string> tabs;
    SetTabCaptions(tabs, true);
    shown_ = std::make_unique<TShownPass>(*pipeline_, env_.view, std::move(tabs));
    shown_->SetWindowless(env_.windowless);

    settings_ = std::make_unique<TSettings>(scope_, env_.jpegComment);

    // Title and caption.
    title_ = "Kestrava  \u2014  V" + env_.version;
    if (env_.view) env_.view->SetCaption(title_);

    // The setup dialog's options are created with the other forms at start-up.
    options_ = std::make_unique<TSetupOptions>(scope_, Messages());

    // The Kepler check looks for the satellite chosen in the setup, so it runs
    // once the setup's options are read; its lines are held until the log starts.
    // No folder from the setting or Zenlog: the program's own, never the root.
    const TKeplerContext context = KeplerContextFromSettings(env_.store, nullptr, programFolder);
    if (TrimBlanks(keplerFolder_).empty() && TrimBlanks(context.zenlogKeplerFolder).empty())
        keplerFolder_ = DefaultKeplerFolder(startupLog_);
    CheckKeplerFolder(context, keplerFolder_, startupLog_);
    settingsStore_.Release();
}

TPassWorkflow::~TPassWorkflow() {
    // Every settings object writes its value as it goes; the store hands them
    // on together when it goes itself, after the last of them.
    settingsStore_.Hold();
    // Forms go in the reverse order of their creation: the setup dialog's values
    // are written before the main window's own.
    options_.reset();
    settings_.reset();
}

bool TPassWorkflow::ShowBoundaries() const {
    return settings_->showBoundaries.value;
}
int TPassWorkflow::Sharpening() const {
    return settings_->sharpening.value;
}
int TPassWorkflow::HistoStrengthIR() const {
    return settings_->histoStrengthIR.value;
}
int TPassWorkflow::HistoStrengthFC() const {
    return settings_->histoStrengthFC.value;
}
int TPassWorkflow::HistoStrengthDN() const {
    return settings_->histoStrengthDN.value;
}
const std::string& TPassWorkflow::SupportAddress() const {
    return settings_->supportAddress.value;
}

void TPassWorkflow::FirstShow() {
    // The colour lookup tables beside the program; the first becomes the colour
    // table while none is selected.
    lookupTables_.clear();
    const auto tables = FindLookupTables(ProgramFolder(), Messages());
    for (const auto& table : tables)
        lookupTables_.push_back(table.string());
    colourTable_ = DefaultColourTable(colourTable_, tables).string();

    // The log starts: its first line, then the lines held since start-up.
    const double now = env_.clock ? env_.clock->NowUtc() : 0.0;
    log_.Add(FormatMinute(now) + " UTC " + " \u2014 Starting " + title_);
    log_.AddAll(startupLog_);
    startupLog_.clear();
    logStarted_ = true;
}

TCommandLineOutcome TPassWorkflow::HandleCommandLine(const TRunOptions& options) {
    TCommandLineOutcome outcome;
    run_ = options;
    outputFolder_.clear();
    outputFolderProblem_.clear();
    const TRunOptions& line = options;
    std::error_code ec;
    if (!line.outputFolder.empty() && line.makeOutputFolder && !fs::exists(line.outputFolder, ec)) {
        if (fs::create_directories(line.outputFolder, ec))
            log_.Add("Output folder " + line.outputFolder + " made");
        else
            log_.Add("Output folder " + line.outputFolder + " could not be made: " + ec.message());
    }
    if (IsExistingFolder(line.outputFolder)) {
        outputFolder_ = WithTrailingSeparator(line.outputFolder);
    } else if (!line.outputFolder.empty()) {
        outputFolderProblem_ = "output folder " + line.outputFolder +
                               (fs::exists(line.outputFolder, ec) ? " is not a folder"
                                                                  : " does not exist");
        log_.Add("Output folder " + line.outputFolder +
                 (fs::exists(line.outputFolder, ec) ? " is not a folder" : " does not exist") +
                 ": the products are saved beside the channel file");
    }
    if (line.direction != TPassDirection::Auto) passDirection_ = line.direction;
    if (!line.satellite.empty()) {
        const TSatelliteChoice choice = ChooseSatellite({}, line.satellite, options_->Satellite());
        log_.Add(choice.reason);
        // The start-up check looked for another satellite: look again.
        const std::string checked =
            env_.satellite.empty() ? NoradOfSatelliteChoice(options_->Satellite()) : env_.satellite;
        if (line.satellite != checked) {
            std::vector<std::string> lines;
            TKeplerContext context = KeplerContextFromSettings(env_.store, nullptr, ProgramFolder());
            std::string folder = keplerFolder_;
            CheckKeplerFolder(context, folder, lines);
            log_.AddAll(lines);
        }
    }
    if (!IsPassPath(line.passPath)) return outcome;
    outcome.fileGiven = true;
    log_.Add("Command-line file: " + line.passPath);
    outcome.processed = ProcessFile(line.passPath, kTabRemapped);
    return outcome;
}

// --- The pipeline ---------------------------------------------------------------

void TPassWorkflow::SetProductTabs(bool thermal) {
    std::vector<std::string> tabs;
    SetTabCaptions(tabs, thermal);
    if (thermal) log_.Add("Data has thermal image, or user forced \"thermal\"");
    shown_->SetTabs(std::move(tabs));
}

TPassOptions TPassWorkflow::RunOptions() const {
    const TSettings& s = *settings_;
    TPassOptions o;
    o.direction = passDirection_;
    o.directionByTime = s.directionByTime.value;
    if (s.fillLostLines.value || run_.fill)
        o.fillLostLinesLimit =
            s.fillLostLinesLimit.value >= 1 ? s.fillLostLinesLimit.value : kDefaultFillLostLinesLimit;
    o.autoThermal = options_->AutoThermal();
    o.filled = run_.filled;
    o.correctGeometry = options_->CorrectGeometry();
    o.negative = negative_;
    o.histoStrengthIR = s.histoStrengthIR.value;
    o.histoStrengthFC = s.histoStrengthFC.value;
    o.histoStrengthDN = s.histoStrengthDN.value;
    o.sharpening = s.sharpening.value;
    o.irLineOffset = options_->IrLineOffset();
    o.irPixelOffset = options_->IrPixelOffset();
    o.colourTable = colourTable_;
    o.productsWhenSaved = env_.windowless;
    o.locate = ShowBoundaries();
    o.autoAlign = s.autoAlign.value;
    o.outlines.lakes = options_->LakeOutlines();
    o.outlines.files = options_->OutlineFilesText();
    o.satellite = SatelliteNorad();
    o.utcOffsetHours = options_->UtcOffsetHours();
    o.keplerFolder = keplerFolder_;
    o.directionKeplerFolder = options_->KeplerFolder().empty() ? keplerFolder_ : options_->KeplerFolder();
    o.kepler = KeplerContextFromSettings(env_.store, nullptr, ProgramFolder());
    o.kepler.elementAgeLimitDays = s.elementAgeLimit.value;
    // The station's offsets are kept for the setup's satellites; another has none.
    const TSatelliteEntry* satellite = SatelliteByNorad(o.satellite);
    if (satellite && satellite->settingChoice >= 0)
        o.attitudeOffsets =
            s.attitudeOffsets[static_cast<std::size_t>(satellite->settingChoice)]->value;
    o.style = {options_->OverlayColour(),
               options_->OverlayThickness(),
               options_->OverlayPixelOffset(),
               options_->OverlayLineOffset()};
    // The outline file: beside the companion tracking program, else where
    // the program's data files are (never in the current folder).
    if (env_.store) {
        const std::string zenlog = ReadAppPath(*env_.store, "Zenlog");
        if (!zenlog.empty()) o.outlines.folders.push_back(fs::path(zenlog).parent_path());
    }
    for (const auto& folder : DataFolders(ProgramFolder()))
        o.outlines.folders.push_back(folder);
    return o;
}

std::optional<TPassWorkflow::TRunRequest> TPassWorkflow::BeginRun(const std::string& fileName,
                                                                  int initialTab) {
    // Every run begins with all eleven tabs (and their log line); until it
    // ends, the pass shown is not one to save.
    SetProductTabs(true);
    shown_->Withdraw();
    failure_.clear();

    // Nothing happens for a file that does not exist.
    if (!IsPassPath(fileName)) {
        failure_ = "no such file";
        return std::nullopt;
    }

    // Composite and JPEG files are refused.
    const std::string name = FileNameOf(fileName);
    if (name.find("_122.") != std::string::npos || name.find("_123.") != std::string::npos ||
        name.find("_125.") != std::string::npos ||
        UpperAscii(name).find(".JPG") != std::string::npos) {
        Messages().ShowMessage("File name or type not supported",
                               "File:  " + name + "  isn't supported.\r\n\r\n" +
                                   "Please use a 64 65 66 or 68 .BMP file instead.");
        failure_ = kRefusedFileFailure;
        return std::nullopt;
    }

    // The run starts: status text, hourglass, caption. From here on this is
    // the current file, whatever the run gives.
    if (TWorkflowView* view = env_.view) {
        view->SetStatusText("Processing...");
        view->SetBusy(true);
        view->SetCaption(title_ + "  \u2014  " + name);
    }
    currentFile_ = fileName;
    return TRunRequest{fileName, RunOptions(), initialTab};
}

bool TPassWorkflow::FinishRun(TPassResult result, int initialTab) {
    shown_->Adopt(std::move(result));
    const TPassResult& shown = shown_->Result();
    failure_ = shown.failure;

    // The tabs this pass has, and the one to show.
    SetProductTabs(shown.thermal);
    // Tabs of products the pass's channels do not give are hidden.
    shown_->ShowTabs();
    int tab = CurrentTab();
    if (TabShown(initialTab)) tab = initialTab;
    // A tab the pass does not have keeps the previous selection.
    if (run_.infrared && TabShown(kTabInfrared)) tab = kTabInfrared;
    if (run_.thermal && TabShown(kTabThermal)) tab = kTabThermal;
    if (!TabShown(tab)) tab = TabShown(kTabRemapped) ? kTabRemapped : kTabSource;
    TabChanged(tab);

    // A new pass is centred in the view, unless an option change asked to
    // keep the scroll position.
    TWorkflowView* view = env_.view;
    if (shown.success) {
        if (!keepScrollPosition_ && view)
            view->CentreView(Image(kTabRemapped).Width(), Image(kTabRemapped).Height());
        keepScrollPosition_ = false;
    } else {
        log_.Add("Result after changing tab is False!");
    }
    // Back to normal: hourglass, status text, window size.
    if (view) {
        view->SetBusy(false);
        view->SetStatusText("");
        view->Maximise();
    }
    return shown.success;
}

bool TPassWorkflow::ProcessFile(const std::string& fileName, int initialTab) {
    std::optional<TRunRequest> request = BeginRun(fileName, initialTab);
    if (!request) return false;
    if (runner_) {
        runner_(std::move(*request));
        return true;
    }
    return FinishRun(pipeline_->Run(request->file, request->options, {log_, Messages()}),
                     request->initialTab);
}

std::string TPassWorkflow::SatelliteText() const {
    const TSatelliteEntry* satellite = SatelliteByNorad(SatelliteNorad());
    return satellite ? std::string(satellite->caption) + " (" + std::string(satellite->norad) + ")"
                     : SatelliteNorad();
}

void TPassWorkflow::CheckKeplerFolder(const TKeplerContext& context,
                                      std::string& folder,
                                      std::vector<std::string>& lines) {
    keplerDataFound_ = StartupKeplerCheck(context, folder, SatelliteNorad(), lines);
    if (keplerDataFound_) return;
    // The folder actually searched, the satellite and the setting to change.
    lines.push_back("Kepler check: no element set of " + SatelliteText() + " in " + folder +
                    " (setting KeplerPath)");
    Messages().ShowNotice(kNoKeplersCaption, NoKeplersText(folder, SatelliteText()));
}

std::string TPassWorkflow::SatelliteNorad() const {
    if (!run_.satellite.empty()) return run_.satellite;
    if (!env_.satellite.empty()) return env_.satellite;
    return NoradOfSatelliteChoice(options_->Satellite());
}

bool TPassWorkflow::ReprocessCurrent() {
    if (!IsPassPath(currentFile_)) return false;
    return ProcessFile(currentFile_, CurrentTab());
}



// --- Overlay ------------------------------------------------------------------------








// --- Saving ------------------------------------------------------------------------

TSaveOptions TPassWorkflow::SaveOptions(const std::string& folder) const {
    const TSettings& s = *settings_;
    TSaveOptions o;
    // The folder asked for now, else the command line's, else the setup's.
    o.outputFolder = folder;
    if (o.outputFolder.empty()) o.outputFolder = outputFolder_;
    if (o.outputFolder.empty() && run_.outputFolder.empty())
        o.outputFolder = options_->OutputFolder();
    for (int index = 0; index < kSavedProductCount; ++index)
        o.entries[static_cast<std::size_t>(index)] = options_->SaveEntryChecked(index);
    o.jpeg = options_->OutputFormat() == 2;
    o.jpegComment = s.jpegComment.value;
    o.crispenRemapped = options_->CrispenRemapped();
    o.withOverlay = options_->SaveWithOverlay();
    o.sidecar = s.gcpSidecar.value || run_.gcp;
    o.geotiff = s.geoTiff.value || run_.geotiff;
    o.geotiffTiePoints = run_.geotiffTiePoints;
    o.gcpLineStep = s.gcpLineStep.value;
    // A setting that names no map makes none (said at start-up).
    o.map = run_.map;
    if (o.map.empty() && MapKindOfName(TrimBlanks(options_->MapProducts())))
        o.map = TrimBlanks(options_->MapProducts());
    o.stationPosition = options_->StationPosition();
    o.mapArea = options_->MapArea();
    o.mapResolution = options_->MapResolution();
    o.overlayPixelOffset = options_->OverlayPixelOffset();
    o.overlayLineOffset = options_->OverlayLineOffset();
    return o;
}

TSaveReport TPassWorkflow::SaveProducts(const std::string& folder) {
    TSaveReport report = SaveProductsTo(folder, {log_, Messages()});
    NoteSaved(report);
    return report;
}

TSaveReport TPassWorkflow::SaveProductsTo(const std::string& folder, TRunOutput out) const {
    TProductSaver saver(*pipeline_, out);
    return saver.Save(Result(), Overlay(), SaveOptions(folder));
}

void TPassWorkflow::NoteSaved(const TSaveReport& report) {
    if (!report.folderProblem.empty()) outputFolderProblem_ = report.folderProblem;
}

std::optional<TSaveError> TPassWorkflow::CloseRequest() {
    if (currentFile_.empty()) return std::nullopt;
    return SaveProducts().stopped;
}

// --- Option triggers --------------------------------------------------------------

void TPassWorkflow::ToggleBoundaries() {
    settings_->showBoundaries.value = !settings_->showBoundaries.value;
    if (!keplerDataFound_)
        Messages().ShowNotice(kNoKeplersCaption, NoKeplersText(keplerFolder_, SatelliteText()));
    ReprocessCurrent();
}

void TPassWorkflow::ToggleLakeOutlines() {
    options_->SetLakeOutlines(!options_->LakeOutlines());
    if (ShowBoundaries()) ReprocessCurrent();
}

bool TPassWorkflow::LakeOutlines() const {
    return options_->LakeOutlines();
}

void TPassWorkflow::SetHistogramStrength(int value) {
    keepScrollPosition_ = true;
    TRegistryInteger* setting = nullptr;
    const int currentTab = CurrentTab();
    if (currentTab == kTabInfrared) setting = &settings_->histoStrengthIR;
    if (currentTab == kTabFalseColour) setting = &settings_->histoStrengthFC;
    if (currentTab == kTabDayNight) setting = &settings_->histoStrengthDN;
    if (!setting || setting->value == value) return;
    setting->value = value;
    setting->WriteValue();
    ReprocessCurrent();
}

void TPassWorkflow::ToggleNegative() {
    negative_ = !negative_;
    ReprocessCurrent();
}

void TPassWorkflow::SetPassDirection(TPassDirection direction) {
    passDirection_ = direction;
    ReprocessCurrent();
}

void TPassWorkflow::SetSharpening(int value) {
    settings_->sharpening.value = value;
    settings_->sharpening.WriteValue();
    keepScrollPosition_ = true;
    ReprocessCurrent();
}

void TPassWorkflow::SelectColourTable(const std::string& caption) {
    // The listed table of that name, beside the program or installed.
    colourTable_ = ProgramFolder() + caption + ".bmp";
    for (const std::string& table : lookupTables_)
        if (fs::path(table).stem() == caption) colourTable_ = table;
    keepScrollPosition_ = true;
    ReprocessCurrent();
}

bool TPassWorkflow::UseKeplerFolder(const std::string& folder) {
    std::string checked = folder.empty() ? folder : WithTrailingSeparator(folder);
    if (!checked.empty() && !IsExistingFolder(checked)) {
        log_.Add("Kepler folder " + folder + " is not a folder; still using " + keplerFolder_);
        Messages().ShowMessage("Kestrava - Kepler folder",
                               folder + " is not a folder.\r\n\r\nThe Kepler folder stays " +
                                   keplerFolder_);
        options_->SetKeplerFolder(keplerFolder_);
        return false;
    }
    std::vector<std::string> lines;
    const TKeplerContext context = KeplerContextFromSettings(env_.store, nullptr, ProgramFolder());
    if (TrimBlanks(checked).empty() && TrimBlanks(context.zenlogKeplerFolder).empty())
        checked = DefaultKeplerFolder(lines);
    CheckKeplerFolder(context, checked, lines);
    log_.AddAll(lines);
    keplerFolder_ = checked;
    options_->SetKeplerFolder(checked);
    return true;
}

void TPassWorkflow::SetupDone() {
    ReprocessCurrent();
}

} // namespace kestrava
