// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/MainWindow.h"

#include "app/core/RunJournal.h"
#include "app/ui/AboutBox.h"
#include "app/ui/FormDiagnostics.h"
#include "app/ui/FormMosaic.h"
#include "app/ui/FormSetup.h"
#include "app/ui/PassWorker.h"
#include "platform/Text.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QThread>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace kestrava {

// Drives the main window: it builds the tabs, menus and scrolling picture, turns clicks, keys and
// drops into calls on the pass workflow, and shows what the workflow sends back through view calls
// such as SetTabs and ShowPicture. Opening a pass goes through OpenPass, which first saves the
// pass shown when that option is on, then clears old notices and hands over the file. With a
// worker in place the result arrives later in RunFinished, otherwise at once. SaveShown writes on
// a thread of its own, and saving_ holds finished runs back until it is done.
QImage ToQImage(const TExtBitmap& bitmap) {
    if (bitmap.Empty()) return {};
    const auto bytesPerLine = static_cast<qsizetype>(bitmap.RowBytes());
    switch (bitmap.PixelFormat()) {
    case TPixelFormat::pf24bit:
        // The QImage made here only wraps the bitmap's rows, so copy() takes the pixels out;
        // without it the image would point into memory that goes with the bitmap. Rows are
        // bytesPerLine apart, which may be more than the width needs.
        return QImage(bitmap.ScanLine(0),
                      bitmap.Width(),
                      bitmap.Height(),
                      bytesPerLine,
                      QImage::Format_BGR888)
            .copy();
    case TPixelFormat::pf8bit:
        return QImage(bitmap.ScanLine(0),
                      bitmap.Width(),
                      bitmap.Height(),
                      bytesPerLine,
                      QImage::Format_Grayscale8)
            .copy();
    default: {
        // Any other pixel format is converted in a copy, leaving the caller's bitmap as it was.
        // The second call then meets pf24bit, so the recursion is one level deep.
        TExtBitmap colour = bitmap;
        colour.SetPixelFormat(TPixelFormat::pf24bit);
        return ToQImage(colour);
    }
    }
}

namespace {

QAction* AddItem(QMenu* menu, const QString& caption, const QString& name) {
    QAction* action = menu->addAction(caption);
    // Action() finds items by this object name, so changing a name here means changing each lookup
    // of it as well.
    action->setObjectName(name);
    return action;
}

} // namespace

TFormKestrava::TFormKestrava(const TWorkflowEnvironment& environment,
                             TRunOptions options,
                             TUiDialogs dialogs)
    : options_(std::move(options)),
      dialogs_(WithQtDialogs(std::move(dialogs))), messages_(environment.messages) {
    setObjectName("FormKestrava");
    resize(kFirstSize);
    // The central part comes before the menus: BuildPopupMenu ends in UpdatePopupVisibility, which
    // sets a tool tip on picture_. All three come before the workflow, which is given this window
    // as its view and needs the tabs and picture in place.
    BuildCentral();
    BuildStatusBar();
    BuildMenus();

    // A copy, so that the view and the messages can be replaced for this window while the caller's
    // environment keeps its own.
    TWorkflowEnvironment env = environment;
    env.view = this;
    if (environment.messages) {
        windowMessages_ = std::make_unique<TWindowMessages>(
            this, *environment.messages, [this](std::string line) { SayNotice(line); });
        env.messages = windowMessages_.get();
    }
    workflow_ = std::make_unique<TPassWorkflow>(env);
    memory_ = std::make_unique<TWindowMemory>(workflow_->Settings());
    // Geometry that Qt restores counts as the user's choice, and Maximise() then leaves the window
    // alone.
    if (restoreGeometry(memory_->Geometry())) geometryRemembered_ = true;
    for (const auto& caption : workflow_->Tabs())
        tabs_->addTab(QString::fromStdString(caption));
    // Connected only after the first tabs are in, because QTabBar reports a current tab as soon as
    // the first one is added. updatingTabs_ keeps out changes the window makes itself, and index
    // is -1 when no tab is left.
    connect(tabs_, &QTabBar::currentChanged, this, [this](int index) {
        if (!updatingTabs_ && index >= 0) workflow_->TabChanged(index);
    });
    // In the window, Boundaries are on from the first start when there are
    // element sets to draw them with; once stored, the setting stands. (An
    // unattended run keeps the stored or default value.)
    if (!SettingExists(workflow_->Settings(), "ShowBoundaries") && workflow_->KeplerDataFound() &&
        !workflow_->ShowBoundaries())
        workflow_->ToggleBoundaries();
    // setChecked does not emit triggered, so the mark is set here without toggling the setting
    // again.
    boundaries_->setChecked(workflow_->ShowBoundaries());

    // The other forms, in the order of creation at start-up.
    const QString support = QString::fromStdString(workflow_->SupportAddress()).trimmed();
    about_ = new TAboutBoxMZR(this, QString::fromStdString(env.version), support);
    // No address, no Help | Support.
    Action("MenuSupport")->setVisible(!support.isEmpty());
    // The dialog gets the workflow's own options by reference, so what is changed in it is changed
    // for the workflow too.
    setup_ = new TFormSetup(this, workflow_->Options(), dialogs_,
                            QString::fromStdString(workflow_->ProgramFolder()), messages_);
    diagnostics_ = new TFormDiagnostics(this);
    // The mosaic form posts its jobs to the same worker that makes passes. The lambda calls
    // Worker(), so the worker is made when the first job needs it and not at start-up.
    mosaic_ = new TFormMosaic(
        this,
        {workflow_.get(),
         [this](std::function<void()> job) { Worker().Post(std::move(job)); },
         windowMessages_ ? static_cast<MessageSink*>(windowMessages_.get()) : messages_},
        dialogs_);
    closing_ = new TSaveProgress(this);
    // Set after the save and Diagnostics windows are made, since AppendLog passes each line on to
    // both.
    workflow_->Log().SetListener([this](const std::string& line) { AppendLog(line); });

    startTimer_.setSingleShot(true);
    startTimer_.setInterval(kStartDelayMs);
    connect(&startTimer_, &QTimer::timeout, this, [this] { StartTimerTick(); });

    // The window sees keys before its controls (Escape, the arrow-key nudge).
    keyPreview_ = std::make_unique<TKeyPreview>(this);
    // A filter on the application sees the events of every object in this thread, so TKeyPreview
    // itself has to pick out those of this window.
    qApp->installEventFilter(keyPreview_.get());
}

// The tabs over the scrolling picture.
void TFormKestrava::BuildCentral() {
    tabs_ = new QTabBar;
    tabs_->setObjectName("TabControl");
    tabs_->setExpanding(false);
    // Every tab in sight: captions are shortened rather than scrolled away.
    tabs_->setUsesScrollButtons(false);
    tabs_->setElideMode(Qt::ElideRight);
    // This filter and the two below all end in this window's eventFilter, which tells them apart
    // by the watched object: the wheel over the tabs, drops on the viewport, and mouse moves over
    // the picture for the read-out.
    tabs_->installEventFilter(this);
    view_ = new TPictureView;
    view_->setObjectName("ScrollBox");
    view_->viewport()->installEventFilter(this);
    view_->viewport()->setAcceptDrops(true); // the drop target for channel files
    picture_ = view_->Picture();
    picture_->installEventFilter(this);
    picture_->setToolTip("Click to fit to window");
    picture_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(picture_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        ShowPopupMenu(at);
    });
    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(tabs_);
    // The stretch of 1 gives the picture all the height the tabs do not need.
    layout->addWidget(view_, 1);
    setCentralWidget(central);
}

void TFormKestrava::BuildStatusBar() {
    // The run in flight, at the right of the status bar.
    progress_ = new QProgressBar;
    progress_->setObjectName("RunProgress");
    // A range of 0 to 0 makes Qt show a moving bar without a percentage, as the length of a run is
    // not known here.
    progress_->setRange(0, 0);
    progress_->setMaximumWidth(120);
    progress_->setTextVisible(false);
    progress_->hide();
    statusBar()->addPermanentWidget(progress_);
    notice_ = new QLabel;
    notice_->setObjectName("StatusNotice");
    statusBar()->addPermanentWidget(notice_);
}

// Makes the runner on the first call and returns the same one after that, so its signals are
// connected just once. It works on the workflow's pipeline.
TPassRunner& TFormKestrava::Worker() {
    if (runner_) return *runner_;
    runner_ = std::make_unique<TPassRunner>(workflow_->Pipeline());
    connect(runner_.get(), &TPassRunner::Finished, this, [this](std::shared_ptr<TPassRun> run) {
        RunFinished(std::move(run));
    });
    // An overtaken run's result is not shown; what it said is kept.
    connect(runner_.get(), &TPassRunner::Overtaken, this, [this](std::shared_ptr<TPassRun> run) {
        run->journal.Replay(workflow_->Log(), RunMessages());
    });
    // The progress bar follows the runner's busy state directly; nothing else shows or hides it
    // after start-up.
    connect(runner_.get(), &TPassRunner::BusyChanged, progress_, &QWidget::setVisible);
    return *runner_;
}

void TFormKestrava::RunInBackground() {
    // Both are tested because a mosaic job may already have made the runner through Worker() while
    // the workflow has not been told to use it.
    if (runner_ && workflow_->HasRunner()) return;
    Worker();
    workflow_->SetRunner(
        [this](TPassWorkflow::TRunRequest request) { runner_->Request(std::move(request)); });
}

bool TFormKestrava::Running() const {
    return runner_ && runner_->Busy();
}

// Handles events while it waits, so the window goes on working and the end of the run can be
// delivered. True at once when nothing runs; false when the run is still going after timeoutMs.
bool TFormKestrava::WaitForRun(int timeoutMs) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (Running() && elapsed.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    return !Running();
}

void TFormKestrava::RunFinished(std::shared_ptr<TPassRun> run) {
    // A save paints the window between files: the pass it writes must not
    // change under it. The new pass is shown once the save is done.
    if (saving_) {
        // The save's event loop leaves out user input but still runs timers, so this comes back
        // every 20 ms until SaveShown clears saving_. The captured shared pointer keeps the run
        // alive in between.
        QTimer::singleShot(20, this, [this, run] { RunFinished(run); });
        return;
    }
    // What the run said goes to the log and the messages first, so that it stands before the
    // outcome FinishRun and PassMade report.
    run->journal.Replay(workflow_->Log(), RunMessages());
    const std::string file = run->request.file;
    PassMade(file, workflow_->FinishRun(std::move(run->result), run->request.initialTab));
    if (closeAfterRun_) {
        // Cleared before close(), which can be refused when the save on close fails. Left set, it
        // would close the window after some later run.
        closeAfterRun_ = false;
        close();
    }
}

TFormKestrava::~TFormKestrava() {
    // The runner goes first: it was built on the workflow's pipeline and its signals end in this
    // window, so both must still be whole while it stops.
    runner_.reset();
    qApp->removeEventFilter(keyPreview_.get());
    workflow_->Log().SetListener({});
}

bool TFormKestrava::TKeyPreview::eventFilter(QObject* watched, QEvent* event) {
    // Key presses only: a release belongs to the press before it, which a
    // menu, popup or dialog may have taken (Escape closing a menu must not
    // also close the window).
    if (event->type() != QEvent::KeyPress) return false;
    // Qt gives a key press to the QWindow first and then to the focus widget. The cast drops the
    // first of these, so one press of an arrow key nudges the overlay once.
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != window_ || window_->closed_) return false;
    // Anything open over the window has the keys.
    if (QApplication::activePopupWidget() || QApplication::activeModalWidget()) return false;
    // True stops the event here, so an arrow key that nudges the overlay does not also scroll the
    // picture or change the tab.
    return window_->KeyDown(static_cast<QKeyEvent*>(event));
}

void TFormKestrava::BuildMenus() {
    BuildFileMenu();
    BuildViewMenu();
    BuildOptionsMenu();
    BuildHelpMenu();
    BuildPopupMenu();
}

// The lambdas in these menus read members such as mosaic_ and workflow_ when an item is clicked,
// so it does no harm that those are made after the menus.
void TFormKestrava::BuildFileMenu() {
    QMenu* file = menuBar()->addMenu("&File");
    QAction* open = AddItem(file, "&Open...", "MenuOpen");
    open->setShortcut(QKeySequence::Open);
    connect(open, &QAction::triggered, this, [this] { OpenFile(); });
    connect(AddItem(file, "Open &folder...", "MenuOpenFolder"), &QAction::triggered, this,
            [this] { OpenFolder(); });
    QAction* save = AddItem(file, "&Save", "MenuSave");
    save->setShortcut(QKeySequence::Save);
    connect(save, &QAction::triggered, this, [this] { SaveShown(); });
    connect(AddItem(file, "&Export to folder...", "MenuExport"), &QAction::triggered, this, [this] {
        ExportToFolder();
    });
    connect(AddItem(file, "Make &mosaic...", "MenuMosaic"), &QAction::triggered, this,
            [this] { mosaic_->ShowModal(); });
    file->addSeparator();
    recentMenu_ = file->addMenu("Open &recent");
    recentMenu_->setObjectName("MenuRecent");
    // The list is rebuilt each time the submenu opens, so changes to the recent files need no
    // update of the menu elsewhere.
    connect(recentMenu_, &QMenu::aboutToShow, this, [this] { BuildRecentMenu(); });
    QAction* exit = AddItem(file, "E&xit", "MenuExit");
    exit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(exit, &QAction::triggered, this, [this] { close(); });
}

void TFormKestrava::BuildOptionsMenu() {
    QMenu* options = menuBar()->addMenu("&Options");
    // Left empty here; showEvent fills it through BuildClutMenu once the workflow has had its
    // FirstShow.
    clutMenu_ = options->addMenu("CLUT");
    clutMenu_->menuAction()->setObjectName("MenuClut");
    clutGroup_ = new QActionGroup(this);
    clutGroup_->setExclusive(true);
    options->addSeparator();
    connect(AddItem(options, "Setup ...", "MenuSetup"), &QAction::triggered, this, [this] {
        ShowSetup();
    });
    options->addSeparator();
    connect(
        AddItem(options, "Diagnostics ...", "MenuDiagnostics"), &QAction::triggered, this, [this] {
            // show() returns at once, so the main window stays usable beside the Diagnostics
            // window. The two calls after it bring the window forward when it was already open but
            // covered.
            diagnostics_->show();
            diagnostics_->raise();
            diagnostics_->activateWindow();
        });
}

void TFormKestrava::BuildHelpMenu() {
    QMenu* help = menuBar()->addMenu("&Help");
    QAction* keys = AddItem(help, "Keys and mouse ...", "MenuKeys");
    keys->setShortcut(QKeySequence(Qt::Key_F1));
    connect(keys, &QAction::triggered, this, [this] { ShowKeys(); });
    connect(AddItem(help, "Support...", "MenuSupport"), &QAction::triggered, this, [this] {
        OpenSupport();
    });
    connect(AddItem(help, "About ...", "MenuAbout"), &QAction::triggered, this, [this] {
        about_->exec();
    });
}

void TFormKestrava::BuildPopupMenu() {
    popup_ = new QMenu(this);
    popup_->setObjectName("PopupMenu");
    boundaries_ = AddItem(popup_, "Boundaries", "PopupBoundaries");
    boundaries_->setCheckable(true);
    // Qt has already flipped the check mark when this runs. It is set again from the workflow, so
    // that the mark shows the stored setting even if the toggle did not take. Lake shores below
    // work the same way.
    connect(boundaries_, &QAction::triggered, this, [this] {
        workflow_->ToggleBoundaries();
        boundaries_->setChecked(workflow_->ShowBoundaries());
    });

    lakes_ = AddItem(popup_, "Lake shores", "PopupLakeShores");
    lakes_->setCheckable(true);
    connect(lakes_, &QAction::triggered, this, [this] {
        workflow_->ToggleLakeOutlines();
        lakes_->setChecked(workflow_->LakeOutlines());
    });
    histogramMenu_ = popup_->addMenu("Histogram equalisation");
    histogramMenu_->menuAction()->setObjectName("PopupHistogram");
    auto* histogramGroup = new QActionGroup(this);
    const char* histogramCaptions[] = {"(none)", "Stretch", "Mild", "Normal", "Strong"};
    // The loop index is both the place in histogramItems_ and the strength handed to the workflow:
    // "(none)" is 0, "Mild" is 2, "Strong" is 4. Changing the order of the captions would change
    // what each one does.
    for (int value = 0; value < 5; ++value) {
        QAction* item = AddItem(
            histogramMenu_, histogramCaptions[value], QString("PopupHistogram%1").arg(value));
        item->setCheckable(true);
        histogramGroup->addAction(item);
        histogramItems_[value] = item;
        connect(item, &QAction::triggered, this, [this, value] {
            workflow_->SetHistogramStrength(value);
        });
    }

    negative_ = AddItem(popup_, "Negative", "PopupNegative");
    connect(negative_, &QAction::triggered, this, [this] { workflow_->ToggleNegative(); });

    QMenu* direction = popup_->addMenu("Pass direction");
    direction->menuAction()->setObjectName("PopupPassDirection");
    auto* directionGroup = new QActionGroup(this);
    const std::pair<const char*, TPassDirection> directions[] = {
        {"Auto", TPassDirection::Auto},
        {"Northbound", TPassDirection::Northbound},
        {"Southbound", TPassDirection::Southbound}};
    for (int i = 0; i < 3; ++i) {
        QAction* item = AddItem(direction, directions[i].first, QString("PopupDirection%1").arg(i));
        item->setCheckable(true);
        directionGroup->addAction(item);
        directionItems_[i] = item;
        // Copied out of the table because the lambda is run long after this function, and its
        // local table, have gone.
        const TPassDirection value = directions[i].second;
        connect(
            item, &QAction::triggered, this, [this, value] { workflow_->SetPassDirection(value); });
    }
    // Only the mark is set; the workflow is not called. UpdatePopupChecks does not touch the
    // direction items, so from here on the mark moves only by the user's choice.
    directionItems_[0]->setChecked(true);

    sharpeningMenu_ = popup_->addMenu("Sharpening");
    sharpeningMenu_->menuAction()->setObjectName("PopupSharpening");
    auto* sharpeningGroup = new QActionGroup(this);
    const char* sharpeningCaptions[] = {"(none)", "Sharpen", "Sharpen more"};
    // As with the histogram, the index is the value passed on, from 0 for none to 2 for "Sharpen
    // more".
    for (int value = 0; value < 3; ++value) {
        QAction* item = AddItem(
            sharpeningMenu_, sharpeningCaptions[value], QString("PopupSharpening%1").arg(value));
        item->setCheckable(true);
        sharpeningGroup->addAction(item);
        sharpeningItems_[value] = item;
        connect(
            item, &QAction::triggered, this, [this, value] { workflow_->SetSharpening(value); });
    }

    popup_->addSeparator();
    connect(AddItem(popup_, "Setup ...", "PopupSetup"), &QAction::triggered, this, [this] {
        ShowSetup();
    });
    popup_->addSeparator();
    connect(AddItem(popup_, "Exit", "PopupExit"), &QAction::triggered, this, [this] { close(); });
    // The marks are set just before the menu shows, since the histogram strength they stand for
    // depends on the tab shown at that moment.
    connect(popup_, &QMenu::aboutToShow, this, [this] { UpdatePopupChecks(); });
    // Must come last: it shows or hides the items made above and reaches them through their member
    // pointers.
    UpdatePopupVisibility(kTabSource);
}

void TFormKestrava::BuildRecentMenu() {
    // clear() deletes the entries of the last opening along with their connections, so they do not
    // pile up.
    recentMenu_->clear();
    const QStringList files = memory_->RecentFiles();
    for (int i = 0; i < files.size(); ++i) {
        const QString path = files[i];
        // Access keys 1 to 9, then 0.
        QAction* item = recentMenu_->addAction(
            QString("&%1  %2").arg((i + 1) % 10).arg(QFileInfo(path).fileName()));
        item->setObjectName(QString("MenuRecent%1").arg(i));
        item->setToolTip(path);
        item->setStatusTip(path);
        connect(item, &QAction::triggered, this, [this, path] {
            workflow_->Log().Add("Menu File|Open recent: " + path.toStdString());
            OpenPass(path.toStdString(), kTabRgb122);
        });
    }
    if (files.isEmpty()) recentMenu_->addAction("(none)")->setEnabled(false);
    recentMenu_->addSeparator();
    QAction* clear = AddItem(recentMenu_, "&Clear the list", "MenuRecentClear");
    clear->setEnabled(!files.isEmpty());
    connect(clear, &QAction::triggered, this, [this] { memory_->ClearRecentFiles(); });
}

void TFormKestrava::BuildViewMenu() {
    QMenu* menu = menuBar()->addMenu("&View");
    QAction* in = AddItem(menu, "Zoom &in", "MenuZoomIn");
    // Plus and equals share a key on many keyboards, so Ctrl with that key zooms in with or
    // without Shift.
    in->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    connect(in, &QAction::triggered, this, [this] { view_->ZoomBy(1); });
    QAction* out = AddItem(menu, "Zoom &out", "MenuZoomOut");
    out->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Minus));
    connect(out, &QAction::triggered, this, [this] { view_->ZoomBy(-1); });
    QAction* natural = AddItem(menu, "&Natural size", "MenuNaturalSize");
    natural->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
    connect(natural, &QAction::triggered, this, [this] { view_->ShowNaturalSize(); });
    QAction* fit = AddItem(menu, "&Fit to window", "MenuFit");
    connect(fit, &QAction::triggered, this, [this] { view_->ShowFit(); });
    menu->addSeparator();
    // To the next tab shown: the tabs of products the pass has not are hidden.
    const auto step = [this](int by) {
        const int count = tabs_->count();
        int index = tabs_->currentIndex();
        // At most count steps: when no other tab is visible the search comes round to the tab it
        // started from, and when none is visible it still ends.
        for (int tried = 0; tried < count; ++tried) {
            // Adding count keeps the sum from going negative, and the remainder wraps it. With 5
            // tabs, a step of 1 from tab 4 gives 10 % 5 = 0, and a step of -1 from tab 0 gives 4 %
            // 5 = 4.
            index = (index + by + count) % count;
            if (tabs_->isTabVisible(index)) break;
        }
        // Not guarded by updatingTabs_, so the change reaches the workflow's TabChanged just as a
        // click on the tab would.
        if (count > 0) tabs_->setCurrentIndex(index);
    };
    QAction* next = AddItem(menu, "Ne&xt product", "MenuNextTab");
    next->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageDown)});
    connect(next, &QAction::triggered, this, [step] { step(1); });
    QAction* previous = AddItem(menu, "&Previous product", "MenuPreviousTab");
    previous->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab),
                            QKeySequence(Qt::CTRL | Qt::Key_PageUp)});
    connect(previous, &QAction::triggered, this, [step] { step(-1); });
}

void TFormKestrava::ShowKeys() {
    messages_->ShowMessage(
        "Kestrava - Keys and mouse",
        "Click the picture: fit to window or natural size\r\n"
        "Drag the picture: move it\r\n"
        "Wheel: scroll; Shift + wheel: scroll sideways\r\n"
        "Ctrl + wheel, Ctrl + plus, Ctrl + minus: zoom; Ctrl + 0: natural size\r\n"
        "Ctrl + Tab, Ctrl + Page Down: next product\r\n"
        "Ctrl + Shift + Tab, Ctrl + Page Up: previous product\r\n"
        "Arrow keys (Shift: farther): move the boundaries\r\n"
        "Right click: the product's options\r\n"
        "Ctrl + O: open a pass; Ctrl + Q, Escape: quit");
}

// Searches all the window's descendants, menus included. It gives a null pointer for a name no
// action has, and the constructor uses the result without a test.
QAction* TFormKestrava::Action(const QString& objectName) const {
    return findChild<QAction*>(objectName);
}

namespace {

// A colour table's name from its file name: CLUT_3_ColdCloudTops.bmp is
// "Cold cloud tops", CLUT_1_TempToColourHLS.bmp "Temp to colour HLS".
QString ColourTableName(const QString& stem) {
    // Takes off "CLUT_" and a number after it if there is one, in any letter case. Names without
    // that start are left whole.
    static const QRegularExpression prefix("^CLUT_(\\d+_)?",
                                           QRegularExpression::CaseInsensitiveOption);
    QString rest = stem;
    rest.remove(prefix);
    rest.replace('_', ' ');
    QString name;
    for (int i = 0; i < rest.size(); ++i) {
        const QChar c = rest[i];
        // A capital after a small letter begins a word: "ColdCloudTops" becomes "Cold Cloud Tops".
        // The first character never gets a space before it.
        const bool wordStart = i > 0 && c.isUpper() && rest[i - 1].isLower();
        // A capital that follows a capital but comes before a small letter ends an abbreviation:
        // in "HLSTable" the space goes before the T, giving "HLS Table". The capitals inside "HLS"
        // itself stay together.
        const bool nextWord = i > 0 && i + 1 < rest.size() && c.isUpper() &&
                              rest[i - 1].isUpper() && rest[i + 1].isLower();
        if (wordStart || nextWord) name += ' ';
        name += c;
    }
    // Words after the first in lower case, abbreviations (all capitals) kept.
    QStringList words = name.simplified().split(' ');
    // Starts at 1, so the first word keeps its capital. A word equal to its own upper-case form is
    // kept: "Temp To Colour HLS" becomes "Temp to colour HLS".
    for (int i = 1; i < words.size(); ++i)
        if (words[i] != words[i].toUpper()) words[i] = words[i].toLower();
    const QString result = words.join(' ');
    // A name that is nothing but the prefix, such as "CLUT_3_", leaves no text, and the full stem
    // is shown so that the item still has a caption.
    return result.isEmpty() ? stem : result;
}

} // namespace

void TFormKestrava::BuildClutMenu() {
    clutMenu_->clear();
    // Both sides of the comparison below are made absolute, so a table stored with a relative path
    // is still recognised as the one selected.
    const QString selected =
        QFileInfo(QString::fromStdString(workflow_->ColourTable())).absoluteFilePath();
    for (const auto& table : workflow_->LookupTables()) {
        const QFileInfo info(QString::fromStdString(table));
        const QString stem = info.completeBaseName();
        QAction* item = clutMenu_->addAction(ColourTableName(stem));
        item->setData(stem);
        item->setToolTip(info.fileName());
        item->setCheckable(true);
        item->setChecked(info.absoluteFilePath() == selected);
        clutGroup_->addAction(item);
        // The table is chosen by its stem, not by its path. The mark moves by itself, because
        // clutGroup_ is exclusive.
        connect(item, &QAction::triggered, this, [this, stem] {
            workflow_->SelectColourTable(stem.toStdString());
        });
    }
}

void TFormKestrava::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Qt may send further show events later, after the window has been hidden for example. The
    // start-up work below is for the first one alone.
    if (shown_) return;
    // Set before FirstShow(), so notices said from then on go straight to the log. Those held from
    // before are added just after it.
    shown_ = true;
    workflow_->FirstShow();
    workflow_->Log().AddAll(heldNotices_);
    heldNotices_.clear();
    BuildClutMenu();
    // The start timer gives the window time to show before the command line's
    // pass is processed.
    startTimer_.start();
}

namespace {

// Why the pass given is not a channel file: a folder or special file, or
// nothing at that path.
std::string NotAChannelFileReason(const std::string& parameter) {
    // The form with an error code does not throw on a path that cannot be looked up; it gives
    // false, and the reason is then "no such file".
    std::error_code error;
    if (std::filesystem::exists(parameter, error)) return "not a regular file";
    return "no such file";
}

} // namespace

void TFormKestrava::StartTimerTick() {
    startTimer_.stop();
    // Done before the command line is handled, so that clearing the old notices cannot wipe those
    // the new pass brings.
    NewPass(options_.passPath);
    const TCommandLineOutcome outcome = workflow_->HandleCommandLine(options_);
    // Three ways out: a path that is no channel file is reported with its reason; a pass that
    // failed at once, or was made without a worker, is settled here by PassMade; one handed to the
    // worker is left to RunFinished.
    if (!options_.passPath.empty() && !outcome.fileGiven)
        ReportOpenFailure(options_.passPath, NotAChannelFileReason(options_.passPath));
    else if (outcome.fileGiven && (!outcome.processed || !runner_))
        PassMade(options_.passPath, outcome.processed);
}

void TFormKestrava::OpenFile() {
    const QString path = dialogs_.openFile(this, memory_->LastFolder());
    if (path.isEmpty()) return;
    workflow_->Log().Add("Menu File|Open: " + path.toStdString());
    OpenPass(path.toStdString(), kTabRgb122);
}

// A pass folder (a decoder's, or a folder of channel files) as a whole.
void TFormKestrava::OpenFolder() {
    const QString path =
        dialogs_.chooseFolder(this, memory_->LastFolder(), "Open a pass folder");
    if (path.isEmpty()) return;
    workflow_->Log().Add("Menu File|Open folder: " + path.toStdString());
    OpenPass(path.toStdString(), kTabRgb122);
}

// False when the pass shown could not be saved, and then the new file is not touched, or when
// ProcessFile fails. SaveShown also returns true when it had nothing to write, so that does not
// hold up the opening.
bool TFormKestrava::OpenPass(const std::string& path, int tab) {
    // The pass shown is saved first, as closing would save it; when that
    // fails it stays shown.
    if (workflow_->Options().SaveOnClose() && !workflow_->CurrentFile().empty() &&
        workflow_->LastRunSucceeded() && !SaveShown())
        return false;
    // Has to come before ProcessFile: it compares the path with the workflow's current file, and
    // it must not clear notices that ProcessFile itself gives rise to.
    NewPass(path);
    const bool made = workflow_->ProcessFile(path, tab);
    // A run on the worker thread is told of when it finishes.
    if (!made || !runner_) PassMade(path, made);
    return made;
}

void TFormKestrava::PassMade(const std::string& path, bool made) {
    if (made) {
        // The list is added to on success alone, so a file that was never made into a pass does
        // not get on it by this route.
        memory_->AddRecentFile(QString::fromStdString(path));
        return;
    }
    // A pass that has gone leaves the list; one that failed stays, to be tried again.
    std::error_code error;
    if (!std::filesystem::exists(path, error))
        memory_->RemoveRecentFile(QFileInfo(QString::fromStdString(path)).absoluteFilePath());
    ReportOpenFailure(path, workflow_->LastFailure());
}

MessageSink& TFormKestrava::RunMessages() {
    return windowMessages_ ? *windowMessages_ : *messages_;
}

void TFormKestrava::ReportOpenFailure(const std::string& path, const std::string& reason) {
    // The reason is compared as text, and a match leaves neither a log line nor a message box
    // here.
    if (reason == kRefusedFileFailure) return; // said in a message of its own
    workflow_->Log().Add("Cannot open " + path + ": " + reason);
    messages_->ShowMessage("Kestrava - Cannot open the pass",
                           "The pass could not be opened:\r\n" + path + "\r\n\r\n" + reason);
}

void TFormKestrava::ShowSetup() {
    // Every way out of the dialog keeps the program running.
    std::vector<bool> made;
    // Entry i belongs to the i-th of SavedProducts(), the order the save list is marked in. With
    // no pass made the vector stays empty, which marks nothing.
    if (workflow_->LastRunSucceeded())
        for (const TProduct product : SavedProducts())
            made.push_back(workflow_->Result().Has(product));
    setup_->MarkProductsOfThePass(made);
    // The result is not looked at, because leaving by Escape or the close box counts as Done, and
    // the steps below apply either way.
    setup_->ShowModal(QString::fromStdString(workflow_->KeplerFolder()));
    // The Kepler folder, typed or browsed to, and the satellite chosen are
    // checked now and used at once.
    workflow_->UseKeplerFolder(setup_->KeplerFolder().toStdString());
    workflow_->SetupDone();
}

void TFormKestrava::OpenSupport() {
    const QString address = QString::fromStdString(workflow_->SupportAddress()).trimmed();
    // The address is read afresh on each call, so this covers a setting that has become empty
    // since the menu item was shown or hidden.
    if (address.isEmpty()) return;
    QUrl url(address);
    if (url.scheme().isEmpty()) url = QUrl("https://" + address);
    // The setting names a web page; anything else (a local program, a file)
    // is not opened.
    if (url.scheme() != "http" && url.scheme() != "https") {
        workflow_->Log().Add("Support address is not a web address: " + address.toStdString());
        return;
    }
    QDesktopServices::openUrl(url);
}

void TFormKestrava::SayNotice(const std::string& line) {
    // While the workflow is still being constructed workflow_ is not set, so there is no log to
    // write to. Lines are held until the first show and logged then.
    if (shown_)
        workflow_->Log().Add("Notice: " + line);
    else
        heldNotices_.push_back("Notice: " + line);
    notices_ << QString::fromStdString(line);
    // The status bar shows the first notice and a count of the others: with three notices it adds
    // "and 2 more". The tool tip holds them all, one to a line.
    QString shown = notices_.front();
    if (notices_.size() > 1)
        shown += QString("  (and %1 more: Options | Diagnostics ...)").arg(notices_.size() - 1);
    notice_->setText(shown);
    notice_->setToolTip(notices_.join('\n'));
}

void TFormKestrava::NewPass(const std::string& path) {
    // Making the same file again keeps its notices; only a different path clears them.
    if (path == workflow_->CurrentFile()) return;
    if (windowMessages_) windowMessages_->NewPass();
    notices_.clear();
    notice_->clear();
    notice_->setToolTip({});
}

void TFormKestrava::AppendLog(const std::string& line) {
    // The destructor takes this listener off the log before the window's parts go, so the windows
    // used here are alive whenever it is called.
    if (closing_) closing_->LogLine(line);
    if (diagnostics_) diagnostics_->AppendLine(QString::fromStdString(line));
    if (logEcho_) logEcho_(line);
}

void TFormKestrava::closeEvent(QCloseEvent* event) {
    // A second close after one that went through is accepted at once, without saving the products
    // again.
    if (closed_) {
        event->accept();
        return;
    }
    // The pass being made is shown, and saved, first.
    if (Running()) {
        // The close is put off, not dropped: RunFinished shows the pass and calls close() again,
        // and the save below then takes the new pass.
        closeAfterRun_ = true;
        event->ignore();
        return;
    }
    // Saving on close asks nothing; it says where the products went. A
    // failure keeps the window open, and the products saved before stay.
    if (workflow_->Options().SaveOnClose() && !workflow_->CurrentFile().empty() && !SaveShown()) {
        event->ignore();
        return;
    }
    // Set only once nothing can refuse the close any more. It also stops TKeyPreview from acting
    // on further keys.
    closed_ = true;
    memory_->SetGeometry(saveGeometry());
    // The Diagnostics window would keep the program running after the main window.
    diagnostics_->hide();
    event->accept();
}

// Returns false only when a write failure stopped the save. With no pass, a pass still being made
// or one that failed it says so and returns true, so that closing or opening another pass is not
// blocked by there being nothing to write.
bool TFormKestrava::SaveShown(const std::string& folder) {
    if (workflow_->CurrentFile().empty()) {
        statusBar()->showMessage("No pass to save");
        return true;
    }
    // The pass being made is not shown yet, and the one before is gone.
    if (Running()) {
        statusBar()->showMessage("The pass is still being made: save it once it is shown");
        return true;
    }
    if (!workflow_->LastRunSucceeded()) {
        const std::string text =
            "Nothing saved: " + workflow_->CurrentFile() + " could not be made";
        workflow_->Log().Add(text);
        statusBar()->showMessage(QString::fromStdString(text));
        return true;
    }
    // From here RunFinished puts off any finished run, so the pass being written is not replaced
    // during the save.
    saving_ = true;
    // The save runs on a thread of its own, so that the window, and the save
    // window over it, are painted while GeoTIFFs are written; what the save
    // says reaches the log and the message boxes when it is done.
    TRunJournal journal;
    // The save speaks from its own thread, and widgets may be touched only from the window's
    // thread. The queued call carries a copy of the line over to it.
    journal.SetWatch([this](const std::string& line) {
        QMetaObject::invokeMethod(
            closing_, [this, line] { closing_->LogLine(line); }, Qt::QueuedConnection);
    });
    const TSaveReport report = closing_->Run([&] {
        TSaveReport saved;
        // The lambda takes saved, folder and journal by reference. That holds because this
        // function does not go on until the thread has ended.
        std::unique_ptr<QThread> thread(
            QThread::create([&] { saved = workflow_->SaveProductsTo(folder, journal.Output()); }));
        QEventLoop wait;
        // Connected before the thread starts, so its end cannot be missed. The loop lives in this
        // thread, so the signal is queued, and even a save that ends before exec() is entered
        // still stops the loop.
        connect(thread.get(), &QThread::finished, &wait, &QEventLoop::quit);
        thread->start();
        // Painting, timers and queued lines go on, but clicks and keys are kept back until the
        // save is over, so no other pass can be opened and the window cannot be closed by hand
        // meanwhile.
        wait.exec(QEventLoop::ExcludeUserInputEvents);
        // finished is sent shortly before the thread has really ended, and a QThread must not be
        // destroyed while it runs.
        thread->wait();
        // The file names still queued for the save window.
        QCoreApplication::sendPostedEvents(closing_);
        return saved;
    });
    journal.Replay(workflow_->Log(), RunMessages());
    workflow_->NoteSaved(report);
    // Cleared only after the replay: a message box shown there runs an event loop of its own, in
    // which a finished run's timer may fire, and that run must still be held back.
    saving_ = false;
    const int products = report.Products();
    std::string where = report.folder;
    // Takes the slashes off the end for display, so "/data/out/" reads "/data/out". The size test
    // leaves a lone "/" as it is.
    while (where.size() > 1 && where.back() == '/')
        where.pop_back();
    std::string text = "Saved " + std::to_string(products) +
                       (products == 1 ? " product" : " products") + " to " + where;
    if (!report.folderProblem.empty()) text += " (" + report.folderProblem + ")";
    // What was asked for beside the products and not made, as an unattended
    // run's failure says it (a map, control points, a GeoTIFF).
    if (!report.stopped && !report.failures.empty()) {
        // Only the first failure is spelled out and the others are counted: three failures give
        // the first one's file and reason, then "(and 2 more)".
        text +=
            "; not saved: " + report.failures.front().file + ": " + report.failures.front().reason;
        if (report.failures.size() > 1)
            text += " (and " + std::to_string(report.failures.size() - 1) + " more)";
    }
    if (report.unlocated) text += "; no georeference or maps: the pass could not be located";
    workflow_->Log().Add(text);
    statusBar()->showMessage(QString::fromStdString(text));
    // A stopped save has by now been logged with the number of products written before it stopped.
    // The box adds the file that failed and the reason.
    if (report.stopped) {
        messages_->ShowMessage(
            "Kestrava", "Cannot write " + report.stopped->file + "\r\n" + report.stopped->reason);
        return false;
    }
    return true;
}

void TFormKestrava::ExportToFolder() {
    if (workflow_->CurrentFile().empty()) {
        statusBar()->showMessage("No pass to save");
        return;
    }
    const QString start =
        QFileInfo(QString::fromStdString(workflow_->CurrentFile())).absolutePath();
    const QString folder = dialogs_.chooseFolder(this, start, "Export the products to");
    if (folder.isEmpty()) return;
    workflow_->Log().Add("Menu File|Export to folder: " + folder.toStdString());
    QString withSeparator = folder;
    // Adds the slash only when it is missing, so choosing the root folder gives "/" and not "//".
    if (!withSeparator.endsWith('/')) withSeparator += '/';
    SaveShown(withSeparator.toStdString());
}

void TFormKestrava::UpdatePopupVisibility(int tab) {
    const TTabMenuState state = MenuStateForTab(tab);
    histogramMenu_->menuAction()->setVisible(state.histogram);
    // Item 1 is "Stretch", which a tab can lack while it offers the other strengths.
    histogramItems_[1]->setVisible(state.histogramStretch);
    negative_->setVisible(state.negative);
    sharpeningMenu_->menuAction()->setVisible(state.sharpening);
    boundaries_->setVisible(state.boundaries);
    // Lake shores have no state of their own in the menu table; they are offered wherever
    // boundaries are.
    lakes_->setVisible(state.boundaries);
    picture_->setToolTip(QString::fromStdString(state.hint));
}

void TFormKestrava::UpdatePopupChecks() {
    const auto checkSharpening = [this] {
        const int value = workflow_->Sharpening();
        // The range test keeps a value outside 0 to 2 from indexing past the items; the marks then
        // stay as they were. Checking one item clears the others, because the group is exclusive.
        if (value >= 0 && value <= 2) sharpeningItems_[value]->setChecked(true);
    };
    const auto checkHistogram = [this](int value) {
        if (value >= 0 && value <= 4) histogramItems_[value]->setChecked(true);
    };
    // The infrared, false colour and day/night tabs each have a strength of their own, so the same
    // five items show a different mark on each. The RGB tabs named here use sharpening alone, and
    // other tabs leave both sets of marks untouched.
    switch (workflow_->CurrentTab()) {
    case kTabRgb122:
    case kTabRgb123:
    case kTabRgb124:
    case kTabRgb211:
        checkSharpening();
        break;
    case kTabInfrared:
        checkHistogram(workflow_->HistoStrengthIR());
        break;
    case kTabFalseColour:
        checkHistogram(workflow_->HistoStrengthFC());
        checkSharpening();
        break;
    case kTabDayNight:
        checkHistogram(workflow_->HistoStrengthDN());
        checkSharpening();
        break;
    default:
        break;
    }
    boundaries_->setChecked(workflow_->ShowBoundaries());
    lakes_->setChecked(workflow_->LakeOutlines());
}

void TFormKestrava::ShowPopupMenu(QPoint controlPosition, bool modal) {
    // The position is relative to the picture, while a menu is placed in screen coordinates. With
    // modal set the call returns when the menu closes, otherwise at once.
    const QPoint at = picture_->mapToGlobal(controlPosition);
    if (modal)
        popup_->exec(at);
    else
        popup_->popup(at);
}

void TFormKestrava::DropFiles(const QStringList& paths) {
    // The files usually come from another program's window, which would otherwise stay in front of
    // this one and of any message below.
    activateWindow();
    raise();
    if (paths.size() != 1) {
        messages_->ShowMessage("Too many files dropped", "You must drop just a single file!");
        return;
    }
    workflow_->Log().Add("File drop: " + paths.front().toStdString());
    // A dropped pass starts on kTabRemapped, while one opened from the File menu starts on
    // kTabRgb122.
    OpenPass(paths.front().toStdString(), kTabRemapped);
}

QString TFormKestrava::ReadoutAt(QPoint controlPosition) const {
    const QPoint pixel = view_->ImagePixel(controlPosition);
    return QString::fromStdString(workflow_->PixelReadout(pixel.x(), pixel.y()));
}

void TFormKestrava::wheelEvent(QWheelEvent* event) {
    // Wheel events that no control has taken arrive here and move the picture as if the pointer
    // were over it.
    view_->Wheel(event);
}

// True means the key was taken, and TKeyPreview then lets nobody else have it. Shift makes a step
// eight times as long: Left passes (0, -2) and Shift with Left (0, -16), Up passes (1, 0) and
// Shift with Up (8, 0). Other modifiers are not looked at.
bool TFormKestrava::KeyDown(QKeyEvent* event) {
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    switch (event->key()) {
    case Qt::Key_Escape:
        close();
        return true;
    case Qt::Key_Left:
        workflow_->NudgeOverlay(0, shift ? -16 : -2);
        return true;
    case Qt::Key_Right:
        workflow_->NudgeOverlay(0, shift ? 16 : 2);
        return true;
    case Qt::Key_Up:
        workflow_->NudgeOverlay(shift ? 8 : 1, 0);
        return true;
    case Qt::Key_Down:
        workflow_->NudgeOverlay(shift ? -8 : -1, 0);
        return true;
    default:
        return false;
    }
}

bool TFormKestrava::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseMove:
        if (watched == picture_) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            statusBar()->showMessage(ReadoutAt(mouse->position().toPoint()));
        }
        break;
    case QEvent::Leave:
        if (watched == picture_) statusBar()->clearMessage();
        break;
    case QEvent::Wheel:
        if (watched == tabs_) {
            // A tab bar would change tabs with the wheel; the event goes to the picture, and
            // returning true keeps the tab bar from having it as well.
            view_->Wheel(static_cast<QWheelEvent*>(event));
            return true;
        }
        break;
    case QEvent::DragEnter:
    case QEvent::DragMove:
        if (watched == view_->viewport()) {
            // QDragEnterEvent derives from QDragMoveEvent, so the one cast serves both cases.
            auto* drag = static_cast<QDragMoveEvent*>(event);
            // Only a drag that carries URLs and allows copying is accepted. The action is forced
            // to copy, so that the source does not take the drop for a move and delete its file.
            if (drag->mimeData()->hasUrls() && (drag->possibleActions() & Qt::CopyAction)) {
                drag->setDropAction(Qt::CopyAction);
                drag->accept();
            } else {
                drag->ignore();
            }
            return true;
        }
        break;
    case QEvent::Drop:
        if (watched == view_->viewport()) {
            auto* drop = static_cast<QDropEvent*>(event);
            QStringList paths;
            // Links to anything but local files are left out before the count, so one file dropped
            // together with a web link still opens as a single file.
            for (const QUrl& url : drop->mimeData()->urls())
                if (url.isLocalFile()) paths << url.toLocalFile();
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
            if (!paths.isEmpty()) DropFiles(paths);
            return true;
        }
        break;
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TFormKestrava::SetStatusText(const std::string& text) {
    statusBar()->showMessage(QString::fromStdString(text));
    // Draws the bar at once and does not wait for the event loop, so the text can be read even
    // when long work follows in this thread.
    statusBar()->repaint();
}

void TFormKestrava::SetBusy(bool busy) {
    // Once each way: a run that overtakes another does not stack cursors.
    if (busy == busy_) return;
    busy_ = busy;
    // Qt keeps override cursors on a stack, so each one set needs exactly one restore; busy_ pairs
    // them.
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void TFormKestrava::SetCaption(const std::string& caption) {
    setWindowTitle(QString::fromStdString(caption));
    // Qt can add the application's display name to window titles; with an empty name the caption
    // stands alone.
    QApplication::setApplicationDisplayName(QString());
}

void TFormKestrava::SetTabs(const std::vector<std::string>& captions) {
    updatingTabs_ = true;
    // Takes surplus tabs from the end and renames the rest in place, so the tabs kept hold their
    // index. Going from 5 tabs to 3 captions removes tabs 4 and 3 and renames 0 to 2.
    // updatingTabs_ stops a change of current tab on the way from reaching the workflow.
    while (tabs_->count() > static_cast<int>(captions.size()))
        tabs_->removeTab(tabs_->count() - 1);
    for (int i = 0; i < static_cast<int>(captions.size()); ++i) {
        if (i < tabs_->count())
            tabs_->setTabText(i, QString::fromStdString(captions[i]));
        else
            tabs_->addTab(QString::fromStdString(captions[i]));
    }
    updatingTabs_ = false;
}

void TFormKestrava::SetTabsShown(const std::vector<bool>& shown) {
    // Hiding the current tab makes Qt move to another one, which must not count as the user's
    // choice. Tabs beyond the end of the list keep their state.
    updatingTabs_ = true;
    for (int i = 0; i < tabs_->count() && i < static_cast<int>(shown.size()); ++i)
        tabs_->setTabVisible(i, shown[static_cast<std::size_t>(i)]);
    updatingTabs_ = false;
}

void TFormKestrava::ShowPicture(int tab, const TExtBitmap& picture) {
    // The workflow asked for this tab itself; without the guard the change would go back to it as
    // TabChanged.
    updatingTabs_ = true;
    tabs_->setCurrentIndex(tab);
    updatingTabs_ = false;
    UpdatePopupVisibility(tab);
    view_->SetImage(ToQImage(picture));
    // The read-out names the product shown: said again for the new one.
    const QPoint mouse = picture_->mapFromGlobal(QCursor::pos());
    // Only a read-out, known by " - R:" in its text, is replaced, so other messages such as the
    // outcome of a save stay. The mark has to match what PixelReadout writes.
    if (picture_->isVisible() && picture_->rect().contains(mouse) &&
        statusBar()->currentMessage().contains(" - R:"))
        statusBar()->showMessage(ReadoutAt(mouse));
}

void TFormKestrava::CentreView(int width, int height) {
    view_->CentreOn(width, height);
}

void TFormKestrava::Maximise() {
    // A place and size the user chose stand.
    if (!geometryRemembered_) showMaximized();
}

} // namespace kestrava
