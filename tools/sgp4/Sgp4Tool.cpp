// SPDX-License-Identifier: GPL-3.0-or-later
// kestrava-sgp4: propagates the element sets of a file with SGP4/SDP4 and
// prints their states as CSV, for users and for checking the propagator.

#include "orbit/Satellite.h"
#include "orbit/SgpTime.h"
#include "orbit/Wgs72.h"
#include "platform/FileIO.h"
#include "platform/ProgramExit.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace kestrava;

// The columns, error names and exit statuses promised here are produced by separate code in main
// and the propagator, so a change to the CSV layout or to the exit paths has to be repeated in
// this text.
const char* const kHelp =
    "Usage: kestrava-sgp4 [--ground] ELEMENT_FILE MINUTES...\n"
    "       kestrava-sgp4 [--ground] ELEMENT_FILE --start MIN --stop MIN --step MIN\n"
    "\n"
    "Propagates every element set of ELEMENT_FILE (three-line format: a name line,\n"
    "then lines 1 and 2; sets without a name line are read too) with SGP4, or SDP4\n"
    "for periods of 225 minutes or more, as in Spacetrack Report No. 3, to the given\n"
    "minutes since each set's epoch (negative before it), and prints one CSV line\n"
    "per set and time after a header line:\n"
    "\n"
    "  norad,tsince_min,x_km,y_km,z_km,vx_kms,vy_kms,vz_kms,error\n"
    "\n"
    "Position (km) and velocity (km/s) are in the model's inertial frame (true\n"
    "equator, mean equinox of date, as the report defines it), WGS-72 earth.\n"
    "error is empty when the state was computed, else one of:\n"
    "  mean-eccentricity       (1) mean eccentricity outside -0.001 to 1\n"
    "  mean-motion             (2) mean motion not positive\n"
    "  perturbed-eccentricity  (3) eccentricity outside 0 to 1 after the\n"
    "                              lunar-solar periodics (SDP4)\n"
    "  semi-latus-rectum       (4) semi-latus rectum negative\n"
    "  decayed                 (6) below the earth's surface (the state is printed)\n"
    "  time-out-of-range       (7) more than a century (36525 days) from the epoch\n"
    "  outside-model           (8) elements the model cannot take: perigee far\n"
    "                              inside the earth (eccentricity near 1, or an\n"
    "                              impossible mean motion)\n"
    "  not-finite              (9) the model gave no finite state\n"
    "The numbers are the error codes of the widely used SGP4 implementations (7 to\n"
    "9 are this program's); rows with an error other than decayed leave the\n"
    "state fields empty, and standard error tells the set, the time and why.\n"
    "\n"
    "  --ground   add lat_deg,lon_deg,height_km (before error): the sub-satellite\n"
    "             point, geodetic on the WGS-72 ellipsoid, longitude east in\n"
    "             (-180, 180]\n"
    "  --start, --stop, --step   times from start to stop (inclusive) by step\n"
    "  --help     this text\n"
    "\n"
    "Element sets that cannot be used are reported on standard error with their\n"
    "line number and skipped (a field that is no number, an epoch that is no\n"
    "year and day, an angle out of its range); a wrong checksum is said and the\n"
    "set still used.\n"
    "  --version  the program's version\n"
    "\n"
    "Exit status:\n"
    "  0  done: every set was propagated to every time\n"
    "  1  failed: a set was skipped or a row has an error (both said on standard\n"
    "     error), or the file cannot be read\n"
    "  2  usage error: the command line is wrong\n";

// The whole text must be one number: strtod leaves end at the first character it could not use, so
// "12x" fails on the x. strtod also accepts "nan" and "inf" and turns "1e999" into infinity;
// isfinite refuses them all, which leaves NaN free to mean "not given" in main. On failure value
// may already be overwritten.
bool ParseNumber(const std::string& text, double& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return end && *end == '\0' && std::isfinite(value);
}

// Returns the exit status as well as printing, so that callers can write return Usage(...). The
// message goes to standard error, keeping standard output for the CSV.
int Usage(const std::string& problem) {
    std::fprintf(stderr, "kestrava-sgp4: %s\nTry 'kestrava-sgp4 --help'.\n", problem.c_str());
    return kExitUsage;
}

// One pair of element lines, with its place in the file so that main's later messages can point to
// it.
struct TNamedSet {
    std::size_t lineNumber; // of line 1, 1-based
    std::string line1, line2;
};

// Tests only the first two characters: "1 25544U" passes for '1', while a name such as "10 ABC"
// does not, its second character being no blank. The size test must come first, as blank lines
// reach this too.
bool LooksLikeLine(const std::string& line, char number) {
    return line.size() >= 2 && line[0] == number && line[1] == ' ';
}

// The sets of the file: each line 1 followed by a line 2; other lines (names,
// blanks) are passed over. A line 1 or 2 out of its pair is reported.
std::vector<TNamedSet>
ReadSets(const std::string& file, const std::vector<std::string>& lines, int& problems) {
    std::vector<TNamedSet> sets;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (LooksLikeLine(lines[i], '1')) {
            if (i + 1 < lines.size() && LooksLikeLine(lines[i + 1], '2')) {
                sets.push_back({i + 1, lines[i], lines[i + 1]});
                ++i;
            } else {
                std::fprintf(stderr,
                             "%s:%zu: bad element set: line 1 without a line 2 after it\n",
                             file.c_str(),
                             i + 1);
                ++problems;
            }
        } else if (LooksLikeLine(lines[i], '2')) {
            std::fprintf(stderr,
                         "%s:%zu: bad element set: line 2 without a line 1 before it\n",
                         file.c_str(),
                         i + 1);
            ++problems;
        }
    }
    return sets;
}

} // namespace

int main(int argc, char** argv) {
    bool ground = false;
    std::string file;
    std::vector<double> minutes;
    // NaN stands for an option not given; ParseNumber never lets a NaN through from the command
    // line.
    double start = NAN, stop = NAN, step = NAN;
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kHelp, stdout);
            return kExitDone;
        }
        if (arg == "--version") {
            std::fputs(VersionText("kestrava-sgp4").c_str(), stdout);
            return kExitDone;
        }
        if (arg == "--ground") {
            ground = true;
        } else if (arg == "--start" || arg == "--stop" || arg == "--step") {
            if (a + 1 >= argc) return Usage(arg + " needs a number of minutes");
            double value = 0;
            // The value is taken here, whatever it begins with, so "--start -90" works and the
            // loop does not see the -90 again.
            if (!ParseNumber(argv[++a], value))
                return Usage("not a number of minutes: " + std::string(argv[a]));
            (arg == "--start" ? start : arg == "--stop" ? stop : step) = value;
        } else if (arg.rfind("--", 0) == 0) {
            // Only a double dash marks an option, so that a negative time such as -90 after the
            // file name gets through to the number branch below.
            return Usage("unknown option " + arg);
        } else if (file.empty()) {
            file = arg;
        } else {
            double value = 0;
            if (!ParseNumber(arg, value)) return Usage("not a number of minutes: " + arg);
            minutes.push_back(value);
        }
    }
    if (file.empty()) return Usage("no element file given");
    const bool range = !std::isnan(start) || !std::isnan(stop) || !std::isnan(step);
    if (range) {
        if (std::isnan(start) || std::isnan(stop) || std::isnan(step))
            return Usage("--start, --stop and --step go together");
        if (!(step > 0) || stop < start)
            return Usage("--step must be positive and --stop not before --start");
        // Checked before the loop below fills the vector, so that a tiny step cannot exhaust the
        // memory.
        if ((stop - start) / step > 1e7) return Usage("more than ten million times");
        // Each time is computed from k instead of by repeated adding, so rounding errors do not
        // pile up. The small tolerance keeps stop itself in: from 0 to 0.3 by 0.1, the last
        // product is 0.30000000000000004, just above 0.3, yet four times result. They are added
        // after any times listed singly, unsorted and with duplicates kept.
        for (long long k = 0; start + k * step <= stop + 1e-9 * step; ++k)
            minutes.push_back(start + k * step);
    }
    if (minutes.empty()) return Usage("no times given");

    std::vector<std::string> lines;
    try {
        // Read before the CSV header is printed, so an unreadable file leaves standard output
        // empty. The bytes must live until the split is done, as the view only points into them.
        const std::vector<std::uint8_t> bytes = ReadWholeFile(file);
        lines = SplitTextLines(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kestrava-sgp4: %s\n", error.what());
        return kExitFailed;
    }
    // problems counts stray lines and refused sets, used the sets that reach propagation, and
    // failedRows the rows with an error, decayed ones included. Together they decide the exit
    // status.
    int problems = 0;
    int used = 0;
    long long failedRows = 0;
    std::printf("norad,tsince_min,x_km,y_km,z_km,vx_kms,vy_kms,vz_kms%s,error\n",
                ground ? ",lat_deg,lon_deg,height_km" : "");
    // ReadSets runs once, before the first round, so stray lines are all reported ahead of any
    // trouble within a set.
    for (const TNamedSet& set : ReadSets(file, lines, problems)) {
        const std::string problem = ElementSetProblem(set.line1, set.line2);
        if (!problem.empty()) {
            std::fprintf(stderr,
                         "%s:%zu: bad element set: %s\n",
                         file.c_str(),
                         set.lineNumber,
                         problem.c_str());
            ++problems;
            continue;
        }
        // A wrong checksum only warns: problems is not raised, so it does not change the exit
        // status.
        if (const std::string checksum = ElementChecksumProblem(set.line1, set.line2);
            !checksum.empty())
            std::fprintf(stderr,
                         "%s:%zu: warning: %s (the set is used)\n",
                         file.c_str(),
                         set.lineNumber,
                         checksum.c_str());
        // A fresh object for each set, so nothing carries over from the one before.
        TSatellite satellite;
        try {
            satellite.ReadElements(set.line1, set.line2);
        } catch (const std::exception& error) {
            std::fprintf(stderr,
                         "%s:%zu: bad element set: %s\n",
                         file.c_str(),
                         set.lineNumber,
                         error.what());
            ++problems;
            continue;
        }
        ++used;
        struct TErrorRows {
            long long count = 0;
            double first = 0;
        };
        // Failures are gathered by kind, so that a set failing at thousands of times gives one
        // message per kind instead of one per row.
        std::map<TPropagationError, TErrorRows> errorRows;
        for (double t : minutes) {
            TVector p, v;
            const TPropagationError error =
                satellite.DeepSpace ? satellite.Sdp4(t, p, v) : satellite.Sgp4(t, p, v);
            // Times beyond any orbit's range as they were given, not 300 digits.
            std::printf(std::fabs(t) < 1e15 ? "%s,%.6f" : "%s,%.17g", satellite.NoradId.c_str(), t);
            if (error == TPropagationError::None || error == TPropagationError::Decayed) {
                // Must come before the print and before GeodeticOfPosition, which both read the
                // converted values.
                StateToKilometres(p, v);
                std::printf(",%.8f,%.8f,%.8f,%.9f,%.9f,%.9f", p.x, p.y, p.z, v.x, v.y, v.z);
                if (ground) {
                    // t is in minutes and the epoch in days: 720 minutes add half a day.
                    const TGeodetic g =
                        GeodeticOfPosition(p, satellite.EpochJulian + t / MinutesPerDay);
                    double longitude = g.longitude * 180 / Pi;
                    // Brings 270 to -90, while exactly 180 stays as it is.
                    if (longitude > 180) longitude -= 360;
                    std::printf(",%.8f,%.8f,%.6f", g.latitude * 180 / Pi, longitude, g.height);
                }
            } else {
                // One comma for each omitted field, six for the state and three more with
                // --ground, so the error stays in its column.
                std::printf(ground ? ",,,,,,,,," : ",,,,,,");
            }
            std::printf(",%s\n", PropagationErrorName(error));
            if (error != TPropagationError::None) {
                TErrorRows& rows = errorRows[error];
                // The count is tested before it is raised, so first keeps the time of the first
                // failure in the order the times were given.
                if (rows.count++ == 0) rows.first = t;
                ++failedRows;
            }
        }
        // One line per kind of error and set: the first time, and how many more.
        for (const auto& [error, rows] : errorRows) {
            std::fprintf(stderr,
                         "%s:%zu: %s at %.17g minutes: %s (error %d)",
                         file.c_str(),
                         set.lineNumber,
                         satellite.NoradId.c_str(),
                         rows.first,
                         PropagationErrorText(error),
                         static_cast<int>(error));
            // The first failure is already named, so five failing rows read "and 4 more rows".
            if (rows.count > 1) std::fprintf(stderr, ", and %lld more rows", rows.count - 1);
            std::fprintf(stderr, "\n");
        }
    }
    // Catches a file with no element lines at all too, which would otherwise end as done with only
    // a header printed.
    if (used == 0) {
        std::fprintf(stderr, "kestrava-sgp4: no usable element set in %s\n", file.c_str());
        return kExitFailed;
    }
    if (problems > 0 || failedRows > 0) {
        std::fprintf(stderr,
                     "kestrava-sgp4: %d element set(s) skipped, %lld row(s) with an error\n",
                     problems,
                     failedRows);
        return kExitFailed;
    }
    return kExitDone;
}
