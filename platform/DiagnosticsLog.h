// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The diagnostics log: an ordered, append-only list of text lines that every
// subsystem writes progress, results and warnings to. Sub-items are indented
// by two blanks by the writer. Lines written before the log is attached to a
// window are held (see THeldLog) and appended later.

#include <functional>
#include <string>
#include <vector>

namespace kestrava {

class TDiagnosticsLog {
public:
    using Listener = std::function<void(const std::string&)>;

    void Add(std::string line);
    const std::vector<std::string>& Lines() const { return lines_; }
    // Appends every line of another list in order (the held start-up lines).
    void AddAll(const std::vector<std::string>& lines);
    // Called with each new line as it is added (echo to standard error, the
    // Diagnostics window). One listener; setting another replaces it.
    void SetListener(Listener listener) { listener_ = std::move(listener); }

private:
    std::vector<std::string> lines_;
    Listener listener_;
};

} // namespace kestrava
