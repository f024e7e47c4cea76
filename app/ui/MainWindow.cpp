#include "app/ui/MainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStatusBar>
#include <QVBoxLayout>
#include <cstdio>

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
    setWindowTitle("Please wait ...");
    setFixedSize(192, 36);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Saving files ....", this));
}

TFormKestrava::TFormKestrava(const TWorkflowEnvironment& environment,
                             std::vector<std::string> parameters,
                             bool unattended)
    : parameters_(std::move(parameters)), unattended_(unattended) {
    resize(691, 550);
    tabs_ = new QTabBar;
    scroll_ = new QScrollArea;
    picture_ = new QLabel;
    picture_->setCursor(Qt::CrossCursor);
    picture_->setMouseTracking(true);
    picture_->installEventFilter(this);
    picture_->setToolTip("Click to fit to window");
    scroll_->setWidget(picture_);
    scroll_->setWidgetResizable(false);
    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(tabs_);
    layout->addWidget(scroll_, 1);
    setCentralWidget(central);
    statusBar();

    QMenu* file = menuBar()->addMenu("&File");
    file->addAction("&Open...", this, [this] { OpenFile(); });
    file->addAction("E&xit", this, [this] { close(); });

    TWorkflowEnvironment env = environment;
    env.view = this;
    workflow_ = std::make_unique<TPassWorkflow>(env);
    for (const auto& caption : workflow_->Tabs())
        tabs_->addTab(QString::fromStdString(caption));
    connect(tabs_, &QTabBar::currentChanged, this, [this](int index) {
        if (!updatingTabs_ && index >= 0) workflow_->TabChanged(index);
    });

    closing_ = new TFormClosing(this);
    startTimer_.setSingleShot(true);
    startTimer_.setInterval(kStartDelayMs);
    connect(&startTimer_, &QTimer::timeout, this, [this] { StartTimerTick(); });
}

TFormKestrava::~TFormKestrava() = default;

void TFormKestrava::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (shown_) return;
    shown_ = true;
    workflow_->FirstShow();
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

void TFormKestrava::StartTimerTick() {
    startTimer_.stop();
    const TCommandLineOutcome outcome = workflow_->HandleCommandLine(parameters_);
    if (!outcome.close) return;
    if (parameters_.empty()) {
        Fail("no channel file given");
    } else if (!outcome.fileGiven) {
        Fail(parameters_[0] + ": no such file");
    } else if (!outcome.processed) {
        Fail(parameters_[0] + ": " + workflow_->LastFailure());
    }
    close();
}

void TFormKestrava::OpenFile() {
    const QString path = QFileDialog::getOpenFileName(
        this,
        "Open",
        QString(),
        "Channel file set (*6?.bmp);;RGB files (*.s_1*.bmp *.s_1*.jpg);;All files (*)");
    if (path.isEmpty()) return;
    workflow_->Log().Add("Menu File|Open: " + path.toStdString());
    workflow_->ProcessFile(path.toStdString(), kTabRgb122);
}

void TFormKestrava::closeEvent(QCloseEvent* event) {
    if (!workflow_->CurrentFile().empty() && !unattended_) {
        closing_->show();
        closing_->raise();
        QApplication::processEvents();
    }
    const std::optional<TSaveError> error = workflow_->CloseRequest();
    if (error) {
        if (unattended_) {
            Fail("cannot save " + error->file + ": " + error->reason);
            event->accept();
            return;
        }
        // The window stays open; products saved before stay on disk.
        QMessageBox::critical(
            this,
            "Kestrava",
            QString::fromStdString("Cannot write " + error->file + "\n" + error->reason));
        event->ignore();
        return;
    }
    closing_->hide();
    event->accept();
}

bool TFormKestrava::eventFilter(QObject* watched, QEvent* event) {
    if (watched == picture_ && event->type() == QEvent::MouseMove) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint at = mouse->position().toPoint();
        statusBar()->showMessage(QString::fromStdString(workflow_->PixelReadout(at.x(), at.y())));
    } else if (watched == picture_ && event->type() == QEvent::Leave) {
        statusBar()->clearMessage();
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
    if (unattended_) return; // nobody looks; skip the conversion
    picture_->setPixmap(QPixmap::fromImage(ToQImage(picture)));
    picture_->adjustSize();
}

void TFormKestrava::CentreView(int width, int height) {
    scroll_->horizontalScrollBar()->setValue((width - scroll_->width()) / 2);
    scroll_->verticalScrollBar()->setValue((height - scroll_->height()) / 2);
}

void TFormKestrava::Maximise() {
    if (!unattended_) showMaximized();
}

} // namespace kestrava
