// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The message box of an unattended run: caption and text go to standard error
// and to the diagnostics log, and nobody is waited for.

#include "platform/DiagnosticsLog.h"
#include "platform/MessageSink.h"

#include <cstdio>
#include <string>

namespace kestrava {

class TUnattendedMessageSink : public MessageSink {
public:
    explicit TUnattendedMessageSink(TDiagnosticsLog* log = nullptr) : log_(log) {}
    void SetLog(TDiagnosticsLog* log) { log_ = log; }
    void SetAlsoStandardError(bool also) { alsoStandardError_ = also; }
    void ShowMessage(const std::string& caption, const std::string& text) override {
        std::string flat = text;
        for (auto& c : flat)
            if (c == '\r' || c == '\n') c = ' ';
        if (log_) log_->Add("Message: " + caption + ": " + flat);
        // Without a log, or when the log is not echoed (-quiet), the message
        // is a warning on standard error.
        if (!log_ || alsoStandardError_)
            std::fprintf(stderr, "Message: %s: %s\n", caption.c_str(), flat.c_str());
        ++count_;
    }
    int Count() const { return count_; }

private:
    TDiagnosticsLog* log_;
    bool alsoStandardError_ = false;
    int count_ = 0;
};

} // namespace kestrava
