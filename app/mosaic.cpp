// SPDX-License-Identifier: GPL-3.0-or-later
// kestrava-mosaic: several passes in one map. Each pass is read, located and
// aligned once, as kestrava does it with the same settings (kestrava's own
// settings file); the chosen product of every pass goes onto one map, each
// pixel from the pass that sees it closest to nadir.

#include "app/core/MosaicRun.h"
#include "app/core/PassWorkflow.h"
#include "app/core/ProductTable.h"
#include "app/core/UnattendedMessages.h"
#include "app/ui/QtCanvas.h"
#include "app/ui/QtSeams.h"
#include "platform/LogOutput.h"
#include "platform/ProgramExit.h"
#include "platform/Text.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace kestrava;

// Turns a command line naming two or more passes into one map file and an exit status. main parses
// the switches into a TMosaicOptions, opens the log output, creates the Qt application and only
// then calls Run. Run checks the product and map names, builds a pass workflow on kestrava's
// settings and hands its pipeline to MakeMosaicFile. Progress, errors and the result line go to
// standard error, while the help and version texts go to standard output. A standard exception
// leaving Run ends as a failed exit status.
constexpr const char* kUsage =
    "Usage: kestrava-mosaic PASS PASS... [--map=KIND] [--product=NAME] [--out=FILE]\n"
    "                       [--quiet] [--log=FILE]\n"
    "\n"
    "Puts one product of several Meteor-M passes onto one map: every pass is read,\n"
    "located and aligned as kestrava does it (with kestrava's settings: Kepler\n"
    "folder, satellite, offsets), and each map pixel comes from the pass that sees\n"
    "it closest to nadir (on a tie, the newer pass).\n"
    "\n"
    "  PASS           any file or folder of a pass, as kestrava takes it\n"
    "  --map=KIND     equirect, mercator (the default), polar or station (about the\n"
    "                 StationPosition setting); over the MapArea setting when it is\n"
    "                 set (\"south north west east\" in degrees), else over the\n"
    "                 passes, at MapResolution metres a pixel when set\n"
    "  --product=NAME the product by its file suffix (RGB122, the default; remapped,\n"
    "                 RGB123, RGB124, RGB211, vegetation, infra-red, thermal,\n"
    "                 false-colour, daynight)\n"
    "  --out=FILE     the map file, .png or .jpg (default: mosaic.PRODUCT.KIND.png)\n"
    "  --quiet        standard error gets only warnings and the one-line result,\n"
    "                 not the diagnostics log\n"
    "  --log=FILE     also append the diagnostics log to FILE\n"
    "  --help, --version\n";

// The initial values are what a command line without switches gets. An empty out makes Run build
// the file name from the product and the map.
struct TMosaicOptions {
    std::vector<std::string> passes;
    std::string map = "mercator";
    std::string product = "RGB122";
    std::string out;
    bool quiet = false;
    std::string logFile;
};

// The log is the output: Qt's own chatter about the offscreen platform and
// runtime folders would only bury it.
void QuietQtMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
    // Qt still aborts the program after this returns from a fatal message, so printing it here is
    // the last chance to show the reason.
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "Qt: %s\n", message.toLocal8Bit().constData());
}

// Returns the status rather than exiting, so callers can write "return Usage(...)" and leave by
// the normal path.
int Usage(const std::string& why) {
    std::fprintf(stderr, "kestrava-mosaic: %s\n(kestrava-mosaic --help lists the options)\n",
                 why.c_str());
    return kExitUsage;
}

// A product's file suffix without its dot ("RGB122").
std::string SuffixName(const TProductEntry& entry) {
    // Takes off one leading dot at most: ".RGB122" gives "RGB122". The test for empty must come
    // before suffix[0].
    std::string suffix(entry.suffix);
    return !suffix.empty() && suffix[0] == '.' ? suffix.substr(1) : suffix;
}

// Matches without regard to case, so "rgb122" finds the entry with the suffix ".RGB122". Entries
// without a suffix are passed over, as they have no name to ask for. Null means no such product;
// otherwise the pointer is into kProductTable itself.
const TProductEntry* ProductBySuffix(const std::string& name) {
    for (const TProductEntry& entry : kProductTable)
        if (!entry.suffix.empty() && LowerAscii(SuffixName(entry)) == LowerAscii(name)) return &entry;
    return nullptr;
}

int Run(const TMosaicOptions& options, const std::string& programFolder, const TLogOutput& output) {
    // Both names are checked before the workflow is built, so a mistyped one ends at once with the
    // usage status.
    const TProductEntry* product = ProductBySuffix(options.product);
    if (!product) return Usage("--product=" + options.product + ": not a product");
    const std::optional<TMapKind> kind = MapKindOfName(options.map);
    if (!kind) return Usage("--map=" + options.map + ": not a map (equirect, mercator, polar or station)");

    TQtSettingsStore store;
    TSystemClock clock;
    TUnattendedMessageSink messages;
    // These lines go straight to standard error, whether or not --quiet was given.
    TQtCanvasFactory canvases([](const std::string& line) {
        std::fprintf(stderr, "kestrava-mosaic: %s\n", line.c_str());
    });
    TWorkflowEnvironment environment;
    environment.canvases = &canvases;
    // kestrava's settings: the station's Kepler folder, satellite and offsets.
    environment.programFile = (fs::path(programFolder) / "kestrava").string();
    environment.store = &store;
    environment.clock = &clock;
    environment.messages = &messages;
    // The environment holds plain pointers to the locals above. They are declared before the
    // workflow so that they are destroyed after it; keep that order.
    TPassWorkflow workflow(environment);
    // The log belongs to the workflow, so the sink can be joined to it only now.
    messages.SetLog(&workflow.Log());
    // The diagnostics log as kestrava gives it: echoed unless quiet, and to
    // the log file; quiet, the messages (warnings) still reach standard error.
    workflow.Log().SetListener(output.Listener());
    messages.SetAlsoStandardError(output.Quiet());
    // Comes after the listener is set, so that log lines added during this call also reach the
    // outputs.
    workflow.FirstShow();

    TMosaicOrder order;
    order.passes = options.passes;
    order.product = product->id;
    order.kind = *kind;
    // The product part is spelled as in the table and the map part as typed: --product=rgb122 with
    // --map=mercator gives "mosaic.RGB122.mercator.png", a relative name and so in the current
    // folder.
    order.out = options.out.empty() ? "mosaic." + SuffixName(*product) + "." + options.map + ".png"
                                    : options.out;
    const TMosaicSettings settings = MosaicSettingsOf(workflow);
    TMosaicProgress progress;
    // Each pass read; the last step, the map, is the result below.
    progress.step = [&](int done, int steps, const std::string& what) {
        if (!output.Quiet() && done < steps) std::fprintf(stderr, "kestrava-mosaic: %s\n", what.c_str());
    };
    const TMosaicOutcome outcome =
        MakeMosaicFile(workflow.Pipeline(), order, settings, {workflow.Log(), messages}, progress);
    // In the log as the window's mosaic says it.
    if (outcome.status != kExitDone) workflow.Log().Add("No mosaic: " + outcome.message);
    // The listener is taken off before the closing line, so later log lines no longer reach the
    // output.
    workflow.Log().SetListener({});
    std::fprintf(stderr, "kestrava-mosaic: %s\n", outcome.message.c_str());
    return outcome.status;
}

} // namespace

int main(int argc, char** argv) {
    TMosaicOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const std::string lower = LowerAscii(a);
        // Takes both "--map=polar" and "--map polar". The second form moves i on, so the value is
        // not read again as a pass. The name is compared in lower case but the value is cut from
        // the argument as typed, so "--OUT=Map.png" keeps "Map.png". A bare "--map" at the very
        // end gives nullopt and is then refused as an unknown switch.
        const auto value = [&](const char* name) -> std::optional<std::string> {
            const std::string prefix = std::string("--") + name + "=";
            if (lower.rfind(prefix, 0) == 0) return a.substr(prefix.size());
            if (lower == std::string("--") + name && i + 1 < argc) return std::string(argv[++i]);
            return std::nullopt;
        };
        if (lower == "--help" || lower == "-h" || lower == "-?" || lower == "/?") {
            std::fputs(kUsage, stdout);
            std::fputs(kExitStatusHelp, stdout);
            return kExitDone;
        }
        if (lower == "--version") {
            std::printf("kestrava-mosaic %s\n", KESTRAVA_VERSION);
            return kExitDone;
        }
        // When a switch is repeated the last value stands. The test for a leading dash must follow
        // the known switches; what is left over is a pass.
        if (lower == "--quiet") options.quiet = true;
        else if (auto l = value("log")) options.logFile = *l;
        else if (auto v = value("map")) options.map = *v;
        else if (auto p = value("product")) options.product = *p;
        else if (auto o = value("out")) options.out = *o;
        else if (!a.empty() && a[0] == '-') return Usage("unknown switch " + a);
        else options.passes.push_back(a);
    }
    if (options.passes.size() < 2) return Usage("give two passes or more");
    // Has to precede the QGuiApplication, which picks its platform plugin while it is constructed.
    // Without a display the default plugin could not start.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Lives in main, and so outlasts the workflow in Run whose log is given its listener.
    TLogOutput output;
    std::string reason;
    if (!output.Open(options.quiet, options.logFile, reason)) {
        std::fprintf(stderr, "kestrava-mosaic: %s\n", reason.c_str());
        return kExitFailed;
    }
    // Installed before the application object, so that messages from Qt's own start-up are
    // filtered too.
    qInstallMessageHandler(QuietQtMessages);
    // QGuiApplication keeps references to both, so they must live as long as app. It is given the
    // program name alone, which keeps Qt from interpreting the mosaic's switches.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QGuiApplication app(qtArgc, qtArgv);
    KeepClassicNumbers();
    // Valid only once the application object exists.
    const std::string folder = QCoreApplication::applicationDirPath().toStdString();
    try {
        return Run(options, folder, output);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kestrava-mosaic: %s\n", e.what());
        return kExitFailed;
    }
}
