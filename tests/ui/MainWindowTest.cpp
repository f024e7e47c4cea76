// The main window driven through its widgets on the offscreen platform.

#include "UiFixture.h"

#include <QtTest>

using namespace kestrava;
using namespace kestrava::test;
namespace fs = std::filesystem;

class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void unattendedRunStartsAtTheFirstTurnOfTheEventLoop();
    void windowWaitsForTheStartTimerBeforeTheCommandLine();
};

void MainWindowTest::unattendedRunStartsAtTheFirstTurnOfTheEventLoop() {
    TUiBench bench("close-at-once");
    const auto pass = WriteUiPass(bench.folder);
    auto window = bench.Window({pass.string(), "-close"}, true);
    window->show();
    // One turn of the event loop: no timer of a second has run out yet.
    QCoreApplication::processEvents();
    QCOMPARE(window->Workflow().CurrentFile(), pass.string());
    QVERIFY(fs::exists(bench.folder / "pass_64.remapped.bmp"));
    QCOMPARE(window->ExitStatus(), 0);
}

void MainWindowTest::windowWaitsForTheStartTimerBeforeTheCommandLine() {
    TUiBench bench("start-timer");
    const auto pass = WriteUiPass(bench.folder);
    auto window = bench.Window({pass.string()});
    window->show();
    QCoreApplication::processEvents();
    QVERIFY(window->Workflow().CurrentFile().empty());
    QTRY_COMPARE_WITH_TIMEOUT(window->Workflow().CurrentFile(), pass.string(), 5000);
    QVERIFY(!fs::exists(bench.folder / "pass_64.remapped.bmp"));
}

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
