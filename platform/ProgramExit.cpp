// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ProgramExit.h"

namespace kestrava {

const char* ProgramVersion() {
    return KESTRAVA_PROJECT_VERSION;
}

std::string VersionText(const std::string& programName) {
    return programName + " " + ProgramVersion() +
           "\n"
           "License GPL-3.0-or-later <https://gnu.org/licenses/gpl.html>.\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
}

} // namespace kestrava
