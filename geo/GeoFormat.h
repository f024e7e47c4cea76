// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// printf-style formatting of log lines and message texts (FormatText).

#include "platform/Format.h"
