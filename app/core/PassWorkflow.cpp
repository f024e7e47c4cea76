// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/core/PassWorkflow.h"

#include "app/core/ControlPoints.h"
#include "app/core/KeplerSources.h"
#include "geo/GeometryCorrection.h"
#include "geo/MapMeteor.h"
#include "geo/OrbitDirection.h"
#include "geo/PixelLocation.h"
#include "imaging/Products.h"
#include "imaging/ThermalColour.h"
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

bool IsExistingFile(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(path, ec);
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

class TBusyGuard {
public:
    explicit TBusyGuard(TWorkflowView* view) : view_(view) {
        if (view_) view_->SetBusy(true);
    }
    ~TBusyGuard() {
        if (view_) view_->SetBusy(false);
    }

private:
    TWorkflowView* view_;
};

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

bool FolderIsWritable(const std::string& folder) {
    return !folder.empty() && CanCreateFilesIn(folder);
}

std::string ProductFileName(const std::string& folder,
                            const std::string& channelFile,
                            const std::string& suffix,
                            bool jpeg) {
    std::string base = FileNameOf(channelFile);
    const auto dot = base.find_last_of('.');
    if (dot != std::string::npos) base.erase(dot);
    return WithTrailingSeparator(folder) + base + suffix + (jpeg ? ".jpg" : ".bmp");
}

// --- Creation ------------------------------------------------------------------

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
    programFolder_ = WithTrailingSeparator(fs::absolute(env_.programFile).parent_path().string());

    // The Kepler folder, read through a setting object that writes it back at once.
    // A copy: moving the value out would leave the object to write back an
    // empty folder when it is released.
    {
        const TRegistryString keplerPath(scope_, "KeplerPath", "");
        keplerFolder_ = keplerPath.value;
    }

    // Every product tab, each at its fixed position.
    SetTabCaptions(tabs_, true);

    // Empty product images, overlay layer and display copy.
    for (auto& image : images_)
        image.Reset(0, 0, TPixelFormat::pf24bit);
    images_[kTabInfrared].Reset(0, 0, TPixelFormat::pf8bit);
    overlay_.Reset(0, 0, TPixelFormat::pf24bit);
    displayCopy_.Reset(0, 0, TPixelFormat::pf24bit);

    // The station list; without one there are no station markers.
    try {
        stations_ = ReadTextLines(FindDataFile(programFolder_, kStationsFileName),
                                  kLargestStationsFile);
    } catch (const std::exception& e) {
        stations_.clear();
        // A file that is there but cannot be read (a FIFO, a device, far too
        // large) is named; a missing one is not.
        std::error_code ec;
        if (fs::exists(fs::symlink_status(FindDataFile(programFolder_, kStationsFileName), ec)))
            startupLog_.push_back(std::string("Stations not read: ") + e.what());
    }

    // The main window's own settings.
    histoStrengthIR_ =
        std::make_unique<TRegistryInteger>(scope_, "HistoStrengthIR", 3, TIntegerRange{0, 4});
    histoStrengthDN_ =
        std::make_unique<TRegistryInteger>(scope_, "HistoStrengthDN", 1, TIntegerRange{0, 4});
    histoStrengthFC_ =
        std::make_unique<TRegistryInteger>(scope_, "HistoStrengthFC", 1, TIntegerRange{0, 4});
    sharpening_ = std::make_unique<TRegistryInteger>(scope_, "Sharpening", 1, TIntegerRange{0, 2});
    showBoundaries_ = std::make_unique<TRegistryBoolean>(scope_, "ShowBoundaries", false);
    jpegComment_ = std::make_unique<TRegistryString>(
        scope_, "JpegComment", env_.jpegComment.empty() ? kDefaultJpegComment : env_.jpegComment);
    supportAddress_ =
        std::make_unique<TRegistryString>(scope_, "SupportAddress", kDefaultSupportAddress);
    directionByTime_ = std::make_unique<TRegistryBoolean>(scope_, "PassDirectionByTime", false);
    fillLostLines_ = std::make_unique<TRegistryBoolean>(scope_, "FillLostLines", false);
    fillLostLinesLimit_ =
        std::make_unique<TRegistryInteger>(scope_, "FillLostLinesLimit", kDefaultFillLostLinesLimit);
    autoAlign_ = std::make_unique<TRegistryBoolean>(scope_, "AutoAlign", true);
    gcpSidecar_ = std::make_unique<TRegistryBoolean>(scope_, "GcpSidecar", false);
    geoTiff_ = std::make_unique<TRegistryBoolean>(scope_, "GeoTiff", false);
    gcpLineStep_ = std::make_unique<TRegistryInteger>(scope_, "GcpLineStep", kDefaultGcpLineStep);
    for (int satellite = 0; satellite < 3; ++satellite)
        attitudeOffsets_[static_cast<std::size_t>(satellite)] = std::make_unique<TRegistryString>(
            scope_, "AttitudeOffsets" + NoradOfSatelliteChoice(satellite), "0 0 0");

    // Kelvin for each 8-bit infrared value: the read-out and the thermal products.
    FillTemperatureTable(temperatureTable_);

    // Title and caption.
    title_ = "Kestrava  \u2014  V" + env_.version;
    if (env_.view) env_.view->SetCaption(title_);

    // The setup dialog's options are created with the other forms at start-up.
    options_ = std::make_unique<TSetupOptions>(scope_, Messages());

    // The Kepler check looks for the satellite chosen in the setup, so it runs
    // once the setup's options are read; its lines are held until the log starts.
    {
        const TKeplerContext context =
            KeplerContextFromSettings(env_.store, env_.messages, programFolder_);
        keplerDataFound_ = StartupKeplerCheck(
            context, keplerFolder_, NoradOfSatelliteChoice(options_->Satellite()), startupLog_);
    }

    // The de-fish mapping that the overlay draws through, with its column
    // correction table.
    columnCorrection_ = std::make_shared<TCorrectionArray>(BuildColumnCorrection());
    deFishMapping_ = std::make_unique<TDeFishMapping>();
    deFishMapping_->SetCorrectionArray(columnCorrection_);
    settingsStore_.Release();
}

TPassWorkflow::~TPassWorkflow() {
    // Every settings object writes its value as it goes; the store hands them
    // on together when it goes itself, after the last of them.
    settingsStore_.Hold();
    // Forms go in the reverse order of their creation: the setup dialog's values
    // are written before the main window's own.
    options_.reset();
    showBoundaries_.reset();
    histoStrengthIR_.reset();
    histoStrengthDN_.reset();
    histoStrengthFC_.reset();
    sharpening_.reset();
}

void TPassWorkflow::FirstShow() {
    // The colour lookup tables beside the program; the first becomes the colour
    // table while none is selected.
    lookupTables_.clear();
    const auto tables = FindLookupTables(programFolder_, Messages());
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
    outcome.close = line.close;
    if (line.direction != TPassDirection::Auto) passDirection_ = line.direction;
    if (!IsExistingFile(line.passPath)) return outcome;
    outcome.fileGiven = true;
    log_.Add("Command-line file: " + line.passPath);
    outcome.processed = ProcessFile(line.passPath, kTabRemapped);
    return outcome;
}

// --- The pipeline ---------------------------------------------------------------

void TPassWorkflow::SetProductTabs(bool thermal) {
    SetTabCaptions(tabs_, thermal);
    if (thermal) log_.Add("Data has thermal image, or user forced \"thermal\"");
    if (env_.view) env_.view->SetTabs(tabs_);
}

void TPassWorkflow::MakeProducts() {
    const TExtBitmap& remapped = images_[kTabRemapped];
    TProductInputs inputs{log_};
    inputs.remapped = &remapped;
    inputs.infrared = &images_[kTabInfrared];
    inputs.negative = negative_;
    inputs.histoStrengthIR = histoStrengthIR_->value;
    inputs.histoStrengthFC = histoStrengthFC_->value;
    inputs.histoStrengthDN = histoStrengthDN_->value;
    inputs.irLineOffset = options_->IrLineOffset();
    inputs.irPixelOffset = options_->IrPixelOffset();
    inputs.colourTable = colourTable_;
    inputs.programFolder = programFolder_;
    inputs.temperatureTable = temperatureTable_;

    // Infrared first: every other product reads its offset infrared value. It
    // reads Remapped itself, so no copy is needed first.
    MakeInfraredProduct(images_[kTabInfrared], inputs);

    // Each product is what a copy of Remapped derived in place would be, made
    // straight from Remapped.
    for (const TProductEntry& product : kProductTable) {
        if (product.id == TProduct::Source || product.id == TProduct::Remapped ||
            product.id == TProduct::Infrared)
            continue;
        TSharpening sharpening = TSharpening::None;
        if (product.sharpening == TSharpenRule::Always) sharpening = TSharpening::Sharpen;
        if (product.sharpening == TSharpenRule::BySetting) {
            // The setting, read afresh for each product: 1 Sharpen, 2 Sharpen more.
            if (sharpening_->value == 1) sharpening = TSharpening::Sharpen;
            if (sharpening_->value == 2) sharpening = TSharpening::SharpenMore;
        }
        log_.Add("Apply LUT " + std::string(product.caption));
        MakeProduct(images_[Tab(product.id)], product.id, inputs, sharpening);
    }
}

bool TPassWorkflow::ProcessFile(const std::string& fileName, int initialTab) {
    // Every run begins with all eleven tabs (and their log line).
    SetProductTabs(true);
    success_ = false;
    failure_.clear();

    // Nothing happens for a file that does not exist.
    if (!IsExistingFile(fileName)) {
        failure_ = "no such file";
        return false;
    }

    // Composite and JPEG files are refused.
    const std::string name = FileNameOf(fileName);
    if (name.find("_122.") != std::string::npos || name.find("_123.") != std::string::npos ||
        name.find("_125.") != std::string::npos ||
        UpperAscii(name).find(".JPG") != std::string::npos) {
        Messages().ShowMessage("File name or type not supported",
                               "File:  " + name + "  isn't supported.\r\n\r\n" +
                                   "Please use a 64 65 66 or 68 .BMP file instead.");
        failure_ = "file name or type not supported";
        return false;
    }

    // The run starts: status text, hourglass, caption.
    overlayValid = false;
    located_ = false;
    locatedGrid_.clear();
    georeference_ = {};
    TWorkflowView* view = env_.view;
    if (view) view->SetStatusText("Processing...");
    bool thermal = false;
    {
        TBusyGuard busy(view);
        if (view) view->SetCaption(title_ + "  \u2014  " + name);

        // From here on this is the current file, whatever the run gives.
        currentFile_ = fileName;
        // Trimming writes here: no temporary file of a killed earlier run stays.
        RemoveStaleTemporaries(fs::path(fileName).parent_path().string());

        // The images, inside one guard: a failure anywhere ends the run, and
        // its reason is kept for the log and the caller.
        try {
            TChannelSetRequest request{passDirection_, std::nullopt, &log_};
            if (fillLostLines_->value || run_.fill)
                request.fillLostLinesLimit = fillLostLinesLimit_->value >= 1
                                                 ? fillLostLinesLimit_->value
                                                 : kDefaultFillLostLinesLimit;
            TOrbitDirection orbit;
            const bool askOrbit = passDirection_ == TPassDirection::Auto && !directionByTime_->value;
            if (askOrbit) {
                orbit = PassDirectionFromOrbit(fileName);
                request.northboundFromOrbit = orbit.northbound;
            }
            const TChannelSetResult channels =
                LoadChannelSet(fileName, images_[kTabSource], request);
            rotate_ = channels.rotate;
            log_.Add("Source image loaded: " + fileName);
            if (channels.rule == TDirectionRule::Orbit)
                log_.Add(channels.directionNote + " (" + orbit.detail + ")");
            else
                log_.Add(channels.directionNote);
            if (askOrbit && channels.rule == TDirectionRule::TimeOfDay)
                log_.Add("  the orbit gave no direction: " + orbit.detail);
            thermal = channels.thermal || !options_->AutoThermal();
            if (rotate_) images_[kTabSource].Rotate();
            // Remapped: a copy of Source, or Source resampled straight into it.
            if (!options_->CorrectGeometry() ||
                !RemapScanGeometry(images_[kTabSource], images_[kTabRemapped]))
                images_[kTabRemapped] = images_[kTabSource];
            MakeProducts();
            success_ = true;
        } catch (const std::exception& e) {
            failure_ = e.what();
        } catch (...) {
            failure_ = "unknown error";
        }
        if (!success_) {
            std::replace_if(
                failure_.begin(),
                failure_.end(),
                [](char c) { return c == '\r' || c == '\n'; },
                ' ');
            log_.Add("Exception after applying LUTs");
            log_.Add("  " + failure_);
        }
        thermal_ = thermal;

        // The tabs this pass has, and the one to show.
        SetProductTabs(thermal);
        int tab = currentTab_;
        if (initialTab >= 0 && initialTab < static_cast<int>(tabs_.size())) tab = initialTab;
        // A position beyond the list keeps the previous selection.
        if (run_.infrared && kTabInfrared < static_cast<int>(tabs_.size()))
            tab = kTabInfrared;
        if (run_.thermal && kTabThermal < static_cast<int>(tabs_.size()))
            tab = kTabThermal;
        if (tab >= static_cast<int>(tabs_.size())) tab = kTabSource;
        TabChanged(tab);

        // A new pass is centred in the view, unless an option change asked to
        // keep the scroll position.
        if (success_) {
            if (!keepScrollPosition_ && view)
                view->CentreView(images_[kTabRemapped].Width(), images_[kTabRemapped].Height());
            keepScrollPosition_ = false;
        } else {
            log_.Add("Result after changing tab is False!");
        }
    }
    // Back to normal: overlay, status text, window size.
    if (ShowBoundaries()) DrawBoundaryOverlay();
    if (view) {
        view->SetStatusText("");
        view->Maximise();
    }
    return success_;
}

TOrbitDirection TPassWorkflow::PassDirectionFromOrbit(const std::string& fileName) {
    if (!env_.clock || !env_.messages) return {std::nullopt, "no clock"};
    int lines = 3;
    try {
        lines = ReadBitmapSize(fileName).height;
    } catch (const std::exception&) {
        // The load that follows says what is wrong with the file.
    }
    const TKeplerContext kepler = KeplerContextFromSettings(env_.store, nullptr, programFolder_);
    const std::string folder =
        options_->KeplerFolder().empty() ? keplerFolder_ : options_->KeplerFolder();
    return NorthboundFromOrbit(fileName,
                               lines,
                               folder,
                               NoradOfSatelliteChoice(options_->Satellite()),
                               {*env_.messages, *env_.clock, options_->UtcOffsetHours(), kepler});
}

bool TPassWorkflow::ReprocessCurrent() {
    if (!IsExistingFile(currentFile_)) return false;
    overlayValid = false;
    return ProcessFile(currentFile_, currentTab_);
}

void TPassWorkflow::TabChanged(int tab) {
    if (tab < 0 || tab >= static_cast<int>(tabs_.size())) return;
    currentTab_ = tab;
    displayCopy_ = images_[tab];
    pictureHasOverlay_ = false;
    // The overlay, when it is merged, shows the picture itself.
    if (ShowBoundaries()) DrawBoundaryOverlay();
    if (!pictureHasOverlay_ && env_.view) env_.view->ShowPicture(tab, displayCopy_);
}

void TPassWorkflow::SetLocation(TLocationGrid grid) {
    locatedGrid_ = std::move(grid);
    located_ = !locatedGrid_.empty();
}

void TPassWorkflow::NudgeOverlay(int lines, int pixels) {
    overlayNudgeLines += lines;
    overlayNudgePixels += pixels;
    RedrawOverlay();
}

std::string TPassWorkflow::PixelReadout(int x, int y) const {
    const TExtBitmap& image = images_[currentTab_ == kTabSource ? kTabSource : kTabRemapped];
    if (image.PixelFormat() != TPixelFormat::pf24bit || x < 0 || y < 0 || x >= image.Width() ||
        y >= image.Height())
        return {};
    const std::uint8_t* pixel = image.ScanLine(y) + 3 * x;
    const float celsius = static_cast<float>(temperatureTable_[pixel[2]] - 273.15);
    char text[128];
    std::snprintf(text,
                  sizeof text,
                  "Source - R:%d, G:%d, B:%d  ~%.0f\u00b0C (at X:%d  Y:%d)",
                  pixel[2],
                  pixel[1],
                  pixel[0],
                  static_cast<double>(celsius),
                  x,
                  y);
    std::string readout = text;
    // The ground position, where the located mapping belongs to the picture:
    // every tab whose image has the size of the Remapped one.
    const TExtBitmap& remapped = images_[kTabRemapped];
    if (located_ && image.Width() == remapped.Width() && image.Height() == remapped.Height())
        if (const auto point = PixelToGeo(*deFishMapping_, locatedGrid_, x, y))
            readout += "  " + FormatLatLon(*point);
    return readout;
}

// --- Option triggers --------------------------------------------------------------

void TPassWorkflow::ToggleBoundaries() {
    showBoundaries_->value = !showBoundaries_->value;
    if (!keplerDataFound_)
        Messages().ShowMessage(
            "Sorry, but no Keplers found, so no boundaries",
            "Kepler data wasn't found\r\nUse the Options|Setup menu to choose the folder");
    ReprocessCurrent();
}

void TPassWorkflow::SetHistogramStrength(int value) {
    keepScrollPosition_ = true;
    TRegistryInteger* setting = nullptr;
    if (currentTab_ == kTabInfrared) setting = histoStrengthIR_.get();
    if (currentTab_ == kTabFalseColour) setting = histoStrengthFC_.get();
    if (currentTab_ == kTabDayNight) setting = histoStrengthDN_.get();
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
    overlayValid = false;
    overlay_.SetHeight(4); // no longer matches any picture
    ReprocessCurrent();
}

void TPassWorkflow::SetSharpening(int value) {
    sharpening_->value = value;
    sharpening_->WriteValue();
    keepScrollPosition_ = true;
    ReprocessCurrent();
}

void TPassWorkflow::SelectColourTable(const std::string& caption) {
    // The listed table of that name, beside the program or installed.
    colourTable_ = programFolder_ + caption + ".bmp";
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
    const TKeplerContext context =
        KeplerContextFromSettings(env_.store, env_.messages, programFolder_);
    keplerDataFound_ =
        StartupKeplerCheck(context, checked, NoradOfSatelliteChoice(options_->Satellite()), lines);
    log_.AddAll(lines);
    keplerFolder_ = checked;
    options_->SetKeplerFolder(checked);
    overlayValid = false;
    return true;
}

void TPassWorkflow::SetupDone() {
    overlayValid = false;
    overlay_.SetHeight(4);
    ReprocessCurrent();
}

} // namespace kestrava
