// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The readers of each kind of pass behind ReadPass (internal to input/).

#include "input/PassFiles.h"

#include <cstdint>
#include <filesystem>
#include <span>

namespace kestrava {

TPassFiles ReadChannelSetFiles(const std::filesystem::path& channelFile,
                               const TPassReadOptions& options);

// An LRPT frame file (.cadu, or a plain VCDU dump).
TPassFiles ReadFrameFile(const std::filesystem::path& file);

// passFolder holds dataset.json (optional) and MSU-MR/.
TPassFiles ReadDecoderFolder(const std::filesystem::path& passFolder,
                             const std::filesystem::path& given,
                             const TPassReadOptions& options);

// The product description of a decoder folder, read from the bytes of
// product.cbor: which channels, the time of every eight-line row, the element
// set. Throws EPassInput.
struct TDecoderProduct {
    struct TImage {
        int apid = 0;
        std::string file;
        std::vector<double> rowTimes; // Unix seconds; < 0 for a missing row
    };
    std::vector<TImage> images;
    std::vector<double> rowTimes; // the product's own (2.x), when given
    bool newLayout = false;       // projection_cfg (2.x) rather than images[].timestamps (1.x)
    std::optional<TPassFiles::TElements> elements;
    std::string noradId;
};
TDecoderProduct ParseDecoderProduct(std::span<const std::uint8_t> cbor);

// Line times (UTC day counts, NaN for none) of a picture of `lines` lines
// from the times of its eight-line rows; the measured line period (days) is
// returned in linePeriodDays (unchanged when it cannot be measured). Notes
// go to notes. Throws EPassInput when the times cannot be those of one pass.
std::vector<double> LineTimesOfRows(const std::vector<double>& rowTimes,
                                    int lines,
                                    double& linePeriodDays,
                                    bool& measured,
                                    std::vector<std::string>& notes);

} // namespace kestrava
