// SPDX-License-Identifier: GPL-3.0-or-later
// The orbit of a pass: satellite tables, choice of element set, scan-line ground points.

#include "orbit/Orbit.h"

#include "orbit/Wgs72.h"
#include "platform/MessageSink.h"
#include "tests/orbit/OrbitTestSupport.h"

#include <cmath>
#include <gtest/gtest.h>

namespace kestrava {
namespace {

using namespace kestrava::test;
namespace fs = std::filesystem;

// Radians per degree. Both directions are needed below: sub-points (TGeodetic) are in radians,
// while ground points, samples and scan angles are in degrees.
constexpr double kRad = 3.141592653589793 / 180;

// Each row starts from a fresh TOrbit, so an empty NORAD number means that the name set none. The
// carry-over between satellites is tested apart, after the loop.
TEST(SetSatellite, NormalisesNamesAndSetsNumbersAndScanner) {
    struct Row {
        const char* name;
        const char* satName;
        const char* norad;
        bool yawSteering;
        // A float, so that the exact comparison below works: 55.37f and the double 55.37 are
        // different numbers.
        float halfAngle;
        double yawOffset;
    } rows[] = {
        {"Meteor-M2 3", "METEOR-M2 3", "57166", false, 55.37f, 0},
        {"METOP B", "METOP-B", "38771", true, 55.37f, 0},
        {"NOAA 19 (weather)", "NOAA-19", "33591", false, 55.37f, 0},
        {"noaa 19", "NOAA 19", "", false, 55.37f, 0},
        {"METEOR-M 2", "METEOR-M 2", "40069", false, 55.37f, 0},
        {"METEOR-M2 4", "METEOR-M2 4", "59051", false, 55.37f, 0},
        {"NOAA 16", "NOAA-16", "26536", false, 55.25f, 0},
        {"METEOR-M1", "METEOR-M1", "35865", false, 54.0f, -1.1},
        {"FENGYUN 1D", "FY1D", "27431", false, 55.37f, 0},
    };
    for (const Row& row : rows) {
        TOrbit orbit;
        orbit.SetSatellite(row.name);
        EXPECT_EQ(orbit.SatName, row.satName) << row.name;
        EXPECT_EQ(orbit.NoradId, row.norad) << row.name;
        EXPECT_EQ(orbit.YawSteering, row.yawSteering) << row.name;
        EXPECT_EQ(orbit.ScanHalfAngle, row.halfAngle) << row.name;
        EXPECT_EQ(orbit.YawOffset, row.yawOffset) << row.name;
    }
    // Values the tables do not name carry over from the satellite before.
    TOrbit orbit;
    // METEOR-M1 leaves the number 35865, the half angle 54 and the yaw offset -1.1 behind. "noaa
    // 19" has no number of its own (see its row above), so the first two must survive it.
    orbit.SetSatellite("METEOR-M1");
    orbit.SetSatellite("noaa 19");
    EXPECT_EQ(orbit.NoradId, "35865");
    EXPECT_EQ(orbit.ScanHalfAngle, 54.0f);
    // Unlike the number after "noaa 19", the offset of -1.1 must not survive here: METEOR-M2 sets
    // it back to 0.
    orbit.SetSatellite("METEOR-M2");
    EXPECT_EQ(orbit.YawOffset, 0);
}

TEST(SampleScanAngle, SamplesAreSymmetricAboutHalfAPixel) {
    TOrbit orbit;
    orbit.SetSatellite("METEOR-M2 3");
    orbit.Sampling = {30.0, 769.5}; // the MSU-MR imager's, as the locator gives them
    const double halfPixel = 0.5 * 55.37f / 769.5;
    EXPECT_NEAR(orbit.SampleScanAngle(25), halfPixel, 1e-12);
    EXPECT_NEAR(orbit.SampleScanAngle(50), (750 + 0.5) * 55.37f / 769.5, 1e-12);
    // The steps of samples k and 50 - k cancel, which leaves the two half pixels: 54.003 - 53.931
    // = 0.072 degrees, one pixel.
    for (int k = 0; k <= 50; ++k)
        EXPECT_NEAR(orbit.SampleScanAngle(k) + orbit.SampleScanAngle(50 - k), 2 * halfPixel, 1e-12);
    // Without the locator's sampling the expected line has steps of 40 pixels (25 * 40 = 1000) and
    // 1023.5 pixels from centre to edge.
    orbit.Sampling = {};
    orbit.SetSatellite("NOAA 19");
    EXPECT_NEAR(orbit.SampleScanAngle(0), (-1000 + 0.5) * 55.37f / 1023.5, 1e-12);
}

// A Kepler folder list and a history folder for one satellite.
struct Sources {
    fs::path root;
    TCollectingMessageSink messages;
    // Holds the address of the messages member of this same object. A copied Sources would still
    // point to the sink of the original, and the object must outlive whatever reports through its
    // context.
    TKeplerContext context;
    explicit Sources(const std::string& name) : root(ScratchFolder(name)) {
        context.messages = &messages;
        // The trailing slash is part of the value. The folder itself is not created here.
        context.programFolder = (root / "program").string() + "/";
    }
};

// Epoch field of a day in 2025, 14 characters as Line1For expects: day 300 gives "25300.00000000".
// The zero padding to 12 characters keeps early days in their columns, as in "25001.00000000" for
// day 1.
std::string Epoch(double dayOfYear) {
    char text[32];
    std::snprintf(text, sizeof text, "25%012.8f", dayOfYear);
    return text;
}

TEST(FindElements, TheSetNearerInTimeWinsAndTheHistoryOnTies) {
    // Days of the year count from 1, so 1 January plus 299 is day 300.
    const double time = EncodeDate(2025, 1, 1) + 299; // day 300.0
    struct Row {
        double listDay, historyDay;
        bool historyWins;
        // Epoch of the chosen set minus the time of the pass, in days: 301 - 300 = 1 for a set
        // newer than the pass, 299.5 - 300 = -0.5 for an older one.
        double age;
        const char* why;
    } rows[] = {
        {297, 301, true, 1, "list 3 days old, history 1 day after"},
        {299.5, 301, false, -0.5, "list nearer"},
        {298, 302, true, 2, "equal distances: the history"},
    };
    for (const Row& row : rows) {
        // The same folder name serves each row: ScratchFolder empties it first, so no row sees the
        // files of the one before.
        Sources s("find");
        // A list file has a name line above the two element lines. The history file below goes
        // without one, as its file name carries the satellite's name.
        WriteText(s.root / "list" / "w.txt",
                  "METEOR-M2 3\n" + Line1For("57166", Epoch(row.listDay)) + "\n" +
                      Line2For("57166") + "\n");
        WriteText(s.root / "Keps" / "METEOR-M2 3.txt",
                  Line1For("57166", Epoch(row.historyDay)) + "\n" + Line2For("57166") + "\n");
        TKeplerData data(s.context);
        data.SetListPath((s.root / "list").string());
        data.KeplerFolder = s.root.string();
        const TElementChoice choice = data.FindElements("METEOR-M2 3", "57166", time, false, false);
        ASSERT_TRUE(choice.found);
        EXPECT_NEAR(choice.age, row.age, 1e-6) << row.why;
        // A history set is named by its full path. A list set chosen while a history exists is
        // named by its file alone; compare OneSourceOrNone, where the folder is included.
        EXPECT_EQ(choice.mainFile,
                  row.historyWins ? (s.root / "Keps" / "METEOR-M2 3.txt").string() : "w.txt")
            << row.why;
    }
}

// Fault: an epoch 30 years off, or a set months from the pass, was used
// without a word.
TEST(FindElements, SetsFarFromThePassAreRefusedOrSaid) {
    // The distance that counts is the absolute one, here 20, 50 and 60 days for the days 280, 250
    // and 240. From 95300 to 25300 it is 30 * 365 days plus 8 leap days, 10958.
    const double time = EncodeDate(2025, 1, 1) + 299; // day 300.0
    struct Row {
        std::string listEpoch, historyEpoch; // empty: none of that source
        bool found;
        double age;
        std::string says; // in the note or the message
        const char* why;
    } rows[] = {
        {Epoch(280), "", true, -20, "", "20 days: used, nothing to say"},
        {Epoch(250), "", true, -50, "The only element set is 50.0 days from the pass, more than the limit of 30 days", "the only one, beyond the limit"},
        {Epoch(250), Epoch(240), false, 0, "no element set within 30 days of the pass (the nearest is 50.0 days from it)", "several, all beyond the limit"},
        {"95300.00000000", "", false, 0, "is 10958 days from the pass: not used", "30 years off"},
        {Epoch(250), Epoch(240), true, -50, "", "several, within a limit of 60 days"},
        {"", "2629a.00000000", false, 0, "is refused: line 1: the epoch field", "a garbage epoch in the history"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        // The row's index, found as its distance from the start of the array, gives each row a
        // folder of its own: far-0 to far-5.
        Sources s(std::string("far-") + std::to_string(&row - rows));
        // Made even for a row without a list set, so that the list path names an existing but
        // empty folder.
        fs::create_directories(s.root / "list");
        if (!row.listEpoch.empty())
            WriteText(s.root / "list" / "w.txt",
                      "METEOR-M2 3\n" + Line1For("57166", row.listEpoch) + "\n" + Line2For("57166") + "\n");
        if (!row.historyEpoch.empty())
            WriteText(s.root / "Keps" / "METEOR-M2 3.txt",
                      Line1For("57166", row.historyEpoch) + "\n" + Line2For("57166") + "\n");
        // The limit is keyed to the words "60 days" in the row's description: rewording that text
        // would put the row back on the default limit. It is set before TKeplerData is built from
        // the context.
        if (std::string(row.why).find("60 days") != std::string::npos)
            s.context.elementAgeLimitDays = 60;
        TKeplerData data(s.context);
        data.SetListPath((s.root / "list").string());
        data.KeplerFolder = s.root.string();
        const TElementChoice choice = data.FindElements("METEOR-M2 3", "57166", time, true, false);
        EXPECT_EQ(choice.found, row.found);
        if (row.found) {
            EXPECT_NEAR(choice.age, row.age, 1e-6);
        }
        // A set that is used explains itself in the note, a refusal in the message. A row without
        // expected text requires complete silence; the others look for a part of the text, so its
        // surroundings may change.
        const std::string said = choice.found ? choice.note : choice.message;
        if (row.says.empty()) {
            EXPECT_EQ(said, "");
        } else {
            EXPECT_NE(said.find(row.says), std::string::npos) << said;
        }
    }
}

TEST(FindElements, OneSourceOrNone) {
    Sources s("one");
    WriteText(s.root / "list" / "w.txt",
              "METEOR-M2 3\n" + kMeteorLine1 + "\n" + kMeteorLine2 + "\n");
    TKeplerData data(s.context);
    data.SetListPath((s.root / "list").string());
    // The set's age plays no part here: the same fixed time is used for the calls that find
    // nothing.
    const TElementChoice listOnly = data.FindElements("METEOR-M2 3", "57166", 46000, false, false);
    ASSERT_TRUE(listOnly.found);
    EXPECT_EQ(listOnly.mainFile, (s.root / "list").string() + "/w.txt") << "folder and file";
    EXPECT_EQ(listOnly.updateFile, "");
    ASSERT_EQ(s.messages.messages.size(), 0u);

    // The list holds no set numbered 33591, and no history folder was given, so both sources come
    // up empty.
    const TElementChoice none = data.FindElements("NOAA-19", "33591", 46000, false, false);
    EXPECT_FALSE(none.found);
    ASSERT_EQ(s.messages.messages.size(), 1u);
    // rfind with position 0 can match at the start alone, so this checks how the message begins.
    EXPECT_EQ(s.messages.messages[0].text.rfind("Folder for Kepler data: ", 0), 0u);
    // The fourth argument silences the sink: the same failed search leaves the count at 1.
    data.FindElements("NOAA-19", "33591", 46000, true, false);
    EXPECT_EQ(s.messages.messages.size(), 1u) << "quiet";
}

// An orbit of the Meteor set read from the fixture folder.
TOrbit MeteorOrbit(const std::string& name = "METEOR-M2 3") {
    // The orbit returned has its satellite and folder but no elements yet. Callers must run
    // SelectElements before they ask for a frame.
    TOrbit orbit;
    orbit.Quiet = true;
    orbit.SetKeplerPath(FixtureFolder().string());
    orbit.SetSatellite(name);
    return orbit;
}

// The first time after `from` (day count) at which the satellite crosses the
// equator in the given direction, to about a millisecond.
double EquatorCrossing(TOrbit& orbit, double from, bool northbound) {
    // The frame is dereferenced unchecked, so the orbit must be valid and must propagate at each
    // time tried. The latitude is in radians, but its sign is what matters here.
    auto latitude = [&](double t) { return orbit.ScanFrameAt(t)->subPoint.latitude; };
    // Ten seconds in days. At about 14.24 revolutions a day an orbit takes some 6070 s, so a
    // crossing in the wanted direction turns up within about 610 steps.
    const double step = 10.0 / 86400;
    double t = from;
    // The loop ends at a crossing and at nothing else, so the orbit has to cross the equator.
    while (true) {
        const double a = latitude(t), b = latitude(t + step);
        // A latitude of exactly 0 counts as the end of a step and not as its start. A crossing
        // that falls on the grid is therefore found once, neither missed nor seen twice.
        if (northbound ? (a < 0 && b >= 0) : (a > 0 && b <= 0)) break;
        t += step;
    }
    double lo = t, hi = t + step;
    // Thirty halvings shrink 10 s to about 1e-8 s, less than a double can resolve in a day count
    // near 46000 (about 6e-7 s), so more rounds would gain nothing.
    for (int i = 0; i < 30; ++i) {
        // The middle replaces lo while the satellite is still on the side it comes from, south for
        // a northbound pass and north for a southbound one; otherwise it replaces hi. The crossing
        // stays between the two.
        const double mid = (lo + hi) / 2;
        ((latitude(mid) < 0) == northbound ? lo : hi) = mid;
    }
    return lo;
}

// Ellipsoidal distance proxy: great-circle distance on a sphere, km.
double Distance(double lat1, double lon1, double lat2, double lon2) {
    // Arguments are in degrees. The longitudes enter through the cosine of their difference, so a
    // jump of 360 degrees between them does no harm.
    const double c = std::sin(lat1 * kRad) * std::sin(lat2 * kRad) +
                     std::cos(lat1 * kRad) * std::cos(lat2 * kRad) * std::cos((lon1 - lon2) * kRad);
    // For two nearly equal points rounding can lift the cosine just above 1, where acos gives NaN.
    return EarthRadiusKm * std::acos(std::min(1.0, c));
}

TEST(LocateScanLine, SelectsTheFolderSetAndLocatesTheLine) {
    TOrbit orbit = MeteorOrbit();
    const TSatelliteList list(FixtureFolder().string());
    const double epoch = list.SatelliteAt(list.IndexOfNorad("57166")).EpochDateTime();
    // The pass is a quarter of a day after the epoch, hence the age of -0.25: epoch minus pass.
    orbit.SelectElements(epoch + 0.25);
    ASSERT_TRUE(orbit.Valid);
    EXPECT_NEAR(orbit.ElementAge, -0.25, 1e-6);
    EXPECT_EQ(orbit.ElementSource, FixtureFolder().string() + "/reference_sets.tle");

    double altitude = 0;
    TScanLineSamples samples{};
    TVector p, v;
    TGeodetic sub;
    orbit.LocateScanLine(altitude, samples, epoch + 0.25, p, v, sub);
    EXPECT_GT(altitude, 780);
    EXPECT_LT(altitude, 860);
    EXPECT_NEAR(p.magnitude, EarthRadiusKm + 830, 30);
    // A circular orbit of radius 6378 + 830 = 7208 km has a speed of sqrt(398600.8 / 7208), about
    // 7.44 km/s.
    EXPECT_NEAR(v.magnitude, 7.45, 0.1) << "km/s";
    // Sample 25 looks half a pixel (0.5 km) off the geocentric vertical, whose
    // foot lies up to 2.9 km from the geodetic sub-point (830 km times the
    // 0.19 degrees between the two verticals).
    EXPECT_LT(
        Distance(samples[25].latitude,
                 samples[25].longitude,
                 sub.latitude / kRad,
                 sub.longitude / kRad > 180 ? sub.longitude / kRad - 360 : sub.longitude / kRad),
        3.5);
    // The range is half open: the date line is written as 180, not as -180.
    for (const TGroundSample& s : samples) {
        EXPECT_GT(s.longitude, -180);
        EXPECT_LE(s.longitude, 180);
    }
    // Each sample is the single look at its angle, to the last bit.
    const TScanFrame frame = *orbit.ScanFrameAt(epoch + 0.25);
    // Samples are stored as float, so the double from LookAt is narrowed in the same way before
    // the exact comparison.
    for (int k = 0; k <= 50; ++k) {
        const TGroundPoint point = TOrbit::LookAt(frame, orbit.SampleScanAngle(k));
        EXPECT_EQ(samples[k].latitude, static_cast<float>(point.latitude)) << k;
        EXPECT_EQ(samples[k].longitude, static_cast<float>(point.longitude)) << k;
    }
}

// A set that puts the satellite below the ground gives no frame and leaves
// the scan line's outputs alone, saying why; a good set resets the reason.
TEST(ScanFrameAt, PropagationErrorsGiveNoFrameAndTheirReason) {
    // Twenty revolutions a day mean an orbit radius of about 5730 km, inside the earth's 6378 km.
    const fs::path folder = ScratchFolder("decayed");
    WriteText(folder / "low.tle",
              "METEOR-M2 3\n" + kMeteorLine1 + "\n" + Line2For("57166", "20.00000000") + "\n");
    TOrbit orbit;
    orbit.Quiet = true;
    orbit.SetKeplerPath(folder.string());
    orbit.SetSatellite("METEOR-M2 3");
    orbit.SelectElements(46000);
    // The set is well formed, so it is accepted. Its fault shows when it is propagated, which is
    // why a valid orbit can still return no frame.
    ASSERT_TRUE(orbit.Valid);
    const double t = orbit.Satellite->EpochDateTime() + 0.1;
    EXPECT_FALSE(orbit.ScanFrameAt(t).has_value());
    EXPECT_EQ(orbit.PropagationError, TPropagationError::Decayed);
    // Marker values in the outputs: any write by the failed call would show in the checks below.
    double altitude = -1;
    TScanLineSamples samples{};
    samples[7].latitude = 12.5f;
    TVector p{1, 2, 3, 4}, v;
    TGeodetic sub;
    orbit.LocateScanLine(altitude, samples, t, p, v, sub);
    EXPECT_EQ(altitude, -1);
    EXPECT_EQ(samples[7].latitude, 12.5f);
    EXPECT_EQ(p.x, 1);
    EXPECT_EQ(orbit.PropagationError, TPropagationError::Decayed);

    TOrbit good = MeteorOrbit();
    good.SelectElements(46000);
    EXPECT_TRUE(good.ScanFrameAt(good.Satellite->EpochDateTime() + 0.1).has_value());
    EXPECT_EQ(good.PropagationError, TPropagationError::None);
}

// Sample 0 has a negative scan angle, which looks to the right of the track; the right is east
// when flying north and west when flying south.
TEST(LocateScanLine, SampleZeroLiesEastOfSampleFiftyForANorthboundSatellite) {
    TOrbit orbit = MeteorOrbit();
    const double epoch = 46000;
    orbit.SelectElements(epoch);
    ASSERT_TRUE(orbit.Valid);
    const double start = orbit.Satellite->EpochDateTime();
    for (bool northbound : {true, false}) {
        const double t = EquatorCrossing(orbit, start, northbound);
        double altitude;
        TScanLineSamples samples;
        TVector p, v;
        TGeodetic sub;
        orbit.LocateScanLine(altitude, samples, t, p, v, sub);
        // Confirms that the crossing found has the direction asked for before the sides are
        // judged.
        EXPECT_EQ(v.z > 0, northbound);
        // Brings the difference into -180 to 180, so that a line across the date line is judged
        // correctly: 179 and -170 differ by 349, which becomes -11.
        const double east = std::remainder(samples[0].longitude - samples[50].longitude, 360.0);
        if (northbound)
            EXPECT_GT(east, 10) << "left of a northbound track is west";
        else
            EXPECT_LT(east, -10) << "left of a southbound track is east";
    }
}

TEST(LocateScanLine, LooksAtOppositeAnglesLieSymmetricallyAboutTheTrack) {
    TOrbit orbit = MeteorOrbit();
    orbit.SelectElements(46000);
    const double t = orbit.Satellite->EpochDateTime() + 0.1;
    const TScanFrame frame = *orbit.ScanFrameAt(t);
    const double subLat = frame.subPoint.latitude / kRad;
    const double subLon = frame.subPoint.longitude / kRad;
    for (double angle : {10.0, 30.0, 55.0}) {
        const TGroundPoint left = TOrbit::LookAt(frame, angle);
        const TGroundPoint right = TOrbit::LookAt(frame, -angle);
        const double dl = Distance(left.latitude, left.longitude, subLat, subLon);
        const double dr = Distance(right.latitude, right.longitude, subLat, subLon);
        // Only the earth's flattening tells the two sides apart.
        EXPECT_NEAR(dl / dr, 1, 0.01) << angle;
        // A loose lower limit of 10 km per degree of scan angle. At 10 degrees a height of 830 km
        // already gives 830 * tan(10) = 146 km.
        EXPECT_GT(dl, 100 * angle / 10) << "kilometres from the track";
    }
    // From a height of 830 km the horizon is at asin(6378 / 7208), about 62 degrees, so 80 degrees
    // misses the earth. The optional is still filled, because a frame exists; the NaN inside says
    // that the look met no ground.
    const std::optional<TGroundPoint> far = orbit.LocateScanPoint(t, 80);
    ASSERT_TRUE(far.has_value());
    EXPECT_TRUE(std::isnan(far->latitude)) << "beyond the horizon: no ground point";
}

// The looks beyond the 51 samples (the edge samples a rolled scanner needs)
// are those of LookAt at the same angles, bit for bit, on the line's own
// frame; beyond the horizon they are NaN; as many are filled as asked for.
TEST(LocateScanLine, EdgeLooksAreLookAtOfTheirAngles) {
    TOrbit orbit = MeteorOrbit();
    orbit.Sampling = {30.0, 769.5};
    orbit.SelectElements(46000);
    ASSERT_TRUE(orbit.Valid);
    const double t = orbit.Satellite->EpochDateTime() + 0.1;
    // The horizon lies at about 62 degrees, so the first four angles meet the ground, -61.5 just
    // barely, and 75 does not.
    orbit.EdgeScanAngles = {-61.5, -56.0, 56.0, 60.0, 75.0};
    // One slot more than there are angles. The last holds a marker and is left out of the span, to
    // show that nothing is written past the looks asked for.
    std::array<TGroundSample, 6> edges{};
    edges[5].latitude = 7.0f;
    double altitude = 0;
    TScanLineSamples samples{};
    TVector p, v;
    TGeodetic sub;
    orbit.LocateScanLine(altitude, samples, t, p, v, sub, std::span(edges).first(5));
    const TScanFrame frame = *orbit.ScanFrameAt(t);
    for (std::size_t e = 0; e < 4; ++e) {
        const TGroundPoint g = TOrbit::LookAt(frame, orbit.EdgeScanAngles[e]);
        EXPECT_EQ(edges[e].latitude, static_cast<float>(g.latitude)) << e;
        EXPECT_EQ(edges[e].longitude, static_cast<float>(g.longitude)) << e;
        EXPECT_TRUE(std::isfinite(edges[e].latitude)) << e;
    }
    EXPECT_TRUE(std::isnan(edges[4].latitude)) << "75 degrees: beyond the horizon";
    EXPECT_EQ(edges[5].latitude, 7.0f) << "not asked for";
    // The 51 samples are as without edge looks.
    TScanLineSamples plain{};
    orbit.LocateScanLine(altitude, plain, t, p, v, sub);
    for (std::size_t k = 0; k < plain.size(); ++k)
        EXPECT_EQ(plain[k].latitude, samples[k].latitude) << k;
}

// LookAt takes the latitude of the point met in closed form; the general
// conversion of that point agrees to a millimetre.
TEST(LocateScanLine, LookAtAgreesWithTheGeneralGeodeticConversion) {
    TOrbit orbit = MeteorOrbit();
    orbit.SelectElements(46000);
    const TScanFrame frame = *orbit.ScanFrameAt(orbit.Satellite->EpochDateTime() + 0.37);
    for (double angle = -55; angle <= 55; angle += 5) {
        const double a = angle * kRad;
        // Unit direction of the look: straight down along the vertical, turned by the angle
        // towards the normal.
        TVector d = VectorAdd(VectorScale(-std::cos(a), frame.vertical),
                              VectorScale(std::sin(a), frame.normal));
        const double e2 = SecondEccentricitySquared;
        const TVector& p = frame.position;
        // The ellipsoid is x² + y² + (1 + e2) z² = R². Putting in p + t d gives q t² - 2 l t - g =
        // 0, and the minus sign picks the nearer of the two intersections. Looking straight down
        // from 7208 km above the equator: q = 1, l = 7208, the root is 6378, and t = 830 km.
        const double q = 1 + e2 * d.z * d.z;
        const double g = EarthRadiusKm * EarthRadiusKm - p.magnitude * p.magnitude - e2 * p.z * p.z;
        const double l = std::cos(a) * p.magnitude - e2 * p.z * d.z;
        const double t = l / q - std::sqrt((l * l + q * g) / (q * q));
        TVector ground = VectorAdd(p, VectorScale(t, d));
        const TGeodetic geo = GeodeticOfPosition(ground, frame.julianDate);
        // Checks the point worked out here first, so that a difference below can be laid to
        // LookAt.
        EXPECT_NEAR(geo.height, 0, 1e-6) << "on the ellipsoid, km";
        const TGroundPoint point = TOrbit::LookAt(frame, angle);
        // 1e-8 degrees of latitude are about a millimetre on the ground.
        EXPECT_NEAR(point.latitude, geo.latitude / kRad, 1e-8) << angle;
        EXPECT_NEAR(std::remainder(point.longitude - geo.longitude / kRad, 360.0), 0, 1e-8)
            << angle;
    }
}

TEST(LocateScanLine, YawSteeringTurnsTheScanAgainstTheFlight) {
    TOrbit steered = MeteorOrbit("METOP B");
    steered.SetKeplerPath(FixtureFolder().string());
    steered.SelectElements(46000);
    ASSERT_TRUE(steered.Valid);
    EXPECT_TRUE(steered.YawSteering);
    const double t = EquatorCrossing(steered, steered.Satellite->EpochDateTime(), true);
    const TScanFrame withYaw = *steered.ScanFrameAt(t);
    // The switch is read when a frame is made, so the same orbit gives both frames for one
    // instant.
    steered.YawSteering = false;
    const TScanFrame without = *steered.ScanFrameAt(t);
    // Tangent of the steering angle. At the equator v.z is near 7.4 km/s, and atan(7.4 / 115) is
    // about 3.7 degrees. The acos below cannot give a sign, hence the absolute value; the edge
    // latitudes check the direction.
    const double a = -without.velocity.z / 115;
    EXPECT_NEAR(
        std::acos(VectorDot(withYaw.normal, without.normal)), std::fabs(std::atan(a)), 1e-9);
    const TGroundPoint edgeWith = TOrbit::LookAt(withYaw, 55);
    const TGroundPoint edgeWithout = TOrbit::LookAt(without, 55);
    // From 830 km a look at 55 degrees lands some 12.8 degrees of arc from the track. Turned by
    // 3.7 degrees it moves about 0.8 degrees south, clear of the 0.5 required.
    EXPECT_LT(edgeWith.latitude, edgeWithout.latitude - 0.5)
        << "flying north, the steered edge falls behind, to the south";
}

TEST(LocateScanLine, DoesNothingWithoutAValidOrbit) {
    // No list and no history are written, so SelectElements has nothing to choose from.
    Sources s("invalid");
    TOrbit orbit(s.context);
    orbit.SetSatellite("METEOR-M2 3");
    orbit.SelectElements(46000);
    EXPECT_FALSE(orbit.Valid);
    ASSERT_EQ(s.messages.messages.size(), 1u) << "the finder's message, not quiet";
    double altitude = -1;
    TScanLineSamples samples{};
    samples[3].latitude = 7;
    TVector p{1, 2, 3, 4}, v;
    TGeodetic sub;
    orbit.LocateScanLine(altitude, samples, 46000, p, v, sub);
    EXPECT_EQ(altitude, -1);
    EXPECT_EQ(samples[3].latitude, 7);
    EXPECT_EQ(p.x, 1);
    EXPECT_FALSE(orbit.ScanFrameAt(46000).has_value());
    // Without a valid orbit the optional itself is empty, unlike a look past the horizon, which
    // returns a point of NaN.
    EXPECT_FALSE(orbit.LocateScanPoint(46000, 0).has_value());
}

// A malformed history set once reached the propagator and raised its power
// error; it is refused before, and said.
TEST(SelectElements, AMalformedHistorySetIsRefusedAndSaid) {
    // The mean motion "-1.00000000" fills its 11 columns exactly and Line2For computes a matching
    // checksum, so the sign is the one thing wrong with the line.
    Sources s("malformed");
    WriteText(s.root / "Keps" / "METEOR-M2 3.txt",
              Line1For("57166", Epoch(300)) + "\n" + Line2For("57166", "-1.00000000") + "\n");
    TOrbit orbit(s.context);
    orbit.SetKeplerFolder(s.root.string());
    orbit.SetSatellite("METEOR-M2 3");
    // The pass is at the set's own epoch, day 300, so the age limit cannot be the cause of the
    // refusal.
    EXPECT_NO_THROW(orbit.SelectElements(EncodeDate(2025, 1, 1) + 299));
    EXPECT_FALSE(orbit.Valid);
    // SelectElements passes the finder's reason on in ElementNote, so a caller can tell a refused
    // set from an absent one.
    EXPECT_NE(orbit.ElementNote.find("is refused: line 2: the mean motion is not positive"),
              std::string::npos)
        << orbit.ElementNote;
}

} // namespace
} // namespace kestrava
