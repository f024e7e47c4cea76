// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Test names for the cases of a table: GoogleTest prints a case into the
// test's name, and a struct without a printer comes out as its bytes, padding
// and all, which differ from build to build. A case's PrintTo writes its
// description through CaseName instead: every run of characters other than
// letters and digits becomes one '-'.

#include <cctype>
#include <ostream>
#include <string>
#include <string_view>

namespace kestrava::test {

inline std::string CaseName(std::string_view description) {
    std::string name;
    for (const char c : description) {
        if (std::isalnum(static_cast<unsigned char>(c)))
            name += c;
        else if (!name.empty() && name.back() != '-')
            name += '-';
    }
    while (!name.empty() && name.back() == '-')
        name.pop_back();
    return name.empty() ? "case" : name;
}

} // namespace kestrava::test
