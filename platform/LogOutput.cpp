// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/LogOutput.h"

#include <cerrno>
#include <cstring>

namespace kestrava {

TLogOutput::~TLogOutput() {
    if (file_) std::fclose(file_);
}

bool TLogOutput::Open(bool quiet, const std::string& logFile, std::string& reason) {
    quiet_ = quiet;
    if (logFile.empty()) return true;
    file_ = std::fopen(logFile.c_str(), "a");
    if (!file_) reason = "cannot write the log file " + logFile + ": " + std::strerror(errno);
    return file_ != nullptr;
}

void TLogOutput::Line(const std::string& line) const {
    if (!quiet_) std::fprintf(stderr, "%s\n", line.c_str());
    if (file_) {
        std::fprintf(file_, "%s\n", line.c_str());
        std::fflush(file_);
    }
}

std::function<void(const std::string&)> TLogOutput::Listener() const {
    return [this](const std::string& line) { Line(line); };
}

} // namespace kestrava
