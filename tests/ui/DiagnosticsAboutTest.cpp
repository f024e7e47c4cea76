// SPDX-License-Identifier: GPL-3.0-or-later
// The Diagnostics window, the about box and Help | Support...

#include "UiFixture.h"
#include "app/ui/AboutBox.h"
#include "app/ui/FormDiagnostics.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QtTest>

using namespace kestrava;
using namespace kestrava::test;

// QtTest calls init() before and cleanup() after each test slot, so each test starts with an empty
// list of opened addresses. Open() has to be a slot, because QDesktopServices calls its URL
// handler by name.
class DiagnosticsAboutTest : public QObject {
    Q_OBJECT
public slots:
    // Stands in for the browser.
    void Open(const QUrl& url) { opened << url; }

private slots:
    void init() {
        opened.clear();
        // With file among the schemes, a local address that got through would land in the list,
        // where a test can see it, instead of starting something on the machine.
        for (const char* scheme : {"http", "https", "file"})
            QDesktopServices::setUrlHandler(scheme, this, "Open");
    }
    // The handlers hold for the whole process and point at this object, so they are taken away
    // again after each test.
    void cleanup() {
        for (const char* scheme : {"http", "https", "file"})
            QDesktopServices::unsetUrlHandler(scheme);
    }
    void diagnosticsShowTheLogFromTheFirstShowingOn();
    void copyPutsTheWholeLogOnTheClipboardAndCloseOnlyHides();
    void diagnosticsOpenAtTheLeftEdgeWithTheLatestLine();
    void aboutBoxShowsNameVersionNoticeAndOpensTheWebSite();
    void supportOpensTheSupportAddressAndOnlyWebAddresses();

private:
    QList<QUrl> opened;
};

void DiagnosticsAboutTest::diagnosticsShowTheLogFromTheFirstShowingOn() {
    TUiBench bench("diagnostics-log");
    auto window = bench.Window();
    TFormDiagnostics* diagnostics = window->Diagnostics();
    QVERIFY(diagnostics->Text().isEmpty()); // emptied at creation
    QVERIFY(diagnostics->isHidden());
    window->show();
    const QStringList lines = diagnostics->Text().split('\n');
    // The whole first line can be compared because the bench gives the window a fixed time and a
    // fixed version.
    QCOMPARE(lines.front(),
             QString::fromUtf8("2024-03-01 10:12 UTC  \u2014 Starting Kestrava  \u2014  V1.2.3.4"));
    window->DropFiles({QString::fromStdString(WriteUiPass(bench.folder).string())});
    // One line of text for each line of the log: this catches lines shown twice as well as lines
    // lost between the first showing and the end of the run.
    QCOMPARE(diagnostics->Text().split('\n').size(),
             static_cast<qsizetype>(window->Workflow().Log().Lines().size()));
    QVERIFY(diagnostics->Text().endsWith(
        QString::fromStdString(window->Workflow().Log().Lines().back())));
    window->Action("MenuDiagnostics")->trigger();
    QVERIFY(diagnostics->isVisible());
    QCOMPARE(diagnostics->windowTitle(), QString("Kestrava - Diagnostics"));
}

void DiagnosticsAboutTest::diagnosticsOpenAtTheLeftEdgeWithTheLatestLine() {
    TUiBench bench("diagnostics-left");
    auto window = bench.Window();
    window->show();
    // Eighty lines of more than 600 characters overflow the box both ways, so each scroll bar has
    // a range and its position means something.
    for (int i = 0; i < 80; ++i)
        window->Workflow().Log().Add("line " + std::to_string(i) + std::string(600, '.') + "end");
    window->Action("MenuDiagnostics")->trigger();
    auto* memo = window->Diagnostics()->findChild<QPlainTextEdit*>("Memo");
    QVERIFY(memo);
    QTRY_VERIFY(memo->horizontalScrollBar()->maximum() > 0); // the lines are wider than the box
    QCOMPARE(memo->horizontalScrollBar()->value(), 0);
    // At its maximum the vertical bar shows the newest line, while the horizontal bar at 0 keeps
    // the start of the lines in view.
    QCOMPARE(memo->verticalScrollBar()->value(), memo->verticalScrollBar()->maximum());
    // More lines while it is open leave it at the left edge.
    window->Workflow().Log().Add(std::string(900, '-'));
    QCOMPARE(memo->horizontalScrollBar()->value(), 0);
}

void DiagnosticsAboutTest::copyPutsTheWholeLogOnTheClipboardAndCloseOnlyHides() {
    TUiBench bench("diagnostics-copy");
    auto window = bench.Window();
    window->show();
    // The leading blanks must come through to the clipboard, so a copy that trims its lines would
    // fail the comparison.
    window->Workflow().Log().Add("  an indented line");
    window->Action("MenuDiagnostics")->trigger();
    TFormDiagnostics* diagnostics = window->Diagnostics();
    auto* copy = diagnostics->findChild<QPushButton*>("ButtonCopy");
    QCOMPARE(copy->text(), QString("Copy to Clipboard"));
    QCOMPARE(copy->toolTip(), QString("Copy text to the clipboard"));
    QTest::mouseClick(copy, Qt::LeftButton);
    QString expected;
    // Lines are joined by a newline with none at the end. The separator is left out while the text
    // is empty, that is, before the first line.
    for (const auto& line : window->Workflow().Log().Lines())
        expected += (expected.isEmpty() ? "" : "\n") + QString::fromStdString(line);
    QCOMPARE(QApplication::clipboard()->text(), expected);
    QTest::mouseClick(diagnostics->findChild<QPushButton*>("ButtonClose"), Qt::LeftButton);
    QVERIFY(diagnostics->isHidden());
    window->Workflow().Log().Add("after closing");
    QVERIFY(diagnostics->Text().endsWith("after closing")); // still the log
    // Escape in it hides it, and leaves the main window open.
    window->Action("MenuDiagnostics")->trigger();
    // The window has only just been shown again; the key is sent once it is active, so that Escape
    // is handled as it would be for a user.
    QVERIFY(QTest::qWaitForWindowActive(diagnostics));
    QTest::keyClick(diagnostics->findChild<QPlainTextEdit*>("Memo"), Qt::Key_Escape);
    QVERIFY(diagnostics->isHidden());
    QVERIFY(window->isVisible());
}

void DiagnosticsAboutTest::aboutBoxShowsNameVersionNoticeAndOpensTheWebSite() {
    TUiBench bench("about");
    // Without a support address, no web site at all.
    QVERIFY(bench.Window()->About()->WebSiteLabel()->isHidden());
    bench.store.WriteString(
        "\\Software\\Quarrix\\kestrava", "SupportAddress", "kestrava.example.net");
    // The address is in the store before this window is built. The earlier window, built without
    // it, had its label hidden.
    auto window = bench.Window();
    TAboutBoxMZR* about = window->About();
    QCOMPARE(about->windowTitle(), QString("About Kestrava"));
    QCOMPARE(about->findChild<QLabel*>("ProductName")->text(), QString("Kestrava"));
    // The version line names the running executable, which here is the test program, so the name
    // is taken from the application and not written out.
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    QCOMPARE(about->findChild<QLabel*>("Version")->text(),
             program + ", V1.2.3.4, " + kProductComment);
    QCOMPARE(about->findChild<QLabel*>("Copyright")->text(), QString::fromUtf8(kLegalNotice));
    QLabel* site = about->WebSiteLabel();
    QVERIFY(site->font().underline());
    QCOMPARE(site->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(site, Qt::LeftButton);
    QVERIFY(!site->isHidden());
    QCOMPARE(site->text(), QString("kestrava.example.net"));
    QCOMPARE(opened, QList<QUrl>{QUrl("https://kestrava.example.net")});
    QCOMPARE(WebSiteUrl("http://example.org/x"), QUrl("http://example.org/x"));

    // The trigger below does not return until the box closes, so the accept has to be queued
    // first; it then fires inside the box's own event loop.
    QTimer::singleShot(0, about, [about] { about->accept(); });
    window->Action("MenuAbout")->trigger(); // modal; closed by OK
    QVERIFY(!about->isVisible());
}

void DiagnosticsAboutTest::supportOpensTheSupportAddressAndOnlyWebAddresses() {
    TUiBench bench("support");
    {
        // The project has no address yet: the item is not shown, and opens nothing.
        auto window = bench.Window();
        QVERIFY(!window->Action("MenuSupport")->isVisible());
        // Triggered although it is hidden, to show that no address is opened by that way either.
        window->Action("MenuSupport")->trigger();
        QVERIFY(opened.isEmpty());
    }
    opened.clear();
    const std::string key = "\\Software\\Quarrix\\kestrava";
    // The address has a path as well, which must survive when the scheme is added.
    bench.store.WriteString(key, "SupportAddress", "forum.example.net/meteor");
    {
        auto window = bench.Window();
        QVERIFY(window->Action("MenuSupport")->isVisible());
        window->Action("MenuSupport")->trigger();
        QCOMPARE(opened, QList<QUrl>{QUrl("https://forum.example.net/meteor")});
    }
    opened.clear();
    bench.store.WriteString(key, "SupportAddress", "file:///bin/sh");
    auto window = bench.Window();
    window->Action("MenuSupport")->trigger();
    QVERIFY(opened.isEmpty()); // a local program is never opened
    // The refusal is not silent: the last log line names the address that was turned down.
    QCOMPARE(window->Workflow().Log().Lines().back(),
             std::string("Support address is not a web address: file:///bin/sh"));
}

QTEST_MAIN(DiagnosticsAboutTest)
#include "DiagnosticsAboutTest.moc"
