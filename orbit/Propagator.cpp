// SPDX-License-Identifier: GPL-3.0-or-later
// SGP4 and SDP4 of Spacetrack Report No. 3 (Hoots and Roehrich, 1980), in
// double precision, with two changes: the C3 drag term is kept for every
// eccentricity (an eccentricity of 0 is read as 1e-10), and the sidereal angle
// at epoch is the IAU 1982 one. Variable names follow the report, lower-cased.
//
// Readings of the report chosen here:
// - Kepler's equation: Newton steps from U, at most 10, stopping when a step
//   is 1e-6 rad or less; the last iterate is kept with its own sine and
//   cosine, where the report keeps those of the iterate before it (up to
//   1e-6 rad off, some metres).
// - Lunar-solar periodics are evaluated at every call. The report reuses them
//   for 30 minutes after their last evaluation, which made a state depend on
//   the times asked for before it (tens of km for some orbits).
// - Elements that the models cannot carry are reported as the widely used
//   implementations report them (TPropagationError), not propagated into
//   NaN or far-off positions; and so are times more than a century from the
//   epoch, which would also keep the resonance integrator stepping for long.
//   The term with 1 + cos i in its divisor (the long-period coefficient of
//   the mean longitude) uses 1.5e-12 for a smaller divisor, so that a
//   retrograde equatorial orbit propagates (the same reading as theirs).
// - The node of the Lyddane form (inclinations below 0.2 rad) is taken in the
//   revolution of the node it corrects; the report's ACTAN folds it into
//   [0, 2pi), which moves the position when the node leaves that range.
// - The resonance integrator restarts from the epoch when the time changes
//   sign or comes closer to the epoch than the integrator's time.

#include "orbit/Satellite.h"
#include "orbit/SgpTime.h"
#include "orbit/Wgs72.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrava {

namespace {

// The report's ACTAN: the angle of (cosx, sinx) in [0, 2pi), 0 for (0, 0).
double Actan(double sinx, double cosx) {
    if (sinx == 0 && cosx == 0) return 0;
    double angle = std::atan2(sinx, cosx);
    if (angle < 0) angle += TwoPi;
    return angle;
}

// The report's FMOD2P: x folded into [0, 2pi).
double Fmod2p(double x) {
    double turns = x * (1 / TwoPi);
    // Whole turns below x (floor) without a library call; huge x as they are.
    if (std::fabs(turns) < 4e18) {
        const double whole = static_cast<double>(static_cast<long long>(turns));
        turns = whole > turns ? whole - 1 : whole;
    } else {
        turns = std::floor(turns);
    }
    double folded = x - TwoPi * turns;
    if (folded >= TwoPi) folded -= TwoPi;
    return folded;
}

// sin x and cos x together, as std::sin and std::cos to within 2 ulp, in a
// third of the time of the library's sincos on the machines we run on: the
// propagator spends most of its time here. x is reduced by multiples of pi/2
// (pi/2 split in three parts of 33, 33 and 53 bits, so that k times each of
// the first two is exact for |k| < 2^20), then Taylor series to x^15 and x^16,
// whose truncation error on [-pi/4, pi/4] is below 5e-17. Beyond 1.6e6 rad
// the library is used.
inline void SinCos(double x, double& sinx, double& cosx) {
    constexpr double kTwoOverPi = 0.6366197723675814;
    constexpr double kPio2a = 1.5707963267341256;
    constexpr double kPio2b = 6.077100506303966e-11;
    constexpr double kPio2c = 2.0222662487959506e-21;
    if (!(std::fabs(x) < 1.6e6)) {
        sinx = std::sin(x);
        cosx = std::cos(x);
        return;
    }
    // Nearest multiple, halves away from zero (no library call for rounding).
    const auto quadrant = static_cast<long long>(x * kTwoOverPi + (x < 0 ? -0.5 : 0.5));
    const double k = static_cast<double>(quadrant);
    const double r = ((x - k * kPio2a) - k * kPio2b) - k * kPio2c;
    const double r2 = r * r;
    const double s =
        r + r * r2 *
                (-1.0 / 6 +
                 r2 * (1.0 / 120 +
                       r2 * (-1.0 / 5040 +
                             r2 * (1.0 / 362880 +
                                   r2 * (-1.0 / 39916800 +
                                         r2 * (1.0 / 6227020800 + r2 * (-1.0 / 1307674368000)))))));
    const double c =
        1 + r2 * (-0.5 +
                  r2 * (1.0 / 24 + r2 * (-1.0 / 720 +
                                         r2 * (1.0 / 40320 +
                                               r2 * (-1.0 / 3628800 +
                                                     r2 * (1.0 / 479001600 +
                                                           r2 * (-1.0 / 87178291200 +
                                                                 r2 * (1.0 / 20922789888000))))))));
    switch (quadrant & 3) {
    case 0:
        sinx = s;
        cosx = c;
        break;
    case 1:
        sinx = c;
        cosx = -s;
        break;
    case 2:
        sinx = -s;
        cosx = -c;
        break;
    default:
        sinx = -c;
        cosx = s;
        break;
    }
}

// sin and cos of x + delta from those of x. Small steps (the corrections of
// the time-dependent part are mostly below 1e-2 rad) turn the pair by a
// series that is exact to double precision (error below delta^7 / 5040),
// which saves evaluating sine and cosine again; larger ones evaluate them.
inline void SinCosShifted(double x, double delta, double& sinx, double& cosx) {
    if (std::fabs(delta) < 1e-2) {
        const double d2 = delta * delta;
        const double sinDelta = delta * (1 - d2 / 6 * (1 - d2 / 20));
        const double cosDelta = 1 - d2 / 2 * (1 - d2 / 12 * (1 - d2 / 30));
        const double s = sinx * cosDelta + cosx * sinDelta;
        cosx = cosx * cosDelta - sinx * sinDelta;
        sinx = s;
    } else {
        SinCos(x + delta, sinx, cosx);
    }
}

// Mean motion and semi-major axis with the first-order J2 correction
// removed (the report's XNODP, AODP), and the quantities of that step.
struct TRecovered {
    double cosio, theta2, x3thm1, eosq, betao2, betao, xnodp, aodp;
    // The first-order correction is too large for the series: an eccentricity
    // near 1 or a mean motion far beyond any orbit's.
    bool outsideModel;
};

TRecovered Recover(const TSatellite& s) {
    TRecovered r;
    const double a1 = Power(kXKE / s.MeanMotion, kTOTHRD);
    r.cosio = std::cos(s.Inclination);
    r.theta2 = r.cosio * r.cosio;
    r.x3thm1 = 3 * r.theta2 - 1;
    r.eosq = s.Eccentricity * s.Eccentricity;
    r.betao2 = 1 - r.eosq;
    r.betao = std::sqrt(r.betao2);
    const double del1 = kOnePointFiveCK2 * r.x3thm1 / (a1 * a1 * r.betao * r.betao2);
    const double ao = a1 * (1 - del1 * (0.5 * kTOTHRD + del1 * (1 + 134.0 / 81.0 * del1)));
    const double delo = kOnePointFiveCK2 * r.x3thm1 / (ao * ao * r.betao * r.betao2);
    r.xnodp = s.MeanMotion / (1 + delo);
    r.aodp = ao / (1 - delo);
    r.outsideModel = !(std::fabs(del1) < 1) || !(r.aodp > 0) || !std::isfinite(r.aodp);
    return r;
}

// Drag and gravity coefficients shared by both models. Returns the values the
// deep-space initialisation needs besides the state.
void InitCommon(const TSatellite& s, TPropagatorState& m, const TRecovered& r) {
    const double eo = s.Eccentricity;
    m.xnodp = r.xnodp;
    m.aodp = r.aodp;
    m.outsideModel = r.outsideModel;
    m.cosio = r.cosio;
    m.theta2 = r.theta2;
    m.x3thm1 = r.x3thm1;
    m.eosq = r.eosq;
    m.betao2 = r.betao2;
    m.betao = r.betao;

    // Perigee below 156 km: the atmosphere parameter s follows it down to 20 km.
    m.s4 = kS;
    m.qoms24 = kQOMS2T;
    const double perigee = (r.aodp * (1 - eo) - kAE) * kXKMPER;
    if (perigee < kPerigeeAtmosphereKm) {
        double s4 = perigee - 78;
        if (perigee <= kPerigeeFloorKm) s4 = 20;
        const double q = (120 - s4) * kAE / kXKMPER;
        m.qoms24 = q * q * q * q;
        m.s4 = s4 / kXKMPER + kAE;
    }
    const double pinvsq = 1 / (r.aodp * r.aodp * r.betao2 * r.betao2);
    const double tsi = 1 / (r.aodp - m.s4);
    m.eta = r.aodp * eo * tsi;
    const double etasq = m.eta * m.eta;
    const double eeta = eo * m.eta;
    const double psisq = std::fabs(1 - etasq);
    const double coef = m.qoms24 * tsi * tsi * tsi * tsi;
    const double coef1 = coef / std::pow(psisq, 3.5);
    const double c2 = coef1 * r.xnodp *
                      (r.aodp * (1 + 1.5 * etasq + eeta * (4 + etasq)) +
                       kThreeQuarterCK2 * tsi / psisq * r.x3thm1 * (8 + 3 * etasq * (8 + etasq)));
    m.c1 = s.BStar * c2;
    m.sinio = std::sin(s.Inclination);
    m.x1mth2 = 1 - r.theta2;
    m.c4 = 2 * r.xnodp * coef1 * r.aodp * r.betao2 *
           (m.eta * (2 + 0.5 * etasq) + eo * (0.5 + 2 * etasq) -
            kTwoCK2 * tsi / (r.aodp * psisq) *
                (-3 * r.x3thm1 * (1 - 2 * eeta + etasq * (1.5 - 0.5 * eeta)) +
                 0.75 * m.x1mth2 * (2 * etasq - eeta * (1 + etasq)) *
                     std::cos(2 * s.ArgumentOfPerigee)));
    m.c5 = 2 * coef1 * r.aodp * r.betao2 * (1 + 2.75 * (etasq + eeta) + eeta * etasq);
    const double theta4 = r.theta2 * r.theta2;
    const double temp1 = kThreeCK2 * pinvsq * r.xnodp;
    const double temp2 = temp1 * kCK2 * pinvsq;
    const double temp3 = kOnePointTwoFiveCK4 * pinvsq * pinvsq * r.xnodp;
    m.xmdot = r.xnodp + 0.5 * temp1 * r.betao * r.x3thm1 +
              0.0625 * temp2 * r.betao * (13 - 78 * r.theta2 + 137 * theta4);
    const double x1m5th = 1 - 5 * r.theta2;
    m.omgdot = -0.5 * temp1 * x1m5th + 0.0625 * temp2 * (7 - 114 * r.theta2 + 395 * theta4) +
               temp3 * (3 - 36 * r.theta2 + 49 * theta4);
    const double xhdot1 = -temp1 * r.cosio;
    m.xnodot =
        xhdot1 + (0.5 * temp2 * (4 - 19 * r.theta2) + 2 * temp3 * (3 - 7 * r.theta2)) * r.cosio;
    // C3 for every eccentricity (an eccentricity of 0 is stored as 1e-10).
    const double c3 = coef * tsi * kA3OverK2 * r.xnodp * kAE * m.sinio / eo;
    m.omgcof = s.BStar * c3 * std::cos(s.ArgumentOfPerigee);
    m.xmcof = -kTOTHRD * coef * s.BStar * kAE / eeta;
    m.xnodcf = 3.5 * r.betao2 * xhdot1 * m.c1;
    m.t2cof = 1.5 * m.c1;
    // 1 + cos i vanishes for a retrograde equatorial orbit.
    const double onePlusCosio = std::fabs(1 + r.cosio) > 1.5e-12 ? 1 + r.cosio : 1.5e-12;
    m.xlcof = 0.125 * kA3OverK2 * m.sinio * (3 + 5 * r.cosio) / onePlusCosio;
    m.aycof = 0.25 * kA3OverK2 * m.sinio;
    const double delm = 1 + m.eta * std::cos(s.MeanAnomaly);
    m.delmo = delm * delm * delm;
    m.sinmo = std::sin(s.MeanAnomaly);
    m.x7thm1 = 7 * r.theta2 - 1;

    m.d2 = m.d3 = m.d4 = m.t3cof = m.t4cof = m.t5cof = 0;
    if (!m.simplified) {
        const double c1sq = m.c1 * m.c1;
        m.d2 = 4 * r.aodp * tsi * c1sq;
        const double temp = m.d2 * tsi * m.c1 / 3;
        m.d3 = (17 * r.aodp + m.s4) * temp;
        m.d4 = 0.5 * temp * r.aodp * tsi * (221 * r.aodp + 31 * m.s4) * m.c1;
        m.t3cof = m.d2 + 2 * c1sq;
        m.t4cof = 0.25 * (3 * m.d3 + m.c1 * (12 * m.d2 + 10 * c1sq));
        m.t5cof =
            0.2 * (3 * m.d4 + 12 * m.c1 * m.d3 + 6 * m.d2 * m.d2 + 15 * c1sq * (2 * m.d2 + c1sq));
    }
}

// Long-period periodics, Kepler's equation, short-period periodics and the
// state vector: the part both models share. The caller passes the sines and
// cosines it has at hand: of omega, of the mean argument xl - xnode and of
// xinc, the inclination after any deep-space terms. The short-period terms
// use the epoch's sinio and cosio. Gives sin and cos of the corrected
// argument of latitude; returns SemiLatusRectum (state not computed),
// Decayed (state computed), NotFinite or None.
inline TPropagationError FinishState(const TPropagatorState& m,
                                     double a,
                                     double e,
                                     double sinOmega,
                                     double cosOmega,
                                     double xl,
                                     double xnode,
                                     double sinArgument,
                                     double cosArgument,
                                     double xinc,
                                     double sinXinc,
                                     double cosXinc,
                                     TVector& position,
                                     TVector& velocity,
                                     double& sinUk,
                                     double& cosUk) {
    const double beta2 = 1 - e * e;
    const double sqrtA = std::sqrt(a);
    // 1 / (a beta^2) and ke / a^1.5 from one division.
    const double a15 = a * sqrtA;
    const double inverse = 1 / (a15 * a * beta2);
    const double xn = kXKE * inverse * a * beta2;

    // Long-period periodics.
    const double axn = e * cosOmega;
    const double temp = inverse * a15;
    const double xll = temp * m.xlcof * axn;
    const double aynl = temp * m.aycof;
    const double ayn = e * sinOmega + aynl;

    // Kepler's equation for E + omega, from U = xl + xll - xnode.
    const double argument = xl - xnode;
    const double capu = Fmod2p(argument + xll);
    double epw = capu;
    double sinepw = sinArgument;
    double cosepw = cosArgument;
    SinCosShifted(argument, xll, sinepw, cosepw);
    for (int step = 0; step < kKeplerMaxSteps; ++step) {
        double delta =
            (capu - ayn * cosepw + axn * sinepw - epw) / (1 - axn * cosepw - ayn * sinepw);
        // Newton's step overshoots near perigee of a very eccentric orbit.
        delta = std::clamp(delta, -kKeplerLargestStep, kKeplerLargestStep);
        // The last iterate is kept, with its own sine and cosine.
        SinCosShifted(epw, delta, sinepw, cosepw);
        epw += delta;
        if (std::fabs(delta) <= kE6A) break;
    }

    // Short-period preliminary quantities.
    const double ecose = axn * cosepw + ayn * sinepw;
    const double esine = axn * sinepw - ayn * cosepw;
    const double elsq = axn * axn + ayn * ayn;
    const double temp0 = 1 - elsq;
    const double pl = a * temp0;
    if (!(pl >= 0)) return TPropagationError::SemiLatusRectum;
    const double r = a * (1 - ecose);
    const double betal = std::sqrt(temp0);
    // 1 / r, 1 / pl and 1 / (1 + betal) from one division.
    const double onePlusBetal = 1 + betal;
    const double inverse3 = 1 / (r * pl * onePlusBetal);
    const double invR = inverse3 * pl * onePlusBetal;
    const double invPl = inverse3 * r * onePlusBetal;
    const double temp3 = inverse3 * r * pl;
    const double rdot = kXKE * sqrtA * esine * invR;
    const double rfdot = kXKE * std::sqrt(pl) * invR;
    const double aOverR = a * invR;
    // cos u and sin u: a unit vector, the angle u itself is not needed.
    double cosu = aOverR * (cosepw - axn + ayn * esine * temp3);
    double sinu = aOverR * (sinepw - ayn - axn * esine * temp3);
    const double sin2u = 2 * sinu * cosu;
    const double cos2u = 2 * cosu * cosu - 1;
    const double temp1 = kCK2 * invPl;
    const double temp2 = temp1 * invPl;

    // Short-period periodics.
    const double rk = r * (1 - 1.5 * temp2 * betal * m.x3thm1) + 0.5 * temp1 * m.x1mth2 * cos2u;
    const double du = -0.25 * temp2 * m.x7thm1 * sin2u;
    const double xnodek = xnode + 1.5 * temp2 * m.cosio * sin2u;
    const double dinc = 1.5 * temp2 * m.cosio * m.sinio * cos2u;
    const double rdotk = rdot - xn * temp1 * m.x1mth2 * sin2u;
    const double rfdotk = rfdot + xn * temp1 * (m.x1mth2 * cos2u + 1.5 * m.x3thm1);

    // Orientation vectors.
    if (std::fabs(du) < 1e-2) {
        SinCosShifted(0, du, sinu, cosu);
    } else {
        SinCos(std::atan2(sinu, cosu) + du, sinu, cosu);
    }
    const double sinuk = sinu;
    const double cosuk = cosu;
    double sinik = sinXinc;
    double cosik = cosXinc;
    SinCosShifted(xinc, dinc, sinik, cosik);
    double sinnok, cosnok;
    SinCos(xnodek, sinnok, cosnok);
    const double xmx = -sinnok * cosik;
    const double xmy = cosnok * cosik;
    const double ux = xmx * sinuk + cosnok * cosuk;
    const double uy = xmy * sinuk + sinnok * cosuk;
    const double uz = sinik * sinuk;
    const double vx = xmx * cosuk - cosnok * sinuk;
    const double vy = xmy * cosuk - sinnok * sinuk;
    const double vz = sinik * cosuk;

    position.x = rk * ux;
    position.y = rk * uy;
    position.z = rk * uz;
    velocity.x = rdotk * ux + rfdotk * vx;
    velocity.y = rdotk * uy + rfdotk * vy;
    velocity.z = rdotk * uz + rfdotk * vz;
    position.magnitude =
        std::sqrt(position.x * position.x + position.y * position.y + position.z * position.z);
    velocity.magnitude =
        std::sqrt(velocity.x * velocity.x + velocity.y * velocity.y + velocity.z * velocity.z);
    sinUk = sinuk;
    cosUk = cosuk;
    if (!std::isfinite(position.magnitude) || !std::isfinite(velocity.magnitude))
        return TPropagationError::NotFinite;
    return rk < kAE ? TPropagationError::Decayed : TPropagationError::None;
}

// Position and velocity that no one can take for a state.
void ClearState(TVector& position, TVector& velocity) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    position = {nan, nan, nan, nan};
    velocity = {nan, nan, nan, nan};
}

bool TimeInRange(double tsince) {
    return std::fabs(tsince) <= kLongestPropagationDays * kXMNPDA;
}

// Mean eccentricity after drag: the implementations' range, which lets a
// near-circular orbit dip slightly below 0 (it is then taken as 1e-6, as
// theirs take it: a negative eccentricity would turn the perigee round).
bool MeanEccentricityInRange(double& e) {
    if (!(e < 1 && e >= -0.001)) return false;
    if (e < 1e-6) e = 1e-6;
    return true;
}

} // namespace

// --- Deep-space routine --------------------------------------------------

namespace {

// Lunar-solar constants of the report: solar and lunar mean motions (rad/min),
// perturbation coefficients, eccentricities; the sun's orbit orientation.
constexpr double kZNS = 1.19459e-5, kC1SS = 2.9864797e-6, kZES = 0.01675;
constexpr double kZNL = 1.5835218e-4, kC1L = 4.7968065e-7, kZEL = 0.05490;
constexpr double kZCOSIS = 0.91744867, kZSINIS = 0.39785416, kZSINGS = -0.98088458;
constexpr double kZCOSGS = 0.1945905;
// Resonance coefficients and phases.
constexpr double kQ22 = 1.7891679e-6, kQ31 = 2.1460748e-6, kQ33 = 2.2123015e-7;
constexpr double kG22 = 5.7686396, kG32 = 0.95240898, kG44 = 1.8014998, kG52 = 1.0508330;
constexpr double kG54 = 4.4108898;
constexpr double kROOT22 = 1.7891679e-6, kROOT32 = 3.7393792e-7, kROOT44 = 7.3636953e-9;
constexpr double kROOT52 = 1.1428639e-7, kROOT54 = 2.1765803e-9;
// Earth rotation, rad/min.
constexpr double kTHDT = 4.3752691e-3;
// Integrator steps (minutes) and half the squared step.
constexpr double kSTEPP = 720.0, kSTEPN = -720.0, kSTEP2 = 259200.0;

struct TLunarSolarTerms {
    double se, si, sl, sgh, sh;                               // secular
    double e2, e3, i2, i3, l2, l3, l4, gh2, gh3, gh4, h2, h3; // periodic
};

TLunarSolarTerms ThirdBodyTerms(double zcosg,
                                double zsing,
                                double zcosi,
                                double zsini,
                                double zcosh,
                                double zsinh,
                                double cc,
                                double zn,
                                double ze,
                                const TDeepInitInput& in,
                                double eq,
                                double xnoi,
                                double xqncl) {
    const double a1 = zcosg * zcosh + zsing * zcosi * zsinh;
    const double a3 = -zsing * zcosh + zcosg * zcosi * zsinh;
    const double a7 = -zcosg * zsinh + zsing * zcosi * zcosh;
    const double a8 = zsing * zsini;
    const double a9 = zsing * zsinh + zcosg * zcosi * zcosh;
    const double a10 = zcosg * zsini;
    const double a2 = in.cosiq * a7 + in.siniq * a8;
    const double a4 = in.cosiq * a9 + in.siniq * a10;
    const double a5 = -in.siniq * a7 + in.cosiq * a8;
    const double a6 = -in.siniq * a9 + in.cosiq * a10;

    const double x1 = a1 * in.cosomo + a2 * in.sinomo;
    const double x2 = a3 * in.cosomo + a4 * in.sinomo;
    const double x3 = -a1 * in.sinomo + a2 * in.cosomo;
    const double x4 = -a3 * in.sinomo + a4 * in.cosomo;
    const double x5 = a5 * in.sinomo;
    const double x6 = a6 * in.sinomo;
    const double x7 = a5 * in.cosomo;
    const double x8 = a6 * in.cosomo;

    const double eqsq = in.eqsq;
    const double z31 = 12 * x1 * x1 - 3 * x3 * x3;
    const double z32 = 24 * x1 * x2 - 6 * x3 * x4;
    const double z33 = 12 * x2 * x2 - 3 * x4 * x4;
    double z1 = 3 * (a1 * a1 + a2 * a2) + z31 * eqsq;
    double z2 = 6 * (a1 * a3 + a2 * a4) + z32 * eqsq;
    double z3 = 3 * (a3 * a3 + a4 * a4) + z33 * eqsq;
    const double z11 = -6 * a1 * a5 + eqsq * (-24 * x1 * x7 - 6 * x3 * x5);
    const double z12 =
        -6 * (a1 * a6 + a3 * a5) + eqsq * (-24 * (x2 * x7 + x1 * x8) - 6 * (x3 * x6 + x4 * x5));
    const double z13 = -6 * a3 * a6 + eqsq * (-24 * x2 * x8 - 6 * x4 * x6);
    const double z21 = 6 * a2 * a5 + eqsq * (24 * x1 * x5 - 6 * x3 * x7);
    const double z22 =
        6 * (a4 * a5 + a2 * a6) + eqsq * (24 * (x2 * x5 + x1 * x6) - 6 * (x4 * x7 + x3 * x8));
    const double z23 = 6 * a4 * a6 + eqsq * (24 * x2 * x6 - 6 * x4 * x8);
    z1 = z1 + z1 + in.bsq * z31;
    z2 = z2 + z2 + in.bsq * z32;
    z3 = z3 + z3 + in.bsq * z33;
    const double s3 = cc * xnoi;
    const double s2 = -0.5 * s3 / in.rteqsq;
    const double s4 = s3 * in.rteqsq;
    const double s1 = -15 * eq * s4;
    const double s5 = x1 * x3 + x2 * x4;
    const double s6 = x2 * x3 + x1 * x4;
    const double s7 = x2 * x4 - x1 * x3;

    TLunarSolarTerms t;
    t.se = s1 * zn * s5;
    t.si = s2 * zn * (z11 + z13);
    t.sl = -zn * s3 * (z1 + z3 - 14 - 6 * eqsq);
    t.sgh = s4 * zn * (z31 + z33 - 6);
    t.sh = -zn * s2 * (z21 + z23);
    // Node terms off within 3 degrees of an equatorial orbit (the report
    // names prograde ones; sh / sin i has no meaning for retrograde ones either).
    if (xqncl < 5.2359877e-2 || xqncl > Pi - 5.2359877e-2) t.sh = 0;
    t.e2 = 2 * s1 * s6;
    t.e3 = 2 * s1 * s7;
    t.i2 = 2 * s2 * z12;
    t.i3 = 2 * s2 * (z13 - z11);
    t.l2 = -2 * s3 * z2;
    t.l3 = -2 * s3 * (z3 - z1);
    t.l4 = -2 * s3 * (-21 - 9 * eqsq) * ze;
    t.gh2 = 2 * s4 * z32;
    t.gh3 = 2 * s4 * (z33 - z31);
    t.gh4 = -18 * s4 * ze;
    t.h2 = -2 * s2 * z22;
    t.h3 = -2 * s2 * (z23 - z21);
    return t;
}

// sh / sin i, 0 when the node terms are off (also at an inclination of 0).
double NodeRate(double sh, double siniq) {
    return sh == 0 ? 0 : sh / siniq;
}

// Rates of the resonant mean motion and mean longitude at the integrator's state.
struct TResonanceRates {
    double xndot, xnddt, xldot;
};

TResonanceRates ResonanceRates(const TDeepSpaceState& d) {
    TResonanceRates r;
    if (d.resonance == 1) {
        r.xndot = d.del1 * std::sin(d.xli - d.fasx2) + d.del2 * std::sin(2 * (d.xli - d.fasx4)) +
                  d.del3 * std::sin(3 * (d.xli - d.fasx6));
        r.xnddt = d.del1 * std::cos(d.xli - d.fasx2) +
                  2 * d.del2 * std::cos(2 * (d.xli - d.fasx4)) +
                  3 * d.del3 * std::cos(3 * (d.xli - d.fasx6));
    } else {
        const double xomi = d.omegaq + d.omgdt * d.atime;
        const double x2omi = xomi + xomi;
        const double x2li = d.xli + d.xli;
        r.xndot =
            d.d2201 * std::sin(x2omi + d.xli - kG22) + d.d2211 * std::sin(d.xli - kG22) +
            d.d3210 * std::sin(xomi + d.xli - kG32) + d.d3222 * std::sin(-xomi + d.xli - kG32) +
            d.d4410 * std::sin(x2omi + x2li - kG44) + d.d4422 * std::sin(x2li - kG44) +
            d.d5220 * std::sin(xomi + d.xli - kG52) + d.d5232 * std::sin(-xomi + d.xli - kG52) +
            d.d5421 * std::sin(xomi + x2li - kG54) + d.d5433 * std::sin(-xomi + x2li - kG54);
        r.xnddt =
            d.d2201 * std::cos(x2omi + d.xli - kG22) + d.d2211 * std::cos(d.xli - kG22) +
            d.d3210 * std::cos(xomi + d.xli - kG32) + d.d3222 * std::cos(-xomi + d.xli - kG32) +
            d.d5220 * std::cos(xomi + d.xli - kG52) + d.d5232 * std::cos(-xomi + d.xli - kG52) +
            2 * (d.d4410 * std::cos(x2omi + x2li - kG44) + d.d4422 * std::cos(x2li - kG44) +
                 d.d5421 * std::cos(xomi + x2li - kG54) + d.d5433 * std::cos(-xomi + x2li - kG54));
    }
    r.xldot = d.xni + d.xfact;
    r.xnddt *= r.xldot;
    return r;
}

} // namespace

void DeepInit(TDeepSpaceState& d, const TDeepInitInput& in) {
    d = TDeepSpaceState{};
    double ds50 = 0;
    d.thgr = SiderealAngleAtEpoch(in.epochYyddd, ds50);
    const double eq = in.eo;
    d.eo = in.eo;
    d.xincl = in.xincl;
    d.siniq = in.siniq;
    d.cosiq = in.cosiq;
    d.omgdt = in.omgdt;
    d.xnq = in.xnodp;
    const double aqnv = 1 / in.ao;
    d.xqncl = in.xincl;
    const double xmao = in.xmo;
    const double xpidot = in.omgdt + in.xnodot;
    const double sinq = std::sin(in.xnodeo);
    const double cosq = std::cos(in.xnodeo);
    d.omegaq = in.omegao;

    // Lunar and solar terms of the day of epoch (days from 1900 January 0.5).
    d.day = ds50 + 18261.5;
    const double xnodce = 4.5236020 - 9.2422029e-4 * d.day;
    const double stem = std::sin(xnodce);
    const double ctem = std::cos(xnodce);
    const double zcosil = 0.91375164 - 0.03568096 * ctem;
    const double zsinil = std::sqrt(1 - zcosil * zcosil);
    const double zsinhl = 0.089683511 * stem / zsinil;
    const double zcoshl = std::sqrt(1 - zsinhl * zsinhl);
    const double c = 4.7199672 + 0.22997150 * d.day;
    const double gam = 5.8351514 + 0.0019443680 * d.day;
    d.zmol = Fmod2p(c - gam);
    double zx = 0.39785416 * stem / zsinil;
    const double zy = zcoshl * ctem + 0.91744867 * zsinhl * stem;
    zx = Actan(zx, zy);
    zx = gam + zx - xnodce;
    const double zcosgl = std::cos(zx);
    const double zsingl = std::sin(zx);
    d.zmos = Fmod2p(6.2565837 + 0.017201977 * d.day);

    const double xnoi = 1 / d.xnq;
    const TLunarSolarTerms sun = ThirdBodyTerms(
        kZCOSGS, kZSINGS, kZCOSIS, kZSINIS, cosq, sinq, kC1SS, kZNS, kZES, in, eq, xnoi, d.xqncl);
    const TLunarSolarTerms moon = ThirdBodyTerms(zcosgl,
                                                 zsingl,
                                                 zcosil,
                                                 zsinil,
                                                 zcoshl * cosq + zsinhl * sinq,
                                                 sinq * zcoshl - cosq * zsinhl,
                                                 kC1L,
                                                 kZNL,
                                                 kZEL,
                                                 in,
                                                 eq,
                                                 xnoi,
                                                 d.xqncl);
    d.se2 = sun.e2, d.se3 = sun.e3, d.si2 = sun.i2, d.si3 = sun.i3;
    d.sl2 = sun.l2, d.sl3 = sun.l3, d.sl4 = sun.l4;
    d.sgh2 = sun.gh2, d.sgh3 = sun.gh3, d.sgh4 = sun.gh4, d.sh2 = sun.h2, d.sh3 = sun.h3;
    d.ee2 = moon.e2, d.e3 = moon.e3, d.xi2 = moon.i2, d.xi3 = moon.i3;
    d.xl2 = moon.l2, d.xl3 = moon.l3, d.xl4 = moon.l4;
    d.xgh2 = moon.gh2, d.xgh3 = moon.gh3, d.xgh4 = moon.gh4, d.xh2 = moon.h2, d.xh3 = moon.h3;
    const double sunNode = NodeRate(sun.sh, in.siniq);
    const double moonNode = NodeRate(moon.sh, in.siniq);
    d.sse = sun.se + moon.se;
    d.ssi = sun.si + moon.si;
    d.ssl = sun.sl + moon.sl;
    d.ssh = sunNode + moonNode;
    d.ssg = (sun.sgh - in.cosiq * sunNode) + (moon.sgh - in.cosiq * moonNode);
    d.lyddane = d.xqncl < 0.2;

    // Geopotential resonance: one-day (synchronous) and half-day orbits.
    d.resonance = 0;
    double bfact = 0;
    if (d.xnq < 0.0052359877 && d.xnq > 0.0034906585) {
        d.resonance = 1;
        const double g200 = 1.0 + in.eqsq * (-2.5 + 0.8125 * in.eqsq);
        const double g310 = 1.0 + 2.0 * in.eqsq;
        const double g300 = 1.0 + in.eqsq * (-6.0 + 6.60937 * in.eqsq);
        const double f220 = 0.75 * (1 + in.cosiq) * (1 + in.cosiq);
        const double f311 =
            0.9375 * in.siniq * in.siniq * (1 + 3 * in.cosiq) - 0.75 * (1 + in.cosiq);
        double f330 = 1 + in.cosiq;
        f330 = 1.875 * f330 * f330 * f330;
        const double del1 = 3 * d.xnq * d.xnq * aqnv * aqnv;
        d.del2 = 2 * del1 * f220 * g200 * kQ22;
        d.del3 = 3 * del1 * f330 * g300 * kQ33 * aqnv;
        d.del1 = del1 * f311 * g310 * kQ31 * aqnv;
        d.fasx2 = 0.13130908;
        d.fasx4 = 2.8843198;
        d.fasx6 = 0.37448087;
        d.xlamo = xmao + in.xnodeo + in.omegao - d.thgr;
        bfact = in.xlldot + xpidot - kTHDT;
        bfact = bfact + d.ssl + d.ssg + d.ssh;
    } else if (d.xnq >= 8.26e-3 && d.xnq <= 9.24e-3 && eq >= 0.5) {
        d.resonance = 2;
        const double eqsq = in.eqsq;
        const double eoc = eq * eqsq;
        const double g201 = -0.306 - (eq - 0.64) * 0.440;
        double g211, g310, g322, g410, g422, g520, g533, g521, g532;
        if (eq <= 0.65) {
            g211 = 3.616 - 13.247 * eq + 16.290 * eqsq;
            g310 = -19.302 + 117.390 * eq - 228.419 * eqsq + 156.591 * eoc;
            g322 = -18.9068 + 109.7927 * eq - 214.6334 * eqsq + 146.5816 * eoc;
            g410 = -41.122 + 242.694 * eq - 471.094 * eqsq + 313.953 * eoc;
            g422 = -146.407 + 841.880 * eq - 1629.014 * eqsq + 1083.435 * eoc;
            g520 = -532.114 + 3017.977 * eq - 5740 * eqsq + 3708.276 * eoc;
        } else {
            g211 = -72.099 + 331.819 * eq - 508.738 * eqsq + 266.724 * eoc;
            g310 = -346.844 + 1582.851 * eq - 2415.925 * eqsq + 1246.113 * eoc;
            g322 = -342.585 + 1554.908 * eq - 2366.899 * eqsq + 1215.972 * eoc;
            g410 = -1052.797 + 4758.686 * eq - 7193.992 * eqsq + 3651.957 * eoc;
            g422 = -3581.69 + 16178.11 * eq - 24462.77 * eqsq + 12422.52 * eoc;
            if (eq > 0.715)
                g520 = -5149.66 + 29936.92 * eq - 54087.36 * eqsq + 31324.56 * eoc;
            else
                g520 = 1464.74 - 4664.75 * eq + 3763.64 * eqsq;
        }
        if (eq < 0.7) {
            g533 = -919.2277 + 4988.61 * eq - 9064.77 * eqsq + 5542.21 * eoc;
            g521 = -822.71072 + 4568.6173 * eq - 8491.4146 * eqsq + 5337.524 * eoc;
            g532 = -853.666 + 4690.25 * eq - 8624.77 * eqsq + 5341.4 * eoc;
        } else {
            g533 = -37995.78 + 161616.52 * eq - 229838.2 * eqsq + 109377.94 * eoc;
            g521 = -51752.104 + 218913.95 * eq - 309468.16 * eqsq + 146349.42 * eoc;
            g532 = -40023.88 + 170470.89 * eq - 242699.48 * eqsq + 115605.82 * eoc;
        }
        const double siniq = in.siniq, cosiq = in.cosiq, cosq2 = in.cosq2;
        const double sini2 = siniq * siniq;
        const double f220 = 0.75 * (1 + 2 * cosiq + cosq2);
        const double f221 = 1.5 * sini2;
        const double f321 = 1.875 * siniq * (1 - 2 * cosiq - 3 * cosq2);
        const double f322 = -1.875 * siniq * (1 + 2 * cosiq - 3 * cosq2);
        const double f441 = 35 * sini2 * f220;
        const double f442 = 39.3750 * sini2 * sini2;
        const double f522 =
            9.84375 * siniq *
            (sini2 * (1 - 2 * cosiq - 5 * cosq2) + 0.33333333 * (-2 + 4 * cosiq + 6 * cosq2));
        const double f523 = siniq * (4.92187512 * sini2 * (-2 - 4 * cosiq + 10 * cosq2) +
                                     6.56250012 * (1 + 2 * cosiq - 3 * cosq2));
        const double f542 =
            29.53125 * siniq * (2 - 8 * cosiq + cosq2 * (-12 + 8 * cosiq + 10 * cosq2));
        const double f543 =
            29.53125 * siniq * (-2 - 8 * cosiq + cosq2 * (12 + 8 * cosiq - 10 * cosq2));
        const double xno2 = d.xnq * d.xnq;
        const double ainv2 = aqnv * aqnv;
        double temp1 = 3 * xno2 * ainv2;
        double temp = temp1 * kROOT22;
        d.d2201 = temp * f220 * g201;
        d.d2211 = temp * f221 * g211;
        temp1 *= aqnv;
        temp = temp1 * kROOT32;
        d.d3210 = temp * f321 * g310;
        d.d3222 = temp * f322 * g322;
        temp1 *= aqnv;
        temp = 2 * temp1 * kROOT44;
        d.d4410 = temp * f441 * g410;
        d.d4422 = temp * f442 * g422;
        temp1 *= aqnv;
        temp = temp1 * kROOT52;
        d.d5220 = temp * f522 * g520;
        d.d5232 = temp * f523 * g532;
        temp = 2 * temp1 * kROOT54;
        d.d5421 = temp * f542 * g521;
        d.d5433 = temp * f543 * g533;
        d.xlamo = xmao + in.xnodeo + in.xnodeo - d.thgr - d.thgr;
        bfact = in.xlldot + in.xnodot + in.xnodot - kTHDT - kTHDT;
        bfact = bfact + d.ssl + d.ssh + d.ssh;
    }
    if (d.resonance != 0) {
        d.xfact = bfact - d.xnq;
        d.xli = d.xlamo;
        d.xni = d.xnq;
        d.atime = 0;
    }
}

void DeepSecular(TDeepSpaceState& d,
                 double& xll,
                 double& omgasm,
                 double& xnodes,
                 double& em,
                 double& xinc,
                 double& xn,
                 double t) {
    xll += d.ssl * t;
    omgasm += d.ssg * t;
    xnodes += d.ssh * t;
    em = d.eo + d.sse * t;
    xinc = d.xincl + d.ssi * t;
    if (xinc < 0) {
        xinc = -xinc;
        xnodes += Pi;
        omgasm -= Pi;
    }
    if (d.resonance == 0) return;

    // Restart at the epoch for the first call, a change of side of the epoch,
    // or a time nearer the epoch than the integrator's.
    if (d.atime == 0 || (t >= 0 && d.atime < 0) || (t < 0 && d.atime >= 0) ||
        std::fabs(t) < std::fabs(d.atime)) {
        d.atime = 0;
        d.xni = d.xnq;
        d.xli = d.xlamo;
    }
    const double delt = t > 0 ? kSTEPP : kSTEPN;
    while (std::fabs(t - d.atime) >= kSTEPP) {
        const TResonanceRates r = ResonanceRates(d);
        d.xli += r.xldot * delt + r.xndot * kSTEP2;
        d.xni += r.xndot * delt + r.xnddt * kSTEP2;
        d.atime += delt;
    }
    const double ft = t - d.atime;
    const TResonanceRates r = ResonanceRates(d);
    xn = d.xni + r.xndot * ft + r.xnddt * ft * ft * 0.5;
    const double xl = d.xli + r.xldot * ft + r.xndot * ft * ft * 0.5;
    const double temp = -xnodes + d.thgr + t * kTHDT;
    xll = d.resonance == 1 ? xl - omgasm + temp : xl + temp + temp;
}

void DeepPeriodic(TDeepSpaceState& d,
                  double& em,
                  double& xinc,
                  double& omgasm,
                  double& xnodes,
                  double& xll,
                  double t) {
    const double sinis = std::sin(xinc);
    const double cosis = std::cos(xinc);
    {
        double zm = d.zmos + kZNS * t;
        double zf = zm + 2 * kZES * std::sin(zm);
        double sinzf = std::sin(zf);
        double f2 = 0.5 * sinzf * sinzf - 0.25;
        double f3 = -0.5 * sinzf * std::cos(zf);
        const double ses = d.se2 * f2 + d.se3 * f3;
        const double sis = d.si2 * f2 + d.si3 * f3;
        const double sls = d.sl2 * f2 + d.sl3 * f3 + d.sl4 * sinzf;
        const double sghs = d.sgh2 * f2 + d.sgh3 * f3 + d.sgh4 * sinzf;
        const double shs = d.sh2 * f2 + d.sh3 * f3;
        zm = d.zmol + kZNL * t;
        zf = zm + 2 * kZEL * std::sin(zm);
        sinzf = std::sin(zf);
        f2 = 0.5 * sinzf * sinzf - 0.25;
        f3 = -0.5 * sinzf * std::cos(zf);
        const double sel = d.ee2 * f2 + d.e3 * f3;
        const double sil = d.xi2 * f2 + d.xi3 * f3;
        const double sll = d.xl2 * f2 + d.xl3 * f3 + d.xl4 * sinzf;
        const double sghl = d.xgh2 * f2 + d.xgh3 * f3 + d.xgh4 * sinzf;
        const double shl = d.xh2 * f2 + d.xh3 * f3;
        d.pe = ses + sel;
        d.pinc = sis + sil;
        d.pl = sls + sll;
        d.pgh = sghs + sghl;
        d.ph = shs + shl;
    }
    xinc += d.pinc;
    em += d.pe;
    if (!d.lyddane) {
        // Periodics applied directly.
        const double ph = d.ph / d.siniq;
        const double pgh = d.pgh - d.cosiq * ph;
        omgasm += pgh;
        xnodes += ph;
        xll += d.pl;
        return;
    }
    // Lyddane's form for small inclinations.
    const double sinok = std::sin(xnodes);
    const double cosok = std::cos(xnodes);
    double alfdp = sinis * sinok;
    double betdp = sinis * cosok;
    const double dalf = d.ph * cosok + d.pinc * cosis * sinok;
    const double dbet = -d.ph * sinok + d.pinc * cosis * cosok;
    alfdp += dalf;
    betdp += dbet;
    double xls = xll + omgasm + cosis * xnodes;
    const double dls = d.pl + d.pgh - d.pinc * xnodes * sinis;
    xls += dls;
    double node = Actan(alfdp, betdp);
    node += TwoPi * std::nearbyint((xnodes - node) / TwoPi);
    xll += d.pl;
    omgasm = xls - xll - std::cos(xinc) * node;
    xnodes = node;
}

// --- The two models ----------------------------------------------------------

const char* PropagationErrorText(TPropagationError error) {
    switch (error) {
    case TPropagationError::None:
        return "";
    case TPropagationError::MeanEccentricity:
        return "mean eccentricity out of range";
    case TPropagationError::MeanMotion:
        return "mean motion not positive";
    case TPropagationError::PerturbedEccentricity:
        return "perturbed eccentricity out of range";
    case TPropagationError::SemiLatusRectum:
        return "semi-latus rectum negative";
    case TPropagationError::Decayed:
        return "decayed: the satellite is below the earth's surface";
    case TPropagationError::TimeOutOfRange:
        return "time more than a century from the epoch";
    case TPropagationError::ElementsOutsideModel:
        return "elements outside the model: perigee far inside the earth";
    case TPropagationError::NotFinite:
        return "no finite state";
    }
    return "unknown error";
}

const char* PropagationErrorName(TPropagationError error) {
    switch (error) {
    case TPropagationError::None:
        return "";
    case TPropagationError::MeanEccentricity:
        return "mean-eccentricity";
    case TPropagationError::MeanMotion:
        return "mean-motion";
    case TPropagationError::PerturbedEccentricity:
        return "perturbed-eccentricity";
    case TPropagationError::SemiLatusRectum:
        return "semi-latus-rectum";
    case TPropagationError::Decayed:
        return "decayed";
    case TPropagationError::TimeOutOfRange:
        return "time-out-of-range";
    case TPropagationError::ElementsOutsideModel:
        return "outside-model";
    case TPropagationError::NotFinite:
        return "not-finite";
    }
    return "unknown";
}

TPropagationError TSatellite::PositionAt(double julianDate, TVector& position, TVector& velocity) {
    const double tsince = (julianDate - EpochJulian) * kXMNPDA;
    return DeepSpace ? Sdp4(tsince, position, velocity) : Sgp4(tsince, position, velocity);
}

double TSatellite::ArgumentOfLatitude() const {
    const double angle = std::atan2(Model.sinUk, Model.cosUk);
    return angle < 0 ? angle + TwoPi : angle;
}

TPropagationError TSatellite::Sgp4(double tsince, TVector& position, TVector& velocity) {
    TPropagatorState& m = Model;
    if (NeedsInit) {
        const TRecovered r = Recover(*this);
        m = TPropagatorState{};
        // Perigee below 220 km: drag to first order only.
        m.simplified = r.aodp * (1 - Eccentricity) / kAE < (kPerigeeSimpleDragKm / kXKMPER + kAE);
        InitCommon(*this, m, r);
        NeedsInit = 0;
    }
    ClearState(position, velocity);
    if (!TimeInRange(tsince)) return TPropagationError::TimeOutOfRange;
    if (m.outsideModel) return TPropagationError::ElementsOutsideModel;
    if (!(m.xnodp > 0)) return TPropagationError::MeanMotion;

    // Secular gravity and atmospheric drag.
    const double xmdf = MeanAnomaly + m.xmdot * tsince;
    const double omgadf = ArgumentOfPerigee + m.omgdot * tsince;
    const double xnoddf = AscendingNode + m.xnodot * tsince;
    double omega = omgadf;
    double xmp = xmdf;
    double sinxmp, cosxmp;
    SinCos(xmdf, sinxmp, cosxmp);
    const double tsq = tsince * tsince;
    const double xnode = xnoddf + m.xnodcf * tsq;
    double tempa = 1 - m.c1 * tsince;
    double tempe = BStar * m.c4 * tsince;
    double templ = m.t2cof * tsq;
    if (!m.simplified) {
        const double delomg = m.omgcof * tsince;
        const double delmBase = 1 + m.eta * cosxmp;
        const double delm = m.xmcof * (delmBase * delmBase * delmBase - m.delmo);
        const double temp = delomg + delm;
        SinCosShifted(xmdf, temp, sinxmp, cosxmp);
        xmp = xmdf + temp;
        omega = omgadf - temp;
        const double tcube = tsq * tsince;
        const double tfour = tsince * tcube;
        tempa = tempa - m.d2 * tsq - m.d3 * tcube - m.d4 * tfour;
        tempe = tempe + BStar * m.c5 * (sinxmp - m.sinmo);
        templ = templ + m.t3cof * tcube + tfour * (m.t4cof + tsince * m.t5cof);
    }
    const double a = m.aodp * tempa * tempa;
    double e = Eccentricity - tempe;
    if (!MeanEccentricityInRange(e)) return TPropagationError::MeanEccentricity;
    const double xl = xmp + omega + xnode + m.xnodp * templ;
    // Sines and cosines of omega and of xl - xnode = xmp + omega + n templ.
    double sinOmega, cosOmega;
    SinCos(omega, sinOmega, cosOmega);
    double sinArgument = sinxmp * cosOmega + cosxmp * sinOmega;
    double cosArgument = cosxmp * cosOmega - sinxmp * sinOmega;
    SinCosShifted(xmp + omega, m.xnodp * templ, sinArgument, cosArgument);
    return FinishState(m,
                       a,
                       e,
                       sinOmega,
                       cosOmega,
                       xl,
                       xnode,
                       sinArgument,
                       cosArgument,
                       Inclination,
                       m.sinio,
                       m.cosio,
                       position,
                       velocity,
                       m.sinUk,
                       m.cosUk);
}

TPropagationError TSatellite::Sdp4(double tsince, TVector& position, TVector& velocity) {
    TPropagatorState& m = Model;
    if (NeedsInit) {
        const TRecovered r = Recover(*this);
        m = TPropagatorState{};
        m.simplified = true; // SDP4 carries no higher-order drag terms
        InitCommon(*this, m, r);
        TDeepInitInput in;
        in.epochYyddd = EpochYyddd;
        in.eo = Eccentricity;
        in.xincl = Inclination;
        in.xmo = MeanAnomaly;
        in.xnodeo = AscendingNode;
        in.omegao = ArgumentOfPerigee;
        in.eqsq = r.eosq;
        in.siniq = m.sinio;
        in.cosiq = r.cosio;
        in.rteqsq = r.betao;
        in.ao = r.aodp;
        in.cosq2 = r.theta2;
        in.sinomo = std::sin(ArgumentOfPerigee);
        in.cosomo = std::cos(ArgumentOfPerigee);
        in.bsq = r.betao2;
        in.xlldot = m.xmdot;
        in.omgdt = m.omgdot;
        in.xnodot = m.xnodot;
        in.xnodp = r.xnodp;
        DeepInit(m.deep, in);
        NeedsInit = 0;
    }
    ClearState(position, velocity);
    if (!TimeInRange(tsince)) return TPropagationError::TimeOutOfRange;
    if (m.outsideModel) return TPropagationError::ElementsOutsideModel;

    // Secular gravity and atmospheric drag, then the deep-space secular terms.
    double xmdf = MeanAnomaly + m.xmdot * tsince;
    double omgadf = ArgumentOfPerigee + m.omgdot * tsince;
    const double xnoddf = AscendingNode + m.xnodot * tsince;
    const double tsq = tsince * tsince;
    double xnode = xnoddf + m.xnodcf * tsq;
    const double tempa = 1 - m.c1 * tsince;
    const double tempe = BStar * m.c4 * tsince;
    const double templ = m.t2cof * tsq;
    double xn = m.xnodp;
    double em = 0;
    double xinc = 0;
    DeepSecular(m.deep, xmdf, omgadf, xnode, em, xinc, xn, tsince);
    if (!(xn > 0)) return TPropagationError::MeanMotion;
    const double a = std::pow(kXKE / xn, kTOTHRD) * tempa * tempa;
    double e = em - tempe;
    if (!MeanEccentricityInRange(e)) return TPropagationError::MeanEccentricity;
    double xmam = xmdf + m.xnodp * templ;
    DeepPeriodic(m.deep, e, xinc, omgadf, xnode, xmam, tsince);
    if (!(e >= 0 && e <= 1)) return TPropagationError::PerturbedEccentricity;
    const double xl = xmam + omgadf + xnode;
    return FinishState(m,
                       a,
                       e,
                       std::sin(omgadf),
                       std::cos(omgadf),
                       xl,
                       xnode,
                       std::sin(xl - xnode),
                       std::cos(xl - xnode),
                       xinc,
                       std::sin(xinc),
                       std::cos(xinc),
                       position,
                       velocity,
                       m.sinUk,
                       m.cosUk);
}

} // namespace kestrava
