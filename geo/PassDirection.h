// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The pass direction chosen in the popup menu (or on the command line): Auto
// lets the program judge it; the other two override what it judged.

namespace kestrava {

enum class TPassDirection { Auto, Northbound, Southbound };

} // namespace kestrava
