// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window program's application object with a last guard: an exception
// that escapes an event handler ends the event loop with the failure status
// and its reason on standard error, instead of reaching std::terminate.

#include "platform/ProgramExit.h"

#include <QApplication>
#include <cstdio>
#include <exception>

namespace kestrava {

class TGuardedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            Escaped(e.what());
        } catch (...) {
            Escaped("unknown error");
        }
        return false;
    }
    // An exception escaped since the application was made.
    static bool Failed() { return failed_; }

private:
    static void Escaped(const char* what) {
        std::fprintf(stderr, "kestrava: internal error: %s\n", what);
        failed_ = true;
        QCoreApplication::exit(kExitFailed);
    }
    static inline bool failed_ = false;
};

} // namespace kestrava
