// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/MainWindow.h"

#include "app/ui/AboutBox.h"
#include "app/ui/FormDiagnostics.h"
#include "app/ui/FormSetup.h"
#include "platform/Text.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace kestrava {

QImage ToQImage(const TExtBitmap& bitmap) {
    if (bitmap.Empty()) return {};
    const auto bytesPerLine = static_cast<qsizetype>(bitmap.RowBytes());
    switch (bitmap.PixelFormat()) {
    case TPixelFormat::pf24bit:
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
        TExtBitmap colour = bitmap;
        colour.SetPixelFormat(TPixelFormat::pf24bit);
        return ToQImage(colour);
    }
    }
}

TFormClosing::TFormClosing(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName("FormClosing");
    setWindowTitle("Please wait ...");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Saving files ....", this));
    setMinimumWidth(192);
}

namespace {

// Zoom steps of Ctrl + wheel, as factors of the natural size.
constexpr double kZoomSteps[] = {
    1.0 / 16, 1.0 / 8, 1.0 / 6, 1.0 / 4, 1.0 / 3, 1.0 / 2, 2.0 / 3, 1.0, 1.5, 2, 3, 4, 6, 8, 16};

double NextZoomStep(double current, int notches) {
    double zoom = current;
    for (; notches > 0; --notches) {
        const auto* next = std::find_if(std::begin(kZoomSteps),
                                        std::end(kZoomSteps),
                                        [&](double s) { return s > zoom * 1.001; });
        if (next == std::end(kZoomSteps)) break;
        zoom = *next;
    }
    for (; notches < 0; ++notches) {
        const auto next = std::find_if(std::rbegin(kZoomSteps),
                                       std::rend(kZoomSteps),
                                       [&](double s) { return s < zoom / 1.001; });
        if (next == std::rend(kZoomSteps)) break;
        zoom = *next;
    }
    return zoom;
}

// The picture: a label that, when stretched or zoomed, paints only the part
// it has to show, scaled from the image (a label scales the whole image into
// a cache first, gigabytes for a zoomed pass of 6000 lines).
class TPicture : public QLabel {
protected:
    void paintEvent(QPaintEvent* event) override {
        if (!hasScaledContents()) {
            QLabel::paintEvent(event);
            return;
        }
        const QPixmap image = pixmap();
        if (image.isNull() || width() <= 0 || height() <= 0) return;
        QPainter painter(this);
        const QRectF target = event->rect();
        const double sx = static_cast<double>(image.width()) / width();
        const double sy = static_cast<double>(image.height()) / height();
        const QRectF source(
            target.x() * sx, target.y() * sy, target.width() * sx, target.height() * sy);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, sx > 1.0 || sy > 1.0);
        painter.drawPixmap(target, image, source);
    }
};

QAction* AddItem(QMenu* menu, const QString& caption, const QString& name) {
    QAction* action = menu->addAction(caption);
    action->setObjectName(name);
    return action;
}

} // namespace

TFormKestrava::TFormKestrava(const TWorkflowEnvironment& environment,
                             TRunOptions options,
                             bool unattended,
                             TUiDialogs dialogs)
    : options_(std::move(options)), unattended_(unattended),
      dialogs_(WithQtDialogs(std::move(dialogs))), messages_(environment.messages) {
    setObjectName("FormKestrava");
    resize(691, 550);
    tabs_ = new QTabBar;
    tabs_->setObjectName("TabControl");
    tabs_->setExpanding(false);
    tabs_->installEventFilter(this);
    scroll_ = new QScrollArea;
    scroll_->setObjectName("ScrollBox");
    scroll_->setWidgetResizable(false);
    scroll_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    scroll_->installEventFilter(this);
    scroll_->viewport()->installEventFilter(this);
    scroll_->viewport()->setAcceptDrops(true); // the drop target for channel files
    picture_ = new TPicture;
    picture_->setObjectName("Picture");
    picture_->setCursor(Qt::CrossCursor);
    picture_->setMouseTracking(true);
    picture_->installEventFilter(this);
    picture_->setToolTip("Click to fit to window");
    picture_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(picture_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        ShowPopupMenu(at);
    });
    scroll_->setWidget(picture_);
    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(tabs_);
    layout->addWidget(scroll_, 1);
    setCentralWidget(central);
    statusBar();

    BuildMenus();

    TWorkflowEnvironment env = environment;
    env.view = this;
    workflow_ = std::make_unique<TPassWorkflow>(env);
    for (const auto& caption : workflow_->Tabs())
        tabs_->addTab(QString::fromStdString(caption));
    connect(tabs_, &QTabBar::currentChanged, this, [this](int index) {
        if (!updatingTabs_ && index >= 0) workflow_->TabChanged(index);
    });
    boundaries_->setChecked(workflow_->ShowBoundaries());

    // The other forms, in the order of creation at start-up.
    about_ = new TAboutBoxMZR(this, QString::fromStdString(env.version));
    setup_ = new TFormSetup(this,
                            workflow_->Options(),
                            *messages_,
                            dialogs_,
                            QString::fromStdString(workflow_->ProgramFolder()));
    diagnostics_ = new TFormDiagnostics(this);
    closing_ = new TFormClosing(this);
    workflow_->Log().SetListener([this](const std::string& line) { AppendLog(line); });

    startTimer_.setSingleShot(true);
    startTimer_.setInterval(kStartDelayMs);
    connect(&startTimer_, &QTimer::timeout, this, [this] { StartTimerTick(); });

    // The window sees keys before its controls (Escape, the arrow-key nudge).
    keyPreview_ = std::make_unique<TKeyPreview>(this);
    qApp->installEventFilter(keyPreview_.get());
}

TFormKestrava::~TFormKestrava() {
    qApp->removeEventFilter(keyPreview_.get());
    workflow_->Log().SetListener({});
}

bool TFormKestrava::TKeyPreview::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != window_ || window_->closed_) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (event->type() == QEvent::KeyPress) return window_->KeyDown(key);
    if (key->key() != Qt::Key_Escape) return false;
    window_->close(); // Escape closes on key up too
    return true;
}

void TFormKestrava::BuildMenus() {
    QMenu* file = menuBar()->addMenu("&File");
    connect(
        AddItem(file, "&Open...", "MenuOpen"), &QAction::triggered, this, [this] { OpenFile(); });
    QAction* save = AddItem(file, "&Save", "MenuSave"); // kept hidden; does nothing
    save->setVisible(false);
    file->addSeparator()->setVisible(false);
    connect(AddItem(file, "E&xit", "MenuExit"), &QAction::triggered, this, [this] { close(); });

    QMenu* options = menuBar()->addMenu("Options");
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
            diagnostics_->show();
            diagnostics_->raise();
            diagnostics_->activateWindow();
        });

    QMenu* help = menuBar()->addMenu("Help");
    connect(AddItem(help, "Support...", "MenuSupport"), &QAction::triggered, this, [this] {
        OpenSupport();
    });
    connect(AddItem(help, "About ...", "MenuAbout"), &QAction::triggered, this, [this] {
        about_->exec();
    });

    popup_ = new QMenu(this);
    popup_->setObjectName("PopupMenu");
    boundaries_ = AddItem(popup_, "Boundaries", "PopupBoundaries");
    boundaries_->setCheckable(true);
    connect(boundaries_, &QAction::triggered, this, [this] {
        workflow_->ToggleBoundaries();
        boundaries_->setChecked(workflow_->ShowBoundaries());
    });

    histogramMenu_ = popup_->addMenu("Histogram equalisation");
    histogramMenu_->menuAction()->setObjectName("PopupHistogram");
    auto* histogramGroup = new QActionGroup(this);
    const char* histogramCaptions[] = {"(none)", "Stretch", "Mild", "Normal", "Strong"};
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
        const TPassDirection value = directions[i].second;
        connect(
            item, &QAction::triggered, this, [this, value] { workflow_->SetPassDirection(value); });
    }
    directionItems_[0]->setChecked(true);

    sharpeningMenu_ = popup_->addMenu("Sharpening");
    sharpeningMenu_->menuAction()->setObjectName("PopupSharpening");
    auto* sharpeningGroup = new QActionGroup(this);
    const char* sharpeningCaptions[] = {"(none)", "Sharpen", "Sharpen more"};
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
    connect(popup_, &QMenu::aboutToShow, this, [this] { UpdatePopupChecks(); });
    UpdatePopupVisibility(kTabSource);
}

QAction* TFormKestrava::Action(const QString& objectName) const {
    return findChild<QAction*>(objectName);
}

void TFormKestrava::BuildClutMenu() {
    clutMenu_->clear();
    const QString selected =
        QFileInfo(QString::fromStdString(workflow_->ColourTable())).absoluteFilePath();
    for (const auto& table : workflow_->LookupTables()) {
        const QFileInfo info(QString::fromStdString(table));
        const QString caption = info.completeBaseName();
        QAction* item = clutMenu_->addAction(caption);
        item->setCheckable(true);
        item->setChecked(info.absoluteFilePath() == selected);
        clutGroup_->addAction(item);
        connect(item, &QAction::triggered, this, [this, caption] {
            workflow_->SelectColourTable(caption.toStdString());
        });
    }
}

void TFormKestrava::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (shown_) return;
    shown_ = true;
    workflow_->FirstShow();
    BuildClutMenu();
    // The start timer gives the window time to show before the command line's
    // pass is processed; an unattended run has nobody to show it to and starts
    // as soon as the event loop runs.
    if (unattended_)
        QMetaObject::invokeMethod(
            this, [this] { StartTimerTick(); }, Qt::QueuedConnection);
    else
        startTimer_.start();
}

void TFormKestrava::Fail(const std::string& reason) {
    std::fprintf(stderr, "kestrava: %s\n", reason.c_str());
    exitStatus_ = 1;
}

namespace {

// Why the pass given is not a channel file: a folder or special file, or
// nothing at that path.
std::string NotAChannelFileReason(const std::string& parameter) {
    std::error_code error;
    if (std::filesystem::exists(parameter, error)) return parameter + ": not a regular file";
    return parameter + ": no such file";
}

} // namespace

void TFormKestrava::StartTimerTick() {
    startTimer_.stop();
    const TCommandLineOutcome outcome = workflow_->HandleCommandLine(options_);
    if (!outcome.close) return;
    if (options_.passPath.empty()) {
        Fail("no channel file given");
    } else if (!outcome.fileGiven) {
        Fail(NotAChannelFileReason(options_.passPath));
    } else if (!outcome.processed) {
        Fail(options_.passPath + ": " + workflow_->LastFailure());
    }
    close();
}

void TFormKestrava::OpenFile() {
    const QString path = dialogs_.openFile(this);
    if (path.isEmpty()) return;
    workflow_->Log().Add("Menu File|Open: " + path.toStdString());
    workflow_->ProcessFile(path.toStdString(), kTabRgb122);
}

void TFormKestrava::ShowSetup() {
    const bool done = setup_->ShowModal(QString::fromStdString(workflow_->KeplerFolder()));
    if (!done) {
        close(); // a cancel result (a new Kepler folder, the close box) ends the program
        return;
    }
    workflow_->SetupDone();
}

void TFormKestrava::OpenSupport() {
    const QString address = QString::fromStdString(workflow_->SupportAddress()).trimmed();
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

void TFormKestrava::AppendLog(const std::string& line) {
    if (diagnostics_) diagnostics_->AppendLine(QString::fromStdString(line));
    if (logEcho_) logEcho_(line);
}

void TFormKestrava::closeEvent(QCloseEvent* event) {
    if (closed_) {
        event->accept();
        return;
    }
    if (!workflow_->CurrentFile().empty() && !unattended_) {
        closing_->adjustSize();
        closing_->move(geometry().center() - closing_->rect().center());
        closing_->show();
        closing_->raise();
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    const std::optional<TSaveError> error = workflow_->CloseRequest();
    if (error) {
        if (unattended_) {
            Fail("cannot save " + error->file + ": " + error->reason);
            closed_ = true;
            event->accept();
            return;
        }
        // The window stays open; products saved before stay on disk.
        messages_->ShowMessage("Kestrava", "Cannot write " + error->file + "\r\n" + error->reason);
        event->ignore();
        return;
    }
    // Saved, but not where the station asked: it must not read as success.
    if (unattended_ && !workflow_->OutputFolderProblem().empty())
        Fail(workflow_->OutputFolderProblem() + ": the products were saved beside the channel file");
    closing_->hide();
    closed_ = true;
    // The Diagnostics window would keep the program running after the main window.
    diagnostics_->hide();
    event->accept();
}

void TFormKestrava::UpdatePopupVisibility(int tab) {
    const TTabMenuState state = MenuStateForTab(tab);
    histogramMenu_->menuAction()->setVisible(state.histogram);
    histogramItems_[1]->setVisible(state.histogramStretch);
    negative_->setVisible(state.negative);
    sharpeningMenu_->menuAction()->setVisible(state.sharpening);
    boundaries_->setVisible(state.boundaries);
    picture_->setToolTip(QString::fromStdString(state.hint));
}

void TFormKestrava::UpdatePopupChecks() {
    const auto checkSharpening = [this] {
        const int value = workflow_->Sharpening();
        if (value >= 0 && value <= 2) sharpeningItems_[value]->setChecked(true);
    };
    const auto checkHistogram = [this](int value) {
        if (value >= 0 && value <= 4) histogramItems_[value]->setChecked(true);
    };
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
}

void TFormKestrava::ShowPopupMenu(QPoint controlPosition, bool modal) {
    const QPoint at = picture_->mapToGlobal(controlPosition);
    if (modal)
        popup_->exec(at);
    else
        popup_->popup(at);
}

void TFormKestrava::DropFiles(const QStringList& paths) {
    activateWindow();
    raise();
    if (paths.size() != 1) {
        messages_->ShowMessage("Too many files dropped", "You must drop just a single file!");
        return;
    }
    workflow_->Log().Add("File drop: " + paths.front().toStdString());
    workflow_->ProcessFile(paths.front().toStdString(), kTabRemapped);
}

QPoint TFormKestrava::ImagePixel(QPoint controlPosition) const {
    const QSize shown = picture_->size();
    if (imageSize_.isEmpty() || shown.isEmpty() || shown == imageSize_) return controlPosition;
    // A stretched or zoomed picture: back to the pixel of the image.
    const auto scale = [](int position, int image, int control) {
        return static_cast<int>(std::floor(static_cast<double>(position) * image / control));
    };
    return {scale(controlPosition.x(), imageSize_.width(), shown.width()),
            scale(controlPosition.y(), imageSize_.height(), shown.height())};
}

QString TFormKestrava::ReadoutAt(QPoint controlPosition) const {
    const QPoint pixel = ImagePixel(controlPosition);
    return QString::fromStdString(workflow_->PixelReadout(pixel.x(), pixel.y()));
}

void TFormKestrava::PictureClicked() {
    viewMode_ = viewMode_ == TViewMode::Natural ? TViewMode::Fit : TViewMode::Natural;
    zoom_ = 1.0;
    ApplyViewMode();
}

void TFormKestrava::ApplyViewMode() {
    if (imageSize_.isEmpty()) {
        picture_->adjustSize();
        return;
    }
    switch (viewMode_) {
    case TViewMode::Natural:
        picture_->setScaledContents(false);
        picture_->resize(imageSize_);
        break;
    case TViewMode::Fit: {
        // The scroll box less the scroll bars' room; the aspect ratio is not kept.
        const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll_);
        const QSize room = scroll_->maximumViewportSize() - QSize(bar, bar);
        picture_->setScaledContents(true);
        picture_->resize(room.expandedTo(QSize(1, 1)));
        break;
    }
    case TViewMode::Zoom:
        picture_->setScaledContents(true);
        picture_->resize(std::max(1, static_cast<int>(std::lround(imageSize_.width() * zoom_))),
                         std::max(1, static_cast<int>(std::lround(imageSize_.height() * zoom_))));
        break;
    }
}

void TFormKestrava::ZoomAt(int notches, QPoint viewportPosition) {
    if (imageSize_.isEmpty() || notches == 0) return;
    const QSize shown = picture_->size();
    double current = static_cast<double>(shown.width()) / imageSize_.width();
    if (viewMode_ == TViewMode::Fit)
        current = std::min(current, static_cast<double>(shown.height()) / imageSize_.height());
    if (viewMode_ == TViewMode::Natural) current = 1.0;
    // The image point under the mouse stays under the mouse.
    const QPoint onPicture = picture_->mapFrom(scroll_->viewport(), viewportPosition);
    const double imageX = static_cast<double>(onPicture.x()) * imageSize_.width() / shown.width();
    const double imageY = static_cast<double>(onPicture.y()) * imageSize_.height() / shown.height();
    zoom_ = NextZoomStep(current, notches);
    viewMode_ = TViewMode::Zoom;
    ApplyViewMode();
    scroll_->horizontalScrollBar()->setValue(static_cast<int>(std::lround(imageX * zoom_)) -
                                             viewportPosition.x());
    scroll_->verticalScrollBar()->setValue(static_cast<int>(std::lround(imageY * zoom_)) -
                                           viewportPosition.y());
}

void TFormKestrava::Wheel(QWheelEvent* event) {
    int delta = event->angleDelta().y();
    if (delta == 0) delta = event->angleDelta().x();
    if (event->modifiers() & Qt::ControlModifier) {
        const int notches = delta / 120 != 0 ? delta / 120 : (delta > 0) - (delta < 0);
        const QPoint global = event->globalPosition().toPoint();
        ZoomAt(notches, scroll_->viewport()->mapFromGlobal(global));
    } else if (event->modifiers() & Qt::ShiftModifier) {
        // A scroll bar with a range is one that shows.
        QScrollBar* bar = scroll_->horizontalScrollBar();
        if (bar->maximum() > bar->minimum()) bar->setValue(bar->value() + delta);
    } else {
        QScrollBar* bar = scroll_->verticalScrollBar();
        if (bar->maximum() > bar->minimum()) bar->setValue(bar->value() - delta);
    }
    event->accept();
}

void TFormKestrava::wheelEvent(QWheelEvent* event) {
    Wheel(event);
}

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
    case QEvent::MouseButtonRelease:
        if (watched == picture_) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton &&
                picture_->rect().contains(mouse->position().toPoint()))
                PictureClicked();
        }
        break;
    case QEvent::Wheel:
        if (watched == picture_ || watched == scroll_->viewport() || watched == tabs_) {
            Wheel(static_cast<QWheelEvent*>(event));
            return true;
        }
        break;
    case QEvent::Resize:
        if (watched == scroll_ && viewMode_ == TViewMode::Fit) ApplyViewMode();
        break;
    case QEvent::DragEnter:
    case QEvent::DragMove:
        if (watched == scroll_->viewport()) {
            auto* drag = static_cast<QDragMoveEvent*>(event);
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
        if (watched == scroll_->viewport()) {
            auto* drop = static_cast<QDropEvent*>(event);
            QStringList paths;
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
    if (!unattended_) statusBar()->repaint();
}

void TFormKestrava::SetBusy(bool busy) {
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void TFormKestrava::SetCaption(const std::string& caption) {
    setWindowTitle(QString::fromStdString(caption));
    QApplication::setApplicationDisplayName(QString());
}

void TFormKestrava::SetTabs(const std::vector<std::string>& captions) {
    updatingTabs_ = true;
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

void TFormKestrava::ShowPicture(int tab, const TExtBitmap& picture) {
    updatingTabs_ = true;
    tabs_->setCurrentIndex(tab);
    updatingTabs_ = false;
    UpdatePopupVisibility(tab);
    if (unattended_) return; // nobody looks; skip the conversion
    const QImage image = ToQImage(picture);
    imageSize_ = image.size();
    picture_->setPixmap(QPixmap::fromImage(image));
    ApplyViewMode();
}

void TFormKestrava::CentreView(int width, int height) {
    scroll_->horizontalScrollBar()->setValue((width - scroll_->width()) / 2);
    scroll_->verticalScrollBar()->setValue((height - scroll_->height()) / 2);
}

void TFormKestrava::Maximise() {
    if (!unattended_) showMaximized();
}

} // namespace kestrava
