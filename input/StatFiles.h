// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The timing of a split channel set: the date and time in the channel file's
// name and the .stat file beside each channel (line 1 the receiving clock's
// time of the channel's first line, hh:mm:ss.fff on a clock three hours
// ahead of UTC; line 3 the line period in seconds, "." or "," as decimal
// mark). One set of rules for every user of the times.

#include <filesystem>
#include <optional>
#include <string>

namespace kestrava {

// The receiving clock of the .stat files runs this far ahead of UTC (days).
inline constexpr double kStatClockAheadDays = 0.125;

// The date and time in a channel file's name: "_LRPT" (any case) removed,
// the first "." and every "_" made "-", then the first six fields split at
// "-" or blank are year, month, day, hour, minute and second. Nothing when
// they are not a valid date and time. The result is on the recording
// computer's clock (no UTC offset applied).
std::optional<double> FileNameTime(const std::string& fileName);

struct TStatFile {
    // Line 1 as a time of day (fraction of a day) on the .stat clock; nothing
    // when it is not one, with the reason in firstLineProblem.
    std::optional<double> firstLine;
    std::string firstLineProblem;
    // Line 3 in seconds when it is a period of the imager; otherwise nothing,
    // with the reason in periodProblem (empty when line 3 is absent or 0,
    // which decoders write without a lock).
    std::optional<double> periodSeconds;
    std::string periodProblem;
};

// Reads a .stat file. Line 1 is trimmed of blanks and read by position:
// hours at 1-2, minutes at 4-5, seconds at 7-8 and milliseconds at 10-12
// (character 9 is the decimal mark, whatever it is), each digits only, as a
// time of day 00:00:00.000 .. 23:59:59.999; 00:00:00.000 is a decoder's
// placeholder, not a time. A missing or unreadable file gives both problems.
TStatFile ReadStatFile(const std::filesystem::path& statFile);

// The UTC instant of a .stat first line read against the UTC time the file
// name gives: three hours back, onto the day nearest the file-name time,
// and, when it still differs from it by more than 15 minutes, moved by the
// whole number of 30-minute steps that brings it nearest (a recording
// clock set a whole or half hour off).
double StatTimeNearFileTime(double statTimeOfDay, double fileUtc);

// The .stat file of a channel file: its extension replaced by ".stat", or,
// when that does not exist, ".stat" appended to its full name.
std::filesystem::path StatFileOf(const std::filesystem::path& channelFile);

} // namespace kestrava
