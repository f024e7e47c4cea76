// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/FormSetup.h"

#include "app/core/MapProducts.h"
#include "app/core/StationPosition.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QSignalBlocker>
#include <QStyle>
#include <QPainter>
#include <QPixmap>
#include <QRadioButton>
#include <QVBoxLayout>

namespace kestrava {

namespace {

// An empty folder stays empty, so that unset does not turn into "/", the root. A folder ending in
// either slash is kept: "C:\noaa\" is unchanged, "C:\noaa" becomes "C:\noaa/".
QString WithTrailingSeparator(QString folder) {
    if (!folder.isEmpty() && !folder.endsWith('/') && !folder.endsWith('\\')) folder += '/';
    return folder;
}

// The setting holds a colour with red in the low byte, then green, then blue.
QColor FromSetting(std::int32_t value) {
    // Shifted as unsigned, so that a negative setting cannot carry its sign into the colour parts.
    // The top byte is ignored: 0x00FF8040 gives red 0x40, green 0x80, blue 0xFF.
    const auto bits = static_cast<std::uint32_t>(value);
    return QColor(static_cast<int>(bits & 0xFF),
                  static_cast<int>((bits >> 8) & 0xFF),
                  static_cast<int>((bits >> 16) & 0xFF));
}

// The reverse of FromSetting. The alpha of the colour is dropped and the top byte stays zero, so
// the result is never negative: red 255, green 128, blue 0 gives 255 + 128 * 256 = 33023.
std::int32_t ToSetting(const QColor& colour) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(colour.red()) |
                                     static_cast<std::uint32_t>(colour.green()) << 8 |
                                     static_cast<std::uint32_t>(colour.blue()) << 16);
}

// The stored state is set here, before a caller can connect toggled, so that building the dialog
// does not write the value back to the options as if the user had changed it.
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
    // The layout gives the edit this box as its new parent, so a spin box that UpDown made as a
    // child of the dialog ends up inside its group.
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto* label = new QLabel(caption, box);
    label->setBuddy(edit);
    // The hint is copied once, at this moment: an edit's tool tip has to be set before it is
    // passed here, as OverlayGroup does for the UTC offset, or the caption has none.
    label->setToolTip(edit->toolTip());
    layout->addWidget(label);
    layout->addWidget(edit);
    return box;
}

} // namespace

// Each group method makes its controls from the stored options, then connects them, so that
// switches, lists and folder fields reach the options as they change. The station, area and
// resolution fields are the exception: they are held in the dialog until DoneClick or reject takes
// them.
TFormSetup::TFormSetup(QWidget* parent,
                       TSetupOptions& options,
                       const TUiDialogs& dialogs,
                       QString programFolder,
                       MessageSink* messages)
    : QDialog(parent), options_(options), dialogs_(WithQtDialogs(dialogs)),
      programFolder_(std::move(programFolder)), messages_(messages) {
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
    QGroupBox* maps = MapsGroup();
    QGroupBox* saving = OutputFolderGroup();
    QGroupBox* kepler = KeplerGroup();
    auto* columns = new QHBoxLayout;
    columns->addLayout(saveColumn);
    columns->addLayout(optionsColumn);
    columns->addLayout(overlayColumn);
    columns->addWidget(maps);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(columns, 1);
    layout->addWidget(saving);
    layout->addWidget(kepler);
    // A dialog border: no resizing.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // Zero is QDialog::Rejected: until accept() runs, the dialog counts as not accepted.
    setResult(0);
}

// The row number is the link between list and options: row i shows entry i, SetSaveEntry is given
// the row, and MarkProductsOfThePass reads its flags by the same number. Sorting the list or
// inserting a row would tick the wrong products.
QLayout* TFormSetup::SaveListColumn() {
    // "Save which images?"
    auto* saveLabel = new QLabel("Save which images?", this);
    saveList_ = new QListWidget(this);
    saveList_->setObjectName("SaveImageList");
    for (int i = 0; i < static_cast<int>(kSaveListCaptions.size()); ++i) {
        auto* item = new QListWidgetItem(QString::fromStdString(kSaveListCaptions[i]), saveList_);
        // Without ItemIsSelectable a row can be ticked but not highlighted, so a selection is
        // never mistaken for a choice.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(options_.SaveEntryChecked(i) ? Qt::Checked : Qt::Unchecked);
    }
    // Room for ten rows and the frame above and below. It is measured from row 0, so the items
    // must be in the list first: an empty list gives -1 as its row height.
    saveList_->setMinimumHeight(saveList_->sizeHintForRow(0) * 10 + 2 * saveList_->frameWidth());
    // As wide as its captions (a list's own hint is far wider).
    saveList_->setMaximumWidth(saveList_->sizeHintForColumn(0) + 2 * saveList_->frameWidth() +
                               saveList_->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 8);
    // Connected after the rows are filled, so that the stored ticks are not reported as changes.
    // The signal tells of a change to any data of the item, not just its tick: the colours and
    // hints set by MarkProductsOfThePass also come here, and store the tick the row already has.
    connect(saveList_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        options_.SetSaveEntry(saveList_->row(item), item->checkState() == Qt::Checked);
    });
    // Lets eventFilter see the list lose the focus, which is when the ticks are committed.
    saveList_->installEventFilter(this);
    auto* saveColumn = new QVBoxLayout;
    saveColumn->addWidget(saveLabel);
    saveColumn->addWidget(saveList_, 1);
    return saveColumn;
}

// The radio groups store the index of the button, so the order of the captions is part of the
// meaning of the setting: with the output formats here, 0 is the source's own, 1 is BMP and 2 is
// JPG.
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
    // The button index becomes the stored satellite, so reordering kSatelliteCaptions would change
    // what existing settings select.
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
    // The toggled handlers set the options at once; the filter adds the flush that eventFilter
    // does when one of these boxes loses the focus. A box left out here would never cause its
    // flush.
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

// The UTC offset is shown in two controls, whole hours in the spin box and the half hour in the
// check box, and each reports its own part to the options.
QGroupBox* TFormSetup::OverlayGroup() {
    // "  Overlay  ": colour, UTC offset, +30m, thickness.
    auto* overlay = new QGroupBox("  Overlay  ", this);
    overlay->setObjectName("GroupOverlay");
    colour_ = new QPushButton("Colour", overlay);
    colour_->setObjectName("ButtonColour");
    connect(colour_, &QPushButton::clicked, this, [this] { ColourClick(); });
    // Needs colour_, which it gives an icon, so it comes after the button is made.
    ShowColour();
    // The stored hours include the half hour, which is taken off again for the spin box: 5.5 with
    // +30m ticked shows 5, and -2.5 shows -3, since -3 hours plus 30 minutes is -2.5. Without the
    // subtraction the cast would cut -2.5 to -2, an hour off.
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
    // Bottom aligned to stand level with the number, not with the caption above it.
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
    // A hidden group takes no room in its column and no keyboard focus, yet its spin boxes exist
    // with the stored offsets and stay connected.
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
    // textChanged tells of text set by code as well as typed text, so the setText calls in
    // ShowModal and BrowseClick are enough to update the option. Replacing it with textEdited
    // would lose both.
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
    // As the default button, Done is also what Enter presses from a text field.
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
    // Trimmed, so that a field holding just spaces counts as empty and means beside the channel
    // files.
    connect(outputFolder, &QLineEdit::textChanged, this, [this](const QString& text) {
        options_.SetOutputFolder(text.trimmed().toStdString());
    });
    auto* outputBrowse = new QPushButton("Browse", saving);
    outputBrowse->setObjectName("ButtonOutputBrowse");
    // The field is no member, so its pointer is captured by value; it lives as long as the group
    // box that owns both it and the button. An empty field starts the choice in the program
    // folder.
    connect(outputBrowse, &QPushButton::clicked, this, [this, outputFolder] {
        const QString start =
            outputFolder->text().isEmpty() ? programFolder_ : outputFolder->text();
        const QString chosen = dialogs_.chooseFolder(this, start, "Select the output folder");
        // An empty answer leaves the field as it was. Otherwise setText also stores the folder,
        // through the textChanged handler above.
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

// Changes in these fields only refresh the message under them: the map choice, the lake switch and
// the outline list are stored at once, the typed fields by TakeMapsFields.
QGroupBox* TFormSetup::MapsGroup() {
    // Map products, the station they may be centred on, and the outlines
    // drawn on pictures and maps.
    auto* maps = new QGroupBox("  Maps and outlines  ", this);
    maps->setObjectName("GroupMaps");
    mapProducts_ = new QComboBox(maps);
    mapProducts_->setObjectName("MapProducts");
    // The item data, not the caption, is what is stored; for None it is the empty string.
    mapProducts_->addItem("None", QString());
    for (const std::string& kind : MapKindNames())
        mapProducts_->addItem(QString::fromStdString(MapKindCaption(kind)),
                              QString::fromStdString(kind));
    mapProducts_->setToolTip("Beside each saved product, a map of it (PRODUCT.map.png)\n"
                             "in this projection, with outlines, a grid and the stations");
    // Connected after the items are added, because the first item put into an empty combo box
    // becomes the current one, and the signal would store None over the user's map. The index is
    // -1 when nothing is current, and then nothing is stored.
    connect(mapProducts_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0) options_.SetMapProducts(mapProducts_->itemData(index).toString().toStdString());
        ShowMapsProblem();
    });
    latitude_ = new QLineEdit(maps);
    latitude_->setObjectName("StationLatitude");
    latitude_->setPlaceholderText("e.g. 52.52");
    latitude_->setToolTip("Degrees, north positive (-90 to 90)");
    longitude_ = new QLineEdit(maps);
    longitude_->setObjectName("StationLongitude");
    longitude_->setPlaceholderText("e.g. 13.40");
    longitude_->setToolTip("Degrees, east positive (-180 to 180)");
    for (QLineEdit* edit : {latitude_, longitude_}) {
        edit->setMaximumWidth(80);
        // Taken when the dialog ends: half typed, the fields may read as
        // another place.
        connect(edit, &QLineEdit::textChanged, this, [this] { ShowMapsProblem(); });
    }
    // This order, south, north, west, east, is shared by the stored text, MapsProblem,
    // TakeMapsFields and the grid below. The hint relies on it too: indexes 0 and 1 are latitudes,
    // 2 and 3 longitudes.
    static const char* const edges[] = {"South", "North", "West", "East"};
    for (std::size_t i = 0; i < area_.size(); ++i) {
        QLineEdit* edit = new QLineEdit(maps);
        edit->setObjectName(QString("MapArea") + edges[i]);
        edit->setMaximumWidth(70);
        edit->setToolTip(i < 2 ? "Degrees of latitude, north positive; all four empty: the "
                                 "pass's footprint"
                               : "Degrees of longitude, east positive (west > east crosses "
                                 "180 degrees); all four empty: the pass's footprint");
        connect(edit, &QLineEdit::textChanged, this, [this] { ShowMapsProblem(); });
        area_[i] = edit;
    }
    resolution_ = new QLineEdit(maps);
    resolution_->setObjectName("MapResolution");
    resolution_->setMaximumWidth(110);
    resolution_->setPlaceholderText("the picture's");
    resolution_->setToolTip(QString("Metres a map pixel, %1 to %2; empty: about the picture's own")
                                .arg(kFinestMapMetres)
                                .arg(kCoarsestMapMetres));
    connect(resolution_, &QLineEdit::textChanged, this, [this] { ShowMapsProblem(); });
    mapsProblem_ = new QLabel(maps);
    mapsProblem_->setObjectName("MapsProblem");
    mapsProblem_->setWordWrap(true);
    QPalette warning = mapsProblem_->palette();
    warning.setColor(QPalette::WindowText, QColor(0xB0, 0x00, 0x00));
    mapsProblem_->setPalette(warning);
    lakeOutlines_ = CheckBox(maps, "Lake shores", "LakeOutlines", options_.LakeOutlines(),
                             "Draw the shores of lakes with the country outlines");
    connect(lakeOutlines_, &QCheckBox::toggled, this, [this](bool on) {
        options_.SetLakeOutlines(on);
    });
    outlineFiles_ = new QListWidget(maps);
    outlineFiles_->setObjectName("OutlineFiles");
    outlineFiles_->setToolTip("GPX, KML or GeoJSON files drawn with the shipped outlines");
    outlineFiles_->setMinimumHeight(outlineFiles_->fontMetrics().height() * 4);
    auto* addOutline = new QPushButton("Add...", maps);
    addOutline->setObjectName("ButtonOutlineAdd");
    connect(addOutline, &QPushButton::clicked, this, [this] { AddOutlineFilesClick(); });
    removeOutline_ = new QPushButton("Remove", maps);
    removeOutline_->setObjectName("ButtonOutlineRemove");
    connect(removeOutline_, &QPushButton::clicked, this, [this] { RemoveOutlineFileClick(); });
    // The row is -1 when no file is current, and then there is nothing to remove.
    connect(outlineFiles_, &QListWidget::currentRowChanged, this, [this](int row) {
        removeOutline_->setEnabled(row >= 0);
    });

    const auto label = [maps](const QString& text, QWidget* buddy) {
        auto* caption = new QLabel(text, maps);
        caption->setBuddy(buddy);
        return caption;
    };
    // A column beside the others: the dialog stays low enough for small
    // screens.
    auto* grid = new QGridLayout;
    grid->addWidget(label("Map of each product", mapProducts_), 0, 0, 1, 2);
    grid->addWidget(mapProducts_, 0, 2, 1, 2);
    grid->addWidget(label("Station latitude", latitude_), 1, 0);
    grid->addWidget(latitude_, 1, 1);
    grid->addWidget(label("longitude", longitude_), 1, 2);
    grid->addWidget(longitude_, 1, 3);
    auto* areaCaption = new QLabel("Map area in degrees (empty: the pass's footprint)", maps);
    grid->addWidget(areaCaption, 2, 0, 1, 4);
    grid->addWidget(label("south", area_[0]), 3, 0);
    grid->addWidget(area_[0], 3, 1);
    grid->addWidget(label("north", area_[1]), 3, 2);
    grid->addWidget(area_[1], 3, 3);
    grid->addWidget(label("west", area_[2]), 4, 0);
    grid->addWidget(area_[2], 4, 1);
    grid->addWidget(label("east", area_[3]), 4, 2);
    grid->addWidget(area_[3], 4, 3);
    grid->addWidget(label("Metres a map pixel", resolution_), 5, 0, 1, 2);
    grid->addWidget(resolution_, 5, 2, 1, 2);
    auto* fileButtons = new QHBoxLayout;
    fileButtons->addWidget(label("Outline files of your own", outlineFiles_), 1);
    fileButtons->addWidget(addOutline);
    fileButtons->addWidget(removeOutline_);
    auto* column = new QVBoxLayout(maps);
    column->addLayout(grid);
    column->addWidget(mapsProblem_);
    column->addWidget(lakeOutlines_);
    column->addLayout(fileButtons);
    column->addWidget(outlineFiles_, 1);
    // The list is made before its buttons, which stand above it.
    QWidget::setTabOrder(lakeOutlines_, addOutline);
    QWidget::setTabOrder(addOutline, removeOutline_);
    QWidget::setTabOrder(removeOutline_, outlineFiles_);
    // Comes last, because it fills the fields and the list made above and ends by checking them:
    // ShowMapsProblem reads the combo box and the text fields and writes to the label, so all of
    // them must exist.
    ShowMapsAndOutlines();
    return maps;
}

// Brings the maps controls in line with the options, once while they are built and again at each
// ShowModal. Signals are blocked while a field is filled, so that showing a value neither stores
// it again nor checks fields that are half filled.
void TFormSetup::ShowMapsAndOutlines() {
    const QString stored = QString::fromStdString(options_.MapProducts());
    // Looked up first without regard to case or outer spaces, so " Station" finds the item
    // "station". The second lookup takes the value as it stands, and finds the entry that an
    // earlier call added for an unknown value, instead of adding it twice.
    int index = mapProducts_->findData(stored.trimmed().toLower());
    if (index < 0) index = mapProducts_->findData(stored);
    if (index < 0) {
        // A stored value that is no map: shown as it is, and left as it is
        // unless the user picks a map.
        mapProducts_->addItem(QString("\"%1\" (not a map: none are made)").arg(stored), stored);
        index = mapProducts_->count() - 1;
    }
    {
        const QSignalBlocker block(mapProducts_);
        mapProducts_->setCurrentIndex(index);
    }
    // The position as stored; two numbers are shown apart, anything else in
    // the latitude field, to be corrected.
    const QString position = QString::fromStdString(options_.StationPosition()).trimmed();
    // "52.52 13.40" gives two parts, one for each field. One word, or three, goes whole into the
    // latitude field and leaves the longitude empty.
    const QStringList parts = position.split(' ', Qt::SkipEmptyParts);
    {
        const QSignalBlocker blockLatitude(latitude_), blockLongitude(longitude_);
        latitude_->setText(parts.size() == 2 ? parts[0] : position);
        longitude_->setText(parts.size() == 2 ? parts[1] : QString());
    }
    // The area as stored: four numbers apart, anything else in the first
    // field, to be corrected.
    QString area = QString::fromStdString(options_.MapArea()).trimmed();
    // Commas count as spaces, so "40,60,-10,20" and "40 60 -10 20" both read as south 40, north
    // 60, west -10, east 20.
    area.replace(',', ' ');
    QStringList edges = area.split(' ', Qt::SkipEmptyParts);
    // Nothing stored gives an empty list and so four empty fields. With another count than four,
    // such as "40 60 -10", the whole text becomes the single entry for the south field, and the
    // others are cleared by the loop.
    if (edges.size() != 4) edges = area.isEmpty() ? QStringList{} : QStringList{area};
    for (std::size_t i = 0; i < area_.size(); ++i) {
        const QSignalBlocker block(area_[i]);
        area_[i]->setText(static_cast<qsizetype>(i) < edges.size() ? edges[static_cast<qsizetype>(i)]
                                                                   : QString());
    }
    {
        const QSignalBlocker block(resolution_);
        resolution_->setText(QString::fromStdString(options_.MapResolution()));
    }
    {
        const QSignalBlocker block(lakeOutlines_);
        lakeOutlines_->setChecked(options_.LakeOutlines());
    }
    // The blocked signals did not run the check, so it is run here, once the fields agree with
    // each other.
    ShowMapsProblem();
    ShowOutlineFiles();
}

// Rebuilds the list in the order of the options, with one row for each file, missing ones
// included. RemoveOutlineFileClick depends on this, as it uses the row as the index of the file.
void TFormSetup::ShowOutlineFiles() {
    // Read before clear(), which leaves no current row.
    const int row = outlineFiles_->currentRow();
    outlineFiles_->clear();
    for (const std::string& file : options_.OutlineFiles()) {
        const QString path = QString::fromStdString(file);
        const bool there = QFileInfo(path).isFile();
        auto* item = new QListWidgetItem(there ? path : path + "  (missing)", outlineFiles_);
        // The bare path, since the text of the row may have "(missing)" after it.
        item->setData(Qt::UserRole, path);
        if (!there) {
            item->setForeground(QColor(0xB0, 0x00, 0x00));
            item->setToolTip("There is no such file: it is left out when outlines are drawn");
        } else {
            item->setToolTip(path);
        }
    }
    // Keeps the place in the list as far as possible: after removing the last of three files, row
    // 2 becomes row 1. With the list emptied, or with no row current before, the result is -1,
    // which is no current row.
    outlineFiles_->setCurrentRow(std::min(row, outlineFiles_->count() - 1));
    // Set directly as well, because currentRowChanged is silent when the row stays the same, as on
    // the first fill of an empty list, where it goes from -1 to -1.
    removeOutline_->setEnabled(outlineFiles_->currentRow() >= 0);
}

// Checks what the fields hold now, not what is stored, and gives the first problem with the field
// to correct: station, then area, then resolution. Without a problem the text is empty and the
// field is null, so a caller must test the text before it uses the field.
std::pair<QString, QLineEdit*> TFormSetup::MapsProblem() const {
    const std::string problem =
        StationPositionProblem(latitude_->text().toStdString(), longitude_->text().toStdString());
    // The field is chosen by how the message starts. If StationPositionProblem words its longitude
    // message differently, the focus goes to the latitude instead.
    if (!problem.empty())
        return {QString::fromStdString(problem),
                problem.rfind("The longitude", 0) == 0 ? longitude_ : latitude_};
    // An empty position is a fault only for the map about the station, so it is checked apart from
    // the values. The item's data is compared, not its caption.
    if (mapProducts_->currentData().toString() == "station" &&
        latitude_->text().trimmed().isEmpty() && longitude_->text().trimmed().isEmpty())
        return {"A map about the station needs the station's latitude and longitude.", latitude_};
    std::array<std::string, 4> edges;
    for (std::size_t i = 0; i < edges.size(); ++i)
        edges[i] = area_[i]->text().toStdString();
    if (const std::string area = MapAreaProblem(edges); !area.empty()) {
        // Points at the first empty field, the likely gap in an area typed in part: with south,
        // north and west filled it is east. When all four are filled the south field is kept.
        QLineEdit* field = area_[0];
        for (QLineEdit* edit : area_)
            if (edit->text().trimmed().isEmpty()) {
                field = edit;
                break;
            }
        return {QString::fromStdString(area), field};
    }
    if (const std::string resolution = MapResolutionProblem(resolution_->text().toStdString());
        !resolution.empty())
        return {QString::fromStdString(resolution), resolution_};
    return {};
}

// Stores the typed fields without checking them here. Both callers, DoneClick and reject, call it
// only after MapsProblem has found nothing.
void TFormSetup::TakeMapsFields() {
    options_.SetStationPosition(latitude_->text().toStdString(), longitude_->text().toStdString());
    std::array<std::string, 4> edges;
    for (std::size_t i = 0; i < edges.size(); ++i)
        edges[i] = area_[i]->text().toStdString();
    options_.SetMapArea(edges);
    options_.SetMapResolution(resolution_->text().toStdString());
}

// The label is hidden when there is nothing to say, so that an empty line takes no room in the
// column.
void TFormSetup::ShowMapsProblem() {
    const QString problem = MapsProblem().first;
    mapsProblem_->setText(problem);
    mapsProblem_->setVisible(!problem.isEmpty());
}

void TFormSetup::AddOutlineFilesClick() {
    const std::vector<std::string> listed = options_.OutlineFiles();
    // Starts beside the file last in the list, where others of the same kind may lie, or in the
    // home folder when the list is empty.
    const QString start = listed.empty()
                              ? QDir::homePath()
                              : QFileInfo(QString::fromStdString(listed.back())).absolutePath();
    const QStringList files =
        dialogs_.chooseFiles(this, start, "Add outline files",
                             {"Outline files (*.gpx *.kml *.json *.geojson *.dat)", "All files (*)"});
    QStringList refused;
    for (const QString& file : files) {
        // Made absolute, so that the stored path does not depend on the folder the program is
        // started in. A refused file does not stop the rest: the reasons are collected and shown
        // in one message.
        const std::string problem =
            options_.AddOutlineFile(QFileInfo(file).absoluteFilePath().toStdString());
        if (!problem.empty()) refused << QString::fromStdString(problem);
    }
    // Before the message, so that the files that were taken are already listed while it is read.
    ShowOutlineFiles();
    if (!refused.isEmpty()) {
        const std::string text = refused.join("\r\n").toStdString();
        // With a message sink the text goes there, otherwise to a box of this dialog; DoneClick
        // chooses in the same way.
        if (messages_)
            messages_->ShowMessage("Kestrava - Outline files", text);
        else
            QMessageBox::warning(this, "Kestrava - Outline files", QString::fromStdString(text));
    }
}

void TFormSetup::RemoveOutlineFileClick() {
    const int row = outlineFiles_->currentRow();
    // No row is current, so there is no index to give: cast to std::size_t, -1 would become a huge
    // one.
    if (row < 0) return;
    options_.RemoveOutlineFile(static_cast<std::size_t>(row));
    ShowOutlineFiles();
}

// Each button's id is its index in items, and set is called with that id. A checked value outside
// the list, such as 3 with three items, leaves the buttons unticked until the user picks one.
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
    // idClicked follows clicks and not setChecked, so ticking the stored button above stores
    // nothing.
    connect(buttons, &QButtonGroup::idClicked, this, std::move(set));
    return group;
}

// QSpinBox limits the value to the range: a stored 15 with a range of -10 to 10 is shown as 10.
// Callers connect afterwards, so the limited value is not stored unless the user changes the
// number.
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

// An empty list means that nothing is known of the products, and all rows look normal. In a list
// shorter than the rows, those past its end count as not made. Rows are only greyed: their ticks
// stay and can still be changed.
void TFormSetup::MarkProductsOfThePass(const std::vector<bool>& made) {
    for (int i = 0; i < saveList_->count(); ++i) {
        QListWidgetItem* item = saveList_->item(i);
        const bool has = made.empty() || (static_cast<std::size_t>(i) < made.size() &&
                                          made[static_cast<std::size_t>(i)]);
        // An empty QVariant removes the colour, so the row goes back to the list's own text
        // colour.
        item->setData(Qt::ForegroundRole,
                      has ? QVariant()
                          : QVariant(palette().color(QPalette::Disabled, QPalette::Text)));
        item->setToolTip(has ? QString()
                             : QString("The pass shown has no channel for this product"));
    }
}

// Returns true only when Done ended the dialog; Escape and the close box give false, though the
// options may have changed by then as well.
bool TFormSetup::ShowModal(const QString& keplerFolder) {
    keplerPath_->setText(keplerFolder);
    // Kept for reject(), which may have to put this map back.
    mapProductsAtOpen_ = options_.MapProducts();
    // Filled anew from the options, so that text dropped by an earlier reject() does not show up
    // again.
    ShowMapsAndOutlines();
    return exec() == QDialog::Accepted;
}

void TFormSetup::ColourClick() {
    const QColor current = FromSetting(options_.OverlayColour());
    const std::optional<QColor> chosen = dialogs_.chooseColour(this, current);
    // Black is the overlay layer's transparent colour: the model turns it
    // into near-black, also when the dialog was cancelled on a black colour.
    options_.SetOverlayColour(ToSetting(chosen.value_or(current)));
    // Drawn from the option and not from the chosen colour, because the model may have altered it.
    ShowColour();
}

void TFormSetup::BrowseClick() {
    // The separator is added for the comparison below: with "/data/kepler" in the field, choosing
    // "/data/kepler/" is no change, and the text stays as typed.
    const QString shown = WithTrailingSeparator(keplerPath_->text());
    QString start = programFolder_;
    // A folder that does not exist is no place to start from, so the program folder is used
    // instead.
    if (!shown.isEmpty() && QFileInfo(shown).isDir()) start = shown;
    const QString chosen = dialogs_.chooseFolder(this, start, "Select Kepler data path");
    if (chosen.isEmpty()) return;
    const QString folder = WithTrailingSeparator(chosen);
    if (folder == shown) return;
    // Checked and used when the dialog ends.
    keplerPath_->setText(folder);
}

// With a problem in the maps fields the dialog stays open and none of those fields is stored.
// Otherwise they are taken first, so that the options hold them by the time Done() runs, and then
// the dialog is accepted.
void TFormSetup::DoneClick() {
    const auto [problem, field] = MapsProblem();
    if (!problem.isEmpty()) {
        const std::string text =
            problem.toStdString() + "\r\n\r\nCorrect it, or clear the field to leave it unset.";
        if (messages_)
            messages_->ShowMessage("Kestrava - Maps", text);
        else
            QMessageBox::warning(this, "Kestrava - Maps", QString::fromStdString(text));
        // After the message, so that the user is back in the field to correct when it closes.
        field->setFocus();
        return;
    }
    TakeMapsFields();
    options_.Done();
    accept();
}

// Closing does not undo changes: the other controls have already stored theirs, and
// options_.Done() runs here too. Example of the second case: no station is stored, the user picks
// the station map, leaves both fields empty and presses Escape, so the map goes back to the one at
// opening. With a valid station stored and a mistyped one in the fields, the station map is kept
// and uses the stored place.
void TFormSetup::reject() {
    // Fields typed are taken as Done takes them; when Done would refuse
    // them they are dropped, and the stored values stay.
    if (MapsProblem().first.isEmpty()) {
        TakeMapsFields();
    } else if (options_.MapProducts() == "station" &&
               !StationOfSetting(options_.StationPosition())) {
        // A station map kept without a station would fail every run after:
        // the map chosen is dropped with the fields.
        options_.SetMapProducts(mapProductsAtOpen_);
    }
    options_.Done();
    QDialog::reject();
}

// The text as it stands in the field: a typed folder may lack the trailing separator that
// BrowseClick adds.
QString TFormSetup::KeplerFolder() const {
    return keplerPath_->text();
}

// Single changes go to the options as they are made; committing and flushing waits until a control
// loses the focus, so several ticks in a row are handled together. The boxes share two flushes:
// geometry and thermal use one, crispen and overlay the other. The event is passed on and not
// consumed, since the controls need it themselves.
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
