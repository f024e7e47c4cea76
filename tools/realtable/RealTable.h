// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The alignment judged on a real pass with hidden errors: the station's view
// of a real fragment is spoilt (its start time shifted, a wrong roll and yaw
// registration, only some of its lines, clear coast only in some columns:
// the rest covered with real cloud of the same pass), the pass is located
// and aligned as the program does, and the shores it leaves are judged
// against the truth: the picture's own land/water edges (channel 65 steps
// along each drawn shore's normal, per 196-column block, as kestrava-scanlaw
// measures them) and the placement of a reference attitude that those edges
// confirm in every block.

#include "geo/Alignment.h"
#include "geo/Coastline.h"
#include "imaging/ExtBitmap.h"
#include "orbit/PassTimes.h"

#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace kestrava::realtable {

inline constexpr int kBlockColumns = 196;
// A block's edges count with this many points (fewer fit noise: 31 points
// read 2.1 px where 84 read 0.1 px on the same shores).
inline constexpr int kLeastBlockPoints = 50;
// Shores further than this from the truth are misplaced (wrong accept).
inline constexpr double kWrongPx = 2.0;
// An estimate that puts every block within this is right (a decline of it
// with enough clear coast is a wrong decline).
inline constexpr double kRightPx = 1.5;

// A real day pass: its channels 64 and 65 (1568 columns) and 66 when it has
// it, line times, element folder and satellite.
struct TRealPass {
    TExtBitmap ch64, ch65, ch66;
    TPassTimes times;
    std::string keplerFolder = {};
    // The station kept no channel 64 (nor 66): the alignment has channel 65
    // alone, and no cloud test.
    bool only65 = false;
    std::string norad;
    double clockDay = 0; // the run's "now" (UTC day count)
    // Columns that are cloud on every line: what a case covers columns with.
    int cloudFirst = 0, cloudEnd = 0;
    // Lines above this are partly empty.
    int firstFullLine = 0;
};
// The fragment's folder as the tests hold it (channel-set/, frames/, keps/):
// the 2025-05-24 METEOR-M2 4 fragment, from the channel set (another
// decoder's channels 64 and 65, the first line's time and the line period)
// or, fromFrames, as the program decodes its frames (channels 64, 65 and 66,
// the packets' times). Throws what the readers throw.
TRealPass LoadFragment(const std::filesystem::path& folder, bool fromFrames = false);

// The errors and the crop of one case.
struct TCase {
    std::string name;
    double timeSeconds = 0; // added to every line's time
    double rollDegrees = 0; // station offsets the pass is located with
    double yawDegrees = 0;
    // timeSeconds is the whole time error the alignment must undo (the
    // element set's own error, the reference's time, included): the clock
    // is shifted by timeSeconds plus the reference's time offset.
    bool wholeTimeError = false;
    int firstLine = 0, endLine = 1 << 30; // lines kept
    // Columns outside [firstColumn, endColumn) are covered with cloud.
    int firstColumn = 0, endColumn = 1 << 30;
    // The decoder's time stamps jump: lines from jumpLine on are stamped
    // jumpSeconds later than they were seen.
    int jumpLine = 1 << 30;
    double jumpSeconds = 0;
    // Lines [dropFirst, dropEnd) lost: left out of the picture and its
    // times, as a decoder that does not fill them writes the pass.
    int dropFirst = -1, dropEnd = -1;
    // The station's element folder, when not the pass's own: the offsets
    // that undo the errors are then not known.
    std::string keplerFolder = {};
    // The station kept no channel 64 (nor 66): the alignment has channel 65
    // alone, and no cloud test.
    bool only65 = false;
};

// Per block: the fitted shift (columns, lines) of the picture's edges from
// the drawn shores and the points that fixed it (NaN with too few), and the
// mean displacement of the drawn shores from the reference placement.
struct TBlockTruth {
    int edgePoints = 0;
    std::array<double, 2> edgeShift = {0, 0};
    int shorePoints = 0;
    std::array<double, 2> displacement = {0, 0};
    double EdgeError() const;
    double Displacement() const;
};

struct TTruth {
    std::vector<TBlockTruth> blocks;
    // The largest over the blocks (NaN-free; 0 when no block measured).
    double worstEdgeBlock = 0, worstDisplacedBlock = 0;
    // The largest mean displacement in a cell of a block and 80 lines.
    double worstDisplacedCell = 0;
    // Median |offset| of the edge points, and median distance of the drawn
    // shore points from the reference placement.
    double medianEdgeOffset = 0, medianDisplacement = 0;
    int edgePoints = 0;
};

// With the true offsets inside the search and enough clear coast in the
// station's picture, a decline is wrong when the best estimate was right,
// and the right offsets were missed when it was not; any other decline is
// right.
enum class TJudgement { RightAccept, WrongAccept, RightDecline, WrongDecline, Missed };
const char* JudgementName(TJudgement j);

struct TCaseResult {
    TCase c;
    TAlignmentResult result;
    std::string logLine;
    // The best estimate's total error against the reference (time s, roll
    // degrees, yaw degrees).
    std::array<double, 3> estimateError = {0, 0, 0};
    // The clock shift applied, and the refinement that undoes the errors
    // (time s, roll degrees, yaw degrees), and whether the search holds it.
    double clockSeconds = 0;
    std::array<double, 3> needed = {0, 0, 0};
    bool neededInSearch = false;
    TTruth before, after;  // as located, as the run leaves it
    // The clear coast the station's picture shows: the points along the
    // reference's shores with a clear land/water step and no cloud on
    // either side, in the picture the alignment is given.
    int clearCoastPoints = 0;
    TTruth estimateTruth;  // with the best estimate taken, accepted or not
    TJudgement judgement = TJudgement::RightDecline;
    // For a missed case: the alignment started from the right offsets, and
    // its log line (whether the search or the match is at fault).
    TAlignmentResult fromTruth;
    std::string fromTruthLog;
};

class TRealTable {
public:
    // The reference attitude is found by aligning the unspoilt pass; it is
    // confirmed by the edges (Confirmed()).
    TRealTable(TRealPass pass, const TCoastline& coast);
    const TAttitude& Reference() const { return reference_; }
    const TTruth& ReferenceTruth() const { return referenceTruth_; }
    const std::string& ReferenceLog() const { return referenceLog_; }
    // Clear coast points (TCaseResult::clearCoastPoints) of the unspoilt pass
    // per clear coast pixel the alignment counted on it: the alignment's
    // least count of pixels in these points.
    double EnoughClearCoastPoints() const;
    // The reference lies within 1 px of the picture's edges in every block
    // with edges, and in at least three blocks (placed exactly, as judged
    // when the table was made).
    bool Confirmed() const;

    TCaseResult Run(const TCase& c) const;
    // The judged shores placed as the overlay draws them (whole pixels, as
    // GeoToPixel gives them) rather than exactly; the reference's truth is
    // judged again so.
    void JudgeAsDrawn(bool asDrawn);
    // The shift of the station's clock a case makes (seconds).
    double ClockShift(const TCase& c) const;

    // The picture a case gives the alignment (lines cropped, columns
    // clouded) and its truth picture (lines cropped only).
    struct TView {
        int firstLine = 0, endLine = 0; // of the pass
        TExtBitmap ch64, ch65, ch66, truth64, truth65;
        TPassTimes times, trueTimes;
    };
    TView ViewOf(const TCase& c) const;
    // A view's true line times located with an attitude (on top of the
    // satellite's registration), as the mapping of its picture.
    TDeFishMapping Placement(const TView& view, const TAttitude& attitude) const;
    // The truth of a mapping fitted to a view's picture, against the
    // reference placement of the same lines.
    // onView: the edges looked for in the picture the alignment is given
    // (columns clouded) rather than in the truth picture. unoriented: the
    // edges along these lines instead of the shorelines', each line's land
    // side that of the shorelines it runs along (no displacement measured).
    TTruth Judge(const TView& view, const TDeFishMapping& mapping, const TDeFishMapping& reference,
                 bool onView = false,
                 const std::vector<std::vector<TGeoPoint>>* unoriented = nullptr) const;
    // The shorelines near the pass, as lines without their land side.
    std::vector<std::vector<TGeoPoint>> NearShores() const;
    // Those of the lines that come near the pass.
    std::vector<std::vector<TGeoPoint>> NearLines(const std::vector<std::vector<TGeoPoint>>& lines) const;

private:
    TRealPass pass_;
    const TCoastline& coast_;
    std::vector<const TCoastRing*> near_; // the rings near the pass
    float south_ = 0, north_ = 0, west_ = 0, east_ = 0; // the ground near the pass
    TAttitude reference_;
    TTruth referenceTruth_;
    std::string referenceLog_;
    int referenceCoastPixels_ = 0;
    bool asDrawn_ = false;
    bool confirmed_ = false;
    bool ConfirmedNow() const;
};

// How much of the shore a clouded thermal picture shows clear, as the
// picture itself says: the shorelines placed by a mapping fitted to it,
// sampled every pixel, moved by `lineShift` lines; of those on the
// picture's data lines (firstLine to endLine, without skipFirst to
// skipEnd), the pixels with no cold pixel within 3 px. Cold is 35 counts
// below the warm surface: the most frequent value of 64 and above (the
// clear sea on a dawn or night pass; cloud tops read far colder).
struct TClearShore {
    int warmLevel = 0;
    int shorePixels = 0, clearPixels = 0;
};
TClearShore ClearShoreOfThermal(const TExtBitmap& thermal, const TDeFishMapping& mapping, const TCoastline& coast,
                                int firstLine, int endLine, int skipFirst, int skipEnd, double lineShift);

// The table the tool prints: name, errors, crop.
std::vector<TCase> StandardCases();
// Seeded draws inside the search: the whole time error within ±3.8 s, roll
// errors within ±4.8 degrees and yaw errors within ±1.7 degrees, on the
// whole fragment (even draws) or on a piece of 160 to 320 of its lines (odd).
std::vector<TCase> DrawnCases(int count, unsigned seed);
// One row of the table as text, and its heading.
std::string TableHeading();
std::string TableRow(const TCaseResult& r);

} // namespace kestrava::realtable
