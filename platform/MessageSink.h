// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the core shows a condition the user must act on: a caption, a text and
// an OK button. The window shows a message box; an unattended run writes both
// to standard error and the log and never waits.

#include <string>
#include <vector>

namespace kestrava {

class MessageSink {
public:
    virtual ~MessageSink() = default;
    virtual void ShowMessage(const std::string& caption, const std::string& text) = 0;
    // A notice about the pass's data rather than a condition to act on at
    // once (no element set, an old one): where the sink can, said once per
    // pass without waiting for anyone; elsewhere it is a message.
    virtual void ShowNotice(const std::string& caption, const std::string& text) {
        ShowMessage(caption, text);
    }
};

// Shows nothing: for work whose messages nobody is to see (a look-ahead, a
// benchmark).
class TSilentMessageSink : public MessageSink {
public:
    void ShowMessage(const std::string&, const std::string&) override {}
};

// Test fake: collects the messages in order.
class TCollectingMessageSink : public MessageSink {
public:
    struct Message {
        std::string caption;
        std::string text;
    };
    void ShowMessage(const std::string& caption, const std::string& text) override {
        messages.push_back({caption, text});
    }
    std::vector<Message> messages;
};

} // namespace kestrava
