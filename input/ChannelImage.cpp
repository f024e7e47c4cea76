// SPDX-License-Identifier: GPL-3.0-or-later
#include "input/ChannelImage.h"

#include "imaging/PngCodec.h"
#include "platform/FileIO.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace kestrava {

namespace {

// Cuts the rows at the end of the pass from a channel file held in memory:
// first the rows whose first byte is 255, then the all-zero rows, counted in
// stored rows of the padded length the header gives. Rows are stored bottom
// row first, so the end of the pass is the first stored rows (the last ones
// in a top-down file). Returns the rows kept; nothing, the data unchanged,
// when there is nothing to cut or the header is not one the codec reads
// (decoding then says why).
std::optional<int> TrimChannelData(std::vector<std::uint8_t>& data) {
    TBmpLayout layout;
    try {
        layout = ReadBmpLayout(data);
    } catch (const EBitmapError&) {
        return std::nullopt;
    }
    const std::size_t stride = layout.rowStride;
    const std::size_t pixelBytes =
        (static_cast<std::size_t>(layout.width) * static_cast<std::size_t>(layout.bitsPerPixel) +
         7) /
        8;
    const std::size_t dataOffset = layout.dataOffset;
    const std::size_t rows = static_cast<std::size_t>(layout.height);
    if (stride == 0 || dataOffset > data.size()) return std::nullopt;
    const std::size_t rowsInData = std::min(rows, (data.size() - dataOffset) / stride);

    // Stored row of the k-th row from the end of the pass.
    const auto rowAt = [&](std::size_t k) {
        const std::size_t stored = layout.topDown ? rows - 1 - k : k;
        return data.begin() + static_cast<std::ptrdiff_t>(dataOffset + stored * stride);
    };
    const auto inData = [&](std::size_t k) {
        return (layout.topDown ? rows - 1 - k : k) < rowsInData;
    };
    std::size_t cut = 0;
    while (cut < rows && inData(cut) && *rowAt(cut) == 255)
        ++cut;
    while (cut < rows && inData(cut) &&
           std::all_of(rowAt(cut),
                       rowAt(cut) + static_cast<std::ptrdiff_t>(pixelBytes),
                       [](std::uint8_t b) { return b == 0; }))
        ++cut;

    const std::size_t remaining = rows - cut;
    const std::size_t newSize = dataOffset + remaining * stride;
    // Nothing to cut: no row of the pass end, no bytes after the rows.
    if (cut == 0 && newSize >= data.size()) return std::nullopt;
    const std::size_t from = layout.topDown ? dataOffset : dataOffset + cut * stride;
    const std::size_t kept =
        std::min(remaining * stride, data.size() - std::min(from, data.size()));
    if (from != dataOffset) std::memmove(data.data() + dataOffset, data.data() + from, kept);
    data.resize(dataOffset + kept);
    SetBmpRowCount(data, static_cast<int>(remaining), static_cast<std::uint32_t>(data.size()));
    return static_cast<int>(remaining);
}

} // namespace

std::string ChangeFileExt(const std::string& path, const std::string& extension) {
    const auto slash = path.find_last_of("/\\");
    const auto dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return path + extension;
    return path.substr(0, dot) + extension;
}

void LoadChannelImage(TExtBitmap& image, const std::string& channelPath, bool writeTrimmed) {
    auto data = ReadWholeFile(channelPath, kLargestChannelFile);
    if (IsPng(data)) {
        try {
            image = DecodePng(data);
        } catch (const EBitmapError& e) {
            throw EBitmapError(channelPath + ": " + e.what());
        }
        return;
    }
    // A .png name on a file that is no PNG: say so, not that it is no BMP.
    const bool bmpBytes = data.size() >= 2 && data[0] == 'B' && data[1] == 'M';
    std::string extension = fs::path(channelPath).extension().string();
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!bmpBytes && extension == ".png")
        throw EBitmapError(channelPath + ": not a PNG file (no PNG signature)");
    if (data.size() <= kTrimThreshold || !TrimChannelData(data)) {
        image.LoadFromMemory(data);
        return;
    }
    // The trimmed bytes must decode before they may replace anything; a
    // failure leaves the file on disk as it was.
    try {
        image.LoadFromMemory(data);
    } catch (const EBitmapError& e) {
        throw EBitmapError(channelPath + ": " + e.what());
    }
    if (!writeTrimmed) return;
    // Keep the untrimmed file safe under ".copy" before anything replaces it.
    const std::string copyPath = ChangeFileExt(channelPath, ".copy");
    std::error_code ec;
    if (!fs::exists(copyPath, ec) && !ec) {
        fs::create_hard_link(channelPath, copyPath, ec);
        if (!ec) {
            try {
                WriteFileAtomically(channelPath, data);
            } catch (const std::exception&) {
                // The original is untouched; drop the extra name again.
                fs::remove(copyPath, ec);
            }
        }
    }
}

std::optional<int> TrimmedChannelHeight(const std::string& channelPath) {
    auto data = ReadWholeFile(channelPath, kLargestChannelFile);
    if (data.size() <= kTrimThreshold) return std::nullopt;
    return TrimChannelData(data);
}

} // namespace kestrava
