// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/FormMosaic.h"

#include "app/core/ProductTable.h"
#include "app/core/RunJournal.h"
#include "app/core/SetupOptions.h"

#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QMessageBox>
#include <QPixmap>
#include <QVBoxLayout>

namespace kestrava {

namespace {

// Lets the user list passes, choose a product, projection and file, and has the mosaic made on a
// worker thread while the dialog stays usable. MakeClick checks the input, copies it into a shared
// TRun and queues the job. The job posts Step and Finished back to the dialog's thread, the only
// one that touches the widgets. run_ holds the run in progress until Finished clears it.
// Cancelling sets a flag that the worker's progress callback reads, and closing during a run
// cancels first and leaves the closing to Finished.
constexpr const char* kCaption = "Kestrava - Mosaic";
// The largest preview of the mosaic made, in the dialog's pixels.
constexpr QSize kPreviewSize{420, 260};

// A product's file suffix without its dot ("RGB122"), as kestrava-mosaic
// names products.
QString SuffixName(const TProductEntry& entry) {
    // The size is passed along with the data, so the text need not end in a zero.
    QString suffix = QString::fromLatin1(entry.suffix.data(), static_cast<qsizetype>(entry.suffix.size()));
    if (suffix.startsWith('.')) suffix.remove(0, 1);
    return suffix;
}

} // namespace

// One mosaic being made: what was asked, what it says on the way, what it gave.
struct TFormMosaic::TRun {
    // Order and settings are filled in before the job is queued and only read afterwards, so they
    // need no lock.
    TMosaicOrder order;
    TMosaicSettings settings;
    // Atomic because the dialog's thread sets it while the worker reads it.
    std::atomic<bool> cancel{false};
    // Collects the worker's log lines and messages; Finished replays them on the dialog's thread.
    TRunJournal journal;
    // Written by the worker, and read by the dialog only once Finished has arrived.
    TMosaicOutcome outcome;
};

// The window argument is moved from here, so the body must use window_. Its workflow may be null,
// and then the dialog still opens but MakeClick does nothing.
TFormMosaic::TFormMosaic(QWidget* parent, TWindowSide window, const TUiDialogs& dialogs)
    : QDialog(parent), window_(std::move(window)), dialogs_(WithQtDialogs(dialogs)) {
    setObjectName("FormMosaic");
    setWindowTitle("Kestrava - Make a mosaic");
    setModal(true);

    // Made in the order of the keyboard focus: the passes, what to make, where.
    auto* passesGroup = new QGroupBox("  Passes  ", this);
    passes_ = new QListWidget(passesGroup);
    passes_->setObjectName("MosaicPasses");
    passes_->setToolTip("Any file or folder of each pass, as File | Open takes it");
    passes_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    passes_->setMinimumWidth(440);
    passes_->setMinimumHeight(passes_->fontMetrics().height() * 6);
    addFiles_ = new QPushButton("Add &files...", passesGroup);
    addFiles_->setObjectName("ButtonMosaicAddFiles");
    addFolder_ = new QPushButton("Add f&older...", passesGroup);
    addFolder_->setObjectName("ButtonMosaicAddFolder");
    remove_ = new QPushButton("&Remove", passesGroup);
    remove_->setObjectName("ButtonMosaicRemove");
    remove_->setEnabled(false);
    connect(addFiles_, &QPushButton::clicked, this, [this] { AddFilesClick(); });
    connect(addFolder_, &QPushButton::clicked, this, [this] { AddFolderClick(); });
    connect(remove_, &QPushButton::clicked, this, [this] { RemoveClick(); });
    connect(passes_, &QListWidget::itemSelectionChanged, this, [this] {
        remove_->setEnabled(!Running() && !passes_->selectedItems().isEmpty());
    });
    auto* passButtons = new QVBoxLayout;
    passButtons->addWidget(addFiles_);
    passButtons->addWidget(addFolder_);
    passButtons->addWidget(remove_);
    passButtons->addStretch(1);
    auto* passesLayout = new QHBoxLayout(passesGroup);
    passesLayout->addWidget(passes_, 1);
    passesLayout->addLayout(passButtons);

    auto* mapGroup = new QGroupBox("  Map  ", this);
    product_ = new QComboBox(mapGroup);
    product_->setObjectName("MosaicProduct");
    // Products without a suffix are left out, since the suffix names the default file. The item
    // data carries the product id, which MakeClick and DefaultOut cast back to a TProduct.
    for (const TProductEntry& entry : kProductTable)
        if (!entry.suffix.empty())
            product_->addItem(QString::fromLatin1(entry.caption.data(),
                                                  static_cast<qsizetype>(entry.caption.size())),
                              static_cast<int>(entry.id));
    product_->setCurrentIndex(product_->findData(static_cast<int>(TProduct::Rgb122)));
    map_ = new QComboBox(mapGroup);
    map_->setObjectName("MosaicMap");
    // The user sees the caption; the data holds the plain kind name, used for the file name and
    // for MapKindOfName.
    for (const std::string& kind : MapKindNames())
        map_->addItem(QString::fromStdString(MapKindCaption(kind)), QString::fromStdString(kind));
    // The map products' projection, else Mercator (as kestrava-mosaic).
    int map = -1;
    // The setting is trimmed and put in lower case to match the item data, so " Polar " finds
    // "polar". findData gives -1 for a text it does not know, which selects Mercator below.
    if (window_.workflow)
        map = map_->findData(
            QString::fromStdString(window_.workflow->Options().MapProducts()).trimmed().toLower());
    map_->setCurrentIndex(map >= 0 ? map : map_->findData("mercator"));
    out_ = new QLineEdit(mapGroup);
    out_->setObjectName("MosaicOut");
    out_->setPlaceholderText("mosaic.PRODUCT.MAP.png in the output folder or the first pass's");
    out_->setToolTip("The map file: .png or .jpg");
    browse_ = new QPushButton("&Browse...", mapGroup);
    browse_->setObjectName("ButtonMosaicBrowse");
    connect(browse_, &QPushButton::clicked, this, [this] { BrowseClick(); });
    auto* mapLayout = new QGridLayout(mapGroup);
    const auto label = [mapGroup](const QString& text, QWidget* buddy) {
        auto* caption = new QLabel(text, mapGroup);
        caption->setBuddy(buddy);
        return caption;
    };
    mapLayout->addWidget(label("&Product", product_), 0, 0);
    mapLayout->addWidget(product_, 0, 1);
    mapLayout->addWidget(label("Pro&jection", map_), 1, 0);
    mapLayout->addWidget(map_, 1, 1);
    mapLayout->addWidget(label("File", out_), 2, 0);
    mapLayout->addWidget(out_, 2, 1);
    mapLayout->addWidget(browse_, 2, 2);
    mapLayout->setColumnStretch(1, 1);

    progress_ = new QProgressBar(this);
    progress_->setObjectName("MosaicProgress");
    // A range of 0 to 0 would make Qt show a moving busy bar, so the idle bar has 0 to 1.
    progress_->setRange(0, 1);
    progress_->setValue(0);
    progress_->setTextVisible(false);
    status_ = new QLabel(this);
    status_->setObjectName("MosaicStatus");
    status_->setWordWrap(true);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    status_->setMinimumWidth(440);
    preview_ = new QLabel(this);
    preview_->setObjectName("MosaicPreview");
    preview_->setAlignment(Qt::AlignCenter);
    preview_->hide();

    make_ = new QPushButton("&Make", this);
    make_->setObjectName("ButtonMosaicMake");
    make_->setDefault(true);
    cancel_ = new QPushButton("Cancel", this);
    cancel_->setObjectName("ButtonMosaicCancel");
    cancel_->setEnabled(false);
    close_ = new QPushButton("Close", this);
    close_->setObjectName("ButtonMosaicClose");
    connect(make_, &QPushButton::clicked, this, [this] { MakeClick(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { CancelClick(); });
    // Goes through the overridden reject, as Escape does, so that there is one rule for closing
    // during a run.
    connect(close_, &QPushButton::clicked, this, [this] { reject(); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(make_);
    buttons->addWidget(cancel_);
    buttons->addWidget(close_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(passesGroup, 1);
    layout->addWidget(mapGroup);
    layout->addWidget(progress_);
    layout->addWidget(status_);
    layout->addWidget(preview_);
    layout->addLayout(buttons);
    // Grows with the preview; no smaller than its parts.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
}

// Only an empty list is started off with the window's current file; passes left from an earlier
// showing stay as they are.
void TFormMosaic::ShowModal() {
    if (passes_->count() == 0 && window_.workflow && !window_.workflow->CurrentFile().empty())
        AddPass(QString::fromStdString(window_.workflow->CurrentFile()));
    exec();
}

void TFormMosaic::AddPass(const QString& path) {
    // The absolute path is what identifies a pass, so a file given once relatively and once
    // absolutely is listed once. The comparison is of text: a link and its target count as two.
    const QString full = QFileInfo(path).absoluteFilePath();
    for (int i = 0; i < passes_->count(); ++i)
        if (passes_->item(i)->data(Qt::UserRole).toString() == full) return;
    // Giving the list as parent appends the item and makes the list its owner.
    auto* item = new QListWidgetItem(full, passes_);
    item->setData(Qt::UserRole, full);
    item->setToolTip(full);
}

void TFormMosaic::AddFilesClick() {
    // Starts beside the last pass in the list: after /data/a/x.cadu in /data/a, and after the
    // folder /data/a in /data.
    const QString start =
        passes_->count() ? QFileInfo(passes_->item(passes_->count() - 1)->data(Qt::UserRole).toString())
                               .absolutePath()
                         : QDir::homePath();
    const QStringList files = dialogs_.chooseFiles(
        this, start, "Add passes",
        {"Pass files (*6?.bmp *6?.png MSU-MR-?.png product.cbor dataset.json *.cadu *.vcdu)",
         "All files (*)"});
    for (const QString& file : files)
        AddPass(file);
}

void TFormMosaic::AddFolderClick() {
    const QString start =
        passes_->count() ? QFileInfo(passes_->item(passes_->count() - 1)->data(Qt::UserRole).toString())
                               .absolutePath()
                         : QDir::homePath();
    const QString folder = dialogs_.chooseFolder(this, start, "Add a pass folder");
    // An empty answer from the chooser adds nothing.
    if (!folder.isEmpty()) AddPass(folder);
}

void TFormMosaic::RemoveClick() {
    // selectedItems returns its own list of pointers, so deleting items does not disturb the loop.
    // Deleting an item also takes it out of the widget.
    for (QListWidgetItem* item : passes_->selectedItems())
        delete item;
}

// Gives an empty text when there is no pass to derive a folder from.
QString TFormMosaic::DefaultOut() const {
    if (passes_->count() == 0) return {};
    // The setup's output folder, else beside the first pass.
    const QFileInfo first(passes_->item(0)->data(Qt::UserRole).toString());
    // For a pass that is a folder the map goes inside it; for a file, next to it.
    QString folder = first.isDir() ? first.absoluteFilePath() : first.absolutePath();
    if (window_.workflow) {
        const QString output = QString::fromStdString(window_.workflow->Options().OutputFolder());
        // The setting wins only when it names a folder that exists; otherwise the pass's folder
        // stands.
        if (!output.isEmpty() && QFileInfo(output).isDir()) folder = output;
    }
    const TProductEntry& product = ProductEntry(static_cast<TProduct>(product_->currentData().toInt()));
    // With the folder /maps, RGB122 and mercator this gives /maps/mosaic.RGB122.mercator.png.
    return QDir(folder).filePath(
        QString("mosaic.%1.%2.png").arg(SuffixName(product), map_->currentData().toString()));
}

void TFormMosaic::BrowseClick() {
    // Only fills in the field; MakeClick checks the name, however it was entered.
    const QString start = out_->text().trimmed().isEmpty() ? DefaultOut() : out_->text().trimmed();
    const QString file = dialogs_.saveFile(this, start, "Save the mosaic as",
                                           {"PNG picture (*.png)", "JPEG picture (*.jpg)"});
    if (!file.isEmpty()) out_->setText(file);
}

void TFormMosaic::Say(const QString& text, bool problem) {
    QPalette palette = status_->palette();
    // The ordinary colour is taken from the dialog and not from the label, whose palette may still
    // be red from an earlier problem.
    palette.setColor(QPalette::WindowText,
                     problem ? QColor(0xB0, 0x00, 0x00) : this->palette().color(QPalette::WindowText));
    status_->setPalette(palette);
    status_->setText(text);
}

void TFormMosaic::Refuse(const std::string& text) {
    // Put in the status line first, so the reason stays readable after the message is closed.
    Say(QString::fromStdString(text), true);
    if (window_.messages)
        window_.messages->ShowMessage(kCaption, text);
    else
        QMessageBox::warning(this, kCaption, QString::fromStdString(text));
}

// Returns true only when a job has been queued. The checks come before run_ is set, so a refusal
// leaves the dialog ready for another try, with at most the file field filled in.
bool TFormMosaic::MakeClick() {
    if (Running() || !window_.workflow || !window_.runOnWorker) return false;
    // Shared by run_, the worker's job and the queued calls, so it lives until the last of them is
    // done with it.
    auto run = std::make_shared<TRun>();
    for (int i = 0; i < passes_->count(); ++i)
        run->order.passes.push_back(passes_->item(i)->data(Qt::UserRole).toString().toStdString());
    if (run->order.passes.size() < 2) {
        Refuse("A mosaic needs two passes or more: add them with Add files... or Add folder...");
        return false;
    }
    // Written into the field, so the user sees which file will be made. The check above guarantees
    // a first pass to derive it from.
    if (out_->text().trimmed().isEmpty()) out_->setText(DefaultOut());
    const QFileInfo out(out_->text().trimmed());
    // suffix() is the part after the last dot, so "mosaic.RGB122.mercator.png" gives "png". "JPG"
    // passes, but "jpeg" is refused.
    const QString suffix = out.suffix().toLower();
    if (suffix != "png" && suffix != "jpg") {
        Refuse("The mosaic is a PNG or a JPEG picture: name its file ....png or ....jpg (" +
               out.fileName().toStdString() + ")");
        return false;
    }
    // Tested now, because otherwise a wrong folder would show up only after the passes had been
    // read.
    if (!out.absoluteDir().exists()) {
        Refuse("The folder " + out.absolutePath().toStdString() + " does not exist");
        return false;
    }
    // A folder can itself be called something.png and so get past the suffix check.
    if (out.isDir()) {
        Refuse(out.absoluteFilePath().toStdString() + " is a folder, not a file to write");
        return false;
    }
    run->order.out = out.absoluteFilePath().toStdString();
    run->order.product = static_cast<TProduct>(product_->currentData().toInt());
    run->order.kind = MapKindOfName(map_->currentData().toString().toStdString())
                          .value_or(TMapKind::kMercator);
    // Taken on the dialog's thread as part of the run, before the worker starts.
    run->settings = MosaicSettingsOf(*window_.workflow);
    window_.workflow->Log().Add("Menu File|Make mosaic: " +
                                std::to_string(run->order.passes.size()) + " passes, " +
                                std::string(ProductEntry(run->order.product).caption) + ", " +
                                MapKindName(run->order.kind) + ", " + run->order.out);

    // Must be set before the job is queued, since Step and Finished ignore calls that do not
    // belong to run_.
    run_ = run;
    last_ = {};
    preview_->clear();
    preview_->hide();
    progress_->setRange(0, MosaicSteps(run->order.passes.size()));
    progress_->setValue(0);
    Say(QString("Reading %1 ...").arg(QString::fromStdString(run->order.passes.front())), false);
    SetRunning(true);
    const TPassPipeline* pipeline = &window_.workflow->Pipeline();
    // The dialog outlives the worker's jobs: the window ends its worker
    // thread before its dialogs go.
    window_.runOnWorker([this, run, pipeline] {
        // From here on the code runs on the worker thread: it may read the run and post calls, but
        // must not touch a widget.
        TMosaicProgress progress;
        progress.step = [this, run](int done, int steps, const std::string& what) {
            // done counts finished steps, so it is also the index of the next pass. With three
            // passes, done 1 announces passes[1], the second; done 3 has no pass left and
            // announces the map if steps remain.
            const std::size_t next = static_cast<std::size_t>(done);
            QString text = QString::fromStdString(what);
            if (next < run->order.passes.size())
                text += QString("\nReading %1 ...")
                            .arg(QString::fromStdString(run->order.passes[next]));
            else if (done < steps)
                text += "\nMaking the map ...";
            // The text is finished here and copied into the call, so the worker and Step share no
            // string.
            QMetaObject::invokeMethod(
                this, [this, done, steps, text] { Step(done, steps, text); }, Qt::QueuedConnection);
        };
        progress.cancelled = [run] { return run->cancel.load(); };
        run->outcome =
            MakeMosaicFile(*pipeline, run->order, run->settings, run->journal.Output(), progress);
        // Posted last and to the same object as the steps, so Qt delivers it after all of them.
        // The outcome is complete by then.
        QMetaObject::invokeMethod(this, [this, run] { Finished(run); }, Qt::QueuedConnection);
    });
    return true;
}

// The bar moves on even after a cancel, but the text does not, so "Cancelling" stays readable.
void TFormMosaic::Step(int done, int steps, const QString& what) {
    if (!run_) return;
    progress_->setRange(0, steps);
    progress_->setValue(done);
    if (!run_->cancel) Say(what, false);
}

void TFormMosaic::CancelClick() {
    // Also called by reject, not just by the button.
    if (!run_) return;
    run_->cancel = true;
    cancel_->setEnabled(false);
    // A pass being read is finished first; the map stops within a row.
    const bool mapping = progress_->value() >= static_cast<int>(run_->order.passes.size());
    Say(mapping ? "Cancelling ..." : "Cancelling: the pass being read is finished first ...", false);
}

void TFormMosaic::Finished(const std::shared_ptr<TRun>& run) {
    // Drops a call from any run other than the current one. The argument must be the caller's own
    // pointer and not run_ itself, which the reset below empties.
    if (run != run_) return;
    run_.reset();
    // The controls are freed before the result is shown, because Refuse may open a message that
    // waits for the user.
    SetRunning(false);
    last_ = run->outcome;
    if (window_.messages) run->journal.Replay(window_.workflow->Log(), *window_.messages);
    const TMosaicOutcome& outcome = run->outcome;
    // Tested before the status, so that a run the user stopped is not reported as a failure.
    if (outcome.cancelled) {
        window_.workflow->Log().Add("Mosaic cancelled");
        progress_->setValue(0);
        Say("Cancelled: no mosaic written.", false);
    } else if (outcome.status != 0) {
        window_.workflow->Log().Add("No mosaic: " + outcome.message);
        progress_->setValue(0);
        // A failure calls off a waiting close, so the dialog stays open with the reason in its
        // status line.
        closeWhenDone_ = false;
        Refuse("No mosaic made:\r\n" + outcome.message);
    } else {
        progress_->setValue(progress_->maximum());
        Say(QString("Saved %1\n%2 x %3 pixels; map pixels from each pass: %4")
                .arg(QString::fromStdString(outcome.file))
                .arg(outcome.width)
                .arg(outcome.height)
                .arg([&] {
                    // Joins the counts in the order of pixelsOf: 1200 and 800 become "1200, 800".
                    QStringList shares;
                    for (const long long pixels : outcome.pixelsOf)
                        shares << QString::number(pixels);
                    return shares.join(", ");
                }()),
            false);
        // A preview read at its shown size: the mosaic itself may be far
        // larger than the screen.
        QImageReader reader(QString::fromStdString(outcome.file));
        const QSize size = reader.size();
        // Fits the picture into the preview in its own proportions: 4200 x 1300 becomes 420 x 130.
        // Smaller pictures are enlarged the same way. When the size is not known beforehand, the
        // picture is read at full size.
        if (size.isValid()) reader.setScaledSize(size.scaled(kPreviewSize, Qt::KeepAspectRatio));
        const QImage picture = reader.read();
        // A picture that cannot be read back only leaves the preview hidden; the mosaic still
        // counts as saved.
        if (!picture.isNull()) {
            preview_->setPixmap(QPixmap::fromImage(picture));
            preview_->show();
        }
    }
    // Carries out the close asked for during the run, be it cancelled or finished before the flag
    // was seen.
    if (closeWhenDone_) {
        closeWhenDone_ = false;
        QDialog::reject();
    }
}

void TFormMosaic::SetRunning(bool running) {
    for (QWidget* control : std::initializer_list<QWidget*>{
             passes_, addFiles_, addFolder_, product_, map_, out_, browse_, make_, close_})
        control->setEnabled(!running);
    // Remove depends on the selection as well, so it is not simply switched back on with the
    // others.
    remove_->setEnabled(!running && !passes_->selectedItems().isEmpty());
    cancel_->setEnabled(running);
    // The focused control may just have been disabled, so the focus goes to the button that is
    // useful next. It has to be enabled first, because a disabled widget cannot take the focus.
    if (running)
        cancel_->setFocus();
    else
        make_->setFocus();
}

void TFormMosaic::reject() {
    if (Running()) {
        // Set before the return, so that Finished knows to close the dialog. Until then it stays
        // open, as the queued calls still update its widgets.
        closeWhenDone_ = true;
        CancelClick();
        return;
    }
    QDialog::reject();
}

} // namespace kestrava
