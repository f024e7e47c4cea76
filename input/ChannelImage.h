// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Loading one channel picture from its file: BMP (an over-long file trimmed
// on disk first) or PNG.

#include "imaging/ExtBitmap.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kestrava {

inline constexpr std::uintmax_t kTrimThreshold = 9408000; // 1568 columns x 6000 lines
// Larger than any channel file could be (a whole orbit of 2080-column lines
// is 75 MB).
inline constexpr std::uintmax_t kLargestChannelFile = std::uintmax_t{256} << 20;

// Loads a channel file into image. A PNG file is decoded (DecodePng). A BMP
// file over the trim threshold loses its trailing rows (first byte 255, then
// all-zero rows) when it has any; the trimmed bytes are decoded first, then
// the untrimmed file is renamed to ".copy" (never overwriting) and only then
// is the trimmed file written in its place. Throws EBitmapError.
// With writeTrimmed false the trimmed rows are loaded and nothing is written.
void LoadChannelImage(TExtBitmap& image, const std::string& channelPath, bool writeTrimmed = true);

// The number of lines an over-long channel file keeps when LoadChannelImage
// trims it; empty when the file would not be trimmed. The file is only read.
std::optional<int> TrimmedChannelHeight(const std::string& channelPath);

// The file name with its extension (from the last "." of the name) replaced.
std::string ChangeFileExt(const std::string& path, const std::string& extension);

} // namespace kestrava
