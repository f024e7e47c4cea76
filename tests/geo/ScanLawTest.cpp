// SPDX-License-Identifier: GPL-3.0-or-later
// The scan law across the swath, judged on the real METEOR-M2 4 fragment of
// 2025-05-24 against the picture's own land/water edges (kestrava-scanlaw:
// located and aligned on the shores, the edges found in channel 65 along the
// shorelines placed by the pass, per 196-column block relative to the pass's
// own shift). With the satellite's measured law every block that shows clear
// shore lies within 1.5 px, the outermost blocks on both sides included;
// with the program's column polynomial the same measure sees the curve.

#include "PassFixture.h"
#include "geo/Satellites.h"

#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <utility>
#include <sstream>

namespace kestrava {
namespace {

using namespace pass_fixture;

const fs::path kFragment = fs::path(KESTRAVA_SOURCE_DIR) / "tests/data/real/jradio-2025-05-24-m2-4";

struct TBlockFigure {
    int used = 0;
    double columns = NAN; // relative to the pass's pooled shift
    double lines = NAN;
};
struct TLawFigures {
    std::string alignment;
    std::map<int, TBlockFigure> blocks;
};

// The tool's tables, by the law's name.
std::map<std::string, TLawFigures> Measure() {
    const TRun run =
        RunProgram("kestrava-scanlaw",
                   {(kFragment / "channel-set/2025_05_24_LRPT_13-07-03.s_65.bmp").string(),
                    (kFragment / "keps").string(),
                    "59051",
                    (fs::path(KESTRAVA_SOURCE_DIR) / "data/coastline/shorelines.bin").string(),
                    "--polynomial"},
                   Scratch() / "scanlaw.log");
    EXPECT_EQ(run.status, 0) << run.output;
    std::map<std::string, TLawFigures> laws;
    std::istringstream output(run.output);
    std::string text, law;
    while (std::getline(output, text)) {
        if (text.starts_with("the ")) {
            law = text.substr(0, text.find(':'));
        } else if (text.starts_with("Alignment: ")) {
            laws[law].alignment = text;
        } else if (!law.empty() && !text.empty() && std::isdigit(static_cast<unsigned char>(text[0]))) {
            int block = 0, first = 0, last = 0, points = 0;
            TBlockFigure figure;
            double columns = 0, lines = 0, relative = 0;
            if (std::sscanf(text.c_str(), "%d %d-%d %d %d %lf %lf %lf", &block, &first, &last,
                            &points, &figure.used, &columns, &lines, &relative) == 8) {
                figure.columns = relative;
                figure.lines = lines;
                laws[law].blocks[block] = figure;
            }
        }
    }
    return laws;
}

TEST(ScanLaw, TheRealFragmentsEdgesWithin1Point5PxInEveryBlockWithShore) {
    // The two satellites of this imager have its measured law; the older two
    // keep the program's polynomial (an unknown number too).
    for (const auto& [norad, law] : {std::pair{"59051", kMsuMrColumnLaw},
                                     std::pair{"57166", kMsuMrColumnLaw},
                                     std::pair{"40069", TColumnLaw{}},
                                     std::pair{"44387", TColumnLaw{}},
                                     std::pair{"99999", TColumnLaw{}}})
        EXPECT_EQ(SatelliteColumnLaw(norad), law) << norad;
    EXPECT_EQ(SatelliteRegistration("57166").rollDegrees, SatelliteRegistration("59051").rollDegrees);
    ASSERT_EQ(SatelliteColumnLaw("59051"), kMsuMrColumnLaw);
    const std::map<std::string, TLawFigures> laws = Measure();
    ASSERT_EQ(laws.count("the satellite's scan law"), 1u);
    ASSERT_EQ(laws.count("the program's column polynomial"), 1u);
    const TLawFigures& measured = laws.at("the satellite's scan law");
    EXPECT_TRUE(measured.alignment.starts_with("Alignment: aligned: ")) << measured.alignment;
    ASSERT_EQ(measured.blocks.size(), 8u);
    int judged = 0;
    for (const auto& [block, figure] : measured.blocks) {
        // A block with clear shore: enough edge points to fit its shift.
        if (figure.used < 30) continue;
        ++judged;
        EXPECT_LE(std::fabs(figure.columns), 1.5) << "block " << block;
        EXPECT_LE(std::fabs(figure.lines), 1.5) << "block " << block;
    }
    EXPECT_GE(judged, 6) << "the fragment shows clear shore in most blocks";
    // Both outermost blocks show shore: the law is judged out to 48 degrees
    // either side of nadir.
    EXPECT_GE(measured.blocks.at(0).used, 30);
    EXPECT_GE(measured.blocks.at(7).used, 30);

    // The measure sees a misplaced scan law: with the polynomial the
    // outermost blocks lie well beyond 1.5 px.
    const TLawFigures& polynomial = laws.at("the program's column polynomial");
    ASSERT_GE(polynomial.blocks.at(0).used, 30);
    EXPECT_GT(std::fabs(polynomial.blocks.at(0).columns), 2.5);
}

} // namespace
} // namespace kestrava
