// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Synthetic channel sets: the 8-bit channel bitmaps and .stat files that an
// LRPT decoder writes for one pass, with a made-up scene (sea, land blobs, a
// dry warm region, a cloud band and cold storm tops) so that products can be
// judged by eye. The same options always give the same bytes.

#include "imaging/ExtBitmap.h"

#include <array>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrava {

// Channels of a set, in the order of TSynthPassOptions::startLines.
inline constexpr std::array<int, 4> kSynthChannels{64, 65, 66, 68};

// Size above which a channel file counts as over-long (1568 x 6000 bytes).
inline constexpr std::size_t kOverlongFileBytes = 9408000;

enum class TSynthNaming {
    Lrpt,   // 2021_03_05_LRPT_10-20-30.s_64.bmp, as LRPT decoders name their files
    Dashed, // 2021-03-05-10-20-30-pass_64.bmp: hour, minute, second are fields 4-6 at "-"
};

struct TSynthPassOptions {
    std::filesystem::path folder = "."; // created when missing
    std::string baseName;               // files are <baseName>_64.bmp ...; empty: from the time
    TSynthNaming naming = TSynthNaming::Lrpt;
    // Recording start, UTC, as the file name carries it.
    int year = 2021, month = 3, day = 5, hour = 10, minute = 20, second = 30;
    int width = 1568;  // pixels, 1 .. 20000
    int height = 1600; // picture lines of each channel, 1 .. 60000
    bool channel66 = true;
    bool channel68 = true; // the thermal channel
    // Line at which each channel (64, 65, 66, 68) starts after the first; the
    // .stat first lines differ by lines / 6 seconds. 0 .. 1000.
    std::array<int, 4> startLines{0, 2, 4, 3};
    double firstLineDelay = 1.5;   // seconds from the file-name time to line 0
    double statClockAhead = 3.0;   // hours the .stat clock runs ahead of UTC
    double linePeriod = 0.1538925; // seconds, the .stat third line
    bool decimalComma = false;     // write the line period with "," as decimal mark
    // Over-long files: after the picture, zeroRows all-zero rows and then
    // markerRows rows whose first byte is 255 (the rest 0) at the end of the
    // pass. zeroRows < 0: as many as make the file exceed kOverlongFileBytes
    // (at least 8).
    bool overlong = false;
    int markerRows = 8;
    int zeroRows = -1;
    unsigned seed = 1; // another seed, another scene
};

// Options that cannot be written (bad date, size, offsets, an unwritable folder).
class ESynthPassError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TSynthPassFiles {
    std::vector<std::filesystem::path> channels; // .bmp, in channel order
    std::vector<std::filesystem::path> stats;    // the .stat beside each
};

// The base name the options give (their baseName when set).
std::string SynthPassBaseName(const TSynthPassOptions& options);

// The first .stat line of a channel (index into kSynthChannels), hh:mm:ss.fff.
std::string SynthStatTime(const TSynthPassOptions& options, int channelIndex);

// The picture of one channel (index into kSynthChannels): 8-bit, width x
// height, without over-long rows. Line i shows scene line i + startLines, so
// channels aligned by their start times show the same ground.
TExtBitmap MakeSynthChannel(const TSynthPassOptions& options, int channelIndex);

// Writes the set: for every channel present, <folder>/<base>_<channel>.bmp
// and .stat (line 1 the time of the first line on the .stat clock, line 2 the
// date, line 3 the line period), each through a temporary file. Throws
// ESynthPassError for bad options, std::runtime_error when writing fails.
TSynthPassFiles WriteSynthPass(const TSynthPassOptions& options);

} // namespace kestrava
