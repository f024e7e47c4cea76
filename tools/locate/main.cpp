// SPDX-License-Identifier: GPL-3.0-or-later
// kestrava-locate: where points of the ground fall in the picture of a pass.
//
// Runs the pass locator on one channel file as the boundary overlay does
// (timing from the file name and .stat files, the orbit of every line from
// the Kepler folder, the fit of the de-fish mapping, the turn of northbound
// pictures, the column correction of geometry-corrected pictures) and prints,
// for each point, the column and line of the picture as displayed.

#include "app/core/ChannelTrim.h"
#include "geo/Alignment.h"
#include "geo/GeometryCorrection.h"
#include "geo/MapMeteor.h"
#include "imaging/ExtBitmap.h"
#include "input/PassFiles.h"
#include "platform/DataFiles.h"
#include "platform/FileIO.h"
#include "platform/ProgramExit.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace kestrava;


// Turns the command line into a TArguments, locates one pass with it and prints CSV rows on
// standard output, while the log and the reasons for failure go to standard error. ParseArguments
// throws at the first bad argument, and main ends with the usage status before a pass is read. Run
// reads the pass, lets the locator fill its grid and fit the mapping, aligns both if asked, and
// then prepares the mapping for the displayed picture. Place may ask the mapping for pixels only
// after that last step. Locator, mapping and log live in Run, which lends them to Align by
// reference.
constexpr const char* kHelp = R"(Usage: kestrava-locate [options] CHANNEL_FILE [LAT,LON ...]

Locates one received Meteor-M LRPT pass on the ground, as the boundary overlay
of Kestrava does, and prints where points fall in the picture AS DISPLAYED:
northbound pictures are turned by 180 degrees, and with --corrected the
columns are those of the geometry-corrected picture (2896 columns).

The pass start comes from the channel file's name and its .stat files (line 1
the time of the first line on a clock three hours ahead of UTC, line 3 the
line period), the orbit of every line from the element sets of the Kepler
folder, and the picture height from the channel bitmap (of an over-long
file, the lines that Kestrava keeps when it trims the file).

Options:
  --keps DIR         Kepler folder with the element files (*.2li, *.tle, *.txt);
                     required
  --satellite S      the satellite: the setup's choice 0 METEOR-M 2, 1 METEOR-M2 3
                     (default), 2 METEOR-M2 4, or a name element sets give it
  --norad NNNNN      catalogue number of the satellite instead of --satellite
  --utc-offset H     hours the recording computer's clock ran ahead of UTC,
                     -12 .. 12 (default 0)
  --plus30           add half an hour to the UTC offset
  --direction D      auto (default: judged from the orbit), north or south
  --corrected        the picture is geometry-corrected (2896 columns)
  --align            align the pass on its shores as Kestrava does (the channel
                     set beside CHANNEL_FILE: _64, _65, and _68 or _67; the
                     shorelines.bin beside the program); the verdict goes to
                     standard error, the points follow the aligned outlines
  --attitude T,R,Y   the station's offsets of the satellite, as the setting
                     AttitudeOffsets holds them: time (s, up to 60), roll and
                     yaw (degrees, up to 10), on top of the satellite's
                     registration (default 0,0,0)
  --points FILE      points to locate, one a line: latitude longitude [name]
                     (degrees, north and east positive; blanks or a comma
                     between; '#' starts a comment line)
  --grid N           print instead, for every N-th line, the 51 located ground
                     points and where each falls (ground control points)
  --help             print this help and exit
  --version          print the version and exit

Points may also follow the channel file as LAT,LON (e.g. 52.52,13.405).

Output (standard output, CSV with a header line):
  points:  name,latitude,longitude,column,line,status
  --grid:  scan_line,sample,latitude,longitude,column,line,status
column and line are those of the picture as displayed (empty when the point
is outside the scan); status is "on picture" or "not on the picture".
scan_line is the line as received (0 is the first line recorded).

The locator's log and its messages go to standard error.

Exit status:
  0  done: the pass was located
  1  failed: the channel file cannot be read (the reason on standard error)
  2  usage error: bad arguments
  3  the pass could not be located (no usable element set, or the orbit does
     not fit the picture; the reason on standard error)
)";

// The name may be empty, as for a bare LAT,LON, and is then printed as an empty first field.
struct TPoint {
    double latitude = 0;
    double longitude = 0;
    std::string name;
};

// The initial values are those that hold when an option is absent. A gridStep of 0 means that no
// grid was asked for, and then points must not be empty. utcOffset holds whole hours; the half
// hour of plus30 is added in Run.
struct TArguments {
    std::filesystem::path channelFile;
    std::string keplerFolder;
    std::string norad = NoradOfSatelliteChoice(1);
    double utcOffset = 0;
    bool plus30 = false;
    TPassDirection direction = TPassDirection::Auto;
    bool corrected = false;
    TAttitude attitude;
    bool align = false;
    int gridStep = 0;
    std::vector<TPoint> points;
};

// Its text is what main prints in front of the hint to --help, so it should name the option or
// argument at fault.
class TUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TSystemClock : public Clock {
public:
    double NowUtc() const override {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        // Seconds since 1970 become days, and 25569 is the day number of 1970-01-01 in this count.
        // For example, 2024-03-01 10:12 UTC is 19783.425 days after 1970 and gives 45352.425.
        return std::chrono::duration<double>(now).count() / 86400.0 + 25569.0;
    }
};

// Message boxes of an unattended run: caption and text on standard error.
class TStandardErrorMessages : public MessageSink {
public:
    void ShowMessage(const std::string& caption, const std::string& text) override {
        std::string body = text;
        // The search can restart at the front each time because every replacement removes one
        // carriage return, so the loop ends. Continuation lines are indented by two blanks to set
        // them apart from the next message.
        for (std::size_t at = body.find("\r\n"); at != std::string::npos; at = body.find("\r\n"))
            body.replace(at, 2, "\n  ");
        std::cerr << "[" << caption << "] " << body << "\n";
    }
};

// Accepts a text only if it is a number from end to end: "12" passes, "12abc" and an empty text
// give nothing. Blanks and a leading plus are removed first because from_chars takes neither. It
// also ignores the locale, so the decimal sign is a point everywhere.
std::optional<double> ParseNumber(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    // The carriage return is dropped too, so that the last number on a line with Windows line ends
    // still parses.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Longitudes may be counted from -180 to 180 or from 0 to 360. A NaN fails these comparisons and
// so is refused, which matters because from_chars accepts the word "nan".
bool ValidPosition(double latitude, double longitude) {
    return latitude >= -90 && latitude <= 90 && longitude >= -360 && longitude <= 360;
}

// "LAT,LON" or "LAT LON [name]" (blanks or a comma between the numbers).
std::optional<TPoint> ParsePoint(const std::string& text) {
    std::vector<std::string> fields;
    std::string field;
    std::size_t i = 0;
    // Collects the two numbers and stops just behind the separator that ends the second. Empty
    // fields are not stored, so "52.52, 13.405" with comma and blank still gives two. For "52.52
    // 13.405 Old Pier" the loop leaves i at the "O".
    for (; i < text.size() && fields.size() < 2; ++i) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == ',') {
            if (!field.empty()) fields.push_back(field);
            field.clear();
        } else {
            field += c;
        }
    }
    // A number that runs to the end of the text has no separator behind it to store it in the
    // loop, as 13.405 in "52.52,13.405".
    if (fields.size() < 2 && !field.empty()) {
        fields.push_back(field);
        field.clear();
    }
    if (fields.size() != 2) return std::nullopt;
    const auto latitude = ParseNumber(fields[0]);
    const auto longitude = ParseNumber(fields[1]);
    if (!latitude || !longitude || !ValidPosition(*latitude, *longitude)) return std::nullopt;
    // What follows the second number is the name as a whole, so blanks and commas inside it
    // survive; those in front of it are stripped.
    std::string name = field + text.substr(i);
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t' || name.front() == ','))
        name.erase(name.begin());
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t' || name.back() == '\r'))
        name.pop_back();
    return TPoint{*latitude, *longitude, name};
}

// One bad line rejects the whole file, so a typing error cannot silently drop a point from the
// output. The message counts lines from 1, comments and blank lines included, to match a text
// editor.
std::vector<TPoint> ReadPoints(const std::filesystem::path& path) {
    std::vector<TPoint> points;
    const std::vector<std::string> lines = ReadTextLines(path);
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const std::string& line = lines[n];
        const std::size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') continue;
        const auto point = ParsePoint(line);
        if (!point)
            throw TUsageError(path.string() + " line " + std::to_string(n + 1) +
                              ": not a latitude and longitude in degrees: " + line);
        points.push_back(*point);
    }
    return points;
}

// Goes through the arguments once from left to right. A repeated option overwrites its earlier
// value, and --satellite and --norad set the same field, so the later one wins. Points from files
// and from the command line add up in the order given.
TArguments ParseArguments(int argc, char** argv) {
    TArguments a;
    bool sawChannel = false;
    // Takes i by reference and moves it on, so the main loop does not see the value as an argument
    // of its own. The value is not checked for a leading minus, which lets "--utc-offset -3"
    // through.
    auto value = [&](int& i, const std::string& option) -> std::string {
        if (i + 1 >= argc) throw TUsageError(option + " needs a value");
        return argv[++i];
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Without this a southern point such as -33.9,151.2 would be refused as an unknown option.
        const bool looksNegativeNumber =
            arg.size() > 1 && arg[0] == '-' &&
            (std::isdigit(static_cast<unsigned char>(arg[1])) || arg[1] == '.');
        if (arg == "--keps") {
            a.keplerFolder = value(i, arg);
        } else if (arg == "--satellite") {
            const std::string text = value(i, arg);
            const auto n = ParseNumber(text);
            const TSatelliteEntry* named = FindSatellite(text);
            // The range is tested before the cast, so the cast to int stays within range. A text
            // that reads as a number is a choice and is never tried as a name: 1 is accepted,
            // while 1.5 and 7 end in the error.
            if (n && *n >= 0 && *n < kSatelliteChoices && *n == static_cast<int>(*n))
                a.norad = NoradOfSatelliteChoice(static_cast<int>(*n));
            else if (!n && named)
                a.norad = std::string(named->norad);
            else
                throw TUsageError("--satellite takes 0, 1, 2 or one of " + KnownSatellites());
        } else if (arg == "--norad") {
            a.norad = value(i, arg);
            if (a.norad.size() > 5 ||
                a.norad.find_first_not_of("0123456789") != std::string::npos || a.norad.empty())
                throw TUsageError("--norad takes a catalogue number of up to five digits");
            // Shorter numbers are filled with zeros in front to five digits, so 694 becomes 00694.
            // The length check above keeps the count of zeros from going below zero.
            a.norad.insert(0, 5 - a.norad.size(), '0');
        } else if (arg == "--utc-offset") {
            const auto n = ParseNumber(value(i, arg));
            if (!n || *n < -12 || *n > 12 || *n != static_cast<int>(*n))
                throw TUsageError("--utc-offset takes whole hours from -12 to 12");
            a.utcOffset = *n;
        } else if (arg == "--plus30") {
            a.plus30 = true;
        } else if (arg == "--direction") {
            const std::string d = value(i, arg);
            if (d == "auto")
                a.direction = TPassDirection::Auto;
            else if (d == "north")
                a.direction = TPassDirection::Northbound;
            else if (d == "south")
                a.direction = TPassDirection::Southbound;
            else
                throw TUsageError("--direction takes auto, north or south");
        } else if (arg == "--corrected") {
            a.corrected = true;
        } else if (arg == "--align") {
            a.align = true;
        } else if (arg == "--attitude") {
            const std::string text = value(i, arg);
            std::vector<double> values;
            std::size_t from = 0;
            // Reads up to four fields although three are wanted, so that a surplus one shows up in
            // the count below. For the last field comma is npos, and substr then takes the rest of
            // the text.
            while (values.size() < 4) {
                const std::size_t comma = text.find(',', from);
                const auto number = ParseNumber(text.substr(from, comma - from));
                // NAN marks a field that is no number, keeping its place in the count and leaving
                // the refusal to the range check.
                values.push_back(number ? *number : NAN);
                if (comma == std::string::npos) break;
                from = comma + 1;
            }
            // The comparisons are negated on purpose: a NAN makes each of them false, so !(... <=
            // 60) refuses it, where a plain > 60 would let it pass. The count is tested first, so
            // the indexes exist.
            if (values.size() != 3 || !(std::fabs(values[0]) <= 60) ||
                !(std::fabs(values[1]) <= 10) || !(std::fabs(values[2]) <= 10))
                throw TUsageError(
                    "--attitude takes TIME,ROLL,YAW: seconds up to 60, degrees up to 10");
            a.attitude = {values[0], values[1], values[2]};
        } else if (arg == "--points") {
            const auto points = ReadPoints(value(i, arg));
            a.points.insert(a.points.end(), points.begin(), points.end());
        } else if (arg == "--grid") {
            const auto n = ParseNumber(value(i, arg));
            if (!n || *n < 1 || *n != static_cast<int>(*n) || *n > 1e6)
                throw TUsageError("--grid takes a whole number of lines, 1 or more");
            a.gridStep = static_cast<int>(*n);
        } else if (!arg.empty() && arg[0] == '-' && !looksNegativeNumber) {
            throw TUsageError("unknown option " + arg);
        } else if (!sawChannel) {
            // The first argument that is not an option is the channel file, even if it looks like
            // a point. Points on the command line must therefore come after it.
            a.channelFile = arg;
            sawChannel = true;
        } else {
            const auto point = ParsePoint(arg);
            if (!point) throw TUsageError("not a LAT,LON point in degrees: " + arg);
            a.points.push_back(*point);
        }
    }
    // What is required can be judged only here, since options may stand before or after the
    // channel file.
    if (!sawChannel) throw TUsageError("no channel file given");
    if (a.keplerFolder.empty()) throw TUsageError("no Kepler folder given (--keps DIR)");
    if (a.gridStep == 0 && a.points.empty())
        throw TUsageError("no points given (LAT,LON arguments or --points FILE) and no --grid");
    return a;
}

// Quotes a field only when it holds a comma, a quote or a line break, and doubles the quotes
// inside: Pier 5, north becomes "Pier 5, north". Point names are free text and would otherwise
// shift the columns.
std::string Csv(const std::string& text) {
    if (text.find_first_of(",\"\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

// column and line mean something only when mapped is true. onPicture implies mapped, but a mapped
// point may still lie beyond the picture's edges.
struct TPlacement {
    bool mapped = false;
    int column = 0;
    int line = 0;
    bool onPicture = false;
};

// Width and height must be those passed to PrepareForPicture, or the edge test is made against
// another picture than the one the mapping describes. Valid columns run from 0 to width - 1, and
// lines likewise.
TPlacement Place(const TDeFishMapping& mapping, double lat, double lon, int width, int height) {
    TPlacement p;
    p.mapped =
        mapping.GeoToPixel(static_cast<float>(lat), static_cast<float>(lon), p.column, p.line);
    p.onPicture = p.mapped && p.column >= 0 && p.column < width && p.line >= 0 && p.line < height;
    return p;
}

// Returns three fields whichever way it goes, so rows keep their column count. An unmapped point
// gives ",,not on the picture"; a mapped one beyond the edge keeps its numbers, as in "-3,120,not
// on the picture".
std::string PlacementFields(const TPlacement& p) {
    std::string fields = p.mapped ? std::to_string(p.column) + "," + std::to_string(p.line) : ",";
    return fields + (p.onPicture ? ",on picture" : ",not on the picture");
}

std::string Degrees(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", value);
    return text;
}

// Asks Linux for the path of the running program, so the working directory and the way it was
// started do not matter. If the link cannot be read the result is an empty path, not an exception.
std::filesystem::path ProgramFolder() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : self.parent_path();
}

// Aligns the located pass on the shores of the picture, as the program
// does; the alignment's one log line says what came of it.
void Align(const TPassFiles& pass,
           TMapMeteor& locator,
           TDeFishMapping& mapping,
           TDiagnosticsLog& log) {
    const std::filesystem::path shoreFile = FindDataFile(ProgramFolder(), "shorelines.bin");
    TCoastline shores;
    try {
        shores = LoadCoastline(shoreFile);
    } catch (const std::exception& e) {
        // Lack of a shoreline file is not a failure of the run: the mapping stays as the orbit
        // gave it, and the points are still printed.
        log.Add(std::string("Alignment: not done, no shorelines (") + e.what() + ")");
        return;
    }
    // The pass's own channels as the reader found them.
    const TChannelPicture* visible = pass.Channel(64);
    const TChannelPicture* nearInfrared = pass.Channel(65);
    // Channel 68 is preferred and 67 is the stand-by. With neither, the pointer is null and the
    // picture's thermal member is left at its initial value.
    const TChannelPicture* thermal = pass.Channel(68) ? pass.Channel(68) : pass.Channel(67);
    TAlignmentPicture picture;
    // The picture gets pointers into pass, not copies, so pass must outlive the alignment.
    if (visible) picture.visible = &visible->picture;
    if (nearInfrared) picture.nearInfrared = &nearInfrared->picture;
    if (thermal) picture.thermal = &thermal->picture;
    // The stand-by has to be announced, because the picture itself does not tell which channel it
    // came from.
    if (thermal && !pass.Channel(68)) picture.thermalChannel = 67;
    if (const TChannelPicture* shortWave = pass.Channel(66)) picture.shortWave = &shortWave->picture;
    AlignPass(locator, mapping, shores, picture, log);
}

// Returns the exit status for the failures it foresees and leaves other exceptions to main. Rows
// are printed only once the pass is located, so a script never gets points from a failed fit.
int Run(const TArguments& a) {
    TDiagnosticsLog log;
    log.SetListener([](const std::string& line) { std::cerr << line << "\n"; });
    TStandardErrorMessages messages;
    const TSystemClock clock;

    std::error_code error;
    if (!std::filesystem::is_regular_file(a.channelFile, error)) {
        std::cerr << "kestrava-locate: cannot locate the pass: channel file not found: "
                  << a.channelFile.string() << "\n";
        return kExitFailed;
    }

    // The half hour is added to the signed offset: 5 with --plus30 gives 5.5, and -3 gives -2.5.
    TLocatorEnvironment environment{messages, clock, a.utcOffset + (a.plus30 ? 0.5 : 0.0), {}};
    TMapMeteor locator(a.keplerFolder, log, a.norad, environment);
    locator.SetAttitude(a.attitude);
    TDeFishMapping mapping;
    // Set with or without --corrected; in this function that option changes only the width handed
    // on further down.
    mapping.SetCorrectionArray(std::make_shared<TCorrectionArray>(BuildColumnCorrection()));

    // An over-long file is located with the lines the program keeps of it.
    const std::optional<int> trimmed = TrimmedChannelHeight(a.channelFile.string());
    if (trimmed)
        std::cerr << "Over-long channel file: located as the program trims it, " << *trimmed
                  << " lines\n";
    // The pass read as the program reads it, without writing anything.
    TPassTimes times;
    TPassFiles pass;
    try {
        pass = ReadPass(a.channelFile, TPassReadOptions{environment.utcOffsetHours, false, false});
        // The reader's remarks go to the log before the locator adds its own, so standard error
        // follows the order of the work.
        for (const auto& line : pass.notes)
            log.Add(line);
        times = PassTimesOf(pass);
    } catch (const EPassInput& e) {
        std::cerr << "kestrava-locate: cannot read the pass: " << e.what() << "\n";
        return kExitFailed;
    }
    const std::optional<bool> located = locator.LocatePass(times, mapping);
    // Asked before the fit, because without a filled grid there is nothing to fit, and the message
    // should then point to the element sets. Both checks read the locator's state after
    // LocatePass, so they must follow it.
    if (!locator.GridFilled()) {
        std::cerr << "kestrava-locate: cannot locate the pass: no usable element set for "
                  << a.norad << " (see the log above)\n";
        return kExitNotLocated;
    }
    if (!locator.FitCompleted()) {
        std::cerr << "kestrava-locate: cannot locate the pass: the mapping could not be fitted "
                     "to the orbit (see the log above)\n";
        return kExitNotLocated;
    }

    // Comes after the two checks, since it starts from a located pass, and before the mapping is
    // prepared, so that the displayed picture follows the aligned outlines.
    if (a.align) Align(pass, locator, mapping, log);

    const int height = mapping.PictureHeight();
    // The width the pass was read with (a PNG channel file has no bitmap header to read).
    const int width = a.corrected             ? kCorrectedWidth
                      : pass.channels.empty() ? ReadBitmapSize(a.channelFile).width
                                              : pass.channels.front().picture.Width();
    // Combines the direction found by the locator, which may be absent, with the one given by
    // --direction.
    const bool northbound = ResolveNorthbound(located, a.direction);
    // Must come before the first Place, as it brings the mapping to the turn and size of the
    // displayed picture. The width is the corrected one with --corrected, otherwise that of the
    // first channel read.
    PrepareForPicture(mapping, northbound, width, height);
    std::cerr << "Pass located: " << height << " lines, "
              << (northbound ? "northbound" : "southbound")
              << (northbound ? " (picture turned by 180 degrees)" : "") << ", " << width
              << " columns as displayed\n";

    // A grid takes precedence: points given along with --grid are not printed.
    if (a.gridStep > 0) {
        std::cout << "scan_line,sample,latitude,longitude,column,line,status\n";
        const TLocationGrid& grid = locator.LocationGrid();
        for (int l = 0; l < static_cast<int>(grid.size()); l += a.gridStep) {
            for (int m = 0; m < kLocationSamples; ++m) {
                const TGeoPoint& p = grid[static_cast<std::size_t>(l)][static_cast<std::size_t>(m)];
                const TPlacement placed = Place(mapping, p.latitude, p.longitude, width, height);
                // l counts lines as received, while the line field near the end of the row is that
                // of the displayed picture. In a turned picture the two run in opposite
                // directions.
                std::cout << l << "," << m << "," << Degrees(p.latitude) << ","
                          << Degrees(p.longitude) << "," << PlacementFields(placed) << "\n";
            }
        }
    } else {
        std::cout << "name,latitude,longitude,column,line,status\n";
        for (const TPoint& p : a.points) {
            const TPlacement placed = Place(mapping, p.latitude, p.longitude, width, height);
            std::cout << Csv(p.name) << "," << Degrees(p.latitude) << "," << Degrees(p.longitude)
                      << "," << PlacementFields(placed) << "\n";
        }
    }
    return kExitDone;
}

} // namespace

// Keeps two stages apart by their exit status: an exception while parsing is a usage error, one
// from Run means that the pass failed.
int main(int argc, char** argv) {
    // Looks for help and version in a pass of its own, so they work even when the other arguments
    // are incomplete or wrong.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << kHelp;
            return kExitDone;
        }
        if (arg == "--version") {
            std::cout << VersionText("kestrava-locate");
            return kExitDone;
        }
    }
    TArguments arguments;
    try {
        // A failure to read the points file that is thrown as an exception also ends here, as the
        // file is read during parsing.
        arguments = ParseArguments(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "kestrava-locate: " << e.what() << "\n"
                  << "Try 'kestrava-locate --help' for more information.\n";
        return kExitUsage;
    }
    try {
        return Run(arguments);
    } catch (const std::exception& e) {
        std::cerr << "kestrava-locate: cannot locate the pass: " << e.what() << "\n";
        return kExitFailed;
    }
}
