// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/simulate/PassSimulator.h"

#include "geo/GeometryCorrection.h"
#include "imaging/PngCodec.h"
#include "orbit/Satellite.h"
#include "orbit/SgpMath.h"
#include "orbit/SgpTime.h"
#include "orbit/Wgs72.h"
#include "platform/FileIO.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace kestrava {

namespace {

constexpr double kDegree = Pi / 180.0;
constexpr double kMillisecondsPerDay = 86400000.0;
// Half the corrected picture's width in columns, and the uncorrected
// picture's half width (its track at column 783.5).
constexpr int kCorrectedHalf = kCorrectedWidth / 2;
constexpr int kPictureHalf = kPictureColumns / 2;
// Lines and columns between the probes of the coarse search of PositionOf.
constexpr int kProbeColumns = 33;
constexpr int kProbeLinesPerPass = 64;
// Newton steps of PositionOf and the error at which a position counts (km).
constexpr int kNewtonSteps = 40;
// Five metres on the ground.
constexpr double kFoundWithinKm = 0.005;
// Model columns whose looks still meet the earth from about 830 km.
constexpr double kLowestPictureColumn = -130;
constexpr double kHighestPictureColumn = kPictureColumns + 70;

// Runs work on the calling thread and threads - 1 more (threads 0: one per
// processor), at most 64 in all; work takes its lines from a shared counter.
template <class Work> void RunOnThreads(int threads, const Work& work) {
    // hardware_concurrency may return 0 when it cannot tell; the clamp makes that one thread. Each
    // thread gets its own copy of work, which may refer to the caller's variables because all
    // threads are joined before returning. work must not throw: an exception leaving a thread ends
    // the program.
    int count = threads > 0 ? threads : static_cast<int>(std::thread::hardware_concurrency());
    count = std::clamp(count, 1, 64);
    std::vector<std::thread> workers;
    for (int i = 1; i < count; ++i)
        workers.emplace_back(work);
    work();
    for (auto& worker : workers)
        worker.join();
}

// Rounds only the fraction of the day, so the large day number does not use up the digits that the
// milliseconds need.
double WholeMilliseconds(double dayCount) {
    const double day = std::floor(dayCount);
    return day + std::round((dayCount - day) * kMillisecondsPerDay) / kMillisecondsPerDay;
}

// Makes an orbit from an element set. The NORAD number of the elements is used only where
// SetSatellite has left none, and the orbit is marked valid once it holds its satellite.
void ConfigureOrbit(TOrbit& orbit, const TElementSet& elements) {
    orbit.Quiet = true;
    orbit.SetSatellite(elements.name);
    auto satellite = std::make_unique<TSatellite>();
    satellite->ReadElements(elements.line1, elements.line2);
    if (orbit.NoradId.empty()) orbit.NoradId = satellite->NoradId;
    satellite->SatName = elements.name;
    orbit.Satellite = std::move(satellite);
    orbit.Valid = true;
}

double KilometresBetween(const TUnitVector& a, const TUnitVector& b) {
    // The angle comes from both the cross and the dot product, which stays exact for points close
    // together, where an arc cosine alone would lose its digits. Both vectors must have unit
    // length.
    const double cross =
        std::hypot(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
    return std::atan2(cross, a.x * b.x + a.y * b.y + a.z * b.z) * EarthRadiusKm;
}

TUnitVector SubPointOf(const TScanFrame& frame) {
    // The frame's sub-point is in radians and UnitVectorOf takes degrees, hence the divisions.
    return UnitVectorOf(frame.subPoint.latitude / kDegree, frame.subPoint.longitude / kDegree);
}

// East and north offsets (km, on a sphere) of a point from a reference.
void OffsetKm(
    const TGroundPoint& point, double latitude, double longitude, double& east, double& north) {
    double dLon = point.longitude - longitude;
    // Brings the difference to the short way round: a point at -179.9 seen from 179.9 gives -359.8
    // and then 0.2 degrees.
    while (dLon > 180)
        dLon -= 360;
    while (dLon < -180)
        dLon += 360;
    const double kmPerDegree = EarthRadiusKm * kDegree;
    // Uses the reference's latitude, not the point's, so for one reference the offsets are linear
    // in the point's position, as the Newton steps of PositionOf want.
    east = dLon * kmPerDegree * std::cos(latitude * kDegree);
    north = (point.latitude - latitude) * kmPerDegree;
}

std::string CsvField(const std::string& text) {
    // Only text with a comma, a quote or a line break is quoted, and quotes inside are doubled, so
    // that a name cannot split a row of the table.
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::optional<double> ParseNumber(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // from_chars does not accept a leading plus sign, so it is taken off first.
    if (text.front() == '+') text.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up, so "12x" fails, and the words for infinity and not-a-number,
    // which from_chars reads, are refused.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

double PictureColumnOfModelColumn(double modelColumn, const TColumnLaw& law) {
    return (static_cast<double>(law.k2) * modelColumn + law.k1) * modelColumn + law.k0;
}

double ModelColumnOfPictureColumn(double pictureColumn, const TColumnLaw& law) {
    // k2 c^2 + k1 c + (k0 - p) = 0; the other root lies far outside the scan.
    const double k2 = law.k2, k1 = law.k1;
    const double q = law.k0 - pictureColumn;
    // This form of the root never divides by k2, so it also holds for a straight law: k2 = 0, k1 =
    // 1, k0 = 0 and picture column 100 give q = -100 and 200 / 2 = 100. It takes k1 to be
    // positive, and gives NaN where the law never reaches the column.
    return -2 * q / (k1 + std::sqrt(k1 * k1 - 4 * k2 * q));
}

double ScanAngleOfModelColumn(double modelColumn) {
    // The angle is linear in the model column: 0 at the nadir column and the full half angle
    // kModelColumnsPerHalfScan columns further.
    return (modelColumn - kNadirModelColumn) * kScanHalfAngleDegrees / kModelColumnsPerHalfScan;
}

double CorrectedColumnOfPictureColumn(double pictureColumn) {
    // The resampling places the track at input column half - 0.5 and input
    // column half - 0.5 + v at the scan angle |v| a_max / (half - 1).
    const double v = pictureColumn - (kPictureHalf - 0.5);
    const double angle = std::fabs(v) * kMaxScanAngleRad / (kPictureHalf - 1);
    const double radius = static_cast<double>(kScanEarthRadiusKm);
    // The law of sines in the triangle of earth's centre, satellite and ground point gives the
    // sine of the angle at which the look meets the sphere. That angle less the scan angle is the
    // arc at the earth's centre, which times the radius is the distance from the track.
    const double sine = (1 + kScanAltitudeKm / radius) * std::sin(angle);
    // A sine of 1 or more means that the look passes the sphere. Written as a negation, the test
    // also catches NaN.
    if (!(sine < 1)) return std::nan("");
    const double ground = radius * (std::asin(sine) - angle); // km from the track
    // The ground distance is worked out for one side only; copysign puts it back on the side that
    // the column came from.
    return std::copysign(ground / kGroundPerColumnKm, v) + kCorrectedHalf - 0.5;
}

double PictureColumnOfCorrectedColumn(double correctedColumn) {
    // The corrected column rises with the picture column: bisect.
    double low = -0.5, high = kPictureColumns - 0.5;
    // About 41 halvings bring the picture's width below 1e-9, so the count of 64 is only a stop. A
    // corrected column beyond the picture's edge ends at that edge.
    for (int i = 0; i < 64 && high - low > 1e-9; ++i) {
        const double middle = (low + high) / 2;
        (CorrectedColumnOfPictureColumn(middle) < correctedColumn ? low : high) = middle;
    }
    return (low + high) / 2;
}

TElementSet LoadSimulationElements(const std::filesystem::path& elementFile,
                                   const std::string& noradId,
                                   const std::string& name) {
    TSatelliteList list;
    list.LoadElementFile(elementFile.string());
    int index = -1;
    std::string wanted;
    // A NORAD number, when given, takes precedence over the name. It is padded to five digits for
    // the search, so "5" looks for "00005".
    if (!noradId.empty()) {
        wanted = std::string(noradId.size() < 5 ? 5 - noradId.size() : 0, '0') + noradId;
        index = list.IndexOfNorad(wanted);
        // From here on wanted only serves the error messages.
        wanted = "NORAD " + wanted;
    } else {
        index = list.IndexOfName(name);
        wanted = "\"" + name + "\"";
    }
    if (index < 0)
        throw std::runtime_error(elementFile.string() + ": no element set for " + wanted);
    const TSatellite& satellite = list.SatelliteAt(index);
    // The elements are checked here so that a bad set is reported with its file and satellite,
    // before any orbit is computed from it.
    if (const std::string problem = ElementSetProblem(satellite.Line1, satellite.Line2);
        !problem.empty())
        throw std::runtime_error(elementFile.string() + ": element set of " + wanted + ": " +
                                 problem);
    return {list.NameAt(index), satellite.Line1, satellite.Line2};
}

// Prepares what all pictures and positions are read from: one frame a line and one scan angle a
// column. The order matters: the orbit's NORAD number selects the registration and the column law,
// and the yaw must be in the orbit before the first frame is made. The roll goes into the angles,
// the time offset into LineFrame.
TPassSimulator::TPassSimulator(const TElementSet& elements,
                               double start,
                               int lines,
                               double linePeriodSeconds,
                               const TAttitude& attitude)
    : start_(start), attitude_(attitude), lines_(lines),
      linePeriodDays_(linePeriodSeconds / SecondsPerDay) {
    // Northbound reads the lines on both sides of the middle one; with 3 lines these are 0 and 2.
    if (lines < 3) throw std::runtime_error("A pass needs at least 3 lines");
    // Written as a negation so that NaN is refused as well.
    if (!(linePeriodSeconds > 0)) throw std::runtime_error("The line period must be positive");
    ConfigureOrbit(orbit_, elements);
    // The satellite's pictures are registered as the model says they are.
    attitude_ = SatelliteRegistration(orbit_.NoradId) + attitude;
    law_ = SatelliteColumnLaw(orbit_.NoradId);
    orbit_.YawOffset += attitude_.yawDegrees;
    frames_.reserve(static_cast<std::size_t>(lines));
    for (int line = 0; line < lines; ++line)
        frames_.push_back(FrameAt(line));
    // Scan angles of the whole picture columns, shared by Render and the coarse search of
    // PositionOf; GroundPointAt works out the same sum for columns in between.
    angles_.resize(kPictureColumns);
    for (int p = 0; p < kPictureColumns; ++p)
        angles_[p] = ScanAngleOfModelColumn(ModelColumnOfPictureColumn(p, law_)) + attitude_.rollDegrees;
}

TScanFrame TPassSimulator::LineFrame(int line) {
    // Lines of the pass come from the stored frames. Lines before or after it, which the Newton
    // search may reach, are computed when asked for, so they cost an orbit evaluation each.
    if (line >= 0 && line < static_cast<int>(frames_.size())) return frames_[line];
    const std::optional<TScanFrame> frame = orbit_.ScanFrameAt(
        start_ + attitude_.timeOffsetSeconds / SecondsPerDay + line * linePeriodDays_);
    if (!frame) throw std::runtime_error("The orbit of " + orbit_.SatName + " is not valid");
    return *frame;
}

TScanFrame TPassSimulator::FrameAt(double line) {
    // Lines are scanned at whole line periods; the orbit resolves time to
    // hundredths of a second, so between lines the frame is interpolated
    // (for the truth search, which needs a smooth function of the line).
    const double below = std::floor(line);
    const TScanFrame a = LineFrame(static_cast<int>(below));
    const double f = line - below;
    // A whole line gives its frame unchanged. It also keeps the constructor from asking for the
    // line after the one it is making.
    if (f == 0) return a;
    const TScanFrame b = LineFrame(static_cast<int>(below) + 1);
    const auto lerp = [f](const TVector& u, const TVector& v, bool unit) {
        TVector w = VectorAdd(VectorScale(1 - f, u), VectorScale(f, v));
        // A blend of two unit vectors is slightly shorter than 1, so directions are brought back
        // to unit length; positions and velocities keep theirs, and only the stored magnitude is
        // renewed.
        if (unit) {
            VectorNormalize(w);
            w.magnitude = 1;
        } else {
            VectorMagnitude(w);
        }
        return w;
    };
    // Starts from the line below, and just the five fields set here are blended. The sub-point
    // therefore stays that of the line below.
    TScanFrame frame = a;
    frame.julianDate = a.julianDate + f * (b.julianDate - a.julianDate);
    frame.position = lerp(a.position, b.position, false);
    frame.velocity = lerp(a.velocity, b.velocity, false);
    frame.vertical = lerp(a.vertical, b.vertical, true);
    frame.normal = lerp(a.normal, b.normal, true);
    return frame;
}

bool TPassSimulator::Northbound() const {
    const int middle = lines_ / 2;
    // Needs the frames to be complete. It compares the latitudes under the satellite one line
    // before and one line after the middle of the pass.
    return frames_[middle + 1].subPoint.latitude > frames_[middle - 1].subPoint.latitude;
}

TGroundPoint TPassSimulator::GroundPointAt(double column, double line) {
    // For whole columns and lines inside the picture this is the look that Render samples, which
    // is what makes PositionOf the truth for the rendered picture. The latitude is not finite when
    // the look misses the earth, so callers test it.
    return TOrbit::LookAt(FrameAt(line),
                          ScanAngleOfModelColumn(ModelColumnOfPictureColumn(column, law_)) +
                              attitude_.rollDegrees);
}

// Inverts GroundPointAt: the nearest probe of a coarse grid gives the start, Newton steps refine
// column and line, and the final look must meet the point. It returns nothing when that fails, but
// a place found beyond the picture's edges is returned with onPicture false.
std::optional<TPicturePosition> TPassSimulator::PositionOf(double latitude, double longitude) {
    if (!std::isfinite(latitude) || !std::isfinite(longitude) || std::fabs(latitude) > 90)
        return std::nullopt;
    // Start from the nearest of a coarse grid of looks over the picture.
    const TUnitVector target = UnitVectorOf(latitude, longitude);
    const int lineStep = std::max(1, lines_ / kProbeLinesPerPass);
    double bestKm = 1e30, column = 0, line = 0;
    for (int l = 0;; l = std::min(l + lineStep, lines_ - 1)) {
        for (int i = 0; i < kProbeColumns; ++i) {
            // Spreads the probes from column 0 to the last column, both included.
            const int p = i * (kPictureColumns - 1) / (kProbeColumns - 1);
            const TGroundPoint g = TOrbit::LookAt(frames_[l], angles_[p]);
            if (!std::isfinite(g.latitude)) continue;
            const double km = KilometresBetween(target, UnitVectorOf(g.latitude, g.longitude));
            if (km < bestKm) bestKm = km, column = p, line = l;
        }
        if (l == lines_ - 1) break;
    }
    // Still at its starting value when no probe met the earth.
    if (bestKm > 1e29) return std::nullopt;

    // Newton steps on column and line, the derivatives by differences.
    constexpr double h = 0.25;
    bool found = false;
    for (int step = 0; step < kNewtonSteps && !found; ++step) {
        const TGroundPoint g = GroundPointAt(column, line);
        const TGroundPoint gc = GroundPointAt(column + h, line);
        const TGroundPoint gl = GroundPointAt(column, line + h);
        if (!std::isfinite(g.latitude) || !std::isfinite(gc.latitude) ||
            !std::isfinite(gl.latitude))
            return std::nullopt;
        double e = 0, n = 0, ec = 0, nc = 0, el = 0, nl = 0;
        OffsetKm(g, latitude, longitude, e, n);
        OffsetKm(gc, latitude, longitude, ec, nc);
        OffsetKm(gl, latitude, longitude, el, nl);
        // How far the ground point moves east (a, b) and north (c, d) for one column and one line.
        // The step solves the two linear equations that bring both offsets to 0.
        const double a = (ec - e) / h, b = (el - e) / h, c = (nc - n) / h, d = (nl - n) / h;
        const double det = a * d - b * c;
        // A vanishing determinant means that column and line move the ground point in the same
        // direction, so no step can be solved. The negation also catches NaN.
        if (!(std::fabs(det) > 1e-12)) return std::nullopt;
        double dColumn = -(d * e - b * n) / det;
        double dLine = -(-c * e + a * n) / det;
        const double largest = std::max(std::fabs(dColumn), std::fabs(dLine));
        // Far from the solution the linear estimate can overshoot. Both parts are scaled alike, so
        // the direction is kept: a step of 600 columns and 100 lines becomes 300 and 50.
        if (largest > 300) dColumn *= 300 / largest, dLine *= 300 / largest;
        // Keeps the next looks on the earth and the line within one pass length before or after
        // the picture.
        column = std::clamp(column + dColumn, kLowestPictureColumn, kHighestPictureColumn);
        line = std::clamp(line + dLine, -1.0 * lines_, 2.0 * lines_);
        // The offset was measured before this step was taken, so the step must be tiny as well for
        // the new position to count.
        found = std::hypot(e, n) < kFoundWithinKm && largest < 1e-4;
    }
    const TGroundPoint g = GroundPointAt(column, line);
    if (!std::isfinite(g.latitude)) return std::nullopt;
    double e = 0, n = 0;
    OffsetKm(g, latitude, longitude, e, n);
    // The last position is measured again, so a search that used up its steps still counts when it
    // ended close enough, and one that stopped elsewhere does not.
    if (std::hypot(e, n) > kFoundWithinKm) return std::nullopt;

    TPicturePosition position;
    position.column = column;
    position.line = line;
    const bool turned = Northbound();
    position.displayColumn = turned ? kPictureColumns - 1 - column : column;
    position.displayLine = turned ? lines_ - 1 - line : line;
    // NaN beyond the angles that the corrected picture can hold; the value derived from it below
    // is then NaN too.
    position.correctedColumn = CorrectedColumnOfPictureColumn(column);
    position.correctedDisplayColumn =
        turned ? kCorrectedWidth - 1 - position.correctedColumn : position.correctedColumn;
    // Whole numbers are pixel centres, so the picture reaches half a pixel beyond its first and
    // last ones.
    position.onPicture =
        column >= -0.5 && column <= kPictureColumns - 0.5 && line >= -0.5 && line <= lines_ - 0.5;
    return position;
}

void TPassSimulator::Render(const TScene& scene,
                            TThirdChannel third,
                            int threads,
                            TExtBitmap& ch64,
                            TExtBitmap& ch65,
                            TExtBitmap& ch6x) const {
    ch64.Reset(kPictureColumns, lines_, TPixelFormat::pf8bit);
    ch65.Reset(kPictureColumns, lines_, TPixelFormat::pf8bit);
    ch6x.Reset(kPictureColumns, lines_, TPixelFormat::pf8bit);
    // The sun's direction is worked out once a line, ahead of the threads, which then only read
    // it.
    std::vector<TUnitVector> sun(static_cast<std::size_t>(lines_));
    for (int l = 0; l < lines_; ++l)
        sun[l] = SubSolarPoint(start_ + l * linePeriodDays_);

    // Each line number is handed out once, so no two threads write the same row and no lock is
    // needed. A thread ends when it draws a number past the last line.
    std::atomic<int> next{0};
    const auto work = [&] {
        for (int l; (l = next.fetch_add(1)) < lines_;) {
            std::uint8_t* row64 = ch64.ScanLine(l);
            std::uint8_t* row65 = ch65.ScanLine(l);
            std::uint8_t* row6x = ch6x.ScanLine(l);
            for (int p = 0; p < kPictureColumns; ++p) {
                const TGroundPoint g = TOrbit::LookAt(frames_[l], angles_[p]);
                // The noise seed depends on line and column only, so the picture is the same for
                // any number of threads. The products are unsigned and may wrap.
                const auto noise = static_cast<std::uint32_t>(l) * 2654435761u +
                                   static_cast<std::uint32_t>(p) * 40503u;
                const TChannelCounts counts = scene.Sample(g.latitude, g.longitude, sun[l], noise);
                row64[p] = counts.ch64;
                row65[p] = counts.ch65;
                row6x[p] = third == TThirdChannel::Thermal68   ? counts.ch68
                           : third == TThirdChannel::MidWave67 ? counts.ch67
                                                               : counts.ch66;
            }
        }
    };
    RunOnThreads(threads, work);
}

// Draws the mask as the pass sees it, 255 for land and 0 for water or for a look past the earth.
// Unlike Render, which writes in scan order, it writes in display order, turned for a northbound
// pass.
void TPassSimulator::RenderLand(const TLandMask& mask,
                                bool corrected,
                                int threads,
                                TExtBitmap& land) const {
    const int width = corrected ? kCorrectedWidth : kPictureColumns;
    land.Reset(width, lines_, TPixelFormat::pf8bit);
    std::vector<double> angles(static_cast<std::size_t>(width));
    for (int x = 0; x < width; ++x) {
        // Each corrected column needs a bisection, so the angles are worked out once for the whole
        // picture and not for each pixel.
        const double p = corrected ? PictureColumnOfCorrectedColumn(x) : x;
        angles[x] = ScanAngleOfModelColumn(ModelColumnOfPictureColumn(p, law_)) + attitude_.rollDegrees;
    }
    const bool turned = Northbound();
    std::atomic<int> next{0};
    const auto work = [&] {
        for (int l; (l = next.fetch_add(1)) < lines_;) {
            std::uint8_t* row = land.ScanLine(turned ? lines_ - 1 - l : l);
            for (int x = 0; x < width; ++x) {
                const TGroundPoint g = TOrbit::LookAt(frames_[l], angles[x]);
                const bool isLand =
                    std::isfinite(g.latitude) && mask.LandFraction(g.latitude, g.longitude) >= 0.5;
                row[turned ? width - 1 - x : x] = isLand ? 255 : 0;
            }
        }
    };
    RunOnThreads(threads, work);
}

// Finds the start of the pass whose middle line comes nearest to the point: samples the window for
// local minima of the distance, takes the nearest one in the wanted direction, refines it and goes
// back half a pass. Returns nothing when no pass comes within 1500 km.
std::optional<double> FindPassOver(const TElementSet& elements,
                                   double latitude,
                                   double longitude,
                                   std::optional<bool> northbound,
                                   double around,
                                   double window,
                                   int lines,
                                   double linePeriodSeconds) {
    TOrbit orbit;
    ConfigureOrbit(orbit, elements);
    const TUnitVector target = UnitVectorOf(latitude, longitude);
    const auto subPointAt = [&](double t) {
        const std::optional<TScanFrame> frame = orbit.ScanFrameAt(t);
        if (!frame) throw std::runtime_error("The orbit of " + elements.name + " is not valid");
        return *frame;
    };
    const auto distanceAt = [&](double t) {
        return KilometresBetween(target, SubPointOf(subPointAt(t)));
    };

    // Sample every 20 s; keep the nearest local minimum of the right direction.
    constexpr double kStep = 20.0 / SecondsPerDay;
    double best = 1e30, bestTime = 0;
    // The sample one step before the window lets its very first instant count as a minimum.
    double before = distanceAt(around - window - kStep);
    double here = distanceAt(around - window);
    for (double t = around - window; t <= around + window; t += kStep) {
        const double after = distanceAt(t + kStep);
        // Equal before but strictly smaller than after, so a flat minimum counts once. The
        // direction is worked out only for a sample that beats the best so far.
        if (here <= before && here < after && here < best) {
            const bool north =
                subPointAt(t + kStep).subPoint.latitude > subPointAt(t - kStep).subPoint.latitude;
            // Without a wanted direction both are taken.
            if (!northbound || *northbound == north) best = here, bestTime = t;
        }
        before = here;
        here = after;
    }
    // Also true when no minimum was found at all, as best is then still 1e30.
    if (best > 1500) return std::nullopt;
    // Golden-section search for the closest instant, to a millisecond.
    double lo = bestTime - kStep, hi = bestTime + kStep;
    // Each turn keeps 0.618 of the interval. From 40 s it takes 23 turns to get down to a
    // millisecond. This relies on the distance having a single minimum between the two
    // neighbouring samples.
    const double ratio = (std::sqrt(5.0) - 1) / 2;
    while (hi - lo > 1.0 / kMillisecondsPerDay) {
        const double a = hi - ratio * (hi - lo), b = lo + ratio * (hi - lo);
        if (distanceAt(a) < distanceAt(b))
            hi = b;
        else
            lo = a;
    }
    const double middle = (lo + hi) / 2;
    // With 1000 lines of 0.1538925 s the start lies 500 lines, 76.94625 s, before the closest
    // instant, and is then rounded to a whole millisecond.
    return WholeMilliseconds(middle - (lines / 2) * linePeriodSeconds / SecondsPerDay);
}

std::string DefaultBaseName(double start, double utcOffsetHours) {
    // The name carries a time two seconds before the first line, in local time: a start at
    // 12:00:02 UTC with an offset of 3 hours gives 15-00-00.
    const double recording = start - 2.0 / SecondsPerDay + utcOffsetHours / 24.0;
    // Cuts to the whole second. The added microsecond keeps a time that rounding left just below a
    // full second from falling back to the one before.
    const double wholeSeconds = std::floor(recording * SecondsPerDay + 1e-6) / SecondsPerDay;
    return FormatDateTime("yyyy-mm-dd-hh-nn-ss", wholeSeconds) + "-LRPT.s";
}

TWrittenFiles WriteChannelSet(const std::filesystem::path& folder,
                              const std::string& base,
                              double start,
                              const std::string& periodText,
                              bool thermal,
                              const TExtBitmap& ch64,
                              const TExtBitmap& ch65,
                              const TExtBitmap& ch6x,
                              const TElementSet& elements,
                              bool png,
                              int thermalApid) {
    std::error_code ec;
    std::filesystem::create_directories(folder / "keps", ec);
    if (ec)
        throw std::runtime_error((folder / "keps").string() +
                                 ": cannot create folder: " + ec.message());
    // A 68 file left from another simulation would join this channel set.
    const std::string ext = png ? ".png" : ".bmp";
    const std::string red = thermal ? std::to_string(thermalApid) : "66";
    const std::filesystem::path stale = folder / (base + "_68" + ext);
    // Checked before any file is written. When the third picture is the 68 channel itself, the
    // file is simply replaced, so its presence does not matter.
    if (red != "68" && std::filesystem::exists(stale, ec))
        throw std::runtime_error(stale.string() +
                                 " exists and would be read as this pass's thermal channel; "
                                 "remove it or choose another name");

    TWrittenFiles written;
    // Three lines: the time of day, the number of lines and the line period as the caller's text.
    // The time is start moved on by an eighth of a day, three hours, and carries no date.
    const std::string statText = FormatDateTime("hh:nn:ss.zzz", start + 0.125) + "\r\n" +
                                 std::to_string(ch64.Height()) + "\r\n" + periodText + "\r\n";
    const struct {
        const char* channel;
        // The entries only point to the channel name and the pictures, so red must live until the
        // loop has ended.
        const TExtBitmap* image;
    } channels[] = {{"64", &ch64}, {"65", &ch65}, {red.c_str(), &ch6x}};
    for (const auto& c : channels) {
        const std::filesystem::path bitmap = folder / (base + "_" + c.channel + ext);
        const std::filesystem::path stat = folder / (base + "_" + c.channel + ".stat");
        if (png)
            WriteFileAtomically(bitmap, EncodePng(*c.image));
        else
            c.image->SaveToFile(bitmap);
        WriteFileAtomically(stat, statText);
        written.files.push_back(bitmap);
        written.files.push_back(stat);
    }
    written.channel64 = folder / (base + "_64" + ext);

    std::string name = elements.name;
    // Pads the name to the 24 characters of an element set's title line; a longer name is kept
    // whole.
    if (name.size() < 24) name.resize(24, ' ');
    written.keplerFolder = folder / "keps";
    const std::filesystem::path keps = written.keplerFolder / "weather.txt";
    WriteFileAtomically(keps, name + "\r\n" + elements.line1 + "\r\n" + elements.line2 + "\r\n");
    written.files.push_back(keps);
    return written;
}

// Reads a latitude, a longitude and an optional name from each line. Runs of spaces, tabs and
// commas count as one separator, and empty lines and lines starting with # are skipped. One bad
// line fails the whole file, with its number in the message.
std::vector<TTruthPoint> ReadTruthPoints(const std::filesystem::path& path) {
    const std::vector<std::string> lines = ReadTextLines(path);
    std::vector<TTruthPoint> points;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string_view text = lines[i];
        const auto skipSeparators = [&] {
            while (!text.empty() &&
                   (text.front() == ' ' || text.front() == '\t' || text.front() == ','))
                text.remove_prefix(1);
        };
        const auto token = [&] {
            skipSeparators();
            // When no separator follows, find_first_of gives npos and the minimum makes the rest
            // of the line the word.
            const std::size_t end = std::min(text.find_first_of(" \t,"), text.size());
            const std::string_view word = text.substr(0, end);
            text.remove_prefix(end);
            return word;
        };
        skipSeparators();
        if (text.empty() || text.front() == '#') continue;
        // The two calls stay separate statements because each takes its word off the front of
        // text.
        const std::optional<double> latitude = ParseNumber(token());
        const std::optional<double> longitude = ParseNumber(token());
        if (!latitude || !longitude || std::fabs(*latitude) > 90 || std::fabs(*longitude) > 360)
            throw std::runtime_error(path.string() + " line " + std::to_string(i + 1) +
                                     ": expected a latitude (-90 to 90) and a longitude in "
                                     "degrees, then an optional name");
        skipSeparators();
        // The rest of the line is the name, so it may hold spaces and commas; only blanks at its
        // end are cut.
        std::string name(text);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
            name.pop_back();
        double lon = *longitude;
        // Brings longitudes above -180 and up to 180: 200 becomes -160, 360 becomes 0 and -180
        // becomes 180.
        if (lon > 180) lon -= 360;
        if (lon <= -180) lon += 360;
        points.push_back({*latitude, lon, name});
    }
    return points;
}

// Takes a block of lines out and closes the gap, as if they had never been received. With height
// 10, first 3 and count 2, rows 5 to 9 move to 3 to 7 and the height becomes 8. lost.first must
// not be negative.
void DropLostLines(TExtBitmap& picture, const TLostLines& lost) {
    if (lost.count <= 0 || lost.first >= picture.Height()) return;
    const int count = std::min(lost.count, picture.Height() - lost.first);
    const std::size_t bytes = picture.RowBytes();
    // Goes downwards, so each row is read before it is overwritten. Source and target are at least
    // one row apart, as memcpy requires.
    for (int y = lost.first; y + count < picture.Height(); ++y)
        std::memcpy(picture.ScanLine(y), picture.ScanLine(y + count), bytes);
    // Shortened only after the rows have moved, since the last ones are still read in the loop.
    picture.SetHeight(picture.Height() - count);
}

std::string TruthCsv(const std::vector<TTruthPoint>& points,
                     TPassSimulator& simulator,
                     const TLostLines& lost) {
    std::string csv = "name,latitude,longitude,column,line,display_column,display_line,"
                      "corrected_column,corrected_display_column,on_picture\n";
    for (const TTruthPoint& point : points) {
        char numbers[256];
        std::snprintf(numbers, sizeof numbers, ",%.6f,%.6f", point.latitude, point.longitude);
        csv += CsvField(point.name) + numbers;
        // The position is found in the full pass and afterwards moved to the picture that
        // DropLostLines leaves, so simulator must describe the pass before the loss.
        auto at = simulator.PositionOf(point.latitude, point.longitude);
        if (at && lost.count > 0) {
            const int written = simulator.Lines() - lost.count;
            if (at->line >= lost.first - 0.5 && at->line < lost.first + lost.count - 0.5)
                at->onPicture = false;
            else if (at->line >= lost.first + lost.count - 0.5)
                at->line -= lost.count;
            // Worked out again from the shorter height, since a northbound pass counts its display
            // lines from the other end.
            at->displayLine = simulator.Northbound() ? written - 1 - at->line : at->line;
        }
        if (at) {
            // Beyond the corrected picture's scan angle there is no corrected
            // column: those fields stay empty.
            for (double value : {at->column,
                                 at->line,
                                 at->displayColumn,
                                 at->displayLine,
                                 at->correctedColumn,
                                 at->correctedDisplayColumn}) {
                csv += ',';
                if (std::isfinite(value)) {
                    std::snprintf(numbers, sizeof numbers, "%.3f", value);
                    csv += numbers;
                }
            }
            csv += at->onPicture ? ",1\n" : ",0\n";
        } else {
            // Six empty position fields and a 0, so that the row has as many columns as the
            // heading.
            csv += ",,,,,,,0\n";
        }
    }
    return csv;
}

} // namespace kestrava
