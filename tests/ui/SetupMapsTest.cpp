// SPDX-License-Identifier: GPL-3.0-or-later
// The setup's maps and outlines: map products, the station position, lake
// shores and the user's outline files, edited through the dialog's controls,
// written to the settings file and read back as an unattended run reads them.

#include "UiFixture.h"
#include "app/core/MapProducts.h"
#include "app/core/StationPosition.h"
#include "app/ui/FormSetup.h"
#include "app/ui/QtSeams.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>
#include <fstream>

using namespace kestrava;
using namespace kestrava::test;
namespace fs = std::filesystem;

namespace {

// Settings section for the tests that use the bench's own store. The two tests that go through a
// settings file put a TQtSettingsStore on a folder in its place, and the first of them looks for
// the values in Quarrix/kestrava.ini there.
const std::string kKey = "\\Software\\Quarrix\\kestrava";

// Picks a map by the kind kept as the item's data, which does not depend on the caption shown.
// findData gives -1 for an unknown kind, and setCurrentIndex(-1) would quietly clear the choice,
// so a mistyped kind stops the program instead.
void SelectMap(TFormSetup* setup, const QString& kind) {
    auto* maps = Control<QComboBox>(setup, "MapProducts");
    const int index = maps->findData(kind);
    if (index < 0) qFatal("no map kind %s", qPrintable(kind));
    maps->setCurrentIndex(index);
}

// Binary mode writes the text byte for byte. The stream is a temporary, so the file is closed when
// the statement ends and is complete when this returns.
void WriteSmallFile(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

} // namespace

// Most tests follow one pattern: fill the store, make the window, edit inside RunSetup, then
// compare what the workflow has in force with what is stored after the window is gone. The _data
// slots supply the rows for the tests of the same name.
class SetupMapsTest : public QObject {
    Q_OBJECT
private slots:
    void editsRoundTripThroughTheSettingsFileToTheRun();
    void stationPositionIsCheckedAndABadOneKeepsTheStoredPosition_data();
    void stationPositionIsCheckedAndABadOneKeepsTheStoredPosition();
    void mapAreaAndResolutionAreCheckedAsTheRunReadsThem_data();
    void mapAreaAndResolutionAreCheckedAsTheRunReadsThem();
    void storedValuesARunCannotUseAreShownAndSaid();
    void escapeNeverKeepsAStationMapWithoutAStation_data();
    void escapeNeverKeepsAStationMapWithoutAStation();
    void outlineFilesAreAddedRemovedAndMissingOnesShown();
    void lakeShoresOfThePopupAndTheSetupAreOneSetting();
    void tabGoesThroughTheMapsControlsInReadingOrder();
    void aStationMapSavedByAnUnattendedRunWithTheSetupsSettings();
};

// The settings file a run reads: the form's edits saved by the window into an
// INI file, then read by a workflow made as an unattended run makes it.
void SetupMapsTest::editsRoundTripThroughTheSettingsFileToTheRun() {
    TUiBench bench("setup-maps-roundtrip");
    const fs::path config = bench.folder / "config";
    // A name with a blank, a comma, a quote and letters beyond ASCII, which an
    // INI file must quote and encode.
    const fs::path outline = bench.folder / "my shores, \"north\" Küste Øst.geojson";
    WriteSmallFile(outline, R"({"type":"LineString","coordinates":[[10,50],[11,51]]})");
    // The list of outline files is stored as one text with | between the names, so this name would
    // come back as two files.
    const fs::path barred = bench.folder / "a|b.kml";
    WriteSmallFile(barred, "<kml/>");
    TUiDialogs dialogs;
    // Both files come back from a single choice, so the good one has to be taken although the
    // other is refused.
    dialogs.chooseFiles = [&](QWidget*, const QString&, const QString&, const QStringList&) {
        return QStringList{QString::fromStdString(outline.string()),
                           QString::fromStdString(barred.string())};
    };
    {
        // Declared before the window and in the same block, so the window is destroyed first and
        // can still write to the store while it closes.
        TQtSettingsStore store(QString::fromStdString(config.string()));
        bench.environment.store = &store;
        TFormKestrava window(bench.environment, {}, dialogs);
        window.show();
        // RunSetup reports whether Done was refused and the dialog stayed open. Refusing one
        // outline file gives a message but must not hold up Done.
        const bool refused = RunSetup(window, [&](TFormSetup* setup) {
            SelectMap(setup, "station");
            // Blanks are typed before the latitude and after the longitude; the file must hold the
            // two numbers trimmed, with one blank between them.
            Control<QLineEdit>(setup, "StationLatitude")->setText(" 52.52");
            Control<QLineEdit>(setup, "StationLongitude")->setText("-13.4 ");
            Control<QCheckBox>(setup, "LakeOutlines")->setChecked(false);
            Control<QLineEdit>(setup, "MapAreaSouth")->setText("35.5");
            Control<QLineEdit>(setup, "MapAreaNorth")->setText("72");
            // West is greater than east on purpose: the area runs across the date line, 10 degrees
            // from 170 to 180 and 9.75 more to -170.25.
            Control<QLineEdit>(setup, "MapAreaWest")->setText("170");
            Control<QLineEdit>(setup, "MapAreaEast")->setText("-170.25");
            Control<QLineEdit>(setup, "MapResolution")->setText("2500");
            QTest::mouseClick(Control<QPushButton>(setup, "ButtonOutlineAdd"), Qt::LeftButton);
        });
        QVERIFY(!refused);
        // The file whose name holds the list's separator is refused, and said.
        QCOMPARE(bench.messages.messages.size(), std::size_t(1));
        QVERIFY2(bench.messages.messages[0].text.find(barred.string()) != std::string::npos,
                 bench.messages.messages[0].text.c_str());
        window.close();
    }
    // Reads the file as raw text, not through a settings store, so the names and the form of the
    // values on disk are checked and not just that the program can read back its own writing.
    const std::string ini = [&] {
        std::ifstream in(config / "Quarrix" / "kestrava.ini");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    QVERIFY2(ini.find("MapProducts=station") != std::string::npos, ini.c_str());
    QVERIFY2(ini.find("StationPosition=52.52 -13.4") != std::string::npos, ini.c_str());

    // Another store on the same folder, made after the window and its store are gone, as a
    // separate run would make it.
    TQtSettingsStore reread(QString::fromStdString(config.string()));
    TWorkflowEnvironment run = bench.environment;
    // The bench's environment still points to the store of the block above, which no longer
    // exists, so the copy needs its own store before a workflow is made from it.
    run.store = &reread;
    // No view: a run without a window has nothing to show its pictures in.
    run.view = nullptr;
    TPassWorkflow workflow(run);
    const TSaveOptions save = workflow.SaveOptions({});
    QCOMPARE(save.map, std::string("station"));
    // The stored text is parsed by the same function in the tests and for the map, so equal
    // numbers here mean that the station is read at the place typed.
    const std::optional<TGroundPosition> station = StationOfSetting(save.stationPosition);
    QVERIFY(station.has_value());
    QCOMPARE(station->latitude, 52.52);
    QCOMPARE(station->longitude, -13.4);
    const std::optional<TMapArea> area = MapAreaOfSetting(save.mapArea);
    QVERIFY(area.has_value());
    QCOMPARE(area->south, 35.5);
    QCOMPARE(area->north, 72.0);
    QCOMPARE(area->west, 170.0);
    QCOMPARE(area->east, -170.25);
    QCOMPARE(MapResolutionOfSetting(save.mapResolution), 2500.0);
    const TPassOptions options = workflow.RunOptions();
    QVERIFY(!options.outlines.lakes);
    // Only the accepted file is left, and its name has come through the INI file with the blank,
    // comma, quotes and accented letters intact.
    QCOMPARE(options.outlines.files, outline.string());
}

// An empty problem means the position is taken, and stored is then the typed pair. In the other
// rows stored is the \"10 20\" the test starts with, because a refused position must not replace
// it.
void SetupMapsTest::stationPositionIsCheckedAndABadOneKeepsTheStoredPosition_data() {
    QTest::addColumn<QString>("map");
    QTest::addColumn<QString>("latitude");
    QTest::addColumn<QString>("longitude");
    QTest::addColumn<QString>("problem"); // empty: taken
    QTest::addColumn<QString>("stored");
    QTest::newRow("a position") << "" << "-33.9" << "151.2" << "" << "-33.9 151.2";
    // The limits themselves are valid. Together with the rows for 90.5 and 180.01 this fixes both
    // ranges as inclusive.
    QTest::newRow("the limits") << "" << "90" << "-180" << "" << "90 -180";
    // Two blanks count as an empty field. With both fields empty the position is cleared, which is
    // allowed because a mercator map needs no station.
    QTest::newRow("no station, no station map") << "mercator" << "" << "  " << "" << "";
    QTest::newRow("a decimal comma")
        << "" << "52,52" << "13.4" << "write a decimal point, not a comma" << "10 20";
    QTest::newRow("latitude beyond the pole") << "" << "90.5" << "0" << "outside -90 to 90"
                                              << "10 20";
    QTest::newRow("longitude beyond the date line")
        << "" << "0" << "180.01" << "The longitude 180.01 is outside -180 to 180" << "10 20";
    QTest::newRow("a word") << "" << "north" << "13" << "The latitude \"north\" is not a number"
                            << "10 20";
    // Position and file use a blank between the two numbers, so a second number inside one field
    // would shift the longitude if it were let through.
    QTest::newRow("two numbers in one field")
        << "" << "52 13" << "13" << "is not a number" << "10 20";
    // Common number parsers accept \"nan\", and every comparison with it is false, so a test for
    // values below -90 or above 90 would let it pass. It has to be refused as no number.
    QTest::newRow("not a number") << "" << "nan" << "13" << "is not a number" << "10 20";
    QTest::newRow("longitude missing") << "" << "52.5" << "" << "The longitude is missing"
                                       << "10 20";
    QTest::newRow("a station map without a station")
        << "station" << "" << "" << "needs the station's latitude and longitude" << "10 20";
}

// A position is taken as typed when the run can read it; anything else is
// said next to the fields and at Done, which keeps the dialog open, and the
// stored position stays.
void SetupMapsTest::stationPositionIsCheckedAndABadOneKeepsTheStoredPosition() {
    QFETCH(QString, map);
    QFETCH(QString, latitude);
    QFETCH(QString, longitude);
    QFETCH(QString, problem);
    QFETCH(QString, stored);
    TUiBench bench("setup-station");
    // Differs from every position the rows type in, so a kept position cannot be confused with a
    // newly taken one.
    bench.store.WriteString(kKey, "StationPosition", "10 20");
    auto window = bench.Window();
    window->show();
    QString shown;
    bool labelShown = false;
    const bool refused = RunSetup(*window, [&](TFormSetup* setup) {
        // The map kind is chosen before the fields are filled, so the problem text read afterwards
        // covers the combination of both.
        if (!map.isEmpty()) SelectMap(setup, map);
        Control<QLineEdit>(setup, "StationLatitude")->setText(latitude);
        Control<QLineEdit>(setup, "StationLongitude")->setText(longitude);
        auto* label = Control<QLabel>(setup, "MapsProblem");
        // Read while the dialog is open and before Done, which shows that the problem is told as
        // soon as the fields are edited.
        shown = label->text();
        labelShown = !label->isHidden();
    });
    if (problem.isEmpty()) {
        QVERIFY2(!refused, qPrintable(shown));
        QVERIFY(!labelShown);
        QVERIFY(bench.messages.messages.empty());
    } else {
        // A refusal has to show in three places: Done is turned down, the label beside the fields
        // gives the problem, and exactly one message repeats it.
        QVERIFY(refused);
        QVERIFY2(shown.contains(problem), qPrintable(shown));
        QVERIFY(labelShown);
        QCOMPARE(bench.messages.messages.size(), std::size_t(1));
        QVERIFY2(QString::fromStdString(bench.messages.messages[0].text).contains(problem),
                 bench.messages.messages[0].text.c_str());
    }
    // The position in force is compared before the window goes and the stored one after it, as the
    // two could differ if closing wrote the text from the fields.
    const std::string inForce = window->Workflow().SaveOptions({}).stationPosition;
    QCOMPARE(QString::fromStdString(inForce), stored);
    // What is taken, a run reads as the same place.
    if (!stored.isEmpty()) QVERIFY(StationOfSetting(inForce).has_value());
    window.reset();
    // The \"?\" marks a missing value. Without it a setting that was never written would look the
    // same as one stored empty, which is a valid result in one of the rows.
    QCOMPARE(QString::fromStdString(bench.store.ReadString(kKey, "StationPosition").value_or("?")),
             stored);
}

void SetupMapsTest::mapAreaAndResolutionAreCheckedAsTheRunReadsThem_data() {
    QTest::addColumn<QStringList>("area"); // south, north, west, east
    QTest::addColumn<QString>("resolution");
    QTest::addColumn<QString>("problem"); // empty: taken
    QTest::addColumn<QString>("storedArea");
    QTest::addColumn<QString>("storedResolution");
    // The same area and resolution the test body stores before it opens the dialog. The rows with
    // a problem expect them back, so the two places have to be changed together.
    const QString area = "40 60 -10 30", metres = "2000";
    QTest::newRow("an area and a resolution")
        << QStringList{"35", "72", "-25", "45"} << "1000" << "" << "35 72 -25 45" << "1000";
    // West 170 and east -170 are taken as 20 degrees across the date line, so west being the
    // larger number is no error, unlike south above north. The single blank for the resolution
    // counts as empty.
    QTest::newRow("across 180 degrees")
        << QStringList{"50", "70", "170", "-170"} << " " << "" << "50 70 170 -170" << "";
    // Four empty edges are a valid choice and not four missing ones: the stored area is cleared,
    // and so is the resolution.
    QTest::newRow("none: the footprint at the picture's resolution")
        << QStringList{"", "", "", ""} << "" << "" << "" << "";
    // Once one edge is given all four are needed. The message names the missing one.
    QTest::newRow("an edge missing") << QStringList{"35", "72", "", "45"} << "" << "needs its west edge"
                                     << area << metres;
    QTest::newRow("south above north") << QStringList{"72", "35", "-25", "45"} << ""
                                       << "-90 <= south < north <= 90" << area << metres;
    QTest::newRow("west and east the same")
        << QStringList{"35", "72", "10", "10"} << "" << "not equal" << area << metres;
    QTest::newRow("a decimal comma in an edge")
        << QStringList{"35,5", "72", "-25", "45"} << "" << "south edge \"35,5\" is not one number"
        << area << metres;
    // The empty edges would be valid by themselves, yet the stored area stays as well: one bad
    // field keeps both settings as they were.
    QTest::newRow("a resolution finer than the limit")
        << QStringList{"", "", "", ""} << "50" << "outside 100 to 50000 metres a pixel" << area
        << metres;
    QTest::newRow("a resolution that is a word")
        << QStringList{"", "", "", ""} << "fine" << "is not a number of metres" << area << metres;
}

void SetupMapsTest::mapAreaAndResolutionAreCheckedAsTheRunReadsThem() {
    QFETCH(QStringList, area);
    QFETCH(QString, resolution);
    QFETCH(QString, problem);
    QFETCH(QString, storedArea);
    QFETCH(QString, storedResolution);
    TUiBench bench("setup-map-area");
    bench.store.WriteString(kKey, "MapArea", "40 60 -10 30");
    bench.store.WriteString(kKey, "MapResolution", "2000");
    auto window = bench.Window();
    window->show();
    QString shown;
    const bool refused = RunSetup(*window, [&](TFormSetup* setup) {
        // The order has to match the area column: south, north, west, east.
        const char* edges[] = {"MapAreaSouth", "MapAreaNorth", "MapAreaWest", "MapAreaEast"};
        for (int i = 0; i < 4; ++i)
            Control<QLineEdit>(setup, edges[i])->setText(area[i]);
        Control<QLineEdit>(setup, "MapResolution")->setText(resolution);
        // Read after the last field is set. While the edges are filled one by one the area is
        // incomplete for a moment, so an earlier reading could show a problem the finished input
        // does not have.
        shown = Control<QLabel>(setup, "MapsProblem")->text();
    });
    QCOMPARE(refused, !problem.isEmpty());
    // The label must be empty for input that is taken, so a text left over from the half-filled
    // fields fails the test too.
    QVERIFY2(problem.isEmpty() ? shown.isEmpty() : shown.contains(problem), qPrintable(shown));
    if (!problem.isEmpty()) {
        QCOMPARE(bench.messages.messages.size(), std::size_t(1));
        QVERIFY(QString::fromStdString(bench.messages.messages[0].text).contains(problem));
    }
    const TSaveOptions save = window->Workflow().SaveOptions({});
    QCOMPARE(QString::fromStdString(save.mapArea), storedArea);
    QCOMPARE(QString::fromStdString(save.mapResolution), storedResolution);
    // What is in force, a run reads without complaint.
    MapAreaOfSetting(save.mapArea);
    // The results of these two calls are not needed: an exception from either would fail the test.
    MapResolutionOfSetting(save.mapResolution);
}

// A map kind or position the run cannot read is said once at start-up, shown
// as it is in the dialog, and makes no map instead of another one.
void SetupMapsTest::storedValuesARunCannotUseAreShownAndSaid() {
    // Each of the four settings is unusable in its own way: an unknown kind, decimal commas, three
    // numbers instead of four, and a resolution below the lower limit of 100.
    TUiBench bench("setup-maps-garbage");
    bench.store.WriteString(kKey, "MapProducts", "lambert");
    bench.store.WriteString(kKey, "StationPosition", "52,5 13,4");
    bench.store.WriteString(kKey, "MapArea", "40 60 -10");
    bench.store.WriteString(kKey, "MapResolution", "10");
    auto window = bench.Window();
    window->show();
    const auto& lines = window->Workflow().Log().Lines();
    // Counts the log lines that contain the text. Comparing with 1 shows both that the problem is
    // reported and that it is not repeated.
    const auto said = [&](const std::string& text) {
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        });
    };
    QCOMPARE(said("Setting MapProducts: 'lambert' is not a map"), 1);
    QCOMPARE(said("Setting StationPosition: '52,5 13,4' is not a latitude and a longitude"), 1);
    QCOMPARE(said("Setting MapArea: the map area \"40 60 -10\" is not four numbers"), 1);
    QCOMPARE(said("Setting MapResolution: The map resolution 10 m is outside 100 to 50000"), 1);
    // The unknown kind counts as no map for a run, although the stored text itself stays as it is.
    QVERIFY(window->Workflow().SaveOptions({}).map.empty());
    RunSetup(*window, [](TFormSetup* setup) {
        QVERIFY(Control<QComboBox>(setup, "MapProducts")->currentText().contains("lambert"));
        // The stored text is split at the blank, so \"52,5 13,4\" puts \"52,5\" into the latitude
        // field, comma and all, where the user can correct it.
        QCOMPARE(Control<QLineEdit>(setup, "StationLatitude")->text(), QString("52,5"));
        QVERIFY(Control<QLabel>(setup, "MapsProblem")->text().contains("decimal point"));
        setup->reject(); // Escape: nothing changed
    });
    window.reset();
    // Neither start-up, nor showing the dialog, nor Escape may tidy up or erase the unusable
    // values: they come back exactly as they were stored.
    QCOMPARE(bench.store.ReadString(kKey, "MapProducts"), std::optional<std::string>("lambert"));
    QCOMPARE(bench.store.ReadString(kKey, "StationPosition"),
             std::optional<std::string>("52,5 13,4"));
    // Picking a map replaces it, with the name a run reads.
    auto next = bench.Window();
    RunSetup(*next, [](TFormSetup* setup) {
        SelectMap(setup, "polar");
        // The position is corrected along with the map, since the one in the store still has its
        // decimal commas.
        Control<QLineEdit>(setup, "StationLatitude")->setText("52.5");
        Control<QLineEdit>(setup, "StationLongitude")->setText("13.4");
    });
    QCOMPARE(next->Workflow().SaveOptions({}).map, std::string("polar"));
}

// All three rows choose the station map over a stored mercator and then press Escape. Only the row
// with a usable stored station may keep the new choice.
void SetupMapsTest::escapeNeverKeepsAStationMapWithoutAStation_data() {
    QTest::addColumn<QString>("station");  // stored position
    QTest::addColumn<QString>("latitude"); // typed
    QTest::addColumn<QString>("kept");     // the map kind stored after Escape
    // Escape kept the station map the dialog had just said needs a station:
    // every unattended run then failed.
    QTest::newRow("no station") << ""
                                << ""
                                << "mercator";
    QTest::newRow("a bad station typed") << ""
                                         << "95"
                                         << "mercator";
    // The typed latitude equals the stored one and the longitude is left alone, so the position
    // stays 10 20 and the station map has what it needs.
    QTest::newRow("a stored station") << "10 20"
                                      << "10"
                                      << "station";
}

void SetupMapsTest::escapeNeverKeepsAStationMapWithoutAStation() {
    QFETCH(QString, station);
    QFETCH(QString, latitude);
    QFETCH(QString, kept);
    TUiBench bench("setup-escape-station");
    bench.store.WriteString(kKey, "MapProducts", "mercator");
    // For two of the rows this stores an empty text, which is a stored value and not a missing
    // one; the last comparison expects it back unchanged.
    bench.store.WriteString(kKey, "StationPosition", station.toStdString());
    auto window = bench.Window();
    window->show();
    RunSetup(*window, [&](TFormSetup* setup) {
        SelectMap(setup, "station");
        Control<QLineEdit>(setup, "StationLatitude")->setText(latitude);
        // Sent to the dialog itself, where Escape rejects a QDialog. This takes the path of a real
        // key press instead of calling reject directly.
        QTest::keyClick(setup, Qt::Key_Escape);
    });
    // Without a usable station the choice falls back to the mercator stored before, not to no map
    // at all. The workflow is checked first and the store after the window is gone.
    QCOMPARE(QString::fromStdString(window->Workflow().SaveOptions({}).map),
             kept == "station" ? kept : QString("mercator"));
    window.reset();
    QCOMPARE(QString::fromStdString(bench.store.ReadString(kKey, "MapProducts").value_or("?")),
             kept);
    // A typed latitude of 95 must not reach the store either, so the position is compared with
    // what the test started with.
    QCOMPARE(QString::fromStdString(bench.store.ReadString(kKey, "StationPosition").value_or("?")),
             station);
}

void SetupMapsTest::outlineFilesAreAddedRemovedAndMissingOnesShown() {
    TUiBench bench("setup-outline-files");
    const fs::path first = bench.folder / "first.kml", second = bench.folder / "second.gpx";
    WriteSmallFile(first, "<kml/>");
    WriteSmallFile(second, "<gpx/>");
    QStringList answer;
    QString start;
    TUiDialogs dialogs;
    // Notes the folder each choice starts in and returns whatever answer holds at that moment, so
    // the test can change the reply between two clicks.
    dialogs.chooseFiles = [&](QWidget*, const QString& folder, const QString&, const QStringList&) {
        start = folder;
        return answer;
    };
    TFormKestrava window(bench.environment, {}, dialogs);
    window.show();
    // Returns the entries as the list shows them, including any remark added to a file name.
    const auto rows = [](TFormSetup* setup) {
        QStringList texts;
        auto* list = Control<QListWidget>(setup, "OutlineFiles");
        for (int i = 0; i < list->count(); ++i)
            texts << list->item(i)->text();
        return texts;
    };
    const QString a = QString::fromStdString(first.string()),
                  b = QString::fromStdString(second.string());
    // Three choices follow one another: the first file, nothing, then the second file together
    // with the first. The list must end as first, second, without a repeated entry and without a
    // change of order.
    RunSetup(window, [&](TFormSetup* setup) {
        auto* remove = Control<QPushButton>(setup, "ButtonOutlineRemove");
        QVERIFY(!remove->isEnabled()); // nothing to remove
        answer = {a};
        QTest::mouseClick(Control<QPushButton>(setup, "ButtonOutlineAdd"), Qt::LeftButton);
        // Cancelled, then both again: the one listed stays where it is.
        answer = {};
        QTest::mouseClick(Control<QPushButton>(setup, "ButtonOutlineAdd"), Qt::LeftButton);
        answer = {b, a};
        QTest::mouseClick(Control<QPushButton>(setup, "ButtonOutlineAdd"), Qt::LeftButton);
        QCOMPARE(rows(setup), (QStringList{a, b}));
        // The next choice starts in the folder of the last file listed.
        QCOMPARE(start, QString::fromStdString(bench.folder.string()));
    });
    // The files are kept as one text in list order with | between them, the reason a name
    // containing that sign cannot be taken.
    QCOMPARE(window.Workflow().RunOptions().outlines.files, first.string() + "|" + second.string());

    // Removed between two dialogs, so the second one meets a listed file that no longer exists.
    // The entry must stay and be marked, not vanish by itself.
    fs::remove(first);
    RunSetup(window, [&](TFormSetup* setup) {
        auto* list = Control<QListWidget>(setup, "OutlineFiles");
        // Only the text shown gets the remark. The list keeps its order, and the file that still
        // exists has no remark.
        QCOMPARE(rows(setup), (QStringList{a + "  (missing)", b}));
        QVERIFY(!list->item(0)->toolTip().isEmpty());
        // Remove works on the current row, so the missing file has to be selected first; this also
        // shows that an entry can be removed when its file is gone.
        list->setCurrentRow(0);
        QTest::mouseClick(Control<QPushButton>(setup, "ButtonOutlineRemove"), Qt::LeftButton);
        QCOMPARE(rows(setup), (QStringList{b}));
    });
    QCOMPARE(window.Workflow().RunOptions().outlines.files, second.string());
}

// The popup and the dialog change the same value in turn. Starting from on, the popup turns it
// off, the dialog on and the popup off again, and each step must be seen by the other side.
void SetupMapsTest::lakeShoresOfThePopupAndTheSetupAreOneSetting() {
    TUiBench bench("setup-lakes");
    {
        auto window = bench.Window();
        window->show();
        bool shown = false;
        RunSetup(*window, [&](TFormSetup* setup) {
            // The state is copied out of the dialog and checked after it has ended.
            shown = Control<QCheckBox>(setup, "LakeOutlines")->isChecked();
        });
        QVERIFY(shown); // on by default
        window->Action("PopupLakeShores")->trigger();
        QVERIFY(!window->Workflow().LakeOutlines());
        RunSetup(*window, [&](TFormSetup* setup) {
            auto* lakes = Control<QCheckBox>(setup, "LakeOutlines");
            shown = lakes->isChecked();
            // Turns the shores back on from the dialog, so that the popup's next trigger has
            // something to turn off.
            lakes->setChecked(true);
        });
        QVERIFY(!shown); // the popup's choice
        QVERIFY(window->Workflow().LakeOutlines());
        window->Action("PopupLakeShores")->trigger();
    }
    // One value written back, the last one chosen (the popup's "off").
    QCOMPARE(bench.store.ReadInteger(kKey, "LakeOutlines"), std::optional<std::int32_t>(0));
}

// The keyboard walks the group as it reads, top to bottom, left to right,
// and comes back to the dialog's other controls after it.
void SetupMapsTest::tabGoesThroughTheMapsControlsInReadingOrder() {
    TUiBench bench("setup-maps-tabs");
    auto window = bench.Window();
    TFormSetup* setup = window->Setup();
    QStringList order;
    QWidget* widget = Control<QComboBox>(setup, "MapProducts");
    // The group bounds the walk: the first loop goes on as long as the next widget lies inside it.
    const QWidget* group = setup->findChild<QWidget*>("GroupMaps");
    // The focus chain also holds widgets that Tab skips, so only those whose policy includes
    // TabFocus are noted. The chain is a ring; the limit of 40 names keeps a wrong order from
    // collecting names without end.
    do {
        if ((widget->focusPolicy() & Qt::TabFocus) && group->isAncestorOf(widget))
            order << widget->objectName();
        widget = widget->nextInFocusChain();
    } while (group->isAncestorOf(widget) && order.size() < 40);
    QCOMPARE(order, (QStringList{"MapProducts", "StationLatitude", "StationLongitude",
                                 "MapAreaSouth", "MapAreaNorth", "MapAreaWest", "MapAreaEast",
                                 "MapResolution", "LakeOutlines", "ButtonOutlineAdd",
                                 "ButtonOutlineRemove", "OutlineFiles"}));
    // Then the groups below, as they stand: the output folder, the Kepler
    // folder and Done.
    QStringList after;
    // Continues at the first widget outside the group, where the loop above stopped. It ends at
    // the dialog itself or after 8 names, and widgets without a name are passed over.
    for (; widget != setup && after.size() < 8; widget = widget->nextInFocusChain())
        if ((widget->focusPolicy() & Qt::TabFocus) && !widget->objectName().isEmpty())
            after << widget->objectName();
    // Only the first six names are compared, so controls that follow Done may change without
    // affecting this test.
    QCOMPARE(after.mid(0, 6), (QStringList{"OutputFolder", "ButtonOutputBrowse", "SaveOnClose",
                                           "KeplerPath", "ButtonBrowse", "ButtonDone"}));
}

// The whole way: the dialog's settings in the settings file, then kestrava
// -close on a located pass with that file: a map about the station typed.
void SetupMapsTest::aStationMapSavedByAnUnattendedRunWithTheSetupsSettings() {
    TUiBench bench("setup-maps-run");
    std::string why;
    // An empty path means that the pass could not be made; why then holds the reason, which is
    // shown as the failure message.
    const fs::path pass = SimulatePass(bench.folder / "pass", 600, {"--europe"}, &why);
    QVERIFY2(!pass.empty(), why.c_str());
    const fs::path config = bench.folder / "config";
    {
        // The store stands before the window in this block, so it outlives the window and takes
        // its last writes before the program below reads the file.
        TQtSettingsStore store(QString::fromStdString(config.string()));
        bench.environment.store = &store;
        TFormKestrava window(bench.environment, {});
        window.show();
        RunSetup(window, [&](TFormSetup* setup) {
            Control<QLineEdit>(setup, "KeplerPath")
                ->setText(QString::fromStdString((bench.folder / "pass" / "keps").string()));
            // Leaves only row 1, the RGB-122 picture, marked. This decides which files the run may
            // save and is checked at the end from both sides.
            auto* list = Control<QListWidget>(setup, "SaveImageList");
            for (int i = 0; i < list->count(); ++i)
                list->item(i)->setCheckState(i == 1 ? Qt::Checked : Qt::Unchecked);
            SelectMap(setup, "station");
            Control<QLineEdit>(setup, "StationLatitude")->setText("52.52");
            Control<QLineEdit>(setup, "StationLongitude")->setText("13.40");
        });
        // The settings must be complete on disk before the separate program starts, so the window
        // is closed and destroyed first.
        window.close();
    }
    const fs::path out = bench.folder / "out";
    fs::create_directories(out);
    // Starts the real program as a process of its own. Both display variables are removed, so it
    // has to manage without a screen. HOME and XDG_CONFIG_HOME point into the bench's folder, so
    // it reads the settings saved above and not those of the person running the test. The paths
    // are quoted because they are placed in a command line.
    const auto run = test::RunProgram(
        std::string(KESTRAVA_PROGRAM_DIR) + "/kestrava",
        {pass.string(), "/out=" + out.string(), "-close"}, {},
        "-u DISPLAY -u WAYLAND_DISPLAY HOME=" + test::ShellQuote(bench.folder.string()) +
            " XDG_CONFIG_HOME=" + test::ShellQuote(config.string()));
    // The program's output serves as the failure message here and below, as it is the only trace
    // of what happened inside the other process.
    QVERIFY2(run.status == 0, run.output.c_str());
    QVERIFY2(run.output.find("Map: azimuthal equidistant about the station") != std::string::npos,
             run.output.c_str());
    // The name is the pass's stem, the product and .map.png. A pass with the stem \"abc\" would
    // give abc.RGB122.map.png.
    const fs::path map = out / (pass.stem().string() + ".RGB122.map.png");
    QVERIFY2(fs::exists(map), run.output.c_str());
    // RGB-123 was not marked in the dialog, so its picture must not be there: the save list has
    // reached the run along with the map settings.
    QVERIFY(!fs::exists(out / (pass.stem().string() + ".RGB123.bmp")));
}

// Builds main with a QApplication for the widgets. The moc file follows because the test class is
// declared in this source file.
QTEST_MAIN(SetupMapsTest)
#include "SetupMapsTest.moc"
