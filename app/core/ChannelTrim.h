// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What trimming does to an over-long channel file, for tools that read a
// channel set without loading it (the trimming itself is in ChannelSet.cpp).

#include <optional>
#include <string>

namespace kestrava {

// The number of lines an over-long channel file keeps when LoadChannelImage
// trims it; empty when the file would not be trimmed. The file is only read.
std::optional<int> TrimmedChannelHeight(const std::string& channelPath);

} // namespace kestrava
