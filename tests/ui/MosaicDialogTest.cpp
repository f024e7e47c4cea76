// SPDX-License-Identifier: GPL-3.0-or-later
// File | Make mosaic...: passes listed, product, projection and file chosen,
// the mosaic made on the worker thread with its progress, the same file as
// kestrava-mosaic makes with the same settings; a cancel writes nothing, a
// failure is said, Escape closes only the dialog.

#include "UiFixture.h"
#include "app/ui/FormMosaic.h"
#include "app/ui/QtSeams.h"
#include "platform/FileIO.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>
#include <tuple>

using namespace kestrava;
using namespace kestrava::test;
namespace fs = std::filesystem;

namespace {

// Two simulated summer passes over Europe side by side (their element sets in
// one Kepler folder; the western one's channels as PNG pictures), made once
// for every test.
struct TTwoPasses {
    // The channel pictures that SimulatePass returned for the two passes, and the one folder that
    // holds the element sets of both.
    fs::path east, west, keps;
};

// The function-local static is filled on the first call, so whichever test runs first pays for the
// simulation and a test run alone still gets its passes. The files are shared from then on, so a
// test must leave them as it found them.
const TTwoPasses& TwoPasses() {
    static const TTwoPasses passes = [] {
        TTwoPasses made;
        const fs::path folder = ScratchFolder("ui-mosaic-passes");
        made.keps = folder / "keps";
        fs::create_directories(made.keps);
        // Each tuple gives the pass's folder name, the place handed to --over and the picture
        // layout. The layouts differ, so every mosaic of both passes reads one BMP and one PNG
        // input.
        for (const auto& [name, over, layout] :
             {std::tuple{"east", "50,10", "bmp"}, std::tuple{"west", "50,-12", "png"}}) {
            std::string why;
            // An empty path means the simulation failed, with the reason in why. The lambda
            // returns a value, so QVERIFY, which returns nothing, cannot be used here; qFatal ends
            // the program instead.
            const fs::path channel =
                SimulatePass(folder / name, 600, {"--over", over, "--layout", layout}, &why);
            if (channel.empty()) qFatal("kestrava-simulate: %s", why.c_str());
            (std::string(name) == "east" ? made.east : made.west) = channel;
            // The settings name a single Kepler folder, so both passes' sets are brought together.
            // Without overwrite_existing, a file name present in both passes would make the second
            // copy throw; with it, the file of the later pass, west, stays.
            for (const auto& entry : fs::directory_iterator(folder / name / "keps"))
                fs::copy_file(entry.path(), made.keps / entry.path().filename(),
                              fs::copy_options::overwrite_existing);
        }
        return made;
    }();
    return passes;
}

// The dialog up from the File menu; act runs while it is shown, then it is
// closed (as its Close button does) unless act closed it.
void RunMosaicDialog(TFormKestrava& window, const std::function<void(TFormMosaic*)>& act) {
    TFormMosaic* dialog = window.Mosaic();
    // Queued before the action is triggered, because the callers read what act stored as soon as
    // this function returns: the timer fires inside the event loop that runs while the dialog is
    // up. A QVERIFY that fails in act leaves only act, so the dialog is still closed and the test
    // goes on after it.
    QTimer::singleShot(0, dialog, [dialog, act] {
        act(dialog);
        if (dialog->isVisible()) dialog->reject();
    });
    window.Action("MenuMosaic")->trigger();
}

// Picks an item by its data rather than its text or position, so relabelling or reordering the
// list does not change what a test chooses. findData gives -1 when nothing matches, which ends the
// program here instead of clearing the selection.
void Choose(QComboBox* box, const QVariant& data) {
    const int index = box->findData(data);
    if (index < 0) qFatal("no item %s", qPrintable(data.toString()));
    box->setCurrentIndex(index);
}

// Keeps this thread's events going while the worker runs, which a plain sleep would hold up. It
// gives up after 120000 ms, two minutes, and then returns false.
bool WaitUntilDone(TFormMosaic* dialog) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (dialog->Running() && elapsed.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked again rather than judged by the clock, so a run that ends just as the time is up still
    // counts as done.
    return !dialog->Running();
}

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data supplies the rows
// for the test of the same name, which then runs once per row.
class MosaicDialogTest : public QObject {
    Q_OBJECT
private slots:
    void theMosaicIsTheToolsMadeOnTheWorkerWithItsProgress();
    void cancelWritesNothingAndEscapeClosesOnlyTheDialog();
    void choicesThatMakeNoMosaicAreSaidPlainly_data();
    void choicesThatMakeNoMosaicAreSaidPlainly();
    void tabGoesThroughTheDialogInReadingOrder();
};

// Same passes, product, projection and settings file: the window's mosaic and
// kestrava-mosaic's are the same bytes, whatever the window's pass direction.
void MosaicDialogTest::theMosaicIsTheToolsMadeOnTheWorkerWithItsProgress() {
    const TTwoPasses& passes = TwoPasses();
    TUiBench bench("mosaic-window");
    const fs::path config = bench.folder / "config";
    fs::create_directories(config / "Quarrix");
    // One ini file serves both sides: the window reads it through the TQtSettingsStore below, the
    // tool through XDG_CONFIG_HOME.
    WriteFileAtomically(config / "Quarrix" / "kestrava.ini",
                        "[General]\nKeplerPath=" + passes.keps.string() + "/\n");
    const fs::path windowOut = bench.folder / "window.png", toolOut = bench.folder / "tool.png";
    TUiDialogs dialogs;
    dialogs.chooseFiles = [&](QWidget*, const QString&, const QString&, const QStringList&) {
        return QStringList{QString::fromStdString(passes.east.string()),
                           QString::fromStdString(passes.west.string())};
    };
    dialogs.saveFile = [&](QWidget*, const QString&, const QString&, const QStringList&) {
        return QString::fromStdString(windowOut.string());
    };
    TQtSettingsStore store(QString::fromStdString(config.string()));
    // Set before the window is built from the environment. The store is also declared before the
    // window, so it is destroyed after it.
    bench.environment.store = &store;
    TFormKestrava window(bench.environment, {}, dialogs);
    window.RunInBackground();
    window.show();
    // The pass direction forced for the pass shown is no other pass's.
    window.Action("PopupDirection1")->trigger(); // Northbound
    std::vector<int> steps;
    bool guiThreadFree = false;
    RunMosaicDialog(window, [&](TFormMosaic* dialog) {
        QTest::mouseClick(Control<QPushButton>(dialog, "ButtonMosaicAddFiles"), Qt::LeftButton);
        QCOMPARE(Control<QListWidget>(dialog, "MosaicPasses")->count(), 2);
        Choose(Control<QComboBox>(dialog, "MosaicProduct"), static_cast<int>(TProduct::Rgb211));
        Choose(Control<QComboBox>(dialog, "MosaicMap"), "equirect");
        QTest::mouseClick(Control<QPushButton>(dialog, "ButtonMosaicBrowse"), Qt::LeftButton);
        auto* progress = Control<QProgressBar>(dialog, "MosaicProgress");
        // Connected before Make is clicked so that no step is missed. valueChanged is sent only
        // when the value differs from the last, so a repeated value adds nothing to steps.
        connect(progress, &QProgressBar::valueChanged, [&](int value) { steps.push_back(value); });
        QTest::mouseClick(Control<QPushButton>(dialog, "ButtonMosaicMake"), Qt::LeftButton);
        // Made on the worker: the window's thread is back at once, with
        // Make and Close off and Cancel on.
        guiThreadFree = dialog->Running();
        // These three states hold only during the run, so they are checked before WaitUntilDone
        // lets it finish.
        QVERIFY(!Control<QPushButton>(dialog, "ButtonMosaicMake")->isEnabled());
        QVERIFY(!Control<QPushButton>(dialog, "ButtonMosaicClose")->isEnabled());
        QVERIFY(Control<QPushButton>(dialog, "ButtonMosaicCancel")->isEnabled());
        QVERIFY(WaitUntilDone(dialog));
        QCOMPARE(dialog->LastOutcome().status, 0);
        QVERIFY2(Control<QLabel>(dialog, "MosaicStatus")->text().contains("Saved " + QString::fromStdString(windowOut.string())),
                 qPrintable(Control<QLabel>(dialog, "MosaicStatus")->text()));
        QVERIFY(!Control<QLabel>(dialog, "MosaicPreview")->pixmap().isNull());
        QCOMPARE(progress->value(), progress->maximum());
    });
    // Still false if act never ran or left before Make was clicked, so this also shows that the
    // lambda got that far.
    QVERIFY(guiThreadFree);
    QCOMPARE(steps, (std::vector<int>{1, 2, 3})); // each pass read, then the map
    QVERIFY(window.isVisible());
    const auto& lines = window.Workflow().Log().Lines();
    // rfind with position 0 can match only at the start of the line, so it is a prefix test; the
    // second text may stand anywhere after it.
    QVERIFY(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("Mosaic: ", 0) == 0 && line.find("from each pass: ") != std::string::npos;
    }));

    // The passes come in the same order as chooseFiles gives them, with the same map and product
    // as chosen in the dialog. The display variables are unset, so the tool has to work without a
    // screen.
    const auto tool = test::RunProgram(
        std::string(KESTRAVA_PROGRAM_DIR) + "/kestrava-mosaic",
        {passes.east.string(), passes.west.string(), "--map=equirect", "--product=RGB211",
         "--out=" + toolOut.string()},
        {},
        "-u DISPLAY -u WAYLAND_DISPLAY HOME=" + test::ShellQuote(bench.folder.string()) +
            " XDG_CONFIG_HOME=" + test::ShellQuote(config.string()));
    QVERIFY2(tool.status == 0, tool.output.c_str());
    const std::vector<std::uint8_t> made = ReadWholeFile(windowOut), expected = ReadWholeFile(toolOut);
    // Guards the comparison below: two empty results would be equal too.
    QVERIFY(made.size() > 1000);
    QVERIFY2(made == expected, "the window's mosaic differs from kestrava-mosaic's");
}

void MosaicDialogTest::cancelWritesNothingAndEscapeClosesOnlyTheDialog() {
    const TTwoPasses& passes = TwoPasses();
    TUiBench bench("mosaic-cancel");
    bench.store.WriteString("\\Software\\Quarrix\\kestrava", "KeplerPath", passes.keps.string() + "/");
    TUiDialogs dialogs;
    dialogs.chooseFiles = [&](QWidget*, const QString&, const QString&, const QStringList&) {
        return QStringList{QString::fromStdString(passes.east.string()),
                           QString::fromStdString(passes.west.string())};
    };
    TFormKestrava window(bench.environment, {}, dialogs);
    window.RunInBackground();
    window.show();
    const fs::path out = bench.folder / "cancelled.png";
    RunMosaicDialog(window, [&](TFormMosaic* dialog) {
        QTest::mouseClick(Control<QPushButton>(dialog, "ButtonMosaicAddFiles"), Qt::LeftButton);
        Control<QLineEdit>(dialog, "MosaicOut")->setText(QString::fromStdString(out.string()));
        QTest::mouseClick(Control<QPushButton>(dialog, "ButtonMosaicMake"), Qt::LeftButton);
        // Escape while it runs cancels it; the dialog stays until it has ended.
        QTest::keyClick(dialog, Qt::Key_Escape);
        QVERIFY(dialog->isVisible());
        QVERIFY(WaitUntilDone(dialog));
        QVERIFY(dialog->LastOutcome().cancelled);
        // The dialog may close a little after Running() turns false, so this retries while
        // handling events instead of looking once.
        QTRY_VERIFY(!dialog->isVisible());
    });
    QVERIFY(!fs::exists(out));
    // A cancel is the user's own choice, so no message is raised for it, unlike the refusals
    // tested below.
    QVERIFY(bench.messages.messages.empty());
    QVERIFY(window.isVisible());
    // Escape with the dialog idle closes it, and only it.
    bool closed = false;
    RunMosaicDialog(window, [&](TFormMosaic* dialog) {
        // The key goes to the list, not to the dialog, so Escape has to work from a child that
        // would have the focus. The result is read inside act, since RunMosaicDialog closes a
        // dialog left open and a later look would find it hidden either way.
        QTest::keyClick(Control<QListWidget>(dialog, "MosaicPasses"), Qt::Key_Escape);
        closed = !dialog->isVisible();
    });
    QVERIFY(closed);
    QVERIFY(window.isVisible());
}

// The column said is a fragment, matched with contains, so the full message may say more. For
// example, the row with absent/mosaic.png aims at that path in the bench's folder and expects the
// text "absent does not exist".
void MosaicDialogTest::choicesThatMakeNoMosaicAreSaidPlainly_data() {
    QTest::addColumn<QString>("keps");  // "none": a Kepler folder without element sets
    QTest::addColumn<int>("passes");
    QTest::addColumn<QString>("out");   // in the bench's folder; "pass": a pass's own file
    QTest::addColumn<QString>("said");
    QTest::newRow("one pass") << "" << 1 << "one.png" << "two passes or more";
    QTest::newRow("a file that is no picture") << "" << 2 << "mosaic.tif" << "....png or ....jpg";
    QTest::newRow("a folder that is not there")
        << "" << 2 << "absent/mosaic.png" << "absent does not exist";
    QTest::newRow("the pass itself") << "" << 2 << "pass" << "name another file for the mosaic";
    QTest::newRow("passes not located")
        << "none" << 2 << "unlocated.png" << "the pass could not be located";
}

void MosaicDialogTest::choicesThatMakeNoMosaicAreSaidPlainly() {
    QFETCH(QString, keps);
    QFETCH(int, passes);
    QFETCH(QString, out);
    QFETCH(QString, said);
    const TTwoPasses& two = TwoPasses();
    TUiBench bench("mosaic-refused");
    const fs::path empty = bench.folder / "no-keps";
    fs::create_directories(empty);
    bench.store.WriteString("\\Software\\Quarrix\\kestrava", "KeplerPath",
                            (keps == "none" ? empty : two.keps).string() + "/");
    // Kept to show at the end that the shared western pass is untouched. It matters most for the
    // row "pass", where that very file is named as the output.
    const std::vector<std::uint8_t> before = ReadWholeFile(two.west);
    TUiDialogs dialogs;
    dialogs.chooseFiles = [&](QWidget*, const QString&, const QString&, const QStringList&) {
        QStringList files{QString::fromStdString(two.east.string())};
        if (passes > 1) files << QString::fromStdString(two.west.string());
        return files;
    };
    TFormKestrava window(bench.environment, {}, dialogs);
    window.RunInBackground();
    window.show();
    const std::string target =
        out == "pass" ? two.west.string() : (bench.folder / out.toStdString()).string();
    QString status;
    RunMosaicDialog(window, [&](TFormMosaic* dialog) {
        QTest::mouseClick(Control<QPushButton>(dialog, "ButtonMosaicAddFiles"), Qt::LeftButton);
        Control<QLineEdit>(dialog, "MosaicOut")->setText(QString::fromStdString(target));
        QTest::mouseClick(Control<QPushButton>(dialog, "ButtonMosaicMake"), Qt::LeftButton);
        // True at once when the choice is refused without starting a run, so the same line serves
        // refusals made early and failures met during the work.
        QVERIFY(WaitUntilDone(dialog));
        status = Control<QLabel>(dialog, "MosaicStatus")->text();
        // Make has to be usable again, so that the user can correct the choice and retry.
        QVERIFY(Control<QPushButton>(dialog, "ButtonMosaicMake")->isEnabled());
    });
    QVERIFY2(status.contains(said), qPrintable(status));
    // Exactly one message, so the refusal is neither silent nor repeated. A mismatch returns from
    // the test here, which keeps the index 0 below within range.
    QCOMPARE(bench.messages.messages.size(), std::size_t(1));
    QVERIFY2(QString::fromStdString(bench.messages.messages[0].text).contains(said),
             bench.messages.messages[0].text.c_str());
    QVERIFY(ReadWholeFile(two.west) == before);
    // The row "pass" is left out because its target is an input that exists anyway; the byte
    // comparison above covers it.
    if (out != "pass") QVERIFY(!fs::exists(target));
    QVERIFY(window.isVisible());
}

void MosaicDialogTest::tabGoesThroughTheDialogInReadingOrder() {
    TUiBench bench("mosaic-tabs");
    auto window = bench.Window();
    TFormMosaic* dialog = window->Mosaic();
    QStringList order;
    QWidget* widget = Control<QListWidget>(dialog, "MosaicPasses");
    // The focus chain is a ring, so the walk starts at the list and ends on coming back to it;
    // do-while lets the list itself be recorded first. Only named descendants of the dialog that
    // accept Tab count. Whether they are enabled is not asked, so Cancel is in the order although
    // nothing is running.
    do {
        if ((widget->focusPolicy() & Qt::TabFocus) && dialog->isAncestorOf(widget) &&
            !widget->objectName().isEmpty())
            order << widget->objectName();
        widget = widget->nextInFocusChain();
    } while (widget != Control<QListWidget>(dialog, "MosaicPasses") && order.size() < 40);
    QCOMPARE(order, (QStringList{"MosaicPasses", "ButtonMosaicAddFiles", "ButtonMosaicAddFolder",
                                 "ButtonMosaicRemove", "MosaicProduct", "MosaicMap", "MosaicOut",
                                 "ButtonMosaicBrowse", "ButtonMosaicMake", "ButtonMosaicCancel",
                                 "ButtonMosaicClose"}));
}

QTEST_MAIN(MosaicDialogTest)
#include "MosaicDialogTest.moc"
