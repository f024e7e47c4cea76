// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command line, read once into the options of a run. Nothing else in the
// program looks at the raw parameters.
//
// The first parameter is the pass (a channel file, or a decoder's folder or
// frame file); switches follow in any order and any letter case, and each may
// begin with "-", "--" or "/" ("/out=DIR", "-out=DIR", "--out=DIR" and
// "--out DIR" alike).

#include "geo/PassDirection.h"

#include <string>
#include <vector>

namespace kestrava {

struct TRunOptions {
    // The first parameter, when it is not a switch: the pass to process.
    std::string passPath;
    // The folder for saved products as given (empty: beside the channel file).
    std::string outputFolder;
    bool makeOutputFolder = false; // --mkdir: make the output folder when missing
    bool close = false;            // save and end once the pass is processed
    bool infrared = false, thermal = false; // the tab to show (thermal wins)
    TPassDirection direction = TPassDirection::Auto;
    bool fill = false;    // fill lines the decoder lost
    bool filled = false;  // a decoder folder's "MSU-MR (Filled)" product
    bool gcp = false;     // ground control point sidecars
    bool geotiff = false; // GeoTIFFs of the saved products
    bool geotiffTiePoints = false; // -geotiff=gcp: unprojected, the points inside
    std::string map; // -map=KIND: a map product of each saved product
    // The NORAD number of the satellite -satellite= names (by a name element
    // files give it, or its number); empty: the setting. The pass's own files
    // win over both.
    std::string satellite;
    // Standard error carries only warnings and the one-line result.
    bool quiet = false;
    std::string logFile; // the diagnostics log is also written there
};

// What the command line asks for.
enum class TCommandAction {
    Run,     // process (or open the window) with the options
    Help,    // print the usage text
    Version, // print the version
    Usage    // a usage error: say it and exit with the usage status
};

struct TCommandLineParse {
    TCommandAction action = TCommandAction::Run;
    TRunOptions options;
    // For Usage: the problem, on one line, naming the parameter.
    std::string error;
    // For Usage: what to try instead (may be empty).
    std::string hint;
};

// Reads the parameters (without the program name). Never throws for a
// parameter's content.
TCommandLineParse ParseCommandLine(const std::vector<std::string>& parameters);

// The usage text of --help (names every switch; ends with the exit statuses).
std::string UsageText();

} // namespace kestrava
