// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Writes a simulated pass in the folder layout of today's common decoder:
// dataset.json (satellite, median time), MSU-MR/MSU-MR-N.png (N = APID - 63)
// and MSU-MR/product.cbor in the 1.x layout (images[] each with its
// "timestamps", "tle" at the top) or the 2.x layout (projection_cfg with
// "timestamps" and "tle"), one Unix time for every eight-line row, -1 for a
// row without one.

#include "imaging/ExtBitmap.h"
#include "tools/simulate/PassSimulator.h"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace kestrava {

struct TDecoderFolderPass {
    std::string satellite = "METEOR-M2-3";                   // as dataset.json names it
    int layout = 1;                                          // 1 or 2
    std::vector<std::pair<int, const TExtBitmap*>> channels; // APID, picture
    std::vector<double> rowTimes;                            // Unix seconds; -1: none
    TElementSet elements;                                    // empty name: none written
    bool sixteenBitPictures = false;
};

// Writes the folder (created when missing), every file under a temporary
// name and renamed. Returns the files written. Throws std::runtime_error.
std::vector<std::filesystem::path> WriteDecoderFolder(const std::filesystem::path& folder,
                                                      const TDecoderFolderPass& pass);

// Unix seconds of a day count.
double UnixSecondsOfDayCount(double dayCount);

} // namespace kestrava
