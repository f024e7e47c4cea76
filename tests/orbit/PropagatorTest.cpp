// SPDX-License-Identifier: GPL-3.0-or-later
// SGP4/SDP4 against the report's tables and an independent implementation.

#include "orbit/Satellite.h"
#include "orbit/SgpTime.h"
#include "orbit/Wgs72.h"
#include "tests/orbit/OrbitTestSupport.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

namespace kestrava {
namespace {

using namespace kestrava::test;

struct TState {
    double t, x, y, z, vx, vy, vz;
};

void StateAt(TSatellite& s, double tsince, TVector& p, TVector& v) {
    if (s.DeepSpace)
        s.Sdp4(tsince, p, v);
    else
        s.Sgp4(tsince, p, v);
    StateToKilometres(p, v);
}

double PositionError(const TVector& p, const TState& e) {
    return std::hypot(p.x - e.x, p.y - e.y, p.z - e.z);
}
double VelocityError(const TVector& v, const TState& e) {
    return std::hypot(v.x - e.vx, v.y - e.vy, v.z - e.vz);
}

// The report computed in single precision: its tables print more digits than
// they hold. Tolerance 20 m and 20 mm/s.
TEST(Propagator, ReportTestCasesAgreeWithItsTables) {
    const TState sgp4[] = {
        {0, 2328.97048951, -5995.22076416, 1719.97067261, 2.91207230, -0.98341546, -7.09081703},
        {360, 2456.10705566, -6071.93853760, 1222.89727783, 2.67938992, -0.44829041, -7.22879231},
        {720, 2567.56195068, -6112.50384522, 713.96397400, 2.44024599, 0.09810869, -7.31995916},
        {1080, 2663.09078980, -6115.48229980, 196.39640427, 2.19611958, 0.65241995, -7.36282432},
        {1440, 2742.55133057, -6079.67144775, -326.38095856, 1.94850229, 1.21106251, -7.35619372},
    };
    const TState sdp4[] = {
        {0, 7473.37066650, 428.95261765, 5828.74786377, 5.10715413, 6.44468284, -0.18613096},
        {360,
         -3305.22537232,
         32410.86328125,
         -24697.17675781,
         -1.30113538,
         -1.15131518,
         -0.28333528},
        {720, 14271.28759766, 24110.46411133, -4725.76837158, -0.32050445, 2.67984074, -2.08405289},
        {1080,
         -9990.05883789,
         22717.35522461,
         -23616.89062501,
         -1.01667246,
         -2.29026759,
         0.72892364},
        {1440,
         9787.86975097,
         33753.34667969,
         -15030.81176758,
         -1.09425066,
         0.92358845,
         -1.52230928},
    };
    struct Case {
        std::string line1, line2;
        const TState* rows;
        int deep;
    } cases[] = {{kSgp4Line1, kSgp4Line2, sgp4, 0}, {kSdp4Line1, kSdp4Line2, sdp4, 1}};
    for (const Case& c : cases) {
        TSatellite s;
        s.ReadElements(c.line1, c.line2);
        ASSERT_EQ(s.DeepSpace, c.deep);
        for (int i = 0; i < 5; ++i) {
            TVector p, v;
            StateAt(s, c.rows[i].t, p, v);
            EXPECT_LT(PositionError(p, c.rows[i]), 0.020)
                << c.line1.substr(2, 5) << " t=" << c.rows[i].t;
            EXPECT_LT(VelocityError(v, c.rows[i]), 0.000020)
                << c.line1.substr(2, 5) << " t=" << c.rows[i].t;
        }
    }
}

struct TReference {
    std::map<std::string, std::pair<std::string, std::string>> sets;
    std::vector<std::pair<std::string, TState>> states;
};

TReference ReadReference() {
    TReference ref;
    std::ifstream tle(FixtureFolder() / "reference_sets.tle");
    std::string name, line1, line2;
    while (std::getline(tle, name) && std::getline(tle, line1) && std::getline(tle, line2))
        ref.sets[line1.substr(2, 5)] = {line1, line2};
    std::ifstream csv(FixtureFolder() / "reference_states.csv");
    std::string row;
    std::getline(csv, row);
    while (std::getline(csv, row)) {
        std::replace(row.begin(), row.end(), ',', ' ');
        std::istringstream in(row);
        std::string id;
        TState s{};
        in >> id >> s.t >> s.x >> s.y >> s.z >> s.vx >> s.vy >> s.vz;
        ref.states.emplace_back(id, s);
    }
    return ref;
}

// python3-sgp4 (Vallado's code of the same models) over plus and minus one
// day. Near-earth: 10 m and 1 cm/s. Deep space: that code follows a later
// reading of the report in three places (the inclination after the
// lunar-solar periodics in Lyddane's form, in the direct form and in the
// long- and short-period coefficients), worth kilometres for geostationary
// orbits; the limits below say how far each kind of orbit lies apart.
TEST(Propagator, AgreesWithAnIndependentImplementation) {
    const TReference ref = ReadReference();
    ASSERT_EQ(ref.sets.size(), 14u);
    ASSERT_GT(ref.states.size(), 300u);
    struct Limit {
        double km, kms;
        const char* why;
    };
    const std::map<std::string, Limit> deepLimits = {
        {"47719", {0.010, 1e-5, "Molniya orbit, half-day resonance"}},
        {"99001", {0.010, 1e-5, "GPS-like, no resonance"}},
        {"40732", {10.0, 1e-3, "geostationary: Lyddane's form"}},
        {"41836", {10.0, 1e-3, "geostationary: Lyddane's form"}},
        {"41866", {10.0, 1e-3, "geostationary: Lyddane's form"}},
    };
    std::map<std::string, TSatellite> satellites;
    for (const auto& [id, expected] : ref.states) {
        auto [it, added] = satellites.try_emplace(id);
        if (added) it->second.ReadElements(ref.sets.at(id).first, ref.sets.at(id).second);
        TSatellite& s = it->second;
        TVector p, v;
        StateAt(s, expected.t, p, v);
        const auto deep = deepLimits.find(id);
        ASSERT_EQ(s.DeepSpace, deep != deepLimits.end() ? 1 : 0) << id;
        const Limit limit =
            deep != deepLimits.end() ? deep->second : Limit{0.010, 1e-5, "near earth"};
        EXPECT_LT(PositionError(p, expected), limit.km)
            << id << " t=" << expected.t << ": " << limit.why;
        EXPECT_LT(VelocityError(v, expected), limit.kms)
            << id << " t=" << expected.t << ": " << limit.why;
    }
}

// The published verification cases of the widely used implementation
// (Vallado, Crawford, Hujsak and Kelso 2006), sgp4_verification.*: its states
// on each case's published time grid, and the error at which a case's
// propagation ends. Near-earth cases agree to a metre. Deep-space cases agree
// to 30 m where both follow the report; the rest lie apart by what the later
// readings of the deep-space terms (see above) are worth for each kind of
// orbit: the limits say how far and why.
TEST(Propagator, PublishedVerificationCasesAgreeAndEndInTheirErrors) {
    struct TCase {
        std::string number;
        int occurrence;
        std::string line1, line2;
    };
    std::vector<TCase> cases;
    std::map<std::string, int> seen;
    std::ifstream tle(FixtureFolder() / "verification" / "sgp4_verification.tle");
    for (std::string comment, line1, line2;
         std::getline(tle, comment) && std::getline(tle, line1) && std::getline(tle, line2);) {
        const std::string number = line1.substr(2, 5);
        cases.push_back({number, ++seen[number], line1, line2.substr(0, 69)});
    }
    ASSERT_EQ(cases.size(), 33u);
    struct TRow {
        TState state;
        int error;
    };
    std::map<std::pair<std::string, int>, std::vector<TRow>> rows;
    std::ifstream csv(FixtureFolder() / "verification" / "sgp4_verification.csv");
    std::string row;
    std::getline(csv, row);
    while (std::getline(csv, row)) {
        std::vector<std::string> f;
        std::istringstream in(row);
        for (std::string field; std::getline(in, field, ',');)
            f.push_back(field);
        ASSERT_EQ(f.size(), 10u) << row;
        TRow r{{std::stod(f[2]), 0, 0, 0, 0, 0, 0}, std::stoi(f[9])};
        if (r.error == 0)
            r.state = {std::stod(f[2]),
                       std::stod(f[3]),
                       std::stod(f[4]),
                       std::stod(f[5]),
                       std::stod(f[6]),
                       std::stod(f[7]),
                       std::stod(f[8])};
        rows[{f[0], std::stoi(f[1])}].push_back(r);
    }
    struct Limit {
        double km, kms;
        const char* why;
    };
    const Limit nearEarth{0.001, 1e-6, "near earth"};
    const Limit deep{0.030, 1e-5, "deep space"};
    const std::map<std::string, Limit> limits = {
        {"04632", {10, 1e-3, "inclined 11 degrees: Lyddane's form"}},
        {"09998", {10, 1e-3, "inclined 9 degrees: Lyddane's form, one-day resonance"}},
        {"14128", {2, 2e-4, "inclined 11 degrees: Lyddane's form"}},
        {"20413", {2000, 0.02, "inclined 12 degrees, eccentricity 0.79: Lyddane's form"}},
        {"23177", {10, 2e-3, "inclined 7 degrees: Lyddane's form"}},
        {"23333", {250, 0.03, "eccentricity 0.97, periodics with the perturbed inclination"}},
        {"24208", {1, 1e-4, "geostationary: Lyddane's form"}},
        {"25954", {30, 2e-3, "geostationary: Lyddane's form"}},
        {"26900", {25, 2e-3, "geostationary: Lyddane's form"}},
        {"28626", {10, 1e-3, "geostationary: Lyddane's form"}},
        {"33335", {10, 1e-3, "geostationary: Lyddane's form"}},
    };
    int errorCases = 0;
    for (const TCase& c : cases) {
        const auto found = rows.find({c.number, c.occurrence});
        ASSERT_NE(found, rows.end()) << c.number;
        TSatellite s;
        s.ReadElements(c.line1, c.line2);
        const auto special = limits.find(c.number);
        Limit limit = special != limits.end() ? special->second : s.DeepSpace ? deep : nearEarth;
        // 20413 again 3.5 years on, and 33333 at eccentricity 0.995 near
        // perigee: only where their propagation ends is compared.
        const bool statesCompared =
            !(c.number == "20413" && c.occurrence == 2) && c.number != "33333";
        for (const TRow& r : found->second) {
            TVector p, v;
            const TPropagationError error =
                s.DeepSpace ? s.Sdp4(r.state.t, p, v) : s.Sgp4(r.state.t, p, v);
            EXPECT_EQ(static_cast<int>(error), r.error) << c.number << " t=" << r.state.t;
            if (r.error != 0) {
                ++errorCases;
                EXPECT_EQ(&r, &found->second.back()) << "an error ends the published case";
                continue;
            }
            if (!statesCompared) continue;
            StateToKilometres(p, v);
            EXPECT_LT(PositionError(p, r.state), limit.km)
                << c.number << " t=" << r.state.t << ": " << limit.why;
            EXPECT_LT(VelocityError(v, r.state), limit.kms)
                << c.number << " t=" << r.state.t << ": " << limit.why;
        }
    }
    EXPECT_EQ(errorCases, 7) << "mean eccentricity twice, decayed three times, semi-latus "
                                "rectum and perturbed eccentricity once each";
}

TEST(Propagator, DecreasingTimesGiveTheSameStates) {
    const TReference ref = ReadReference();
    // SGP4 keeps no state; SDP4's integrator restarts from the epoch, and at
    // steps of 30 minutes or more the lunar-solar periodics are recomputed.
    for (const char* id : {"57166", "47719", "41866"}) {
        const auto& lines = ref.sets.at(id);
        std::vector<TVector> forward, backward;
        TSatellite a, b;
        a.ReadElements(lines.first, lines.second);
        b.ReadElements(lines.first, lines.second);
        for (int i = 0; i <= 100; ++i) {
            TVector p, v;
            StateAt(a, -1500 + 30.0 * i, p, v);
            forward.push_back(p);
        }
        for (int i = 100; i >= 0; --i) {
            TVector p, v;
            StateAt(b, -1500 + 30.0 * i, p, v);
            backward.push_back(p);
        }
        for (int i = 0; i <= 100; ++i) {
            EXPECT_EQ(forward[i].x, backward[100 - i].x) << id << " " << i;
            EXPECT_EQ(forward[i].z, backward[100 - i].z) << id << " " << i;
        }
    }
}

// A geosynchronous orbit inclined 10 degrees (Lyddane's form) whose node
// regresses through 0: the corrected node must stay in the revolution of the
// node it corrects, or the position jumps by (1 - cos i) 2 pi, here 3800 km.
TEST(Propagator, LyddaneNodeKeepsItsRevolution) {
    TSatellite s;
    s.ReadElements("1 41836U 16064A   25321.19239169 -.00000261  00000+0  00000+0 0  9990",
                   "2 41836  10.0000   0.0850 0001251 151.0639  22.0180  1.00269549 33081");
    ASSERT_EQ(s.DeepSpace, 1);
    TVector previous, previousVelocity;
    StateAt(s, -1440, previous, previousVelocity);
    double largestMiss = 0;
    for (double t = -1430; t <= 7 * 1440; t += 10) {
        TVector p, v;
        StateAt(s, t, p, v);
        const double missX = p.x - previous.x - (v.x + previousVelocity.x) / 2 * 600;
        const double missY = p.y - previous.y - (v.y + previousVelocity.y) / 2 * 600;
        const double missZ = p.z - previous.z - (v.z + previousVelocity.z) / 2 * 600;
        largestMiss = std::max(largestMiss, std::hypot(missX, missY, missZ));
        previous = p;
        previousVelocity = v;
    }
    EXPECT_LT(largestMiss, 1.0) << "km between steps of 10 minutes";
}

TEST(Propagator, PositionAtTheEpochIsTsinceZero) {
    TSatellite a, b;
    a.ReadElements(kMeteorLine1, kMeteorLine2);
    b.ReadElements(kMeteorLine1, kMeteorLine2);
    TVector pa, va, pb, vb;
    a.PositionAt(a.EpochJulian, pa, va);
    b.Sgp4(0, pb, vb);
    EXPECT_EQ(pa.x, pb.x);
    EXPECT_EQ(va.y, vb.y);
    EXPECT_GE(a.ArgumentOfLatitude(), 0);
    EXPECT_LT(a.ArgumentOfLatitude(), TwoPi);
    // An hour later the argument of latitude has moved on by about n * 60 min.
    a.PositionAt(a.EpochJulian + 1.0 / 24, pa, va);
    EXPECT_NEAR(
        std::remainder(a.ArgumentOfLatitude() - b.ArgumentOfLatitude() - a.MeanMotion * 60, TwoPi),
        0,
        0.01);
}

TEST(Propagator, ReadingNewElementsReinitialises) {
    TSatellite reused, fresh;
    reused.ReadElements(kSdp4Line1, kSdp4Line2);
    TVector p, v;
    reused.PositionAt(reused.EpochJulian + 1, p, v);
    reused.ReadElements(kMeteorLine1, kMeteorLine2);
    fresh.ReadElements(kMeteorLine1, kMeteorLine2);
    TVector p1, v1, p2, v2;
    reused.Sgp4(100, p1, v1);
    fresh.Sgp4(100, p2, v2);
    EXPECT_EQ(p1.x, p2.x);
    EXPECT_EQ(reused.NeedsInit, 0);
}

TEST(Propagator, EccentricityOfZerosPropagates) {
    std::string line2 = kMeteorLine2;
    line2.replace(26, 7, "0000000");
    TSatellite s;
    s.ReadElements(kMeteorLine1, line2);
    for (double t : {-1440.0, 0.0, 1440.0}) {
        TVector p, v;
        StateAt(s, t, p, v);
        EXPECT_TRUE(std::isfinite(p.magnitude) && std::isfinite(v.magnitude)) << t;
        EXPECT_NEAR(p.magnitude, 6378.135 + 830, 40)
            << "a near-circular orbit stays near its radius";
    }
}

// Mean motion (revolutions per day) of a circular orbit of this height, from
// Kepler's third law with the model's gravity constant.
std::string MeanMotionOfHeight(double km) {
    const double a = (EarthRadiusKm + km) / EarthRadiusKm;
    char text[16];
    std::snprintf(text, sizeof text, "%11.8f", kXKE / std::pow(a, 1.5) * 1440 / TwoPi);
    return text;
}

TEST(Propagator, AtmosphereParameterFollowsALowPerigee) {
    struct Row {
        double height, expectedS, tolerance;
        const char* why;
    } rows[] = {
        {400, 78, 1e-9, "above 156 km: s is 78 km"},
        // The recovered semi-major axis lies a few km below Kepler's.
        {130, 130 - 78, 5, "between 98 and 156 km: perigee - 78 km"},
        {90, 20, 1e-9, "at or below 98 km: 20 km"},
    };
    for (const Row& row : rows) {
        std::string line2 = kMeteorLine2;
        line2.replace(26, 7, "0000100");
        line2.replace(52, 11, MeanMotionOfHeight(row.height));
        TSatellite s;
        s.ReadElements(kMeteorLine1, line2);
        TVector p, v;
        s.Sgp4(10, p, v);
        EXPECT_NEAR((s.Model.s4 - 1) * EarthRadiusKm, row.expectedS, row.tolerance) << row.why;
        EXPECT_NEAR(s.Model.qoms24,
                    std::pow((120 - (s.Model.s4 - 1) * EarthRadiusKm) / EarthRadiusKm, 4),
                    1e-18);
        EXPECT_EQ(s.Model.simplified, row.height < 220) << "below 220 km drag is first order only";
        EXPECT_TRUE(std::isfinite(p.magnitude));
    }
}

// Element sets no orbit has, made from a real one: each gives the error the
// widely used implementations give for it (or, at an inclination of 180
// degrees, the state they give), never a far-off or NaN position.
TEST(Propagator, ImpossibleElementsGiveErrorsNotStates) {
    struct Row {
        int column, length;
        const char* field;
        TPropagationError expected;
        const char* why;
    } rows[] = {
        {27, 7, "9999999", TPropagationError::ElementsOutsideModel, "eccentricity 0.9999999"},
        {53,
         11,
         "99999999.00",
         TPropagationError::ElementsOutsideModel,
         "99999999 revolutions a day"},
        {53, 11, "20.00000000", TPropagationError::Decayed, "20 revolutions a day: 800 km deep"},
        {9, 8, "180.0000", TPropagationError::None, "retrograde equatorial"},
    };
    for (const Row& row : rows) {
        std::string line2 = kMeteorLine2;
        line2.replace(static_cast<std::size_t>(row.column - 1),
                      static_cast<std::size_t>(row.length),
                      row.field);
        TSatellite s;
        s.ReadElements(kMeteorLine1, line2);
        for (double t : {0.0, 100.0, 1440.0}) {
            TVector p, v;
            EXPECT_EQ(s.Sgp4(t, p, v), row.expected) << row.why << " t=" << t;
            StateToKilometres(p, v);
            if (row.expected == TPropagationError::None ||
                row.expected == TPropagationError::Decayed) {
                EXPECT_TRUE(std::isfinite(p.magnitude) && std::isfinite(v.magnitude)) << row.why;
                if (row.expected == TPropagationError::Decayed)
                    EXPECT_LT(p.magnitude, EarthRadiusKm) << row.why;
                else
                    EXPECT_NEAR(p.magnitude, EarthRadiusKm + 830, 40) << row.why;
            } else {
                EXPECT_TRUE(std::isnan(p.x) && std::isnan(v.z)) << "no state to take: " << row.why;
            }
        }
    }
    // The published values at 180 degrees (python3-sgp4), to a metre.
    std::string line2 = kMeteorLine2;
    line2.replace(8, 8, "180.0000");
    TSatellite s;
    s.ReadElements(kMeteorLine1, line2);
    TVector p, v;
    s.Sgp4(1440, p, v);
    StateToKilometres(p, v);
    EXPECT_NEAR(p.x, -7135.356, 0.001);
    EXPECT_NEAR(p.y, -883.842, 0.001);
    EXPECT_NEAR(p.z, 0, 0.001);

    // A perigee inside the earth: the state above ground, "decayed" below it.
    line2 = kMeteorLine2;
    line2.replace(26, 7, "2000000");
    s.ReadElements(kMeteorLine1, line2);
    int decayed = 0, above = 0;
    for (double t = 0; t < 110; t += 1) {
        const TPropagationError error = s.Sgp4(t, p, v);
        ASSERT_TRUE(error == TPropagationError::None || error == TPropagationError::Decayed) << t;
        StateToKilometres(p, v);
        EXPECT_EQ(error == TPropagationError::Decayed, p.magnitude < EarthRadiusKm) << t;
        ++(error == TPropagationError::Decayed ? decayed : above);
    }
    EXPECT_GT(decayed, 5);
    EXPECT_GT(above, 50);
}

// A time of 1e300 minutes used to keep the resonance integrator stepping
// for ever; a century from the epoch is the limit for every orbit.
TEST(Propagator, TimeFarFromTheEpochIsAnErrorNotALongLoop) {
    const TReference ref = ReadReference();
    const double limit = kLongestPropagationDays * MinutesPerDay;
    for (const char* id : {"57166", "47719", "41866", "99001"}) {
        const auto& lines = ref.sets.at(id);
        TSatellite s;
        s.ReadElements(lines.first, lines.second);
        for (double t : {1e300, -1e300, std::nan(""), std::nextafter(limit, 1e300), -limit * 2}) {
            TVector p, v;
            EXPECT_EQ(s.DeepSpace ? s.Sdp4(t, p, v) : s.Sgp4(t, p, v),
                      TPropagationError::TimeOutOfRange)
                << id << " t=" << t;
            EXPECT_TRUE(std::isnan(p.x)) << id;
        }
        TVector p, v;
        EXPECT_EQ(s.PositionAt(s.EpochJulian + 1e300, p, v), TPropagationError::TimeOutOfRange);
        // Up to the limit the model answers (it may call the orbit decayed).
        const TPropagationError far = s.DeepSpace ? s.Sdp4(limit, p, v) : s.Sgp4(limit, p, v);
        EXPECT_NE(far, TPropagationError::TimeOutOfRange) << id;
        const TPropagationError near = s.DeepSpace ? s.Sdp4(60, p, v) : s.Sgp4(60, p, v);
        EXPECT_EQ(near, TPropagationError::None) << id << ": the far call leaves no trace";
    }
}

// Each deep-space state is the same whatever was asked before it: the
// lunar-solar periodics used to be kept for 30 minutes, so that one set's
// state moved by tens of km when the order of the times changed.
TEST(Propagator, DeepSpaceStateDoesNotDependOnOtherTimesAsked) {
    const TReference ref = ReadReference();
    const std::vector<double> times = {0, 10, 25, 29.5, 700, 705, 1500, 1510, -300, -290, -5, 12.5};
    for (const char* id : {"47719", "40732", "41836", "41866", "99001"}) {
        const auto& lines = ref.sets.at(id);
        std::vector<TVector> alone;
        for (double t : times) {
            TSatellite fresh;
            fresh.ReadElements(lines.first, lines.second);
            TVector p, v;
            ASSERT_EQ(fresh.Sdp4(t, p, v), TPropagationError::None) << id;
            alone.push_back(p);
        }
        std::vector<std::size_t> order(times.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        for (int round = 0; round < 4; ++round) {
            std::rotate(order.begin(), order.begin() + 5, order.end());
            if (round % 2) std::reverse(order.begin(), order.end());
            TSatellite s;
            s.ReadElements(lines.first, lines.second);
            for (std::size_t i : order) {
                TVector p, v;
                s.Sdp4(times[i], p, v);
                EXPECT_EQ(p.x, alone[i].x) << id << " t=" << times[i];
                EXPECT_EQ(p.y, alone[i].y) << id << " t=" << times[i];
                EXPECT_EQ(p.z, alone[i].z) << id << " t=" << times[i];
            }
        }
    }
}

} // namespace
} // namespace kestrava
