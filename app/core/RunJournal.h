// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a run on another thread said, kept in order (log lines and messages
// interleaved as they came) and handed on to the log and the message sink of
// the window's thread when the run ends.

#include "app/core/PassPipeline.h"
#include "platform/DiagnosticsLog.h"
#include "platform/MessageSink.h"

#include <functional>
#include <string>
#include <vector>

namespace kestrava {

class TRunJournal : public MessageSink {
public:
    TRunJournal() {
        log_.SetListener([this](const std::string& line) {
            entries_.push_back({TKind::Line, {}, line});
            if (watch_) watch_(line);
        });
    }
    TRunJournal(const TRunJournal&) = delete;
    TRunJournal& operator=(const TRunJournal&) = delete;

    void ShowMessage(const std::string& caption, const std::string& text) override {
        entries_.push_back({TKind::Message, caption, text});
    }
    void ShowNotice(const std::string& caption, const std::string& text) override {
        entries_.push_back({TKind::Notice, caption, text});
    }
    // Where the run writes.
    TRunOutput Output() { return {log_, *this}; }
    // Called with each log line as it comes, on the run's thread (a progress
    // window follows a save with it).
    void SetWatch(std::function<void(const std::string&)> watch) { watch_ = std::move(watch); }
    // Every line and message, in the order they came.
    void Replay(TDiagnosticsLog& log, MessageSink& messages) const {
        for (const TEntry& entry : entries_)
            switch (entry.kind) {
            case TKind::Line:
                log.Add(entry.text);
                break;
            case TKind::Message:
                messages.ShowMessage(entry.caption, entry.text);
                break;
            case TKind::Notice:
                messages.ShowNotice(entry.caption, entry.text);
                break;
            }
    }

private:
    enum class TKind { Line, Message, Notice };
    struct TEntry {
        TKind kind;
        std::string caption;
        std::string text;
    };
    TDiagnosticsLog log_;
    std::vector<TEntry> entries_;
    std::function<void(const std::string&)> watch_;
};

} // namespace kestrava
