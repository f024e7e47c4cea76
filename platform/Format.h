// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// printf-style formatting of log lines and message texts, for every layer.

#include <cstdio>
#include <string>

namespace kestrava {

template <typename... Args> std::string FormatText(const char* format, Args... args) {
    const int size = std::snprintf(nullptr, 0, format, args...);
    if (size <= 0) return {};
    std::string text(static_cast<std::size_t>(size) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, args...);
    text.resize(static_cast<std::size_t>(size));
    return text;
}

} // namespace kestrava
