// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/FormSetup.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QRadioButton>
#include <QVBoxLayout>

namespace kestrava {

namespace {

QString WithTrailingSeparator(QString folder) {
    if (!folder.isEmpty() && !folder.endsWith('/') && !folder.endsWith('\\')) folder += '/';
    return folder;
}

// The setting holds a colour with red in the low byte, then green, then blue.
QColor FromSetting(std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    return QColor(static_cast<int>(bits & 0xFF),
                  static_cast<int>((bits >> 8) & 0xFF),
                  static_cast<int>((bits >> 16) & 0xFF));
}

std::int32_t ToSetting(const QColor& colour) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(colour.red()) |
                                     static_cast<std::uint32_t>(colour.green()) << 8 |
                                     static_cast<std::uint32_t>(colour.blue()) << 16);
}

QCheckBox* CheckBox(QWidget* parent,
                    const QString& caption,
                    const QString& name,
                    bool checked,
                    const QString& hint = {}) {
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(name);
    box->setChecked(checked);
    if (!hint.isEmpty()) box->setToolTip(hint);
    return box;
}

// A labelled edit with its up-down: the caption above the number.
QWidget* Labelled(QWidget* parent, const QString& caption, QWidget* edit) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto* label = new QLabel(caption, box);
    label->setBuddy(edit);
    label->setToolTip(edit->toolTip());
    layout->addWidget(label);
    layout->addWidget(edit);
    return box;
}

} // namespace

TFormSetup::TFormSetup(QWidget* parent,
                       TSetupOptions& options,
                       const TUiDialogs& dialogs,
                       QString programFolder)
    : QDialog(parent), options_(options), dialogs_(WithQtDialogs(dialogs)),
      programFolder_(std::move(programFolder)) {
    setObjectName("FormSetup");
    setWindowTitle("Kestrava - Setup");
    setModal(true);

    // Made in this order, which is the order of the keyboard focus.
    QLayout* saveColumn = SaveListColumn();
    QLayout* optionsColumn = OptionsColumn();
    auto* overlayColumn = new QVBoxLayout;
    overlayColumn->addWidget(OverlayGroup());
    overlayColumn->addWidget(IrOffsetGroup());
    overlayColumn->addWidget(OverlayOffsetGroup());
    overlayColumn->addStretch(1);
    QGroupBox* kepler = KeplerGroup();
    QGroupBox* saving = OutputFolderGroup();
    auto* columns = new QHBoxLayout;
    columns->addLayout(saveColumn);
    columns->addLayout(optionsColumn);
    columns->addLayout(overlayColumn);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(columns, 1);
    layout->addWidget(saving);
    layout->addWidget(kepler);
    // A dialog border: no resizing.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    setResult(0);
}

QLayout* TFormSetup::SaveListColumn() {
    // "Save which images?"
    auto* saveLabel = new QLabel("Save which images?", this);
    saveList_ = new QListWidget(this);
    saveList_->setObjectName("SaveImageList");
    for (int i = 0; i < static_cast<int>(kSaveListCaptions.size()); ++i) {
        auto* item = new QListWidgetItem(QString::fromStdString(kSaveListCaptions[i]), saveList_);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(options_.SaveEntryChecked(i) ? Qt::Checked : Qt::Unchecked);
    }
    saveList_->setMinimumHeight(saveList_->sizeHintForRow(0) * 10 + 2 * saveList_->frameWidth());
    connect(saveList_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        options_.SetSaveEntry(saveList_->row(item), item->checkState() == Qt::Checked);
    });
    saveList_->installEventFilter(this);
    auto* saveColumn = new QVBoxLayout;
    saveColumn->addWidget(saveLabel);
    saveColumn->addWidget(saveList_, 1);
    return saveColumn;
}

QLayout* TFormSetup::OptionsColumn() {
    // Output format and the saving, geometry and thermal switches.
    auto* outputFormat = RadioGroup("Output format",
                                    "OutputFormat",
                                    {"Same as source", "BMP", "JPG"},
                                    options_.OutputFormat(),
                                    [this](int index) { options_.SetOutputFormat(index); });
    saveWithOverlay_ =
        CheckBox(this, "Save with overlay", "SaveWithOverlay", options_.SaveWithOverlay());
    crispenRemapped_ = CheckBox(this,
                                "Crispen remapped",
                                "CrispenRemappedOnSave",
                                options_.CrispenRemapped(),
                                "Crispen the remapped image when saving it");
    correctGeometry_ =
        CheckBox(this, "Correct geometry", "CorrectGeometry", options_.CorrectGeometry());
    QStringList satellites;
    for (const auto& caption : kSatelliteCaptions)
        satellites << QString::fromStdString(caption);
    auto* satellite = RadioGroup(" Satellite ",
                                 "Satellite",
                                 satellites,
                                 options_.Satellite(),
                                 [this](int index) { options_.SetSatellite(index); });
    autoThermal_ = CheckBox(this,
                            "Auto thermal",
                            "AutoThermal",
                            options_.AutoThermal(),
                            "Detect thermal channel automatically");
    connect(saveWithOverlay_, &QCheckBox::toggled, this, [this](bool on) {
        options_.SetSaveWithOverlay(on);
    });
    connect(crispenRemapped_, &QCheckBox::toggled, this, [this](bool on) {
        options_.SetCrispenRemapped(on);
    });
    connect(correctGeometry_, &QCheckBox::toggled, this, [this](bool on) {
        options_.SetCorrectGeometry(on);
    });
    connect(
        autoThermal_, &QCheckBox::toggled, this, [this](bool on) { options_.SetAutoThermal(on); });
    for (QCheckBox* box : {saveWithOverlay_, crispenRemapped_, correctGeometry_, autoThermal_})
        box->installEventFilter(this);
    auto* optionsColumn = new QVBoxLayout;
    optionsColumn->addWidget(outputFormat);
    optionsColumn->addWidget(saveWithOverlay_);
    optionsColumn->addWidget(crispenRemapped_);
    optionsColumn->addWidget(correctGeometry_);
    optionsColumn->addWidget(satellite);
    optionsColumn->addWidget(autoThermal_);
    optionsColumn->addStretch(1);
    return optionsColumn;
}

QGroupBox* TFormSetup::OverlayGroup() {
    // "  Overlay  ": colour, UTC offset, +30m, thickness.
    auto* overlay = new QGroupBox("  Overlay  ", this);
    overlay->setObjectName("GroupOverlay");
    colour_ = new QPushButton("Colour", overlay);
    colour_->setObjectName("ButtonColour");
    connect(colour_, &QPushButton::clicked, this, [this] { ColourClick(); });
    ShowColour();
    const int utcPosition =
        static_cast<int>(options_.UtcOffsetHours() - (options_.UtcPlus30() ? 0.5 : 0.0));
    QSpinBox* utc = UpDown("UTCoffset", -12, 12, utcPosition);
    utc->setToolTip("Offset (generation - processing)\nUsed for testing only");
    connect(utc, &QSpinBox::valueChanged, this, [this](int value) {
        options_.SetUtcOffsetText(std::to_string(value));
    });
    auto* plus30 =
        CheckBox(overlay, "+30m", "UTCoffsetPlus30", options_.UtcPlus30(), "Add 30 minutes");
    connect(plus30, &QCheckBox::toggled, this, [this](bool on) { options_.SetUtcPlus30(on); });
    auto* thickness = RadioGroup(" Thickness ",
                                 "OverlayThickness",
                                 {"Thin", "Normal", "Thick"},
                                 options_.OverlayThickness(),
                                 [this](int index) { options_.SetOverlayThickness(index); });
    auto* utcRow = new QHBoxLayout;
    utcRow->addWidget(Labelled(overlay, "UTC offset", utc));
    utcRow->addWidget(plus30, 0, Qt::AlignBottom);
    auto* overlayLayout = new QVBoxLayout(overlay);
    overlayLayout->addWidget(colour_);
    overlayLayout->addLayout(utcRow);
    overlayLayout->addWidget(thickness);
    return overlay;
}

QGroupBox* TFormSetup::IrOffsetGroup() {
    // " IR offset ".
    auto* irOffset = new QGroupBox(" IR offset ", this);
    irOffset->setObjectName("GroupIROffset");
    QSpinBox* irLine = UpDown("IRlineOffset", -10, 10, options_.IrLineOffset());
    QSpinBox* irPixel = UpDown("IRpixelOffset", -10, 10, options_.IrPixelOffset());
    connect(irLine, &QSpinBox::valueChanged, this, [this](int value) {
        options_.SetIrLineOffsetText(std::to_string(value));
    });
    connect(irPixel, &QSpinBox::valueChanged, this, [this](int value) {
        options_.SetIrPixelOffsetText(std::to_string(value));
    });
    auto* irLayout = new QHBoxLayout(irOffset);
    irLayout->addWidget(Labelled(irOffset, "Line offset", irLine));
    irLayout->addWidget(Labelled(irOffset, "Pixel offset", irPixel));
    return irOffset;
}

QGroupBox* TFormSetup::OverlayOffsetGroup() {
    // " Overlay offset ": kept hidden; the arrow keys nudge the overlay instead.
    auto* overlayOffset = new QGroupBox(" Overlay offset ", this);
    overlayOffset->setObjectName("GroupOverlayOffset");
    QSpinBox* overlayLine =
        UpDown("UpDownOverlayLineOffset", -60, 60, options_.OverlayLineOffset());
    QSpinBox* overlayPixel =
        UpDown("UpDownOverlayPixelOffset", -60, 60, options_.OverlayPixelOffset());
    connect(overlayLine, &QSpinBox::valueChanged, this, [this](int value) {
        options_.SetOverlayLineOffset(value);
    });
    connect(overlayPixel, &QSpinBox::valueChanged, this, [this](int value) {
        options_.SetOverlayPixelOffset(value);
    });
    auto* overlayOffsetLayout = new QHBoxLayout(overlayOffset);
    overlayOffsetLayout->addWidget(Labelled(overlayOffset, "Line offset", overlayLine));
    overlayOffsetLayout->addWidget(Labelled(overlayOffset, "Pixel offset", overlayPixel));
    overlayOffset->hide();
    return overlayOffset;
}

QGroupBox* TFormSetup::KeplerGroup() {
    // The Kepler folder, Browse and Done.
    auto* kepler = new QGroupBox("  Kepler folder  ", this);
    kepler->setObjectName("GroupKepler");
    keplerPath_ = new QLineEdit(QString::fromStdString(options_.KeplerFolder()), kepler);
    keplerPath_->setObjectName("KeplerPath");
    keplerPath_->setMinimumWidth(320);
    connect(keplerPath_, &QLineEdit::textChanged, this, [this](const QString& text) {
        options_.SetKeplerFolder(text.toStdString());
    });
    auto* browse = new QPushButton("Browse", kepler);
    browse->setObjectName("ButtonBrowse");
    browse->setToolTip("Locate the directory with Kepler data.\n"
                       "It is used when you press Done.");
    connect(browse, &QPushButton::clicked, this, [this] { BrowseClick(); });
    auto* done = new QPushButton("Done", kepler);
    done->setObjectName("ButtonDone");
    done->setDefault(true);
    connect(done, &QPushButton::clicked, this, [this] { DoneClick(); });
    auto* keplerLayout = new QHBoxLayout(kepler);
    keplerLayout->addWidget(keplerPath_, 1);
    keplerLayout->addWidget(browse);
    keplerLayout->addSpacing(16);
    keplerLayout->addWidget(done);
    return kepler;
}

QGroupBox* TFormSetup::OutputFolderGroup() {
    // Where the window saves, and when.
    auto* saving = new QGroupBox("  Output folder  ", this);
    saving->setObjectName("GroupOutputFolder");
    auto* outputFolder = new QLineEdit(QString::fromStdString(options_.OutputFolder()), saving);
    outputFolder->setObjectName("OutputFolder");
    outputFolder->setPlaceholderText("beside the channel files");
    outputFolder->setToolTip("Where the products are saved; empty: beside the channel files.\n"
                             "A folder given on the command line (/out=) comes first.");
    connect(outputFolder, &QLineEdit::textChanged, this, [this](const QString& text) {
        options_.SetOutputFolder(text.trimmed().toStdString());
    });
    auto* outputBrowse = new QPushButton("Browse", saving);
    outputBrowse->setObjectName("ButtonOutputBrowse");
    connect(outputBrowse, &QPushButton::clicked, this, [this, outputFolder] {
        const QString start =
            outputFolder->text().isEmpty() ? programFolder_ : outputFolder->text();
        const QString chosen = dialogs_.chooseFolder(this, start, "Select the output folder");
        if (!chosen.isEmpty()) outputFolder->setText(WithTrailingSeparator(chosen));
    });
    auto* saveOnClose = CheckBox(
        saving, "Save when closing or opening another pass", "SaveOnClose", options_.SaveOnClose());
    connect(
        saveOnClose, &QCheckBox::toggled, this, [this](bool on) { options_.SetSaveOnClose(on); });
    auto* savingLayout = new QGridLayout(saving);
    savingLayout->addWidget(outputFolder, 0, 0);
    savingLayout->addWidget(outputBrowse, 0, 1);
    savingLayout->addWidget(saveOnClose, 1, 0, 1, 2);
    return saving;
}

QGroupBox* TFormSetup::RadioGroup(const QString& caption,
                                  const QString& name,
                                  const QStringList& items,
                                  int checked,
                                  std::function<void(int)> set) {
    auto* group = new QGroupBox(caption, this);
    group->setObjectName(name);
    auto* buttons = new QButtonGroup(group);
    auto* layout = new QVBoxLayout(group);
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items[i], group);
        button->setObjectName(name + QString::number(i));
        button->setChecked(i == checked);
        buttons->addButton(button, i);
        layout->addWidget(button);
    }
    connect(buttons, &QButtonGroup::idClicked, this, std::move(set));
    return group;
}

QSpinBox* TFormSetup::UpDown(const QString& name, int low, int high, int value) {
    auto* spin = new QSpinBox(this);
    spin->setObjectName(name);
    spin->setRange(low, high);
    spin->setValue(value);
    return spin;
}

void TFormSetup::ShowColour() {
    QPixmap swatch(16, 16);
    swatch.fill(FromSetting(options_.OverlayColour()));
    colour_->setIcon(QIcon(swatch));
}

void TFormSetup::MarkProductsOfThePass(const std::vector<bool>& made) {
    for (int i = 0; i < saveList_->count(); ++i) {
        QListWidgetItem* item = saveList_->item(i);
        const bool has = made.empty() || (static_cast<std::size_t>(i) < made.size() &&
                                          made[static_cast<std::size_t>(i)]);
        item->setData(Qt::ForegroundRole,
                      has ? QVariant()
                          : QVariant(palette().color(QPalette::Disabled, QPalette::Text)));
        item->setToolTip(has ? QString()
                             : QString("The pass shown has no channel for this product"));
    }
}

bool TFormSetup::ShowModal(const QString& keplerFolder) {
    keplerPath_->setText(keplerFolder);
    return exec() == QDialog::Accepted;
}

void TFormSetup::ColourClick() {
    const QColor current = FromSetting(options_.OverlayColour());
    const std::optional<QColor> chosen = dialogs_.chooseColour(this, current);
    // Black is the overlay layer's transparent colour: the model turns it
    // into near-black, also when the dialog was cancelled on a black colour.
    options_.SetOverlayColour(ToSetting(chosen.value_or(current)));
    ShowColour();
}

void TFormSetup::BrowseClick() {
    const QString shown = WithTrailingSeparator(keplerPath_->text());
    QString start = programFolder_;
    if (!shown.isEmpty() && QFileInfo(shown).isDir()) start = shown;
    const QString chosen = dialogs_.chooseFolder(this, start, "Select Kepler data path");
    if (chosen.isEmpty()) return;
    const QString folder = WithTrailingSeparator(chosen);
    if (folder == shown) return;
    // Checked and used when the dialog ends.
    keplerPath_->setText(folder);
}

void TFormSetup::DoneClick() {
    options_.Done();
    accept();
}

void TFormSetup::reject() {
    options_.Done();
    QDialog::reject();
}

QString TFormSetup::KeplerFolder() const {
    return keplerPath_->text();
}

bool TFormSetup::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut) {
        if (watched == saveList_) options_.CommitSaveList();
        if (watched == correctGeometry_ || watched == autoThermal_) options_.FlushCorrectGeometry();
        if (watched == crispenRemapped_ || watched == saveWithOverlay_)
            options_.FlushCrispenRemapped();
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace kestrava
