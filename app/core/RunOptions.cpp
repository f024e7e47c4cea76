// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/core/RunOptions.h"

#include "app/core/MapProducts.h"
#include "geo/Satellites.h"
#include "platform/ProgramExit.h"
#include "platform/Text.h"

#include <algorithm>
#include <array>
#include <optional>

namespace kestrava {

namespace {

// Turns the parameter list into a TCommandLineParse. ParseCommandLine first lets HelpOrVersion
// look through the whole list, then walks it from left to right: SwitchForm splits a parameter,
// FindSwitch looks its name up in kSwitches, and ApplySwitch writes the result into the options.
// The first mistake ends the walk and comes back through UsageError, without the options read so
// far. Rules between two switches are checked after the walk, so the order of the switches does
// not matter to them.
enum class TSwitch {
    Out,
    Mkdir,
    Close,
    Infrared,
    Thermal,
    Northbound,
    Southbound,
    Fill,
    Filled,
    Gcp,
    Geotiff,
    Map,
    Satellite,
    Quiet,
    Log,
    Help,
    Version
};

// takesValue means the value is required and may come as the next parameter. It is false for
// geotiff, whose value is optional and is picked up separately in ParseCommandLine.
struct TSwitchName {
    const char* name;
    TSwitch which;
    bool takesValue;
};

// Names are in lower case and without prefix, because SwitchForm hands over lower-case names and
// FindSwitch compares exactly. Several names may share one TSwitch, as help, h and ? do. The array
// size must match the entries: a spare slot would hold a null name, which FindSwitch would
// compare.
constexpr std::array<TSwitchName, 19> kSwitches = {{
    {"out", TSwitch::Out, true},
    {"mkdir", TSwitch::Mkdir, false},
    {"close", TSwitch::Close, false},
    {"infrared", TSwitch::Infrared, false},
    {"thermal", TSwitch::Thermal, false},
    {"northbound", TSwitch::Northbound, false},
    {"southbound", TSwitch::Southbound, false},
    {"fill", TSwitch::Fill, false},
    {"filled", TSwitch::Filled, false},
    {"gcp", TSwitch::Gcp, false},
    {"geotiff", TSwitch::Geotiff, false},
    {"map", TSwitch::Map, true},
    {"satellite", TSwitch::Satellite, true},
    {"quiet", TSwitch::Quiet, false},
    {"log", TSwitch::Log, true},
    {"help", TSwitch::Help, false},
    {"h", TSwitch::Help, false},
    {"?", TSwitch::Help, false},
    {"version", TSwitch::Version, false},
}};

// A parameter that has the form of a switch: "-", "--" or "/" and a name,
// perhaps "=value". Paths (a "/" further on, or nothing after the prefix) are
// not switches.
struct TSwitchForm {
    // Needed after the split: ParseCommandLine tells "/passes" from "-passes" by it and repeats it
    // in the hint for a missing value.
    std::string prefix; // as written
    std::string name;   // lower case
    // Unset without "=", but set and empty for "-out=", so the two can be told apart.
    std::optional<std::string> value;
};

// "--Out=DIR" gives prefix "--", name "out" and value "DIR"; the value keeps its letter case.
std::optional<TSwitchForm> SwitchForm(const std::string& parameter) {
    std::size_t start = 0;
    // The double dash is tested first; otherwise "--out" would match the single dash and yield the
    // name "-out".
    if (parameter.rfind("--", 0) == 0)
        start = 2;
    else if (!parameter.empty() && (parameter[0] == '-' || parameter[0] == '/'))
        start = 1;
    else
        return std::nullopt;
    const std::size_t equals = parameter.find('=', start);
    // Without "=", equals is npos and the length stays far larger than the text, so substr takes
    // everything up to the end.
    const std::string name = parameter.substr(start, equals - start);
    // Only the name is searched for "/", so "/home/pass" is a path while "/out=/home/pass" is
    // still a switch. The name is empty for "-", "--", "/" and "-=x".
    if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
    TSwitchForm form{parameter.substr(0, start), LowerAscii(name), std::nullopt};
    // Only the first "=" divides, so "-out=a=b" has the value "a=b".
    if (equals != std::string::npos) form.value = parameter.substr(equals + 1);
    return form;
}

// The result points into kSwitches and stays valid for the whole run; null means an unknown name.
// Abbreviations do not match.
const TSwitchName* FindSwitch(const std::string& name) {
    for (const auto& entry : kSwitches)
        if (name == entry.name) return &entry;
    return nullptr;
}

// Edit distance, for the hint after a mistyped switch.
std::size_t Distance(const std::string& a, const std::string& b) {
    // One row of the edit table is enough: after round i, row[j] is the cost of turning the first
    // i letters of a into the first j letters of b. It starts as the row for an empty a, where j
    // letters must be inserted.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // Holds the previous round's row[j - 1], which the inner loop has already overwritten by
        // the time it is needed.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t up = row[j];
            // The cheapest of dropping a letter of a, inserting one of b, or replacing one, which
            // is free when the letters are equal. "ot" against "out" ends at 1.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = up;
        }
    }
    return row[b.size()];
}

// Returns an empty string when nothing is near enough, which leaves the hint empty.
std::string Suggestion(const std::string& name) {
    const TSwitchName* best = nullptr;
    // The comparison below is strict, so distances 1 and 2 pass and a tie goes to the earlier
    // entry: "fille" is one step from both fill and filled, and fill is suggested.
    std::size_t bestDistance = 3; // more than two letters off is no suggestion
    for (const auto& entry : kSwitches) {
        // "h" and "?" are within two steps of any one- or two-letter name and would be offered for
        // nearly every short mistake.
        if (std::string(entry.name).size() < 3) continue;
        // Copies, because sorting destroys the letter order that Distance still needs. By plain
        // edits "clsoe" would be 2 from "close".
        std::string sorted = name, candidate = entry.name;
        std::sort(sorted.begin(), sorted.end());
        std::sort(candidate.begin(), candidate.end());
        // Letters swapped ("clsoe") are one step from the switch.
        const std::size_t d = sorted == candidate ? 1 : Distance(name, entry.name);
        if (d < bestDistance) bestDistance = d, best = &entry;
    }
    return best ? std::string("did you mean -") + best->name + "?" : std::string();
}

TCommandLineParse UsageError(std::string error, std::string hint) {
    TCommandLineParse parse;
    parse.action = TCommandAction::Usage;
    parse.error = std::move(error);
    parse.hint = std::move(hint);
    return parse;
}


// Both direction switches, to refuse the two together.
struct TDirectionSwitches {
    // Kept apart from options.direction, which holds a single value: the later switch would
    // overwrite the earlier one and the clash could no longer be seen.
    bool northbound = false, southbound = false;
};

// What one switch (with its value, when it takes one) sets in the options;
// a usage error for a value it cannot take.
std::optional<TCommandLineParse> ApplySwitch(const TSwitchName& switchName,
                                             const std::string& parameter,
                                             const std::string& value,
                                             TRunOptions& options,
                                             TDirectionSwitches& directions) {
    const TSwitchName* entry = &switchName;
    switch (entry->which) {
    case TSwitch::Out:
        options.outputFolder = value; // the last one wins
        break;
    case TSwitch::Mkdir:
        options.makeOutputFolder = true;
        break;
    case TSwitch::Close:
        options.close = true;
        break;
    case TSwitch::Infrared:
        options.infrared = true;
        break;
    case TSwitch::Thermal:
        options.thermal = true;
        break;
    case TSwitch::Northbound:
        directions.northbound = true;
        break;
    case TSwitch::Southbound:
        directions.southbound = true;
        break;
    case TSwitch::Fill:
        options.fill = true;
        break;
    case TSwitch::Filled:
        options.filled = true;
        break;
    case TSwitch::Gcp:
        options.gcp = true;
        break;
    case TSwitch::Geotiff:
        // A bare -geotiff arrives here with an empty value and, like latlon, leaves
        // geotiffTiePoints as it is. Any other word is refused before geotiff is set.
        if (LowerAscii(value) == "gcp")
            options.geotiffTiePoints = true;
        else if (!value.empty() && LowerAscii(value) != "latlon")
            return UsageError(parameter + ": not a kind of GeoTIFF",
                              "-geotiff (latitude/longitude), -geotiff=gcp (as it is, with "
                              "its control points)");
        options.geotiff = true;
        break;
    case TSwitch::Map:
        if (!MapKindOfName(value))
            return UsageError(parameter + ": not a map", "-map=equirect, mercator, polar or station");
        // Stored in lower case, so a name accepted as "Mercator" is kept as "mercator".
        options.map = LowerAscii(value);
        break;
    case TSwitch::Satellite:
    {
        // Blanks are caught before the lookup so that the message says no name was given, not that
        // the name is unknown.
        if (TrimBlanks(value).empty())
            return UsageError(parameter + ": no satellite named", "-satellite=NAME or NUMBER");
        const TSatelliteEntry* satellite = FindSatellite(value);
        if (!satellite)
            return UsageError("-satellite=" + value + ": not a satellite Kestrava places",
                              "one of " + KnownSatellites());
        // The number is stored instead of the text typed, so a name and a number for the same
        // satellite leave the same option.
        options.satellite = std::string(satellite->norad);
        break;
    }
    case TSwitch::Quiet:
        options.quiet = true;
        break;
    case TSwitch::Log:
        if (value.empty()) return UsageError(parameter + ": no log file named", "--log FILE");
        options.logFile = value;
        break;
    case TSwitch::Help:
    case TSwitch::Version:
        break; // handled above
    }
    // No value means success; the caller stops at anything else.
    return std::nullopt;
}

// Help or version, wherever they stand, so that "--help" always helps.
std::optional<TCommandAction> HelpOrVersion(const std::vector<std::string>& parameters) {
    // The whole list is searched for help before version is considered, so "--version --help"
    // prints the help.
    for (const TSwitch wanted : {TSwitch::Help, TSwitch::Version})
        for (const auto& parameter : parameters) {
            const auto form = SwitchForm(parameter);
            // "--help=x" does not count here; the main walk then refuses it because help takes no
            // value.
            if (!form || form->value) continue;
            const TSwitchName* entry = FindSwitch(form->name);
            if (entry && entry->which == wanted)
                return wanted == TSwitch::Help ? TCommandAction::Help : TCommandAction::Version;
        }
    return std::nullopt;
}

} // namespace

// An empty list is valid and gives the action Run with default options.
TCommandLineParse ParseCommandLine(const std::vector<std::string>& parameters) {
    if (const auto action = HelpOrVersion(parameters)) return {*action, {}, {}, {}};

    TCommandLineParse parse;
    TRunOptions& options = parse.options;
    TDirectionSwitches directions;
    // Counted by index because a switch may use up the following parameter as its value.
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        const std::string& parameter = parameters[i];
        const auto form = SwitchForm(parameter);
        if (!form) {
            // The pass is the first parameter; a second one is a mistake
            // (a folder without "--out", a file after a switch).
            if (i == 0) {
                options.passPath = parameter;
                continue;
            }
            return UsageError("unexpected parameter " + parameter,
                              SwitchForm(parameters[0])
                                  ? "the channel file comes first"
                                  : "the pass is the first parameter; switches begin with - or /");
        }
        const TSwitchName* entry = FindSwitch(form->name);
        if (!entry) {
            // A path given first that looks like a switch ("/passes") is the pass.
            if (i == 0 && form->prefix == "/" && !form->value) {
                options.passPath = parameter;
                continue;
            }
            return UsageError("unknown switch " + parameter, Suggestion(form->name));
        }
        std::string value;
        if (entry->takesValue) {
            if (form->value) {
                value = *form->value;
            } else if (i + 1 < parameters.size()) {
                // Taken without looking at its form, since a folder such as "/tmp" looks like a
                // switch itself. The reference parameter still names the switch, so later messages
                // quote the switch and not its value.
                value = parameters[++i];
            } else {
                return UsageError(parameter + " needs a value",
                                  form->prefix + entry->name + "=VALUE");
            }
        } else if (form->value && entry->which == TSwitch::Geotiff) {
            // Only the "=" form counts: in "-geotiff gcp" the second word is left for the next
            // round and refused as unexpected.
            value = *form->value; // -geotiff=gcp or -geotiff=latlon
        } else if (form->value) {
            // Refused instead of ignored, so that "-fill=no" does not turn filling on.
            return UsageError(parameter + ": -" + std::string(entry->name) + " takes no value", {});
        }
        if (auto error = ApplySwitch(*entry, parameter, value, options, directions)) return *error;
    }
    if (directions.northbound && directions.southbound)
        return UsageError("-northbound and -southbound exclude each other", "give one of them");
    // With neither switch the direction stays Auto.
    if (directions.northbound) options.direction = TPassDirection::Northbound;
    if (directions.southbound) options.direction = TPassDirection::Southbound;
    // Tested after the walk so that -mkdir may stand before or after -out. An empty "-out=" counts
    // as no folder.
    if (options.makeOutputFolder && options.outputFolder.empty())
        return UsageError("--mkdir without an output folder", "--mkdir --out=DIR");
    return parse;
}

// Written by hand, not built from kSwitches: a switch added there needs its lines here too.
std::string UsageText() {
    return std::string(
               "Usage: kestrava [PASS] [/out=FOLDER] [-mkdir] [-close] [-infrared]\n"
               "                [-thermal] [-northbound | -southbound] [-fill] [-filled]\n"
               "                [-gcp] [-geotiff[=gcp]] [-map=KIND] [-satellite=NAME] [-quiet]\n"
               "                [-log=FILE]\n"
               "\n"
               "Processes one Meteor-M pass into the Source and Remapped images and the\n"
               "colour products of the channels it has, shown on tabs.\n"
               "\n"
               "  PASS           the pass, the first parameter always: one channel file of\n"
               "                 a split set (_64 .. _69 .bmp or .png, with the .stat files\n"
               "                 beside it), a decoder's pass folder or a file in it\n"
               "                 (MSU-MR-N.png, product.cbor, dataset.json), or an LRPT\n"
               "                 frame file (.cadu, .vcdu)\n"
               "  /out=FOLDER    save the products into FOLDER instead of beside the channel\n"
               "                 file; when FOLDER is missing or cannot be written they are\n"
               "                 saved beside the channel file and the exit status is 1\n"
               "  -mkdir         make the /out= folder (and its parents) when it is missing\n"
               "  -close         save the selected products and end once the pass is\n"
               "                 processed; message boxes go to standard error and nobody is\n"
               "                 waited for; no window is opened\n"
               "  -infrared      show the Infrared tab\n"
               "  -thermal       show the Thermal tab\n"
               "  -northbound    turn the picture (the pass went north), whatever the orbit\n"
               "                 or the time of day says\n"
               "  -southbound    never turn the picture\n"
               "  -fill          fill lines the decoder lost (all-zero lines between good\n"
               "                 ones, a few at a time) from the lines around them\n"
               "  -filled        from a decoder's pass folder, read its filled product\n"
               "                 (MSU-MR (Filled)) instead of the plain one\n"
               "  -gcp           beside each saved product, a ground control point sidecar\n"
               "                 (PRODUCT.aux.xml, WGS 84) that GDAL and QGIS read, when the\n"
               "                 pass is located\n"
               "  -geotiff       also a GeoTIFF of each saved product in WGS 84\n"
               "                 latitude/longitude (PRODUCT.tif), remapped through the\n"
               "                 located pass; -geotiff=gcp: the picture as it is with its\n"
               "                 control points inside, for GIS programs to warp\n"
               "  -map=KIND      also a map of each saved product (PRODUCT.map.png, or .jpg\n"
               "                 with JPEG products): equirect, mercator, polar or station\n"
               "                 (about the StationPosition setting), with outlines, lake\n"
               "                 shores, a latitude/longitude grid, the stations and a\n"
               "                 caption; over the MapArea setting when it is set (\"south\n"
               "                 north west east\" in degrees), else over the pass, at\n"
               "                 MapResolution metres a pixel when set\n"
               "  -satellite=NAME  the satellite of the pass, by a name its element sets\n"
               "                 carry (METEOR-M2 3) or its NORAD number (57166), instead of\n"
               "                 the Satellite setting; a pass whose files name it wins\n"
               "  -quiet         standard error gets only warnings and the one-line result,\n"
               "                 not the diagnostics log\n"
               "  -log=FILE      also write the diagnostics log to FILE\n"
               "  --help         this text (also -h, -?, /?)\n"
               "  --version      the program's version\n"
               "\n"
               "Switches may start with -, -- or /, in any letter case and any order; a value\n"
               "follows = or comes as the next parameter (--out DIR).\n") +
           kExitStatusHelp;
}

} // namespace kestrava
