// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An unattended run (-close): the pass of the command line processed and its
// selected products saved, with no window and no widget, and the exit status
// that says what happened.

#include "app/core/PassWorkflow.h"
#include "app/core/RunOptions.h"

#include <string>

namespace kestrava {

struct TUnattendedOutcome {
    int status = 0;     // the program's exit status (platform/ProgramExit.h)
    std::string reason; // the one-line result: what was saved where, or why not
};

// Starts the workflow's log, processes options.passPath and saves. Failed:
// no pass given, not a file, the run failed, a product could not be written,
// or the output folder asked for was not used. Not located: outlines or a
// georeference were asked for and the pass could not be located (the
// products are saved without them).
TUnattendedOutcome RunUnattended(TPassWorkflow& workflow, const TRunOptions& options);

} // namespace kestrava
