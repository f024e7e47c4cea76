// SPDX-License-Identifier: GPL-3.0-or-later
// The pipeline and the saver as values, without a workflow or a window: a
// pass in, a result out; a result in, the files and a report out.

#include "Fixtures.h"
#include "app/core/PassPipeline.h"
#include "app/core/ProductSaver.h"
#include "input/PassFiles.h"
#include "platform/FileIO.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <gtest/gtest.h>

using namespace kestrava;
using namespace kestrava::test;
namespace fs = std::filesystem;

namespace {

// A 16 x 12 channel set in folder/pass_6x.bmp.
fs::path WritePass(const fs::path& folder, bool with68) {
    const auto c64 = WriteChannel(
        folder, "pass", 64, MakeChannel(16, 12, [](int x, int) { return 10 * x; }), "10:12:33.500");
    WriteChannel(
        folder, "pass", 65, MakeChannel(16, 12, [](int, int y) { return 20 * y; }), "10:12:33.500");
    WriteChannel(folder, "pass", 66, MakeChannel(16, 12, [](int, int) { return 90; }), "10:12:33.500");
    if (with68)
        WriteChannel(folder,
                     "pass",
                     68,
                     MakeChannel(16, 12, [](int x, int y) { return 100 + x + y; }),
                     "10:12:33.500");
    return c64;
}

bool SamePixels(const TExtBitmap& a, const TExtBitmap& b) {
    return a.Width() == b.Width() && a.Height() == b.Height() &&
           a.PixelFormat() == b.PixelFormat() &&
           std::equal(a.Pixels().begin(), a.Pixels().end(), b.Pixels().begin());
}

struct TPipelineBench {
    explicit TPipelineBench(const std::string& name)
        : folder(ScratchFolder("pipeline-" + name)),
          pipeline(std::string(KESTRAVA_PROGRAM_DIR) + "/", {}, &clock, nullptr) {}
    TRunOutput Out() { return {log, messages}; }
    fs::path folder;
    TFixedClock clock{45352.42500};
    TDiagnosticsLog log;
    TCollectingMessageSink messages;
    TPassPipeline pipeline;
};

} // namespace

TEST(PassPipeline, ResultHoldsTheImagesTheTurnAndTheChannelsPresent) {
    struct Row {
        bool with68;
        TPassDirection direction;
        std::vector<int> channels;
        bool thermal;
        bool rotate;
    } rows[] = {
        {true, TPassDirection::Southbound, {64, 65, 66, 68}, true, false},
        {false, TPassDirection::Northbound, {64, 65, 66}, false, true},
    };
    for (const Row& row : rows) {
        TPipelineBench bench(row.with68 ? "thermal" : "no68");
        const fs::path file = WritePass(bench.folder, row.with68);
        TPassOptions options;
        options.direction = row.direction;
        const TPassResult result = bench.pipeline.Run(file.string(), options, bench.Out());
        ASSERT_TRUE(result.success) << result.failure;
        EXPECT_EQ(result.file, file.string());
        EXPECT_EQ(result.channelsPresent, row.channels);
        EXPECT_EQ(result.thermal, row.thermal);
        EXPECT_EQ(result.Tabs(), row.thermal ? kProductCount : kTabsWithoutThermal);
        EXPECT_EQ(result.rotate, row.rotate);
        EXPECT_EQ(result.images[kTabSource].Width(), 16);
        EXPECT_EQ(result.images[kTabInfrared].PixelFormat(), TPixelFormat::pf8bit);
        // Turned: the first row of Source is the channel's last, right to left.
        const std::uint8_t* first = result.images[kTabSource].ScanLine(0);
        EXPECT_EQ(first[0], row.rotate ? 150 : 0) << "blue = channel 64, 10 x column";
        EXPECT_FALSE(result.overlayDrawn) << "not asked to locate";
    }
}

// The alignment's channels split from Source, sixteen pixels at a time where
// the processor shuffles bytes and one by one at the row's end: every byte
// of every plane is the pixel's own, turned when asked (not with fewer than
// three rows), for widths either side of sixteen pixels and their multiples.
TEST(PassPipeline, PlanesSplitFromSourceAreItsBytesTurnedWhenAsked) {
    for (const int width : {1, 15, 16, 17, 37, 1573})
        for (const int height : {2, 5})
            for (const bool turn : {false, true}) {
                TExtBitmap source(width, height, TPixelFormat::pf24bit);
                for (std::size_t i = 0; i < source.Pixels().size(); ++i)
                    source.Pixels()[i] = static_cast<std::uint8_t>(i * 7 + i / 3);
                TExtBitmap blue, green, red;
                SplitPlanes(source, turn, {&blue, &green, nullptr});
                SplitPlanes(source, turn, {nullptr, nullptr, &red});
                const bool turned = turn && height >= 3;
                for (const TExtBitmap* plane : {&blue, &green, &red}) {
                    ASSERT_EQ(plane->Width(), width);
                    ASSERT_EQ(plane->Height(), height);
                    ASSERT_EQ(plane->PixelFormat(), TPixelFormat::pf8bit);
                }
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x) {
                        const int u = turned ? width - 1 - x : x, v = turned ? height - 1 - y : y;
                        const std::uint8_t* pixel = source.ScanLine(v) + 3 * u;
                        ASSERT_EQ(blue.ScanLine(y)[x], pixel[0]) << width << " x " << height << " turn " << turn << " at " << x << "," << y;
                        ASSERT_EQ(green.ScanLine(y)[x], pixel[1]) << width << " x " << height << " turn " << turn << " at " << x << "," << y;
                        ASSERT_EQ(red.ScanLine(y)[x], pixel[2]) << width << " x " << height << " turn " << turn << " at " << x << "," << y;
                    }
            }
}

TEST(PassPipeline, APassReadOnceGivesWhatThePathGives) {
    TPipelineBench bench("read-once");
    const fs::path file = WritePass(bench.folder, true);
    const TPassResult byPath = bench.pipeline.Run(file.string(), {}, bench.Out());
    TPassFiles pass = ReadPass(file);
    const TPassResult byFiles = bench.pipeline.Run(std::move(pass), {}, bench.Out());
    ASSERT_TRUE(byPath.success && byFiles.success);
    for (int tab = 0; tab < kProductCount; ++tab)
        EXPECT_TRUE(SamePixels(byPath.images[tab], byFiles.images[tab])) << tab;
}

TEST(PassPipeline, APassThatCannotBeReadIsAFailedResultNotAThrow) {
    TPipelineBench bench("unreadable");
    const fs::path file = WritePass(bench.folder, true);
    fs::resize_file(bench.folder / "pass_65.bmp", 40);
    for (const fs::path& path : {file, bench.folder / "absent_64.bmp"}) {
        const TPassResult result = bench.pipeline.Run(path.string(), {}, bench.Out());
        EXPECT_FALSE(result.success) << path;
        EXPECT_FALSE(result.failure.empty()) << path;
        EXPECT_EQ(result.failure.find('\n'), std::string::npos);
        EXPECT_EQ(bench.log.Lines()[bench.log.Lines().size() - 2], "Exception after applying LUTs");
    }
}

TEST(ProductSaver, ReportsWhatItSavedWhereAndWhatFailed) {
    TPipelineBench bench("saver");
    const fs::path file = WritePass(bench.folder, false);
    const TPassResult result = bench.pipeline.Run(file.string(), {}, bench.Out());
    ASSERT_TRUE(result.success);
    TSaveOptions options;
    options.entries.fill(true);
    options.entries[1] = false; // RGB-122
    TProductSaver saver(bench.pipeline, bench.Out());
    const TOverlaySession overlay;

    TSaveReport report = saver.Save(result, overlay, options);
    EXPECT_EQ(report.folder, bench.folder.string());
    EXPECT_FALSE(report.stopped);
    EXPECT_TRUE(report.failures.empty());
    // Remapped and the four colour products after RGB-122 up to Vegetation:
    // no thermal products without channel 68.
    EXPECT_EQ(report.Products(), 5);
    ASSERT_EQ(report.saved.size(), 5u);
    EXPECT_EQ(fs::path(report.saved.front()).filename(), "pass_64.remapped.bmp");
    for (const std::string& saved : report.saved)
        EXPECT_TRUE(fs::exists(saved)) << saved;
    EXPECT_FALSE(fs::exists(bench.folder / "pass_64.RGB122.bmp"));

    // A folder in the way of one product: saving stops there, and says so.
    fs::remove(bench.folder / "pass_64.RGB124.bmp");
    fs::create_directory(bench.folder / "pass_64.RGB124.bmp");
    report = saver.Save(result, overlay, options);
    ASSERT_TRUE(report.stopped);
    EXPECT_EQ(fs::path(report.stopped->file).filename(), "pass_64.RGB124.bmp");
    ASSERT_EQ(report.failures.size(), 1u);
    EXPECT_EQ(report.Products(), 2); // Remapped and RGB-123 before it

    // A failed run saves nothing.
    TPassResult failed = result;
    failed.success = false;
    report = saver.Save(failed, overlay, options);
    EXPECT_EQ(report.Products(), 0);
    EXPECT_TRUE(report.saved.empty());
}

namespace {

std::vector<std::uint8_t> FileBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An overlay layer of the Remapped size with a few lit pixels: a colour
// line, and a dim one whose grey stands out on the Infrared product.
TOverlaySession OverlayFor(const TPassResult& result) {
    const TExtBitmap& remapped = result.images[kTabRemapped];
    TExtBitmap layer(remapped.Width(), remapped.Height(), TPixelFormat::pf24bit);
    for (int x = 0; x < layer.Width(); ++x) {
        layer.ScanLine(3)[3 * x + 2] = 255;
        layer.ScanLine((x + 5) % layer.Height())[3 * x] = 40;
    }
    TOverlaySession overlay;
    overlay.Adopt(layer, false);
    overlay.Nudge(1, 2);
    return overlay;
}

} // namespace

// A run without a window makes each product when it is saved, one after the
// other in one buffer: the files are the bytes the products made by the run
// give, with the overlay merged or not, crispened, as BMP or JPEG, and the
// result itself holds none of those products.
TEST(ProductSaver, ProductsMadeWhenSavedAreTheProductsOfTheRun) {
    struct Row {
        const char* why;
        bool with68, withOverlay, crispen, jpeg, correct;
    } rows[] = {
        {"plain BMP", true, false, false, false, true},
        {"uncorrected: Remapped is the Source", true, true, false, false, false},
        {"outlines merged", true, true, false, false, true},
        {"crispened Remapped with outlines", true, true, true, false, false},
        {"JPEG with outlines", true, true, false, true, true},
        {"no thermal channel", false, true, false, false, false},
    };
    for (const Row& row : rows) {
        TPipelineBench bench(std::string("when-saved-") + (row.with68 ? "68" : "no68"));
        const fs::path file = WritePass(bench.folder, row.with68);
        TSaveOptions save;
        save.entries.fill(true);
        save.withOverlay = row.withOverlay;
        save.crispenRemapped = row.crispen;
        save.jpeg = row.jpeg;
        std::vector<std::vector<std::uint8_t>> files[2];
        for (const bool whenSaved : {false, true}) {
            TPassOptions options;
            options.productsWhenSaved = whenSaved;
            options.sharpening = 2;
            options.correctGeometry = row.correct;
            const TPassResult result = bench.pipeline.Run(file.string(), options, bench.Out());
            ASSERT_TRUE(result.success) << result.failure;
            EXPECT_EQ(result.sourceInRemapped, whenSaved && !row.correct) << row.why;
            EXPECT_EQ(result.SourceImage().Width(), 16) << row.why;
            for (const TProduct product : result.products) {
                if (product != TProduct::Source && product != TProduct::Remapped &&
                    product != TProduct::Infrared) {
                    EXPECT_EQ(result.images[Tab(product)].Empty(), whenSaved) << row.why;
                }
            }
            const fs::path out = bench.folder / (whenSaved ? "later" : "now");
            fs::create_directories(out);
            save.outputFolder = out.string();
            TProductSaver saver(bench.pipeline, bench.Out());
            const TSaveReport report = saver.Save(result, OverlayFor(result), save);
            ASSERT_FALSE(report.stopped) << row.why;
            EXPECT_EQ(report.Products(), row.with68 ? 10 : 6) << row.why;
            for (const std::string& saved : report.saved)
                files[whenSaved].push_back(FileBytes(saved));
        }
        ASSERT_EQ(files[0].size(), files[1].size()) << row.why;
        for (std::size_t i = 0; i < files[0].size(); ++i)
            EXPECT_TRUE(files[0][i] == files[1][i]) << row.why << ", file " << i;
    }
}

// A lookup image that cannot be decoded (every colour product reads the
// chosen one) fails the run that makes the products; where they are made at
// saving, saving stops at the first of them, says why, and leaves no file of
// it.
TEST(ProductSaver, ALookupImageThatCannotBeReadStopsTheSaveOfProductsMadeThen) {
    TPipelineBench bench("when-saved-bad-lookup");
    const fs::path file = WritePass(bench.folder, true);
    const fs::path table = bench.folder / "CLUT_broken.bmp";
    std::vector<std::uint8_t> bytes = TExtBitmap(256, 256, TPixelFormat::pf24bit).EncodeBmp();
    bytes.resize(bytes.size() / 3);
    WriteFileAtomically(table, bytes);
    TPassOptions options;
    options.colourTable = table.string();
    EXPECT_FALSE(bench.pipeline.Run(file.string(), options, bench.Out()).success);

    options.productsWhenSaved = true;
    const TPassResult result = bench.pipeline.Run(file.string(), options, bench.Out());
    ASSERT_TRUE(result.success) << result.failure;
    TSaveOptions save;
    save.entries.fill(true);
    TProductSaver saver(bench.pipeline, bench.Out());
    const TSaveReport report = saver.Save(result, TOverlaySession(), save);
    ASSERT_TRUE(report.stopped);
    EXPECT_EQ(fs::path(report.stopped->file).filename(), "pass_64.RGB122.bmp");
    EXPECT_FALSE(report.stopped->reason.empty());
    EXPECT_FALSE(fs::exists(report.stopped->file));
    EXPECT_EQ(report.Products(), 1);
    EXPECT_TRUE(fs::exists(bench.folder / "pass_64.remapped.bmp")) << "saved before it";
}
