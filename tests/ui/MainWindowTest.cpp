// SPDX-License-Identifier: GPL-3.0-or-later
// The main window driven through its widgets on the offscreen platform.

#include "UiFixture.h"
#include "app/core/KeplerSources.h"
#include "app/ui/FormSetup.h"
#include "geo/MapMeteor.h"
#include "tests/geo/SyntheticGrid.h"
#include "tests/support/RunProgram.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QScrollBar>
#include <QStatusBar>
#include <QtTest>

using namespace kestrava;
using namespace kestrava::test;
namespace fs = std::filesystem;

namespace {

// The tests put settings under this key before they build a window, and read it back to see what
// the window stored. It has to be the key the program itself uses.
const std::string kKey = "\\Software\\Quarrix\\kestrava";

// rfind with a start of 0 can match only at the beginning of the line, so this is a starts-with
// test that does not search the rest of the line.
int CountLines(TPassWorkflow& workflow, const std::string& prefix) {
    int count = 0;
    for (const auto& line : workflow.Log().Lines())
        if (line.rfind(prefix, 0) == 0) ++count;
    return count;
}

// Runs of the pipeline are counted by the line logged when the source is loaded. Tests take the
// number before an action and compare it afterwards, so the runs made by the setting up do not
// matter.
int Runs(TFormKestrava& window) {
    return CountLines(window.Workflow(), "Source image loaded: ");
}

// A window shown and past its start timer, with a pass dropped on it.
struct TShownWindow {
    // The window is exposed before the pass is dropped, so the view has its real size when the
    // picture is placed. RunInBackground() is not called, so the run is over when DropFiles()
    // returns and the tests can check its result at once.
    TShownWindow(TUiBench& bench, const fs::path& pass) : window(bench.Window()) {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        window->DropFiles({QString::fromStdString(pass.string())});
    }
    // Lets the tests write window->Tabs() as they would with the pointer itself. Where a reference
    // or a raw pointer is needed they go through the window member.
    TFormKestrava* operator->() { return window.get(); }
    std::unique_ptr<TFormKestrava> window;
};

// The delta goes into the vertical angle: 120 is one notch, and a negative value turns the wheel
// down. The pixel delta stays empty, as for a plain mouse wheel.
void SendWheel(QWidget* target, int delta, Qt::KeyboardModifiers modifiers, QPoint at = {5, 5}) {
    QWheelEvent wheel(at,
                      target->mapToGlobal(at),
                      QPoint(),
                      QPoint(0, delta),
                      Qt::NoButton,
                      modifiers,
                      Qt::NoScrollPhase,
                      false);
    // sendEvent() delivers at once and does not queue, so the scroll bars can be checked on the
    // next line.
    QApplication::sendEvent(target, &wheel);
}

// A wheel event with an angle (a wheel's notches, 120 each, a tilt sideways)
// and a touchpad's pixels.
void SendScroll(QWidget* target, QPoint angle, QPoint pixels, Qt::KeyboardModifiers modifiers) {
    const QPoint at(5, 5);
    QWheelEvent wheel(at,
                      target->mapToGlobal(at),
                      pixels,
                      angle,
                      Qt::NoButton,
                      modifiers,
                      Qt::NoScrollPhase,
                      false);
    QApplication::sendEvent(target, &wheel);
}

// No button is held in this event, which makes it a hover for the read-out and not a drag.
void SendMouseMove(QWidget* target, QPoint at) {
    QMouseEvent move(QEvent::MouseMove,
                     QPointF(at),
                     QPointF(target->mapToGlobal(at)),
                     Qt::NoButton,
                     Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(target, &move);
}

// Drops local files on a widget as a file manager would.
void SendDrop(QWidget* target, const QList<QUrl>& urls) {
    // Both events carry a pointer to this object, so it has to live until the drop has been
    // delivered.
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    // A real drag offers the drop only to a widget that accepted the enter event, so a refusal
    // fails here before a drop is sent.
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

// Builds the status bar text the window is expected to show for a pixel. The temperature is looked
// up by the red value alone and turned from kelvin to Celsius; it passes through float first, so
// the rounding to whole degrees starts from a single-precision value.
std::string Readout(int r, int g, int b, const TPassWorkflow& workflow, int x, int y) {
    char text[128];
    std::snprintf(text,
                  sizeof text,
                  "%s - R:%d, G:%d, B:%d  ~%.0f\u00b0C (at X:%d  Y:%d)",
                  workflow.Tabs()[static_cast<std::size_t>(workflow.CurrentTab())].c_str(),
                  r,
                  g,
                  b,
                  static_cast<double>(static_cast<float>(workflow.TemperatureTable()[r] - 273.15)),
                  x,
                  y);
    return text;
}

// A simulated summer pass over Europe of so many lines in the bench's folder
// (named after its recording time, as a decoder names it), its element set
// the Kepler folder and Boundaries on; empty when the simulator failed.
fs::path SimulatedLocatedPass(TUiBench& bench, int lines) {
    // The settings are written to the store, so this has to be called before the window is built.
    // Callers check for the empty path themselves, since a failed simulation writes no settings.
    const fs::path pass = SimulatePass(bench.folder / "pass", lines);
    if (pass.empty()) return pass;
    bench.store.WriteString(kKey, "KeplerPath", (bench.folder / "pass" / "keps").string() + "/");
    bench.store.WriteInteger(kKey, "ShowBoundaries", 1);
    return pass;
}

} // namespace

// Each private slot is a test, and a slot ending in _data supplies the rows for the test of the
// same name, which then runs once a row. A test builds its own TUiBench, presets bench.store,
// drives the window through its actions, keys and events, and reads the outcome from the workflow,
// the log, the files and bench.messages.
class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void windowWaitsForTheStartTimerBeforeTheCommandLine();
    void popupItemsFollowTheTabShown_data();
    void popupItemsFollowTheTabShown();
    void popupOpeningChecksTheStoredValues();
    void histogramItemsWriteAtOnceAndRerunOnlyOnAChange();
    void sharpeningItemsWriteAtOnceRerunAndKeepTheScrollPosition();
    void readoutOnTheThermalTabShowsTheRemappedBytes();
    void readoutInFitModeReportsTheImagePixelUnderTheMouse();
    void readoutNamesTheGroundPositionOnceThePassIsLocated();
    void clickSwitchesBetweenNaturalSizeAndFitAndResizeRefits();
    void arrowKeysNudgeTheOverlay();
    void nudgeOffsetsAreInTheNextSavedProducts();
    void outlinesOnTheInfraredTabAreInTheChosenColour();
    void threeDroppedFilesShowTheBoxAndKeepThePass();
    void oneDroppedFileIsProcessedOnTheRemappedTab();
    void wheelScrollsAsThePlatformMeansIt();
    void ctrlWheelZoomsAroundTheMouseKeepingTheAspectRatio();
    void zoomedPictureIsPaintedWithoutScalingTheWholeImage();
    void setupDoneRerunsThePipeline();
    void openDialogProcessesTheChosenFileOnTheRgb122Tab();
    void openFolderProcessesThePassFolderChosen();
    void boundariesWithoutElementSetsAreOneNoticeAPassWithoutABox();
    void escapeClosesTheWindowAndSaves();
    void escapeInAMenuOrDialogLeavesTheWindowOpen_data();
    void escapeInAMenuOrDialogLeavesTheWindowOpen();
    void zoomStepsFromTheScaleShown();
    void dragPansAndAClickStillFits();
    void keysSwitchTabsOpenQuitAndHelp();
    void boundariesAreOnAtFirstWhenThereAreElementSets();
    void tabsOfProductsThePassHasNotAreHiddenAndSkipped();
    void placeFolderAndRecentPassesAreRememberedForTheNextStart();
    void everyTabShowsItsWholeCaptionAtTheFirstSize();
    void fileSaveAndExportSayHowManyProductsWentWhere();
    void theSetupsOutputFolderIsWhereTheWindowSaves();
    void fileSaveSaysTheMapsAndGeoreferenceItCouldNotMake();
    void openingAnotherPassSavesTheShownOneFirst_data();
    void openingAnotherPassSavesTheShownOneFirst();
    void theSaveWindowNamesEachFileAsItIsWritten();
    void theWindowIsPaintedWhileGeoTiffsAreWritten();
    void everyFailureToOpenAPassIsAMessageInTheWindow_data();
    void everyFailureToOpenAPassIsAMessageInTheWindow();
    void pleaseWaitShowsOnlyWhenThereIsSomethingToSave();
    void clutMenuListsTheLookupTablesAndSelectingOneReruns();
    void busyIndicatorDuringARun();
};

void MainWindowTest::windowWaitsForTheStartTimerBeforeTheCommandLine() {
    TUiBench bench("start-timer");
    const auto pass = WriteUiPass(bench.folder);
    // The pass is given as a command line parameter here, not dropped, so the window has to open
    // it by itself.
    auto window = bench.Window({pass.string()});
    window->show();
    QCoreApplication::processEvents();
    // One round of events has shown the window but not begun the pass. The check after it waits up
    // to five seconds for the start timer to do so.
    QVERIFY(window->Workflow().CurrentFile().empty());
    QTRY_COMPARE_WITH_TIMEOUT(window->Workflow().CurrentFile(), pass.string(), 5000);
    // Opening a pass writes no product; the file would appear on a save or on closing.
    QVERIFY(!fs::exists(bench.folder / "pass_64.remapped.bmp"));
    QVERIFY(window->isMaximized());
}

// The column names are those QFETCH asks for in the test. The longer hint belongs to the three
// tabs that offer the histogram items.
void MainWindowTest::popupItemsFollowTheTabShown_data() {
    QTest::addColumn<int>("tab");
    QTest::addColumn<bool>("histogram");
    QTest::addColumn<bool>("stretch");
    QTest::addColumn<bool>("negative");
    QTest::addColumn<bool>("sharpening");
    QTest::addColumn<QString>("hint");
    const QString plain = "Click to fit to window";
    const QString change = "Click to fit to window, click to change";
    QTest::newRow("Source") << kTabSource << false << false << false << false << plain;
    QTest::newRow("Remapped") << kTabRemapped << false << false << false << false << plain;
    QTest::newRow("RGB-122") << kTabRgb122 << false << false << false << true << plain;
    QTest::newRow("RGB-123") << kTabRgb123 << false << false << false << true << plain;
    QTest::newRow("RGB-124") << kTabRgb124 << false << false << false << true << plain;
    QTest::newRow("RGB-211") << kTabRgb211 << false << false << false << true << plain;
    QTest::newRow("Vegetation") << kTabVegetation << false << false << false << false << plain;
    // Infrared is the odd one out: it has the histogram items and the negative, but neither
    // PopupHistogram1 nor the sharpening, which False-colour and Day/Night have.
    QTest::newRow("Infrared") << kTabInfrared << true << false << true << false << change;
    QTest::newRow("Thermal") << kTabThermal << false << false << false << false << plain;
    QTest::newRow("False-colour") << kTabFalseColour << true << true << false << true << change;
    QTest::newRow("Day/Night") << kTabDayNight << true << true << false << true << change;
}

void MainWindowTest::popupItemsFollowTheTabShown() {
    QFETCH(int, tab);
    QFETCH(bool, histogram);
    QFETCH(bool, stretch);
    QFETCH(bool, negative);
    QFETCH(bool, sharpening);
    QFETCH(QString, hint);
    TUiBench bench("popup-visibility");
    TShownWindow window(bench, WriteUiPass(bench.folder));
    window->Tabs()->setCurrentIndex(tab); // as the user's click on the tab
    // The tab bar and the workflow keep their own idea of the current tab, so it is checked that
    // the change has reached the workflow before the menu is looked at.
    QCOMPARE(window->Workflow().CurrentTab(), tab);
    QCOMPARE(window->Action("PopupHistogram")->isVisible(), histogram);
    QCOMPARE(window->Action("PopupHistogram1")->isVisible(), stretch);
    QCOMPARE(window->Action("PopupNegative")->isVisible(), negative);
    QCOMPARE(window->Action("PopupSharpening")->isVisible(), sharpening);
    QVERIFY(window->Action("PopupBoundaries")->isVisible());
    for (const char* always : {"PopupPassDirection", "PopupSetup", "PopupExit"})
        QVERIFY2(window->Action(always)->isVisible(), always);
    QCOMPARE(window->Picture()->toolTip(), hint);
    QCOMPARE(window->Picture()->cursor().shape(), Qt::CrossCursor);
}

void MainWindowTest::popupOpeningChecksTheStoredValues() {
    TUiBench bench("popup-checks");
    // Infrared and Day/Night get different strengths, so the test can tell whether the shared menu
    // items are checked for the tab that is shown.
    bench.store.WriteInteger(kKey, "HistoStrengthIR", 2);
    bench.store.WriteInteger(kKey, "HistoStrengthDN", 4);
    bench.store.WriteInteger(kKey, "Sharpening", 2);
    TShownWindow window(bench, WriteUiPass(bench.folder));
    const auto open = [&](int tab) {
        window->Tabs()->setCurrentIndex(tab);
        // ShowPopupMenu() comes back with the menu still open in this use, so the menu is hidden
        // again before the next tab is chosen.
        window->ShowPopupMenu({4, 4}, false);
        window->PopupMenu()->hide();
    };
    open(kTabInfrared);
    QVERIFY(window->Action("PopupHistogram2")->isChecked());
    open(kTabDayNight);
    // The same histogram items now show the Day/Night value 4 instead of the infrared value 2, so
    // the check marks are set anew at each opening.
    QVERIFY(window->Action("PopupHistogram4")->isChecked());
    QVERIFY(window->Action("PopupSharpening2")->isChecked());
    QVERIFY(window->Action("PopupDirection0")->isChecked()); // Auto at start
    // The negative is a plain command and has no state to show.
    QVERIFY(!window->Action("PopupNegative")->isCheckable());
}

void MainWindowTest::histogramItemsWriteAtOnceAndRerunOnlyOnAChange() {
    TUiBench bench("histogram");
    // The picture is taller than the view, so the vertical bar has a range and a lost scroll
    // position would show.
    TShownWindow window(bench, WriteUiPass(bench.folder, 900, 1400));
    window->Tabs()->setCurrentIndex(kTabInfrared);
    QScrollBar* vertical = window->ScrollBox()->verticalScrollBar();
    QVERIFY(vertical->maximum() > 100);
    // An arbitrary position near the top, far from the middle, so that a re-centred view cannot be
    // mistaken for a kept one.
    vertical->setValue(37);
    const int runs = Runs(*window.window);

    window->Action("PopupHistogram4")->trigger(); // Strong
    QCOMPARE(Runs(*window.window), runs + 1);
    QCOMPARE(window->Workflow().HistoStrengthIR(), 4);
    // Read from the store while the window is still open: the setting is written when the item is
    // chosen, not on closing. ReadInteger() gives an optional, so the expected value is wrapped in
    // the same type.
    QCOMPARE(bench.store.ReadInteger(kKey, "HistoStrengthIR"), std::optional<std::int32_t>(4));
    QCOMPARE(vertical->value(), 37); // the view was not re-centred
    QCOMPARE(window->Workflow().CurrentTab(), kTabInfrared);

    // The value shown already: no run, and the next run keeps the scroll position.
    window->Action("PopupHistogram4")->trigger();
    QCOMPARE(Runs(*window.window), runs + 1);
    QVERIFY(window->Workflow().KeepScrollPosition());

    // On False-colour the item sets HistoStrengthFC.
    window->Tabs()->setCurrentIndex(kTabFalseColour);
    window->Action("PopupHistogram0")->trigger();
    // The same menu writes another setting on this tab. The infrared strength must still be 4 two
    // lines further down.
    QCOMPARE(window->Workflow().HistoStrengthFC(), 0);
    QCOMPARE(bench.store.ReadInteger(kKey, "HistoStrengthFC"), std::optional<std::int32_t>(0));
    QCOMPARE(window->Workflow().HistoStrengthIR(), 4);
    // Two runs in all: one for the infrared change and one for False-colour. Choosing the infrared
    // value a second time added none.
    QCOMPARE(Runs(*window.window), runs + 2);
}

void MainWindowTest::sharpeningItemsWriteAtOnceRerunAndKeepTheScrollPosition() {
    TUiBench bench("sharpening");
    TShownWindow window(bench, WriteUiPass(bench.folder, 900, 1400));
    window->Tabs()->setCurrentIndex(kTabRgb123);
    QScrollBar* vertical = window->ScrollBox()->verticalScrollBar();
    // Again a position well away from the middle, to be found unchanged after the three runs.
    vertical->setValue(41);
    const int runs = Runs(*window.window);
    // Sharpening re-runs even when the value does not change.
    for (int value : {1, 2, 0}) {
        window->Action(QString("PopupSharpening%1").arg(value))->trigger();
        QCOMPARE(window->Workflow().Sharpening(), value);
        QCOMPARE(bench.store.ReadInteger(kKey, "Sharpening"), std::optional<std::int32_t>(value));
    }
    // Three items chosen, three runs. Unlike the histogram items, these do not compare the new
    // value with the old one first.
    QCOMPARE(Runs(*window.window), runs + 3);
    QCOMPARE(vertical->value(), 41);
    QCOMPARE(window->Workflow().CurrentTab(), kTabRgb123);

    // A pass direction change re-centres the view.
    window->Action("PopupDirection2")->trigger();
    QCOMPARE(Runs(*window.window), runs + 4);
    // The middle is half of what does not fit: with a view 600 pixels high it is (1400 - 600) / 2
    // = 400. The clamp covers a view taller than the picture and the end of the bar's range.
    QCOMPARE(
        vertical->value(),
        std::clamp((1400 - window->ScrollBox()->viewport()->height()) / 2, 0, vertical->maximum()));
}

void MainWindowTest::readoutOnTheThermalTabShowsTheRemappedBytes() {
    TUiBench bench("readout-thermal");
    TShownWindow window(bench, WriteUiPass(bench.folder));
    window->Tabs()->setCurrentIndex(kTabThermal);
    // Were the pass turned, the pixel under the mouse would not be the one at the same place in
    // the channel files, and the values below would not hold.
    QVERIFY(!window->Workflow().Result().rotate); // 10:12 UTC: no turn
    SendMouseMove(window->Picture(), {7, 5});
    // The channel files' values at (7, 5): 65 gives 5, 64 gives 7, and 68,
    // lined up by the default infrared offsets, its pixel (9, 1): 110.
    QCOMPARE(window->statusBar()->currentMessage().toStdString(),
             Readout(110, 5, 7, window->Workflow(), 7, 5));
    QVERIFY(window->statusBar()->currentMessage().startsWith("Thermal - R:")); // the product shown
    // When the mouse leaves the picture the text has to go, or the status bar would go on naming a
    // pixel that is no longer pointed at.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(window->Picture(), &leave);
    QVERIFY(window->statusBar()->currentMessage().isEmpty());
    // Outside the image: an empty status bar.
    QVERIFY(window->ReadoutAt({48, 3}).isEmpty());
}

void MainWindowTest::readoutInFitModeReportsTheImagePixelUnderTheMouse() {
    TUiBench bench("readout-fit");
    TShownWindow window(bench, WriteUiPass(bench.folder, 48, 36));
    QTest::mouseClick(window->Picture(), Qt::LeftButton, {}, {2, 2});
    QCOMPARE(window->ViewMode(), TFormKestrava::TViewMode::Fit);
    const QSize shown = window->Picture()->size();
    // The small picture has to be well enlarged, otherwise a read-out that forgot to scale back
    // could pass by chance.
    QVERIFY(shown.width() > 48 * 4); // stretched well beyond the natural size
    const QPoint at(shown.width() * 3 / 4, shown.height() / 2);
    // Whole-number scaling back to the image: on a picture shown at 960 by 720 the mouse is at
    // (720, 360), which gives x = 720 * 48 / 960 = 36 and y = 360 * 36 / 720 = 18. Red is then 100
    // + 38 + 14 = 152.
    const int x = at.x() * 48 / shown.width();
    const int y = at.y() * 36 / shown.height();
    SendMouseMove(window->Picture(), at);
    QCOMPARE(window->statusBar()->currentMessage().toStdString(),
             Readout((100 + (x + 2) + (y - 4)) % 256, y, x, window->Workflow(), x, y));
}

void MainWindowTest::readoutNamesTheGroundPositionOnceThePassIsLocated() {
    TUiBench bench("readout-location");
    constexpr int kLines = 400;
    TShownWindow window(bench, WriteUiPass(bench.folder, kReceivedPictureWidth, kLines));
    TPassWorkflow& workflow = window->Workflow();
    // Located as the overlay locates a pass: the de-fish mapping fitted to the grid.
    const TLocationGrid grid = testing_grid::MakeGrid(kLines);
    std::shared_ptr<TResidualArray> residuals;
    TDiagnosticsLog log;
    QVERIFY(FitMapping(grid,
                       kLines,
                       log,
                       bench.messages,
                       true,
                       workflow.DeFishMapping(),
                       kScannerTypeMeteor,
                       55.37f,
                       830.0f,
                       residuals));
    // The fitted mapping still has to be told the size of the picture and that it is not turned,
    // before it can go from positions to pixels and back.
    PrepareForPicture(workflow.DeFishMapping(), false, kReceivedPictureWidth, kLines);
    // The mapping is ready at this point, yet no position is shown: the read-out waits for
    // SetLocation().
    QVERIFY(!window->ReadoutAt({100, 100}).contains(QString::fromUtf8("\u00b0N")));
    workflow.SetLocation(grid);

    // A point inside the grid is sent to its pixel, and the mouse is then put on that pixel. The
    // read-out has to come back to the position it started from, less what is lost by rounding to
    // a pixel.
    const TGeoPoint truth = grid[123][30];
    int column = 0, line = 0;
    QVERIFY(workflow.DeFishMapping().GeoToPixel(truth.latitude, truth.longitude, column, line));
    SendMouseMove(window->Picture(), {column, line});
    const QString readout = window->statusBar()->currentMessage();
    // The position is the last part of the text, set off by two blanks; section() with -1 takes
    // what follows the last such gap.
    const QString place = readout.section("  ", -1);
    double latitude = 0, longitude = 0;
    char north = 0, east = 0;
    // All four parts must be read, two numbers and two letters, so a read-out without a hemisphere
    // letter fails here and not in the comparisons that follow.
    QCOMPARE(std::sscanf(place.toUtf8().constData(),
                         "%lf\u00b0%c %lf\u00b0%c",
                         &latitude,
                         &north,
                         &longitude,
                         &east),
             4);
    QCOMPARE(north, 'N');
    QCOMPARE(east, 'E');
    // To a pixel: about a hundredth of a degree at the middle of the scan.
    QVERIFY2(std::fabs(latitude - truth.latitude) < 0.02, qPrintable(readout));
    QVERIFY2(std::fabs(longitude - truth.longitude) < 0.03, qPrintable(readout));
    QVERIFY(readout.startsWith("Remapped - R:")); // the product shown

    // A new run forgets the location until the overlay locates the pass again.
    window->Action("PopupSharpening0")->trigger();
    // The location belongs to the run that made it. If it outlived the run, the mouse would name
    // positions by the mapping of an earlier picture.
    QVERIFY(!workflow.Located());
    QVERIFY(!window->ReadoutAt({column, line}).contains(QString::fromUtf8("\u00b0N")));
}

void MainWindowTest::clickSwitchesBetweenNaturalSizeAndFitAndResizeRefits() {
    TUiBench bench("fit");
    TShownWindow window(bench, WriteUiPass(bench.folder, 900, 1400));
    QCOMPARE(window->Picture()->size(), QSize(900, 1400));
    // Describes a fitted picture by its rules instead of by fixed sizes, so the same checks hold
    // for the maximized window and after the resize.
    const auto checkFitted = [&] {
        const QSize room = window->ScrollBox()->viewport()->size();
        const QSize fitted = window->Picture()->size();
        // Within the view, filling it one way, the image's shape kept to a pixel.
        QVERIFY(fitted.width() <= room.width() && fitted.height() <= room.height());
        // At least one side reaches the edge of the view; the one pixel allows for rounding.
        QVERIFY(fitted.width() >= room.width() - 1 || fitted.height() >= room.height() - 1);
        // The ratios are compared crosswise to stay in whole numbers. A picture 386 by 600 gives
        // 386 * 1400 - 600 * 900 = 400, inside the 1400 that stand for one pixel of width.
        QVERIFY2(std::abs(fitted.width() * 1400 - fitted.height() * 900) <= 1400,
                 qPrintable(QString("%1x%2").arg(fitted.width()).arg(fitted.height())));
        // and in the middle of it.
        const QPoint at = window->Picture()->pos();
        // The margins on both sides are equal but for the pixel lost when an odd remainder is
        // halved.
        QVERIFY(std::abs(at.x() - (room.width() - fitted.width()) / 2) <= 1);
        QVERIFY(std::abs(at.y() - (room.height() - fitted.height()) / 2) <= 1);
        QVERIFY(!window->ScrollBox()->verticalScrollBar()->isVisible());
        QVERIFY(!window->ScrollBox()->horizontalScrollBar()->isVisible());
    };
    QTest::mouseClick(window->Picture(), Qt::LeftButton, {}, {2, 2});
    QCOMPARE(window->ViewMode(), TFormKestrava::TViewMode::Fit);
    checkFitted();
    const QSize fitted = window->Picture()->size();
    // The window starts maximized, so it is first made a normal one; only then does the new size
    // apply. The new layout comes through the event loop, hence the wait for the picture to
    // change.
    window->showNormal();
    window->resize(500, 400);
    QTRY_VERIFY(window->Picture()->size() != fitted);
    checkFitted();
    QTest::mouseClick(window->Picture(), Qt::LeftButton, {}, {2, 2});
    QCOMPARE(window->ViewMode(), TFormKestrava::TViewMode::Natural);
    QCOMPARE(window->Picture()->size(), QSize(900, 1400));
}

void MainWindowTest::arrowKeysNudgeTheOverlay() {
    TUiBench bench("nudge");
    TShownWindow window(bench, WriteUiPass(bench.folder));
    // Some keys go to the window and some to the picture, because the nudge has to work wherever
    // the focus is.
    QTest::keyClick(window.window.get(), Qt::Key_Right, Qt::ShiftModifier);
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(window->Picture(), Qt::Key_Up);
    // Shift + Right moved 16 pixels in one step, while each Up moved a single line.
    QCOMPARE(window->Workflow().Overlay().NudgePixels(), 16);
    QCOMPARE(window->Workflow().Overlay().NudgeLines(), 4);
    QTest::keyClick(window.window.get(), Qt::Key_Left);
    QTest::keyClick(window.window.get(), Qt::Key_Down, Qt::ShiftModifier);
    // A plain Left takes 2 pixels off, 16 - 2 = 14, and Shift + Down takes 8 lines off, 4 - 8 =
    // -4, so an offset can cross zero.
    QCOMPARE(window->Workflow().Overlay().NudgePixels(), 14);
    QCOMPARE(window->Workflow().Overlay().NudgeLines(), -4);
    // The keys were the window's: the tab bar did not move on.
    QCOMPARE(window->Workflow().CurrentTab(), kTabRemapped);
}

void MainWindowTest::outlinesOnTheInfraredTabAreInTheChosenColour() {
    TUiBench bench("infrared-outlines");
    const fs::path pass = SimulatedLocatedPass(bench, 600);
    QVERIFY(!pass.empty());
    // Pure green reads the same whether red or blue is the lowest byte of the number, so the order
    // of the bytes cannot upset this test.
    bench.store.WriteInteger(kKey, "OverlayColour", 0x00FF00); // green
    TShownWindow window(bench, pass);
    window->Tabs()->setCurrentIndex(kTabInfrared);
    QCOMPARE(window->Workflow().CurrentTab(), kTabInfrared);
    // Taken from the picture shown, where the outlines are, not from the product. The conversion
    // gives pixel() a form that can be compared with qRgb().
    const QImage shown =
        window->Picture()->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
    int green = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            green += shown.pixel(x, y) == qRgb(0, 255, 0);
    // In a grey picture red, green and blue are equal, so a pure green pixel can only come from an
    // outline. The threshold keeps a few stray dots from passing as a coastline.
    QVERIFY2(green > 300, qPrintable(QString::number(green)));
    // The product itself stays grey.
    QCOMPARE(window->Workflow().Image(kTabInfrared).PixelFormat(), TPixelFormat::pf8bit);
}

void MainWindowTest::nudgeOffsetsAreInTheNextSavedProducts() {
    TUiBench bench("nudge-save");
    const fs::path pass = SimulatedLocatedPass(bench, 800);
    QVERIFY(!pass.empty());
    // The outlines are drawn into the saved file only with this setting, and the test reads the
    // nudge from that file.
    bench.store.WriteInteger(kKey, "SaveWithOverlay", 1);
    bench.store.WriteString(kKey, "SaveImageList", "Remapped");
    const fs::path saved =
        ProductFileName((bench.folder / "pass").string(), pass.string(), ".remapped", false);
    // Both runs write the same file name, so the image is read into memory before the next run
    // replaces the file. Each run has its own window.
    const auto run = [&](bool nudge) {
        auto window = bench.Window();
        window->show();
        window->DropFiles({QString::fromStdString(pass.string())});
        if (nudge) {
            QTest::keyClick(window.get(), Qt::Key_Right, Qt::ShiftModifier);
            for (int i = 0; i < 4; ++i)
                QTest::keyClick(window->Picture(), Qt::Key_Up);
        }
        // Closing saves the shown pass, with the overlay as it has been nudged by then.
        window->close();
        TExtBitmap image;
        image.LoadFromFile(saved);
        return image;
    };
    const TExtBitmap plain = run(false);
    const TExtBitmap nudged = run(true);
    QCOMPARE(nudged.Width(), plain.Width());
    // The outline colour (the default blue) as a 24-bit bitmap holds it.
    const auto outline = [](const TExtBitmap& image, int x, int y) {
        // A row holds three bytes a pixel in the order blue, green, red, so 255, 0, 0 is pure
        // blue.
        const std::uint8_t* p = image.ScanLine(y) + 3 * x;
        return p[0] == 255 && p[1] == 0 && p[2] == 0;
    };
    int outlines = 0, moved = 0, stayed = 0;
    // The loops start at row 4 and stop 16 columns before the right edge, so that the shifted
    // pixel (x + 16, y - 4) always lies inside the picture.
    for (int y = 4; y < plain.Height(); ++y)
        for (int x = 0; x + 16 < plain.Width(); ++x) {
            if (!outline(plain, x, y)) continue;
            ++outlines;
            moved += outline(nudged, x + 16, y - 4); // 16 pixels right, 4 lines up
            stayed += outline(nudged, x, y);
        }
    // Makes sure that there are outlines to compare; with none, the two shares below would say
    // nothing.
    QVERIFY2(outlines > 500, qPrintable(QString::number(outlines)));
    // Of 1000 outline pixels, more than 950 have to be found again at the shifted place.
    QVERIFY2(moved > outlines * 95 / 100, qPrintable(QString("%1 of %2").arg(moved).arg(outlines)));
    // Some pixels may still be blue at the old place, where a shifted outline crosses an unshifted
    // one, so the limit is one half and not zero.
    QVERIFY2(stayed < outlines / 2, qPrintable(QString("%1 of %2").arg(stayed).arg(outlines)));
}

void MainWindowTest::threeDroppedFilesShowTheBoxAndKeepThePass() {
    TUiBench bench("drop-three");
    const auto first = WriteUiPass(bench.folder);
    const auto second = WriteUiPass(bench.folder, 20, 20, "other");
    TShownWindow window(bench, first);
    // Drops whatever was said while the first pass was opened, so the count below is for the drop
    // alone.
    bench.messages.messages.clear();
    const int runs = Runs(*window.window);
    // The three files belong to one and the same pass, and they are refused all the same: it is
    // the number of files that decides.
    QList<QUrl> urls;
    for (const char* name : {"other_64.bmp", "other_65.bmp", "other_66.bmp"})
        urls << QUrl::fromLocalFile(QString::fromStdString((bench.folder / name).string()));
    // Sent to the viewport, the widget that lies under the mouse when a file is dropped on the
    // picture area.
    SendDrop(window->ScrollBox()->viewport(), urls);
    QCOMPARE(bench.messages.messages.size(), std::size_t(1));
    QCOMPARE(bench.messages.messages[0].caption, std::string("Too many files dropped"));
    QCOMPARE(bench.messages.messages[0].text, std::string("You must drop just a single file!"));
    // The refusal comes before any work: no run was started and the shown pass is still the first
    // one.
    QCOMPARE(Runs(*window.window), runs);
    QCOMPARE(window->Workflow().CurrentFile(), first.string());
    (void)second;
}

void MainWindowTest::oneDroppedFileIsProcessedOnTheRemappedTab() {
    TUiBench bench("drop-one");
    const auto pass = WriteUiPass(bench.folder);
    auto window = bench.Window();
    window->show();
    // Goes through the real drag events, where most other tests call DropFiles() directly, so the
    // way from the drop to the pipeline is covered too.
    SendDrop(window->ScrollBox()->viewport(),
             {QUrl::fromLocalFile(QString::fromStdString(pass.string()))});
    QCOMPARE(window->Workflow().CurrentFile(), pass.string());
    QCOMPARE(window->Workflow().CurrentTab(), kTabRemapped);
    QCOMPARE(CountLines(window->Workflow(), "File drop: " + pass.string()), 1);
    QCOMPARE(window->Tabs()->count(), 11);
    QCOMPARE(window->Tabs()->tabText(kTabFalseColour), QString("False-colour"));
}

void MainWindowTest::wheelScrollsAsThePlatformMeansIt() {
    TUiBench bench("wheel");
    // Larger than the view in both directions, so that both bars can move and neither stops at an
    // end before the last step.
    TShownWindow window(bench, WriteUiPass(bench.folder, 2400, 2400));
    QScrollBar* vertical = window->ScrollBox()->verticalScrollBar();
    QScrollBar* horizontal = window->ScrollBox()->horizontalScrollBar();
    vertical->setValue(500);
    horizontal->setValue(500);
    // A notch of 120 moves the picture 120 pixels: 500 becomes 620, and two notches on the
    // viewport then take it to 860.
    SendWheel(window->Picture(), -120, Qt::NoModifier); // one notch down
    QCOMPARE(vertical->value(), 620);
    SendWheel(window->ScrollBox()->viewport(), -240, Qt::NoModifier);
    QCOMPARE(vertical->value(), 860);
    // Shift + wheel down scrolls right, as the platform's own views do.
    SendWheel(window->Picture(), -120, Qt::ShiftModifier);
    QCOMPARE(horizontal->value(), 620);
    QCOMPARE(vertical->value(), 860);
    // Sent to the window itself, the wheel still scrolls the picture: one notch up, 860 - 120 =
    // 740.
    SendWheel(window.window.get(), 120, Qt::NoModifier); // over the window
    QCOMPARE(vertical->value(), 740);
    // A tilt wheel (sideways angles) scrolls sideways: tilted left, left.
    SendScroll(window->Picture(), {120, 0}, {}, Qt::NoModifier);
    // One sideways notch to the left undoes the Shift scroll above, 620 - 120 = 500, and the
    // vertical bar stays where it was.
    QCOMPARE(horizontal->value(), 500);
    QCOMPARE(vertical->value(), 740);
    // A touchpad's two-finger swipe: its pixels, both ways at once.
    SendScroll(window->Picture(), {-30, -45}, {-20, -30}, Qt::NoModifier);
    // The pixels are used and the angle is ignored: 500 + 20 = 520 and 740 + 30 = 770. Scrolling
    // by the angle would have given 530 and 785.
    QCOMPARE(horizontal->value(), 520);
    QCOMPARE(vertical->value(), 770);
    // With Shift, a sideways delta (the platform has turned it already) stays sideways.
    SendScroll(window->Picture(), {-120, 0}, {}, Qt::ShiftModifier);
    // Shift must not turn a delta that is sideways already: 520 + 120 = 640, and the vertical bar
    // does not move.
    QCOMPARE(horizontal->value(), 640);
    QCOMPARE(vertical->value(), 770);
    vertical->setValue(5);
    SendWheel(window->Picture(), 120, Qt::NoModifier); // clamped at the top
    QCOMPARE(vertical->value(), 0);
}

void MainWindowTest::ctrlWheelZoomsAroundTheMouseKeepingTheAspectRatio() {
    TUiBench bench("zoom");
    TShownWindow window(bench, WriteUiPass(bench.folder, 1200, 900));
    QScrollBar* vertical = window->ScrollBox()->verticalScrollBar();
    QScrollBar* horizontal = window->ScrollBox()->horizontalScrollBar();
    // Both bars are moved off zero first, so that a zoom which ignored the scroll position would
    // miss the point under the mouse.
    horizontal->setValue(100);
    vertical->setValue(200);
    QWidget* viewport = window->ScrollBox()->viewport();
    const QPoint mouse(150, 120);
    // With the view scrolled by (100, 200), the mouse at (150, 120) is over image point (250,
    // 320).
    const QPoint imagePoint = mouse + QPoint(100, 200); // natural size: picture = image
    SendWheel(viewport, 120, Qt::ControlModifier, mouse);
    QCOMPARE(window->ViewMode(), TFormKestrava::TViewMode::Zoom);
    const double zoom = window->ZoomFactor();
    // One notch up from natural size is the step 1.5, which makes 1200 by 900 into 1800 by 1350.
    QCOMPARE(zoom, 1.5);
    QCOMPARE(window->Picture()->size(), QSize(1800, 1350));
    // The same image point is under the mouse.
    QCOMPARE(horizontal->value() + mouse.x(), static_cast<int>(imagePoint.x() * zoom));
    QCOMPARE(vertical->value() + mouse.y(), static_cast<int>(imagePoint.y() * zoom));
    // The read-out reports that image point.
    const QPoint onPicture = window->Picture()->mapFrom(viewport, mouse);
    // The read-out divides the zoom out again, 375 / 1.5 = 250 and 480 / 1.5 = 320, so it still
    // names pixels of the image and not of the enlarged picture.
    QVERIFY(window->ReadoutAt(onPicture).endsWith(
        QString("(at X:%1  Y:%2)").arg(imagePoint.x()).arg(imagePoint.y())));
    SendWheel(viewport, -240, Qt::ControlModifier, mouse); // two steps out
    // A single event of two notches takes two steps, from 1.5 by way of 1 to 2/3; 1200 by 900 is
    // then shown as 800 by 600.
    QCOMPARE(window->ZoomFactor(), 2.0 / 3.0);
    QCOMPARE(window->Picture()->size(), QSize(800, 600));
    // A click in a zoomed view goes back to the natural size, not to the fit.
    QTest::mouseClick(window->Picture(), Qt::LeftButton, {}, {2, 2});
    QCOMPARE(window->ViewMode(), TFormKestrava::TViewMode::Natural);
    QCOMPARE(window->Picture()->size(), QSize(1200, 900));
}

void MainWindowTest::zoomedPictureIsPaintedWithoutScalingTheWholeImage() {
    TUiBench bench("zoom-paint");
    TShownWindow window(bench, WriteUiPass(bench.folder, kReceivedPictureWidth, 2000));
    QWidget* viewport = window->ScrollBox()->viewport();
    // Eight steps lead from the natural size to a factor of 16. With the mouse in the corner, the
    // view stays at the top left of the picture or near it.
    for (int notch = 0; notch < 8; ++notch)
        SendWheel(viewport, 120, Qt::ControlModifier, {0, 0});
    QCOMPARE(window->ZoomFactor(), 16.0);
    QCOMPARE(window->Picture()->size(), QSize(kReceivedPictureWidth * 16, 2000 * 16));
    // A whole-image scaled copy would be 25088 x 32000 pixels: painting the
    // view must only scale the part it shows.
    const QImage shown = viewport->grab().toImage();
    const QPoint at(40, 100);
    const QPoint onPicture = window->Picture()->mapFrom(viewport, at);
    // At a factor of 16 an image pixel covers a square of 16 by 16, so dividing the place in the
    // picture gives the pixel whose colour must be painted there.
    const QPoint pixel(onPicture.x() / 16, onPicture.y() / 16);
    const QColor colour = shown.pixelColor(at);
    // Remapped red is channel 68 at (x + 2, y - 4), the default infrared
    // offsets: 100 + x + y - 2; green 65: y; blue 64: x.
    QCOMPARE(colour.red(), (100 + pixel.x() + pixel.y() - 2) % 256);
    QCOMPARE(colour.green(), pixel.y() % 200);
    QCOMPARE(colour.blue(), pixel.x() % 200);
}

void MainWindowTest::setupDoneRerunsThePipeline() {
    TUiBench bench("setup-done");
    TShownWindow window(bench, WriteUiPass(bench.folder));
    const int runs = Runs(*window.window);
    // Queued before the trigger, because the Setup window holds the trigger until it is closed.
    // The click is made from inside its event loop.
    QTimer::singleShot(0, window->Setup(), [&] {
        QTest::mouseClick(window->Setup()->findChild<QPushButton*>("ButtonDone"), Qt::LeftButton);
    });
    window->Action("MenuSetup")->trigger();
    // Nothing was changed in Setup, and Done still runs the pipeline once.
    QCOMPARE(Runs(*window.window), runs + 1);
    QVERIFY(window->isVisible());
    // The popup's Setup ... does the same.
    QTimer::singleShot(0, window->Setup(), [&] { window->Setup()->DoneClick(); });
    window->Action("PopupSetup")->trigger();
    QCOMPARE(Runs(*window.window), runs + 2);
}

void MainWindowTest::openDialogProcessesTheChosenFileOnTheRgb122Tab() {
    TUiBench bench("open");
    const auto pass = WriteUiPass(bench.folder);
    TUiDialogs dialogs;
    // Stands in for the file dialog and answers with the pass at once, so no dialog has to be
    // worked by the test.
    dialogs.openFile = [&](QWidget*, const QString&) {
        return QString::fromStdString(pass.string());
    };
    // Built directly and not by bench.Window(), so that the replaced dialogs can be handed in.
    TFormKestrava window(bench.environment, {}, dialogs);
    window.show();
    window.Action("MenuOpen")->trigger();
    QCOMPARE(window.Workflow().CurrentFile(), pass.string());
    // A pass opened from the menu is shown on the RGB-122 tab, whereas a dropped one comes up on
    // Remapped.
    QCOMPARE(window.Workflow().CurrentTab(), kTabRgb122);
    QCOMPARE(CountLines(window.Workflow(), "Menu File|Open: " + pass.string()), 1);
}

void MainWindowTest::openFolderProcessesThePassFolderChosen() {
    TUiBench bench("open-folder");
    // The pass gets a folder of its own, so the folder chosen below holds just this one.
    std::filesystem::create_directories(bench.folder / "pass");
    const auto pass = WriteUiPass(bench.folder / "pass");
    const QString folder = QString::fromStdString(pass.parent_path().string());
    TUiDialogs dialogs;
    dialogs.chooseFolder = [&](QWidget*, const QString&, const QString&) { return folder; };
    TFormKestrava window(bench.environment, {}, dialogs);
    window.show();
    window.Action("MenuOpenFolder")->trigger();
    // The log names the folder as it was chosen; finding the pass inside it is left to the
    // workflow, and the successful run below shows that it did.
    QCOMPARE(CountLines(window.Workflow(), "Menu File|Open folder: " + folder.toStdString()), 1);
    QVERIFY(window.Workflow().LastRunSucceeded());
    QCOMPARE(window.Workflow().CurrentTab(), kTabRgb122);
}

void MainWindowTest::boundariesWithoutElementSetsAreOneNoticeAPassWithoutABox() {
    TUiBench bench("boundaries");
    TShownWindow window(bench, WriteUiPass(bench.folder));
    // The whole test rests on this: with element sets present there would be nothing to give
    // notice of.
    QVERIFY(!window->Workflow().KeplerDataFound());
    bench.messages.messages.clear();
    const int runs = Runs(*window.window);
    // The folder searched, the satellite and the setting, on one line.
    const std::string said = NoticeLine(
        kNoKeplersCaption, NoKeplersText(window->Workflow().KeplerFolder(), "METEOR-M2 3 (57166)"));
    QVERIFY2(said.ends_with("(setting KeplerPath)"), said.c_str());
    // Said once at start-up.
    QCOMPARE(CountLines(window->Workflow(), "Notice: " + said), 1);
    // Boundaries are off without element sets, so this turns them on, and the change brings one
    // run.
    window->Action("PopupBoundaries")->trigger();
    QVERIFY(window->Workflow().ShowBoundaries());
    QVERIFY(window->Action("PopupBoundaries")->isChecked());
    QCOMPARE(Runs(*window.window), runs + 1);
    // Each re-run meets the same missing elements: nothing new is said.
    window->Action("PopupSharpening0")->trigger();
    window->Action("PopupSharpening1")->trigger();
    QCOMPARE(Runs(*window.window), runs + 3);
    // Shows the text of a box that should not have come up, which says more than a failed count.
    for (const auto& box : bench.messages.messages)
        QFAIL(box.text.c_str());
    QVERIFY(window->NoticeLabel()->text().startsWith(QString::fromStdString(said)));
    // One notice from start-up and one more for this pass, though three runs have met the missing
    // elements since.
    QCOMPARE(CountLines(window->Workflow(), "Notice: " + said), 2);
    const int notices = CountLines(window->Workflow(), "Notice: ");
    QVERIFY(notices >= 1);
    // Another pass: its notices are said again, once.
    window->DropFiles({QString::fromStdString(WriteUiPass(bench.folder, 30, 20, "other").string())});
    window->Action("PopupSharpening0")->trigger();
    QVERIFY(CountLines(window->Workflow(), "Notice: ") > notices);
    QVERIFY(bench.messages.messages.empty());

    // A run on the worker thread hands its notices on as notices.
    bench.store.WriteInteger(kKey, "ShowBoundaries", 1);
    auto background = bench.Window();
    background->RunInBackground();
    background->show();
    background->DropFiles({QString::fromStdString(WriteUiPass(bench.folder).string())});
    // The notice arises on the worker thread, so the label can be checked only when the run has
    // ended and its result has been handed over.
    QVERIFY(background->WaitForRun());
    QVERIFY(!background->NoticeLabel()->text().isEmpty());
    QVERIFY(CountLines(background->Workflow(), "Notice: Kestrava: ") >= 1);
    for (const auto& box : bench.messages.messages)
        QFAIL(box.text.c_str());
}

void MainWindowTest::escapeInAMenuOrDialogLeavesTheWindowOpen_data() {
    QTest::addColumn<QString>("over");
    for (const char* over : {"popup menu", "File menu", "message box", "Setup"})
        QTest::newRow(over) << QString(over);
}

void MainWindowTest::escapeInAMenuOrDialogLeavesTheWindowOpen() {
    QFETCH(QString, over);
    TUiBench bench("escape-over");
    TShownWindow window(bench, WriteUiPass(bench.folder));
    // Escape goes down on what is open; once that has closed, the key comes
    // up on the window's focus widget, as on a real desktop.
    const auto escapeOn = [&](QWidget* target) {
        QTest::keyPress(target, Qt::Key_Escape);
        QTest::keyRelease(window->Picture(), Qt::Key_Escape);
    };
    // Stays null for Setup, which is modal and has to be driven from inside its own event loop in
    // the last branch.
    QWidget* open = nullptr;
    if (over == "popup menu") {
        window->ShowPopupMenu({4, 4}, false);
        open = window->PopupMenu();
    } else if (over == "File menu") {
        // Takes the first menu of the menu bar and opens it with popup(), which returns at once
        // where exec() would wait.
        QMenu* file = window->menuBar()->actions().front()->menu();
        file->popup(window->mapToGlobal(QPoint(10, 10)));
        open = file;
    } else if (over == "message box") {
        auto* box = new QMessageBox(QMessageBox::Information,
                                    "Kestrava",
                                    "A message",
                                    QMessageBox::Ok,
                                    window.window.get());
        // The box frees itself after closing by way of deleteLater(), so the pointer can still be
        // asked for isVisible() right after the key.
        box->setAttribute(Qt::WA_DeleteOnClose);
        // open() makes the box modal to the window but does not wait for an answer, so the test
        // can go on to send the key.
        box->open();
        open = box;
    }
    if (open) {
        QVERIFY(open->isVisible());
        escapeOn(open);
        QVERIFY(!open->isVisible());
    } else {
        const int runs = Runs(*window.window);
        // Both halves of the key are sent while Setup runs its loop, with the release going to the
        // main window's picture. If that release closed the window, the checks after the branches
        // would see it.
        QTimer::singleShot(0, window->Setup(), [&] { escapeOn(window->Setup()); });
        window->Action("MenuSetup")->trigger();
        QVERIFY(!window->Setup()->isVisible());
        QCOMPARE(Runs(*window.window), runs + 1); // ended as Done ends it
    }
    // Gives a close that was queued by mistake the chance to happen before the window is checked.
    QCoreApplication::processEvents();
    QVERIFY(window->isVisible());
    // No file means the window did not go through closing behind the scenes, since that saves the
    // products.
    QVERIFY(!fs::exists(bench.folder / "pass_64.remapped.bmp"));
    // The window's own Escape still closes it.
    QTest::keyClick(window->Picture(), Qt::Key_Escape);
    QVERIFY(!window->isVisible());
}

void MainWindowTest::zoomStepsFromTheScaleShown() {
    TUiBench bench("zoom-steps");
    // 1568 / 6 is not a whole number: a scale read back from the picture's
    // width is a little below the step it was set to.
    TShownWindow window(bench, WriteUiPass(bench.folder, kReceivedPictureWidth, 300));
    QWidget* viewport = window->ScrollBox()->viewport();
    for (int notch = 0; notch < 5; ++notch)
        SendWheel(viewport, -120, Qt::ControlModifier, {10, 10});
    // The picture is 261 pixels wide here, and 261 / 1568 = 0.16645 lies just below 1/6 = 0.16667.
    // A step up reckoned from that width would land on 1/6 again instead of on 1/4.
    QCOMPARE(window->ZoomFactor(), 1.0 / 6);
    SendWheel(viewport, 120, Qt::ControlModifier, {10, 10});
    QCOMPARE(window->ZoomFactor(), 1.0 / 4);
    // 1568 / 4 is exactly 392, so the size is free of rounding at this step.
    QCOMPARE(window->Picture()->width(), 392);
    // The keys: Ctrl + plus, Ctrl + minus, Ctrl + 0.
    QTest::keyClick(window.window.get(), Qt::Key_Plus, Qt::ControlModifier);
    QCOMPARE(window->ZoomFactor(), 1.0 / 3);
    QTest::keyClick(window.window.get(), Qt::Key_Minus, Qt::ControlModifier);
    QTest::keyClick(window.window.get(), Qt::Key_Minus, Qt::ControlModifier);
    // Two steps down from 1/3 go by way of 1/4, so the keys use the same steps as the wheel.
    QCOMPARE(window->ZoomFactor(), 1.0 / 6);
    QTest::keyClick(window.window.get(), Qt::Key_0, Qt::ControlModifier);
    QCOMPARE(window->ViewMode(), TFormKestrava::TViewMode::Natural);
    QCOMPARE(window->Picture()->width(), kReceivedPictureWidth);
    // From fit to window, one step up is the step above the fitted scale.
    QTest::mouseClick(window->Picture(), Qt::LeftButton, {}, {2, 2});
    // The fitted scale depends on the size of the window and is seldom one of the steps, so the
    // result is only held between this scale and the natural size.
    const double fitted = window->ZoomFactor();
    QVERIFY(fitted < 1.0);
    SendWheel(viewport, 120, Qt::ControlModifier, {10, 10});
    QVERIFY2(window->ZoomFactor() > fitted && window->ZoomFactor() <= 1.0,
             qPrintable(QString("%1 from %2").arg(window->ZoomFactor()).arg(fitted)));
}

void MainWindowTest::dragPansAndAClickStillFits() {
    TUiBench bench("drag");
    TShownWindow window(bench, WriteUiPass(bench.folder, 2400, 2400));
    QScrollBar* vertical = window->ScrollBox()->verticalScrollBar();
    QScrollBar* horizontal = window->ScrollBox()->horizontalScrollBar();
    horizontal->setValue(300);
    vertical->setValue(400);
    QWidget* picture = window->Picture();
    // The press is given in the picture's own coordinates: with the bars at 300 and 400, the point
    // (200, 200) of the view is (500, 600) of the picture.
    const QPoint from = picture->mapFrom(window->ScrollBox()->viewport(), QPoint(200, 200));
    QTest::mousePress(picture, Qt::LeftButton, {}, from);
    // The picture moves under the mouse while it is dragged: positions are
    // the picture's at each step.
    QMouseEvent move(QEvent::MouseMove,
                     QPointF(from - QPoint(40, 60)),
                     QPointF(picture->mapToGlobal(from - QPoint(40, 60))),
                     Qt::NoButton,
                     Qt::LeftButton,
                     Qt::NoModifier);
    // Moving the mouse 40 to the left and 60 up pulls the picture along, so the bars grow by the
    // same amounts: 300 + 40 = 340 and 400 + 60 = 460.
    QApplication::sendEvent(picture, &move);
    QCOMPARE(horizontal->value(), 340);
    QCOMPARE(vertical->value(), 460);
    // The picture has moved in the meantime, so the release is worked out again from the screen
    // position. In the picture's coordinates it is back at the point of the press, so the two ends
    // alone do not show that this was a drag.
    QTest::mouseRelease(
        picture, Qt::LeftButton, {}, picture->mapFromGlobal(move.globalPosition().toPoint()));
    QCOMPARE(window->ViewMode(), TFormKestrava::TViewMode::Natural); // a drag is no click
    QCOMPARE(picture->cursor().shape(), Qt::CrossCursor);
    // The same press without a move between has to count as a click again, so nothing of the drag
    // may be left over.
    QTest::mouseClick(picture, Qt::LeftButton, {}, from);
    QCOMPARE(window->ViewMode(), TFormKestrava::TViewMode::Fit);
}

void MainWindowTest::tabsOfProductsThePassHasNotAreHiddenAndSkipped() {
    // A winter pass (64, 65, 67): no Thermal nor False-colour, which need 68.
    TUiBench bench("winter-tabs");
    // The channels are written one by one to leave out 68. They share the base name and the
    // recording time, so that they make up one pass, and c64 is the file that gets dropped.
    const auto c64 = WriteChannel(bench.folder,
                                  "pass",
                                  64,
                                  MakeChannel(48, 36, [](int x, int) { return 20 + x; }),
                                  "10:12:33.500");
    WriteChannel(bench.folder,
                 "pass",
                 65,
                 MakeChannel(48, 36, [](int, int y) { return 30 + y; }),
                 "10:12:33.500");
    WriteChannel(bench.folder,
                 "pass",
                 67,
                 MakeChannel(48, 36, [](int x, int y) { return 90 + x + y; }),
                 "10:12:33.500");
    TShownWindow window(bench, c64);
    QTabBar* tabs = window->Tabs();
    // The tabs are hidden and not taken out, so there are still eleven and the index of a tab
    // stays the number of its product.
    QCOMPARE(tabs->count(), 11);
    for (int tab = 0; tab < tabs->count(); ++tab)
        QCOMPARE(tabs->isTabVisible(tab), tab != kTabThermal && tab != kTabFalseColour);
    tabs->setCurrentIndex(kTabInfrared);
    // From Infrared the next visible tab is Day/Night, as Thermal and False-colour lie between
    // them. The way back has to skip the same two.
    QTest::keyClick(window->Picture(), Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(window->Workflow().CurrentTab(), kTabDayNight);
    QTest::keyClick(window->Picture(), Qt::Key_PageUp, Qt::ControlModifier);
    QCOMPARE(window->Workflow().CurrentTab(), kTabInfrared);
}

void MainWindowTest::keysSwitchTabsOpenQuitAndHelp() {
    TUiBench bench("keys");
    const auto pass = WriteUiPass(bench.folder);
    int asked = 0;
    TUiDialogs dialogs;
    // Counts the calls and answers with an empty path, as a cancelled dialog does, so Ctrl + O
    // leaves the pass as it is.
    dialogs.openFile = [&](QWidget*, const QString&) {
        ++asked;
        return QString();
    };
    TFormKestrava window(bench.environment, {}, dialogs);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.DropFiles({QString::fromStdString(pass.string())});
    QCOMPARE(window.Workflow().CurrentTab(), kTabRemapped);
    // Keys go to the picture, which shows that the shortcuts hold for the whole window and not
    // just for the tab bar.
    const auto key = [&](Qt::Key k, Qt::KeyboardModifiers modifiers) {
        QTest::keyClick(window.Picture(), k, modifiers);
    };
    key(Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(window.Workflow().CurrentTab(), kTabRgb122);
    key(Qt::Key_PageDown, Qt::ControlModifier);
    QCOMPARE(window.Workflow().CurrentTab(), kTabRgb123);
    key(Qt::Key_PageUp, Qt::ControlModifier);
    // Qt reports Shift + Tab as the key Backtab, with Shift still among the modifiers. Together
    // with the PageUp before it, this goes from RGB-123 back to Remapped.
    key(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(window.Workflow().CurrentTab(), kTabRemapped);
    // The first PageUp reaches Source, the first tab, and the second goes round to the end.
    key(Qt::Key_PageUp, Qt::ControlModifier);
    key(Qt::Key_PageUp, Qt::ControlModifier); // from the first to the last
    QCOMPARE(window.Workflow().CurrentTab(), kTabDayNight);
    // The workflow and the tab bar must agree, or the picture shown would not belong to the tab
    // that is marked.
    QCOMPARE(window.Tabs()->currentIndex(), kTabDayNight);
    key(Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(asked, 1);
    bench.messages.messages.clear();
    key(Qt::Key_F1, Qt::NoModifier);
    QCOMPARE(bench.messages.messages.size(), std::size_t(1));
    QCOMPARE(bench.messages.messages[0].caption, std::string("Kestrava - Keys and mouse"));
    QVERIFY(bench.messages.messages[0].text.find("Ctrl + Tab") != std::string::npos);
    key(Qt::Key_Q, Qt::ControlModifier);
    QVERIFY(!window.isVisible());
}

void MainWindowTest::boundariesAreOnAtFirstWhenThereAreElementSets() {
    TUiBench bench("boundaries-default");
    const fs::path keps = bench.folder / "keps";
    fs::create_directories(keps);
    // Both benches look in this one folder, which is still empty while the first start is tried.
    bench.store.WriteString(kKey, "KeplerPath", keps.string());
    {
        // A first start without element sets: off.
        TUiBench empty("boundaries-default-none");
        // The first start has a store of its own, so nothing that window stores can decide the
        // starts on the other bench.
        empty.store.WriteString(kKey, "KeplerPath", keps.string());
        QVERIFY(!empty.Window()->Workflow().ShowBoundaries());
    }
    // The element sets arrive only now, after the start that had to do without them.
    fs::copy_file(fs::path(KESTRAVA_SOURCE_DIR) / "tests/data/orbit/reference_sets.tle",
                  keps / "weather.txt");
    {
        auto window = bench.Window();
        QVERIFY(window->Workflow().KeplerDataFound());
        QVERIFY(window->Workflow().ShowBoundaries());
        QVERIFY(window->Action("PopupBoundaries")->isChecked());
        window->Action("PopupBoundaries")->trigger(); // the user turns them off
    }
    // The element sets are still there, so it is the stored choice that keeps the boundaries off
    // and not the rule for a first start.
    QVERIFY(!bench.Window()->Workflow().ShowBoundaries()); // and the choice stands
}

void MainWindowTest::placeFolderAndRecentPassesAreRememberedForTheNextStart() {
    TUiBench bench("remembered");
    const fs::path folder = bench.folder / "passes";
    fs::create_directories(folder);
    std::vector<fs::path> passes;
    // Twelve passes, two more than the list holds, so that the oldest have to drop out.
    for (int i = 0; i < 12; ++i)
        passes.push_back(WriteUiPass(folder, 16, 12, "pass" + std::to_string(i)));
    // A value that cannot be a folder, so that an empty start folder is told apart from a dialog
    // that was not asked for at all.
    QString openedIn = "(not asked)";
    TUiDialogs dialogs;
    dialogs.openFile = [&](QWidget*, const QString& start) {
        openedIn = start;
        return QString();
    };
    {
        TFormKestrava window(bench.environment, {}, dialogs);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.Action("MenuOpen")->trigger();
        // Empty means that the dialog was asked without a folder to start in.
        QVERIFY(openedIn.isEmpty()); // nothing remembered yet
        for (const auto& pass : passes)
            window.DropFiles({QString::fromStdString(pass.string())});
        window.showNormal();
        // A place and size of the window's own; the wait after it lets the change take effect
        // before the window is closed.
        window.setGeometry(60, 70, 820, 610);
        QTRY_COMPARE(window.size(), QSize(820, 610));
        window.close();
    }
    TFormKestrava window(bench.environment, {}, dialogs);
    // Checked before show(), so the size comes back while the window is being built.
    QCOMPARE(window.size(), QSize(820, 610));
    window.show();
    window.Action("MenuOpen")->trigger();
    // The folder is that of the passes dropped in the first window, so a drop is remembered as
    // well as a file chosen in the dialog.
    QCOMPARE(openedIn.toStdString(), folder.string());
    // The ten newest, newest first.
    emit window.RecentMenu()->aboutToShow();
    QStringList shown;
    // The menu holds more than passes, so the items are picked by their object names, without the
    // one that clears the list. The tool tip carries the full path.
    for (QAction* item : window.RecentMenu()->actions())
        if (item->objectName().startsWith("MenuRecent") && item->objectName() != "MenuRecentClear")
            shown << item->toolTip();
    QCOMPARE(shown.size(), 10);
    QCOMPARE(shown.front().toStdString(), passes[11].string());
    // Of passes 0 to 11 the list keeps 11 down to 2; the two oldest have gone.
    QCOMPARE(shown.back().toStdString(), passes[2].string());
    // The numbers start at 0, so with 11, 10, 9, 8 at the top this is pass 8. Opening it moves it
    // to the front, which changes what the same item means afterwards.
    window.Action("MenuRecent3")->trigger();
    QCOMPARE(window.Workflow().CurrentFile(), passes[8].string());
    // A pass that has gone is said, and leaves the list.
    fs::remove(passes[9]);
    // The items are renewed on this signal, which a menu sends just before it opens. The test
    // sends it itself and needs no open menu.
    emit window.RecentMenu()->aboutToShow();
    bench.messages.messages.clear();
    window.Action("MenuRecent3")->trigger(); // the list is 8, 11, 10, 9, 7 ...
    QCOMPARE(bench.messages.messages.size(), std::size_t(1));
    emit window.RecentMenu()->aboutToShow();
    // Nine passes are left after the missing one was dropped, so the numbers run from 0 to 8.
    QVERIFY(window.Action("MenuRecent8"));
    QVERIFY(!window.Action("MenuRecent9"));
}

void MainWindowTest::everyTabShowsItsWholeCaptionAtTheFirstSize() {
    TUiBench bench("tabs-fit");
    TShownWindow window(bench, WriteUiPass(bench.folder));
    window->showNormal();
    // The window starts maximized, which would hide a lack of room, so the captions are checked at
    // the size it has when it is not.
    window->resize(TFormKestrava::kFirstSize);
    QTRY_COMPARE(window->size(), TFormKestrava::kFirstSize);
    QTabBar* tabs = window->Tabs();
    QCOMPARE(tabs->count(), kProductCount);
    const QFontMetrics metrics(tabs->font());
    for (int i = 0; i < tabs->count(); ++i) {
        const QRect rect = tabs->tabRect(i);
        // The right edge lies within the bar, so the tab can be seen without scrolling the bar.
        QVERIFY2(rect.right() < tabs->width(), qPrintable(tabs->tabText(i)));
        // A tab that is wider than its text, measured in the bar's own font, has no need to
        // shorten the caption.
        QVERIFY2(rect.width() > metrics.horizontalAdvance(tabs->tabText(i)),
                 qPrintable(tabs->tabText(i)));
    }
    // Narrower, the captions are shortened but every tab stays in sight.
    window->resize(600, 480);
    // The platform or the layout may not give exactly 600, so any width below 700 will do.
    QTRY_VERIFY(window->width() < 700);
    QVERIFY(tabs->tabRect(tabs->count() - 1).right() < tabs->width());
}

void MainWindowTest::fileSaveAndExportSayHowManyProductsWentWhere() {
    TUiBench bench("save");
    // Two products in the list make the number in the message certain.
    bench.store.WriteString(kKey, "SaveImageList", "Remapped,RGB-122");
    const fs::path exported = bench.folder / "exported";
    fs::create_directories(exported);
    TUiDialogs dialogs;
    QString title;
    // Stands in for the folder dialog and keeps the caption it was given, so that an export which
    // did not ask at all would be noticed.
    dialogs.chooseFolder = [&](QWidget*, const QString&, const QString& caption) {
        title = caption;
        return QString::fromStdString(exported.string());
    };
    TFormKestrava window(bench.environment, {}, dialogs);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.DropFiles({QString::fromStdString(WriteUiPass(bench.folder).string())});
    // Opening alone has written nothing, so the files found below come from Ctrl + S.
    QVERIFY(!fs::exists(bench.folder / "pass_64.remapped.bmp"));
    QTest::keyClick(window.Picture(), Qt::Key_S, Qt::ControlModifier);
    QVERIFY(fs::exists(bench.folder / "pass_64.remapped.bmp"));
    QVERIFY(fs::exists(bench.folder / "pass_64.RGB122.bmp"));
    const std::string said = "Saved 2 products to " + bench.folder.string();
    QCOMPARE(window.statusBar()->currentMessage().toStdString(), said);
    // The message stands in the log as well, where it outlasts the status bar.
    QCOMPARE(CountLines(window.Workflow(), said), 1);

    window.Action("MenuExport")->trigger();
    QVERIFY(!title.isEmpty());
    // The export writes the same list of products under the same names, just in the folder that
    // was chosen.
    QVERIFY(fs::exists(exported / "pass_64.remapped.bmp"));
    QVERIFY(fs::exists(exported / "pass_64.RGB122.bmp"));
    QCOMPARE(window.statusBar()->currentMessage().toStdString(),
             "Saved 2 products to " + exported.string());
    QVERIFY(window.isVisible());
}

// The status bar said "Saved 1 product" and nothing of a map that could
// not be made or a pass that could not be located for its GeoTIFF.
void MainWindowTest::fileSaveSaysTheMapsAndGeoreferenceItCouldNotMake() {
    TUiBench bench("save-maps-said");
    const fs::path pass = SimulatedLocatedPass(bench, 600);
    QVERIFY(!pass.empty());
    // A single product, so the message has to use the singular.
    bench.store.WriteString(kKey, "SaveImageList", "RGB-122");
    bench.store.WriteString(kKey, "MapProducts", "mercator");
    // The area lies south of the equator, far from a pass over Europe, so the product itself can
    // be saved but the maps cannot be made.
    bench.store.WriteString(kKey, "MapArea", "-40 -30 100 110");
    {
        // The block ends the first window before the settings for the second are written.
        TShownWindow window(bench, pass);
        QTest::keyClick(window->Picture(), Qt::Key_S, Qt::ControlModifier);
        const QString said = window->statusBar()->currentMessage();
        QVERIFY2(said.startsWith("Saved 1 product to "), qPrintable(said));
        QVERIFY2(
            said.contains("; not saved: the mercator maps: the pass does not cover the map area"),
            qPrintable(said));
    }
    // Not located (no element set): said too.
    bench.store.WriteString(kKey, "KeplerPath", (bench.folder / "none").string() + "/");
    // With no area set, the message of the first part cannot arise, and what remains is the pass
    // that could not be located.
    bench.store.WriteString(kKey, "MapArea", "");
    TShownWindow window(bench, pass);
    QTest::keyClick(window->Picture(), Qt::Key_S, Qt::ControlModifier);
    const QString said = window->statusBar()->currentMessage();
    QVERIFY2(said.contains("; no georeference or maps: the pass could not be located"),
             qPrintable(said));
}

void MainWindowTest::theSetupsOutputFolderIsWhereTheWindowSaves() {
    TUiBench bench("save-setup-folder");
    bench.store.WriteString(kKey, "SaveImageList", "Remapped");
    const fs::path out = bench.folder / "out";
    fs::create_directories(out);
    TShownWindow window(bench, WriteUiPass(bench.folder));
    // Queued before the menu item is triggered, since the field can be filled in only while the
    // modal Setup window is open.
    QTimer::singleShot(0, window->Setup(), [&] {
        auto* edit = window->Setup()->findChild<QLineEdit*>("OutputFolder");
        QVERIFY(edit);
        edit->setText(QString::fromStdString(out.string()));
        window->Setup()->DoneClick();
    });
    window->Action("MenuSetup")->trigger();
    window->Action("MenuExit")->trigger();
    QVERIFY(!window->isVisible());
    // The new folder is in force for the pass already shown; the folder of the pass itself gets
    // nothing.
    QVERIFY(fs::exists(out / "pass_64.remapped.bmp"));
    QVERIFY(!fs::exists(bench.folder / "pass_64.remapped.bmp"));
    QCOMPARE(CountLines(window->Workflow(), "Saved 1 product to " + out.string()), 1);
    // The window goes first, so that anything it stores while being destroyed is there to read.
    // The log belongs to its workflow and therefore had to be checked before this.
    window.window.reset();
    QCOMPARE(bench.store.ReadString(kKey, "OutputFolder"), std::optional(out.string()));
}

void MainWindowTest::openingAnotherPassSavesTheShownOneFirst_data() {
    QTest::addColumn<bool>("saveOnClose");
    QTest::newRow("saving on close") << true;
    QTest::newRow("not saving on close") << false;
}

void MainWindowTest::openingAnotherPassSavesTheShownOneFirst() {
    QFETCH(bool, saveOnClose);
    TUiBench bench("save-before-open");
    bench.store.WriteString(kKey, "SaveImageList", "Remapped");
    // One switch governs both cases: the saving on closing and the saving before another pass
    // takes the place of the shown one.
    bench.store.WriteInteger(kKey, "SaveOnClose", saveOnClose ? 1 : 0);
    const auto first = WriteUiPass(bench.folder, 20, 16, "first");
    const auto second = WriteUiPass(bench.folder, 20, 16, "second");
    TShownWindow window(bench, first);
    window->DropFiles({QString::fromStdString(second.string())});
    QCOMPARE(window->Workflow().CurrentFile(), second.string());
    // Written by the drop of the second pass. The second one has no file yet, because it is saved
    // only when it is left or the window closes.
    QCOMPARE(fs::exists(bench.folder / "first_64.remapped.bmp"), saveOnClose);
    QVERIFY(!fs::exists(bench.folder / "second_64.remapped.bmp"));
    window->close();
    QVERIFY(!window->isVisible());
    QCOMPARE(fs::exists(bench.folder / "second_64.remapped.bmp"), saveOnClose);
}

// What the save window shows each time it is painted.
class TPaintWatch : public QObject {
public:
    QStringList shown;
    // Reads the labels at the moment of painting, because a text set and replaced between two
    // paints was not on the screen. Returning false lets the event go on, so the widget is still
    // painted. The cast holds as long as the filter is put on widgets only.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            for (auto* label : static_cast<QWidget*>(watched)->findChildren<QLabel*>())
                shown << label->text();
        return false;
    }
};

void MainWindowTest::theSaveWindowNamesEachFileAsItIsWritten() {
    TUiBench bench("save-progress");
    bench.store.WriteString(kKey, "SaveImageList", "Remapped,RGB-122,Vegetation");
    TShownWindow window(bench, WriteUiPass(bench.folder, 300, 200));
    auto* progress = window->findChild<QDialog*>("FormClosing");
    QVERIFY(progress);
    TPaintWatch watch;
    // A filter sees the events of just the object it is installed on, and each widget gets its own
    // paint events, so the dialog and its children are all watched.
    progress->installEventFilter(&watch);
    for (auto* child : progress->findChildren<QWidget*>())
        child->installEventFilter(&watch);
    window->Action("MenuSave")->trigger();
    // The progress window is gone when the save returns, so what it showed can be known only from
    // the watch.
    QVERIFY(!progress->isVisible());
    for (const char* file : {"pass_64.remapped.bmp", "pass_64.RGB122.bmp"}) {
        bool named = false;
        for (const QString& text : watch.shown)
            named = named || text.contains(file);
        // A failure lists the texts that were painted, which shows whether the name was missing or
        // just worded in another way.
        QVERIFY2(named, qPrintable(watch.shown.join(" | ")));
    }
}

void MainWindowTest::theWindowIsPaintedWhileGeoTiffsAreWritten() {
    TUiBench bench("save-geotiff");
    const fs::path pass = SimulatedLocatedPass(bench, 1200);
    QVERIFY(!pass.empty());
    // Both settings have to be stored before the window is built. With two products in the list,
    // two GeoTIFFs are expected further down.
    bench.store.WriteInteger(kKey, "GeoTiff", 1);
    bench.store.WriteString(kKey, "SaveImageList", "Remapped,RGB-122");
    TShownWindow window(bench, pass);
    // A pass that is not located gets no georeference, so without this the test would measure a
    // save that makes no GeoTIFFs.
    QVERIFY(window->Workflow().Located());
    // A 2 ms timer stands for the painting: how long is the longest time it
    // gets no turn while the products and their GeoTIFFs are written?
    qint64 longest = 0;
    int turns = 0;
    QElapsedTimer sinceTurn, whole;
    QTimer timer;
    timer.setInterval(2);
    // Each turn measures the time since the last one. The timer fires on this thread, so it gets a
    // turn only when the save lets the event loop run.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++turns;
        longest = std::max(longest, sinceTurn.restart());
    });
    timer.start();
    sinceTurn.start();
    whole.start();
    // The save is finished when the trigger returns, so the time taken next covers all of it.
    window->Action("MenuSave")->trigger();
    const qint64 took = whole.elapsed();
    timer.stop();
    int tiffs = 0;
    for (const auto& entry : fs::directory_iterator(bench.folder / "pass"))
        tiffs += entry.path().extension() == ".tif";
    QCOMPARE(tiffs, 2);
    qInfo(
        "save of 2 products with GeoTIFFs: %lld ms, %d turns of a 2 ms timer, longest gap %lld ms",
        static_cast<long long>(took),
        turns,
        static_cast<long long>(longest));
    // The gap is held against the whole save and not against a fixed time, so a slow machine does
    // not fail: a save of 400 ms allows a gap of just under 100 ms.
    QVERIFY2(longest * 4 < took, qPrintable(QString("%1 of %2 ms").arg(longest).arg(took)));
}

// Five ways to fail, each on the window's thread and on the worker, make ten rows. A missing file
// is not tried with the dialog.
void MainWindowTest::everyFailureToOpenAPassIsAMessageInTheWindow_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("truncated");
    QTest::addColumn<bool>("background");
    for (const bool background : {false, true}) {
        const char* where = background ? ", worker thread" : "";
        QTest::addRow("missing, command line%s", where) << "command line" << false << background;
        QTest::addRow("truncated, command line%s", where) << "command line" << true << background;
        QTest::addRow("missing, dropped%s", where) << "drop" << false << background;
        QTest::addRow("truncated, dropped%s", where) << "drop" << true << background;
        QTest::addRow("truncated, File|Open%s", where) << "open" << true << background;
    }
}

void MainWindowTest::everyFailureToOpenAPassIsAMessageInTheWindow() {
    QFETCH(QString, how);
    QFETCH(bool, truncated);
    QFETCH(bool, background);
    TUiBench bench("open-failure");
    // No file of this name is written, which is the missing case; the truncated one replaces the
    // path with that of a real pass cut in half.
    fs::path pass = bench.folder / "gone_64.bmp";
    if (truncated) {
        pass = WriteUiPass(bench.folder, 48, 36, "cut");
        fs::resize_file(pass, fs::file_size(pass) / 2);
    }
    const QString path = QString::fromStdString(pass.string());
    TUiDialogs dialogs;
    dialogs.openFile = [&](QWidget*, const QString&) { return path; };
    std::vector<std::string> parameters;
    if (how == "command line") parameters.push_back(pass.string());
    TFormKestrava window(bench.environment, ParseCommandLine(parameters).options, dialogs);
    // Has to come before the pass is opened, as it decides the thread the run takes place on.
    if (background) window.RunInBackground();
    window.show();
    // Removes what was said at start-up. A pass from the command line waits for the start timer,
    // so its message is not lost here.
    bench.messages.messages.clear();
    // The command line is acted on by the timer, so this way has to wait for the message; the
    // other two start at once.
    if (how == "command line")
        QTRY_VERIFY_WITH_TIMEOUT(!bench.messages.messages.empty(), 5000);
    else if (how == "drop")
        window.DropFiles({path});
    else
        window.Action("MenuOpen")->trigger();
    // True also when the run took place on the window's thread and there is nothing left to wait
    // for, so both kinds of row can share the line.
    QVERIFY(window.WaitForRun());
    QCOMPARE(bench.messages.messages.size(), std::size_t(1));
    const auto& message = bench.messages.messages[0];
    QCOMPARE(message.caption, std::string("Kestrava - Cannot open the pass"));
    QVERIFY2(message.text.find(pass.string()) != std::string::npos, message.text.c_str());
    // The path alone is not enough: at least 31 more characters must stand beside it.
    QVERIFY(message.text.size() > pass.string().size() + 30); // and why
    QCOMPARE(CountLines(window.Workflow(), "Cannot open " + pass.string() + ": "), 1);
    QVERIFY(window.isVisible());
}

void MainWindowTest::escapeClosesTheWindowAndSaves() {
    TUiBench bench("escape");
    TShownWindow window(bench, WriteUiPass(bench.folder));
    QTest::keyClick(window->Picture(), Qt::Key_Escape);
    QVERIFY(!window->isVisible());
    // The key leads through the same closing as the menu, which saves the products; the Day/Night
    // file shows that the default list reaches the last tab.
    QVERIFY(fs::exists(bench.folder / "pass_64.remapped.bmp"));
    QVERIFY(fs::exists(bench.folder / "pass_64.daynight.bmp"));
}

// Counts the times a widget is shown.
class TShowCounter : public QObject {
public:
    int shown = 0;
    // Counts show events because the window comes and goes within one call, so that isVisible()
    // afterwards could not tell whether it had been up.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show) ++shown;
        return false;
    }
};

void MainWindowTest::pleaseWaitShowsOnlyWhenThereIsSomethingToSave() {
    TUiBench bench("please-wait");
    // The round without a pass has to come first: the second one leaves a file behind, and the
    // last check expects none in the first.
    for (bool withPass : {false, true}) {
        auto window = bench.Window();
        window->show();
        auto* closing = window->findChild<QDialog*>("FormClosing");
        QVERIFY(closing);
        QCOMPARE(closing->windowTitle(), QString("Please wait ..."));
        TShowCounter counter;
        closing->installEventFilter(&counter);
        QTest::qWait(150); // nothing to save: it stays hidden meanwhile
        QCOMPARE(counter.shown, 0);
        if (withPass)
            window->DropFiles({QString::fromStdString(WriteUiPass(bench.folder).string())});
        window->Action("MenuExit")->trigger();
        QVERIFY(!window->isVisible());
        // Shown exactly once with a pass to save, and not even briefly without one.
        QCOMPARE(counter.shown, withPass ? 1 : 0);
        QVERIFY(!closing->isVisible());
        QCOMPARE(fs::exists(bench.folder / "pass_64.remapped.bmp"), withPass);
    }
}

void MainWindowTest::clutMenuListsTheLookupTablesAndSelectingOneReruns() {
    TUiBench bench("clut");
    TShownWindow window(bench, WriteUiPass(bench.folder));
    // One item for each table the workflow knows, with the one in use checked; at the start that
    // is the first.
    const auto items = window->ClutMenu()->actions();
    QCOMPARE(items.size(), static_cast<qsizetype>(window->Workflow().LookupTables().size()));
    QVERIFY(!items.isEmpty());
    QVERIFY(items.front()->isChecked());
    const int runs = Runs(*window.window);
    items.back()->trigger();
    QCOMPARE(Runs(*window.window), runs + 1);
    // The item carries the bare file name in its data, while its text is the name for people. The
    // workflow's path is the program folder, that name and the ending.
    QCOMPARE(window->Workflow().ColourTable(),
             window->Workflow().ProgramFolder() + items.back()->data().toString().toStdString() +
                 ".bmp");
    // Listed by their names, not their file names.
    QStringList names;
    for (QAction* item : items)
        names << item->text();
    QVERIFY2(names.contains("Cold cloud tops"), qPrintable(names.join(", ")));
    QVERIFY2(names.contains("Temp to colour HLS"), qPrintable(names.join(", ")));
    QVERIFY2(names.contains("Natural"), qPrintable(names.join(", ")));
}

// What the window shows while a pass runs.
class TBusyWatch : public TWorkflowView {
public:
    explicit TBusyWatch(TFormKestrava* window) : window_(window) {}
    void SetBusy(bool busy) override {
        // Passed on first, because it is the window that sets the cursor and the message read
        // below.
        window_->SetBusy(busy);
        // Only the start of a run is recorded. When it ends the indicator is taken back, and
        // recording that as well would wipe out what the test wants to see.
        if (busy) {
            // overrideCursor() is null when no cursor has been set over the application, and that
            // counts as the plain arrow.
            cursor = QApplication::overrideCursor() ? QApplication::overrideCursor()->shape()
                                                    : Qt::ArrowCursor;
            status = window_->statusBar()->currentMessage();
        }
    }
    void SetStatusText(const std::string& text) override { window_->SetStatusText(text); }
    TFormKestrava* window_;
    Qt::CursorShape cursor = Qt::ArrowCursor;
    QString status;
};

void MainWindowTest::busyIndicatorDuringARun() {
    TUiBench bench("busy");
    const auto pass = WriteUiPass(bench.folder);
    auto window = bench.Window();
    window->show();
    TBusyWatch watch(window.get());
    // A copy, so that putting the watch in as the view does not change the bench's own
    // environment.
    TWorkflowEnvironment environment = bench.environment;
    environment.view = &watch;
    // A second workflow makes the run, and its calls reach the window through the watch. The watch
    // has to outlive it, and so is declared first.
    TPassWorkflow workflow(environment);
    QVERIFY(workflow.ProcessFile(pass.string(), kTabRemapped));
    QCOMPARE(watch.cursor, Qt::WaitCursor);
    QCOMPARE(watch.status, QString("Processing..."));
    // After the run the wait cursor must be off again and the status bar empty, or the window
    // would go on looking busy.
    QVERIFY(QApplication::overrideCursor() == nullptr);
    QVERIFY(window->statusBar()->currentMessage().isEmpty());
}

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
