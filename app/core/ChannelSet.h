// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The channel file set of one pass: finding the sister files, reading their
// start times, trimming over-long files, and assembling the 24-bit Source image
// (blue = channel 64, green = 65, red = 68, or 66 without a 68 file) with the
// channels' lines aligned in time.

#include "geo/PassDirection.h"
#include "imaging/ExtBitmap.h"

#include "platform/DiagnosticsLog.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kestrava {

inline constexpr double kLinesPerDay = 518400.0;          // 6 lines a second
inline constexpr std::uintmax_t kTrimThreshold = 9408000; // 1568 columns x 6000 lines
// Larger than any channel file could be (a whole orbit of 2080-column lines
// is 75 MB).
inline constexpr std::uintmax_t kLargestChannelFile = std::uintmax_t{256} << 20;

// Larger than any .stat file could be.
inline constexpr std::uintmax_t kLargestStatFile = std::uintmax_t{1} << 20;

// How LoadChannelSet treats one pass.
struct TChannelSetRequest {
    TPassDirection direction = TPassDirection::Auto;
    // With Auto: whether the orbit says the satellite moved north during the
    // pass; nothing when no element set was found (then the time of day
    // decides).
    std::optional<bool> northboundFromOrbit;
    // Warnings (unusable .stat files, channels outside the picture) and the
    // count of filled lines; may be null.
    TDiagnosticsLog* log = nullptr;
    // Lost lines are filled in gaps of at most this many lines; 0: none.
    int fillLostLinesLimit = 0;
};

// Auto direction by the time of day: a first line later than 13:30 turns the
// picture (after the correction of ReadChannelStartTime).
inline constexpr double kLatestSouthboundTime = 0.5625;

// What decided the pass direction.
enum class TDirectionRule { Chosen, Orbit, TimeOfDay };

struct TChannelSetResult {
    bool thermal = false; // a channel 68 file exists
    bool rotate = false;  // turn the Source image by 180 degrees
    TDirectionRule rule = TDirectionRule::Chosen;
    std::string directionNote; // the log line that says what decided
};

// The sister file names derived from any one file of the set (letter case of
// the ending ignored; the replacement is written in lower case).
struct TChannelNames {
    std::string ch64, ch65, red;
    bool thermal = false;
};
TChannelNames DeriveChannelNames(const std::string& fileName);

// Replaces the first occurrence of `what` (ignoring ASCII letter case) by `with`.
std::string
ReplaceFirstIgnoreCase(const std::string& text, const std::string& what, const std::string& with);

// Fills source from the whole channel set that fileName belongs to. Source is
// cleared, set to 24-bit and sized to the largest channel. A channel whose
// start time cannot be read is absent, and the log says why. Throws when a
// channel file with a readable start time cannot be loaded, and when no
// channel has a start time (then nothing can be placed).
TChannelSetResult LoadChannelSet(const std::string& fileName,
                                 TExtBitmap& source,
                                 const TChannelSetRequest& request);
inline TChannelSetResult
LoadChannelSet(const std::string& fileName, TExtBitmap& source, TPassDirection direction) {
    return LoadChannelSet(fileName, source, TChannelSetRequest{direction, std::nullopt, nullptr});
}

// Time of day (fraction of a day) of the channel's first line from its .stat
// file, taken three hours back when the file name's time says the STAT clock
// ran ahead; 0 when no time can be read. A first line of 00:00:00.000 is no
// time.
double ReadChannelStartTime(const std::string& channelPath);
struct TChannelStartTime {
    double time = 0;     // 0 when no time could be read
    std::string problem; // why not: no file, unreadable, not a time
};
TChannelStartTime ReadChannelStart(const std::string& channelPath);

// Loads a channel file into image. A file over the trim threshold loses its
// trailing rows (first byte 255, then all-zero rows) when it has any; the
// trimmed bytes are decoded first, then the untrimmed file is renamed to
// ".copy" (never overwriting) and only then is the trimmed file written in
// its place.
void LoadChannelImage(TExtBitmap& image, const std::string& channelPath);

// Lines the decoder lost: runs of all-zero rows of an 8-bit channel whose
// neighbours above and below are not all zero. Each run of at most maxGap
// rows is filled pixel by pixel along the straight line between its two
// neighbours (rounded to the nearest); longer runs and runs at the top or the
// bottom stay as they are.
struct TFilledLines {
    int lines = 0;      // rows filled
    int gaps = 0;       // runs filled
    int longerGaps = 0; // runs left because they exceed maxGap
};
TFilledLines FillLostLines(TExtBitmap& channel, int maxGap);

// Copies channel row r - offset into byte `plane` of every pixel of Source row r.
void CopyChannelToPlane(const TExtBitmap& channel, TExtBitmap& source, int offset, int plane);

// The file name with its extension (from the last "." of the name) replaced.
std::string ChangeFileExt(const std::string& path, const std::string& extension);

} // namespace kestrava
