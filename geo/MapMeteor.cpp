// SPDX-License-Identifier: GPL-3.0-or-later
#include "geo/MapMeteor.h"

#include "geo/GeoFormat.h"
#include "imaging/ExtBitmap.h"
#include "orbit/SgpMath.h"
#include "orbit/SgpTime.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

namespace kestrava {

namespace {

constexpr const char* kCaption = "Kestrava";
constexpr int kTrackPoint = 25;

std::string FolderWithSeparator(const std::filesystem::path& file) {
    std::string folder = file.parent_path().string();
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

} // namespace

TBitmapSize ReadBitmapSize(const std::filesystem::path& file) {
    try {
        const TBmpLayout layout = ReadBmpLayout(file);
        return {layout.width, layout.height};
    } catch (const EBitmapError&) {
        // Not a header we know: decode it all, which names what is wrong.
        TExtBitmap picture;
        picture.LoadFromFile(file);
        return {picture.Width(), picture.Height()};
    }
}

TMapMeteor::TMapMeteor(const std::string& keplerPath,
                       TDiagnosticsLog& log,
                       const std::string& noradId,
                       TLocatorEnvironment environment)
    : log_(log), environment_(environment) {
    if (environment_.kepler.messages == nullptr)
        environment_.kepler.messages = &environment_.messages;

    satellites_ = std::make_unique<TSatelliteList>(keplerPath);
    log_.Add(FormatText("Created satellite list with %d satellites", satellites_->Count()));
    for (const std::string& refused : satellites_->Rejected())
        log_.Add("  Element set: " + refused);
    const int index = satellites_->IndexOfNorad(noradId);
    if (index >= 0) {
        satellite_ = &satellites_->SatelliteAt(index);
        log_.Add("Located Kepler data for: " + satellite_->SatName);
    } else {
        log_.Add("Cannot find NORAD " + noradId);
    }

    orbit_ = std::make_unique<TOrbit>(environment_.kepler);
    // The MSU-MR imager's scan, whatever the orbit's tables say of the name.
    orbit_->Sampling = {static_cast<double>(kScannerSampleSpacing), kScannerModelColumnsPerHalfScan};
    const std::string update = FindUpdateFile(environment_.kepler, noradId, "M*.txt");
    std::error_code error;
    if (!update.empty() && std::filesystem::is_regular_file(update, error)) {
        updateFile_ = true;
        const std::filesystem::path path(update);
        orbit_->SetKeplerFolder(FolderWithSeparator(path));
        orbit_->SetSatellite(path.stem().string());
    } else {
        updateFile_ = false;
        orbit_->SetKeplerPath(keplerPath);
        // The history per satellite: Keps/ in the Kepler folder (where the
        // first start makes it), else beside the program.
        if (!keplerPath.empty()) orbit_->SetKeplerFolder(keplerPath);
        if (satellite_ != nullptr) orbit_->SetSatellite(satellite_->SatName);
    }
    // And the edge samples' looks beyond the 51, out to the horizon, in the
    // 51's law (model column 770.5 at nadir).
    for (int e = 0; e < 2 * kEdgeSamples; ++e)
        orbit_->EdgeScanAngles.push_back((EdgeSampleColumn(e) - kScannerNadirModelColumn) *
                                         static_cast<double>(orbit_->ScanHalfAngle) /
                                         kScannerModelColumnsPerHalfScan);
    satelliteYaw_ = orbit_->YawOffset;
    registration_ = SatelliteRegistration(noradId);
    columnLaw_ = SatelliteColumnLaw(noradId);
}

void TMapMeteor::ApplyAttitude(const TAttitude& attitude) {
    // A roll moves the scan along the scan line: the fitted model stays
    // that of the unrolled scanner and the mapping shifts its columns.
    orbit_->YawOffset = satelliteYaw_ + (registration_ + attitude).yawDegrees;
}

float ScanShiftOfRoll(double rollDegrees) {
    return static_cast<float>(rollDegrees * kScannerModelColumnsPerHalfScan /
                              static_cast<double>(kScannerHalfScanAngle));
}

bool TMapMeteor::Relocate(TDeFishMapping& mapping, const TAttitude& attitude) {
    if (!fitCompleted_ || lines_ < 3) return false;
    TDiagnosticsLog scratch;
    quietLog_ = &scratch;
    const TAttitude before = attitude_;
    attitude_ = attitude;
    bool fitted = false;
    try {
        TDeFishMapping candidate = mapping;
        std::shared_ptr<TResidualArray> residuals;
        StartOverlay(passStart_, lines_);
        if (gridFilled_)
            fitted = FitMapping(grid_,
                                lines_,
                                scratch,
                                environment_.messages,
                                true,
                                candidate,
                                kScannerTypeMeteor,
                                kLocatorHalfScanAngle,
                                static_cast<float>(altitude_),
                                residuals,
                                &edges_,
                                &edgeLooked_);
        if (fitted) {
            candidate.SetScanShift(ScanShiftOfRoll(TotalAttitude().rollDegrees));
            mapping = candidate;
            residuals_ = std::move(residuals);
        }
    } catch (...) {
        quietLog_ = nullptr;
        attitude_ = before;
        throw;
    }
    if (!fitted) {
        // Back to the grid of the mapping kept.
        attitude_ = before;
        StartOverlay(passStart_, lines_);
    }
    quietLog_ = nullptr;
    return fitted;
}

std::vector<TGroundPoint> TMapMeteor::LookAcross(double line,
                                                 const std::vector<double>& modelColumns,
                                                 const TAttitude& attitude) {
    std::vector<TGroundPoint> points;
    if (!orbit_->Valid) return points;
    ApplyAttitude(attitude);
    const TAttitude total = registration_ + attitude;
    const std::optional<TScanFrame> frame =
        orbit_->ScanFrameAt(passStart_ + total.timeOffsetSeconds / 86400.0 + LineOffsetDays(line));
    ApplyAttitude(attitude_);
    if (!frame) return points;
    points.reserve(modelColumns.size());
    const double degreesPerColumn =
        static_cast<double>(orbit_->ScanHalfAngle) / kScannerModelColumnsPerHalfScan;
    // The fitted model is that of the unrolled scanner (the roll is the
    // mapping's scan shift): look without it.
    for (const double c : modelColumns)
        points.push_back(TOrbit::LookAt(*frame, (c - kScannerNadirModelColumn) * degreesPerColumn));
    return points;
}

void TMapMeteor::ElementAgeNotices(double passStart) {
    if (satellite_ == nullptr) return;
    MessageSink& messages = environment_.messages;
    const double epoch = satellite_->EpochDateTime();
    const std::string dates = "Kepler:  " + FormatDateTime("yyyy-mm-dd hh:nn", epoch) +
                              " UTC\r\nPass:     " + FormatDateTime("yyyy-mm-dd hh:nn", passStart) +
                              " UTC";
    // Judged against the pass, not the clock: an old pass with the elements
    // of its day is located as well as a new one.
    if (passStart - epoch > kStaleKeplerDays)
        messages.ShowNotice("Kestrava - Stale Keplers",
                            "Location accuracy may be compromised as the Kepler data is\r\n"
                            "more than a week older than the pass.\r\n\r\n" +
                                dates);
    if (!updateFile_ && epoch - passStart > kContemporaryDays)
        messages.ShowNotice("Kestrava - Keplers not contemporary",
                            "Location accuracy will be compromised as the pass\r\n"
                            "is more than a month behind the Kepler data!\r\n\r\n" +
                                FormatText("Pass is %.0f days behind:", epoch - passStart) +
                                "\r\n" + "   Kepler:  " + FormatDateTime("yyyy-mm-dd", epoch) +
                                "\r\n" + "   Pass:     " + FormatDateTime("yyyy-mm-dd", passStart) +
                                "\r\n\r\n" + "Continuing ...");
}

std::optional<bool> TMapMeteor::LocateFrom(double start, int lines, TDeFishMapping& mapping) {
    passStart_ = start;
    log_.Add("Actual data start: " + FormatDateTime("yyyy-mm-dd hh:nn:ss", start));

    lines_ = lines;
    const std::optional<bool> northbound = StartOverlay(start, lines);
    if (gridFilled_) {
        fitCompleted_ = FitMapping(grid_,
                                   lines,
                                   log_,
                                   environment_.messages,
                                   false,
                                   mapping,
                                   kScannerTypeMeteor,
                                   kLocatorHalfScanAngle,
                                   static_cast<float>(altitude_),
                                   residuals_,
                                   &edges_,
                                   &edgeLooked_);
    }
    if (fitCompleted_) mapping.SetScanShift(ScanShiftOfRoll(TotalAttitude().rollDegrees));
    mapping.SetColumnLaw(columnLaw_);
    mapping.SetPictureHeight(lines);
    return northbound;
}

std::optional<bool> TMapMeteor::LocatePass(const TPassTimes& times, TDeFishMapping& mapping) {
    fitCompleted_ = false;
    log_.Add("Processing: " + times.source);
    MessageSink& messages = environment_.messages;
    if (times.lineTimes.empty() || !std::isfinite(times.lineTimes.front())) {
        log_.Add("The pass has no line times: it cannot be located");
        messages.ShowNotice("Kestrava",
                            times.noTimesReason.empty() ? std::string("The pass has no line times")
                                                        : times.noTimesReason);
        return std::nullopt;
    }
    const double start = times.lineTimes.front();
    log_.Add(FormatText("Line times from %s: %zu lines, line period %.7f seconds",
                        times.source.c_str(),
                        times.lineTimes.size(),
                        times.linePeriodDays * 86400.0));
    linePeriod_ = times.linePeriodDays;
    ElementAgeNotices(times.nameStart != 0 ? times.nameStart : start);
    lineOffsets_.resize(times.lineTimes.size());
    for (std::size_t i = 0; i < times.lineTimes.size(); ++i)
        lineOffsets_[i] = times.lineTimes[i] - start;
    return LocateFrom(start, static_cast<int>(times.lineTimes.size()), mapping);
}

std::optional<bool> TMapMeteor::StartOverlay(const std::vector<double>& lineTimes) {
    if (lineTimes.empty()) return std::nullopt;
    lineOffsets_.resize(lineTimes.size());
    for (std::size_t i = 0; i < lineTimes.size(); ++i)
        lineOffsets_[i] = lineTimes[i] - lineTimes.front();
    return StartOverlay(lineTimes.front(), static_cast<int>(lineTimes.size()));
}

double TMapMeteor::LineOffsetDays(double line) const {
    const std::size_t n = lineOffsets_.size();
    if (n < 2) return (n == 1 ? lineOffsets_[0] : 0.0) + line * linePeriod_;
    const double at = std::clamp(std::floor(line), 0.0, static_cast<double>(n - 2));
    const std::size_t i = static_cast<std::size_t>(at);
    return lineOffsets_[i] + (line - at) * (lineOffsets_[i + 1] - lineOffsets_[i]);
}

std::optional<bool> TMapMeteor::StartOverlay(double passStart, int lines) {
    gridFilled_ = false;
    orbit_->SelectElements(passStart);
    Log().Add(orbit_->SatName + " starting overlay at " +
              FormatDateTime("yyyy-mm-dd hh:nn:ss", passStart) + " UTC");

    std::string source = "  Kepler data from: " + orbit_->ElementSource;
    if (!orbit_->UpdateSource.empty())
        source += (orbit_->ElementSource.empty() ? "" : " & ") + orbit_->UpdateSource;
    Log().Add(source);
    // The age is the elements' epoch minus the pass start: positive when the
    // elements are the newer. The line says which way it goes.
    if (orbit_->ElementAge > 0)
        Log().Add(FormatText("  Keplers are %.1f days newer than the pass", orbit_->ElementAge));
    else
        // + 0.0 so that an age of exactly 0 reads 0.0, not -0.0.
        Log().Add(
            FormatText("  Keplers are %.1f days older than the pass", -orbit_->ElementAge + 0.0));

    if (!orbit_->ElementNote.empty()) Log().Add("  " + orbit_->ElementNote);
    altitude_ = 0.0;
    if (!orbit_->Valid) {
        environment_.messages.ShowNotice(kCaption, "Invalid orbit data");
        return std::nullopt;
    }

    ApplyAttitude(attitude_);
    const TAttitude total = TotalAttitude();
    if (!total.IsZero())
        Log().Add(FormatText("  Attitude: time %+.2f s, roll %+.2f degrees, yaw %+.2f degrees",
                             total.timeOffsetSeconds,
                             total.rollDegrees,
                             total.yawDegrees));
    const double firstLine = passStart + total.timeOffsetSeconds / 86400.0;
    const int n = lines < 0 ? 0 : lines;
    grid_.assign(static_cast<std::size_t>(n), TLocationLine{});
    edges_.assign(static_cast<std::size_t>(n), TEdgeLine{});
    const int mid = n / 2;
    TScanLineSamples samples{};
    std::array<TGroundSample, 2 * kEdgeSamples> edgeSamples{};
    TVector position{};
    TVector velocity{};
    TGeodetic subPoint{};
    // The edge samples are looked at on every kEdgeLineStep-th line, the last,
    // and either side of a break in the line times; between those their
    // ground moves linearly with time (to a few metres over a second).
    std::vector<char>& looked = edgeLooked_;
    looked.assign(static_cast<std::size_t>(n), 0);
    const auto regular = [&](int i) {
        const double step = LineOffsetDays(i + 1) - LineOffsetDays(i);
        return linePeriod_ > 0 && std::fabs(step - linePeriod_) < 0.5 * linePeriod_;
    };
    for (int i = 0; i < n; ++i)
        looked[static_cast<std::size_t>(i)] = i % kEdgeLineStep == 0 || i == n - 1 ||
                                              (i > 0 && !regular(i - 1)) ||
                                              (i + 1 < n && !regular(i));
    // The orbit is looked at on every kKnotStep-th line, the last, either
    // side of a break in the line times and the middle line (its altitude):
    // all 51 samples and the edge samples. Between those, where the lines
    // follow each other evenly, each sample's latitude and longitude (and on
    // the lines whose edge samples are wanted, theirs) follow the cubic in
    // time through the two looked-at lines on either side: the ground moves
    // smoothly with time, and over lines 1.2 s apart the cubic keeps to far
    // within a float's step (a line is 1.1 km), so the grid is the one every
    // line looked at would give to its last bit but for a rare rounding.
    // Near the poles (the longitudes turn fast there), at the ends, beside
    // breaks and where an edge sample's look leaves the earth between two
    // of them every line is looked at.
    constexpr int kKnotStep = 2 * kEdgeLineStep;
    constexpr int kColumns = kLocationSamples + 2 * kEdgeSamples;
    using TKnot = std::array<TGroundPoint, kColumns>;
    std::vector<char> exact(static_cast<std::size_t>(n), 0);
    for (int i = 0; i < n; ++i)
        exact[static_cast<std::size_t>(i)] = i % kKnotStep == 0 || i == n - 1 || i == mid ||
                                             (i > 0 && !regular(i - 1)) ||
                                             (i + 1 < n && !regular(i));
    std::vector<int> knotOf(static_cast<std::size_t>(n), -1);
    int knotCount = 0;
    for (int i = 0; i < n; ++i)
        if (exact[static_cast<std::size_t>(i)]) knotOf[static_cast<std::size_t>(i)] = knotCount++;
    std::vector<TKnot> knots(static_cast<std::size_t>(knotCount));
    // Irregular line steps before each line, to tell an even stretch.
    std::vector<int> breaksBefore(static_cast<std::size_t>(n) + 1, 0);
    for (int i = 0; i + 1 < n; ++i)
        breaksBefore[static_cast<std::size_t>(i) + 1] =
            breaksBefore[static_cast<std::size_t>(i)] + (regular(i) ? 0 : 1);
    if (n > 0) breaksBefore[static_cast<std::size_t>(n)] = breaksBefore[static_cast<std::size_t>(n) - 1];
    // Locates line i (its edge samples too when they are wanted or precise
    // is given); false when the orbit cannot be carried to its time.
    const auto locate = [&](int i, TGroundPoint* precise) {
        double altitude = 0.0;
        const bool look = looked[static_cast<std::size_t>(i)] != 0;
        orbit_->LocateScanLine(altitude,
                               samples,
                               firstLine + LineOffsetDays(i),
                               position,
                               velocity,
                               subPoint,
                               look || precise ? std::span<TGroundSample>(edgeSamples)
                                               : std::span<TGroundSample>(),
                               precise ? std::span<TGroundPoint>(precise, kColumns)
                                       : std::span<TGroundPoint>());
        if (orbit_->PropagationError != TPropagationError::None) {
            // Elements the model cannot carry to this time (a decayed orbit).
            Log().Add(FormatText("  Orbit at line %d: ", i) +
                      PropagationErrorText(orbit_->PropagationError));
            environment_.messages.ShowNotice(kCaption, "Invalid orbit data");
            return false;
        }
        TLocationLine& row = grid_[static_cast<std::size_t>(i)];
        for (int j = 0; j < kLocationSamples; ++j) {
            const TGroundSample& g = samples[static_cast<std::size_t>(j)];
            row[static_cast<std::size_t>(j)] = {g.latitude, g.longitude};
        }
        if (look) {
            TEdgeLine& edge = edges_[static_cast<std::size_t>(i)];
            for (std::size_t e = 0; e < edge.size(); ++e)
                edge[e] = {edgeSamples[e].latitude, edgeSamples[e].longitude};
        }
        if (i == mid) altitude_ = altitude;
        return true;
    };
    for (int i = 0; i < n; ++i)
        if (exact[static_cast<std::size_t>(i)] &&
            !locate(i, knots[static_cast<std::size_t>(knotOf[static_cast<std::size_t>(i)])].data()))
            return std::nullopt;
    constexpr double kPolarLatitude = 80.0;
    // The orbit is propagated to the line's time on the hundredth of a
    // second (JulianDateOfDateTime): the cubic is taken in that time, so
    // that a line between follows the same steps as one looked at.
    const auto julianOf = [&](int i) { return JulianDateOfDateTime(firstLine + LineOffsetDays(i)); };
    int previous = -1; // the looked-at line before a
    for (int a = 0, b = 0; a < n - 1; previous = a, a = b) {
        for (b = a + 1; b < n && !exact[static_cast<std::size_t>(b)]; ++b) {
        }
        if (b == a + 1) continue;
        int next = b + 1;
        while (next < n && !exact[static_cast<std::size_t>(next)])
            ++next;
        const std::array<int, 4> at = {previous, a, b, next};
        bool smooth = previous >= 0 && next < n &&
                      breaksBefore[static_cast<std::size_t>(next)] ==
                          breaksBefore[static_cast<std::size_t>(previous)];
        std::array<const TKnot*, 4> knot{};
        for (std::size_t k = 0; smooth && k < at.size(); ++k)
            knot[k] = &knots[static_cast<std::size_t>(knotOf[static_cast<std::size_t>(at[k])])];
        // Each column's four looks: all on the earth (the cubic), all off
        // it (off it between), or some of each (looked at).
        std::array<char, kColumns> onEarth{};
        for (std::size_t c = 0; smooth && c < onEarth.size(); ++c) {
            int finite = 0;
            for (const TKnot* k : knot) {
                const TGroundPoint& p = (*k)[c];
                if (std::isfinite(p.latitude) && std::isfinite(p.longitude)) {
                    ++finite;
                    if (!(std::fabs(p.latitude) < kPolarLatitude)) smooth = false;
                }
            }
            onEarth[c] = finite == 4;
            if ((finite != 0 && finite != 4) || (c < kLocationSamples && finite != 4)) smooth = false;
        }
        if (!smooth) {
            for (int i = a + 1; i < b; ++i)
                if (!locate(i, nullptr)) return std::nullopt;
            continue;
        }
        std::array<double, 4> t{};
        const double origin = julianOf(a);
        for (std::size_t k = 0; k < at.size(); ++k)
            t[k] = (julianOf(at[k]) - origin) * 86400.0;
        // Longitudes unwrapped about line a's.
        std::array<std::array<double, 4>, kColumns> longitudes{};
        for (std::size_t c = 0; c < longitudes.size(); ++c) {
            if (!onEarth[c]) continue;
            const double base = (*knot[1])[c].longitude;
            for (std::size_t k = 0; k < at.size(); ++k)
                longitudes[c][k] = base + Remainder360((*knot[k])[c].longitude - base);
        }
        const auto cubic = [&](const std::array<double, 4>& w, std::size_t c) {
            if (!onEarth[c]) {
                const float none = std::numeric_limits<float>::quiet_NaN();
                return TGeoPoint{none, none};
            }
            const std::array<double, 4>& lon = longitudes[c];
            const double latitude = w[0] * (*knot[0])[c].latitude + w[1] * (*knot[1])[c].latitude +
                                    w[2] * (*knot[2])[c].latitude + w[3] * (*knot[3])[c].latitude;
            double longitude = w[0] * lon[0] + w[1] * lon[1] + w[2] * lon[2] + w[3] * lon[3];
            if (longitude > 180.0)
                longitude -= 360.0;
            else if (longitude <= -180.0)
                longitude += 360.0;
            return TGeoPoint{static_cast<float>(latitude), static_cast<float>(longitude)};
        };
        for (int i = a + 1; i < b; ++i) {
            const double x = (julianOf(i) - origin) * 86400.0;
            // Lagrange's weights of the four lines at x.
            std::array<double, 4> w{};
            for (std::size_t k = 0; k < 4; ++k) {
                double num = 1.0, den = 1.0;
                for (std::size_t m = 0; m < 4; ++m) {
                    if (m == k) continue;
                    num *= x - t[m];
                    den *= t[k] - t[m];
                }
                w[k] = num / den;
            }
            TLocationLine& row = grid_[static_cast<std::size_t>(i)];
            for (std::size_t j = 0; j < row.size(); ++j)
                row[j] = cubic(w, j);
            if (!looked[static_cast<std::size_t>(i)]) continue;
            TEdgeLine& edge = edges_[static_cast<std::size_t>(i)];
            for (std::size_t e = 0; e < edge.size(); ++e)
                edge[e] = cubic(w, kLocationSamples + e);
        }
    }
    for (int a = 0, b = 0; a < n - 1; a = b) {
        for (b = a + 1; b < n && !looked[static_cast<std::size_t>(b)]; ++b) {
        }
        const TEdgeLine& from = edges_[static_cast<std::size_t>(a)];
        const TEdgeLine& to = edges_[static_cast<std::size_t>(b)];
        const double span = LineOffsetDays(b) - LineOffsetDays(a);
        if (b == a + 1) continue;
        // The turn in longitude from one looked-at line to the next, once
        // for the lines between.
        std::array<double, 2 * kEdgeSamples> turns{};
        for (std::size_t e = 0; e < turns.size(); ++e)
            turns[e] = Remainder360(static_cast<double>(to[e].longitude) - from[e].longitude);
        for (int i = a + 1; i < b; ++i) {
            const double w = span != 0 ? (LineOffsetDays(i) - LineOffsetDays(a)) / span : 0.0;
            TEdgeLine& edge = edges_[static_cast<std::size_t>(i)];
            for (std::size_t e = 0; e < edge.size(); ++e) {
                const double turn = turns[e];
                const double longitude = Remainder360(from[e].longitude + w * turn);
                edge[e] = {static_cast<float>(from[e].latitude + w * (to[e].latitude - from[e].latitude)),
                           static_cast<float>(longitude == -180.0 ? 180.0 : longitude)};
            }
        }
    }
    gridFilled_ = true;

    // Fewer than three lines have no line on both sides of the middle.
    if (n < 3) return std::nullopt;
    return grid_[static_cast<std::size_t>(mid + 1)][kTrackPoint].latitude >
           grid_[static_cast<std::size_t>(mid - 1)][kTrackPoint].latitude;
}

std::string NoradOfSatelliteChoice(int satellite) {
    return std::string(SatelliteOfChoice(satellite).norad);
}

bool ResolveNorthbound(std::optional<bool> located, TPassDirection direction) {
    switch (direction) {
    case TPassDirection::Northbound:
        return true;
    case TPassDirection::Southbound:
        return false;
    case TPassDirection::Auto:
        break;
    }
    return located.value_or(false);
}

void PrepareForPicture(
    TDeFishMapping& mapping, bool northbound, int width, int height, int sourceWidth) {
    mapping.SetFlip(northbound, 0, 0, width - 1, height - 1);
    const TColumnLaw law = mapping.ColumnLaw();
    if (width > kWidestUncorrectedPicture) {
        // Below three columns the positions do not increase: take the
        // received width.
        mapping.SetColumnInverse(TColumnInverse::ForScanGeometry(
            sourceWidth >= 3 ? sourceWidth : kReceivedPictureWidth));
        mapping.SetColumnCorrection(true, law.k2, law.k1, law.k0);
    } else {
        mapping.SetColumnInverse(nullptr);
        mapping.SetColumnCorrection(false, law.k2, law.k1, law.k0);
    }
}

} // namespace kestrava
