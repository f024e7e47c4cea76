// SPDX-License-Identifier: GPL-3.0-or-later
// The window program's last guard: an exception thrown in an event handler
// (a std::bad_alloc while a picture is copied for a tab, say) ends the event
// loop with status 1 instead of std::terminate.

#include "app/ui/GuardedApplication.h"

#include <QTest>
#include <QTimer>
#include <new>

using namespace kestrava;

namespace {

class TThrowingObject : public QObject {
public:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::User) throw std::bad_alloc();
        return QObject::event(event);
    }
};

} // namespace

class GuardedApplicationTest : public QObject {
    Q_OBJECT
private slots:
    void anEscapingExceptionEndsTheLoopWithTheFailureStatus() {
        QVERIFY(!TGuardedApplication::Failed());
        TThrowingObject thrower;
        QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
        // Should the guard let the loop run on, the test ends it with 0.
        QTimer::singleShot(5000, [] { QCoreApplication::exit(0); });
        const int status = QCoreApplication::exec();
        QCOMPARE(status, kExitFailed);
        QVERIFY(TGuardedApplication::Failed());
    }
};

int main(int argc, char** argv) {
    TGuardedApplication app(argc, argv);
    GuardedApplicationTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "GuardedApplicationTest.moc"
