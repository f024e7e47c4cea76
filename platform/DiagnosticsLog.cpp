// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/DiagnosticsLog.h"

namespace kestrava {

void TDiagnosticsLog::Add(std::string line) {
    lines_.push_back(std::move(line));
    if (listener_) listener_(lines_.back());
}

void TDiagnosticsLog::AddAll(const std::vector<std::string>& lines) {
    for (const auto& line : lines)
        Add(line);
}

} // namespace kestrava
