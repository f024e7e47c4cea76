// SPDX-License-Identifier: GPL-3.0-or-later
// kestrava-synthpass: writes a synthetic channel set (see --help).

#include "tools/synthpass/SynthPass.h"
#include "platform/ProgramExit.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

namespace {

using kestrava::TSynthNaming;
using kestrava::TSynthPassOptions;

// Turns the command line into one TSynthPassOptions and hands it to WriteSynthPass, which makes
// the files. The helpers read text strictly and report failure as an empty optional or false; main
// turns that into one message and the usage exit code, so nothing is written until every argument
// has been accepted. The defaults in this help text repeat the member initializers of
// TSynthPassOptions and the limits repeat the header's, so both places must change together.
constexpr const char* kUsage = R"(Usage: kestrava-synthpass [options]

Writes a synthetic channel set as an LRPT decoder would: <base>_64.bmp,
_65.bmp, _66.bmp and _68.bmp (8-bit grey) with a .stat file beside each. The
same options always give the same files.

  --out DIR            folder for the files (default: the current folder)
  --name BASE          base name of the files (default: from --time and --naming)
  --naming lrpt|dashed lrpt: 2021_03_05_LRPT_10-20-30.s_64.bmp (default);
                       dashed: 2021-03-05-10-20-30-pass_64.bmp
  --time "YYYY-MM-DD hh:mm:ss"
                       recording start in UTC (default 2021-03-05 10:20:30)
  --width N            pixels per line (default 1568)
  --height N           lines per channel (default 1600)
  --no-68              no thermal channel file
  --no-66              no 66 file
  --start-lines A,B,C,D
                       line at which channels 64, 65, 66, 68 start (default 0,2,4,3);
                       the .stat times differ by lines / 6 seconds
  --delay SECONDS      first line after the file-name time (default 1.5)
  --stat-ahead HOURS   the .stat clock runs this far ahead of UTC (default 3)
  --line-period S      .stat third line, seconds (default 0.1538925)
  --decimal-comma      write the line period with "," as decimal mark
  --overlong           add rows at the end of the pass: all-zero rows, then rows
                       whose first byte is 255, so that each file exceeds
                       9408000 bytes
  --zero-rows N        with --overlong: this many all-zero rows
  --marker-rows N      with --overlong: this many rows starting with 255 (default 8)
  --seed N             another scene (default 1)
  --help               this text
  --version            the program's version

)";

// std::stoll stops quietly at the first character it cannot use, so the count of characters used
// is compared with the full length: "12x" uses 2 of 3 and is refused, as is "1.5". Text without
// digits and values beyond long long make it throw, which also ends as an empty result.
std::optional<long long> Integer(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::size_t used = 0;
    try {
        const long long value = std::stoll(std::string(text), &used);
        if (used != text.size()) return std::nullopt;
        return value;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The same whole-text rule as Integer. In the default C locale "1,5" stops after 1 of 3 characters
// and is refused, so --decimal-comma changes only the written file, not how options are typed.
std::optional<double> Real(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::size_t used = 0;
    try {
        const double value = std::stod(std::string(text), &used);
        if (used != text.size()) return std::nullopt;
        return value;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Checks only the shape of the text. A month of 13 passes here and is left to WriteSynthPass,
// which throws ESynthPassError for a bad date.
bool ParseTime(const std::string& text, TSynthPassOptions& o) {
    int values[6] = {};
    char separator = 0;
    char tail = 0;
    // Exactly 7 conversions mean six numbers and the separator with nothing after them.
    // "2021-03-05 10:20:30Z" also fills tail and gives 8, while a date alone gives 3; both are
    // refused. %c does not skip blanks, so a trailing space counts as a tail too.
    if (std::sscanf(text.c_str(),
                    "%4d-%2d-%2d%c%2d:%2d:%2d%c",
                    &values[0],
                    &values[1],
                    &values[2],
                    &separator,
                    &values[3],
                    &values[4],
                    &values[5],
                    &tail) != 7 ||
        (separator != ' ' && separator != 'T'))
        return false;
    o.year = values[0];
    o.month = values[1];
    o.day = values[2];
    o.hour = values[3];
    o.minute = values[4];
    o.second = values[5];
    return true;
}

// Values are stored as they are read, so a failure can leave o partly changed; the caller must
// give up on o when this returns false.
bool ParseStartLines(const std::string& text, TSynthPassOptions& o) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < o.startLines.size(); ++i) {
        const std::size_t comma = text.find(',', at);
        const bool last = i + 1 == o.startLines.size();
        // A comma must follow each number except the last. "0,2,4" fails at the third number,
        // which has no comma, and "0,2,4,3," fails at the fourth, which has one.
        if (last != (comma == std::string::npos)) return false;
        // For the last number comma is npos; the length is then larger than what remains and
        // substr cuts it at the end of the text. An empty field, as in "0,,4,3", is refused by
        // Integer.
        const auto value = Integer(std::string_view(text).substr(at, comma - at));
        if (!value || *value < 0 || *value > 1000) return false;
        o.startLines[i] = static_cast<int>(*value);
        at = comma + 1;
    }
    return true;
}

// A wrong command line or option value: nothing is written.
int Fail(const std::string& message) {
    std::cerr << "kestrava-synthpass: " << message << "\n";
    return kestrava::kExitUsage;
}

} // namespace

int main(int argc, char** argv) {
    TSynthPassOptions o;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // Advances the loop's own i, so the argument taken is not read again as an option. Call it
        // once per option. A leading "-" is not special, which lets "--stat-ahead -2" work.
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string(argv[++i]);
        };
        // The range is tested on the long long before the cast, so a huge number cannot wrap into
        // the allowed range. Both bounds are inclusive.
        auto integer = [&](int low, int high) -> std::optional<int> {
            const auto text = value();
            const auto number = text ? Integer(*text) : std::nullopt;
            if (!number || *number < low || *number > high) return std::nullopt;
            return static_cast<int>(*number);
        };
        auto real = [&]() -> std::optional<double> {
            const auto text = value();
            return text ? Real(*text) : std::nullopt;
        };
        const std::string bad = option + " needs a valid value (see --help)";

        // Answers as soon as it is reached: later arguments are not looked at, but a bad option
        // before it has already ended the program.
        if (option == "--help" || option == "-h") {
            std::cout << kUsage << kestrava::kExitStatusHelp;
            return kestrava::kExitDone;
        } else if (option == "--version") {
            std::cout << kestrava::VersionText("kestrava-synthpass");
            return kestrava::kExitDone;
        } else if (option == "--out") {
            const auto v = value();
            if (!v) return Fail(bad);
            o.folder = *v;
        } else if (option == "--name") {
            const auto v = value();
            // An empty name is refused because an empty baseName means "derive it from the time".
            // Path separators are refused so that the folder comes from --out alone.
            if (!v || v->empty() || v->find_first_of("/\\") != std::string::npos) return Fail(bad);
            o.baseName = *v;
        } else if (option == "--naming") {
            const auto v = value();
            // A missing value is an empty optional, which equals neither word and so ends in the
            // Fail branch.
            if (v == "lrpt")
                o.naming = TSynthNaming::Lrpt;
            else if (v == "dashed")
                o.naming = TSynthNaming::Dashed;
            else
                return Fail(bad);
        } else if (option == "--time") {
            const auto v = value();
            if (!v || !ParseTime(*v, o)) return Fail(bad);
        } else if (option == "--width") {
            const auto v = integer(1, 20000);
            if (!v) return Fail(bad);
            o.width = *v;
        } else if (option == "--height") {
            const auto v = integer(1, 60000);
            if (!v) return Fail(bad);
            o.height = *v;
        } else if (option == "--no-68") {
            o.channel68 = false;
        } else if (option == "--no-66") {
            o.channel66 = false;
        } else if (option == "--start-lines") {
            const auto v = value();
            if (!v || !ParseStartLines(*v, o)) return Fail(bad);
        } else if (option == "--delay") {
            const auto v = real();
            if (!v) return Fail(bad);
            o.firstLineDelay = *v;
        } else if (option == "--stat-ahead") {
            const auto v = real();
            if (!v) return Fail(bad);
            o.statClockAhead = *v;
        } else if (option == "--line-period") {
            const auto v = real();
            if (!v) return Fail(bad);
            o.linePeriod = *v;
        } else if (option == "--decimal-comma") {
            o.decimalComma = true;
        } else if (option == "--overlong") {
            o.overlong = true;
        } else if (option == "--zero-rows") {
            // Starts at 0, so the negative "as many as needed" setting is reached only by leaving
            // the option out.
            const auto v = integer(0, 1000000);
            if (!v) return Fail(bad);
            o.zeroRows = *v;
        } else if (option == "--marker-rows") {
            const auto v = integer(0, 100000);
            if (!v) return Fail(bad);
            o.markerRows = *v;
        } else if (option == "--seed") {
            const auto v = integer(0, 1 << 30);
            if (!v) return Fail(bad);
            o.seed = static_cast<unsigned>(*v);
        } else {
            return Fail("unknown option " + option + " (see --help)");
        }
    }
    try {
        const auto files = kestrava::WriteSynthPass(o);
        for (const auto& path : files.channels)
            std::cout << path.string() << "\n";
        return kestrava::kExitDone;
    } catch (const kestrava::ESynthPassError& e) {
        return Fail(e.what());
    } catch (const std::exception& e) {
        std::cerr << "kestrava-synthpass: " << e.what() << "\n";
        return kestrava::kExitFailed;
    }
}
