// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What every program of the project shares at its edge: one version string and
// one table of exit statuses, so that a station's script reads them alike.

#include <string>

namespace kestrava {

// Exit statuses of every program.
inline constexpr int kExitDone = 0;       // the work was done
inline constexpr int kExitFailed = 1;     // it failed; the reason is on standard error
inline constexpr int kExitUsage = 2;      // the command line was wrong; nothing was done
inline constexpr int kExitNotLocated = 3; // done, but the pass could not be located

// The lines of that table as --help prints them (ends with a newline).
inline constexpr const char* kExitStatusHelp =
    "Exit status:\n"
    "  0  done\n"
    "  1  failed (the reason on standard error)\n"
    "  2  usage error (a switch unknown, conflicting or missing its value)\n"
    "  3  done, but the pass could not be located (outlines, control points or\n"
    "     a GeoTIFF were asked for; the products are saved without them)\n";

// The project's version, the same in every program ("0.1.0").
const char* ProgramVersion();

// "NAME VERSION" and the licence lines, as --version prints them.
std::string VersionText(const std::string& programName);

} // namespace kestrava
