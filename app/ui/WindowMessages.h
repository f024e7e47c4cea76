// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window's messages: conditions to act on are message boxes; notices
// about the pass's data (no element set, an old one) are said once per pass
// in the status bar and the log, and never wait for anyone.

#include "platform/MessageSink.h"

#include <QObject>
#include <functional>
#include <set>
#include <string>

namespace kestrava {

class TWindowMessages : public MessageSink {
public:
    // boxes shows the messages; say gets each notice once per pass, on the
    // window's thread, as one line.
    TWindowMessages(QObject* window, MessageSink& boxes, std::function<void(std::string)> say)
        : window_(window), boxes_(boxes), say_(std::move(say)) {}

    void ShowMessage(const std::string& caption, const std::string& text) override {
        boxes_.ShowMessage(caption, text);
    }
    void ShowNotice(const std::string& caption, const std::string& text) override;
    // Another pass: its notices are new again.
    void NewPass() { said_.clear(); }

private:
    QObject* window_;
    MessageSink& boxes_;
    std::function<void(std::string)> say_;
    std::set<std::string> said_;
};

// A caption and a text of several lines as one line of the log.
std::string NoticeLine(const std::string& caption, const std::string& text);

} // namespace kestrava
