// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where a program's diagnostics log goes as it grows, in an unattended run:
// standard error unless quiet, and a log file (appended to) when one is named.

#include <cstdio>
#include <functional>
#include <string>

namespace kestrava {

class TLogOutput {
public:
    TLogOutput() = default;
    TLogOutput(const TLogOutput&) = delete;
    TLogOutput& operator=(const TLogOutput&) = delete;
    ~TLogOutput();

    // Opens the log file (appending; none when logFile is empty); false,
    // with the reason, when it cannot.
    bool Open(bool quiet, const std::string& logFile, std::string& reason);
    void Line(const std::string& line) const;
    // Line, for TDiagnosticsLog::SetListener; the output must outlive it.
    std::function<void(const std::string&)> Listener() const;
    bool Quiet() const { return quiet_; }

private:
    bool quiet_ = false;
    std::FILE* file_ = nullptr;
};

} // namespace kestrava
