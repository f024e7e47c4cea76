// SPDX-License-Identifier: GPL-3.0-or-later
// kestrava: turns the channel files of one Meteor-M LRPT pass into enhanced,
// colour-composited pictures. Runs as a window, or unattended from the command
// line on a station without a screen.

#include "app/core/PassWorkflow.h"
#include "app/core/RunOptions.h"
#include "app/core/UnattendedMessages.h"
#include "app/core/UnattendedRun.h"
#include "app/ui/GuardedApplication.h"
#include "app/ui/MainWindow.h"
#include "app/ui/QtCanvas.h"
#include "app/ui/QtSeams.h"
#include "platform/ImageMemory.h"
#include "platform/LogOutput.h"
#include "platform/ProgramExit.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <csignal>
#include <cstdio>
#include <exception>
#include <functional>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// In unattended runs the log is the output: Qt's own chatter about the
// offscreen platform and runtime folders would only bury it.
void QuietQtMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "Qt: %s\n", message.toLocal8Bit().constData());
}

// A usage error: the problem, the hint, and where to read more.
int UsageError(const std::string& error, const std::string& hint) {
    std::fprintf(stderr, "kestrava: %s%s\n", error.c_str(), hint.empty() ? "" : (" (" + hint + ")").c_str());
    std::fputs("Try 'kestrava --help' for more information.\n", stderr);
    return kestrava::kExitUsage;
}

// Anything that still reaches std::terminate (a thread's exception, one
// thrown while unwinding) is said and ends the program with status 1.
[[noreturn]] void LastGuard() {
    const char* what = "unknown error";
    std::string text;
    if (const std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            text = e.what();
            what = text.c_str();
        } catch (...) {
        }
    }
    std::fprintf(stderr, "kestrava: internal error: %s\n", what);
    std::_Exit(kestrava::kExitFailed);
}

kestrava::TWorkflowEnvironment Environment(kestrava::SettingsStore& store,
                                           const kestrava::Clock& clock,
                                           kestrava::MessageSink& messages,
                                           kestrava::CanvasFactory& canvases,
                                           const kestrava::TRunOptions& options) {
    kestrava::TWorkflowEnvironment environment;
    environment.satellite = options.satellite;
    environment.canvases = &canvases;
    environment.programFile = QCoreApplication::applicationFilePath().toStdString();
    environment.store = &store;
    environment.clock = &clock;
    environment.messages = &messages;
    return environment;
}

// -close: the pipeline and the saver, and no window. A QGuiApplication (the
// canvases' fonts need one) cannot make a widget at all.
int RunWithoutWindow(int& qtArgc,
                     char** qtArgv,
                     const kestrava::TRunOptions& options,
                     const kestrava::TLogOutput& output) {
    QGuiApplication app(qtArgc, qtArgv);
    QGuiApplication::setApplicationName("Kestrava");
    kestrava::KeepClassicNumbers();
    kestrava::TQtSettingsStore store;
    kestrava::TSystemClock clock;
    kestrava::TUnattendedMessageSink messages;
    // A missing font is reported once, in the log.
    kestrava::TDiagnosticsLog* log = nullptr;
    kestrava::TQtCanvasFactory canvases([&log](const std::string& line) {
        if (log) log->Add(line);
    });
    kestrava::TWorkflowEnvironment environment =
        Environment(store, clock, messages, canvases, options);
    environment.windowless = true;
    kestrava::TPassWorkflow workflow(environment);
    messages.SetLog(&workflow.Log());
    log = &workflow.Log();
    workflow.Log().SetListener(output.Listener());
    // Quiet, the messages (warnings) still reach standard error.
    messages.SetAlsoStandardError(output.Quiet());
    const kestrava::TUnattendedOutcome outcome = kestrava::RunUnattended(workflow, options);
    if (!outcome.reason.empty()) std::fprintf(stderr, "kestrava: %s\n", outcome.reason.c_str());
    workflow.Log().SetListener({});
    return outcome.status;
}

int RunWindow(int& qtArgc,
              char** qtArgv,
              const kestrava::TRunOptions& options,
              const kestrava::TLogOutput& output) {
    kestrava::TGuardedApplication app(qtArgc, qtArgv);
    QApplication::setApplicationName("Kestrava");
    kestrava::KeepClassicNumbers();
    QApplication::setWindowIcon(QIcon(":/kestrava.png"));

    kestrava::TQtSettingsStore store;
    kestrava::TSystemClock clock;
    kestrava::TQtMessageSink boxes;

    // The overlay's canvases; a missing font is reported once, in the log.
    // They draw on the pipeline's thread: the line goes to the log on this one.
    kestrava::TDiagnosticsLog* workflowLog = nullptr;
    kestrava::TQtCanvasFactory canvases([&workflowLog](const std::string& line) {
        QMetaObject::invokeMethod(
            qApp, [&workflowLog, line] { if (workflowLog) workflowLog->Add(line); },
            Qt::QueuedConnection);
    });

    int status = 0;
    {
        kestrava::TFormKestrava window(Environment(store, clock, boxes, canvases, options), options);
        boxes.SetParent(&window);
        window.SetLogEcho(output.Listener());
        window.RunInBackground();
        workflowLog = &window.Workflow().Log();
        window.show();
        status = app.exec();
        if (kestrava::TGuardedApplication::Failed()) status = kestrava::kExitFailed;
    }
    return status;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> parameters(argv + 1, argv + argc);
    // The command line is read here, once; the rest of the program sees the options.
    const kestrava::TCommandLineParse parse = kestrava::ParseCommandLine(parameters);
    switch (parse.action) {
    case kestrava::TCommandAction::Help:
        std::fputs(kestrava::UsageText().c_str(), stdout);
        return kestrava::kExitDone;
    case kestrava::TCommandAction::Version:
        std::fputs(kestrava::VersionText("kestrava").c_str(), stdout);
        return kestrava::kExitDone;
    case kestrava::TCommandAction::Usage:
        return UsageError(parse.error, parse.hint);
    case kestrava::TCommandAction::Run:
        break;
    }
    const kestrava::TRunOptions& options = parse.options;
    if (options.close && options.passPath.empty())
        return UsageError("no channel file given",
                          parameters.empty() ? std::string()
                                             : "the first parameter is " + parameters[0]);
    kestrava::KeepImageMemory();
    // A file-size limit makes a write fail with EFBIG (reported, the old file
    // kept) instead of killing the program half-way through a file.
    std::signal(SIGXFSZ, SIG_IGN);
    const bool unattended = options.close;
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

    // Qt must not take our parameters for its own: hand it only the program name.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    kestrava::TLogOutput output;
    std::string reason;
    if (!output.Open(options.quiet, options.logFile, reason)) {
        std::fprintf(stderr, "kestrava: %s\n", reason.c_str());
        return kestrava::kExitFailed;
    }
    std::set_terminate(LastGuard);
    try {
        if (unattended) {
            qInstallMessageHandler(QuietQtMessages);
            return RunWithoutWindow(qtArgc, qtArgv, options, output);
        }
        return RunWindow(qtArgc, qtArgv, options, output);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kestrava: internal error: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "kestrava: internal error: unknown error\n");
    }
    return kestrava::kExitFailed;
}
