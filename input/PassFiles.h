// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One pass as its decoder wrote it, read once: the channels present, the UTC
// time of every picture line, the satellite and the element set when the
// files say them, and where each came from. ReadPass takes any file of a pass
// or its folder:
// - a channel picture of a split set (..._64.bmp ... _69.bmp or .png) with or
//   without the .stat files beside it;
// - a decoder pass folder (dataset.json, MSU-MR/MSU-MR-1..6.png = APIDs
//   64..69, MSU-MR/product.cbor with a UTC time for every eight lines), or any
//   file in it;
// - an LRPT frame file (.cadu, or a .vcdu dump), decoded by input/lrpt.
//
// Times are day counts with fractional day from 1899-12-30 00:00 UTC (as
// everywhere in the program). Bad input throws EPassInput with a message a
// user can act on; no file is written except that an over-long BMP channel
// file is trimmed as LoadChannelImage describes.

#include "imaging/ExtBitmap.h"
#include "orbit/PassTimes.h"

#include <cmath>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrava {

class EPassInput : public std::runtime_error {
public:
    explicit EPassInput(const std::string& what, std::vector<std::string> notes = {})
        : std::runtime_error(what), notes_(std::move(notes)) {}
    // What the reader had found worth saying before it gave up.
    const std::vector<std::string>& Notes() const { return notes_; }

private:
    std::vector<std::string> notes_;
};

enum class TPassKind { ChannelFiles, DecoderFolder, FrameFile };

// The imager's line period: nominal 0.1538925 s; a value outside
// [kShortestLinePeriodSeconds, kLongestLinePeriodSeconds] is no period of it.
inline constexpr double kNominalLinePeriodSeconds = 0.1538925;
inline constexpr double kShortestLinePeriodSeconds = 0.150;
inline constexpr double kLongestLinePeriodSeconds = 0.158;

struct TChannelPicture {
    int apid = 0; // 64 .. 69
    std::filesystem::path file;
    TExtBitmap picture; // 8-bit grey, first line at the top
    // Picture line of this channel's first line (channels that started
    // later lie lower); 0 when nothing says otherwise.
    int lineOffset = 0;
    // UTC day count of the channel's own first line, when read.
    std::optional<double> firstLine;
};

struct TPassFiles {
    TPassKind kind = TPassKind::ChannelFiles;
    std::filesystem::path given;  // what the caller named
    std::filesystem::path folder; // where the pass lies
    // Ascending APID.
    std::vector<TChannelPicture> channels;
    // UTC day count of each picture line (index = line of the assembled
    // picture, lineOffset applied); NaN for a line without a time (lost, or
    // no time at all). Empty when the files give no date and time.
    std::vector<double> lineTimes;
    // Days per line: measured from the files, else the nominal period.
    double linePeriodDays = kNominalLinePeriodSeconds / 86400.0;
    bool linePeriodMeasured = false;
    // The pass start the file name gives (UTC, the UTC offset applied); 0
    // when the name gives none. The Kepler-age check compares with it.
    double nameStart = 0;
    // Time of day of the first line: UTC when the files give a date, else
    // as the .stat clock reads it; nothing when no time was read.
    std::optional<double> firstLineTimeOfDay;
    std::string satellite; // as the files name it ("METEOR-M2 3"); empty: not said
    std::string noradId;   // five digits when known
    // The element set the files carry (name and both lines), when any.
    struct TElements {
        std::string name, line1, line2;
    };
    std::optional<TElements> elements;
    // Where each came from, for the log.
    std::string timesFrom, satelliteFrom, elementsFrom;
    // What the reader found worth saying, in order (for the diagnostics log).
    std::vector<std::string> notes;

    const TChannelPicture* Channel(int apid) const;
    bool Has(int apid) const { return Channel(apid) != nullptr; }
    // The picture's height: the largest channel height plus its offset.
    int Lines() const;
    // The first line that has a time, or nothing.
    std::optional<double> FirstTime() const;
    // A time for every line: lines without one get theirs from the nearest
    // timed lines (between two, along the straight line; before the first or
    // after the last, at the line period). Empty when no line has a time.
    std::vector<double> TimesForEveryLine() const;
};

struct TPassReadOptions {
    // How many hours the clock of the recording computer ran ahead of UTC
    // (the setup's UTC offset, plus 0.5 for "+30m"): moves file-name times.
    double utcOffsetHours = 0;
    // Take a decoder folder's "MSU-MR (Filled)" pictures when it has them.
    bool filled = false;
    // Write an over-long BMP channel file trimmed (LoadChannelImage); off,
    // the trimmed rows are used and nothing is written.
    bool trimOnDisk = true;
};

// Reads the pass that `path` (any file of it, or its folder) belongs to.
// Throws EPassInput.
TPassFiles ReadPass(const std::filesystem::path& path, const TPassReadOptions& options = {});
// The path ReadPass reads for what it is given: a folder named with a trailing
// separator, "." or ".." as the folder by its own name.
std::filesystem::path PassPathOf(const std::filesystem::path& given);
// What a pass's products are named after: a channel or frame file's name
// without its extension; a decoder folder's own name, whichever of its files
// or folders is given (every such folder holds files of the same names).
std::string PassNameOf(const std::filesystem::path& given);

// The line times of a pass for the locator: every line a time (lost lines
// between timed ones along the straight line), the path the pass was named by.
TPassTimes PassTimesOf(const TPassFiles& pass);
// ReadPass, then PassTimesOf.
TPassTimes ReadPassTimes(const std::filesystem::path& path, const TPassReadOptions& options = {});

// The APID of a channel file name (..._64.bmp, ..._68.PNG, MSU-MR-3.png), or
// 0 when the name is none.
int ChannelApidOfName(const std::string& fileName);

} // namespace kestrava
