// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Working state of the SGP4/SDP4 propagator (Spacetrack Report No. 3). The
// quantities keep the report's names, lower-cased; units are earth radii,
// minutes and radians. Filled by the first propagation after the elements
// were read; read by nothing outside Propagator.cpp and its tests.

namespace kestrava {

// Why a propagation gave no usable state. Codes 1 to 4 and 6 are those of the
// widely used SGP4 implementations (Vallado, Crawford, Hujsak and Kelso,
// "Revisiting Spacetrack Report #3", AIAA 2006-6753), so that results can be
// compared with theirs; 7 to 9 are this program's own.
enum class TPropagationError {
    None = 0,
    MeanEccentricity = 1,      // mean eccentricity after drag outside [-0.001, 1)
    MeanMotion = 2,            // mean motion after the secular terms not positive
    PerturbedEccentricity = 3, // eccentricity after the lunar-solar periodics outside [0, 1]
    SemiLatusRectum = 4,       // negative semi-latus rectum: no ellipse
    Decayed = 6,               // radius below one earth radius: the state is given
    TimeOutOfRange = 7,        // more than kLongestPropagationDays from the epoch
    ElementsOutsideModel = 8,  // the mean motion cannot be recovered (perigee far underground)
    NotFinite = 9,             // the model gave no finite state
};

// Most days from the epoch a propagation may reach: a century, far beyond
// any element set's use (days to weeks), and the span of the two-digit epoch
// years. Farther times are TimeOutOfRange, so that no call runs for long.
inline constexpr double kLongestPropagationDays = 36525.0;

// Short description of an error ("mean eccentricity out of range", ...); ""
// for None.
const char* PropagationErrorText(TPropagationError error);
// One word for tables ("decayed", "mean-eccentricity", ...); "" for None.
const char* PropagationErrorName(TPropagationError error);

// Deep-space terms of SDP4: lunar-solar secular and periodic coefficients,
// resonance coefficients and the state of the resonance integrator.
struct TDeepSpaceState {
    // Epoch quantities.
    double thgr = 0;                       // Greenwich sidereal angle at epoch, rad
    double eo = 0, xincl = 0;              // eccentricity and inclination at epoch
    double siniq = 0, cosiq = 0;           // of the epoch inclination
    double xnq = 0, xqncl = 0, omegaq = 0; // mean motion, inclination, perigee at epoch
    double omgdt = 0;                      // secular perigee rate, rad/min
    double day = 0;                        // days from 1900 January 0.5 of the lunar-solar terms
    double zmol = 0, zmos = 0;             // lunar and solar mean anomalies at epoch
    // Lunar-solar secular rates (per minute).
    double sse = 0, ssi = 0, ssl = 0, ssg = 0, ssh = 0;
    // Solar periodic coefficients.
    double se2 = 0, se3 = 0, si2 = 0, si3 = 0, sl2 = 0, sl3 = 0, sl4 = 0;
    double sgh2 = 0, sgh3 = 0, sgh4 = 0, sh2 = 0, sh3 = 0;
    // Lunar periodic coefficients.
    double ee2 = 0, e3 = 0, xi2 = 0, xi3 = 0, xl2 = 0, xl3 = 0, xl4 = 0;
    double xgh2 = 0, xgh3 = 0, xgh4 = 0, xh2 = 0, xh3 = 0;
    // Lunar-solar periodics of the last evaluation.
    double pe = 0, pinc = 0, pl = 0, pgh = 0, ph = 0;
    // Inclination at epoch below 0.2 rad: periodics in Lyddane's form.
    bool lyddane = false;
    // Resonance: 0 none, 1 synchronous (one day), 2 half day.
    int resonance = 0;
    double del1 = 0, del2 = 0, del3 = 0, fasx2 = 0, fasx4 = 0, fasx6 = 0;
    double d2201 = 0, d2211 = 0, d3210 = 0, d3222 = 0, d4410 = 0, d4422 = 0;
    double d5220 = 0, d5232 = 0, d5421 = 0, d5433 = 0;
    double xlamo = 0, xfact = 0;
    // Integrator: time (minutes from epoch), mean longitude, mean motion.
    double atime = 0, xli = 0, xni = 0;
};

struct TPropagatorState {
    // Recovered (Brouwer) mean motion, rad/min, and semi-major axis, earth radii.
    double xnodp = 0, aodp = 0;
    double cosio = 0, sinio = 0, theta2 = 0, x3thm1 = 0, x1mth2 = 0, x7thm1 = 0;
    double eosq = 0, betao = 0, betao2 = 0, eta = 0;
    double c1 = 0, c4 = 0, c5 = 0, d2 = 0, d3 = 0, d4 = 0;
    double xmdot = 0, omgdot = 0, xnodot = 0;
    double omgcof = 0, xmcof = 0, xnodcf = 0;
    double t2cof = 0, t3cof = 0, t4cof = 0, t5cof = 0;
    double xlcof = 0, aycof = 0, delmo = 0, sinmo = 0;
    double s4 = 0, qoms24 = 0; // atmosphere parameter (earth radii) and (q0 - s)^4
    bool simplified = false;   // perigee below 220 km (and SDP4): drag to first order
    bool outsideModel = false; // the elements cannot be propagated at all
    // Corrected argument of latitude of the last propagation, as sine and cosine.
    double sinUk = 0, cosUk = 1;
    TDeepSpaceState deep;
};

// What the deep-space initialisation reads: the elements at epoch and the
// quantities SDP4's own initialisation computed (report's DPINIT arguments).
struct TDeepInitInput {
    double epochYyddd = 0;
    double eo = 0, xincl = 0, xmo = 0, xnodeo = 0, omegao = 0;
    double eqsq = 0, siniq = 0, cosiq = 0, rteqsq = 0, ao = 0, cosq2 = 0;
    double sinomo = 0, cosomo = 0, bsq = 0, xlldot = 0, omgdt = 0, xnodot = 0, xnodp = 0;
};

// The three steps of the report's deep-space routine.
void DeepInit(TDeepSpaceState& deep, const TDeepInitInput& input);
// Adds lunar-solar secular terms and the resonance to the mean elements at t
// minutes from epoch; advances the integrator, whose state carries over.
void DeepSecular(TDeepSpaceState& deep,
                 double& xll,
                 double& omgasm,
                 double& xnodes,
                 double& em,
                 double& xinc,
                 double& xn,
                 double t);
// Adds the lunar-solar periodics at t minutes from epoch.
void DeepPeriodic(TDeepSpaceState& deep,
                  double& em,
                  double& xinc,
                  double& omgasm,
                  double& xnodes,
                  double& xll,
                  double t);

} // namespace kestrava
