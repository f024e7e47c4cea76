// SPDX-License-Identifier: GPL-3.0-or-later
// A decoder that lost 40 lines and left them out of its pictures: with the
// time of every row the lines after the gap are located at their own times;
// a start and a line period alone put them 40 lines (6 s) off.

#include "InputFixtures.h"
#include "geo/MapMeteor.h"
#include "input/PassFiles.h"
#include "platform/Clock.h"
#include "platform/FileIO.h"
#include "platform/MessageSink.h"
#include "tests/support/Csv.h"
#include "tests/support/RunProgram.h"

#include <cmath>
#include <gtest/gtest.h>
#include <sstream>

using namespace kestrava;
using namespace kestrava::test;
namespace fs = std::filesystem;

namespace {

// Simulates a pass with a gap, reads it back and measures how far known towns land from where the
// simulator put them. kestrava-simulate writes the pass folder and a truth table, ReadPass gives
// the line times, and the locate lambda fits a mapping to a list of times and returns its largest
// errors. It runs twice on the same points, first with the lines' own times and then with evenly
// spaced ones. The second run must do badly, which shows that the points do feel the gap.
constexpr const char* kElements =
    "METEOR-M2 3             \r\n"
    "1 57166U 23091A   26234.63672615 -.00000026  00000+0  74194-5 0  9991\r\n"
    "2 57166  98.6032 288.2370 0003604 354.8420   5.2721 14.24051176163978\r\n";
constexpr double kEpoch = 46256.0 + 0.63672615;
constexpr int kLines = 1600;
constexpr int kGapFirst = 800;
constexpr int kGap = 40;

constexpr const char* kPoints = R"(52.5200 13.4050 Berlin
48.8566 2.3522 Paris
41.9028 12.4964 Rome
48.2082 16.3738 Vienna
52.2297 21.0122 Warsaw
55.6761 12.5683 Copenhagen
59.3293 18.0686 Stockholm
52.3676 4.9041 Amsterdam
50.0755 14.4378 Prague
47.4979 19.0402 Budapest
45.4642 9.1900 Milan
43.2965 5.3698 Marseille
51.5074 -0.1278 London
44.7866 20.4489 Belgrade
54.3520 18.6466 Gdansk
50.1109 8.6821 Frankfurt
45.7640 4.8357 Lyon
60.1699 24.9384 Helsinki
57.7437 10.6444 Grenen
63.4305 10.3951 Trondheim
)";

// line counts the lines left in the written picture, while displayColumn and displayLine are the
// place in the picture as shown; they are checked against different calls of the mapping.
struct TTruth {
    std::string name;
    double latitude, longitude, displayColumn, displayLine, line;
};

} // namespace

TEST(LostRows, LinesAfterAGapOfFortyAreLocatedAtTheirOwnTimes) {
    const fs::path scratch = InputScratch("lost-rows");
    WriteFileAtomically(scratch / "elements.txt", std::string(kElements));
    WriteFileAtomically(scratch / "points.txt", std::string(kPoints));
    const auto simulated = RunProgram(std::string(KESTRAVA_PROGRAM_DIR) + "/kestrava-simulate",
                                      {"--tle",
                                       (scratch / "elements.txt").string(),
                                       "--europe",
                                       "--lines",
                                       std::to_string(kLines),
                                       "--layout",
                                       "folder2",
                                       "--lost-lines",
                                       std::to_string(kGapFirst) + "," + std::to_string(kGap),
                                       "--out",
                                       (scratch / "pass").string(),
                                       "--truth",
                                       (scratch / "points.txt").string(),
                                       "--truth-out",
                                       (scratch / "truth.csv").string(),
                                       "--threads",
                                       "4"});
    ASSERT_EQ(simulated.status, 0) << simulated.output;
    const bool northbound = simulated.output.find("Direction:    northbound") != std::string::npos;

    const TPassFiles pass = ReadPass(scratch / "pass");
    const int written = kLines - kGap;
    ASSERT_EQ(pass.Lines(), written);

    std::vector<TTruth> after;
    const auto bytes = ReadWholeFile(scratch / "truth.csv");
    std::istringstream csv(std::string(bytes.begin(), bytes.end()));
    std::string text;
    std::getline(csv, text);
    while (std::getline(csv, text)) {
        const auto f = SplitCsv(text);
        // The length is tested before f[9] is read; rows not flagged 1 are dropped.
        if (f.size() < 10 || f[9] != "1") continue;
        const double line = std::stod(f[4]), column = std::stod(f[3]);
        if (line < kGapFirst + 3 || line > written - 4 || column < 3 || column > 1564) continue;
        after.push_back(
            {f[0], std::stod(f[1]), std::stod(f[2]), std::stod(f[5]), std::stod(f[6]), line});
    }
    // With no points both maxima would stay 0 and the accuracy checks would pass without testing
    // anything.
    ASSERT_GE(after.size(), 4u) << "points below the gap";

    const auto locate = [&](const std::vector<double>& times) {
        TDiagnosticsLog log;
        TSilentMessageSink messages;
        // The clock stands one day after the elements' epoch, so the result doesn't depend on the
        // day the test is run.
        const TFixedClock clock(kEpoch + 1);
        TMapMeteor locator((scratch / "pass" / "keps").string(),
                           log,
                           "57166",
                           TLocatorEnvironment{messages, clock, 0.0, {}});
        TDeFishMapping mapping;
        TPassTimes passTimes{"lost rows", times, pass.linePeriodDays, 0, {}};
        EXPECT_TRUE(locator.LocatePass(passTimes, mapping).has_value());
        EXPECT_TRUE(locator.FitCompleted());
        // Along the track, where a gap moves the outlines: the line (as
        // written, fractional) each point projects to.
        double worst = 0;
        // ProjectPoint takes longitude before latitude, GeoToPixel below the other way round. This
        // loop comes before PrepareForPicture because its lines are compared in the numbering of
        // the written picture.
        for (const TTruth& t : after) {
            float column = 0, line = 0;
            EXPECT_TRUE(mapping.ProjectPoint(static_cast<float>(t.longitude),
                                             static_cast<float>(t.latitude),
                                             true,
                                             column,
                                             line,
                                             true,
                                             true));
            worst = std::max(worst, std::fabs(line - t.line));
        }
        // As displayed, to the whole pixel.
        PrepareForPicture(mapping, northbound, 1568, written);
        double shown = 0;
        for (const TTruth& t : after) {
            int column = 0, line = 0;
            EXPECT_TRUE(mapping.GeoToPixel(
                static_cast<float>(t.latitude), static_cast<float>(t.longitude), column, line));
            // Counts the error in both directions, unlike the loop above, which compares lines
            // alone.
            shown = std::max(shown, std::hypot(column - t.displayColumn, line - t.displayLine));
        }
        return std::pair{worst, shown};
    };
    // Each line at its own time.
    const auto [own, ownShown] = locate(pass.TimesForEveryLine());
    EXPECT_LE(own, 1.0);
    // Within the 2 pixels of any simulated pass, as displayed.
    EXPECT_LE(ownShown, 2.0);
    // A start and a period, as a .stat set gives them.
    std::vector<double> regular(static_cast<std::size_t>(written));
    for (int i = 0; i < written; ++i)
        regular[static_cast<std::size_t>(i)] = pass.lineTimes[0] + i * pass.linePeriodDays;
    const double startAndPeriod = locate(regular).first;
    // The limit is 35 lines, a little under the gap of 40. If the simulated pass had no gap, this
    // check would fail.
    EXPECT_GT(startAndPeriod, kGap - 5.0);
    std::cout << after.size() << " points below a gap of " << kGap << " lost lines: largest error "
              << own << " line with the rows' own times (" << ownShown
              << " px as displayed, whole pixels), " << startAndPeriod
              << " px with a start and a line period\n";
}
