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
    void ShowMessage(const std::string& caption, const std::string& text) override {
        std::string flat = text;
        for (auto& c : flat)
            if (c == '\r' || c == '\n') c = ' ';
        if (log_) {
            // The log is echoed to standard error already.
            log_->Add("Message: " + caption + ": " + flat);
        } else {
            std::fprintf(stderr, "Message: %s: %s\n", caption.c_str(), flat.c_str());
        }
        ++count_;
    }
    int Count() const { return count_; }

private:
    TDiagnosticsLog* log_;
    int count_ = 0;
};

} // namespace kestrava
