// SPDX-License-Identifier: GPL-3.0-or-later
// kestrava-align-table: the automatic alignment on seeded simulated draws
// with hidden timing and attitude errors, over day and night, the three
// channel sets and four cloud covers, plus a 6200-line pass and passes at
// 70 degrees north; prints a markdown table of how it fared.

#include "orbit/Satellite.h"
#include "platform/DataFiles.h"
#include "tools/simulate/AlignmentDraw.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
using namespace kestrava;

namespace {

// The run goes through three lists: cells describe the table rows, jobs hold one fully prepared
// draw each, and rows collect the tallies under the same indices as the cells. All random values
// are drawn while the jobs are built on the main thread, so neither the thread count nor the
// finishing order changes which draws are made. The workers take jobs through a shared atomic
// counter, run the alignment in parallel and add to the rows and optional files under one mutex.
// The table is printed only after every worker has been joined.
const char* const kHelp = R"(Usage: kestrava-align-table [options]

Runs the automatic alignment on seeded simulated passes of METEOR-M2 3 and
prints one markdown table row per cell: day (southbound, over the Baltic and
the Great Lakes) or night (northbound), the channel set (64/65/66, 64/65/67,
64/65/68), the share of cloud (0, 35, 70, 95 %), and cells of a 6200-line day
pass over Europe and Africa and of day and night passes at 70 degrees north
(35 % cloud, the channel sets in turn). Each draw hides a time error of
-4..4 s, a roll of -5..5 degrees and a yaw of -2..2 degrees, drawn from its
own seed.

  --draws N       draws per cell (default 30)
  --threads N     draws run side by side (default 4)
  --only TEXT     only the cells whose name contains TEXT
  --csv FILE      also every draw, one CSV line each
  --logs FILE     the alignment's log lines of every draw
  --draw N        only draw N of each cell
  --scratch DIR   folder for the element files (default: a folder in the
                  system's temporary folder)
  --help          this text

Columns: draws; those with at least 300 clear shore pixels on the picture
that the pass's channels see (by the simulator's own cloud field and sun:
clear of cloud, and lit by a sun at least 3 degrees high or in a thermal
channel, 67 or 68; a night pass of 64/65/66 sees none); accepted (of those, and of all);
the 95th percentile of the true error of the accepted draws' shore points
after the alignment; the largest 95th percentile of one accepted draw; wrong
accepts (an accepted draw whose 95th percentile exceeds 2 px); and the
largest difference between the remaining error the log states and the true
median error after, with how many accepted draws keep it within 0.5 px.
)";

// The recipe for one table row, which main expands into one job per draw. The defaults describe a
// 1000-line day pass at 35 % cloud, so the special cells set only what differs. The list of places
// must not be empty, because the draw number is taken modulo its length.
struct TCell {
    std::string name;
    bool night = false;
    TThirdChannel third = TThirdChannel::Thermal68;
    bool rotateChannels = false; // the channel sets in turn, draw by draw
    double clouds = 0.35;
    int lines = 1000;
    unsigned key = 0; // the cell's place in the full list: seeds its draws
    // Where the pass's middle passes, draw by draw in turn.
    std::vector<std::pair<double, double>> places;
};

// Tallies of one cell, written by the workers under the mutex. Accepted counts all accepted draws,
// while acceptedClear counts those with enough clear shore, so clear is always acceptedClear plus
// missed. Wrong and loggedWithin are subsets of accepted, not of acceptedClear.
struct TRow {
    int draws = 0, clear = 0, accepted = 0, acceptedClear = 0, wrong = 0, loggedWithin = 0;
    // Errors of single shore points pooled over the accepted draws, so a draw with many points
    // weighs more in the row's percentile than one with few.
    std::vector<double> acceptedErrors;
    double worstAccepted = 0, worstLogged = 0;
    int missed = 0; // declined with enough clear shore seen
};

// The text becomes part of the cell names that --only searches and also fills the set column of
// the CSV. Any value other than the first two gives 64/65/68.
const char* SetName(TThirdChannel third) {
    return third == TThirdChannel::ShortWave66  ? "64/65/66"
           : third == TThirdChannel::MidWave67 ? "64/65/67"
                                                : "64/65/68";
}

} // namespace


// Returns 0 after a full run or the help text, 2 for a bad command line and 1 when an exception
// reaches the handler at the end.
int main(int argc, char** argv) {
    int draws = 30, threads = 4;
    std::string only, csvPath, logsPath;
    int onlyDraw = -1;
    // The default element file lies in the source tree whose path was compiled in, so a binary
    // moved to another machine needs --tle.
    fs::path tle = fs::path(KESTRAVA_SOURCE_DIR) / "data/sample/keps/weather.txt";
    fs::path scratch;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Advances the loop's own index, so the value just read is not taken for an option on the
        // next turn. Each branch must therefore call it exactly once.
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "kestrava-align-table: %s needs a value\n", arg.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        } else if (arg == "--draws") {
            // Text that is not a number reads as 0 and is raised to 1 draw.
            draws = std::max(1, std::atoi(value().c_str()));
        } else if (arg == "--threads") {
            threads = std::clamp(std::atoi(value().c_str()), 1, 64);
        } else if (arg == "--only") {
            only = value();
        } else if (arg == "--csv") {
            csvPath = value();
        } else if (arg == "--logs") {
            logsPath = value();
        } else if (arg == "--draw") {
            onlyDraw = std::atoi(value().c_str());
        } else if (arg == "--scratch") {
            scratch = value();
        } else if (arg == "--tle") {
            tle = value();
        } else {
            std::fprintf(stderr, "kestrava-align-table: unknown option %s (see --help)\n", arg.c_str());
            return 2;
        }
    }
    try {
        // The process number keeps two runs at the same time out of each other's element files.
        if (scratch.empty())
            scratch = fs::temp_directory_path() / ("kestrava-align-table-" + std::to_string(::getpid()));
        const TElementSet elements = LoadSimulationElements(tle, "57166", "");
        TLandMask mask = TLandMask::LoadFromFile(FindDataFile(ProgramFolder(), "land64.bin"));
        const TCoastline shores = LoadCoastline(FindDataFile(ProgramFolder(), "shorelines.bin"));
        // The mask has to be finished here, because all workers later share this one object by
        // reference.
        mask.CutLakes(shores);
        TSatellite satellite;
        satellite.ReadElements(elements.line1, elements.line2);
        const double epoch = satellite.EpochDateTime();

        // Places taken in turn by the ordinary cells: even draws use the first, odd draws the
        // second.
        const std::vector<std::pair<double, double>> home = {{59.0, 17.0}, {45.0, -83.0}};
        std::vector<TCell> cells;
        // Two times of day, three channel sets and four cloud covers make 24 cells with keys 0 to
        // 23. The long pass then gets key 24 and the two northern cells 25 and 26.
        for (bool night : {false, true})
            for (TThirdChannel third :
                 {TThirdChannel::ShortWave66, TThirdChannel::MidWave67, TThirdChannel::Thermal68})
                for (double clouds : {0.0, 0.35, 0.70, 0.95}) {
                    TCell cell;
                    // Rounding, not truncating, keeps a product that falls just below a whole
                    // number from being named one per cent too low.
                    cell.name = std::string(night ? "night" : "day") + " " + SetName(third) + " " +
                                std::to_string(static_cast<int>(std::lround(clouds * 100))) + " %";
                    cell.night = night;
                    cell.third = third;
                    cell.clouds = clouds;
                    cell.places = home;
                    cells.push_back(cell);
                }
        TCell longPass;
        longPass.name = "6200 lines, day, sets in turn, 35 %";
        longPass.rotateChannels = true;
        longPass.lines = 6200;
        longPass.places = {{42.0, 12.0}};
        cells.push_back(longPass);
        for (bool night : {false, true}) {
            TCell north;
            north.name = std::string("70 N, ") + (night ? "night" : "day") + ", sets in turn, 35 %";
            north.night = night;
            north.rotateChannels = true;
            north.places = {{70.0, 22.0}};
            cells.push_back(north);
        }
        // Keys are given before the filter below, so a cell picked with --only gets the same draws
        // as in a full run. Inserting a cell anywhere but at the end shifts the later keys and
        // changes their draws.
        for (std::size_t k = 0; k < cells.size(); ++k)
            cells[k].key = static_cast<unsigned>(k);
        // A plain substring test: "night" keeps 13 of the 27 cells, and "0 %" keeps the 70 % cells
        // as well as the cloudless ones. Without --only the text is empty and matches every name.
        // Job and row indices refer to the list left after this line.
        std::erase_if(cells, [&](const TCell& c) { return c.name.find(only) == std::string::npos; });

        // Each cell's pass starts, found once.
        struct TJob {
            std::size_t cell;
            int draw;
            TAlignmentDraw setup;
        };
        std::vector<TJob> jobs;
        for (std::size_t k = 0; k < cells.size(); ++k) {
            const TCell& cell = cells[k];
            std::vector<double> starts;
            for (const auto& [lat, lon] : cell.places) {
                const auto start = FindPassOver(
                    elements, lat, lon, cell.night, epoch + 1, 0.6, cell.lines, 0.1538925);
                // One place without a pass ends the whole run here, before any draw has started.
                if (!start) throw std::runtime_error("no pass over " + std::to_string(lat));
                starts.push_back(*start);
            }
            for (int d = 0; d < draws; ++d) {
                // The loop still counts through all draw numbers, so the chosen draw keeps its
                // seed, place and channel set. A number at or beyond --draws selects nothing.
                if (onlyDraw >= 0 && d != onlyDraw) continue;
                // Each draw has its own generator, so it can be repeated alone. Draw 5 of the cell
                // with key 2 is seeded with 20261221 + 15838 + 5 = 20277064. Seeds of neighbouring
                // cells stay apart as long as a cell has no more than 7919 draws.
                std::mt19937 random(20261221u + 7919u * cell.key + static_cast<unsigned>(d));
                std::uniform_real_distribution<double> time(-4, 4), roll(-5, 5), yaw(-2, 2);
                TJob job{k, d, {}};
                job.setup.start = starts[static_cast<std::size_t>(d) % starts.size()];
                job.setup.lines = cell.lines;
                // Braces evaluate their entries from left to right, so time, roll and yaw take
                // their numbers in a fixed order, and the scene seed follows. Reordering these
                // calls or adding one in between changes the draws. The distributions may also
                // give other values with another standard library.
                job.setup.hidden = {time(random), roll(random), yaw(random)};
                job.setup.seed = std::uniform_int_distribution<std::uint32_t>(1, 1000000)(random);
                job.setup.clouds = cell.clouds;
                // Draws 0, 1 and 2 of a rotating cell get 66, 67 and 68, and draw 3 starts again
                // with 66, so a multiple of three draws is needed for equal shares.
                job.setup.third = cell.rotateChannels
                                      ? std::array{TThirdChannel::ShortWave66,
                                                   TThirdChannel::MidWave67,
                                                   TThirdChannel::Thermal68}[d % 3]
                                      : cell.third;
                jobs.push_back(job);
            }
        }
        // The long passes first, so that they do not finish last alone.
        std::stable_sort(jobs.begin(), jobs.end(), [](const TJob& a, const TJob& b) {
            // The stable sort leaves jobs of equal length in cell and draw order.
            return a.setup.lines > b.setup.lines;
        });

        std::vector<TRow> rows(cells.size());
        // A null handle means no CSV is written, and the workers test for it before each line.
        std::FILE* csv = csvPath.empty() ? nullptr : std::fopen(csvPath.c_str(), "w");
        if (csv)
            std::fprintf(csv,
                         "cell,draw,time,roll,yaw,seed,set,clear_truth,accepted,verdict,coast_pixels,"
                         "significance,half_significance,found_time,found_roll,found_yaw,"
                         "p95_before,median_after,p95_after,max_after,logged_error,extrapolation\n");
        std::FILE* logs = logsPath.empty() ? nullptr : std::fopen(logsPath.c_str(), "w");
        std::mutex lock;
        std::atomic<std::size_t> next{0};
        const auto began = std::chrono::steady_clock::now();
        const auto work = [&](int worker) {
            // A worker runs its draws one after another, so a folder per worker is enough to keep
            // parallel draws from overwriting each other's files.
            const fs::path own = scratch / ("worker-" + std::to_string(worker));
            // The atomic increment hands each index to exactly one worker. Once the jobs run out,
            // each worker gets an index past the end and stops.
            for (std::size_t j; (j = next.fetch_add(1)) < jobs.size();) {
                const TJob& job = jobs[j];
                const TAlignmentDrawOutcome o = RunAlignmentDraw(elements, job.setup, mask, shores, own);
                // Taken only after the alignment has run, so the slow part stays parallel. From
                // here to the end of the turn it guards the rows, both files and the progress
                // line, which also keeps a draw's log lines together.
                const std::lock_guard<std::mutex> hold(lock);
                TRow& row = rows[job.cell];
                ++row.draws;
                const bool enough = o.clearCoastPixels >= 300;
                row.clear += enough;
                const double p95 = PercentileOf(o.after, 0.95);
                const double median = PercentileOf(o.after, 0.5);
                if (o.result.accepted) {
                    ++row.accepted;
                    row.acceptedClear += enough;
                    row.acceptedErrors.insert(row.acceptedErrors.end(), o.after.begin(), o.after.end());
                    row.worstAccepted = std::max(row.worstAccepted, p95);
                    // Written as a negated comparison so that a percentile that is not a number
                    // counts as a wrong accept.
                    if (!(p95 <= 2.0)) ++row.wrong;
                    const double logged = std::fabs(o.result.remainingErrorPx - median);
                    row.worstLogged = std::max(row.worstLogged, logged);
                    if (logged <= 0.5) ++row.loggedWithin;
                } else if (enough) {
                    ++row.missed;
                }
                if (logs) {
                    std::fprintf(logs, "%s, draw %d:\n", cells[job.cell].name.c_str(), job.draw);
                    for (const std::string& line : o.log)
                        std::fprintf(logs, "  %s\n", line.c_str());
                    std::fflush(logs);
                }
                if (csv) {
                    const TAttitude& f = o.result.estimate;
                    // The arguments must follow the 22 columns of the header line written above.
                    // The cell name is quoted because names such as that of the long pass contain
                    // commas. clear_truth is the simulator's count of clear shore pixels, whereas
                    // coast_pixels comes from the alignment's result.
                    std::fprintf(csv,
                                 "\"%s\",%d,%.3f,%.3f,%.3f,%u,%s,%d,%d,%d,%d,%.2f,%.2f,%.3f,%.3f,%.3f,"
                                 "%.3f,%.3f,%.3f,%.3f,%.3f,%.3f\n",
                                 cells[job.cell].name.c_str(),
                                 job.draw,
                                 job.setup.hidden.timeOffsetSeconds,
                                 job.setup.hidden.rollDegrees,
                                 job.setup.hidden.yawDegrees,
                                 job.setup.seed,
                                 SetName(job.setup.third),
                                 o.clearCoastPixels,
                                 o.result.accepted ? 1 : 0,
                                 static_cast<int>(o.result.verdict),
                                 o.result.coastPixels,
                                 o.result.significance,
                                 std::min(o.result.halfSignificance, 999.0),
                                 f.timeOffsetSeconds,
                                 f.rollDegrees,
                                 f.yawDegrees,
                                 PercentileOf(o.before, 0.95),
                                 median,
                                 p95,
                                 PercentileOf(o.after, 1.0),
                                 o.result.remainingErrorPx,
                                 o.result.extrapolationPx);
                    // Flushing after each draw keeps finished results on disk if a long run is
                    // stopped early.
                    std::fflush(csv);
                }
                std::fprintf(stderr, "\r%zu of %zu draws", j + 1, jobs.size());
            }
        };
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back(work, t);
        // Joining must come before the files are closed and the rows are read, because the code
        // below no longer takes the mutex.
        for (std::thread& t : pool)
            t.join();
        if (csv) std::fclose(csv);
        if (logs) std::fclose(logs);
        fs::remove_all(scratch);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        std::fprintf(stderr, "\n");

        std::printf("| cell | draws | >= 300 clear shore px seen | accepted (of those / all) | declined with >= 300 | "
                    "p95 after, accepted (px) | worst accepted p95 (px) | wrong accepts | "
                    "logged error: largest miss (px), within 0.5 px |\n");
        std::printf("|---|---|---|---|---|---|---|---|---|\n");
        for (std::size_t k = 0; k < cells.size(); ++k) {
            const TRow& r = rows[k];
            std::printf("| %s | %d | %d | %d / %d | %d | %.2f | %.2f | %d | %.2f, %d of %d |\n",
                        cells[k].name.c_str(),
                        r.draws,
                        r.clear,
                        r.acceptedClear,
                        r.accepted,
                        r.missed,
                        PercentileOf(r.acceptedErrors, 0.95),
                        r.worstAccepted,
                        r.wrong,
                        r.worstLogged,
                        r.loggedWithin,
                        r.accepted);
        }
        // The time covers the draws and the removal of the scratch folder, but not the search for
        // passes.
        std::printf("\n%zu draws in %.0f s on %d threads\n", jobs.size(), seconds, threads);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kestrava-align-table: %s\n", error.what());
        return 1;
    }
}
