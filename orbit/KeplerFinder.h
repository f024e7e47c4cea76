// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where Kepler data is found and how it is checked:
// - a Kepler folder of three-line element files (the KeplerPath setting, or
//   the folder that the tracking program Zenlog records),
// - per-satellite history files "Keps/<name>.txt" and "Keps/Updates/<name>.txt"
//   (two-line sets, oldest first), from which the set nearest a time is chosen,
// - the update folder "keps/Updates/" of the HRPT program Lumidex.
// Where the companion programs keep their files comes in with TKeplerContext
// (app/core reads it from their registry values); message boxes go to
// MessageSink. Folder and file names are looked up without regard to letter
// case when the exact name does not exist.

#include <string>
#include <string_view>
#include <vector>

namespace kestrava {

class MessageSink;

// What the finder needs of its surroundings.
inline constexpr double kDefaultElementAgeLimitDays = 30;
inline constexpr double kLargestElementAgeDays = 366;

struct TKeplerContext {
    // Folder of the tracking program Zenlog's element files (its
    // "TwoLineDataPath"); empty when there is none.
    std::string zenlogKeplerFolder;
    // Full file name of the HRPT program Lumidex (its "App Paths" entry),
    // whose folder holds "Keps/" and "keps/Updates/"; empty when there is none.
    std::string lumidexProgram;
    // Where message boxes go; null shows nothing.
    MessageSink* messages = nullptr;
    // The program's folder with a trailing separator; empty means the folder
    // of the running executable (ProgramFolder()).
    std::string programFolder;
    // Caption of the finder's message boxes.
    std::string messageCaption = "Kestrava";
    // An element set farther than this from the pass (days) is not used
    // while a nearer one is there; one farther than a year never is.
    double elementAgeLimitDays = kDefaultElementAgeLimitDays;
};

// The folder of the running executable, with a trailing separator.
std::string ProgramFolder();

// A line that, trimmed of blanks, is exactly 69 characters and begins with
// '1' or '2'.
bool IsElementLine(std::string_view line);
// Epoch of an element line 1 as a day count, or 0 when the line does not begin
// with '1' or its day field is unreadable or 367 or more. Years 57-99 are 19yy.
double ElementEpoch(std::string_view line1);
// Deletes sets (pairs of lines) from the third on whose revolution number
// (line 2 columns 64-68) goes backwards; a wrap from above 99500 to below
// 500 is not backwards. Lists of fewer than six lines are left alone.
void RemoveBackwardSets(std::vector<std::string>& lines);

// History files of one satellite.
struct TKeplerFiles {
    bool found = false;
    std::string mainFile;           // full name, empty when absent
    std::string updateFile;         // full name, empty when absent
    std::vector<std::string> lines; // element lines (empty unless found)
    std::string message;            // why not found, for a message box
};
// Locates "Keps/<name>.txt" and "Keps/Updates/<name>.txt": Keps under folder
// (or the program folder when folder is empty), else the program folder's
// "../Keps/", else Lumidex's "Keps/". Reads and checks their element lines.
TKeplerFiles
FindKeplerFiles(const TKeplerContext& context, const std::string& name, const std::string& folder);

// An element set chosen for a time.
struct TElementChoice {
    bool found = false;
    std::string line1, line2;
    std::string mainFile, updateFile; // where it came from (empty when absent)
    double age = 0;                   // epoch of the set minus the time asked for, days
    std::string message;              // why none was found (empty when a box was shown)
    std::string note;                 // said of a set used though far from the time
};
// The set of name's history nearest to time (a day count). Date problems of
// the history are shown in a message box unless quiet; the choice's message
// is then empty.
TElementChoice ChooseElementSet(const TKeplerContext& context,
                                const std::string& name,
                                const std::string& folder,
                                bool quiet,
                                double time);

// Full name of the first file matching pattern ("*.txt", "M*.txt"; * and ?,
// any case) in Lumidex's "keps/Updates/" folder whose first line holds
// noradId from character 3 on; empty when none.
std::string FindUpdateFile(const TKeplerContext& context,
                           const std::string& noradId,
                           const std::string& pattern);

// The start-up check. keplerPath: the KeplerPath setting (may be empty), on
// return the folder used (with a trailing separator, Zenlog's folder when it
// was empty). satelliteId: a five-digit NORAD number or a name; on return the
// listed name (when given a name) or the number zero-padded to five digits.
// updateFile: the Lumidex update file found, if any. Progress lines go to log
// when it is given. True when the satellite is in the folder's list.
bool CheckKeplerPath(const TKeplerContext& context,
                     std::string& keplerPath,
                     std::string& updateFile,
                     std::string& satelliteId,
                     std::vector<std::string>* log);

// The program's Kepler check at start-up: CheckKeplerPath in the context
// (the program's folder), a file error counting as no data, then, when no
// Kepler data was found, the message box "Sorry, but no
// Keplers found, so no boundaries" / "Kepler data wasn't found" CR LF "Use the
// Options|Setup menu to choose the folder". keplerFolder may be corrected;
// satelliteId is the NORAD number of the satellite chosen in the setup.
// Returns whether data was found.
bool StartupKeplerCheck(const TKeplerContext& context,
                        std::string& keplerFolder,
                        const std::string& satelliteId,
                        std::vector<std::string>& startupLog);

} // namespace kestrava
