// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/WindowMessages.h"

#include <QMetaObject>
#include <QThread>

namespace kestrava {

// Flattens a notice to one line and hands it to say_ unless that line was already said since the
// last NewPass. ShowNotice called on another thread queues itself to the window's thread, where it
// looks up said_ and calls say_.
std::string NoticeLine(const std::string& caption, const std::string& text) {
    std::string line = caption + ": ";
    bool blank = false;
    for (const char c : text) {
        const bool space = c == ' ' || c == '\r' || c == '\n' || c == '\t';
        if (space && blank) continue;
        // A run of blanks becomes one space: "a\r\n b" gives "a b".
        line += space ? ' ' : c;
        blank = space;
    }
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line;
}

void TWindowMessages::ShowNotice(const std::string& caption, const std::string& text) {
    std::string line = NoticeLine(caption, text);
    if (QThread::currentThread() != window_->thread()) {
        // The strings are captured by value because the caller's references may be gone when the
        // call runs.
        QMetaObject::invokeMethod(
            window_, [this, caption, text] { ShowNotice(caption, text); }, Qt::QueuedConnection);
        return;
    }
    if (!said_.insert(line).second) return;
    say_(std::move(line));
}

} // namespace kestrava
