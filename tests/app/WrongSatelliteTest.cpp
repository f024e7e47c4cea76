// SPDX-License-Identifier: GPL-3.0-or-later
// The wrong satellite chosen for the real METEOR-M2 4 fragment over
// Scandinavia: METEOR-M2 3's elements put the pass where no coast matches,
// METEOR-M2 4's elements of the same Kepler folder put it on shores that
// match clearly; the overlay takes those and says so. With only the wrong
// satellite's elements there, it says the outlines may be misplaced.

#include "app/core/OverlayLocating.h"
#include "geo/MapMeteor.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kestrava {
namespace {

namespace fs = std::filesystem;
using testing::Contains;
using testing::HasSubstr;

const fs::path kSource = KESTRAVA_SOURCE_DIR;
const fs::path kFragment = kSource / "tests/data/real/jradio-2025-05-24-m2-4";
const fs::path kChannel = kFragment / "channel-set/2025_05_24_LRPT_13-07-03.s_64.bmp";

fs::path Scratch(const std::string& name) {
    const char* root = std::getenv("KESTRAVA_TEST_TMP");
    const fs::path folder = (root ? fs::path(root) : fs::temp_directory_path()) / name;
    fs::remove_all(folder);
    fs::create_directories(folder / "keps");
    return folder;
}

// METEOR-M2 3's element set of the sample folder (2025-11-17).
void WriteMeteorM23(const fs::path& folder) {
    std::ifstream in(kSource / "data/sample/keps/weather.txt");
    std::ofstream out(folder / "meteor-m2-3.txt");
    std::string line, previous;
    int left = 0;
    while (std::getline(in, line)) {
        if (line.rfind("1 57166U", 0) == 0) {
            out << previous << "\n" << line << "\n";
            left = 1;
        } else if (left-- == 1) {
            out << line << "\n";
        }
        previous = line;
    }
}

struct TOutcome {
    TOverlayLocation location;
    TDeFishMapping mapping;
    std::vector<std::string> log;
};

TOutcome LocateFragment(const fs::path& keps, const std::string& norad, const TAttitude& station = {}) {
    static const TCoastline shores = LoadCoastline(kSource / "data/coastline/shorelines.bin");
    static TExtBitmap ch64, ch65;
    if (ch64.Empty()) {
        ch64.LoadFromFile(kChannel);
        ch65.LoadFromFile(kFragment / "channel-set/2025_05_24_LRPT_13-07-03.s_65.bmp");
    }
    TCollectingMessageSink messages;
    const TFixedClock clock(45800.0);
    TOverlayLocatorInputs inputs{keps.string() + "/",
                                 norad,
                                 kChannel.string(),
                                 TPassDirection::Auto,
                                 1568,
                                 320,
                                 1568,
                                 messages,
                                 clock,
                                 0.0,
                                 {}};
    inputs.coast = &shores;
    inputs.stationAttitude = station;
    inputs.alignmentPicture = {&ch65, nullptr, &ch64};
    TDiagnosticsLog log;
    TOutcome outcome;
    outcome.location = LocateForOverlay(inputs, log, outcome.mapping);
    outcome.log = log.Lines();
    return outcome;
}

TEST(WrongSatellite, ThePassIsPutOnTheSatelliteWhoseElementsMatchTheCoastAndItIsSaid) {
    const fs::path folder = Scratch("wrong-satellite");
    fs::copy(kFragment / "keps/meteor-m2-4-2025-04-28.txt", folder / "keps");
    WriteMeteorM23(folder / "keps");
    const TOutcome right = LocateFragment(folder / "keps", "59051");
    ASSERT_TRUE(right.location.alignment && right.location.alignment->accepted);
    const TOutcome wrong = LocateFragment(folder / "keps", "57166");
    ASSERT_TRUE(wrong.location.fitted);
    EXPECT_THAT(wrong.log,
                Contains(HasSubstr("Alignment: the pass fits METEOR-M2 4 (59051), not the "
                                   "chosen METEOR-M2 3 (57166)")));
    ASSERT_TRUE(wrong.location.alignment && wrong.location.alignment->accepted);
    // The outlines are those of the right satellite: Vaenern's middle falls
    // where it falls with METEOR-M2 4 chosen.
    int c0 = 0, l0 = 0, c1 = 0, l1 = 0;
    ASSERT_TRUE(right.mapping.GeoToPixel(58.9f, 13.3f, c0, l0));
    ASSERT_TRUE(wrong.mapping.GeoToPixel(58.9f, 13.3f, c1, l1));
    EXPECT_EQ(c0, c1);
    EXPECT_EQ(l0, l1);

    // Only the wrong satellite's elements: they put the pass where too little
    // clear coast shows; declined in one line, as located.
    fs::remove(folder / "keps/meteor-m2-4-2025-04-28.txt");
    const TOutcome alone = LocateFragment(folder / "keps", "57166");
    ASSERT_TRUE(alone.location.alignment);
    EXPECT_FALSE(alone.location.alignment->accepted);
    EXPECT_EQ(std::count_if(alone.log.begin(),
                            alone.log.end(),
                            [](const std::string& l) { return l.starts_with("Alignment: "); }),
              1);
    fs::remove_all(folder);
}

// The right satellite with its clock 20 s off (far beyond the search), no
// other satellite's elements: coast is seen but nothing matches, and the
// log says the outlines may be misplaced.
TEST(WrongSatellite, NothingFitsAndTheOutlinesMayBeMisplaced) {
    const TOutcome off = LocateFragment(kFragment / "keps", "59051", {20.0, 0.0, 0.0});
    ASSERT_TRUE(off.location.alignment);
    EXPECT_FALSE(off.location.alignment->accepted);
    EXPECT_THAT(off.log, Contains(HasSubstr("Alignment: declined: no clear best match")));
    EXPECT_THAT(off.log, Contains(HasSubstr("the outlines may be misplaced")));
}

} // namespace
} // namespace kestrava
