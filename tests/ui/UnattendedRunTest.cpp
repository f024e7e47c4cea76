// SPDX-License-Identifier: GPL-3.0-or-later
// An unattended run in a program that could make widgets: it processes and
// saves the pass, gives the exit status, and makes no widget on the way.

#include "UiFixture.h"
#include "app/core/UnattendedRun.h"
#include "platform/ProgramExit.h"

#include <QApplication>
#include <QtTest>

using namespace kestrava;
using namespace kestrava::test;
namespace fs = std::filesystem;

namespace {

// Each data row writes a small channel set into a scratch folder, spoils the input if the row asks
// for it, runs the workflow on it and compares exit status, reason and saved files with the row.
// The row's pass text selects the input as well as naming the folder. Settings reach the workflow
// through the bench's in-memory store, so they must be written before the workflow is made.
const std::string kKey = "\\Software\\Quarrix\\kestrava";

} // namespace

class UnattendedRunTest : public QObject {
    Q_OBJECT

private slots:
    void runsWithoutAnyWidget_data();
    void runsWithoutAnyWidget();
};

void UnattendedRunTest::runsWithoutAnyWidget_data() {
    QTest::addColumn<QString>("pass");
    QTest::addColumn<bool>("boundaries");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("saved");
    QTest::newRow("a pass processed and saved")
        << "pass" << false << kExitDone << "pass_64.bmp: 10 products saved in " << true;
    // The set is still written for this row, but the path points beside it, so nothing may be
    // saved from the files that do exist.
    QTest::newRow("no such file") << "absent" << false << kExitFailed << "no such file" << false;
    QTest::newRow("a channel file cut short")
        << "short" << false << kExitFailed << "pass_64.bmp: " << false;
    QTest::newRow("boundaries on, no element set: saved, not located")
        << "pass" << true << kExitNotLocated << "without outlines: the pass could not be located"
        << true;
}

void UnattendedRunTest::runsWithoutAnyWidget() {
    QFETCH(QString, pass);
    QFETCH(bool, boundaries);
    QFETCH(int, status);
    QFETCH(QString, reason);
    QFETCH(bool, saved);
    // Four different folder names result, the last row's ending in "-b", so no row finds another's
    // saved pictures.
    TUiBench bench("unattended-" + pass.toStdString() + (boundaries ? "-b" : ""));
    fs::path file = WriteUiPass(bench.folder);
    if (pass == "absent") file = bench.folder / "absent_64.bmp";
    if (pass == "short") fs::resize_file(bench.folder / "pass_65.bmp", 100);
    bench.store.WriteInteger(kKey, "ShowBoundaries", boundaries ? 1 : 0);
    QVERIFY(QApplication::allWidgets().isEmpty());

    TRunOptions options;
    options.passPath = file.string();
    options.close = true;
    TUnattendedOutcome outcome;
    {
        TPassWorkflow workflow(bench.environment);
        outcome = RunUnattended(workflow, options);
        // Checked while the workflow still lives, since widgets owned by it would vanish with it.
        QVERIFY2(QApplication::allWidgets().isEmpty(), "an unattended run made a widget");
    }
    QCOMPARE(outcome.status, status);
    QVERIFY2(QString::fromStdString(outcome.reason).contains(reason), outcome.reason.c_str());
    // Every run ends with its one-line result.
    QVERIFY(!outcome.reason.empty());
    QCOMPARE(fs::exists(bench.folder / "pass_64.remapped.bmp"), saved);
    QCOMPARE(fs::exists(bench.folder / "pass_64.RGB122.bmp"), saved);
}

QTEST_MAIN(UnattendedRunTest)
#include "UnattendedRunTest.moc"
