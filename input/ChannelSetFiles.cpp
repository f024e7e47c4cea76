// SPDX-License-Identifier: GPL-3.0-or-later
// Split channel sets: ..._64.bmp/.png ... _69 beside each other, each with
// its .stat file.

#include "input/ChannelImage.h"
#include "input/PassFiles.h"
#include "input/PassReaders.h"
#include "input/StatFiles.h"
#include "orbit/SgpTime.h"
#include "platform/Format.h"
#include "platform/Text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <system_error>

namespace fs = std::filesystem;

namespace kestrava {

namespace {

// Channels whose first lines lie further apart than this are not of one
// pass (days): the imager's channels start within seconds of each other.
constexpr double kChannelStartSpreadDays = 60.0 / 86400.0;
// Lines a day at the 6 lines a second the channel offsets are counted in.
constexpr long double kOffsetLinesPerDay = 518400.0L;

// One channel on its way through the reader: SisterFiles sets apid and file, ReadChannelSetFiles
// then adds stat and, where the first line has a time, start.
struct TFound {
    int apid = 0;
    fs::path file;
    TStatFile stat;
    std::optional<double> start; // UTC day count, or a time of day without a date
};

// Joins the APIDs for a message: three channels read "64, 65 and 68", a single one stands alone.
std::string ApidList(const std::vector<TFound>& found) {
    std::string text;
    for (std::size_t i = 0; i < found.size(); ++i) {
        if (i > 0) text += i + 1 == found.size() ? " and " : ", ";
        text += std::to_string(found[i].apid);
    }
    return text;
}

// The sister files of one channel file: same name up to "_NN.", any of the
// APIDs, the given file's extension preferred over the other picture kind.
std::vector<TFound> SisterFiles(const fs::path& given) {
    const std::string name = given.filename().string();
    const std::string upper = UpperAscii(name);
    const std::size_t dot = upper.rfind('.');
    // Needs a name that ends in "_NN" and an extension: in "PASS_68.PNG" the dot is at 7, so the
    // prefix is the first four characters, "PASS".
    const std::string prefix = upper.substr(0, dot - 3); // before "_NN"
    const std::string ext = upper.substr(dot);
    std::map<int, fs::path> same, other;
    std::error_code ec;
    const fs::path folder = given.has_parent_path() ? given.parent_path() : fs::path(".");
    // Iterates with an error code, so a folder that cannot be read ends the loop without an
    // exception and the given file alone remains.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        const std::string entryUpper = UpperAscii(entry);
        const int apid = ChannelApidOfName(entry);
        const std::size_t entryDot = entryUpper.rfind('.');
        // The test for entryDot < 3 comes before the subtractions, which would wrap round for a
        // shorter name.
        if (apid == 0 || entryDot < 3 || entryUpper.compare(0, entryDot - 3, prefix) != 0 ||
            entryDot - 3 != prefix.size())
            continue;
        const std::string entryExt = entryUpper.substr(entryUpper.rfind('.'));
        // Built from the given path and not from the iterator's, so a file named without a folder
        // keeps sisters without one in messages.
        const fs::path path =
            given.has_parent_path() ? given.parent_path() / entry : fs::path(entry);
        (entryExt == ext ? same : other).emplace(apid, path);
    }
    // The given file itself, under the name it was given.
    same[ChannelApidOfName(name)] = given;
    // Collected in rising APID order, which the later filters keep, so pass.channels has it too.
    std::vector<TFound> found;
    for (int apid = 64; apid <= 69; ++apid) {
        const auto s = same.find(apid);
        const auto o = other.find(apid);
        if (s != same.end())
            found.push_back({apid, s->second, {}, {}});
        else if (o != other.end())
            found.push_back({apid, o->second, {}, {}});
    }
    return found;
}

} // namespace

// Narrows the sister files down to the channels of one pass by their .stat times, then loads the
// pictures, and last derives line offsets and line times from the earliest start. Notes gather on
// the way and go out with the exceptions that report no usable start time.
TPassFiles ReadChannelSetFiles(const fs::path& given, const TPassReadOptions& options) {
    TPassFiles pass;
    pass.kind = TPassKind::ChannelFiles;
    pass.given = given;
    pass.folder = given.has_parent_path() ? given.parent_path() : fs::path(".");
    const auto note = [&](const std::string& line) { pass.notes.push_back(line); };

    std::vector<TFound> found = SisterFiles(given);
    const std::optional<double> nameTime = FileNameTime(given.filename().string());
    // The name carries the generating PC's local time: with an offset of 3 hours, 12:00 in the
    // name is 09:00 UTC.
    const std::optional<double> nameUtc =
        nameTime ? std::optional<double>(*nameTime - options.utcOffsetHours / 24.0) : std::nullopt;
    if (nameUtc) {
        pass.nameStart = *nameUtc;
        pass.notes.push_back(FormatText("Generating PC is %.2f hour(s) ahead of the processing PC",
                                        options.utcOffsetHours));
        pass.notes.push_back("Pass start from file name: " +
                             FormatDateTime("yyyy-mm-dd hh:nn:ss", *nameUtc) + " UTC");
    }

    // First lines from the .stat files.
    int withTime = 0;
    for (auto& f : found) {
        f.stat = ReadStatFile(StatFileOf(f.file));
        if (f.stat.firstLine) {
            // With a time from the file name the .stat time is placed on a day near it; without
            // one, start stays a bare time of day.
            f.start =
                nameUtc ? StatTimeNearFileTime(*f.stat.firstLine, *nameUtc) : *f.stat.firstLine;
            ++withTime;
        }
    }
    const bool pngSet = UpperAscii(given.extension().string()) == ".PNG";
    // A PNG set without a single start time keeps its channels untimed. In every other case
    // untimed channels go, so once withTime is above 0 each kept channel has a start, which the
    // dereferences below rely on.
    const bool dropUntimed = withTime > 0 || !pngSet;
    std::vector<TFound> kept;
    for (auto& f : found) {
        if (dropUntimed && !f.start) {
            const std::string stat = StatFileOf(f.file).string();
            // ReadStatFile's text tells an absent file from an unusable one; the same wording is
            // tested again for the periods, so it must not change on one side alone.
            if (f.stat.firstLineProblem == "no .stat file")
                note("Channel " + std::to_string(f.apid) + ": no .stat file " +
                     ChangeFileExt(f.file.string(), ".stat") + "; the channel is left out");
            else
                note("Channel " + std::to_string(f.apid) + ": unusable .stat file " + stat + " (" +
                     f.stat.firstLineProblem + "); the channel is left out");
            continue;
        }
        kept.push_back(f);
    }
    if (kept.empty())
        throw EPassInput("No usable channel: no .stat file of channels " + ApidList(found) +
                             " gives a start time",
                         pass.notes);

    // Start times that do not belong to one pass: the largest group within a
    // minute of one another is the pass, when it is more than half.
    std::optional<double> earliest;
    if (withTime > 0) {
        // Counts for each channel how many starts lie within the spread of its own, itself
        // included. The strict comparison gives a tie to the lowest APID.
        std::size_t best = 0, bestCount = 0;
        for (std::size_t i = 0; i < kept.size(); ++i) {
            std::size_t count = 0;
            for (const auto& other : kept)
                count += std::fabs(*other.start - *kept[i].start) <= kChannelStartSpreadDays;
            if (count > bestCount) best = i, bestCount = count;
        }
        // More than half is needed: four of six channels make a pass, three against three do not.
        if (2 * bestCount > kept.size()) {
            const double centre = *kept[best].start;
            std::vector<TFound> consistent;
            for (auto& f : kept) {
                if (std::fabs(*f.start - centre) <= kChannelStartSpreadDays) {
                    consistent.push_back(f);
                    continue;
                }
                note("Channel " + std::to_string(f.apid) + ": its .stat first line " +
                     FormatDateTime("hh:nn:ss.zzz", *f.stat.firstLine) + " is " +
                     FormatText("%.0f", std::fabs(*f.start - centre) * 86400.0) +
                     " s away from the other channels'; the channel is left out");
            }
            kept = consistent;
            for (const auto& f : kept)
                if (!earliest || *f.start < *earliest) earliest = *f.start;
        } else {
            // The channels all stay, but earliest remains empty, so neither line offsets nor line
            // times are made below, even when the file name has a time.
            note("The .stat first lines of channels " + ApidList(kept) +
                 " disagree by more than a minute: the pass has no line times");
        }
    } else {
        note(nameUtc
                 ? "No .stat files: the line times come from the file name's time, to the second"
                 : "No .stat files and no date and time in the file name: the pass has no "
                   "line times");
    }

    // Line period: the mean of the channels' own .stat files that give one.
    double sum = 0;
    int periods = 0;
    for (const auto& f : kept) {
        if (f.stat.periodSeconds) {
            sum += *f.stat.periodSeconds;
            ++periods;
        } else if (!f.stat.periodProblem.empty() && f.stat.periodProblem != "no .stat file") {
            note("Channel " + std::to_string(f.apid) + ": .stat file " +
                 StatFileOf(f.file).string() + ": " + f.stat.periodProblem +
                 "; its period is not used");
        }
    }
    // Without any period, linePeriodDays keeps the value it came with and is not marked as
    // measured.
    if (periods > 0) {
        pass.linePeriodDays = sum / periods / 86400.0;
        pass.linePeriodMeasured = true;
    }

    // Pictures.
    for (const auto& f : kept) {
        TChannelPicture channel;
        channel.apid = f.apid;
        channel.file = f.file;
        try {
            // With trimOnDisk set, loading may also replace an over-long BMP by its trimmed form.
            LoadChannelImage(channel.picture, f.file.string(), options.trimOnDisk);
        } catch (const std::exception& e) {
            // Some of LoadChannelImage's errors already begin with the path, others do not; it is
            // put in front only where it is lacking.
            const std::string what = e.what();
            // Which file, and why (once).
            throw EPassInput(what.rfind(f.file.string(), 0) == 0 ? what
                                                                 : f.file.string() + ": " + what);
        }
        if (channel.picture.PixelFormat() != TPixelFormat::pf8bit) {
            // A decoder should write 8-bit grey; take any other depth as its grey.
            channel.picture.SetPixelFormat(TPixelFormat::pf24bit);
            channel.picture.ConvertToGreyscale();
        }
        if (earliest && f.start) {
            // Adding 0.3 before truncation keeps a whole offset from falling one short through
            // rounding: 2 s gives 12.3, so 12 lines. A fraction counts as a further line from
            // about 0.7: 1.3 s is 7.8 lines and gives 8, 1.25 s is 7.5 and gives 7.
            channel.lineOffset = static_cast<int>(std::trunc(
                static_cast<long double>(*f.start - *earliest) * kOffsetLinesPerDay + 0.3L));
            // Without a date start is a time of day, not a moment, so firstLine is left alone.
            if (nameUtc) channel.firstLine = *f.start;
        }
        pass.channels.push_back(std::move(channel));
    }
    if (pass.channels.empty()) throw EPassInput("No usable channel in " + pass.folder.string());

    // Times of the picture's lines.
    std::optional<double> first = earliest;
    // The file name's time stands in only when no .stat file gave one; starts that disagree are
    // not papered over with it.
    if (withTime == 0 && nameUtc) first = nameUtc;
    if (first) pass.firstLineTimeOfDay = *first - std::floor(*first);
    if (first && nameUtc) {
        pass.lineTimes.resize(static_cast<std::size_t>(pass.Lines()));
        // Each time is computed from the first and not from the line before, so rounding errors do
        // not add up over the pass.
        for (std::size_t i = 0; i < pass.lineTimes.size(); ++i)
            pass.lineTimes[i] = *first + static_cast<double>(i) * pass.linePeriodDays;
        pass.timesFrom = withTime > 0 ? "the .stat files and the file name's date"
                                      : "the file name's date and time";
    } else if (first) {
        pass.timesFrom = "the .stat files (no date in the file name)";
    }
    return pass;
}

} // namespace kestrava
