// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/core/UnattendedRun.h"

#include "app/core/MapProducts.h"
#include "platform/ProgramExit.h"
#include "platform/Text.h"

#include <filesystem>
#include <system_error>

namespace kestrava {

namespace {

// Why the pass given is not a channel file: a folder or special file, or
// nothing at that path.
std::string NotAChannelFileReason(const std::string& parameter) {
    std::error_code error;
    if (std::filesystem::exists(parameter, error)) return parameter + ": not a regular file";
    return parameter + ": no such file";
}

TUnattendedOutcome Failed(std::string reason) {
    return {kExitFailed, std::move(reason)};
}

// Why the pass was not processed, or empty.
std::string RunFailure(const TPassWorkflow& workflow,
                       const TRunOptions& options,
                       const TCommandLineOutcome& outcome) {
    if (options.passPath.empty()) return "no channel file given";
    if (!outcome.fileGiven) return NotAChannelFileReason(options.passPath);
    if (!outcome.processed) return options.passPath + ": " + workflow.LastFailure();
    return {};
}

} // namespace

TUnattendedOutcome RunUnattended(TPassWorkflow& workflow, const TRunOptions& options) {
    workflow.FirstShow();
    const TCommandLineOutcome outcome = workflow.HandleCommandLine(options);
    const std::string failure = RunFailure(workflow, options, outcome);
    // A failed run saves nothing, and says so in the log.
    const TSaveReport report = workflow.CurrentFile().empty() ? TSaveReport{} : workflow.SaveProducts();
    if (!failure.empty()) return Failed(failure);
    if (report.stopped)
        return Failed("cannot save " + report.stopped->file + ": " + report.stopped->reason);
    // Saved, but not where the station asked: it must not read as success.
    if (!workflow.OutputFolderProblem().empty())
        return Failed(workflow.OutputFolderProblem() +
                      ": the products were saved beside the channel file, in " + report.folder);
    if (!report.failures.empty())
        return Failed("cannot save " + report.failures.front().file + ": " +
                      report.failures.front().reason);
    // Maps asked for by a setting that names no map: none was made (said at
    // start-up), which is no success either.
    const std::string mapSetting = TrimBlanks(workflow.Options().MapProducts());
    if (options.map.empty() && !mapSetting.empty() && !MapKindOfName(mapSetting))
        return Failed("no maps made: the setting MapProducts \"" + mapSetting +
                      "\" is not a map (equirect, mercator, polar or station); " +
                      std::to_string(report.Products()) + " saved in " + report.folder);
    // Nothing chosen to save (an empty SaveImageList, or only thermal
    // products for a pass without them) is no success either.
    if (report.Products() == 0)
        return Failed(options.passPath + ": no product saved (the setting SaveImageList "
                                         "chooses none that this pass has)");
    const TPassResult& result = workflow.Result();
    const std::string saved = options.passPath + ": " + std::to_string(report.Products()) +
                              (report.Products() == 1 ? " product" : " products") +
                              " saved in " + report.folder;
    const bool noOutlines = result.options.locate && !result.located.Located();
    if (noOutlines || report.unlocated)
        return {kExitNotLocated,
                saved + " without " +
                    (noOutlines && report.unlocated ? "outlines or georeference"
                     : noOutlines                   ? "outlines"
                                                    : "georeference") +
                    ": the pass could not be located (see the log)"};
    return {kExitDone, saved};
}

} // namespace kestrava
