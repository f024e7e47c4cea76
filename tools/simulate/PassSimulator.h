// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The pass simulator: the channel set an LRPT decoder would write for a pass
// of a given element set, seen through Kestrava's own scanner model.
//
// Geometry. Line l is scanned at the pass start plus l line periods. Picture
// column p (0 .. 1567, pixel centres at whole numbers) shows model column c
// with p = 0.00001 c^2 + 1.007 c - 35, and model column c looks at the scan
// angle (c - 770.5) x 55.37 / 769.5 degrees towards the orbit normal (the
// side of sample 50 of the orbit's scan lines), with the orbit's own yaw
// steering, yaw offset and ellipsoid intersection. The picture as written has
// the first line at the top; as displayed, northbound passes are turned by
// 180 degrees.

#include "geo/MapMeteor.h"
#include "geo/Satellites.h"
#include "geo/ScannerModel.h"
#include "imaging/ExtBitmap.h"
#include "orbit/Orbit.h"
#include "tools/simulate/Scene.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrava {

inline constexpr int kPictureColumns = 1568;
// 55.37 degrees as the orbit holds it (single precision), so that the model
// columns of the orbit's samples look exactly where the samples lie.
inline constexpr double kScanHalfAngleDegrees = static_cast<double>(kScannerHalfScanAngle);
// Model column at scan angle 0, and model columns from there to the edge.
inline constexpr double kNadirModelColumn = kScannerNadirModelColumn;
inline constexpr double kModelColumnsPerHalfScan = kScannerModelColumnsPerHalfScan;

// The picture column of a model column under a scan law (the program's
// polynomial unless given; the simulator draws each satellite with its own).
double PictureColumnOfModelColumn(double modelColumn, const TColumnLaw& law = {});
// The inverse (the root of the column polynomial that grows with c).
double ModelColumnOfPictureColumn(double pictureColumn, const TColumnLaw& law = {});
// Degrees, positive towards the orbit normal.
double ScanAngleOfModelColumn(double modelColumn);
// Column of the 2896-column geometry-corrected picture that shows column p
// of the 1568-column picture: the exact inverse of the resampling positions
// (ground distance from the track over 1.015 km a column).
double CorrectedColumnOfPictureColumn(double pictureColumn);
// The column of the 1568-column picture that corrected column j shows (the
// root of CorrectedColumnOfPictureColumn, to 1e-9 column).
double PictureColumnOfCorrectedColumn(double correctedColumn);

// The third channel a pass carries besides 64 and 65: 66 (1.6 um, the
// summer set), 67 (3.5-4.1 um, the winter set) or 68 (thermal).
enum class TThirdChannel { ShortWave66 = 66, MidWave67 = 67, Thermal68 = 68 };

struct TElementSet {
    std::string name; // as listed, e.g. "METEOR-M2 3"
    std::string line1;
    std::string line2;
};

// The set of one satellite in an element file, chosen by NORAD number (five
// digits; shorter numbers are zero-padded) or, when noradId is empty, by
// name. Throws std::runtime_error naming the file and what is missing.
TElementSet LoadSimulationElements(const std::filesystem::path& elementFile,
                                   const std::string& noradId,
                                   const std::string& name);

// Where a ground point appears in the simulated picture. Columns and lines are
// fractional, pixel centres at whole numbers.
struct TPicturePosition {
    double column = 0; // picture as written (first line at the top)
    double line = 0;
    double displayColumn = 0; // as displayed: turned by 180 degrees when northbound
    double displayLine = 0;
    double correctedColumn = 0; // geometry-corrected (2896 columns), as written
    double correctedDisplayColumn = 0;
    bool onPicture = false; // inside 0 .. 1567 and 0 .. lines - 1 (to half a pixel)
};

class TPassSimulator {
public:
    // start: day count (UTC) of line 0 as the .stat file gives it;
    // linePeriodSeconds > 0; lines >= 3. attitude: the offsets hidden in the
    // pass, in the pass locator's convention (lines scanned that much later
    // than start says, scan angles rolled, scan axis turned), on top of the
    // satellite's registration (SatelliteRegistration); the truth positions
    // include both. Throws std::runtime_error for an element set
    // the orbit cannot use.
    TPassSimulator(const TElementSet& elements,
                   double start,
                   int lines,
                   double linePeriodSeconds,
                   const TAttitude& attitude = {});
    TPassSimulator(const TPassSimulator&) = delete;
    TPassSimulator& operator=(const TPassSimulator&) = delete;

    double Start() const { return start_; }
    int Lines() const { return lines_; }
    double LinePeriodDays() const { return linePeriodDays_; }
    // As the pass locator judges it: the sub-satellite latitude rises from
    // line lines/2 - 1 to line lines/2 + 1.
    bool Northbound() const;

    // The ground point that picture column, line (fractional) looks at; NaN
    // when the look misses the earth. Between whole lines the satellite's
    // state is interpolated from the two lines either side.
    TGroundPoint GroundPointAt(double column, double line);
    // Where latitude, longitude (degrees) appears, to a thousandth of a pixel;
    // empty when the point cannot be seen from anywhere near the pass (beyond
    // the horizon, or more than a picture length before or after it).
    std::optional<TPicturePosition> PositionOf(double latitude, double longitude);

    // The three channel pictures (8-bit, 1568 columns, one row a line): 64,
    // 65, and the third. Lines are shared out over threads (0: one per core);
    // the result does not depend on their number.
    void Render(const TScene& scene,
                TThirdChannel third,
                int threads,
                TExtBitmap& ch64,
                TExtBitmap& ch65,
                TExtBitmap& ch6x) const;

    // Land and water as the picture shows them, for checking outlines: an
    // 8-bit picture, 255 where the land mask's share of land at the pixel's
    // ground point is at least one half, else 0 (also where the look misses
    // the earth). As displayed (turned by 180 degrees when northbound);
    // 1568 columns, or with corrected the 2896 columns of the
    // geometry-corrected picture, each looking where its exact position in
    // the uncorrected picture looks.
    void RenderLand(const TLandMask& mask, bool corrected, int threads, TExtBitmap& land) const;

private:
    TScanFrame LineFrame(int line);
    TScanFrame FrameAt(double line);

    double start_;
    TAttitude attitude_;
    TColumnLaw law_; // the satellite's scan law
    int lines_;
    double linePeriodDays_;
    TOrbit orbit_;
    std::vector<TScanFrame> frames_; // one per line
    std::vector<double> angles_;     // scan angle of each picture column, degrees
};

// The start of a pass of `lines` lines whose middle line passes nearest to
// latitude, longitude within window days either side of around, flying north
// or south as asked (either when empty). Empty when no pass of that direction
// comes within 1500 km.
std::optional<double> FindPassOver(const TElementSet& elements,
                                   double latitude,
                                   double longitude,
                                   std::optional<bool> northbound,
                                   double around,
                                   double window,
                                   int lines,
                                   double linePeriodSeconds);

// The base of the channel file names (the part before "_64.bmp"): the
// recording time, two seconds before the first line and on a clock
// utcOffsetHours ahead of UTC, as yyyy-mm-dd-hh-nn-ss, then "-LRPT.s".
std::string DefaultBaseName(double start, double utcOffsetHours);

struct TWrittenFiles {
    std::vector<std::filesystem::path> files; // bitmaps, .stat files, element file
    std::filesystem::path channel64;
    std::filesystem::path keplerFolder;
};

// Writes base_64/_65/_68 (or _66).bmp with their .stat files (line 1 the time
// of the first line as hh:nn:ss.zzz on the clock three hours ahead of UTC,
// line 2 the number of lines, line 3 periodText, the line period in seconds)
// and the element set as a three-line file in folder/keps/. Every file is
// written under a temporary name and renamed. Throws std::runtime_error.
// With png the pictures are 8-bit grey PNG files (_64.png ...) instead.
// thermalApid names the third channel when thermal (68, or 67 for the
// winter set).
TWrittenFiles WriteChannelSet(const std::filesystem::path& folder,
                              const std::string& base,
                              double start,
                              const std::string& periodText,
                              bool thermal,
                              const TExtBitmap& ch64,
                              const TExtBitmap& ch65,
                              const TExtBitmap& ch6x,
                              const TElementSet& elements,
                              bool png = false,
                              int thermalApid = 68);

struct TTruthPoint {
    double latitude = 0;
    double longitude = 0;
    std::string name;
};

// Points, one a line: latitude and longitude in degrees (separated by blanks
// or a comma), then an optional name; blank lines and lines starting with '#'
// are skipped. Throws std::runtime_error naming the file and the line.
std::vector<TTruthPoint> ReadTruthPoints(const std::filesystem::path& path);

// CSV with a header line: name, latitude, longitude, then the position
// fields of TPicturePosition (empty for a point not found, and the corrected
// columns empty beyond the corrected picture's scan angle) with three
// decimals, on_picture 1 or 0.
// Lines the decoder lost and left out of the pictures it wrote: picture line
// l >= first + count is written as line l - count; lines in the gap are not
// on the picture.
struct TLostLines {
    int first = 0;
    int count = 0;
};
std::string TruthCsv(const std::vector<TTruthPoint>& points,
                     TPassSimulator& simulator,
                     const TLostLines& lost = {});

// The picture without lines [lost.first, lost.first + lost.count).
void DropLostLines(TExtBitmap& picture, const TLostLines& lost);

} // namespace kestrava
