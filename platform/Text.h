// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small text helpers shared by the layers. Letter case is ASCII only: file
// names, element-set names and option texts are compared that way.

#include <string>
#include <string_view>

namespace kestrava {

std::string UpperAscii(std::string text);
std::string LowerAscii(std::string text);
// Without the characters up to the blank (control characters and blanks) at
// both ends.
std::string TrimBlanks(std::string_view text);

} // namespace kestrava
