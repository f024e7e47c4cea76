// SPDX-License-Identifier: GPL-3.0-or-later
// kestrava-simulate: writes the channel set of a simulated Meteor-M LRPT pass.

#include "orbit/KeplerFinder.h"
#include "orbit/SgpTime.h"
#include "orbit/Wgs72.h"
#include "platform/DataFiles.h"
#include "platform/FileIO.h"
#include "platform/ProgramExit.h"
#include "tools/simulate/DecoderFolderWriter.h"
#include "tools/simulate/LandMask.h"
#include "tools/simulate/PassSimulator.h"
#include "tools/simulate/Scene.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace kestrava;

namespace {

// The text goes to stdout unchanged with kExitStatusHelp printed straight after it, so its closing
// blank line separates the two. The defaults and limits quoted here are typed by hand: a new
// default also has to go into TOptions and a new limit into ParseArguments, such as the 2000 lines
// held by TOptions::lines and the 3 to 12000 checked at --lines.
const char* const kHelp = R"(Usage: kestrava-simulate --tle FILE --out DIR [options]

Writes the channel set that an LRPT decoder writes for a Meteor-M pass, for a
pass computed from an element set: 8-bit BMPs of 1568 columns for channels
64, 65 and 68 (or 66), each with its .stat file (line 1 the time of the first
line on the clock three hours ahead of UTC, line 3 the line period), file
names that carry the recording date and time, and the element set in
DIR/keps/ for use as the Kepler folder.

Element set:
  --tle FILE            element file (three-line sets, as CelesTrak serves them)
  --norad N             satellite by NORAD number (default 57166, METEOR-M2 3)
  --satellite NAME      satellite by name instead ("METEOR-M2 2")

When (one of):
  --start "YYYY-MM-DD HH:MM:SS[.fff]"   UTC time of the first line
  --over LAT,LON        the pass whose middle line passes nearest this point,
                        within a day either side of --near (default: the epoch)
  --europe              the southbound pass nearest 50N 10E (--over 50,10),
                        a morning pass in daylight for METEOR-M2 3
  --near "YYYY-MM-DD HH:MM:SS"          centre of the search of --over
  --direction north|south               direction of the pass searched for;
                        with --start, checked against the orbit

Picture:
  --lines N             number of lines (default 2000, 3 to 12000)
  --line-period S       seconds per line (default 0.1538925)
  --no-68               channel 66 in place of the thermal channel 68
  --winter              channel 67 in place of 68 (the winter set 64/65/67)
  --lost-lines FIRST,N  the decoder lost lines FIRST .. FIRST+N-1 and left them
                        out of the pictures it wrote (the truth says where the
                        points lie in the pictures as written)
  --clouds F            share of the sky covered by cloud, 0 to 1 (default 0.35)
  --seed N              pattern of the clouds and the land surface (default 1)
  --time-offset S       hidden timing error: lines scanned S seconds after the
                        times the .stat files give (default 0)
  --roll D, --yaw D     hidden attitude error in degrees: every scan angle
                        rolled by D towards the orbit normal, the scan axis
                        turned by D (default 0); the truth includes them
  --landmask FILE       land mask (default: land64.bin beside the program or installed)
  --shorelines FILE     shorelines whose lakes are cut out of the land mask
                        (default: shorelines.bin beside the program or
                        installed); --shorelines none: no lakes
  --threads N           threads for rendering (default: one per core)

Files:
  --out DIR             output folder (created when missing)
  --layout KIND         bmp (default): BASE_64.bmp ... with .stat files;
                        png: BASE_64.png ... with .stat files;
                        folder1, folder2: a decoder pass folder (dataset.json,
                        MSU-MR/MSU-MR-N.png, MSU-MR/product.cbor with a time
                        for every eight-line row and the element set) in the
                        1.x or the 2.x layout of product.cbor
  --no-keps             no element set in DIR/keps/ (a decoder folder still
                        carries its own)
  --name BASE           file names BASE_64.bmp, ... (default: the recording
                        time as yyyy-mm-dd-hh-nn-ss-LRPT.s, two seconds before
                        the first line); a BASE without a date makes a channel
                        set whose start cannot be read from its name
  --utc-offset H        the recording computer's clock runs H hours ahead of
                        UTC (default 0; may be fractional): shifts the time in
                        the default file names, not the .stat times

Truth:
  --truth POINTS        POINTS holds "latitude longitude [name]" lines (comma
                        or blank separated, '#' comments); writes a CSV
                        (default DIR/BASE.truth.csv) of where each point lies:
                          column, line           the picture as written (first
                                                 line at the top)
                          display_column, display_line
                                                 as displayed: turned by 180
                                                 degrees for northbound passes
                          corrected_column, corrected_display_column
                                                 in the 2896-column
                                                 geometry-corrected picture
                                                 (exact, not the polynomial)
                          on_picture             1 when inside the picture
                        Columns and lines are fractional; pixel centres are
                        whole numbers.
  --truth-out FILE      where to write that CSV
  --land-out FILE       writes an 8-bit BMP of land (255) and water (0) as
                        the picture shows them, as displayed (turned by 180
                        degrees for northbound passes): land where the land
                        mask's share of land at the pixel is at least a half
  --land-corrected-out FILE
                        the same for the 2896-column geometry-corrected
                        picture (exact positions, not the polynomial)

Geometry: line l is scanned at the start plus l line periods; picture column p
shows model column c with p = 0.00001 c^2 + 1.007 c - 35, looking at the scan
angle (c - 770.5) x 55.37 / 769.5 degrees towards the orbit normal (the side
of sample 50 of the orbit's scan lines), with the orbit code's own yaw and
ellipsoid. This is Kestrava's own scanner model: a simulated pass checks
that timing, orbit, fit, mapping and flip fit together,
not how well the model matches the real instrument.
Land and sea come from Natural Earth land polygons, lakes from GSHHG; clouds, surface and counts
are made up to look plausible. The output is the same for the same arguments.

  --help                this text
  --version             the program's version

)";

// A type of its own lets main tell a bad command line, which earns the pointer to --help and the
// usage exit status, from a failure while running.
struct TUsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// ParseArguments fills this once and Run uses it without checking the ranges again, so a limit has
// to be enforced before the options are returned. An empty optional or string counts as not given;
// Run then works out a default that may depend on other values, such as the file name base from
// the start time.
struct TOptions {
    // At most one of norad and satellite is non-empty, since each option clears the other; the
    // last one on the command line decides.
    std::string tle, norad = "57166", satellite;
    std::optional<double> start, near;
    std::optional<std::pair<double, double>> over;
    // Three states: empty accepts either direction, true asks for a northbound pass, false for a
    // southbound one.
    std::optional<bool> northbound;
    int lines = 2000;
    // Kept as typed, because the summary and WriteChannelSet get the text itself; Run converts it
    // once for the calculations.
    std::string linePeriodText = "0.1538925";
    // False puts channel 66 in the third picture and overrules thermalApid, so --no-68 together
    // with --winter gives 66, not 67.
    bool thermal = true;
    int thermalApid = 68;
    std::string layout = "bmp";
    bool keps = true;
    TLostLines lost;
    double clouds = 0.35;
    std::uint32_t seed = 1;
    std::string landmask, shorelines, out, name, truth, truthOut, landOut, landCorrectedOut;
    double utcOffset = 0;
    // 0 means that --threads was not given and is passed on to the renderer as it is; the option
    // itself accepts only 1 to 64.
    int threads = 0;
    TAttitude attitude;
};

double ParseDouble(const std::string& option, const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // For an empty text strtod stops at the terminator at once, so the end test alone would let it
    // pass as 0. The isfinite test turns away "nan", "inf" and values too large for a double, such
    // as 1e999.
    if (text.empty() || *end != '\0' || !std::isfinite(value))
        throw TUsageError(option + " expects a number, not \"" + text + "\"");
    return value;
}

long ParseInteger(const std::string& option, const std::string& text, long low, long high) {
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // The whole text has to be used up, so "12x" and "1.5" are refused instead of being cut to 12
    // and 1. Both limits are themselves allowed values.
    if (text.empty() || *end != '\0' || value < low || value > high)
        throw TUsageError(option + " expects a whole number from " + std::to_string(low) + " to " +
                          std::to_string(high) + ", not \"" + text + "\"");
    return value;
}

// "YYYY-MM-DD HH:MM:SS[.fff]" (or with 'T') as a day count.
double ParseTime(const std::string& option, const std::string& text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, consumed = 0;
    double second = 0;
    char separator = 0;
    // A full match returns 7, because %n is not counted in the result. It stores the number of
    // characters read, and comparing that with the text length below refuses anything left after
    // the seconds, such as a trailing "Z".
    const int got = std::sscanf(text.c_str(),
                                "%4d-%2d-%2d%c%2d:%2d:%lf%n",
                                &year,
                                &month,
                                &day,
                                &separator,
                                &hour,
                                &minute,
                                &second,
                                &consumed);
    // February has 29 days here; the leap year test below turns away day 29 in the other years.
    static constexpr int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The order of the tests matters: the month is known to be 1 to 12 before it indexes kDays.
    // The seconds test is written as a negated range so that a NaN, which %lf can read, fails it
    // too.
    if (got != 7 || consumed != static_cast<int>(text.size()) ||
        (separator != ' ' && separator != 'T') || year < 1957 || year > 2056 || month < 1 ||
        month > 12 || day < 1 || day > kDays[month - 1] || (month == 2 && day == 29 && !leap) ||
        hour > 23 || hour < 0 || minute > 59 || minute < 0 || !(second >= 0 && second < 60))
        throw TUsageError(option +
                          " expects \"YYYY-MM-DD HH:MM:SS[.fff]\" (UTC, 1957 to 2056), not \"" +
                          text + "\"");
    // Rounded to whole milliseconds before the sum, so 59.9996 seconds become 60000 ms and carry
    // into the next minute. As an example of the sum, 06:00:00 gives 360 minutes, 21600000 ms, and
    // so a day fraction of 0.25.
    const long ms = std::lround(second * 1000);
    return EncodeDate(year, month, day) +
           ((hour * 60 + minute) * 60000.0 + static_cast<double>(ms)) / 86400000.0;
}

// Reads the arguments from left to right, so a repeated option keeps its last value, and checks
// the range of a value as it is read. Rules that link two options wait until the loop has ended,
// because the partner may come later on the command line. --help and --version end the program
// from inside the loop, before the required options are checked.
TOptions ParseArguments(int argc, char** argv) {
    TOptions o;
    bool europe = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Moves i past the value so that the loop does not read it as an option. The next argument
        // is taken whatever it looks like, which is what lets "--roll -2" pass a negative number.
        // arg is a copy, so messages still name the option after i has moved.
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw TUsageError(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            std::fputs(kHelp, stdout);
            std::fputs(kestrava::kExitStatusHelp, stdout);
            std::exit(kestrava::kExitDone);
        } else if (arg == "--version") {
            std::fputs(kestrava::VersionText("kestrava-simulate").c_str(), stdout);
            std::exit(kestrava::kExitDone);
        } else if (arg == "--tle") {
            o.tle = value();
        } else if (arg == "--norad") {
            // Going through an integer drops leading zeros, so "07530" is looked up as "7530".
            o.norad = std::to_string(ParseInteger(arg, value(), 1, 99999));
            o.satellite.clear();
        } else if (arg == "--satellite") {
            o.satellite = value();
            o.norad.clear();
        } else if (arg == "--start") {
            o.start = ParseTime(arg, value());
        } else if (arg == "--near") {
            o.near = ParseTime(arg, value());
        } else if (arg == "--over") {
            const std::string text = value();
            const std::size_t comma = text.find(',');
            if (comma == std::string::npos) throw TUsageError("--over expects LAT,LON in degrees");
            // Everything after the first comma goes to the longitude, so a second comma is refused
            // there. "50, 10" works, since strtod skips leading blanks.
            const double lat = ParseDouble(arg, text.substr(0, comma));
            const double lon = ParseDouble(arg, text.substr(comma + 1));
            if (std::fabs(lat) > 90 || std::fabs(lon) > 180)
                throw TUsageError(
                    "--over expects a latitude within 90 and a longitude within 180 degrees");
            o.over = {lat, lon};
        } else if (arg == "--europe") {
            europe = true;
        } else if (arg == "--direction") {
            const std::string text = value();
            if (text != "north" && text != "south")
                throw TUsageError("--direction expects north or south, not \"" + text + "\"");
            o.northbound = text == "north";
        } else if (arg == "--lines") {
            o.lines = static_cast<int>(ParseInteger(arg, value(), 3, 12000));
        } else if (arg == "--line-period") {
            o.linePeriodText = value();
            // Checked here so that Run can convert the same text again without a test. Both limits
            // are excluded: 0.1 itself is refused.
            const double period = ParseDouble(arg, o.linePeriodText);
            if (!(period > 0.1 && period < 10))
                throw TUsageError("--line-period expects seconds above 0.1 and below 10");
        } else if (arg == "--no-68") {
            o.thermal = false;
        } else if (arg == "--winter") {
            o.thermalApid = 67;
        } else if (arg == "--layout") {
            o.layout = value();
            if (o.layout != "bmp" && o.layout != "png" && o.layout != "folder1" &&
                o.layout != "folder2")
                throw TUsageError("--layout expects bmp, png, folder1 or folder2, not \"" +
                                  o.layout + "\"");
        } else if (arg == "--no-keps") {
            o.keps = false;
        } else if (arg == "--lost-lines") {
            const std::string text = value();
            const std::size_t comma = text.find(',');
            if (comma == std::string::npos) throw TUsageError("--lost-lines expects FIRST,COUNT");
            o.lost.first = static_cast<int>(ParseInteger(arg, text.substr(0, comma), 1, 12000));
            o.lost.count = static_cast<int>(ParseInteger(arg, text.substr(comma + 1), 1, 12000));
        } else if (arg == "--clouds") {
            o.clouds = ParseDouble(arg, value());
            if (o.clouds < 0 || o.clouds > 1)
                throw TUsageError("--clouds expects a share from 0 to 1");
        } else if (arg == "--time-offset") {
            o.attitude.timeOffsetSeconds = ParseDouble(arg, value());
            if (std::fabs(o.attitude.timeOffsetSeconds) > 60)
                throw TUsageError("--time-offset expects seconds from -60 to 60");
        } else if (arg == "--roll") {
            o.attitude.rollDegrees = ParseDouble(arg, value());
            if (std::fabs(o.attitude.rollDegrees) > 10)
                throw TUsageError("--roll expects degrees from -10 to 10");
        } else if (arg == "--yaw") {
            o.attitude.yawDegrees = ParseDouble(arg, value());
            if (std::fabs(o.attitude.yawDegrees) > 10)
                throw TUsageError("--yaw expects degrees from -10 to 10");
        } else if (arg == "--seed") {
            o.seed = static_cast<std::uint32_t>(ParseInteger(arg, value(), 0, 2147483647));
        } else if (arg == "--landmask") {
            o.landmask = value();
        } else if (arg == "--shorelines") {
            o.shorelines = value();
        } else if (arg == "--threads") {
            o.threads = static_cast<int>(ParseInteger(arg, value(), 1, 64));
        } else if (arg == "--out") {
            o.out = value();
        } else if (arg == "--name") {
            o.name = value();
            // The base becomes the start of file names inside the output folder, and a slash in it
            // would lead to another folder.
            if (o.name.empty() || o.name.find('/') != std::string::npos || o.name == "." ||
                o.name == "..")
                throw TUsageError("--name expects a file name base without folders");
        } else if (arg == "--utc-offset") {
            o.utcOffset = ParseDouble(arg, value());
            if (std::fabs(o.utcOffset) > 14)
                throw TUsageError("--utc-offset expects hours within 14");
        } else if (arg == "--truth") {
            o.truth = value();
        } else if (arg == "--truth-out") {
            o.truthOut = value();
        } else if (arg == "--land-out") {
            o.landOut = value();
        } else if (arg == "--land-corrected-out") {
            o.landCorrectedOut = value();
        } else {
            throw TUsageError("unknown argument \"" + arg + "\" (see --help)");
        }
    }
    // Has to come before the checks of --start against --over, so that --start with --europe is
    // refused as well. An --over or --direction given by hand keeps its value: "--europe
    // --direction north" looks for a northbound pass near 50, 10.
    if (europe) {
        if (!o.over) o.over = std::pair{50.0, 10.0};
        if (!o.northbound) o.northbound = false;
    }
    if (o.tle.empty()) throw TUsageError("--tle FILE is required (see --help)");
    if (o.out.empty()) throw TUsageError("--out DIR is required (see --help)");
    if (o.start && o.over) throw TUsageError("give either --start or --over/--europe, not both");
    if (!o.start && !o.over) throw TUsageError("give --start, --over or --europe (see --help)");
    if (o.lost.count > 0 && o.lost.first + o.lost.count >= o.lines)
        throw TUsageError("--lost-lines must leave lines after the gap");
    // A decoder folder carries one time for each row of eight lines, so a gap that began or ended
    // inside a row would put lines from both sides of it under one time. 800,80 passes and 804,80
    // does not. The rfind call with position 0 tests for a prefix and so covers both folder
    // layouts.
    if (o.lost.count > 0 && o.layout.rfind("folder", 0) == 0 &&
        (o.lost.first % 8 != 0 || o.lost.count % 8 != 0))
        throw TUsageError("--lost-lines in a decoder folder loses whole rows of eight lines");
    return o;
}

// Only labels the time and shifts nothing, so the day count has to be in UTC already. In this
// format "nn" is the minutes, as "mm" is the month.
std::string FormatInstant(double dayCount) {
    return FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", dayCount) + " UTC";
}

// Loads the elements, finds the start, reads the masks and the truth points, and only then renders
// and writes files, so an exception from the earlier steps comes before the slow part and before
// any output. Failures leave as exceptions, which main turns into an exit status.
int Run(const TOptions& o) {
    const TElementSet elements = LoadSimulationElements(o.tle, o.norad, o.satellite);
    const double linePeriod = std::strtod(o.linePeriodText.c_str(), nullptr);

    double start = 0;
    if (o.start) {
        start = *o.start;
    } else {
        // The 0 never reaches the search: it is replaced by the epoch of the elements when --near
        // is missing. The elements have to be read into the satellite before its epoch is asked
        // for.
        double around = o.near.value_or(0);
        if (!o.near) {
            TSatellite satellite;
            satellite.ReadElements(elements.line1, elements.line2);
            around = satellite.EpochDateTime();
        }
        // The 1.0 is the reach of the search in days either side of around. An empty o.northbound
        // leaves the direction open.
        const auto found = FindPassOver(elements,
                                        o.over->first,
                                        o.over->second,
                                        o.northbound,
                                        around,
                                        1.0,
                                        o.lines,
                                        linePeriod);
        if (!found)
            throw std::runtime_error("no " +
                                     std::string(!o.northbound   ? ""
                                                 : *o.northbound ? "northbound "
                                                                 : "southbound ") +
                                     "pass of " + elements.name + " comes within 1500 km of " +
                                     std::to_string(o.over->first) + ", " +
                                     std::to_string(o.over->second) + " within a day of " +
                                     FormatInstant(around));
        start = *found;
    }

    TPassSimulator simulator(elements, start, o.lines, linePeriod, o.attitude);
    // With --over the direction was already part of the search. A time from --start is fixed, so a
    // direction that does not match it can only be reported.
    if (o.start && o.northbound && *o.northbound != simulator.Northbound())
        throw std::runtime_error("at " + FormatInstant(start) + " " + elements.name + " flies " +
                                 (simulator.Northbound() ? "north" : "south") + ", not " +
                                 (*o.northbound ? "north" : "south"));

    const fs::path landmaskPath =
        o.landmask.empty() ? FindDataFile(ProgramFolder(), "land64.bin") : fs::path(o.landmask);
    TLandMask mask = TLandMask::LoadFromFile(landmaskPath);
    // The lakes have to be cut before the scene is built on the mask. RenderLand gets the same
    // mask later, so the land pictures show the lakes as water too. Since "none" is a keyword
    // here, a file of that name needs a path such as ./none.
    if (o.shorelines != "none")
        mask.CutLakes(LoadCoastline(o.shorelines.empty()
                                        ? FindDataFile(ProgramFolder(), "shorelines.bin")
                                        : fs::path(o.shorelines)));
    const TScene scene(mask, {o.seed, o.clouds});

    std::vector<TTruthPoint> points;
    // Read before the rendering, so that an exception over this file costs no rendering time.
    if (!o.truth.empty()) points = ReadTruthPoints(o.truth);

    std::fprintf(stderr, "Rendering %d lines of %s ...\n", o.lines, elements.name.c_str());
    // steady_clock is not moved when the system time is set, so the difference is a true duration.
    // It covers the rendering alone, not the writing of the files.
    const auto began = std::chrono::steady_clock::now();
    TExtBitmap ch64, ch65, ch6x;
    // The choice has to agree with the channel number given to the writers below, where o.thermal
    // also goes before thermalApid; otherwise the picture would be filed under the wrong channel.
    const TThirdChannel third = !o.thermal            ? TThirdChannel::ShortWave66
                                : o.thermalApid == 67 ? TThirdChannel::MidWave67
                                                      : TThirdChannel::Thermal68;
    simulator.Render(scene, third, o.threads, ch64, ch65, ch6x);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();

    // The simulator renders all o.lines lines and the gap is taken out afterwards. From here on a
    // picture can be shorter than o.lines, so loops over written lines have to go by Height().
    for (TExtBitmap* picture : {&ch64, &ch65, &ch6x})
        DropLostLines(*picture, o.lost);
    const std::string base = o.name.empty() ? DefaultBaseName(start, o.utcOffset) : o.name;
    const fs::path out(o.out);
    TWrittenFiles written;
    if (o.layout == "bmp" || o.layout == "png") {
        written = WriteChannelSet(out,
                                  base,
                                  start,
                                  o.linePeriodText,
                                  o.thermal,
                                  ch64,
                                  ch65,
                                  ch6x,
                                  elements,
                                  o.layout == "png",
                                  o.thermalApid);
    } else {
        TDecoderFolderPass pass;
        pass.layout = o.layout == "folder1" ? 1 : 2;
        std::string satellite = elements.name;
        // "METEOR-M2 3" becomes "METEOR-M2-3". "METEOR-M 2" would become "METEOR-M-2", which the
        // line after the loop turns into "METEOR-M2".
        for (char& c : satellite)
            if (c == ' ') c = '-';
        if (satellite == "METEOR-M-2") satellite = "METEOR-M2";
        pass.satellite = satellite;
        // The pass holds pointers to the three pictures, so these have to stay alive and unmoved
        // until WriteDecoderFolder has returned.
        pass.channels = {{64, &ch64}, {65, &ch65}, {o.thermal ? o.thermalApid : 66, &ch6x}};
        pass.elements = elements;
        // One time a row of eight written lines: its first line's.
        for (int line = 0; line < ch64.Height(); line += 8) {
            const int scanned = line >= o.lost.first ? line + o.lost.count : line;
            pass.rowTimes.push_back(UnixSecondsOfDayCount(start) + scanned * linePeriod);
        }
        written.files = WriteDecoderFolder(out, pass);
        // This layout has no single channel file to name, so the summary shows the folder instead.
        written.channel64 = out;
        std::string name = elements.name;
        // The name line of a three-line element set is 24 characters wide. Shorter names are
        // filled with blanks, and longer ones are left whole, not cut.
        if (name.size() < 24) name.resize(24, ' ');
        written.keplerFolder = out / "keps";
        fs::create_directories(written.keplerFolder);
        const fs::path keps = written.keplerFolder / "weather.txt";
        WriteFileAtomically(keps,
                            name + "\r\n" + elements.line1 + "\r\n" + elements.line2 + "\r\n");
    }
    // Done after the writing so that it holds for both branches. fs::remove does not throw when
    // the file is missing, and the folder itself stays, so the summary below can still print it.
    if (!o.keps) fs::remove(written.keplerFolder / "weather.txt");

    const int middle = o.lines / 2;
    // The centre of an even number of columns lies between two of them: 1568 columns give 783.5.
    // The line is counted as scanned, before any lost lines were taken out.
    const TGroundPoint centre = simulator.GroundPointAt((kPictureColumns - 1) / 2.0, middle);
    std::printf("Satellite:    %s\n", elements.name.c_str());
    std::printf("First line:   %s\n", FormatInstant(start).c_str());
    std::printf("Lines:        %d, %s s apart\n", o.lines, o.linePeriodText.c_str());
    std::printf("Direction:    %s (shown turned by 180 degrees: %s)\n",
                simulator.Northbound() ? "northbound" : "southbound",
                simulator.Northbound() ? "yes" : "no");
    std::printf("Middle:       %.3f, %.3f (latitude, longitude of the picture centre)\n",
                centre.latitude,
                centre.longitude);
    std::printf("Channel file: %s\n", written.channel64.string().c_str());
    std::printf("Kepler folder: %s\n", written.keplerFolder.string().c_str());
    std::printf("Rendered in %.2f s\n", seconds);

    if (!o.truth.empty()) {
        // The ending is appended as text because a base may itself contain dots, and replacing an
        // extension would cut off what follows the last one.
        const fs::path csv =
            o.truthOut.empty() ? out / (base + ".truth.csv") : fs::path(o.truthOut);
        // TruthCsv gets o.lost because the simulator knows only scanned lines, while the CSV gives
        // places in the pictures as written.
        WriteFileAtomically(csv, TruthCsv(points, simulator, o.lost));
        std::printf("Truth:        %s\n", csv.string().c_str());
    }
    // The flag in each pair chooses the geometry: false for the picture as received, true for the
    // corrected one. An empty file name means that the option was not given, and that rendering is
    // skipped.
    for (const auto& [file, corrected] :
         {std::pair{o.landOut, false}, std::pair{o.landCorrectedOut, true}}) {
        if (file.empty()) continue;
        TExtBitmap land;
        simulator.RenderLand(mask, corrected, o.threads, land);
        land.SaveToFile(file);
        std::printf("Land:         %s\n", file.c_str());
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        // TUsageError derives from std::exception through std::runtime_error, so its handler has
        // to stand first; after the general one it would never be reached.
        return Run(ParseArguments(argc, argv));
    } catch (const TUsageError& error) {
        std::fprintf(stderr, "kestrava-simulate: %s\n", error.what());
        std::fputs("Try 'kestrava-simulate --help' for more information.\n", stderr);
        return kestrava::kExitUsage;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kestrava-simulate: %s\n", error.what());
        return kestrava::kExitFailed;
    }
}
