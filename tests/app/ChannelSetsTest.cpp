// SPDX-License-Identifier: GPL-3.0-or-later
// Every channel set a station receives (the old satellite's 64/65/68, summer
// 64/65/66, winter 64/65/67, two channels, one, a night pass): the Source's
// red plane, the products made and left out, and what the log says.

#include "Fixtures.h"
#include "app/core/PassPipeline.h"
#include "app/core/ProductTable.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace kestrava;
using namespace kestrava::test;
namespace fs = std::filesystem;

namespace {

// Small enough that Value() stays within a byte: channel 64 peaks at 20 + 10 * 15 = 170. At x = 24
// it would reach 260, which MakeChannel wraps to 4 while the expected value stays 260.
constexpr int kWidth = 16, kHeight = 12;

// The value of channel apid at (x, y); a dark channel is noise of 0 .. 3.
int Value(int apid, int x, int y, bool dark) {
    // The noise is not zero everywhere, so a dark plane can be told from an absent one, which is
    // expected to be 0.
    if (dark) return (x + y) % 4;
    // 64 varies only along x and 65 only along y, so swapped planes or axes show up. At (3, 2) the
    // channels 64 to 67 give 50, 40, 90 and 123, and 68, through the default, gives 105.
    switch (apid) {
    case 64:
        return 20 + 10 * x;
    case 65:
        return 30 + 5 * y;
    case 66:
        return 90;
    case 67:
        return 120 + x;
    default:
        return 100 + x + y;
    }
}

// Keeps the order of the list, so comparing the text checks the products' order as well as which
// were made.
std::string Captions(const std::vector<TProduct>& products) {
    std::string text;
    for (TProduct product : products)
        text += (text.empty() ? "" : " ") + std::string(ProductEntry(product).caption);
    return text;
}

bool Logged(const TDiagnosticsLog& log, const std::string& line) {
    return std::find(log.Lines().begin(), log.Lines().end(), line) != log.Lines().end();
}

} // namespace

TEST(ChannelSets, ProductsAndTheSourceFollowTheChannelsPresent) {
    // The rows keep pointers into this string through c_str(), so it has to outlive them and stay
    // unchanged.
    const std::string kAll = "Source Remapped RGB-122 RGB-123 RGB-124 RGB-211 Vegetation "
                             "Infrared Thermal False-colour Day/Night";
    struct Row {
        const char* why;
        std::vector<int> channels;
        std::vector<int> dark;
        int red; // the channel in the red plane, 0: none
        const char* products;
        const char* leftOut; // the log line's list, empty: no line
        bool temperatures;
    } rows[] = {
        {"the old satellite", {64, 65, 66, 68}, {}, 68, kAll.c_str(), "", true},
        {"summer",
         {64, 65, 66},
         {},
         66,
         "Source Remapped RGB-122 RGB-123 RGB-124 RGB-211 Vegetation",
         "Infrared, Thermal, False-colour, Day/Night",
         false},
        {"winter",
         {64, 65, 67},
         {},
         67,
         "Source Remapped RGB-122 RGB-123 RGB-124 RGB-211 Vegetation Infrared Day/Night",
         "Thermal, False-colour",
         false},
        {"two visible channels",
         {64, 65},
         {},
         0,
         "Source Remapped RGB-122 RGB-211 Vegetation",
         "RGB-123, RGB-124, Infrared, Thermal, False-colour, Day/Night",
         false},
        {"thermal alone",
         {68},
         {},
         68,
         "Source Remapped Infrared Thermal Day/Night",
         "RGB-122, RGB-123, RGB-124, RGB-211, Vegetation, False-colour",
         true},
        {"one visible channel",
         {65},
         {},
         0,
         "Source Remapped",
         "RGB-122, RGB-123, RGB-124, RGB-211, Vegetation, Infrared, Thermal, False-colour, "
         "Day/Night",
         false},
        {"a night pass",
         {64, 65, 68},
         {64, 65},
         68,
         "Source Remapped Infrared Thermal Day/Night",
         "RGB-122, RGB-123, RGB-124, RGB-211, Vegetation, False-colour",
         true},
        {"a dark channel 65 beside a bright 64: a day over the sea, all is kept",
         {64, 65, 68},
         {65},
         68,
         kAll.c_str(),
         "",
         true},
        {"a night pass without infrared: nothing has more signal, all is kept",
         {64, 65, 66},
         {64, 65, 66},
         66,
         "Source Remapped RGB-122 RGB-123 RGB-124 RGB-211 Vegetation",
         "Infrared, Thermal, False-colour, Day/Night",
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        // ScratchFolder empties the folder for each row. Every row uses the base name pass, so
        // without that the first row's pass_68.bmp would still lie beside the summer files.
        const fs::path folder = ScratchFolder("channel-sets");
        fs::path first;
        for (int apid : row.channels) {
            const bool dark = std::count(row.dark.begin(), row.dark.end(), apid) > 0;
            const fs::path file = WriteChannel(
                folder,
                "pass",
                apid,
                MakeChannel(kWidth, kHeight, [&](int x, int y) { return Value(apid, x, y, dark); }),
                "10:12:33.500");
            // Only this one file is named to the pipeline, which has to find the others by itself:
            // pass_64.bmp stands for the whole set in the first row, pass_68.bmp in the thermal
            // one.
            if (first.empty()) first = file;
        }
        TFixedClock clock{45352.42500};
        TDiagnosticsLog log;
        TCollectingMessageSink messages;
        const TPassPipeline pipeline(std::string(KESTRAVA_PROGRAM_DIR) + "/", {}, &clock, nullptr);
        TPassOptions options;
        // The pixel checks below expect each value unmoved and unchanged, so direction, geometry,
        // infrared offsets and histogram strength are pinned. A shift of one pixel along x would
        // already give channel 68 a 104 or 106 at (3, 2), where 105 is expected.
        options.direction = TPassDirection::Southbound;
        options.correctGeometry = false;
        options.irLineOffset = options.irPixelOffset = 0;
        options.histoStrengthIR = 0;
        const TPassResult result = pipeline.Run(first.string(), options, {log, messages});
        ASSERT_TRUE(result.success) << result.failure;

        EXPECT_EQ(Captions(result.products), row.products);
        const std::string left = row.leftOut;
        EXPECT_EQ(Logged(log, "Left out, the pass has no channel with signal for them: " + left),
                  !left.empty());
        EXPECT_EQ(result.temperatures, row.temperatures);
        EXPECT_EQ(Logged(log, "No temperatures: they are read from channel 68 only"),
                  !row.temperatures);
        for (int apid : row.dark) {
            const bool said = Logged(log,
                                     "Channel " + std::to_string(apid) +
                                         " is dark (a night pass): no product is made from it");
            // Said for a night pass: every visible channel dark, an infrared one not.
            const bool night =
                std::all_of(row.channels.begin(),
                            row.channels.end(),
                            [&](int c) {
                                // Infrared channels, those above 66, are passed over here, and the
                                // any_of below asks only that one is present. That suffices
                                // because no row darkens an infrared channel.
                                return c > 66 || std::count(row.dark.begin(), row.dark.end(), c);
                            }) &&
                std::any_of(row.channels.begin(), row.channels.end(), [](int c) { return c > 66; });
            // With 64 and 65 dark beside 68 both lines are expected. With only 65 dark, the bright
            // 64 makes all_of false; with 64, 65 and 66 dark and no infrared, any_of is false.
            EXPECT_EQ(said, night) << apid;
        }
        // Products left out have no picture to show or save.
        for (const TProductEntry& entry : kProductTable)
            EXPECT_EQ(result.images[Tab(entry.id)].Empty(), !result.Has(entry.id)) << entry.caption;

        // The planes of the Source, and the Infrared product from its red plane.
        const TExtBitmap& source = result.images[kTabSource];
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const std::uint8_t* pixel = source.ScanLine(y) + 3 * x;
                const auto plane = [&](int apid) {
                    // A plane without a channel is 0: for channel 65 alone, the first and third
                    // bytes are 0 and the second is 30 + 5 * y.
                    if (apid == 0 || std::find(row.channels.begin(), row.channels.end(), apid) ==
                                         row.channels.end())
                        return 0;
                    // Dark channels stay in the Source with their noise, even on a night pass that
                    // makes no RGB product from them: at (3, 2) both show 1.
                    return Value(
                        apid, x, y, std::count(row.dark.begin(), row.dark.end(), apid) > 0);
                };
                ASSERT_EQ(pixel[0], plane(64)) << x << ", " << y;
                ASSERT_EQ(pixel[1], plane(65)) << x << ", " << y;
                ASSERT_EQ(pixel[2], plane(row.red)) << x << ", " << y;
                if (result.Has(TProduct::Infrared)) {
                    // Infrared is the red plane inverted, one byte a pixel: 105 from channel 68
                    // becomes 150. Has() is asked first because a product left out has an empty
                    // picture, with no rows to read.
                    ASSERT_EQ(result.images[kTabInfrared].ScanLine(y)[x], 255 - plane(row.red));
                }
            }
    }
}
