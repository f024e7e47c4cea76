// SPDX-License-Identifier: GPL-3.0-or-later
#include "geo/PassTiming.h"

#include "orbit/SgpTime.h"
#include "platform/FileIO.h"
#include "platform/Text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <system_error>
#include <vector>

namespace kestrava {

namespace {

// Derives a pass's start time and line period from the channel file's name and the .stat files
// beside it. PassStartFromFileName yields a UTC day number; RefineStartFromStat takes such a
// number, keeps its day and works out a new time of day from the first line of one .stat file.
// FindLinePeriod is independent of both and averages the third line of every usable .stat file
// that matches the name. Input that cannot be read leads to a fallback: 0, the unrefined start or
// the default period.
constexpr std::int64_t kMillisecondsPerDay = 86400000;
constexpr std::int64_t kFifteenMinutesMs = 15 * 60 * 1000;
constexpr std::int64_t kThirtyMinutesMs = 30 * 60 * 1000;
constexpr double kSecondsPerDay = 86400.0;
// Smallest line period taken from a .stat file (seconds); smaller values are
// placeholders of a decoder that never locked.
constexpr double kSmallestLinePeriodSeconds = 0.1;

const char* const kCrLf = "\r\n";

// Larger than any .stat file could be.
constexpr std::uintmax_t kLargestStatFileBytes = std::uintmax_t{1} << 20;

bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month indexes the table, so it must already be known to be 1 to 12. February 2024 gives 29.
int DaysInMonth(int year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// A time of day as hh:nn:ss; times outside one day are shown as the clock
// would read them.
std::string FormatTimeOfDay(double dayFraction) {
    // Taking off the floor also folds negative times into the day: -0.25 becomes 0.75 and shows as
    // 18:00:00.
    return FormatDateTime("hh:nn:ss", dayFraction - std::floor(dayFraction));
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // The casts matter because toupper is undefined for negative char values, which bytes above
    // 127 can be.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// A field of decimal digits only, as a non-negative integer.
std::optional<int> DecimalField(std::string_view text) {
    // Nine digits at most keep the value within a 32-bit int, so the loop below cannot overflow.
    // Signs and blanks are refused as well.
    if (text.empty() || text.size() > 9) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// The result is a view into the caller's text and is valid only as long as that text is.
std::string_view TrimSpacesAndTabs(std::string_view text) {
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// A decimal number that fills the whole text ("0.1538925", "56.789", "56.").
std::optional<double> DecimalNumber(std::string_view text) {
    if (!text.empty() && text.back() == '.') text.remove_suffix(1);
    if (text.empty()) return std::nullopt;
    const char first = text.front();
    // from_chars would also accept words such as inf and nan. Most are stopped here by their first
    // letter; -inf gets past this test and is refused by the isfinite check below.
    if (!(first == '-' || first == '.' || (first >= '0' && first <= '9'))) return std::nullopt;
    double value = 0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::string JoinLines(std::initializer_list<const char*> lines) {
    std::string text;
    bool first = true;
    for (const char* line : lines) {
        if (!first) text += kCrLf;
        text += line;
        first = false;
    }
    return text;
}

// Line 3 of a .stat file as seconds, or nothing when it cannot be read.
std::optional<double> StatLinePeriod(const std::filesystem::path& file) {
    std::vector<std::string> lines;
    // A file that cannot be read counts as having no period, so it does not stop the averaging
    // over the others.
    try {
        lines = ReadTextLines(file, kLargestStatFileBytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (lines.size() < 3) return std::nullopt;
    std::string value(TrimSpacesAndTabs(lines[2]));
    // Accepts a decimal comma: 0,1538925 is read as 0.1538925. Only the first comma is changed, so
    // a second one makes the number invalid.
    if (const auto comma = value.find(','); comma != std::string::npos) value[comma] = '.';
    return DecimalNumber(value);
}

} // namespace

// The half hour is added whatever the sign of the offset: 5 becomes 5.5 and -4 becomes -3.5.
double CombinedUtcOffsetHours(int utcOffset, bool plus30Minutes) {
    return utcOffset + (plus30Minutes ? 0.5 : 0.0);
}

// The first six fields of the name must be year, month, day, hour, minute and second; later fields
// are ignored. For example, 2020-03-15_LRPT_10-20-30.bmp loses _LRPT, then has its first dot and
// its underscores turned into hyphens, and reads as 15 March 2020, 10:20:30. The offset is then
// taken off to give UTC.
double PassStartFromFileName(const std::filesystem::path& channelFile,
                             double utcOffsetHours,
                             TDiagnosticsLog& log,
                             MessageSink& messages) {
    std::string name = channelFile.filename().string();
    const std::string upper = UpperAscii(name);
    // The position found in the upper-case copy also fits name, as both have the same length. This
    // has to come before the underscores are replaced, or the marker would no longer be found and
    // would become a field that is not a number.
    if (const auto lrpt = upper.find("_LRPT"); lrpt != std::string::npos) name.erase(lrpt, 5);
    if (const auto dot = name.find('.'); dot != std::string::npos) name[dot] = '-';
    std::replace(name.begin(), name.end(), '_', '-');

    std::vector<std::string_view> fields;
    const std::string_view text(name);
    std::size_t begin = 0;
    // The loop runs one step past the last character so that a final field with no separator after
    // it is still closed. The fields are views into name, which must not change from here on.
    for (std::size_t i = 0; i <= text.size() && fields.size() < 6; ++i) {
        if (i == text.size() || text[i] == '-' || text[i] == ' ') {
            fields.push_back(text.substr(begin, i - begin));
            begin = i + 1;
        }
    }

    // Fields the name does not have stay empty and fail the check below. So does the empty field
    // between two separators in a row.
    std::optional<int> value[6];
    for (std::size_t i = 0; i < 6 && i < fields.size(); ++i)
        value[i] = DecimalField(fields[i]);
    const bool allRead = std::all_of(
        std::begin(value), std::end(value), [](const auto& v) { return v.has_value(); });
    // The order of the tests matters: the month is checked before DaysInMonth uses it as an index,
    // and allRead before any value is dereferenced. Hours, minutes and seconds need no lower bound
    // because DecimalField never returns a negative number.
    const bool valid = allRead && *value[0] >= 1 && *value[0] <= 9999 && *value[1] >= 1 &&
                       *value[1] <= 12 && *value[2] >= 1 &&
                       *value[2] <= DaysInMonth(*value[0], *value[1]) && *value[3] <= 23 &&
                       *value[4] <= 59 && *value[5] <= 59;
    if (!valid) {
        messages.ShowNotice("Kestrava", "Couldn't recognise the date and time from the file name");
        return 0;
    }

    // The time is added as a fraction of a day: 12:30:00 is 45000 seconds, or about 0.5208.
    double start = EncodeDate(*value[0], *value[1], *value[2]) +
                   (*value[3] * 3600 + *value[4] * 60 + *value[5]) / kSecondsPerDay;

    char line[96];
    std::snprintf(line,
                  sizeof line,
                  "Generating PC is %.2f hour(s) ahead of the processing PC",
                  utcOffsetHours);
    log.Add(line);
    // This can change the date too: 00:30 with an offset of 2 hours becomes 22:30 on the day
    // before, and that day is what RefineStartFromStat keeps.
    start -= utcOffsetHours / 24.0;
    log.Add("Pass start from file name: " + FormatDateTime("yyyy-mm-dd hh:nn:ss", start) + " UTC");
    return start;
}

// Swaps the end of the name for a wildcard. A name ending in 64.bmp loses those six characters and
// gains 6*.stat; an LRPT name ending in s_64.bmp loses eight and gains s_6*.stat. A name shorter
// than the cut is removed whole, leaving only the wildcard part.
std::string LinePeriodStatPattern(const std::filesystem::path& channelFile) {
    const std::string name = channelFile.filename().string();
    const bool lrpt = UpperAscii(name).find("LRPT") != std::string::npos;
    const std::size_t cut = std::min<std::size_t>(name.size(), lrpt ? 8 : 6);
    return name.substr(0, name.size() - cut) + (lrpt ? "s_6*.stat" : "6*.stat");
}

TLinePeriod FindLinePeriod(const std::filesystem::path& channelFile,
                           TDiagnosticsLog& log,
                           MessageSink& messages) {
    const std::string pattern = LinePeriodStatPattern(channelFile);
    const std::size_t star = pattern.find('*');
    const std::string_view prefix = std::string_view(pattern).substr(0, star);
    const std::string_view suffix = std::string_view(pattern).substr(star + 1);

    // The folder's entries that match, in name order (as the file system of
    // the recording station lists them); letter case is not significant.
    const std::filesystem::path folder =
        channelFile.has_parent_path() ? channelFile.parent_path() : std::filesystem::path(".");
    std::vector<std::filesystem::path> entries;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string entryName = it->path().filename().string();
        // Without this length check the prefix and suffix could match overlapping characters, and
        // the subtraction below could wrap around for a short name.
        if (entryName.size() < prefix.size() + suffix.size()) continue;
        if (!EqualsIgnoringCase(std::string_view(entryName).substr(0, prefix.size()), prefix) ||
            !EqualsIgnoringCase(
                std::string_view(entryName).substr(entryName.size() - suffix.size()), suffix))
            continue;
        entries.push_back(it->path());
    }
    // Directory order is unspecified, so sorting keeps the file numbers in the log the same from
    // run to run.
    std::sort(entries.begin(), entries.end());
    log.Add("Checking for .STAT files ...");

    double sum = 0;
    int count = 0;
    for (const auto& entry : entries) {
        std::error_code fileError;
        if (!std::filesystem::is_regular_file(entry, fileError)) continue;
        const std::optional<double> seconds = StatLinePeriod(entry);
        // Skipped files add to neither sum nor count, so they do not pull the average down or
        // leave gaps in the logged numbering.
        if (!seconds || *seconds <= kSmallestLinePeriodSeconds) continue;
        sum += *seconds;
        ++count;
        const std::string full = std::filesystem::absolute(entry, fileError).string();
        char line[64];
        std::snprintf(line, sizeof line, "  STAT file %d: ", count);
        log.Add(line + full);
    }

    // The notice does not end the search; the default line period is still returned, with found
    // left unset.
    if (count == 0)
        messages.ShowNotice("Error with .STAT files",
                            JoinLines({"No .STAT files found.",
                                       "",
                                       "Perhaps you don't have the .STAT files or",
                                       "you loaded a .122 .123 or .125 file?",
                                       "",
                                       "Please load a 64, 65 or 68 .BMP file instead."}));

    TLinePeriod result;
    double seconds = kDefaultLinePeriodSeconds;
    // Each accepted period is above 0.1, so the sum is below it only when no file was accepted.
    // That also keeps the division below from having a zero count.
    if (sum < kSmallestLinePeriodSeconds) {
        log.Add("No .STAT files found, default line period used");
    } else {
        seconds = sum / count;
        char line[96];
        std::snprintf(line,
                      sizeof line,
                      "%d .STAT file(s) found, line period is %.7f seconds",
                      count,
                      seconds);
        log.Add(line);
        result.found = true;
    }
    result.days = seconds / kSecondsPerDay;
    return result;
}

// For pass.bmp this tries pass.stat first and otherwise returns pass.bmp.stat. The second name is
// returned without a check, so the caller has to test that it exists.
std::filesystem::path StartTimeStatFile(const std::filesystem::path& channelFile) {
    std::filesystem::path replaced = channelFile;
    replaced.replace_extension(".stat");
    std::error_code ec;
    if (std::filesystem::exists(replaced, ec)) return replaced;
    return std::filesystem::path(channelFile.string() + ".stat");
}

// Every failure returns passStart unchanged. Otherwise the times of day are compared in
// milliseconds, and the result is built on the day of passStart.
double RefineStartFromStat(const std::filesystem::path& channelFile,
                           double passStart,
                           TDiagnosticsLog& log,
                           MessageSink& messages) {
    const std::filesystem::path statFile = StartTimeStatFile(channelFile);
    std::error_code ec;
    if (!std::filesystem::exists(statFile, ec)) {
        messages.ShowNotice("Kestrava - missing .STAT file",
                            "File not found:  " + channelFile.string() + kCrLf + kCrLf +
                                "A matching .STAT file is required." + kCrLf + kCrLf +
                                "Continuing but resilts will NOT be correct.");
        return passStart;
    }

    // A first line that is not a time leaves the file-name start, and says so.
    const auto unreadable = [&] {
        log.Add("Start time not refined: the first line of " + statFile.string() +
                " is not a time hh:mm:ss.fff");
        return passStart;
    };
    std::vector<std::string> lines;
    try {
        lines = ReadTextLines(statFile, kLargestStatFileBytes);
    } catch (const std::exception& e) {
        log.Add(std::string("Start time not refined: ") + e.what());
        return passStart;
    }
    if (lines.empty()) return unreadable();
    const std::string_view first = TrimSpacesAndTabs(lines[0]);
    // Five characters are enough for hh:mm; the seconds have their own length check further down.
    if (first.size() < 5) return unreadable();
    const std::optional<int> hours = DecimalField(first.substr(0, 2));
    const std::optional<int> minutes = DecimalField(first.substr(3, 2));
    if (!hours || !minutes) return unreadable();

    // The whole part is the day and the fraction the time of day, so 45000.25 splits into day
    // 45000 and 21600000 ms.
    const double dayPart = std::floor(passStart);
    const std::int64_t fileMs =
        std::llround((passStart - dayPart) * static_cast<double>(kMillisecondsPerDay));
    log.Add("File time: " + FormatTimeOfDay(passStart - dayPart));

    // Characters 7 to 12 hold the seconds; character 9 is the decimal mark
    // whatever the recording computer wrote there.
    if (first.size() < 9) return unreadable();
    std::string secondsText(first.substr(6, 6));
    secondsText[2] = '.';
    const std::optional<double> seconds = DecimalNumber(secondsText);
    if (!seconds || *seconds < 0) return unreadable();
    // A decoder that never had a time writes midnight.
    if (*hours == 0 && *minutes == 0 && *seconds == 0) {
        log.Add("Start time not refined: " + statFile.string() +
                " holds 00:00:00.000, which a decoder writes without a time");
        return passStart;
    }

    // Whole milliseconds keep the 30-minute steps exact.
    std::int64_t statMs =
        (std::int64_t{*hours} * 3600 + std::int64_t{*minutes} * 60) * 1000 +
        std::llround(*seconds * 1000.0) -
        std::llround(kStatClockAheadDays * static_cast<double>(kMillisecondsPerDay));
    log.Add("Stat time: " + FormatTimeOfDay(static_cast<double>(statMs) /
                                            static_cast<double>(kMillisecondsPerDay)));

    // A difference of up to fifteen minutes is accepted as it stands: 10:05 against a file time of
    // 10:00 is used unshifted.
    if (std::llabs(statMs - fileMs) > kFifteenMinutesMs) {
        if (statMs > fileMs) {
            while (statMs > fileMs)
                statMs -= kThirtyMinutesMs;
        } else {
            while (statMs < fileMs)
                statMs += kThirtyMinutesMs;
        }
    }
    // statMs may lie outside 0 to 86400000, and adding it to the day carries over correctly:
    // -60000 ms is 23:59 on the day before.
    return dayPart + static_cast<double>(statMs) / static_cast<double>(kMillisecondsPerDay);
}

} // namespace kestrava
