// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The pass locator (TMapMeteor): locates one received pass on the ground so
// that outlines can be drawn on it. Made for one overlay run with the Kepler
// folder, the diagnostics log and the NORAD number of the chosen satellite,
// it finds the satellite's element sets, works out when the pass started and
// how fast lines followed each other, computes where every picture line
// looked on the ground, fits the de-fish mapping to those positions and says
// whether the pass was northbound. It warns, in message boxes, when the
// Kepler data is not contemporary with the pass.

#include "geo/FitMap.h"
#include "geo/MapWithWarp.h"
#include "geo/PassDirection.h"
#include "geo/Satellites.h"
#include "geo/ScannerModel.h"
#include "orbit/KeplerFinder.h"
#include "orbit/Orbit.h"
#include "orbit/PassTimes.h"
#include "orbit/Satellite.h"
#include "platform/Clock.h"
#include "platform/DiagnosticsLog.h"
#include "platform/MessageSink.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace kestrava {

// Half scan angle of the fit, degrees.
inline constexpr float kLocatorHalfScanAngle = kScannerHalfScanAngle;
// Kepler data older than the pass by more than this is stale (days).
inline constexpr double kStaleKeplerDays = 7.0;
// A pass more than this behind its Kepler data is not contemporary (days).
inline constexpr double kContemporaryDays = 31.0;

// What the locator needs of its surroundings.
struct TLocatorEnvironment {
    MessageSink& messages;
    const Clock& clock;
    // How many hours the clock of the recording computer ran ahead of UTC
    // (the setup's UTC offset, plus 0.5 for "+30m").
    double utcOffsetHours = 0.0;
    // Registry and program folder for the Kepler finder (the Lumidex update
    // file, the history files). Its message sink, when null, is set to
    // `messages`.
    TKeplerContext kepler = {};
};

// The scan shift (model columns, TDeFishMapping::SetScanShift) of a roll.
float ScanShiftOfRoll(double rollDegrees);

class TMapMeteor {
public:
    // Builds the satellite list of keplerPath and the orbit of noradId (five
    // characters), preferring a Lumidex update file when one is found.
    // Progress goes to log. Throws std::runtime_error when a Kepler file
    // exists but cannot be read.
    TMapMeteor(const std::string& keplerPath,
               TDiagnosticsLog& log,
               const std::string& noradId,
               TLocatorEnvironment environment);
    TMapMeteor(const TMapMeteor&) = delete;
    TMapMeteor& operator=(const TMapMeteor&) = delete;

    // The same for a pass whose every line has its own time (times.lineTimes,
    // one per picture line): each line is located at its time. Nothing when
    // there are no times.
    std::optional<bool> LocatePass(const TPassTimes& times, TDeFishMapping& mapping);
    // StartOverlay for lines at the given times (UTC day counts).
    std::optional<bool> StartOverlay(const std::vector<double>& lineTimes);

    // Fills the location grid for a pass starting at passStart (UTC day
    // count) with `lines` lines, one line period apart, and the altitude at
    // the middle line. Returns the northbound flag; nothing when the orbit is
    // invalid (after "Invalid orbit data", the grid left as it was) or the
    // picture has fewer than three lines (the grid is filled).
    std::optional<bool> StartOverlay(double passStart, int lines);

    // The attitude the next StartOverlay (and LocatePass) locates with, on
    // top of the satellite's registration (SatelliteRegistration): the
    // station's offsets, later the automatic alignment's refinement.
    void SetAttitude(const TAttitude& attitude) { attitude_ = attitude; }
    const TAttitude& Attitude() const { return attitude_; }
    // The scan law LocatePass gives the mapping: the satellite's
    // (SatelliteColumnLaw) unless set.
    void SetColumnLaw(const TColumnLaw& law) { columnLaw_ = law; }
    const TColumnLaw& ColumnLaw() const { return columnLaw_; }
    // The satellite's registration plus Attitude().
    TAttitude TotalAttitude() const { return registration_ + attitude_; }

    // Locates the last pass again with another attitude (on top of the
    // registration, as SetAttitude) and fits mapping to
    // it; its log lines go to a scratch log. False (mapping as it was) when
    // the last LocatePass did not complete its fit or the new fit fails.
    bool Relocate(TDeFishMapping& mapping, const TAttitude& attitude);

    // The ground points that picture line `line` (fractional) of the last
    // located pass sees at the given model columns of the unrolled scanner
    // (model column 770.5 at nadir) with the attitude's time and yaw (on top
    // of the registration; the roll is the mapping's scan shift); NaN where
    // a look misses the earth, empty
    // when the orbit is not valid.
    std::vector<TGroundPoint>
    LookAcross(double line, const std::vector<double>& modelColumns, const TAttitude& attitude);

    // --- Results of the last run ------------------------------------------
    const TLocationGrid& LocationGrid() const { return grid_; }
    // The samples beyond each end of every line of the grid (one row per
    // line), out to where the scanner's look leaves the earth, so that the
    // fitted mapping places the whole picture at any roll.
    const TEdgeGrid& EdgeGrid() const { return edges_; }
    // The grid was filled by the last StartOverlay.
    bool GridFilled() const { return gridFilled_; }
    // The last LocatePass completed the fit.
    bool FitCompleted() const { return fitCompleted_; }
    double AltitudeKm() const { return altitude_; }
    // Days per picture line.
    double LinePeriodDays() const { return linePeriod_; }
    void SetLinePeriodDays(double days) { linePeriod_ = days; }
    // The pass start LocatePass used (UTC day count), 0 before.
    double PassStart() const { return passStart_; }
    bool UsesUpdateFile() const { return updateFile_; }
    const TSatellite* Satellite() const { return satellite_; }
    const TOrbit& Orbit() const { return *orbit_; }

private:
    TDiagnosticsLog& Log() { return quietLog_ ? *quietLog_ : log_; }
    // Days from the first line to line `line` (fractional): the lines' own
    // times when they were given, else `line` line periods.
    double LineOffsetDays(double line) const;
    std::optional<bool> LocateFrom(double start, int lines, TDeFishMapping& mapping);
    // The notices of elements a week older than the pass or a month newer
    // (passStart: UTC day count).
    void ElementAgeNotices(double passStart);
    std::vector<double> lineOffsets_;
    void ApplyAttitude(const TAttitude& attitude);

    double altitude_ = 0.0;
    TDiagnosticsLog& log_;
    TDiagnosticsLog* quietLog_ = nullptr;
    TAttitude attitude_;
    TAttitude registration_;
    TColumnLaw columnLaw_;
    double satelliteYaw_ = 0.0; // the orbit's own yaw offset, degrees
    int lines_ = 0;
    bool updateFile_ = false;
    std::unique_ptr<TOrbit> orbit_;
    TLocationGrid grid_;
    TEdgeGrid edges_;
    std::vector<char> edgeLooked_; // the lines whose edge samples were looked at
    const TSatellite* satellite_ = nullptr;
    std::unique_ptr<TSatelliteList> satellites_;
    double linePeriod_ = 0.0;

    TLocatorEnvironment environment_;
    bool gridFilled_ = false;
    bool fitCompleted_ = false;
    double passStart_ = 0.0;
    std::shared_ptr<TResidualArray> residuals_;
};

// Width and height of a BMP file, from its header (a pass of 6000 lines
// need not be decoded to learn its height). A file whose header is not a
// BMP header is decoded in full: EBitmapError says what is wrong with it.
struct TBitmapSize {
    int width = 0;
    int height = 0;
};
TBitmapSize ReadBitmapSize(const std::filesystem::path& file);

// --- How the overlay uses the locator -------------------------------------

// NORAD number of the setup's satellite choice (the satellite table's),
// 40069 for a value outside the choices.
std::string NoradOfSatelliteChoice(int satellite);

// The northbound flag after the menu's choice: Northbound or Southbound
// override what the locator found (nothing counts as southbound).
bool ResolveNorthbound(std::optional<bool> located, TPassDirection direction);

// Column polynomial of the picture on display.
inline constexpr float kColumnK2 = kScannerColumnK2;
inline constexpr float kColumnK0 = kScannerColumnK0;
inline constexpr float kColumnK1Uncorrected = kScannerColumnK1;
inline constexpr float kColumnK1Corrected = 1.01f;
// Pictures wider than this are geometry-corrected.
inline constexpr int kWidestUncorrectedPicture = 1586;

// Columns of the pictures a decoder writes.
inline constexpr int kReceivedPictureWidth = 1568;

// Sets the flip and the column correction of a fitted mapping for a picture
// of width x height as displayed: turned within (0, 0, width - 1,
// height - 1) when northbound. A picture wider than 1586 columns is
// geometry-corrected from one of sourceWidth columns: its columns come from
// the uncorrected picture's polynomial (k1 = 1.007) through the exact inverse
// of the resampling positions for that width. Narrower pictures use k1 =
// 1.007 without correction. (The correction table with k1 = 1.01 is only an
// approximation of that inverse, up to 20 columns off at the edges.)
void PrepareForPicture(TDeFishMapping& mapping,
                       bool northbound,
                       int width,
                       int height,
                       int sourceWidth = kReceivedPictureWidth);

} // namespace kestrava
