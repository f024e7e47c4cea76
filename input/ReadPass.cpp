// SPDX-License-Identifier: GPL-3.0-or-later
#include "input/PassFiles.h"
#include "input/PassReaders.h"
#include "platform/Text.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>

namespace fs = std::filesystem;

namespace kestrava {

// Turns a given path, be it a folder, a picture, product.cbor, dataset.json or a frame file, into
// one TPassFiles and answers questions about it. ReadPass tidies the path with PassPathOf, then
// lets the folder layout and the file name choose between ReadDecoderFolder, ReadChannelSetFiles
// and ReadFrameFile. PassNameOf applies similar layout tests to name the pass. ReadPassTimes reads
// a pass and hands it to PassTimesOf, which gets line times without holes from TimesForEveryLine.
const TChannelPicture* TPassFiles::Channel(int apid) const {
    for (const auto& channel : channels)
        if (channel.apid == apid) return &channel;
    return nullptr;
}

// Counts down to the lowest line a channel reaches, offset included: 1000 lines at lineOffset 8
// give 1008. Without channels it is 0.
int TPassFiles::Lines() const {
    int lines = 0;
    for (const auto& channel : channels)
        lines = std::max(lines, channel.picture.Height() + channel.lineOffset);
    return lines;
}

std::optional<double> TPassFiles::FirstTime() const {
    for (const double t : lineTimes)
        if (std::isfinite(t)) return t;
    return std::nullopt;
}

// Fills the NaN entries around the finite ones, which stay as they are. With a period of 1, {NaN,
// 10, NaN, 14, NaN} becomes {9, 10, 12, 14, 15}. No finite time at all gives an empty vector,
// which PassTimesOf tests for.
std::vector<double> TPassFiles::TimesForEveryLine() const {
    std::vector<double> times = lineTimes;
    const std::size_t n = times.size();
    std::size_t first = n;
    for (std::size_t i = 0; i < n && first == n; ++i)
        if (std::isfinite(times[i])) first = i;
    if (first == n) return {};
    // Runs backwards because each time is built from the one after it.
    for (std::size_t i = first; i-- > 0;)
        times[i] = times[i + 1] - linePeriodDays;
    std::size_t previous = first;
    for (std::size_t i = first + 1; i < n; ++i) {
        if (!std::isfinite(times[i])) continue;
        // Inside a gap the step comes from the two known times, not from linePeriodDays, so the
        // filled lines meet the next known time without a jump.
        const double step = (times[i] - times[previous]) / static_cast<double>(i - previous);
        for (std::size_t k = previous + 1; k < i; ++k)
            times[k] = times[previous] + step * static_cast<double>(k - previous);
        previous = i;
    }
    for (std::size_t i = previous + 1; i < n; ++i)
        times[i] = times[i - 1] + linePeriodDays;
    return times;
}

TPassTimes PassTimesOf(const TPassFiles& pass) {
    TPassTimes times;
    times.source = pass.given.string();
    times.lineTimes = pass.TimesForEveryLine();
    times.linePeriodDays = pass.linePeriodDays;
    times.nameStart = pass.nameStart;
    // The last note serves as the reason, so a reader that finds no times has to add its
    // explanation after its other notes.
    if (times.lineTimes.empty())
        times.noTimesReason =
            pass.kind == TPassKind::ChannelFiles && pass.nameStart == 0
                ? "Couldn't recognise the date and time from the file name"
                : "The pass has no line times: " +
                      (pass.notes.empty() ? std::string("none were read") : pass.notes.back());
    return times;
}

TPassTimes ReadPassTimes(const fs::path& path, const TPassReadOptions& options) {
    return PassTimesOf(ReadPass(path, options));
}

// Knows two ways of naming: MSU-MR-3.png gives 63 + 3 = 66, and a name ending in _65.bmp gives 60
// + 5 = 65. Other names give 0, which callers take as "not a channel".
int ChannelApidOfName(const std::string& fileName) {
    const std::string upper = UpperAscii(fs::path(fileName).filename().string());
    const std::size_t dot = upper.rfind('.');
    if (dot == std::string::npos) return 0;
    const std::string ext = upper.substr(dot);
    if (ext != ".BMP" && ext != ".PNG") return 0;
    const std::string stem = upper.substr(0, dot);
    // The size test has to come first, as size() - 8 is unsigned and would wrap on a short stem.
    if (stem.size() >= 8 && stem.compare(stem.size() - 8, 7, "MSU-MR-") == 0) {
        const char n = stem.back();
        return n >= '1' && n <= '6' ? 63 + (n - '0') : 0;
    }
    if (stem.size() >= 3 && stem[stem.size() - 3] == '_' && stem[stem.size() - 2] == '6') {
        const char n = stem.back();
        return n >= '4' && n <= '9' ? 60 + (n - '0') : 0;
    }
    return 0;
}

namespace {

// Either sign is enough. The error_code overloads turn a failed lookup into false instead of an
// exception.
bool IsDecoderFolder(const fs::path& folder) {
    std::error_code ec;
    return fs::is_directory(folder / "MSU-MR", ec) || fs::exists(folder / "dataset.json", ec);
}

bool IsInstrumentFolder(const fs::path& folder) {
    const std::string name = folder.filename().string();
    return name == "MSU-MR" || name == "MSU-MR (Filled)";
}

// A folder of split channel files: its one channel set (by its 64 file, else
// the lowest APID there is).
std::optional<fs::path> ChannelFileIn(const fs::path& folder) {
    std::optional<fs::path> best;
    int bestApid = 100;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const int apid = ChannelApidOfName(it->path().filename().string());
        const std::string name = it->path().filename().string();
        // Pictures named MSU-MR-n follow the decoder's naming and do not stand for a split channel
        // set.
        if (apid == 0 || UpperAscii(name).find("MSU-MR-") != std::string::npos) continue;
        // Directory order is unspecified, so equal APIDs are settled by path order: of b_64.bmp
        // and a_64.bmp, a_64.bmp is taken each time.
        if (apid < bestApid || (apid == bestApid && best && it->path() < *best)) {
            best = it->path();
            bestApid = apid;
        }
    }
    return best;
}

} // namespace

fs::path PassPathOf(const fs::path& given) {
    // A folder named with a trailing separator, "." or ".." has no name of
    // its own to read or to name the products after: take the folder itself.
    const fs::path last = given.filename();
    if (given.empty() || (last != "." && last != ".." && !last.empty())) return given;
    std::error_code ec;
    fs::path folder = fs::absolute(given, ec).lexically_normal();
    if (ec) return given;
    // Normalising "/data/pass/.." leaves "/data/", whose filename is empty; its parent path is the
    // same folder without the separator. A root has no name to uncover and stays.
    if (folder.filename().empty() && folder.has_parent_path() && folder != folder.root_path())
        folder = folder.parent_path();
    return folder;
}

// Works for a path that does not exist too, which is then named as a file. In a decoder folder
// run1, run1/MSU-MR/product.cbor gives run1, while x_64.bmp elsewhere gives x_64.
std::string PassNameOf(const fs::path& given) {
    const fs::path path = PassPathOf(given);
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
        if (IsInstrumentFolder(path) && IsDecoderFolder(path.parent_path()))
            return path.parent_path().filename().string();
        if (!IsDecoderFolder(path))
            if (const auto channel = ChannelFileIn(path)) return channel->stem().string();
        return path.filename().string();
    }
    // Every decoder folder holds files of the same names: the folder names the pass.
    const std::string upper = UpperAscii(path.filename().string());
    const fs::path parent = fs::absolute(path, ec).parent_path();
    if (upper == "DATASET.JSON" && IsDecoderFolder(parent)) return parent.filename().string();
    if ((upper == "PRODUCT.CBOR" || upper.rfind("MSU-MR-", 0) == 0) && IsInstrumentFolder(parent) &&
        IsDecoderFolder(parent.parent_path()))
        return parent.parent_path().filename().string();
    return path.stem().string();
}

TPassFiles ReadPass(const fs::path& given, const TPassReadOptions& options) {
    const fs::path path = PassPathOf(given);
    std::error_code ec;
    // A status that cannot be had counts as not existing, so it too ends in EPassInput.
    const auto status = fs::status(path, ec);
    if (!fs::exists(status)) throw EPassInput("no such file or folder");
    TPassFiles pass;
    if (fs::is_directory(status)) {
        // Tested before the search for channel files, so a folder that has both is read as a
        // decoder pass.
        if (IsDecoderFolder(path)) return ReadDecoderFolder(path, path, options);
        if (IsInstrumentFolder(path) && IsDecoderFolder(path.parent_path()))
            return ReadDecoderFolder(path.parent_path(), path, options);
        const auto channel = ChannelFileIn(path);
        if (!channel)
            throw EPassInput("no channel in this folder (no _64 .. _69 .bmp or .png file, no "
                             "decoder pass with MSU-MR/product.cbor)");
        pass = ReadChannelSetFiles(*channel, options);
        // The reader was handed the chosen channel file; the pass has to name the folder instead,
        // since PassTimesOf reports given as the source.
        pass.given = path;
        return pass;
    }
    const std::string name = path.filename().string();
    const std::string upper = UpperAscii(name);
    const fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
    if (upper == "PRODUCT.CBOR" || upper.rfind("MSU-MR-", 0) == 0) {
        if (IsInstrumentFolder(fs::absolute(parent, ec)) &&
            IsDecoderFolder(fs::absolute(parent, ec).parent_path()))
            return ReadDecoderFolder(fs::absolute(parent, ec).parent_path(), path, options);
        // An MSU-MR-n picture outside a decoder folder goes on and can still be read as a channel
        // file; product.cbor cannot.
        if (upper == "PRODUCT.CBOR")
            throw EPassInput("a product.cbor outside a decoder's MSU-MR folder");
    }
    if (upper == "DATASET.JSON") return ReadDecoderFolder(parent, path, options);
    const std::string extension = UpperAscii(path.extension().string());
    // Has to precede the channel name test, which gives 0 for these extensions and would throw.
    if (extension == ".CADU" || extension == ".VCDU") return ReadFrameFile(path);
    if (ChannelApidOfName(name) == 0)
        throw EPassInput("not a channel file of a pass (a name ending in _64 .. _69 .bmp or .png, "
                         "a decoder's MSU-MR-1..6.png, product.cbor, dataset.json, a .cadu or "
                         ".vcdu frame file or a pass folder)");
    return ReadChannelSetFiles(path, options);
}

} // namespace kestrava
