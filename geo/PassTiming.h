// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Pass timing: the UTC instant of a pass's first picture line and the time
// from one line to the next, read from the channel file's name and the .stat
// files the LRPT decoder writes beside the channel bitmaps.
//
// Instants are day counts with fractional day from 1899-12-30 00:00 UTC.
// Every operation appends its progress to the diagnostics log and shows the
// conditions the user must know about through the message sink; none throws
// for bad input.

#include "platform/DiagnosticsLog.h"
#include "platform/MessageSink.h"

#include <filesystem>
#include <string>

namespace kestrava {

// Line period used when no .stat file gives one (seconds).
inline constexpr double kDefaultLinePeriodSeconds = 0.1538925;

// The receiving clock of the .stat files runs this far ahead of UTC (days).
inline constexpr double kStatClockAheadDays = 0.125;

// The combined UTC offset setting in hours: the whole hours of `UTCoffset`
// (-12 .. 12) plus 0.5 when the "+30m" option (`UTCoffset+30`) is on. It says
// how far the clock of the recording computer ran ahead of UTC.
double CombinedUtcOffsetHours(int utcOffset, bool plus30Minutes);

// Pass start read from the channel file's name (its date and time fields, the
// first six fields after "_LRPT" is removed and "_" and the first "." become
// "-"), moved `utcOffsetHours` (may be fractional) earlier. Returns the UTC
// day count, or 0 after the message "Couldn't recognise the date and time
// from the file name" when the name holds no valid date and time.
double PassStartFromFileName(const std::filesystem::path& channelFile,
                             double utcOffsetHours,
                             TDiagnosticsLog& log,
                             MessageSink& messages);

struct TLinePeriod {
    double days = 0;    // line period in days (seconds / 86400)
    bool found = false; // whether any .stat file supplied it
};

// Mean line period of the .stat files of the channel set (line 3 of each,
// "." or "," as decimal mark, values of 0.1 s or less skipped), or the default
// kDefaultLinePeriodSeconds when none supplies one ("Error with .STAT files"
// is shown when no file counted).
TLinePeriod FindLinePeriod(const std::filesystem::path& channelFile,
                           TDiagnosticsLog& log,
                           MessageSink& messages);

// The pass start refined by the time of the first line in the channel's own
// .stat file (its line 1, hh:mm:ss.fff on the clock three hours ahead of UTC),
// moved in 30-minute steps towards the file-name time when the two differ by
// more than 15 minutes (a whole-hour or half-hour clock offset). Returns
// `passStart` unchanged when the file is missing (after the message
// "Kestrava - missing .STAT file") or cannot be read (silently).
double RefineStartFromStat(const std::filesystem::path& channelFile,
                           double passStart,
                           TDiagnosticsLog& log,
                           MessageSink& messages);

// The file-name pattern ('*' the only wildcard) of the line-period search:
// the name with its last 8 characters replaced by "s_6*.stat" when it
// contains "LRPT" (any case), else its last 6 characters by "6*.stat".
std::string LinePeriodStatPattern(const std::filesystem::path& channelFile);

// The .stat file that gives the start time: the channel path with extension
// ".stat" when that exists, else the full name with ".stat" appended.
std::filesystem::path StartTimeStatFile(const std::filesystem::path& channelFile);

} // namespace kestrava
