// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The 24-bit Source image of one pass (blue = channel 64, green = 65, red =
// 68, else 67, else 66) with the channels' lines aligned in time,
// and the pass direction.

#include "app/core/ProductTable.h"
#include "geo/PassDirection.h"
#include "imaging/ExtBitmap.h"
#include "imaging/Products.h"
#include "input/ChannelImage.h"
#include "input/PassFiles.h"
#include "platform/DiagnosticsLog.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kestrava {

// The sizes a channel picture of a pass can have: at least 8 lines and
// columns (fewer is a damaged or foreign file); at most 4096 columns (the
// scanner gives 1568, a geometry-corrected picture 2896) and 16384 lines
// (more than twice the longest pass from horizon to horizon). The channels
// of one pass have one width; their heights may differ (lines lost at the
// end, a later start).
inline constexpr int kFewestChannelLines = 8;
inline constexpr int kFewestChannelColumns = 8;
inline constexpr int kMostChannelLines = 16384;
inline constexpr int kMostChannelColumns = 4096;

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
    // Where the thermal channel's pixels lie against the visible ones: Source
    // pixel (x, y) takes the thermal pixel (x + irPixelOffset, y +
    // irLineOffset) (the settings IRlineOffset and IRpixelOffset). The rows
    // and columns left without a thermal pixel have no thermal data.
    int irLineOffset = 0;
    int irPixelOffset = 0;
};

// Auto direction by the time of day: a first line later than 13:30 turns the
// picture (TPassFiles::firstLineTimeOfDay).
inline constexpr double kLatestSouthboundTime = 0.5625;

// What decided the pass direction.
enum class TDirectionRule { Chosen, Orbit, TimeOfDay };

struct TChannelSetResult {
    bool thermal = false; // a channel 68 file exists
    bool rotate = false;  // turn the Source image by 180 degrees
    TDirectionRule rule = TDirectionRule::Chosen;
    std::string directionNote; // the log line that says what decided
    // Where the red plane of Source (before any turn) holds channel data;
    // empty when no red channel was loaded.
    TPixelRect redData;
    // Source rows (before any turn) whose red channel line is all zero: lost
    // by the decoder, no data. One entry per row; empty without a red channel.
    std::vector<bool> redLostRows;
    int redApid = 0; // the channel in the red plane (66, 67, 68), 0 when none
    // The channels with a picture that has signal: a visible channel that is
    // dark (a night pass) is left out of it when another channel has signal.
    TChannelMask withSignal = 0;
};

// Fills source from the channels of a pass: blue = 64, green = 65, red = 68,
// else 67, else 66, each `lineOffset` lines lower; the infrared 67 and 68 are
// lined up by the request's offsets. Source is set to
// 24-bit and sized to the largest channel. Lost lines are filled in the
// pass's pictures when the request asks. Throws when no channel has a line to
// show, when a channel's size is none a pass can have, and when the channels
// differ in width (each named with its size).
TChannelSetResult
LoadChannelSet(TPassFiles& pass, TExtBitmap& source, const TChannelSetRequest& request);

// The same for the pass that fileName belongs to (ReadPass; its notes go to
// the request's log).
TChannelSetResult LoadChannelSet(const std::string& fileName,
                                 TExtBitmap& source,
                                 const TChannelSetRequest& request);
inline TChannelSetResult
LoadChannelSet(const std::string& fileName, TExtBitmap& source, TPassDirection direction) {
    return LoadChannelSet(fileName, source, TChannelSetRequest{direction, std::nullopt, nullptr});
}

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

} // namespace kestrava
