// SPDX-License-Identifier: GPL-3.0-or-later
// The window runs the pipeline on a worker thread: the event loop keeps
// turning while a pass loads, a request during a run waits (only the latest
// one runs), and closing during a run shows and saves that pass first.

#include "UiFixture.h"

#include <QElapsedTimer>
#include <QStatusBar>
#include <QtTest>
#include <algorithm>

using namespace kestrava;
using namespace kestrava::test;
namespace fs = std::filesystem;

namespace {

// Whole lines are compared, so a line that merely contains the text does not count. The cast gives
// an int, because QCOMPARE wants both sides of one type and the callers pass plain literals.
int Count(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

} // namespace

class BackgroundRunTest : public QObject {
    Q_OBJECT

private slots:
    void theEventLoopTurnsWhileAPassLoads();
    void aRequestDuringARunWaitsAndOnlyTheLatestRuns();
    void closingDuringARunShowsAndSavesThatPassFirst();
    void aPassThatFailsOnTheWorkerIsAMessageAndSavingWaits();
};

void BackgroundRunTest::theEventLoopTurnsWhileAPassLoads() {
    TUiBench bench("background-turns");
    // The size matters: the run has to last for several 5 ms ticks, or the count below would say
    // nothing about the event loop.
    const fs::path pass = WriteUiPass(bench.folder, 1568, 2000);
    auto window = bench.Window();
    window->RunInBackground();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));

    int ticks = 0;
    qint64 longest = 0;
    QElapsedTimer sinceTick;
    QTimer timer;
    timer.setInterval(5);
    // restart() returns the milliseconds since the last tick and begins the next gap in one step,
    // so longest ends as the widest pause between two turns.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        longest = std::max(longest, sinceTick.restart());
    });
    // The call has to come back while the run is still going, which is why Running() and the
    // progress widget are checked at once, before any waiting.
    window->DropFiles({QString::fromStdString(pass.string())});
    QVERIFY(window->Running());
    QVERIFY(window->RunProgress()->isVisible());
    // Started just before the timer, so that the first tick measures from here and the clock is
    // valid when the lambda calls restart().
    sinceTick.start();
    timer.start();
    // The timer belongs to this thread, so its ticks come through only if the wait itself keeps
    // turning the event loop.
    QVERIFY(window->WaitForRun());
    timer.stop();
    qInfo("event loop: %d turns of a 5 ms timer during the run, longest gap %lld ms", ticks,
          static_cast<long long>(longest));
    // On the window's thread the run would give the timer no turn at all.
    QVERIFY2(ticks >= 3, qPrintable(QString("%1 turns").arg(ticks)));
    QVERIFY(!window->RunProgress()->isVisible());
    QCOMPARE(window->Workflow().CurrentFile(), pass.string());
    QVERIFY(window->Workflow().LastRunSucceeded());
    QCOMPARE(window->Workflow().CurrentTab(), kTabRemapped);
    QCOMPARE(window->Picture()->pixmap().height(), 2000);
}

void BackgroundRunTest::aRequestDuringARunWaitsAndOnlyTheLatestRuns() {
    TUiBench bench("background-queue");
    // The first pass is by far the largest, so that it is still running when the second and third
    // are dropped. The three sizes all differ, which lets the checks at the end tell whose picture
    // is shown.
    const fs::path first = WriteUiPass(bench.folder, 1568, 1200, "first");
    const fs::path second = WriteUiPass(bench.folder, 48, 36, "second");
    const fs::path third = WriteUiPass(bench.folder, 64, 40, "third");
    auto window = bench.Window();
    window->RunInBackground();
    window->show();
    window->DropFiles({QString::fromStdString(first.string())});
    window->DropFiles({QString::fromStdString(second.string())});
    window->DropFiles({QString::fromStdString(third.string())});
    QVERIFY(window->WaitForRun());
    const auto& lines = window->Workflow().Log().Lines();
    QCOMPARE(Count(lines, "Source image loaded: " + first.string()), 1);
    // The second request was still waiting when the third replaced it, so its source was not
    // loaded at all.
    QCOMPARE(Count(lines, "Source image loaded: " + second.string()), 0);
    QCOMPARE(Count(lines, "Source image loaded: " + third.string()), 1);
    // The first run's result was overtaken: the third pass is the one shown.
    QCOMPARE(window->Workflow().CurrentFile(), third.string());
    QCOMPARE(window->Workflow().Image(kTabSource).Width(), 64);
    QCOMPARE(window->Picture()->pixmap().height(), 40);
}

void BackgroundRunTest::closingDuringARunShowsAndSavesThatPassFirst() {
    TUiBench bench("background-close");
    const fs::path pass = WriteUiPass(bench.folder, 1568, 800);
    auto window = bench.Window();
    window->RunInBackground();
    window->show();
    window->DropFiles({QString::fromStdString(pass.string())});
    // close() returns false when the window ignores the close event, and the window must then
    // still be visible.
    QVERIFY(!window->close()); // not yet: the pass is still being made
    QVERIFY(window->isVisible());
    QVERIFY(window->WaitForRun());
    // The postponed close may come a little after the run has ended, so the check turns the event
    // loop until the window has gone.
    QTRY_VERIFY(!window->isVisible());
    QVERIFY(window->Workflow().LastRunSucceeded());
    QVERIFY(fs::exists(bench.folder / "pass_64.remapped.bmp"));
    QVERIFY(fs::exists(bench.folder / "pass_64.RGB122.bmp"));
}

void BackgroundRunTest::aPassThatFailsOnTheWorkerIsAMessageAndSavingWaits() {
    TUiBench bench("background-fails");
    const fs::path good = WriteUiPass(bench.folder, 1568, 800, "good");
    const fs::path cut = WriteUiPass(bench.folder, 48, 36, "cut");
    // The 64 file that is dropped stays whole and its 65 companion is cut to 100 bytes, so the
    // failure comes while the pass loads. The message must still name the dropped file.
    fs::resize_file(bench.folder / "cut_65.bmp", 100);
    auto window = bench.Window();
    window->RunInBackground();
    window->show();
    window->DropFiles({QString::fromStdString(good.string())});
    // Saving while the pass is made saves nothing and says why.
    window->Action("MenuSave")->trigger();
    QVERIFY(window->statusBar()->currentMessage().contains("still being made"));
    QVERIFY(window->WaitForRun());
    // The refused save is not made up for when the run ends: the product is still absent here.
    QVERIFY(!fs::exists(bench.folder / "good_64.remapped.bmp"));

    // Emptied so that the single message counted below can only belong to the cut pass.
    bench.messages.messages.clear();
    window->DropFiles({QString::fromStdString(cut.string())});
    QVERIFY(bench.messages.messages.empty()); // not yet: the run has only started
    QVERIFY(window->WaitForRun());
    QVERIFY(!window->Workflow().LastRunSucceeded());
    QCOMPARE(bench.messages.messages.size(), std::size_t{1});
    QCOMPARE(bench.messages.messages[0].caption, std::string("Kestrava - Cannot open the pass"));
    QVERIFY(QString::fromStdString(bench.messages.messages[0].text).contains("cut_64.bmp"));
}

QTEST_MAIN(BackgroundRunTest)
#include "BackgroundRunTest.moc"
