// SPDX-License-Identifier: GPL-3.0-or-later
// The kestrava-sgp4 program: exit status, output lines, bad sets by line number.

#include "tests/orbit/OrbitTestSupport.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include "tests/support/RunProgram.h"

#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>

namespace kestrava {
namespace {

using namespace kestrava::test;

// Runs the built kestrava-sgp4 program through the shell and checks what a caller sees: exit
// status, CSV rows on standard output and messages on standard error. The tests write element sets
// into scratch files, hand the quoted path and the times to RunTool, and compare the captured
// parts it returns; Fields turns a row into numbers where a tolerance is needed. The statuses
// expected are 0 for a complete run, 1 when a set, a row or a file fails, and 2 for a wrong
// command line.
struct TRun {
    // Stays -1 unless the program exits by itself, so a failed start cannot be taken for an exit
    // code, which lies in 0 to 255.
    int status = -1;
    std::string out, err;
};

// popen gives one stream only, so standard output comes through the pipe and standard error
// through a file. The arguments reach the shell as they stand: callers must quote paths
// themselves.
TRun RunTool(const std::string& arguments) {
    const std::filesystem::path errFile = ScratchFolder("tool-err") / "stderr.txt";
    const std::string command = std::string(KESTRAVA_PROGRAM_DIR) + "/kestrava-sgp4 " + arguments +
                                " 2>'" + errFile.string() + "'";
    TRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    std::array<char, 4096> buffer;
    std::size_t got;
    // Read to the end before pclose; a program still writing would otherwise lose its reader.
    // Appending by count keeps every byte, zero bytes included.
    while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        run.out.append(buffer.data(), got);
    // pclose waits for the command to end, so the error file is complete when it is opened below.
    const int raw = pclose(pipe);
    // The raw value is a wait status, not the exit code: on Linux exit code 1 arrives as 256.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::ifstream err(errFile);
    std::stringstream text;
    text << err.rdbuf();
    run.err = text.str();
    return run;
}

// An empty field makes std::stod throw, so only rows with all their numbers may come here. A
// trailing comma adds no field: a nine-column row with an empty error column gives 8 numbers.
std::vector<double> Fields(const std::string& line) {
    std::vector<double> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, ',');)
        fields.push_back(std::stod(field));
    return fields;
}

TEST(Sgp4Tool, PrintsOneCsvLinePerSetAndTime) {
    const auto file = ScratchFolder("tool") / "sets.tle";
    // The first set has a name line and the second has none; both forms must be read from one
    // file.
    WriteText(file,
              "SGP4 TEST\n" + kSgp4Line1 + "\n" + kSgp4Line2 + "\n" + kSdp4Line1 + "\n" +
                  kSdp4Line2 + "\n");
    const TRun run = RunTool("'" + file.string() + "' 0 360");
    EXPECT_EQ(run.status, 0) << run.err;
    const auto lines = OutputLines(run.out);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "norad,tsince_min,x_km,y_km,z_km,vx_kms,vy_kms,vz_kms,error");
    // The report's tables, to 20 m.
    const std::vector<double> first = Fields(lines[1]);
    ASSERT_EQ(first.size(), 8u);
    EXPECT_EQ(first[0], 88888);
    EXPECT_EQ(first[1], 0);
    EXPECT_NEAR(first[2], 2328.97048951, 0.02);
    EXPECT_NEAR(first[7], -7.09081703, 2e-5);
    const std::vector<double> last = Fields(lines[4]);
    EXPECT_EQ(last[0], 11801);
    EXPECT_EQ(last[1], 360);
    EXPECT_NEAR(last[3], 32410.86328125, 0.02);

    const TRun range =
        RunTool("--ground '" + file.string() + "' --start -1440 --stop 1440 --step 720");
    EXPECT_EQ(range.status, 0);
    const auto rows = OutputLines(range.out);
    // Both ends of the range count: -1440, -720, 0, 720 and 1440 are 5 times, for 2 sets, plus the
    // header.
    ASSERT_EQ(rows.size(), 11u);
    EXPECT_EQ(
        rows[0],
        "norad,tsince_min,x_km,y_km,z_km,vx_kms,vy_kms,vz_kms,lat_deg,lon_deg,height_km,error");
    EXPECT_EQ(rows[1].substr(0, 17), "88888,-1440.00000");
    // Twelve columns need 11 commas, even when the last one is empty. Row 3 is the first set at
    // time 0.
    EXPECT_EQ(std::count(rows[3].begin(), rows[3].end(), ','), 11);
    EXPECT_EQ(rows[3].back(), ',') << "no error";
}

TEST(Sgp4Tool, ReportsBadSetsWithTheirLineNumbersAndSkipsThem) {
    const auto file = ScratchFolder("tool-bad") / "sets.tle";
    std::string bad2 = kSgp4Line2;
    // Index 52 is column 53, where the mean motion starts. The replacement is also 11 characters
    // long, so the columns after it do not move.
    bad2.replace(52, 11, "-1.00000000");
    WriteText(file,
              "GOOD\n" + kSgp4Line1 + "\n" + kSgp4Line2 + "\nBAD\n" + kSgp4Line1 + "\n" + bad2 +
                  "\nORPHAN\n" + kSgp4Line2 + "\n");
    const TRun run = RunTool("'" + file.string() + "' 0");
    EXPECT_EQ(run.status, 1) << "some sets skipped";
    EXPECT_NE(run.err.find("kestrava-sgp4: 2 element set(s) skipped, 0 row(s) with an error"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(OutputLines(run.out).size(), 2u);
    EXPECT_NE(run.err.find("sets.tle:5: bad element set: line 2: the mean motion is not positive"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("sets.tle:8: bad element set: line 2 without a line 1 before it"),
              std::string::npos)
        << run.err;
}

TEST(Sgp4Tool, AWrongChecksumIsSaidAndTheSetUsed) {
    const auto file = ScratchFolder("tool-checksum") / "sets.tle";
    std::string line2 = kSgp4Line2;
    // Index 68 is column 69, the checksum digit. The next digit, with 9 going to 0, is wrong
    // whatever the right one was and still a digit.
    line2[68] = line2[68] == '9' ? '0' : static_cast<char>(line2[68] + 1);
    WriteText(file, "SAT\n" + kSgp4Line1 + "\n" + line2 + "\n");
    const TRun run = RunTool("'" + file.string() + "' 0");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(OutputLines(run.out).size(), 2u);
    EXPECT_NE(run.err.find("sets.tle:2: warning: line 2: the checksum (column 69) is"),
              std::string::npos)
        << run.err;
}

// Impossible elements and times used to print positions of 10^17 km or NaN
// with exit status 0, or never to return (1e300 minutes).
TEST(Sgp4Tool, RowsThatCannotBeComputedCarryTheirErrorAndFailTheRun) {
    const auto file = ScratchFolder("tool-errors") / "sets.tle";
    std::string eccentric = kMeteorLine2, low = kMeteorLine2;
    // The decimal point is implied in these columns, so this is an eccentricity of 0.9999999.
    eccentric.replace(26, 7, "9999999");
    // Twenty revolutions a day is faster than an orbit at ground level, which makes about 17.
    low.replace(52, 11, "20.00000000");
    // A geostationary set: the resonance integrator once stepped for ever.
    const std::string geo1 =
        "1 41866U 16071A   25321.64319645 -.00000075  00000+0  00000+0 0  9992";
    const std::string geo2 =
        "2 41866   0.0618  89.7780 0002986 158.8848 295.1769  1.00272113 32986";
    WriteText(file,
              "ECCENTRIC\n" + kMeteorLine1 + "\n" + eccentric + "\nLOW\n" + kMeteorLine1 + "\n" +
                  low + "\nGEO\n" + geo1 + "\n" + geo2 + "\n");
    const TRun run = RunTool("'" + file.string() + "' 0 1e300");
    EXPECT_EQ(run.status, 1) << run.err;
    const auto lines = OutputLines(run.out);
    // Three sets at two times and the header: a row that fails is still printed, so the row count
    // does not depend on errors.
    ASSERT_EQ(lines.size(), 7u) << run.out;
    EXPECT_EQ(lines[1], "57166,0.000000,,,,,,,outside-model");
    EXPECT_EQ(lines[2], "57166,1.0000000000000001e+300,,,,,,,time-out-of-range");
    // Decayed: the state is printed with its error; the radius is below the ground.
    ASSERT_EQ(lines[3].substr(lines[3].size() - 8), ",decayed");
    // Cut the 8 characters of ",decayed" first, as std::stod would throw on the word.
    const std::vector<double> low0 = Fields(lines[3].substr(0, lines[3].size() - 8));
    ASSERT_EQ(low0.size(), 8u);
    EXPECT_LT(std::hypot(low0[2], low0[3], low0[4]), 6378.135);
    EXPECT_EQ(lines[5].back(), ',') << "the geostationary set at its epoch is fine";
    EXPECT_EQ(lines[6], "41866,1.0000000000000001e+300,,,,,,,time-out-of-range");
    EXPECT_NE(run.err.find("sets.tle:2: 57166 at 0 minutes: elements outside the model"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("sets.tle:5: 57166 at 0 minutes: decayed"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("sets.tle:8: 41866 at 1.0000000000000001e+300 minutes: time more "
                           "than a century from the epoch (error 7)"),
              std::string::npos)
        << run.err;
}

TEST(Sgp4Tool, FailsWithAReasonOnBadCommandLinesAndFiles) {
    EXPECT_EQ(RunTool("--help").status, 0);
    EXPECT_NE(
        RunTool("--help").out.find("norad,tsince_min,x_km,y_km,z_km,vx_kms,vy_kms,vz_kms,error"),
        std::string::npos);
    EXPECT_NE(RunTool("--help").out.find("--ground"), std::string::npos);
    const TRun missing = RunTool("/nonexistent/sets.tle 0");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("/nonexistent/sets.tle"), std::string::npos);
    EXPECT_EQ(RunTool("").status, 2) << "usage";
    const auto empty = ScratchFolder("tool-empty") / "empty.tle";
    WriteText(empty, "");
    EXPECT_EQ(RunTool("'" + empty.string() + "' 0").status, 1) << "no usable set";
    // The same empty file gives 1 above, so a 2 here and below shows that the command line is
    // judged before the file's contents.
    EXPECT_EQ(RunTool("'" + empty.string() + "'").status, 2) << "no times";
    EXPECT_EQ(RunTool("'" + empty.string() + "' abc").status, 2);
    // A range needs its step too; no default is taken.
    EXPECT_EQ(RunTool("'" + empty.string() + "' --start 0 --stop 10").status, 2);
}

} // namespace
} // namespace kestrava
