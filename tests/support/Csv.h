// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Splits one line of the simulator's truth files at its commas; empty fields
// are kept, so a line of n commas gives n + 1 fields.

#include <string>
#include <vector>

namespace kestrava::test {

inline std::vector<std::string> SplitCsv(const std::string& line) {
    std::vector<std::string> fields(1);
    for (char c : line) {
        if (c == ',')
            fields.emplace_back();
        else
            fields.back() += c;
    }
    return fields;
}

} // namespace kestrava::test
