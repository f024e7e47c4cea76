// SPDX-License-Identifier: GPL-3.0-or-later
// kestrava: turns the channel files of one Meteor-M LRPT pass into enhanced,
// colour-composited pictures. Runs as a window, or unattended from the command
// line on a station without a screen.

#include "app/core/PassWorkflow.h"
#include "app/core/UnattendedMessages.h"
#include "app/ui/MainWindow.h"
#include "app/ui/QtCanvas.h"
#include "app/ui/QtSeams.h"
#include "platform/ImageMemory.h"

#include <QApplication>
#include <QIcon>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// In unattended runs the log is the output: Qt's own chatter about the
// offscreen platform and runtime folders would only bury it.
void QuietQtMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "Qt: %s\n", message.toLocal8Bit().constData());
}

const char* kUsage =
    "Usage: kestrava [CHANNEL_FILE] [/out=FOLDER] [-close] [-infrared] [-thermal]\n"
    "                [-northbound | -southbound] [-fill] [-gcp] [-geotiff]\n"
    "\n"
    "Processes the channel set of one Meteor-M pass (any of its _64, _65, _66 or\n"
    "_68 .bmp files, with their .stat files) into the Source and Remapped images\n"
    "and the colour products, shown on tabs.\n"
    "\n"
    "  CHANNEL_FILE   one channel file of the pass (the first parameter always)\n"
    "  /out=FOLDER    save the products into FOLDER instead of beside the channel\n"
    "                 file (when it exists and is writable)\n"
    "  -close         save the selected products and end once the pass is\n"
    "                 processed; message boxes go to standard error and nobody is\n"
    "                 waited for; without a display no window is opened\n"
    "  -infrared      show the Infrared tab\n"
    "  -thermal       show the Thermal tab\n"
    "  -northbound    turn the picture (the pass went north), whatever the orbit\n"
    "                 or the time of day says\n"
    "  -southbound    never turn the picture\n"
    "  -fill          fill lines the decoder lost (all-zero lines between good\n"
    "                 ones, a few at a time) from the lines around them\n"
    "  -gcp           beside each saved product, a ground control point sidecar\n"
    "                 (PRODUCT.aux.xml, WGS 84) that GDAL and QGIS read, when the\n"
    "                 pass is located (Boundaries on)\n"
    "  -geotiff       also a GeoTIFF of each saved product in WGS 84\n"
    "                 latitude/longitude (PRODUCT.tif), warped from those points\n"
    "  --help         this text\n"
    "  --version      the program's version\n"
    "\n"
    "Switches may start with - or /, in any letter case and any order.\n"
    "Exit status: 0 when the pass was processed and every selected product saved,\n"
    "1 otherwise (with a one-line reason on standard error).\n";

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> parameters(argv + 1, argv + argc);
    for (const auto& p : parameters) {
        if (p == "--help" || p == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (p == "--version") {
            std::printf("kestrava %s\n", KESTRAVA_VERSION);
            return 0;
        }
    }
    kestrava::KeepImageMemory();
    // A file-size limit makes a write fail with EFBIG (reported, the old file
    // kept) instead of killing the program half-way through a file.
    std::signal(SIGXFSZ, SIG_IGN);
    const bool unattended = kestrava::HasSwitch(parameters, "close");
    // A headless station has no display: use Qt's offscreen platform. A window
    // cannot open there, and Qt would abort: say so and end.
    const bool noDisplay = !std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") &&
                           !std::getenv("WAYLAND_DISPLAY");
    if (unattended && noDisplay) setenv("QT_QPA_PLATFORM", "offscreen", 1);
#if defined(__unix__) && !defined(__APPLE__)
    if (!unattended && noDisplay) {
        std::fputs("kestrava: no display to open the window on (DISPLAY and WAYLAND_DISPLAY "
                   "are not set); add -close for an unattended run\n",
                   stderr);
        return 1;
    }
#endif

    if (unattended) qInstallMessageHandler(QuietQtMessages);

    // Qt must not take our parameters for its own: hand it only the program name.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
    QApplication::setApplicationName("Kestrava");
    QApplication::setWindowIcon(QIcon(":/kestrava.png"));

    kestrava::TQtSettingsStore store;
    kestrava::TSystemClock clock;
    kestrava::TQtMessageSink boxes;
    kestrava::TUnattendedMessageSink unattendedMessages;

    // The overlay's canvases; a missing font is reported once, in the log.
    kestrava::TDiagnosticsLog* workflowLog = nullptr;
    kestrava::TQtCanvasFactory canvases([&workflowLog](const std::string& line) {
        if (workflowLog) workflowLog->Add(line);
    });

    kestrava::TWorkflowEnvironment environment;
    environment.canvases = &canvases;
    environment.programFile = QCoreApplication::applicationFilePath().toStdString();
    environment.store = &store;
    environment.clock = &clock;
    environment.messages = unattended ? static_cast<kestrava::MessageSink*>(&unattendedMessages)
                                      : static_cast<kestrava::MessageSink*>(&boxes);

    int status = 0;
    {
        kestrava::TFormKestrava window(environment, parameters, unattended);
        boxes.SetParent(&window);
        // The log is echoed to standard error as it grows.
        window.SetLogEcho(
            [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
        unattendedMessages.SetLog(&window.Workflow().Log());
        workflowLog = &window.Workflow().Log();
        window.show();
        app.exec();
        status = window.ExitStatus();
    }
    return status;
}
