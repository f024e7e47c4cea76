// SPDX-License-Identifier: GPL-3.0-or-later
// The boundary overlay inside the workflow: when the layer is built, when it
// is only merged again, what it is merged onto, and what a pass that cannot
// be located leaves. A blank 1568 x 300 pass over Europe is located from its
// file name, .stat file and a real element set; the canvas marks the
// vertices of every polyline, so layers can be compared pixel by pixel.

#include "Fixtures.h"
#include "app/core/OverlayLocating.h"
#include "app/core/PassWorkflow.h"
#include "platform/Canvas.h"
#include "platform/FileIO.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>

using namespace kestrava;
using namespace kestrava::test;
namespace fs = std::filesystem;

namespace {

const std::string kKey = "\\Software\\Quarrix\\kestrava";
// METEOR-M2 3 on 2026-08-22; the pass below starts at 12:00:02 UTC over
// Europe, flying north.
constexpr const char* kElements =
    "METEOR-M2 3             \r\n"
    "1 57166U 23091A   26234.63672615 -.00000026  00000+0  74194-5 0  9991\r\n"
    "2 57166  98.6032 288.2370 0003604 354.8420   5.2721 14.24051176163978\r\n";
constexpr const char* kDatedBase = "2026-08-22-12-00-00-LRPT.s";
constexpr int kLines = 300;

// Marks the vertex pixels of polylines (and the centre of ellipses) in the
// pen colour on the target's rows; keeps the pen width of every polyline.
class TVertexCanvas : public TRecordingCanvas {
public:
    explicit TVertexCanvas(TCanvasTarget target, std::vector<int>& widths)
        : target_(target), widths_(widths) {}
    void Polyline(std::span<const TCanvasPoint> points) override {
        if (points.size() < 2) return;
        widths_.push_back(PenWidth());
        for (const TCanvasPoint& p : points)
            Mark(p.x, p.y);
    }
    void Ellipse(int left, int top, int right, int bottom) override {
        Mark((left + right) / 2, (top + bottom) / 2);
    }

private:
    void Mark(int x, int y) {
        if (x < 0 || y < 0 || x >= target_.width || y >= target_.height) return;
        std::uint8_t* pixel = target_.pixels + static_cast<std::size_t>(y) * target_.bytesPerRow +
                              3 * static_cast<std::size_t>(x);
        pixel[0] = PenColour().blue;
        pixel[1] = PenColour().green;
        pixel[2] = PenColour().red;
    }
    TCanvasTarget target_;
    std::vector<int>& widths_;
};

class TVertexCanvasFactory : public CanvasFactory {
public:
    std::unique_ptr<Canvas> CanvasFor(TCanvasTarget target) override {
        return std::make_unique<TVertexCanvas>(target, penWidths);
    }
    std::vector<int> penWidths;
};

struct TOverlayBench {
    explicit TOverlayBench(const std::string& name) : folder(ScratchFolder("overlay-" + name)) {
        fs::create_directories(folder / "bin");
        fs::copy_file(fs::path(KESTRAVA_SOURCE_DIR) / "data" / "Countries.dat",
                      folder / "bin" / "Countries.dat");
        fs::create_directories(folder / "keps");
        WriteFileAtomically(folder / "keps" / "weather.txt", std::string(kElements));
        store.WriteString(kKey, "KeplerPath", (folder / "keps").string() + "/");
        store.WriteInteger(kKey, "ShowBoundaries", 1);
        environment.programFile = (folder / "bin" / "kestrava").string();
        environment.store = &store;
        environment.messages = &messages;
        environment.clock = &clock;
        environment.canvases = &canvases;
    }
    // A blank channel set (with 68, so that Infrared exists) named base.
    fs::path WritePass(const std::string& base) {
        fs::path c64;
        for (int channel : {64, 65, 68}) {
            const fs::path file = WriteChannel(
                folder,
                base,
                channel,
                MakeChannel(1568, kLines, [](int x, int y) { return (x / 7 + y / 5) % 200 + 20; }),
                "15:00:02.250");
            if (channel == 64) c64 = file;
        }
        return c64;
    }
    int OverlaysStarted(const TPassWorkflow& workflow) const {
        const auto& lines = const_cast<TPassWorkflow&>(workflow).Log().Lines();
        // (Log() has no const form.)
        return static_cast<int>(std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
            return l.rfind("Overlay started at ", 0) == 0;
        }));
    }
    fs::path folder;
    TMemorySettingsStore store;
    TCollectingMessageSink messages;
    TFixedClock clock{46257.0}; // a day after the elements' epoch
    TVertexCanvasFactory canvases;
    TWorkflowEnvironment environment;
};

long LitPixels(const TExtBitmap& layer) {
    long lit = 0;
    for (std::size_t i = 0; i + 2 < layer.Pixels().size(); i += 3)
        lit += layer.Pixels()[i] != 0 || layer.Pixels()[i + 1] != 0 || layer.Pixels()[i + 2] != 0;
    return lit;
}

bool SamePixels(const TExtBitmap& a, const TExtBitmap& b) {
    return a.Width() == b.Width() && a.Height() == b.Height() &&
           a.PixelFormat() == b.PixelFormat() &&
           std::equal(a.Pixels().begin(), a.Pixels().end(), b.Pixels().begin());
}

// The display copy with the layer merged once at the nudge offsets.
TExtBitmap MergedOnce(const TPassWorkflow& workflow) {
    TExtBitmap expected = workflow.DisplayCopy();
    MergeOverlay(expected,
                 workflow.OverlayLayer(),
                 workflow.Overlay().NudgeLines(),
                 true,
                 workflow.Overlay().NudgePixels());
    return expected;
}

} // namespace

TEST(OverlayWorkflow, BuiltOnceAPassAndMergedOntoEveryTabButSource) {
    TOverlayBench bench("tabs");
    TPassWorkflow workflow(bench.environment);
    workflow.FirstShow();
    ASSERT_TRUE(workflow.ProcessFile(bench.WritePass(kDatedBase).string(), kTabRemapped));
    ASSERT_EQ(bench.OverlaysStarted(workflow), 1);
    ASSERT_GT(LitPixels(workflow.OverlayLayer()), 100) << "outline vertices of Europe drawn";
    EXPECT_TRUE(workflow.Located());
    EXPECT_TRUE(SamePixels(workflow.Picture(), MergedOnce(workflow)));

    // Another product of the same size: merged again, not located again.
    workflow.TabChanged(kTabRgb122);
    EXPECT_EQ(bench.OverlaysStarted(workflow), 1);
    EXPECT_TRUE(SamePixels(workflow.Picture(), MergedOnce(workflow)));
    EXPECT_FALSE(SamePixels(workflow.Picture(), workflow.DisplayCopy()));

    // The Source tab: the picture untouched, the layer not rebuilt.
    workflow.TabChanged(kTabSource);
    EXPECT_TRUE(SamePixels(workflow.Picture(), workflow.Image(kTabSource)));
    EXPECT_EQ(bench.OverlaysStarted(workflow), 1);

    // A nudge moves the layer once, from the display copy.
    workflow.TabChanged(kTabRgb211);
    workflow.NudgeOverlay(3, -4);
    EXPECT_TRUE(SamePixels(workflow.Picture(), MergedOnce(workflow)));
    EXPECT_EQ(bench.OverlaysStarted(workflow), 1);
}

// The pipeline draws the overlay when it shows the first tab and again at
// its end; on the 8-bit Infrared picture the layer is combined by exclusive
// or, so merging twice would take the outlines off again.
TEST(OverlayWorkflow, InfraredIsMergedOnceNotTwice) {
    TOverlayBench bench("infrared");
    TPassWorkflow workflow(bench.environment);
    workflow.FirstShow();
    ASSERT_TRUE(workflow.ProcessFile(bench.WritePass(kDatedBase).string(), kTabInfrared));
    // Shown in colour, so that the outlines have the chosen colour; the
    // product stays grey.
    ASSERT_EQ(workflow.Picture().PixelFormat(), TPixelFormat::pf24bit);
    ASSERT_EQ(workflow.Image(kTabInfrared).PixelFormat(), TPixelFormat::pf8bit);
    EXPECT_TRUE(SamePixels(workflow.Picture(), MergedOnce(workflow)));
    EXPECT_FALSE(SamePixels(workflow.Picture(), workflow.DisplayCopy()));
    workflow.ShowOverlay();
    workflow.RedrawOverlay();
    EXPECT_TRUE(SamePixels(workflow.Picture(), MergedOnce(workflow)));
}

TEST(OverlayWorkflow, PenWidthFollowsThicknessAndTheTurnFollowsTheDirectionChosen) {
    TOverlayBench bench("thickness");
    TPassWorkflow workflow(bench.environment);
    workflow.FirstShow();
    const fs::path pass = bench.WritePass(kDatedBase);
    struct Row {
        int thickness;
        int width;
    } rows[] = {{0, 1}, {1, 2}, {2, 3}};
    for (const Row& row : rows) {
        workflow.Options().SetOverlayThickness(row.thickness);
        bench.canvases.penWidths.clear();
        workflow.SetupDone();
        ASSERT_TRUE(workflow.ProcessFile(pass.string(), kTabRemapped));
        ASSERT_FALSE(bench.canvases.penWidths.empty());
        EXPECT_TRUE(std::all_of(bench.canvases.penWidths.begin(),
                                bench.canvases.penWidths.end(),
                                [&](int w) { return w == row.width; }))
            << row.thickness;
    }

    // The orbit says the pass flies north: chosen Southbound, the layer is
    // the automatic one turned back by 180 degrees (stations, drawn relative
    // to their points, would not turn pixel for pixel: there are none here).
    const TExtBitmap automatic = workflow.OverlayLayer();
    workflow.SetPassDirection(TPassDirection::Southbound);
    const TExtBitmap& south = workflow.OverlayLayer();
    ASSERT_EQ(south.Width(), automatic.Width());
    ASSERT_EQ(south.Height(), automatic.Height());
    ASSERT_FALSE(SamePixels(south, automatic));
    long differing = 0;
    for (int y = 0; y < south.Height(); ++y)
        for (int x = 0; x < south.Width(); ++x)
            differing +=
                std::memcmp(automatic.ScanLine(y) + 3 * x,
                            south.ScanLine(south.Height() - 1 - y) + 3 * (south.Width() - 1 - x),
                            3) != 0;
    EXPECT_EQ(differing, 0);
    workflow.SetPassDirection(TPassDirection::Northbound);
    EXPECT_TRUE(SamePixels(workflow.OverlayLayer(), automatic));
}

TEST(OverlayWorkflow, SatelliteChoiceZeroLocatesNorad40069) {
    TOverlayBench bench("satellite");
    bench.store.WriteInteger(kKey, "Satellite", 0);
    TPassWorkflow workflow(bench.environment);
    workflow.FirstShow();
    ASSERT_TRUE(workflow.ProcessFile(bench.WritePass(kDatedBase).string(), kTabRemapped));
    const auto& lines = workflow.Log().Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Cannot find NORAD 40069"), lines.end());
    EXPECT_EQ(LitPixels(workflow.OverlayLayer()), 0) << "the Kepler folder holds only 57166";
}

// The mapping of the pass before used to stay in place when a pass could not
// be located, so its outlines were drawn on the new pass.
TEST(OverlayWorkflow, APassThatCannotBeLocatedShowsNoOutlinesOfThePassBefore) {
    TOverlayBench bench("relocate");
    TPassWorkflow workflow(bench.environment);
    workflow.FirstShow();
    ASSERT_TRUE(workflow.ProcessFile(bench.WritePass(kDatedBase).string(), kTabRemapped));
    ASSERT_GT(LitPixels(workflow.OverlayLayer()), 100);
    // No recording time in the name: the start cannot be found.
    ASSERT_TRUE(workflow.ProcessFile(bench.WritePass("undated").string(), kTabRemapped));
    EXPECT_EQ(LitPixels(workflow.OverlayLayer()), 0);
    EXPECT_FALSE(workflow.Located());
    EXPECT_TRUE(SamePixels(workflow.Picture(), workflow.DisplayCopy()));
}

// The box outlines are culled with must hold the whole pass: across the
// 180-degree meridian, and near a pole.
TEST(OverlayGround, BoxOfTheLocatedGrid) {
    const auto grid = [](float latitude0, float latitude1, float longitude0, float longitude1) {
        TLocationGrid g(3);
        for (std::size_t l = 0; l < g.size(); ++l)
            for (std::size_t m = 0; m < kLocationSamples; ++m) {
                const float u = static_cast<float>(m) / (kLocationSamples - 1);
                g[l][m].latitude = latitude0 + (latitude1 - latitude0) * static_cast<float>(l) / 2;
                float longitude = longitude0 + (longitude1 - longitude0) * u;
                if (longitude > 180) longitude -= 360;
                g[l][m].longitude = longitude;
            }
        return g;
    };
    struct Row {
        const char* why;
        TLocationGrid grid;
        float south, north, west, east;
    } rows[] = {
        {"over Europe", grid(45, 55, 0, 20), 40.5f, 59.5f, -8.8f, 28.8f},
        {"across 180 degrees", grid(50, 60, 170, 195), 45.5f, 64.5f, 159.6f, -154.6f},
        {"near the north pole", grid(70, 78, 0, 90), 65.5f, 82.5f, -180, 180},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        const auto box = GroundOfGrid(row.grid);
        ASSERT_TRUE(box);
        EXPECT_NEAR(box->south, row.south, 0.05);
        EXPECT_NEAR(box->north, row.north, 0.05);
        EXPECT_NEAR(box->west, row.west, 0.1);
        EXPECT_NEAR(box->east, row.east, 0.1);
    }
    EXPECT_FALSE(GroundOfGrid({}));
}

namespace kestrava {

// Outline files the user adds (setting OutlineFiles, "|" between them) are
// drawn with the shipped outlines: a GeoJSON grid of parallels lights more
// of the layer, and a missing file takes nothing away.
TEST(OverlayWorkflow, OutlineFilesTheUserAddsAreDrawnWithTheShippedOnes) {
    TOverlayBench bench("user-outlines");
    std::string grid = R"({"type":"FeatureCollection","features":[)";
    for (int latitude = -80; latitude <= 80; ++latitude) {
        grid += latitude > -80 ? "," : "";
        grid += R"({"type":"Feature","geometry":{"type":"LineString","coordinates":[)";
        for (int longitude = -180; longitude <= 180; ++longitude)
            grid += (longitude > -180 ? ",[" : "[") + std::to_string(longitude) + "," +
                    std::to_string(latitude) + "]";
        grid += "]}}";
    }
    grid += "]}";
    const fs::path added = bench.folder / "parallels.geojson";
    WriteFileAtomically(added, grid);
    const fs::path pass = bench.WritePass(kDatedBase);
    TExtBitmap shipped;
    {
        TPassWorkflow workflow(bench.environment);
        workflow.FirstShow();
        ASSERT_TRUE(workflow.ProcessFile(pass.string(), kTabRemapped));
        shipped = workflow.OverlayLayer();
    }
    ASSERT_GT(LitPixels(shipped), 0);
    bench.store.WriteString(
        kKey, "OutlineFiles", (bench.folder / "missing.kml").string() + "|" + added.string());
    TPassWorkflow workflow(bench.environment);
    workflow.FirstShow();
    ASSERT_TRUE(workflow.ProcessFile(pass.string(), kTabRemapped));
    const TExtBitmap& both = workflow.OverlayLayer();
    ASSERT_EQ(both.Pixels().size(), shipped.Pixels().size());
    // The marked vertices: every one of the shipped outlines still there, and
    // those of the parallels besides.
    long kept = 0, more = 0;
    for (std::size_t i = 0; i + 2 < both.Pixels().size(); i += 3) {
        const bool before = shipped.Pixels()[i] || shipped.Pixels()[i + 1] || shipped.Pixels()[i + 2];
        const bool now = both.Pixels()[i] || both.Pixels()[i + 1] || both.Pixels()[i + 2];
        kept += before && now;
        more += now && !before;
    }
    EXPECT_EQ(kept, LitPixels(shipped));
    EXPECT_GT(more, 30);
}

// A run without a window (-close) saves the files a run with one saves:
// each product made when it is saved and the outlines merged from the
// layer's lit pixels; it keeps neither the full-size layer nor the products
// it saved.
TEST(OverlayWorkflow, ARunWithoutAWindowSavesWhatARunWithOneSaves) {
    TOverlayBench bench("windowless");
    for (const auto& entry : fs::directory_iterator(KESTRAVA_PROGRAM_DIR))
        if (entry.path().filename().string().rfind("CLUT_", 0) == 0)
            fs::copy_file(entry.path(), bench.folder / "bin" / entry.path().filename());
    bench.store.WriteInteger(kKey, "SaveWithOverlay", 1);
    const fs::path pass = bench.WritePass(kDatedBase);
    std::vector<std::vector<std::uint8_t>> files[2];
    std::vector<std::uint8_t> remappedAlone;
    for (const bool windowless : {false, true}) {
        TWorkflowEnvironment environment = bench.environment;
        environment.windowless = windowless;
        TPassWorkflow workflow(environment);
        workflow.FirstShow();
        ASSERT_TRUE(workflow.ProcessFile(pass.string(), kTabRemapped));
        ASSERT_TRUE(workflow.Located());
        EXPECT_EQ(workflow.OverlayLayer().Empty(), windowless);
        EXPECT_EQ(workflow.Image(kTabRgb122).Empty(), windowless);
        EXPECT_EQ(workflow.Image(kTabFalseColour).Empty(), windowless);
        EXPECT_FALSE(workflow.Image(kTabSource).Empty());
        if (!windowless) remappedAlone = workflow.Image(kTabRemapped).EncodeBmp();
        const fs::path out = bench.folder / (windowless ? "without" : "with");
        fs::create_directories(out);
        const TSaveReport report = workflow.SaveProducts(out.string());
        ASSERT_FALSE(report.stopped) << report.stopped->reason;
        ASSERT_EQ(report.Products(), 10);
        for (const std::string& saved : report.saved)
            files[windowless].push_back(ReadWholeFile(saved));
    }
    ASSERT_EQ(files[0].size(), files[1].size());
    for (std::size_t i = 0; i < files[0].size(); ++i)
        EXPECT_TRUE(files[0][i] == files[1][i]) << "file " << i;
    // The outlines are on the saved Remapped product.
    EXPECT_FALSE(files[0].front() == remappedAlone);
}

} // namespace kestrava
