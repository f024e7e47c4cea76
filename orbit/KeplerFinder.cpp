// SPDX-License-Identifier: GPL-3.0-or-later
#include "orbit/KeplerFinder.h"

#include "orbit/Satellite.h"
#include "orbit/SgpMath.h"
#include "orbit/SgpTime.h"
#include "platform/FileIO.h"
#include "platform/MessageSink.h"
#include "platform/Text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace kestrava {

namespace fs = std::filesystem;

namespace {

constexpr char kSeparator = '/';

// An empty string comes back as "/", the root folder and not the current one, so a caller for
// which empty means unset has to test before the call.
std::string WithTrailingSeparator(std::string folder) {
    if (folder.empty() || folder.back() != kSeparator) folder.push_back(kSeparator);
    return folder;
}

// The folder part of a file name, with its trailing separator ("" for none).
std::string FolderPart(const std::string& fileName) {
    const auto slash = fileName.rfind(kSeparator);
    return slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1);
}

// The path as it exists on disk: each component that does not exist as
// written is matched without regard to letter case (the files come from a
// platform whose names ignore case). Unchanged when nothing matches.
fs::path ResolveNoCase(const fs::path& given) {
    // ".." is folded as text first, as the names were written for a platform
    // that does so ("Lumidex/source/../Keps" needs no folder "source").
    const fs::path path = given.lexically_normal();
    std::error_code error;
    // The spelling as given wins when it exists, so the folder walk below runs only for names that
    // differ from the disk.
    if (path.empty() || fs::exists(path, error)) return path;
    fs::path resolved = path.has_root_path() ? path.root_path() : fs::path();
    for (const fs::path& part : path.relative_path()) {
        const fs::path exact = resolved / part;
        // A ".." left at the front of a relative path is never listed by a directory iterator, so
        // it is taken as it stands. The trailing separator of a folder name arrives here as a
        // last, empty part; appending it puts the separator back, and the result exists if the
        // folder does.
        if (part == "." || part == ".." || fs::exists(exact, error)) {
            resolved = exact;
            continue;
        }
        // A relative path starts with nothing resolved, and an empty path cannot be listed, so the
        // current folder is named explicitly.
        const fs::path folder = resolved.empty() ? fs::path(".") : resolved;
        const std::string wanted = UpperAscii(part.string());
        fs::path match;
        fs::directory_iterator it(folder, error);
        if (!error) {
            for (; it != fs::directory_iterator(); it.increment(error)) {
                if (error) break;
                // The first entry that matches is taken. If two names differ only in case and
                // neither is the exact spelling, the choice follows the unspecified order of the
                // directory listing.
                if (UpperAscii(it->path().filename().string()) == wanted) {
                    match = it->path().filename();
                    break;
                }
            }
        }
        // One unmatched component gives up the whole walk and returns the folded input, never a
        // half-resolved path, so error messages show the name that was asked for.
        if (match.empty()) return path;
        resolved /= match;
    }
    return resolved;
}

bool FolderExists(const std::string& folder) {
    if (folder.empty()) return false;
    std::error_code error;
    return fs::is_directory(ResolveNoCase(folder), error);
}

bool FileExists(const std::string& file) {
    if (file.empty()) return false;
    std::error_code error;
    return fs::is_regular_file(ResolveNoCase(file), error);
}

// Full name with "." and ".." folded away, then as it exists on disk.
std::string FullName(const std::string& file) {
    std::error_code error;
    // A relative name is anchored to the current folder first, so that the messages and results
    // that carry it hold a complete path.
    fs::path full = fs::absolute(file, error);
    if (error) full = file;
    return ResolveNoCase(full.lexically_normal()).string();
}

std::vector<std::string> ReadLines(const std::string& file) {
    return SplitTextLines([&] {
        const std::vector<std::uint8_t> bytes = ReadWholeFile(ResolveNoCase(file));
        return std::string(bytes.begin(), bytes.end());
    }());
}

// Pattern with * and ?, letter case ignored.
bool Matches(std::string_view pattern, std::string_view name) {
    // Greedy matching with one point of return: star is the last * seen and resume the place in
    // the name where its run ends. On a mismatch the run grows by one character and matching
    // restarts after the star. With "*.txt" and "a.b.txt" the first dot matches, "t" fails against
    // "b", and the star then grows to cover "a.b".
    std::size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
    auto same = [](char a, char b) {
        return UpperAscii(std::string(1, a)) == UpperAscii(std::string(1, b));
    };
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || same(pattern[p], name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    // Stars left over at the end match an empty run, while any other leftover pattern character
    // means the name was too short.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

// A whole decimal integer (optional sign) after trimming, as Pascal's StrToInt.
bool ParseInteger(std::string_view text, long long& value) {
    std::string trimmed = TrimBlanks(text);
    std::string_view digits = trimmed;
    // std::from_chars accepts a minus sign but not a plus sign, so the plus is removed by hand.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return false;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The whole text has to be used up. For "12a" the value 12 is already stored although the
    // result is false, so value means something only when the result is true.
    return error == std::errc() && end == digits.data() + digits.size();
}

// Revolution number of a set's line 2, columns 64-68 trimmed; 0 when unreadable.
bool RevolutionOf(const std::vector<std::string>& lines, std::size_t lineTwo, long long& value) {
    value = 0;
    if (lineTwo >= lines.size()) return false;
    const std::string& line = lines[lineTwo];
    // Column 64 is index 63, so at least 64 characters are needed for one digit; a line of 64 to
    // 67 characters gives a shorter field.
    if (line.size() < 64) return false;
    return ParseInteger(std::string_view(line).substr(63, 5), value);
}

void Show(const TKeplerContext& context, const std::string& text) {
    // Without a message sink the text is dropped, so a caller cannot rely on the user having seen
    // it.
    if (context.messages) context.messages->ShowNotice(context.messageCaption, text);
}

std::string ProgramFolderOf(const TKeplerContext& context) {
    return context.programFolder.empty() ? ProgramFolder()
                                         : WithTrailingSeparator(context.programFolder);
}

} // namespace

std::string ProgramFolder() {
    std::error_code error;
    // On Linux this link names the running executable, whatever the current folder is. If it
    // cannot be read, the current folder stands in.
    const fs::path exe = fs::read_symlink("/proc/self/exe", error);
    if (error) return WithTrailingSeparator(fs::current_path(error).string());
    return WithTrailingSeparator(exe.parent_path().string());
}

bool IsElementLine(std::string_view line) {
    const std::string trimmed = TrimBlanks(line);
    // Only the length and the first character are tested, not the checksum or the fields. The
    // length test comes first, so the index is valid for an empty line too.
    return trimmed.size() == 69 && (trimmed[0] == '1' || trimmed[0] == '2');
}

// Returns the epoch as a day number with the time of day as its fraction, or 0 when it cannot be
// read. The fields are taken by fixed column, so the line must begin with its "1"; a leading blank
// gives 0.
double ElementEpoch(std::string_view line1) {
    if (line1.empty() || line1[0] != '1') return 0;
    long long year = 0;
    if (!ParseInteger(line1.size() > 18 ? line1.substr(18, 2) : std::string_view(), year)) year = 0;
    year = static_cast<long long>(FullYearOfEpochYear(static_cast<double>(year)));
    const std::string dayText =
        TrimBlanks(line1.size() > 20 ? line1.substr(20, 12) : std::string_view());
    // The start value fails the range test below, so a day field that is empty, has a blank inside
    // or is not a number leads to the result 0.
    double day = 999;
    if (!dayText.empty() && dayText.find(' ') == std::string::npos &&
        FieldIsReal(dayText, 1, static_cast<int>(dayText.size())))
        day = FieldReal(dayText, 1, static_cast<int>(dayText.size()));
    // Written as a negated comparison so that a NaN is refused as well. Values from 366 up to just
    // under 367 are the last day of a leap year.
    if (!(day < 367) || year > 9999) return 0;
    // Day 1.0 is midnight at the start of 1 January, hence the minus 1: day 32.5 adds 31.5 days
    // and gives noon on 1 February.
    return EncodeDate(static_cast<int>(year), 1, 1) + day - 1;
}

// Drops sets whose revolution number falls behind that of the last set kept. The reference starts
// at the third set, so the first two are never removed, and nothing changes with fewer than three
// sets or when the third set's number is unreadable.
void RemoveBackwardSets(std::vector<std::string>& lines) {
    long long reference = 0;
    if (lines.size() < 6 || !RevolutionOf(lines, 5, reference)) return;
    std::size_t set = 4;
    while (set < lines.size()) {
        long long revolution = 0;
        RevolutionOf(lines, set + 1, revolution);
        // The field has five digits and wraps after 99999, so a reference of 99990 followed by 12
        // counts as progress. With a reference of 30015, a set at 29900 is removed and the next at
        // 30020 is kept. An unreadable number counts as 0.
        if (revolution >= reference || (reference > 99500 && revolution < 500)) {
            reference = revolution;
            set += 2;
        } else {
            // After an erase the next pair has slid into the same index, so set is not advanced.
            // The minimum covers an odd last line without a partner.
            const auto last = std::min(lines.size(), set + 2);
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(set),
                        lines.begin() + static_cast<std::ptrdiff_t>(last));
        }
    }
}

TKeplerFiles
FindKeplerFiles(const TKeplerContext& context, const std::string& name, const std::string& folder) {
    TKeplerFiles files;
    const std::string programFolder = ProgramFolderOf(context);
    std::string keps =
        folder.empty() ? programFolder + "Keps/" : WithTrailingSeparator(folder) + "Keps/";
    // Every folder tried, for the message: the first is the one asked for.
    std::string tried = keps;
    // A Kepler folder without its own history: the program's, as without one.
    if (!FolderExists(keps) && !folder.empty()) {
        keps = programFolder + "Keps/";
        tried += ", " + keps;
    }
    if (!FolderExists(keps)) {
        keps = programFolder + "../Keps/";
        tried += ", " + keps;
    }
    if (!FolderExists(keps)) {
        std::string lumidex = FolderPart(context.lumidexProgram);
        // A program in "/a/source/" yields "/a/source/../Keps/", which ResolveNoCase folds to
        // "/a/Keps/".
        if (LowerAscii(lumidex).find("/source/") != std::string::npos) lumidex += "../";
        keps = lumidex.empty() ? std::string() : lumidex + "Keps/";
        if (!keps.empty()) tried += ", " + keps;
        if (!FolderExists(keps)) {
            files.message = "Folder for Kepler data: " + tried + " " + "was not found.";
            return files;
        }
    }
    // A name is one file name: a separator in it finds nothing.
    const bool plainName =
        !name.empty() && name.find(kSeparator) == std::string::npos && name != "." && name != "..";
    // Both names are built before the existence tests because the message for missing files quotes
    // them. Later an empty name tells the caller that this file was not used.
    files.mainFile = FullName(keps + name + ".txt");
    files.updateFile = FullName(keps + "Updates/" + name + ".txt");
    const bool haveMain = plainName && FileExists(files.mainFile);
    const bool haveUpdate = plainName && FileExists(files.updateFile);
    if (!haveMain && !haveUpdate) {
        files.message = "****  WARNING  ****\r\rMissing Kepler data file(s) for: " + name + "\r\r" +
                        "I expected to find either: " + "\r\r" + files.mainFile + "\r\r" +
                        "or:" + "\r\r" + files.updateFile;
        files.mainFile.clear();
        files.updateFile.clear();
        return files;
    }
    std::vector<std::string>& lines = files.lines;
    if (haveMain)
        lines = ReadLines(files.mainFile);
    else
        files.mainFile.clear();
    // Trailing blank or foreign lines must go before the update lines are appended, or they would
    // sit between the two parts and shift the pairing of every later set.
    while (!lines.empty() && !IsElementLine(lines.back()))
        lines.pop_back();
    if (haveUpdate) {
        for (const std::string& line : ReadLines(files.updateFile)) {
            // Update lines are filtered one by one and stored trimmed, whereas the lines of the
            // main file stay as they were read.
            const std::string trimmed = TrimBlanks(line);
            if (IsElementLine(trimmed)) lines.push_back(trimmed);
        }
    } else {
        files.updateFile.clear();
    }
    const auto firstElement = std::find_if(lines.begin(), lines.end(), IsElementLine);
    lines.erase(lines.begin(), firstElement);
    if (UpperAscii(name) == "NOAA-15" && !lines.empty() && lines[0].size() >= 17 &&
        lines[0][16] == 'H')
        lines.erase(lines.begin(), lines.begin() + std::min<std::ptrdiff_t>(2, lines.size()));
    if (lines.size() < 2) {
        files.message = "Kepler data file: " + files.mainFile +
                        " is invalid because it has less than two lines of text!";
        lines.clear();
        return files;
    }
    // The pairing is checked on the first set only, and before RemoveBackwardSets, which counts in
    // twos from index 0.
    if (!lines[0].empty() && lines[0][0] == '1' && !lines[1].empty() && lines[1][0] == '2') {
        RemoveBackwardSets(lines);
        files.found = true;
        return files;
    }
    files.message = "Kepler data file: " + files.mainFile + " is invalid because " +
                    "lines 1 and 2 do not start with the characters 1 and 2!  Perhaps " +
                    "you left the satellite name in the file?   Here is what was found: " + "\r" +
                    "\r" + lines[0] + "\r" + lines[1];
    lines.clear();
    return files;
}

// The age of the choice is the epoch minus the time in days, so it is negative for a set older
// than the time. quiet silences only the notices about unusable dates; a failed file search is
// returned in the message, not shown.
TElementChoice ChooseElementSet(const TKeplerContext& context,
                                const std::string& name,
                                const std::string& folder,
                                bool quiet,
                                double time) {
    TElementChoice choice;
    TKeplerFiles files = FindKeplerFiles(context, name, folder);
    if (!files.found) {
        choice.message = files.message;
        return choice;
    }
    const std::vector<std::string>& lines = files.lines;
    const std::string description = files.updateFile.empty()
                                        ? "file: " + files.mainFile
                                        : "files: " + files.mainFile + " and " + files.updateFile;
    // Rounds down to whole pairs, so an odd last line is ignored.
    const int n = static_cast<int>(lines.size()) / 2 * 2;
    auto epochAt = [&](int k) { return ElementEpoch(lines[static_cast<std::size_t>(k)]); };
    int best = -1;
    if (n == 2 || n == 4) {
        // With one or two sets there is nothing to interpolate, and the last one is taken without
        // comparing dates.
        best = n - 2;
        choice.age = epochAt(best) - time;
    } else {
        const double first = epochAt(0);
        const double last = epochAt(n - 2);
        if (last > first) {
            // Guesses the position as if the sets were evenly spaced in time, with times outside
            // the file held to its ends. With 100 sets, n is 200; a time a quarter of the way in
            // gives 0.25 * 198 = 49, made even as 48.
            const double g = std::clamp((time - first) / (last - first), 0.0, 1.0);
            int k = static_cast<int>(g * (n - 2));
            if (k % 2 != 0) --k;
            double d = epochAt(k) - time;
            // A guess within two days is moved four sets further out on its own side, so that the
            // walk below approaches the time from there. If set 48 is 0.2 days late and sets are a
            // day apart, the walk starts at 56, 4.2 days late, and steps back to 48.
            if (std::fabs(d) < 2) {
                k = std::clamp(d >= 0 ? k + 8 : k - 8, 0, n - 2);
                d = epochAt(k) - time;
            }
            const int step = d < 0 ? 2 : -2;
            double bestAbs = 0;
            // Steps toward the time while the distance does not grow, so a set with an equal
            // distance replaces the one before it. An age under half a day ends the walk at once,
            // even if the next set would be nearer.
            do {
                best = k;
                bestAbs = std::fabs(d);
                choice.age = d;
                k += step;
                // The 1000 only avoids reading outside the list. The index tests in the loop
                // condition are still needed, because the best distance so far can itself exceed
                // 1000 days.
                d = (k < 0 || k >= n - 1) ? 1000 : epochAt(k) - time;
            } while (std::fabs(d) <= bestAbs && std::fabs(choice.age) >= 0.5 && k >= 0 &&
                     k < n - 1);
        } else if (!quiet) {
            const auto line = [&](int k) { return lines[static_cast<std::size_t>(k)]; };
            // ElementEpoch returns 0 for an unreadable date, so that case is reported as such
            // before the order of the dates is blamed.
            if (first == 0) {
                Show(context,
                     "Could not determine the date of the first Keplers  in " + description +
                         ".  The first two lines were seen as: " + "\r" + "\r" + line(0) + "\r" +
                         line(1));
            } else if (last == 0) {
                Show(context,
                     "Could not determine the date of the last Keplers  in " + description +
                         ".  The last two lines were seen as: " + "\r" + "\r" + line(n - 2) + "\r" +
                         line(n - 1));
            } else {
                Show(context,
                     "The last Kepler sets in " + description +
                         " are dated earlier or the same date as the first Kepler " +
                         " sets so I cannot interpolate between them.  Please check " +
                         " these file(s) carefully.  The first date found was: " +
                         FormatDateTime("yyyy-mmmm-dd hh:nn", first) +
                         " and the last date found was: " +
                         FormatDateTime("yyyy-mmmm-dd hh:nn", last) + ".  The start " +
                         "and end of the file was seen as: " + "\r" + "\r" + line(0) + "\r" +
                         line(1) + "\r" + "\r" + line(n - 2) + "\r" + line(n - 1));
            }
        }
    }
    // Reached when the dates do not allow a choice; the message stays empty here, and the notice,
    // if any, was already shown.
    if (best < 0) return choice;
    choice.found = true;
    choice.line1 = lines[static_cast<std::size_t>(best)];
    choice.line2 = lines[static_cast<std::size_t>(best) + 1];
    choice.mainFile = files.mainFile;
    choice.updateFile = files.updateFile;
    return choice;
}

std::string FindUpdateFile(const TKeplerContext& context,
                           const std::string& noradId,
                           const std::string& pattern) {
    const std::string lumidex = FolderPart(context.lumidexProgram);
    if (lumidex.empty()) return {};
    std::string folder = lumidex + "keps/Updates/";
    const auto source = LowerAscii(folder).find("/source");
    // Cuts the seven characters of "/source" out, so "/a/source/keps/Updates/" becomes
    // "/a/keps/Updates/". The position comes from a lower-case copy but applies to the original
    // text.
    if (source != std::string::npos) folder.erase(source, 7);
    if (!FolderExists(folder)) return {};
    const fs::path resolved = ResolveNoCase(folder);
    std::vector<fs::path> candidates;
    std::error_code error;
    fs::directory_iterator it(resolved, error);
    if (error) return {};
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) break;
        // Uses its own error code, so an entry whose type cannot be read is skipped without ending
        // the listing.
        std::error_code statError;
        if (it->is_regular_file(statError) && Matches(pattern, it->path().filename().string()))
            candidates.push_back(it->path());
    }
    // Directory order is unspecified; sorting makes the file that wins the same on each run when
    // several match.
    std::sort(candidates.begin(), candidates.end());
    for (const fs::path& candidate : candidates) {
        const std::vector<std::string> lines = ReadLines(candidate.string());
        if (lines.empty()) continue;
        // The identifier is compared with the text from column 3 of the first line only, so a file
        // that opens with a title line does not match. The length test keeps the comparison inside
        // the line.
        if (lines[0].size() >= 2 + noradId.size() &&
            lines[0].compare(2, noradId.size(), noradId) == 0)
            return candidate.string();
    }
    return {};
}

// keplerPath and satelliteId are both input and output: the path gains its separator or is
// replaced by the fallback folder, and the identifier is rewritten once found. updateFile is
// cleared first, so an early false leaves it empty.
bool CheckKeplerPath(const TKeplerContext& context,
                     std::string& keplerPath,
                     std::string& updateFile,
                     std::string& satelliteId,
                     std::vector<std::string>* log) {
    auto note = [&](const std::string& line) {
        if (log) log->push_back(line);
    };
    updateFile.clear();
    if (!keplerPath.empty()) keplerPath = WithTrailingSeparator(keplerPath);
    note("Kepler check: Suggested path was: " + keplerPath);
    if (keplerPath.empty()) keplerPath = context.zenlogKeplerFolder;
    keplerPath = WithTrailingSeparator(keplerPath);
    note("Kepler check: After Zenlog check: " + keplerPath);
    if (satelliteId.empty()) return false;
    long long number = 0;
    // Zero marks an identifier to be looked up by name. "25338" is searched as a number, while
    // text that is not an integer, or a number outside the range, is searched as a name.
    if (!ParseInteger(satelliteId, number) || number < -99999 || number > 999999) number = 0;

    bool found = false;
    {
        // The list is built outside the try block, so an exception from reading the folder leaves
        // this function and is caught in StartupKeplerCheck; only lookup failures are absorbed
        // here.
        const TSatelliteList list(keplerPath);
        note("Keplers: Found satellites: " + std::to_string(list.Count()));
        for (const std::string& refused : list.Rejected())
            note("Keplers: element set " + refused);
        if (list.Count() == 0) return false;
        try {
            const int index =
                number != 0 ? list.IndexOfNorad(satelliteId) : list.IndexOfName(satelliteId);
            if (index >= 0) {
                satelliteId = list.SatelliteAt(index).SatName;
                found = true;
            }
        } catch (const std::exception&) {
            // A failed lookup counts as not found.
        }
    }
    if (!found) return false;
    if (number != 0) {
        char text[16];
        // Pads to at least five digits, so 733 becomes "00733", the form FindUpdateFile compares
        // with the fixed columns of a line. The range test above keeps the text well within the 16
        // characters.
        std::snprintf(text, sizeof text, "%.5lld", number);
        satelliteId = text;
    }
    updateFile = FindUpdateFile(context, satelliteId, "*.txt");
    // Having no update file does not undo the success; found stays true and updateFile stays
    // empty.
    if (!updateFile.empty()) {
        found = FileExists(updateFile);
        note("Keplers: Found file: " + updateFile);
    }
    return found;
}

bool StartupKeplerCheck(const TKeplerContext& context,
                        std::string& keplerFolder,
                        const std::string& satelliteId,
                        std::vector<std::string>& startupLog) {
    std::string updateFile;
    // The check rewrites its identifier, so it works on a copy and the caller's stays as it was.
    // keplerFolder is passed straight through and can change even when the result is false.
    std::string id = satelliteId;
    bool found = false;
    try {
        found = CheckKeplerPath(context, keplerFolder, updateFile, id, &startupLog);
    } catch (const std::exception& error) {
        // An unreadable file in the Kepler folder: no data, and the reason in the log.
        startupLog.push_back(std::string("Kepler check: ") + error.what());
        found = false;
    }
    if (!found && context.messages)
        context.messages->ShowNotice(
            "Sorry, but no Keplers found, so no boundaries",
            "Kepler data wasn't found\r\nUse the Options|Setup menu to choose "
            "the folder");
    return found;
}

} // namespace kestrava
