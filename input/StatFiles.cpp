// SPDX-License-Identifier: GPL-3.0-or-later
#include "input/StatFiles.h"

#include "input/PassFiles.h"
#include "orbit/SgpTime.h"
#include "platform/FileIO.h"
#include "platform/Text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <system_error>
#include <vector>

namespace kestrava {

namespace {

// Gathers the timing clues of a channel file: the date and time in its name, and the first and
// third lines of its .stat file. FileNameTime and ReadStatFile work independently and leave a
// value empty when the input is unusable, the latter with a reason in words for most cases.
// StatTimeNearFileTime joins the two, and needs the file-name time already turned into UTC by its
// caller. StatFileOf supplies the path for ReadStatFile.
constexpr double kFifteenMinutesDays = 15.0 / 1440.0;
constexpr double kThirtyMinutesDays = 30.0 / 1440.0;
// Larger than any .stat file could be.
constexpr std::uintmax_t kLargestStatFileBytes = std::uintmax_t{1} << 20;

bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must be 1 to 12, as it indexes the table unchecked.
int DaysInMonth(int year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

std::optional<int> Digits(std::string_view text) {
    // Nine digits at most keep the value within a 32-bit int. Signs and blanks are refused below
    // like other non-digits.
    if (text.empty() || text.size() > 9) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// The result points into the caller's text, which has to outlive it.
std::string_view Trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// "0,154" is read as 0.154 and "1," as 1. One comma is replaced, so a second one makes the text
// fail.
std::optional<double> DecimalNumber(std::string text) {
    if (const auto comma = text.find(','); comma != std::string::npos) text[comma] = '.';
    if (!text.empty() && text.back() == '.') text.pop_back();
    if (text.empty()) return std::nullopt;
    double value = 0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    // Trailing characters are refused through end, and isfinite is needed because from_chars also
    // accepts "inf" and "nan".
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

// For 2024_03_05_LRPT_12-30-15_64.bmp the fields are 2024, 03, 05, 12, 30 and 15: the day number
// of 5 March 2024 plus 45015 / 86400, about 0.52101.
std::optional<double> FileNameTime(const std::string& fileName) {
    std::string name = fileName;
    if (const auto lrpt = UpperAscii(name).find("_LRPT"); lrpt != std::string::npos)
        name.erase(lrpt, 5);
    if (const auto dot = name.find('.'); dot != std::string::npos) name[dot] = '-';
    std::replace(name.begin(), name.end(), '_', '-');
    std::vector<std::string_view> fields;
    const std::string_view text(name);
    std::size_t begin = 0;
    // Running to i == size() lets the end of the name close the last field. Two separators in a
    // row make an empty field, which Digits refuses.
    for (std::size_t i = 0; i <= text.size() && fields.size() < 6; ++i)
        if (i == text.size() || text[i] == '-' || text[i] == ' ') {
            fields.push_back(text.substr(begin, i - begin));
            begin = i + 1;
        }
    if (fields.size() < 6) return std::nullopt;
    std::optional<int> v[6];
    for (std::size_t i = 0; i < 6; ++i) {
        v[i] = Digits(fields[i]);
        if (!v[i]) return std::nullopt;
    }
    // The order matters: the month is known to be in range before DaysInMonth uses it.
    if (*v[0] < 1 || *v[0] > 9999 || *v[1] < 1 || *v[1] > 12 || *v[2] < 1 ||
        *v[2] > DaysInMonth(*v[0], *v[1]) || *v[3] > 23 || *v[4] > 59 || *v[5] > 59)
        return std::nullopt;
    return EncodeDate(*v[0], *v[1], *v[2]) + (*v[3] * 3600 + *v[4] * 60 + *v[5]) / 86400.0;
}

TStatFile ReadStatFile(const std::filesystem::path& statFile) {
    TStatFile stat;
    std::vector<std::string> lines;
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link goes on to the read instead of
    // being reported as "no .stat file".
    if (!std::filesystem::exists(std::filesystem::symlink_status(statFile, ec))) {
        stat.firstLineProblem = stat.periodProblem = "no .stat file";
        return stat;
    }
    try {
        lines = ReadTextLines(statFile, kLargestStatFileBytes);
    } catch (const std::exception& e) {
        stat.firstLineProblem = stat.periodProblem = e.what();
        return stat;
    }

    const std::string_view first = lines.empty() ? std::string_view() : Trimmed(lines[0]);
    const std::string shown(first.substr(0, std::min<std::size_t>(first.size(), 24)));
    int h = -1, m = -1, sec = -1, ms = -1;
    // The length test keeps the substr positions within the line; -1 stays as the mark of a part
    // that is not a number.
    if (first.size() >= 12) {
        h = Digits(first.substr(0, 2)).value_or(-1);
        m = Digits(first.substr(3, 2)).value_or(-1);
        sec = Digits(first.substr(6, 2)).value_or(-1);
        ms = Digits(first.substr(9, 3)).value_or(-1);
    }
    // The separators are not checked. 12:30:15.250 becomes 45015250 ms of 86400000, about 0.52101
    // of a day.
    if (first.size() < 12)
        stat.firstLineProblem = "its first line is not a time hh:mm:ss.fff";
    else if (h < 0 || m < 0 || sec < 0 || ms < 0 || h > 23 || m > 59 || sec > 59)
        stat.firstLineProblem = "its first line \"" + shown + "\" is not a time of day";
    else if (h == 0 && m == 0 && sec == 0 && ms == 0)
        stat.firstLineProblem =
            "its first line is 00:00:00.000, which a decoder writes without a time";
    else
        stat.firstLine = (((h * 60.0 + m) * 60.0 + sec) * 1000.0 + ms) / 86400000.0;

    if (lines.size() >= 3) {
        const std::string third(Trimmed(lines[2]));
        // A blank third line counts as a problem, whereas a file of fewer than three lines leaves
        // both period fields empty.
        const std::optional<double> seconds = DecimalNumber(third);
        if (!seconds)
            stat.periodProblem = "its third line \"" + third.substr(0, 24) + "\" is not a number";
        else if (*seconds == 0)
            ; // written without a lock: no period, nothing to say
        else if (*seconds < kShortestLinePeriodSeconds || *seconds > kLongestLinePeriodSeconds) {
            char text[160];
            std::snprintf(text,
                          sizeof text,
                          "its line period %.7g s is outside the imager's %.3f to %.3f s",
                          *seconds,
                          kShortestLinePeriodSeconds,
                          kLongestLinePeriodSeconds);
            stat.periodProblem = text;
        } else
            stat.periodSeconds = *seconds;
    }
    return stat;
}

double StatTimeNearFileTime(double statTimeOfDay, double fileUtc) {
    // With a file-name time of 23:50 UTC and a first line of 02:48, this gives 23:48 of the day
    // before; the difference of 24 h 2 min then rounds to one day and moves it on.
    double t = std::floor(fileUtc) + statTimeOfDay - kStatClockAheadDays;
    // The day nearest the file-name time: a first line shortly before
    // midnight UTC reads shortly after midnight on the .stat clock.
    t += std::round(fileUtc - t);
    const double difference = fileUtc - t;
    // With t at 12:58 and the file name at 12:00, -58 / 30 rounds to -2 steps, giving 11:58. The
    // tiny margin keeps a difference of exactly 15 minutes from being moved through rounding
    // error.
    if (std::fabs(difference) > kFifteenMinutesDays + 1e-9)
        t += std::round(difference / kThirtyMinutesDays) * kThirtyMinutesDays;
    // Whole milliseconds, as the .stat file gives them.
    return std::round(t * 86400000.0) / 86400000.0;
}

std::filesystem::path StatFileOf(const std::filesystem::path& channelFile) {
    std::filesystem::path replaced = channelFile;
    replaced.replace_extension(".stat");
    std::error_code ec;
    if (std::filesystem::exists(replaced, ec)) return replaced;
    // Returned without a check that it exists; ReadStatFile reports a missing file.
    return std::filesystem::path(channelFile.string() + ".stat");
}

} // namespace kestrava
