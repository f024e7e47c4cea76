// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/simulate/AlignmentDraw.h"

#include "orbit/PassTimes.h"
#include "orbit/Wgs72.h"
#include "platform/Clock.h"
#include "platform/DiagnosticsLog.h"
#include "platform/FileIO.h"
#include "platform/MessageSink.h"
#include "tools/simulate/Scene.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace kestrava {

namespace {

namespace fs = std::filesystem;

// Shores of smaller islands and lakes are not matched by the alignment, and
// not judged here.
constexpr float kLeastArea = 10.0f;
// Points this close to the picture's edges are not judged (px).
constexpr double kMargin = 20.0;
// Shore is seen by daylight where the sun stands at least this high
// (degrees): there channel 65 shows land and water some 15 counts apart;
// lower, and at night, only a thermal channel sees it.
constexpr double kLitSunDegrees = 3.0;

// The pass's extent: latitudes, and longitudes relative to its middle.
struct TExtent {
    float south = 90, north = -90, west = 180, east = -180;
    float centre = 0;
    // Longitudes are compared relative to the pass's middle. The ring's own middle is turned by
    // whole circles to lie within half a turn of it: with centre 170, a ring from -175 to -170
    // starts as -345 to -340, shift becomes -360, and it is compared as 15 to 20. A ring more than
    // 300 degrees wide counts as overlapping at any longitude.
    bool Holds(const TCoastRing& ring) const {
        if (ring.north < south || ring.south > north) return false;
        float rw = ring.west - centre, re = ring.east - centre;
        const float shift = 360.0f * std::round((rw + re) / 720.0f);
        rw -= shift;
        re -= shift;
        return re - rw > 300.0f || (re >= west && rw <= east);
    }
};

// Needs at least one grid row with 51 entries. It reads the two edge columns and the middle one,
// on every row of a short grid and on roughly 64 to 127 evenly stepped rows of a long one.
TExtent ExtentOf(const TLocationGrid& grid) {
    TExtent e;
    e.centre = grid[grid.size() / 2][25].longitude;
    for (std::size_t l = 0; l < grid.size(); l += std::max<std::size_t>(1, grid.size() / 64))
        for (int m : {0, 25, 50}) {
            const TGeoPoint& p = grid[l][static_cast<std::size_t>(m)];
            float dlon = p.longitude - e.centre;
            // Takes the short way round across the date line: a point at -178 seen from a centre
            // of 179 gives -357, which becomes 3.
            dlon -= 360.0f * std::round(dlon / 360.0f);
            e.south = std::min(e.south, p.latitude);
            e.north = std::max(e.north, p.latitude);
            e.west = std::min(e.west, dlon);
            e.east = std::max(e.east, dlon);
        }
    // The margins take in shores just outside the located ground, since rows are skipped above and
    // the located mapping can differ from where the picture really shows them.
    e.south -= 1.0f;
    e.north += 1.0f;
    e.west -= 3.0f;
    e.east += 3.0f;
    return e;
}

// Distance in pixels between the mapping's place for each point and the simulator's. Points
// without a true position, near an edge or not projected are left out, so the result can be
// shorter than points, and two calls with different mappings need not give entries that pair up.
std::vector<double> Errors(TPassSimulator& simulator,
                           const TDeFishMapping& located,
                           int lines,
                           const std::vector<TGeoPoint>& points) {
    // PrepareForPicture works on a copy, so the caller's mapping stays as located and can still go
    // to AlignPass.
    TDeFishMapping mapping = located;
    PrepareForPicture(mapping, false, kPictureColumns, lines);
    std::vector<double> errors;
    for (const TGeoPoint& p : points) {
        const auto truth = simulator.PositionOf(p.latitude, p.longitude);
        if (!truth || truth->column < kMargin || truth->column > kPictureColumns - 1 - kMargin ||
            truth->line < kMargin || truth->line > lines - 1 - kMargin)
            continue;
        float c = 0, l = 0;
        if (!mapping.ProjectPoint(p.longitude, p.latitude, true, c, l)) continue;
        // The mapping answers in model columns, the simulator in picture columns, so the column
        // has to be converted before the two are subtracted; lines are already in the same unit.
        errors.push_back(std::hypot(mapping.PictureColumnOfModel(c) - truth->column,
                                    static_cast<double>(l) - truth->line));
    }
    return errors;
}

std::string NoradOf(const TElementSet& elements) {
    if (elements.line1.size() < 7) throw std::runtime_error("element set without a NORAD number");
    return elements.line1.substr(2, 5);
}

} // namespace

double PercentileOf(std::vector<double> values, double share) {
    if (values.empty()) return NAN;
    std::sort(values.begin(), values.end());
    // The index is cut to a whole number and held to the last entry: of 10 sorted values a share
    // of 0.5 picks the sixth, and a share of 1 the tenth. The share must not be negative.
    return values[std::min(values.size() - 1, static_cast<std::size_t>(share * values.size()))];
}

TAlignmentDrawOutcome RunAlignmentDraw(const TElementSet& elements,
                                       const TAlignmentDraw& draw,
                                       const TLandMask& mask,
                                       const TCoastline& shores,
                                       const fs::path& scratch) {
    TAlignmentDrawOutcome outcome;
    // Only the simulator is told the hidden errors. The locator below gets the element set and the
    // nominal line times, so what it misplaces is what the alignment has to find.
    TPassSimulator simulator(elements, draw.start, draw.lines, draw.linePeriodSeconds, draw.hidden);
    const TScene scene(mask, {draw.seed, draw.clouds});
    TExtBitmap ch64, ch65, ch6x;
    simulator.Render(scene, draw.third, 1, ch64, ch65, ch6x);

    const fs::path keps = scratch / "keps";
    fs::create_directories(keps);
    WriteFileAtomically(keps / "weather.txt",
                        elements.name + "\r\n" + elements.line1 + "\r\n" + elements.line2 + "\r\n");
    TDiagnosticsLog log;
    TCollectingMessageSink messages;
    const TFixedClock clock{draw.start + 0.01};
    TMapMeteor locator(
        keps.string(), log, NoradOf(elements), TLocatorEnvironment{messages, clock, 0.0, {}});
    TPassTimes times;
    times.source = "simulated line times";
    times.linePeriodDays = draw.linePeriodSeconds / 86400.0;
    times.nameStart = draw.start;
    for (int l = 0; l < draw.lines; ++l)
        times.lineTimes.push_back(draw.start + l * times.linePeriodDays);
    TDeFishMapping mapping;
    locator.LocatePass(times, mapping);
    // Without a completed fit there is no mapping to judge: located stays false and the error
    // lists stay empty.
    if (!locator.FitCompleted()) return outcome;
    outcome.located = true;

    // The shores on and near the pass; every 97th vertex judged.
    const TExtent extent = ExtentOf(locator.LocationGrid());
    std::vector<TGeoPoint> judged;
    std::vector<const TCoastRing*> near;
    for (const TCoastRing& ring : shores.rings) {
        if (ring.areaKm2 < kLeastArea || !extent.Holds(ring)) continue;
        near.push_back(&ring);
        for (std::size_t i = 0; i < ring.points.size(); i += 97)
            judged.push_back(ring.points[i]);
    }
    std::vector<TGeoPoint> spread;
    // The step is a whole-number division: 1000 judged points give a step of 2 and keep 500, while
    // fewer than 800 give a step of 1 and are all kept.
    for (std::size_t i = 0; i < judged.size(); i += std::max<std::size_t>(1, judged.size() / 400))
        spread.push_back(judged[i]);

    // Clear shore length, measured along the shores as the located mapping
    // places them (the hidden errors shift them, they hardly change their
    // length), clear where the simulated sky is and seen where the pass's
    // channels see it: lit by the sun, or in a thermal channel.
    {
        TDeFishMapping written = mapping;
        PrepareForPicture(written, false, kPictureColumns, draw.lines);
        // Only the 66 channel depends on sunlight here; with 67 or 68 as the third channel the sun
        // test is skipped.
        const bool thermal = draw.third != TThirdChannel::ShortWave66;
        const double litSine = std::sin(kLitSunDegrees * Pi / 180.0);
        const auto seen = [&](const TGeoPoint& p, double line) {
            if (thermal) return true;
            const TUnitVector sun = SubSolarPoint(draw.start + line * draw.linePeriodSeconds / 86400.0);
            const TUnitVector at = UnitVectorOf(p.latitude, p.longitude);
            // The dot product of the two unit vectors is the sine of the sun's height above the
            // horizon, so it is compared with the sine of the limit, about 0.052 for 3 degrees.
            return at.x * sun.x + at.y * sun.y + at.z * sun.z >= litSine;
        };
        double length = 0;
        for (const TCoastRing* ring : near) {
            // Reset for each ring, so that no length is counted between the last vertex of one
            // ring and the first of the next.
            bool previous = false;
            double pc = 0, pl = 0;
            for (const TGeoPoint& p : ring->points) {
                float c = 0, l = 0;
                const bool mapped = written.ProjectPoint(p.longitude, p.latitude, true, c, l);
                const double column = written.PictureColumnOfModel(c);
                const bool here = mapped && column > kMargin &&
                                  column < kPictureColumns - 1 - kMargin && l > kMargin &&
                                  l < draw.lines - 1 - kMargin &&
                                  scene.CloudOpacity(p.latitude, p.longitude) < 0.05 &&
                                  seen(p, l);
                // A piece counts only when both its ends are clear, seen and inside the margins.
                // Pieces of 40 px or more are dropped, so a jump in the projection cannot add a
                // false length.
                if (here && previous) {
                    const double d = std::hypot(column - pc, l - pl);
                    if (d < 40) length += d;
                }
                previous = here;
                pc = column;
                pl = l;
            }
        }
        outcome.clearCoastPixels = static_cast<int>(length / 1.5);
    }

    // Has to run ahead of AlignPass, because the errors after the alignment are measured through
    // the same mapping object.
    outcome.before = Errors(simulator, mapping, draw.lines, spread);
    TAlignmentPicture picture;
    picture.visible = &ch64;
    picture.nearInfrared = &ch65;
    if (draw.third == TThirdChannel::ShortWave66) {
        picture.shortWave = &ch6x;
    } else {
        picture.thermal = &ch6x;
        // The enumerator's value itself is handed on as the channel number, so renumbering
        // TThirdChannel would change what the alignment is told.
        picture.thermalChannel = static_cast<int>(draw.third);
    }
    // Remembers how many lines locating the pass has logged, so that the outcome's log holds only
    // what AlignPass adds.
    const std::size_t logged = log.Lines().size();
    outcome.result = AlignPass(locator, mapping, shores, picture, log);
    outcome.log.assign(log.Lines().begin() + static_cast<std::ptrdiff_t>(logged), log.Lines().end());
    outcome.after = Errors(simulator, mapping, draw.lines, spread);
    return outcome;
}

} // namespace kestrava
