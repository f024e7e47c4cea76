// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Decoding of LRPT frame files into the MSU-MR channel pictures of a pass.
//
// For the pass reader: DecodeLrptFile(path) takes a `.cadu` (1024-byte frames:
// sync word 1ACFFC1D, 892-byte VCDU, 128 Reed-Solomon check bytes; randomised
// or not, found from the bytes) or a plain VCDU dump (892-byte frames one after
// another) and returns one TLrptPass: per APID 64..69 present an 8-bit picture
// 1568 pixels wide, one UTC time per line (absent where the line was lost),
// the satellite named by the APID 70 telemetry, and the counts of frames and
// packets. Every channel shares one line grid: line n of every picture was
// scanned at LineTimes[n]. A file that is not such a frame file, or holds no
// image packet, throws ELrptError with a message for the user.
//
// What is decoded: Reed-Solomon (255,223), interleave 4, where the check bytes
// are there (frames it cannot correct are dropped and counted); virtual
// channel 5; packets reassembled across frames by the first-header pointer;
// each image packet's 14 blocks placed by the packet's own time (the 8-line
// row) and MCU number (the column), so a lost packet leaves its blocks black
// and marked missing, and later lines stay where they belong.
//
// Times: the packet time is a day count from 2000-12-31 with the millisecond
// and microsecond of the day. METEOR-M2 3 and M2 4 count UTC; the old
// METEOR-M 2 (MSU-MR number 0 in APID 70) leaves the day 0 and counts Moscow
// time of day (UTC+3), so its date comes from TLrptOptions::DateHint, else from
// a date (and time) in the file name (2022_12_20_20_25_30, 20221220-2025...);
// without either its lines have no time (a file's modification time is not
// taken: a copied archive would get the day of the copy).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrava::lrpt {

inline constexpr int kLrptPictureWidth = 1568;      // pixels a line
inline constexpr int kLrptBlocksPerLine = 196;      // 8 x 8 blocks across
inline constexpr int kLrptLinesPerRow = 8;          // lines of one scan row
inline constexpr double kLrptNominalRowPeriod = 1.2312; // seconds between rows

class ELrptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TLrptChannel {
    int Apid = 0;  // 64..69
    int Height = 0; // lines (the pass's height)
    // Height x 1568 grey values, line 0 first, 0 where a block is missing.
    std::vector<std::uint8_t> Pixels;
    // (Height / 8) x 196: 1 where the block was decoded, 0 where it is missing.
    std::vector<std::uint8_t> BlockPresent;
    int PacketsPlaced = 0; // image packets that gave at least one block
    int QualityMin = 0;    // quality factors of those packets
    int QualityMax = 0;
};

struct TLrptSatellite {
    int MsuMrNumber = -1; // the MSU-MR number APID 70 carries
    std::string Name;     // "METEOR-M 2", "METEOR-M2 2", "METEOR-M2 3", "METEOR-M2 4"
    int Norad = 0;        // 0 when not known
};

struct TLrptCounts {
    int Frames = 0;          // frames read (with a sync word, or VCDUs)
    int FramesCorrected = 0; // frames in which Reed-Solomon corrected symbols
    int SymbolsCorrected = 0;
    int FramesDropped = 0;   // frames Reed-Solomon could not correct, and cut-off frames
    int FramesDuplicate = 0; // a frame repeated at once, read once
    int FramesOtherChannel = 0; // frames of other virtual channels, or no VCDU
    int BytesSkipped = 0;    // bytes between frames where the sync word was searched
    int Packets = 0;         // packets reassembled (all APIDs)
    int PacketsBad = 0;      // image packets with a bad header, time or data
    int PacketsLost = 0;     // image packets missing from the rows of the pictures
    int PacketsDuplicate = 0;
};

struct TLrptPass {
    bool Cadu = false;         // 1024-byte frames with sync word and check bytes
    bool Derandomised = false; // the frames were randomised and have been undone
    int SpacecraftId = -1;     // of the VCDU headers
    int Height = 0;            // lines, a multiple of 8
    std::vector<TLrptChannel> Channels; // ascending APID
    // UTC day count (days from 1899-12-30 00:00) of every line; absent for the
    // lines of rows no packet came for (and for every line when the date of an
    // old-satellite pass could not be found).
    std::vector<std::optional<double>> LineTimes;
    double LinePeriod = kLrptNominalRowPeriod / kLrptLinesPerRow; // seconds, as measured
    bool MoscowTime = false;   // packets counted Moscow time of day (UTC+3)
    std::string DateSource;    // where the date came from: "packets", "hint", "file name" or "" (none)
    std::optional<TLrptSatellite> Satellite;
    TLrptCounts Counts;

    const TLrptChannel* Channel(int apid) const;
};

struct TLrptOptions {
    // Any UTC instant (day count) within 12 hours of the pass: gives the date
    // of passes whose packets carry none.
    std::optional<double> DateHint;
};

// Decodes a frame file (read whole). Throws ELrptError for a file that is not
// a frame file or holds no image (the message says why, not which file: the
// caller names it), std::runtime_error when it cannot be read.
TLrptPass DecodeLrptFile(const std::filesystem::path& path, const TLrptOptions& options = {});

// Decodes frames held in memory (the date then comes only from the options).
TLrptPass DecodeLrptBytes(std::span<const std::uint8_t> bytes, const TLrptOptions& options = {});

// The date and time a frame file's name carries (yyyy mm dd, then optionally
// hh nn ss, separated by '_', '-', 'T' or nothing), as a day count; absent
// when the name has none.
std::optional<double> DateOfFrameFileName(const std::string& fileName);

// CCSDS pseudo-random sequence (x^8 + x^7 + x^5 + x^3 + 1, all ones at the
// start) XORed onto bytes, from the first byte after the sync word.
void Derandomise(std::span<std::uint8_t> bytes);

} // namespace kestrava::lrpt
