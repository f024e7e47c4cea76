// SPDX-License-Identifier: GPL-3.0-or-later
// The setup dialog through its controls: defaults, the settings it writes and
// when, the colour rule, Browse and the cancel result that ends the program.

#include "UiFixture.h"
#include "app/ui/FormSetup.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QtTest>

using namespace kestrava;
using namespace kestrava::test;
namespace fs = std::filesystem;

namespace {

// Settings section used with the bench's store. A test that needs stored values writes them under
// it before the window is made, and reads back under the same key what the program wrote, so both
// sides have to use exactly this spelling. The literal holds single backslashes, the first one
// leading.
const std::string kKey = "\\Software\\Quarrix\\kestrava";

// Counts the runs made so far by the log entry each loaded source image leaves. rfind with
// position 0 can match only at the start of a line, so it works as a prefix test. The tests take
// the count before the dialog and expect runs + 1 after it, which proves one new run and not
// merely that some run happened.
int Runs(TFormKestrava& window) {
    int count = 0;
    for (const auto& line : window.Workflow().Log().Lines())
        if (line.rfind("Source image loaded: ", 0) == 0) ++count;
    return count;
}

} // namespace

// Qt Test calls each private slot as a test of its own, except a slot ending in _data, which
// supplies the rows for the test of the same name. Every test makes its own bench under its own
// name, so none depends on settings left by another.
class SetupDialogTest : public QObject {
    Q_OBJECT
private slots:
    void firstRunShowsTheDefaults();
    void captionsHintsAndRanges();
    void storedValuesAreShownAndEditsReachTheOptions();
    void doneWritesTheSaveListAndOutputFormatAtOnce();
    void leavingACheckBoxWritesItsValue();
    void blackBecomesNearBlackInTheSettingAfterTheProgramEnds();
    void keplerFolderBrowsedToOrTypedIsCheckedAndUsedAtDone_data();
    void keplerFolderBrowsedToOrTypedIsCheckedAndUsedAtDone();
    void typedKeplerFolderThatIsNoFolderIsRefused();
    void browseToTheSameFolderOrCancelChangesNothing();
    void closeBoxEndsTheDialogAsDoneAndTheProgramRuns();
    void saveListGreysTheProductsThePassHasNot();
};

// Nothing is written to the bench's store before the window is made, so what the controls show
// here are the defaults and not stored values.
void SetupDialogTest::firstRunShowsTheDefaults() {
    TUiBench bench("setup-defaults");
    auto window = bench.Window();
    TFormSetup* setup = window->Setup();
    auto* list = Control<QListWidget>(setup, "SaveImageList");
    // The count is fixed first because the loop runs over the list's own count: an empty list
    // would pass the loop without a single comparison.
    QCOMPARE(list->count(), 10);
    for (int i = 0; i < list->count(); ++i) {
        QCOMPARE(list->item(i)->text().toStdString(), kSaveListCaptions[i]);
        QCOMPARE(list->item(i)->checkState(), Qt::Checked);
    }
    QVERIFY(Control<QRadioButton>(setup, "OutputFormat0")->isChecked());
    QVERIFY(!Control<QCheckBox>(setup, "SaveWithOverlay")->isChecked());
    QVERIFY(!Control<QCheckBox>(setup, "CrispenRemappedOnSave")->isChecked());
    QVERIFY(!Control<QCheckBox>(setup, "CorrectGeometry")->isChecked());
    QVERIFY(Control<QRadioButton>(setup, "Satellite1")->isChecked());
    QCOMPARE(Control<QRadioButton>(setup, "Satellite1")->text(), QString("METEOR-M2 3"));
    QVERIFY(Control<QCheckBox>(setup, "AutoThermal")->isChecked());
    QCOMPARE(Control<QSpinBox>(setup, "UTCoffset")->value(), 0);
    QVERIFY(!Control<QCheckBox>(setup, "UTCoffsetPlus30")->isChecked());
    QVERIFY(Control<QRadioButton>(setup, "OverlayThickness1")->isChecked());
    // The two IR offsets have different defaults, -4 for the line and 2 for the pixel, so swapped
    // spin boxes would show up here as well.
    QCOMPARE(Control<QSpinBox>(setup, "IRlineOffset")->value(), -4);
    QCOMPARE(Control<QSpinBox>(setup, "IRpixelOffset")->value(), 2);
    QCOMPARE(Control<QSpinBox>(setup, "UpDownOverlayLineOffset")->value(), 0);
    QCOMPARE(Control<QSpinBox>(setup, "UpDownOverlayPixelOffset")->value(), 0);
    QVERIFY(Control<QLineEdit>(setup, "KeplerPath")->text().isEmpty());
    // 16711680 is 0xFF0000. It means blue because the setting keeps red in the lowest byte and
    // blue in the highest, the reverse of the usual RGB notation; the swatch check below confirms
    // it with QColor(0, 0, 255).
    QCOMPARE(setup->Options().OverlayColour(), 16711680); // blue
    // The colour is sampled at (8, 8), the middle of the 16 by 16 icon, where a border or rounded
    // corner cannot affect it.
    const QColor swatch = Control<QPushButton>(setup, "ButtonColour")
                              ->icon()
                              .pixmap(16, 16)
                              .toImage()
                              .pixelColor(8, 8);
    QCOMPARE(swatch, QColor(0, 0, 255));
}

// Captions are compared to the letter, including the blanks around some of them, so trimming a
// title in the form breaks this test.
void SetupDialogTest::captionsHintsAndRanges() {
    TUiBench bench("setup-captions");
    auto window = bench.Window();
    TFormSetup* setup = window->Setup();
    QCOMPARE(setup->windowTitle(), QString("Kestrava - Setup"));
    QCOMPARE(Control<QGroupBox>(setup, "OutputFormat")->title(), QString("Output format"));
    QCOMPARE(Control<QGroupBox>(setup, "Satellite")->title(), QString(" Satellite "));
    QCOMPARE(Control<QGroupBox>(setup, "GroupOverlay")->title(), QString("  Overlay  "));
    QCOMPARE(Control<QGroupBox>(setup, "OverlayThickness")->title(), QString(" Thickness "));
    QCOMPARE(Control<QGroupBox>(setup, "GroupIROffset")->title(), QString(" IR offset "));
    QCOMPARE(Control<QGroupBox>(setup, "GroupKepler")->title(), QString("  Kepler folder  "));
    // isHidden reports that the group itself was hidden. isVisible would prove nothing in a dialog
    // that is not on the screen, since it is then false for every child.
    QVERIFY(Control<QGroupBox>(setup, "GroupOverlayOffset")->isHidden());
    QCOMPARE(Control<QCheckBox>(setup, "CrispenRemappedOnSave")->toolTip(),
             QString("Crispen the remapped image when saving it"));
    QCOMPARE(Control<QCheckBox>(setup, "AutoThermal")->toolTip(),
             QString("Detect thermal channel automatically"));
    QCOMPARE(Control<QSpinBox>(setup, "UTCoffset")->toolTip(),
             QString("Offset (generation - processing)\nUsed for testing only"));
    QCOMPARE(Control<QCheckBox>(setup, "UTCoffsetPlus30")->toolTip(), QString("Add 30 minutes"));
    QCOMPARE(Control<QPushButton>(setup, "ButtonBrowse")->toolTip(),
             QString("Locate the directory with Kepler data.\nIt is used when you press Done."));
    // Limits by object name. The hour box holds whole hours only, from -12 to 12; the half hour
    // comes from the separate check box.
    const struct {
        const char* name;
        int low, high;
    } ranges[] = {{"UTCoffset", -12, 12},
                  {"IRlineOffset", -10, 10},
                  {"IRpixelOffset", -10, 10},
                  {"UpDownOverlayLineOffset", -60, 60},
                  {"UpDownOverlayPixelOffset", -60, 60}};
    for (const auto& range : ranges) {
        auto* spin = Control<QSpinBox>(setup, range.name);
        QCOMPARE(spin->minimum(), range.low);
        QCOMPARE(spin->maximum(), range.high);
    }
}

// Works in both directions without pressing Done: stored values must appear on the controls, and
// each edit must be readable from the options straight after it is made.
void SetupDialogTest::storedValuesAreShownAndEditsReachTheOptions() {
    TUiBench bench("setup-stored");
    // One of the three entries stands in double quotes and the others do not. All must be
    // recognised: the loop below expects marks at rows 0, 1 and 8 and at no other row.
    bench.store.WriteString(kKey, "SaveImageList", "Remapped,RGB-122,\"False-colour\"");
    bench.store.WriteInteger(kKey, "OutputFormat", 2);
    bench.store.WriteInteger(kKey, "Satellite", 2);
    // The offsets are stored as text, while the format and the satellite above are stored as
    // integers.
    bench.store.WriteString(kKey, "UTCoffset", "3");
    bench.store.WriteString(kKey, "IRlineOffset", "7");
    auto window = bench.Window();
    TFormSetup* setup = window->Setup();
    auto* list = Control<QListWidget>(setup, "SaveImageList");
    for (int i = 0; i < 10; ++i)
        QCOMPARE(list->item(i)->checkState() == Qt::Checked, i == 0 || i == 1 || i == 8);
    QVERIFY(Control<QRadioButton>(setup, "OutputFormat2")->isChecked());
    QVERIFY(Control<QRadioButton>(setup, "Satellite2")->isChecked());
    QCOMPARE(Control<QSpinBox>(setup, "UTCoffset")->value(), 3);
    QCOMPARE(Control<QSpinBox>(setup, "IRlineOffset")->value(), 7);

    // Held by reference, so each check below reads the live options of the dialog and not a copy
    // taken before the edits.
    TSetupOptions& options = setup->Options();
    list->item(1)->setCheckState(Qt::Unchecked);
    QVERIFY(!options.SaveEntryChecked(1));
    Control<QRadioButton>(setup, "OutputFormat1")->click();
    QCOMPARE(options.OutputFormat(), 1);
    Control<QRadioButton>(setup, "OverlayThickness2")->click();
    QCOMPARE(options.OverlayThickness(), 2);
    Control<QCheckBox>(setup, "UTCoffsetPlus30")->click();
    QCOMPARE(options.UtcOffsetHours(), 3.5); // 3 hours and "+30m"
    Control<QSpinBox>(setup, "IRpixelOffset")->setValue(-3);
    // The offset can be read as a number and as text, and both must follow the spin box; checking
    // only one would miss the two drifting apart.
    QCOMPARE(options.IrPixelOffset(), -3);
    QCOMPARE(options.IrPixelOffsetText(), std::string("-3"));
    Control<QSpinBox>(setup, "UpDownOverlayLineOffset")->setValue(12);
    QCOMPARE(options.OverlayLineOffset(), 12);
    Control<QCheckBox>(setup, "CorrectGeometry")->click();
    QVERIFY(options.CorrectGeometry());
}

// The edits are made inside the dialog and the store is read while the main window is still open.
// The values can therefore only have been written when the dialog ended, not when the program did.
void SetupDialogTest::doneWritesTheSaveListAndOutputFormatAtOnce() {
    TUiBench bench("setup-done-writes");
    auto window = bench.Window();
    window->show();
    RunSetup(*window, [](TFormSetup* setup) {
        Control<QListWidget>(setup, "SaveImageList")->item(0)->setCheckState(Qt::Unchecked);
        Control<QRadioButton>(setup, "OutputFormat2")->click();
    });
    QVERIFY(window->isVisible());
    QCOMPARE(bench.store.ReadInteger(kKey, "OutputFormat"), std::optional<std::int32_t>(2));
    // The optional is tested before it is dereferenced. The entries are then looked for as plain
    // text, so their order and quoting do not matter: the unticked row 0 must be gone, the
    // untouched row 1 still there.
    const auto list = bench.store.ReadString(kKey, "SaveImageList");
    QVERIFY(list.has_value());
    QVERIFY(list->find("Remapped") == std::string::npos);
    QVERIFY(list->find("RGB-122") != std::string::npos);
}

// A check box is stored when it loses the focus, not when it is clicked. The test separates the
// two moments by reading the store between them.
void SetupDialogTest::leavingACheckBoxWritesItsValue() {
    TUiBench bench("setup-leave");
    auto window = bench.Window();
    window->show();
    // Sends the focus event directly instead of moving the real focus, which depends on the window
    // system and on an active window. sendEvent delivers before it returns, so the store can be
    // read on the next line, and it leaves the event's ownership here, so a local object will do.
    const auto leave = [](QWidget* control) {
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(control, &out);
    };
    RunSetup(*window, [&](TFormSetup* setup) {
        auto* geometry = Control<QCheckBox>(setup, "CorrectGeometry");
        geometry->click();
        auto* crispen = Control<QCheckBox>(setup, "CrispenRemappedOnSave");
        crispen->click();
        // Both boxes are clicked by now, yet nothing is stored: nullopt means the value was never
        // written, which differs from a stored 0.
        QCOMPARE(bench.store.ReadInteger(kKey, "CorrectGeometry"), std::nullopt);
        leave(geometry);
        // Leaving the first box must write that box only; the second, although changed as well,
        // still has no stored value until it is left itself.
        QCOMPARE(bench.store.ReadInteger(kKey, "CrispenRemappedOnSave"), std::nullopt);
        leave(crispen);
    });
    QCOMPARE(bench.store.ReadInteger(kKey, "CorrectGeometry"), std::optional<std::int32_t>(1));
    QCOMPARE(bench.store.ReadInteger(kKey, "CrispenRemappedOnSave"),
             std::optional<std::int32_t>(1));
}

// Choosing pure black must give a slightly lighter colour, in the options at once and in the store
// when the program ends.
void SetupDialogTest::blackBecomesNearBlackInTheSettingAfterTheProgramEnds() {
    TUiBench bench("setup-black");
    TUiDialogs dialogs;
    QColor offered;
    // Answers in place of the colour dialog: it notes the colour the dialog would open on and
    // picks black. The captured variables are declared outside the window's block and so outlive
    // the window that calls it.
    dialogs.chooseColour = [&](QWidget*, const QColor& initial) -> std::optional<QColor> {
        offered = initial;
        return QColor(0, 0, 0);
    };
    {
        // The window lives in an inner block so that it is closed and destroyed before the setting
        // is read from the store.
        TFormKestrava window(bench.environment, {}, dialogs);
        window.show();
        const auto pass = WriteUiPass(bench.folder);
        window.DropFiles({QString::fromStdString(pass.string())});
        // Counted after the drop, so the run made by dropping the pass is already included and the
        // one extra run below belongs to the colour change.
        const int runs = Runs(window);
        RunSetup(window, [](TFormSetup* setup) {
            QTest::mouseClick(Control<QPushButton>(setup, "ButtonColour"), Qt::LeftButton);
        });
        QCOMPARE(offered, QColor(0, 0, 255)); // the dialog starts on the stored blue
        QCOMPARE(window.Setup()->Options().OverlayColour(), kNearBlack);
        QCOMPARE(Runs(window), runs + 1);
        window.close();
    }
    // 0x040404 has the same value, 4, in all three channels, so this number does not depend on the
    // byte order that matters for the default blue.
    QCOMPARE(bench.store.ReadInteger(kKey, "OverlayColour"), std::optional<std::int32_t>(0x040404));
}

// Both rows go through the same test body and must end in the same state; only the way the folder
// gets into the field differs.
void SetupDialogTest::keplerFolderBrowsedToOrTypedIsCheckedAndUsedAtDone_data() {
    QTest::addColumn<bool>("browse");
    QTest::newRow("Browse") << true;
    QTest::newRow("typed") << false;
}

void SetupDialogTest::keplerFolderBrowsedToOrTypedIsCheckedAndUsedAtDone() {
    QFETCH(bool, browse);
    TUiBench bench("setup-kepler-folder");
    // A folder with usable Kepler data: the reference element sets are copied in under another
    // name, ending in .txt instead of .tle.
    const fs::path keps = bench.folder / "keps";
    fs::create_directories(keps);
    fs::copy_file(fs::path(KESTRAVA_SOURCE_DIR) / "tests/data/orbit/reference_sets.tle",
                  keps / "weather.txt",
                  fs::copy_options::overwrite_existing);
    const auto pass = WriteUiPass(bench.folder);
    // The stored folder does not exist. This gives a start without Kepler data, and for the Browse
    // row it forces the fallback to the program folder.
    bench.store.WriteString(kKey, "KeplerPath", (bench.folder / "absent").string());
    TUiDialogs dialogs;
    QString start, title;
    // Returns the folder without a closing slash, while the checks below expect one: the program
    // adds it before it uses and stores the path.
    dialogs.chooseFolder = [&](QWidget*, const QString& from, const QString& caption) {
        start = from;
        title = caption;
        return QString::fromStdString(keps.string());
    };
    {
        TFormKestrava window(bench.environment, {}, dialogs);
        window.show();
        window.DropFiles({QString::fromStdString(pass.string())});
        // The starting point has to be proved, otherwise finding the data after the dialog would
        // say nothing about the new folder.
        QVERIFY(!window.Workflow().KeplerDataFound());
        const int runs = Runs(window);
        RunSetup(window, [&](TFormSetup* setup) {
            if (browse)
                QTest::mouseClick(Control<QPushButton>(setup, "ButtonBrowse"), Qt::LeftButton);
            else
                Control<QLineEdit>(setup, "KeplerPath")
                    ->setText(QString::fromStdString(keps.string()));
        });
        if (browse) {
            QCOMPARE(title, QString("Select Kepler data path"));
            // The folder shown does not exist: the dialog starts in the program folder.
            QCOMPARE(start.toStdString(), window.Workflow().ProgramFolder());
        }
        // In use at once: the program runs on, the pass is made again with it.
        QVERIFY(window.isVisible());
        QCOMPARE(window.Workflow().KeplerFolder(), keps.string() + "/");
        QVERIFY(window.Workflow().KeplerDataFound());
        QCOMPARE(Runs(window), runs + 1);
        // The pass is made again for the window only: no remapped picture appears beside it.
        QVERIFY(!fs::exists(bench.folder / "pass_64.remapped.bmp"));
    }
    // and kept for the next start.
    QCOMPARE(bench.store.ReadString(kKey, "KeplerPath"), std::optional(keps.string() + "/"));
    // A second window on the same bench takes the folder from the store, now that the first window
    // is gone.
    auto next = bench.Window();
    QCOMPARE(next->Workflow().KeplerFolder(), keps.string() + "/");
    QVERIFY(next->Workflow().KeplerDataFound());
}

// A typed path that is no folder must leave the old folder in force, give exactly one message and
// not reach the store.
void SetupDialogTest::typedKeplerFolderThatIsNoFolderIsRefused() {
    TUiBench bench("setup-kepler-not-folder");
    const fs::path keps = bench.folder / "keps";
    fs::create_directories(keps);
    bench.store.WriteString(kKey, "KeplerPath", keps.string());
    auto window = bench.Window();
    window->show();
    // Taken from the workflow and not from the path written above, because the program may keep
    // the path in another form, such as with a closing slash.
    const std::string inUse = window->Workflow().KeplerFolder();
    // Drops whatever was said at start-up, so that the one message counted below is the refusal.
    bench.messages.messages.clear();
    const std::string typed = (bench.folder / "no-such-folder").string();
    RunSetup(*window, [&](TFormSetup* setup) {
        Control<QLineEdit>(setup, "KeplerPath")->setText(QString::fromStdString(typed));
    });
    QVERIFY(window->isVisible());
    QCOMPARE(window->Workflow().KeplerFolder(), inUse);
    QCOMPARE(bench.messages.messages.size(), std::size_t(1));
    QVERIFY(bench.messages.messages[0].text.find(typed + " is not a folder") != std::string::npos);
    // Destroying the window lets it write its settings; only then does the store show whether the
    // refused path was kept out.
    window.reset();
    QCOMPARE(bench.store.ReadString(kKey, "KeplerPath"), std::optional(inUse));
}

void SetupDialogTest::browseToTheSameFolderOrCancelChangesNothing() {
    TUiBench bench("setup-browse-same");
    const fs::path keps = bench.folder / "keps";
    fs::create_directories(keps);
    fs::copy_file(fs::path(KESTRAVA_SOURCE_DIR) / "tests/data/orbit/reference_sets.tle",
                  keps / "weather.txt",
                  fs::copy_options::overwrite_existing);
    bench.store.WriteString(kKey, "KeplerPath", keps.string());
    TUiDialogs dialogs;
    QString answer;
    QString start;
    dialogs.chooseFolder = [&](QWidget*, const QString& from, const QString&) {
        start = from;
        return answer;
    };
    TFormKestrava window(bench.environment, {}, dialogs);
    window.show();
    bench.messages.messages.clear();
    const std::string folder = window.Workflow().KeplerFolder();
    // An empty string stands for a cancelled dialog. The other two replies name the folder already
    // in use, without and with the closing slash, and both must count as no change.
    for (const QString& reply : {QString(),
                                 QString::fromStdString(keps.string()),
                                 QString::fromStdString(keps.string() + "/")}) {
        // The chooser reads this variable by reference, so setting it here decides what the next
        // click on Browse returns.
        answer = reply;
        RunSetup(window, [](TFormSetup* setup) {
            QTest::mouseClick(Control<QPushButton>(setup, "ButtonBrowse"), Qt::LeftButton);
        });
        QVERIFY(window.isVisible());
        QCOMPARE(start.toStdString(), keps.string() + "/"); // the folder shown exists
    }
    // Checked once after all three rounds, so a message from any of them fails the test.
    QVERIFY(bench.messages.messages.empty());
    QCOMPARE(window.Setup()->Options().KeplerFolder(), folder);
}

// Closing the dialog by its close box counts as Done and not as cancel: the edit is kept, the pass
// is made again and the main window stays open.
void SetupDialogTest::closeBoxEndsTheDialogAsDoneAndTheProgramRuns() {
    TUiBench bench("setup-close-box");
    TFormKestrava window(bench.environment, {});
    window.show();
    window.DropFiles({QString::fromStdString(WriteUiPass(bench.folder).string())});
    const int runs = Runs(window);
    RunSetup(window, [](TFormSetup* setup) {
        Control<QCheckBox>(setup, "AutoThermal")->setChecked(false);
        // Ends the dialog from inside the edit step, before Done could be pressed.
        setup->close();
    });
    QVERIFY(window.isVisible());
    QCOMPARE(Runs(window), runs + 1);
    QVERIFY(!window.Setup()->Options().AutoThermal());
}

void SetupDialogTest::saveListGreysTheProductsThePassHasNot() {
    // A summer pass (no channel 68): Infrared, Thermal, False-colour and
    // Day/Night cannot be made; their entries are greyed and keep their marks.
    TUiBench bench("setup-summer");
    auto window = bench.Window();
    const auto pass = WriteUiPass(bench.folder);
    // The channel's picture and its .stat file both go before the drop, so the run never sees
    // channel 68.
    std::filesystem::remove(bench.folder / "pass_68.bmp");
    std::filesystem::remove(bench.folder / "pass_68.stat");
    window->DropFiles({QString::fromStdString(pass.string())});
    // The missing channel must not make the run fail; otherwise the greyed entries would only
    // reflect a failed run.
    QVERIFY(window->Workflow().LastRunSucceeded());
    std::vector<std::string> greyed;
    RunSetup(*window, [&](TFormSetup* setup) {
        auto* list = Control<QListWidget>(setup, "SaveImageList");
        for (int i = 0; i < list->count(); ++i) {
            QCOMPARE(list->item(i)->checkState(), Qt::Checked);
            // The tooltip serves as the sign of a greyed entry, as only those rows are expected to
            // carry one. The check state is compared for every row, greyed or not.
            if (!list->item(i)->toolTip().isEmpty()) greyed.push_back(kSaveListCaptions[i]);
        }
    });
    // Compared as a whole list in row order, so an entry greyed by mistake fails the test just as
    // a missing one does.
    QCOMPARE(greyed,
             (std::vector<std::string>{"Infrared", "Thermal", "False-colour", "Day/Night"}));
}

// Supplies main with a QApplication, which the widgets need. The moc file is included below
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(SetupDialogTest)
#include "SetupDialogTest.moc"
