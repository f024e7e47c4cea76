// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One NORAD two-line element set (TSatellite) and the name-sorted list of the
// latest set of each satellite found in a Kepler folder (TSatelliteList).
//
// Element-set columns are 1-based, as the format defines them. A set is three
// lines: a name line, line 1 and line 2. Propagation of a TSatellite (SGP4 for
// periods under 225 minutes, SDP4 otherwise) is declared here and built in
// Propagator.cpp.

#include "orbit/Propagator.h"
#include "orbit/SgpMath.h"

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kestrava {

// Columns of the element lines: {first column, length}.
struct TElementField {
    int start;
    int length;
};
namespace element_columns {
inline constexpr TElementField kLineNumber{1, 1};
inline constexpr TElementField kCatalogue{3, 5};
inline constexpr TElementField kEpoch{19, 14};
inline constexpr TElementField kMeanMotionDot{34, 10};
inline constexpr TElementField kMeanMotionDdotMantissa{45, 6};
inline constexpr TElementField kMeanMotionDdotExponent{51, 2};
inline constexpr TElementField kBStarMantissa{54, 6};
inline constexpr TElementField kBStarExponent{60, 2};
inline constexpr TElementField kElementSetNumber{66, 3};
inline constexpr TElementField kInclination{9, 8};
inline constexpr TElementField kAscendingNode{18, 8};
inline constexpr TElementField kEccentricity{27, 7};
inline constexpr TElementField kArgumentOfPerigee{35, 8};
inline constexpr TElementField kMeanAnomaly{44, 8};
inline constexpr TElementField kMeanMotion{53, 11};
inline constexpr TElementField kRevolutionNumber{64, 5};
} // namespace element_columns

// Lines shorter than this (before trimming) are not element lines for the
// list reader.
inline constexpr std::size_t kMinElementLineLength = 68;

class TSatellite {
public:
    // Fills the fields from two element lines (stored upper-cased), chooses
    // SGP4 or SDP4 and sets NeedsInit. Does not check the lines (the caller
    // has: see ElementSetProblem). Throws TMathError for a mean motion that is
    // zero or negative.
    void ReadElements(const std::string& line1, const std::string& line2);
    // The epoch as a day count, the same instant as EpochJulian: two-digit
    // years 57-99 are 19yy, 00-56 20yy (24001.5 is 2024-01-01 12:00, 99001.0
    // is 1999-01-01). 0 when EpochYyddd is 0, or outside (0, 100000) (no
    // yyddd epoch).
    double EpochDateTime() const;

    // Position (earth radii) and velocity (earth radii per minute) at a
    // Julian date, in the inertial frame of the element set (true equator,
    // mean equinox, as the model defines it). Minutes since epoch =
    // (julianDate - EpochJulian) * 1440. Returns why the state could not be
    // computed: then position and velocity are NaN, except for Decayed, which
    // gives the (underground) state.
    TPropagationError PositionAt(double julianDate, TVector& position, TVector& velocity);
    // The two models at tsince minutes from epoch (negative before it), same
    // units and results. Each initialises itself on its first call after
    // ReadElements. The state at a time does not depend on earlier calls.
    TPropagationError Sgp4(double tsince, TVector& position, TVector& velocity);
    TPropagationError Sdp4(double tsince, TVector& position, TVector& velocity);
    // Corrected argument of latitude of the last propagation, radians in
    // [0, 2pi) (taken from its sine and cosine when asked for).
    double ArgumentOfLatitude() const;

    // --- Element set (radians, minutes, earth radii) ---
    std::string NoradId;          // line 1 columns 3-7, upper-cased
    std::string ElementSetNumber; // three digits
    int DeepSpace = 0;            // 1: SDP4 (period of 225 minutes or more)
    double MeanAnomaly = 0;
    double AscendingNode = 0;
    double ArgumentOfPerigee = 0;
    double Eccentricity = 0; // 0 in the file is held as 1e-10
    double Inclination = 0;
    double MeanMotion = 0;     // radians per minute (Kozai mean motion of the set)
    double MeanMotionDot = 0;  // radians per minute^2 (the file's ndot/2 converted)
    double MeanMotionDdot = 0; // radians per minute^3 (the file's nddot/6 converted)
    double BStar = 0;          // per earth radius
    double EpochJulian = 0;    // Julian date of the epoch
    double RevolutionNumber = 0;
    double EpochYyddd = 0;  // the epoch as read, yyddd.dddddddd
    std::string SourceFile; // file name (no folder) the set was read from
    std::string SatName;    // the name the list holds it under
    std::string Line1;
    std::string Line2;
    int NeedsInit = 1; // set by ReadElements, cleared by the first propagation

    // --- Descriptive attributes (notes files); no computation reads them ---
    std::string Remark;
    double DownlinkMHz = 0;
    double SignedValue = 0; // the notes file's optional "+n"/"-n" value
    double LaunchJulian = 0;

    // Working state of the propagator; read by nothing outside it.
    TPropagatorState Model;
};

// Why two lines are not a usable element set ("line 1 does not begin with
// 1", "mean motion is not positive", ...), or empty when they are one. Stricter
// than the list's own test: the tool uses it to report bad sets.
// Also checks the epoch (yyddd.dddddddd, day 1 to 366) and the angles
// (inclination 0 to 180 degrees, node, perigee and anomaly 0 to 360).
std::string ElementSetProblem(std::string_view line1, std::string_view line2);
// A checksum in column 69 that the line does not give, or empty (also when
// the line has none).
std::string ElementChecksumProblem(std::string_view line1, std::string_view line2);

// Name-sorted (case-insensitive) list of satellites that owns them; names are
// unique. Built from a folder of element files: per catalogue number the set
// with the latest epoch wins over all files; equal epochs keep the first read.
class TSatelliteList {
public:
    // An empty list whose folder is empty.
    TSatelliteList() = default;
    // Reads every "*.2li", "*.tle" and "*.txt" file of the folder (a trailing
    // separator is added; empty means the root folder), in that order of
    // patterns and in name order within each; files whose name begins with
    // "TLEnotes" (any case) are notes, read last when their extension is
    // ".txt". A missing folder gives an empty list. Throws std::runtime_error
    // when a file exists but cannot be read.
    explicit TSatelliteList(const std::string& keplerFolder);
    TSatelliteList(const TSatelliteList&) = delete;
    TSatelliteList& operator=(const TSatelliteList&) = delete;

    int Count() const { return static_cast<int>(entries_.size()); }
    // Throws std::out_of_range "List index out of bounds (%d)" outside 0..Count-1.
    TSatellite& SatelliteAt(int index);
    const TSatellite& SatelliteAt(int index) const;
    // The name the entry is listed under.
    const std::string& NameAt(int index) const;
    // The folder the list was built from, with a trailing separator.
    const std::string& Folder() const { return folder_; }

    // Index of the first satellite whose NoradId equals noradId upper-cased;
    // -1 unless noradId is exactly five characters. Never throws.
    int IndexOfNorad(std::string_view noradId) const;
    // Index of the first satellite whose SatName equals name, both without
    // blanks and compared upper-cased ("meteor-m2" finds "METEOR-M 2"); -1 for
    // an empty name. Never throws.
    int IndexOfName(std::string_view name) const;
    // Case-insensitive lookup of an exact listed name; -1 when absent.
    int IndexOf(std::string_view name) const;

    // Reads one element file of name lines and line pairs (any size; LF, CR LF
    // or CR line ends; UTF-8 or UTF-16 byte-order marks honoured). Bad sets
    // are skipped. Throws std::runtime_error when the file cannot be read.
    void LoadElementFile(const std::string& fileName);
    // Reads bytes as LoadElementFile reads a file's contents; fileName only
    // names the source.
    void LoadElementText(const std::string& fileName, std::string_view bytes);
    // Adds a set under name unless an entry of the same catalogue number (or
    // else of that name) holds an epoch as late or later. Returns the
    // satellite now held for that set, or nullptr when the lines are not a set
    // (first characters, catalogue numbers, a line shorter than 68
    // characters) or the name belongs to another satellite. May throw
    // TMathError.
    TSatellite* AddElementSet(const std::string& fileName,
                              const std::string& name,
                              const std::string& line1,
                              const std::string& line2);
    // The sets refused because ElementSetProblem found one, and those kept
    // with a wrong checksum: "file: NAME (NORAD): problem", in the order read.
    const std::vector<std::string>& Rejected() const { return rejected_; }
    // Reads a notes file (relative to Folder()): per line "NNNNN MHz [+/-n]
    // [LD=yyyy/mm/dd[@hh:nn[:ss]]] remark", ";" starts a comment. Lines for
    // numbers not in the list, and values that do not convert, are skipped.
    void ReadNotesFile(const std::string& fileName);
    // Removes every satellite.
    void Clear();

private:
    struct TEntry {
        std::string name;
        std::string key; // the name upper-cased: order and lookup
        std::unique_ptr<TSatellite> satellite;
    };
    int InsertSorted(std::string name, std::unique_ptr<TSatellite> satellite);
    void Delete(int index);
    std::vector<std::string> rejected_;

    std::vector<TEntry> entries_;
    // Catalogue numbers are unique in the list: the lookup of every added set.
    std::unordered_map<std::string, TSatellite*> byNorad_;
    std::string folder_;
};

// Name aliases applied to a name line: "NOAA-L" -> "NOAA 16", "NOAA-M" ->
// "NOAA 17", "NOAA-N" -> "NOAA 18"; others unchanged.
std::string AliasedName(const std::string& name);

// The text lines of a file's bytes: a UTF-8 byte-order mark is dropped, a
// UTF-16 one (LE or BE) decodes the rest; lines end at LF, CR LF or CR.
std::vector<std::string> SplitTextLines(std::string_view bytes);

} // namespace kestrava
