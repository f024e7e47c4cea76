// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What trimming does to an over-long channel file, for tools that read a
// channel set without loading it (the trimming itself is in input/).

#include "input/ChannelImage.h"
