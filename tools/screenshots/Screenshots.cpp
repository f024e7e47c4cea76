// SPDX-License-Identifier: GPL-3.0-or-later
// Takes the README's pictures of the desktop program: its real windows on an
// X server (Xvfb in tools/screenshots/take.sh), grabbed from the screen, so
// that popup menus are in the picture too.
//
// Usage: kestrava-screenshots PASS_FILE OUT_FOLDER [SECOND_PASS]
// With a second pass, File | Make mosaic... makes a mosaic of the two.
// The settings are the user's (XDG_CONFIG_HOME decides), read as the program
// beside this tool reads them.

#include "app/ui/FormDiagnostics.h"
#include "app/ui/FormMosaic.h"
#include "app/ui/FormSetup.h"
#include "app/ui/MainWindow.h"
#include "app/ui/QtCanvas.h"
#include "app/ui/QtSeams.h"
#include "platform/ProgramExit.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QProgressDialog>
#include <QScreen>
#include <QScrollBar>
#include <QThread>
#include <QTimer>
#include <QToolTip>
#include <cstdio>

using namespace kestrava;

namespace {

void Settle(int ms = 400) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

// The screen's pixels under a window (with whatever lies on top, like a popup
// menu), scaled to at most maxWidth and saved with a small palette.
bool Save(const QWidget& window, const QString& file, int maxWidth, QRect extra = {}) {
    QRect area = window.frameGeometry();
    if (!extra.isNull()) area = area.united(extra);
    QImage image = window.screen()
                       ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                       .toImage()
                       .convertToFormat(QImage::Format_RGB32);
    if (image.width() > maxWidth) image = image.scaledToWidth(maxWidth, Qt::SmoothTransformation);
    image = image.convertToFormat(QImage::Format_Indexed8, Qt::DiffuseDither);
    const bool saved = image.save(file, "PNG", 9);
    std::printf("%s %s (%dx%d)\n",
                saved ? "wrote" : "FAILED",
                qPrintable(file),
                image.width(),
                image.height());
    return saved;
}

} // namespace

int main(int argc, char** argv) {
    const std::string first = argc > 1 ? argv[1] : "";
    if (argc == 2 && (first == "--help" || first == "-h")) {
        std::printf("Usage: kestrava-screenshots PASS_FILE OUT_FOLDER [SECOND_PASS]\n\n"
                    "Takes the documentation's pictures of the real windows.\n\n%s",
                    kestrava::kExitStatusHelp);
        return kestrava::kExitDone;
    }
    if (argc == 2 && first == "--version") {
        std::fputs(kestrava::VersionText("kestrava-screenshots").c_str(), stdout);
        return kestrava::kExitDone;
    }
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "Usage: kestrava-screenshots PASS_FILE OUT_FOLDER [SECOND_PASS]\n");
        return kestrava::kExitUsage;
    }
    QApplication app(argc, argv);
    kestrava::KeepClassicNumbers();
    QApplication::setApplicationName("Kestrava");
    const QString pass = QString::fromLocal8Bit(argv[1]);
    const QString out = QString::fromLocal8Bit(argv[2]);
    const QString second = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    QDir().mkpath(out);

    TQtSettingsStore store;
    TSystemClock clock;
    // Nobody is there to press OK: messages (stale element sets against
    // today's clock, for one) are printed instead of shown.
    TCollectingMessageSink boxes;
    TQtCanvasFactory canvases;
    TWorkflowEnvironment environment;
    environment.canvases = &canvases;
    environment.programFile = (QCoreApplication::applicationDirPath() + "/kestrava").toStdString();
    environment.store = &store;
    environment.clock = &clock;
    environment.messages = &boxes;

    bool ok = true;
    {
        // The mosaic dialog's file chooser, as the user would answer it.
        TUiDialogs dialogs;
        dialogs.chooseFiles = [&](QWidget*, const QString&, const QString&, const QStringList&) {
            return QStringList{pass, second};
        };
        TFormKestrava window(environment, {}, dialogs);
        window.RunInBackground(); // as the program runs its passes
        window.show();
        Settle();
        window.DropFiles({pass});
        window.WaitForRun();
        Settle(800); // maximised by the window manager

        // The Remapped tab at natural size, the read-out of the point under the mouse.
        window.Tabs()->setCurrentIndex(kTabRemapped);
        QScrollBar* vertical = window.ScrollBox()->verticalScrollBar();
        vertical->setValue(vertical->maximum() / 3);
        const QPoint mouse = window.ScrollBox()->viewport()->rect().center();
        QCursor::setPos(window.ScrollBox()->viewport()->mapToGlobal(mouse));
        Settle();
        ok &= Save(window, out + "/main-natural.png", 800);

        // The False-colour tab fitted to the window (a click on the picture).
        window.Tabs()->setCurrentIndex(kTabFalseColour);
        window.Action("MenuFit")->trigger();
        QCursor::setPos(window.ScrollBox()->viewport()->mapToGlobal(mouse));
        Settle();
        // A step of the mouse: the read-out follows the fitted picture.
        QCursor::setPos(window.ScrollBox()->viewport()->mapToGlobal(mouse + QPoint(1, 1)));
        Settle();
        QToolTip::hideText();
        Settle();
        ok &= Save(window, out + "/main-fit.png", 800);

        // Its popup menu.
        const QPoint at = window.Picture()->mapFrom(window.ScrollBox()->viewport(), mouse);
        window.ShowPopupMenu(at, false);
        Settle();
        if (QAction* histogram = window.Action("PopupHistogram"))
            window.PopupMenu()->setActiveAction(histogram);
        Settle();
        ok &= Save(window, out + "/main-popup.png", 800);
        window.PopupMenu()->hide();

        // The setup dialog and the Diagnostics window.
        window.Setup()->show();
        Settle();
        ok &= Save(*window.Setup(), out + "/setup.png", 1000);
        window.Setup()->hide();
        window.Diagnostics()->resize(674, 420);
        window.Diagnostics()->show();
        window.Diagnostics()->raise();
        window.Diagnostics()->activateWindow();
        Settle(800);
        ok &= Save(*window.Diagnostics(), out + "/diagnostics.png", 800);
        window.Diagnostics()->hide();
        Settle();

        // File | Make mosaic... of the pass shown and the second one, made.
        if (!second.isEmpty()) {
            TFormMosaic* mosaic = window.Mosaic();
            mosaic->show();
            mosaic->AddFilesClick();
            Settle();
            ok &= mosaic->MakeClick();
            QElapsedTimer waited;
            waited.start();
            while (mosaic->Running() && waited.elapsed() < 120000)
                Settle(100);
            Settle(800);
            if (mosaic->LastOutcome().status != 0) {
                std::fprintf(stderr, "kestrava-screenshots: no mosaic: %s\n",
                             mosaic->LastOutcome().message.c_str());
                ok = false;
            }
            ok &= Save(*mosaic, out + "/mosaic.png", 800);
            mosaic->hide();
            Settle();
        }

        // A save in progress: the save window is painted between files, and
        // timers run then, so one of them takes the picture once a file is named.
        bool taken = false;
        QTimer grab;
        grab.setInterval(20);
        QObject::connect(&grab, &QTimer::timeout, [&] {
            auto* saving = window.findChild<QProgressDialog*>("FormClosing");
            if (taken || !saving || !saving->isVisible() || !saving->labelText().contains(".bmp"))
                return;
            taken = true;
            ok &= Save(window, out + "/saving.png", 800);
        });
        grab.start();
        window.Action("MenuSave")->trigger();
        grab.stop();
        if (!taken) {
            std::fprintf(stderr, "kestrava-screenshots: the save window was never seen\n");
            ok = false;
        }
    }
    for (const auto& message : boxes.messages)
        std::printf("message: %s: %s\n", message.caption.c_str(), message.text.c_str());
    return ok ? 0 : 1;
}
