// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Text.h"

namespace kestrava {

// Works on copies, leaving the caller's text as it was; case changes touch ASCII letters alone,
// whatever the locale.
std::string UpperAscii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string LowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string TrimBlanks(std::string_view text) {
    std::size_t first = 0;
    std::size_t last = text.size();
    // Compared unsigned: where char is signed, bytes above 127 would be negative and be trimmed as
    // blanks.
    while (first < last && static_cast<unsigned char>(text[first]) <= ' ')
        ++first;
    while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ')
        --last;
    // Text of blanks alone ends with first equal to last, giving an empty string.
    return std::string(text.substr(first, last - first));
}

} // namespace kestrava
