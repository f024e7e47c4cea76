// SPDX-License-Identifier: GPL-3.0-or-later
// kestrava-realtable: the alignment on the real 2025-05-24 METEOR-M2 4
// fragment with hidden errors: the start time shifted, a wrong roll and yaw
// registration, some lines or some clear columns only (the rest under the
// pass's own cloud). Every case is located and aligned as the program does
// and judged by the picture's own land/water edges per 196-column block and
// by the placement of the edge-confirmed reference; a table in Markdown,
// then the counts of wrong accepts and wrong declines.
//
// Usage: kestrava-realtable FRAGMENT_FOLDER SHORELINES.bin [--frames] [--as-drawn] [--keps FOLDER]
//          [--drawn COUNTRIES.dat] [--case N]...
//          [--draws COUNT [--seed S]]
// FRAGMENT_FOLDER holds channel-set/ and keps/ (tests/data/real/
// jradio-2025-05-24-m2-4); --frames: the pass as the program decodes its
// frames (channels 64, 65 and 66, the packets' times) instead of the other
// decoder's channel set; --drawn: also the coastlines of an outline file
// (the Countries.dat form, kind 0) against the picture's edges, placed by the
// reference; --as-drawn: the shores judged where the overlay draws them
// (whole pixels) rather than exactly; --keps: the cases located with the element sets of another
// folder instead (the reference keeps the fragment's own); --case runs only the N-th case of the table
// (from 0; repeatable); --draws: COUNT seeded draws of errors inside the
// search instead of the table (DrawnCases; seed 1 unless given), --case
// then choosing among them. Exit status 0 when every case ran, 1 when the
// reference is not confirmed or a case fails to run, 2 on a usage error.

#include "tools/realtable/RealTable.h"

#include "imaging/Cartography.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>

using namespace kestrava;
using namespace kestrava::realtable;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: kestrava-realtable FRAGMENT_FOLDER SHORELINES.bin [--frames] [--as-drawn] [--keps FOLDER] [--drawn COUNTRIES.dat] [--case N]... "
                     "[--draws COUNT [--seed S]]\n");
        return 2;
    }
    std::vector<std::size_t> chosen;
    std::vector<std::string> caseNames;
    bool fromFrames = false;
    std::string drawnFile, kepsFolder;
    bool asDrawn = false;
    int draws = 0;
    unsigned seed = 1;
    for (int i = 3; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--frames") {
            fromFrames = true;
        } else if (a == "--as-drawn") {
            asDrawn = true;
        } else if (a == "--keps" && i + 1 < argc) {
            kepsFolder = argv[++i];
        } else if (a == "--drawn" && i + 1 < argc) {
            drawnFile = argv[++i];
        } else if ((a == "--draws" || a == "--seed") && i + 1 < argc) {
            char* end = nullptr;
            const long n = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || n < 0 || n > 100000) {
                std::fprintf(stderr, "kestrava-realtable: %s wants a count from 0 to 100000\n", a.c_str());
                return 2;
            }
            if (a == "--draws") draws = static_cast<int>(n);
            else seed = static_cast<unsigned>(n);
        } else if (a == "--case" && i + 1 < argc) {
            caseNames.push_back(argv[++i]);
        } else {
            std::fprintf(stderr, "kestrava-realtable: unknown argument %s\n", a.c_str());
            return 2;
        }
    }
    std::vector<TCase> all = draws > 0 ? DrawnCases(draws, seed) : StandardCases();
    if (!kepsFolder.empty())
        for (TCase& c : all)
            c.keplerFolder = kepsFolder;
    for (const std::string& name : caseNames) {
        char* end = nullptr;
        const long n = std::strtol(name.c_str(), &end, 10);
        if (name.empty() || *end != '\0' || n < 0 || n >= static_cast<long>(all.size())) {
            std::fprintf(stderr, "kestrava-realtable: no case %s (0 to %zu)\n", name.c_str(), all.size() - 1);
            return 2;
        }
        chosen.push_back(static_cast<std::size_t>(n));
    }
    if (chosen.empty())
        for (std::size_t n = 0; n < all.size(); ++n)
            chosen.push_back(n);
    try {
        const TCoastline coast = LoadCoastline(argv[2]);
        TRealTable table(LoadFragment(argv[1], fromFrames), coast);
        if (asDrawn) table.JudgeAsDrawn(true);
        const TAttitude& ref = table.Reference();
        std::printf("reference: time %+.2f s, roll %+.3f degrees, yaw %+.2f degrees (%s)\n",
                    ref.timeOffsetSeconds, ref.rollDegrees, ref.yawDegrees, table.ReferenceLog().c_str());
        std::printf("its shores from the picture's edges per block (px):");
        for (const TBlockTruth& b : table.ReferenceTruth().blocks)
            std::printf(b.edgePoints > 0 ? " %.2f (%d)" : " -", b.EdgeError(), b.edgePoints);
        std::printf("\n");
        if (!drawnFile.empty()) {
            // The coastlines the overlay draws (kind 0 of the Countries.dat
            // form) against the picture's edges, with the reference placement.
            TCartogList outlines;
            outlines.LoadOutlineFile(drawnFile);
            if (!outlines.ReadProblem.empty())
                throw std::runtime_error(outlines.ReadProblem);
            std::vector<std::vector<TGeoPoint>> coastLines;
            for (const TLineSegment& segment : outlines.Segments()) {
                if (segment.Kind != 0) continue;
                std::vector<TGeoPoint> line;
                for (const TOutlinePoint& p : segment.Points)
                    line.push_back({p.latitude, p.longitude});
                // A piece written there and back (p0 .. pn .. p0) once.
                const std::size_t n = line.size();
                bool there = n >= 3 && n % 2 == 1;
                for (std::size_t i = 0; there && i < n / 2; ++i)
                    there = line[i].latitude == line[n - 1 - i].latitude &&
                            line[i].longitude == line[n - 1 - i].longitude;
                if (there) line.resize(n / 2 + 1);
                coastLines.push_back(std::move(line));
            }
            coastLines = table.NearLines(coastLines);
            if (coastLines.empty())
                throw std::runtime_error(drawnFile + ": no coastline (kind 0) near the pass");
            const TRealTable::TView view = table.ViewOf(TCase{});
            const TDeFishMapping reference = table.Placement(view, ref);
            const std::vector<std::vector<TGeoPoint>> shores = table.NearShores();
            const TTruth gshhg = table.Judge(view, reference, reference, false, &shores);
            const TTruth drawn = table.Judge(view, reference, reference, false, &coastLines);
            const auto print = [](const char* what, const TTruth& t) {
                std::printf("%s, per block: ", what);
                for (const TBlockTruth& b : t.blocks)
                    std::printf(b.edgePoints > 0 ? " %+.2f,%+.2f (%d)" : " -", b.edgeShift[0], b.edgeShift[1],
                                b.edgePoints);
                std::printf("; worst %.2f px, median |offset| %.2f px\n", t.worstEdgeBlock, t.medianEdgeOffset);
            };
            print("the shorelines, land side from the picture", gshhg);
            print(("the drawn coastlines of " + drawnFile).c_str(), drawn);
        }
        std::printf("enough clear coast: %.0f points along the shores (the alignment's least count)\n",
                    table.EnoughClearCoastPoints());
        if (!table.Confirmed()) {
            std::fprintf(stderr, "kestrava-realtable: the reference is not confirmed by the picture's edges\n");
            return 1;
        }
        std::printf("\n%s\n", TableHeading().c_str());
        int counts[5] = {0, 0, 0, 0, 0};
        for (const std::size_t n : chosen) {
            const TCaseResult r = table.Run(all[n]);
            ++counts[static_cast<int>(r.judgement)];
            std::printf("| %zu %s\n", n, TableRow(r).c_str() + 2);
            std::fflush(stdout);
            if (r.judgement != TJudgement::RightAccept && r.judgement != TJudgement::RightDecline)
                std::fprintf(stderr, "case %zu, %s: %s\n", n, JudgementName(r.judgement), r.logLine.c_str());
            if (!r.fromTruthLog.empty())
                std::fprintf(stderr, "case %zu started from the right offsets: %s\n", n, r.fromTruthLog.c_str());
        }
        std::printf("\n%zu cases: %d right accepts, %d wrong accepts, %d right declines, %d wrong declines, "
                    "%d missed\n",
                    chosen.size(), counts[0], counts[1], counts[2], counts[3], counts[4]);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kestrava-realtable: %s\n", e.what());
        return 1;
    }
}
