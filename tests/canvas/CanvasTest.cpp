// SPDX-License-Identifier: GPL-3.0-or-later
// Outlines and station markers drawn by TCartogList through the Qt canvas into
// a small 24-bit layer, checked by the pixels they leave.

#include "app/ui/QtCanvas.h"
#include "imaging/Cartography.h"
#include "imaging/ExtBitmap.h"
#include "tests/imaging/CartographyFixtures.h"
#include "tests/support/RunProgram.h"

#include <QGuiApplication>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace kestrava {
namespace {

using test::AppendCountryRecord;
using test::CartographyScratch;
using test::MakeGshhs;
using test::TGshhsRecord;
using test::TPlateCarree;
using test::WriteBytes;

constexpr TCanvasColour kBlue{0, 0, 255};
constexpr TCanvasColour kBlack{0, 0, 0};

// Reads one pixel of a 24-bit layer. The bytes of a pixel lie in the order blue, green, red, so
// they are turned round to fill a TCanvasColour. There is no range check here: x and y must lie
// inside the layer, which is why callers that search around a point clamp first.
TCanvasColour PixelAt(const TExtBitmap& layer, int x, int y) {
    const std::uint8_t* p = layer.ScanLine(y) + 3 * x;
    return {p[2], p[1], p[0]};
}

// Collects the (x, y) positions whose colour equals the given one exactly. A blended, antialiased
// pixel would not match, so the size of the set also tells whether lines were drawn with hard
// edges.
std::set<std::pair<int, int>> PixelsOf(const TExtBitmap& layer, TCanvasColour colour) {
    std::set<std::pair<int, int>> found;
    for (int y = 0; y < layer.Height(); ++y)
        for (int x = 0; x < layer.Width(); ++x)
            if (PixelAt(layer, x, y) == colour) found.insert({x, y});
    return found;
}

// The canvas gets a bare pointer to the layer's pixels together with the row length in bytes. The
// layer must therefore outlive the canvas and must not reallocate its pixels while the canvas is
// in use.
std::unique_ptr<Canvas> CanvasOn(TExtBitmap& layer) {
    return std::make_unique<TQtCanvas>(
        TCanvasTarget{layer.Pixels().data(), layer.Width(), layer.Height(), layer.RowBytes()});
}

// Draws the list onto a black layer of the projection's size with a blue pen.
TExtBitmap DrawnLayer(const TCartogList& list, int width, int height, int penWidth = 1) {
    TExtBitmap layer(width, height, TPixelFormat::pf24bit);
    auto canvas = CanvasOn(layer);
    canvas->SetPenColour(kBlue);
    canvas->SetPenWidth(penWidth);
    // The list's Mapping must be set before this call, and the projection it points to must still
    // exist, since the points are turned into pixels here.
    list.DrawOutlines(*canvas, 0, 0);
    return layer;
}

TEST(QtCanvas, OnePixelPenGivesOnePixelLinesWithBothEnds) {
    // Odd width: rows of 3 x 37 bytes, not a multiple of 4.
    TExtBitmap layer(37, 20, TPixelFormat::pf24bit);
    {
        // The inner block destroys the canvas before the pixels are read below.
        auto canvas = CanvasOn(layer);
        // Three different components, so that a swap of red and blue would leave no pixel of the
        // expected colour.
        canvas->SetPenColour({10, 20, 30});
        const TCanvasPoint line[] = {{2, 5}, {30, 5}};
        canvas->Polyline(line);
        canvas->SetPenWidth(3);
        const TCanvasPoint thick[] = {{5, 12}, {30, 12}};
        canvas->Polyline(thick);
    }
    std::set<std::pair<int, int>> expected;
    for (int x = 2; x <= 30; ++x)
        expected.insert({x, 5});
    // Both lines have the same colour, so they are told apart by row. Whatever is not in row 5
    // goes to thickRows; a thin line that spilled into row 4 or 6 would thus show up there and
    // fail the check of the rows.
    const auto thin = PixelsOf(layer, {10, 20, 30});
    std::set<std::pair<int, int>> thinRow, thickRows;
    for (const auto& p : thin)
        (p.second == 5 ? thinRow : thickRows).insert(p);
    EXPECT_EQ(thinRow, expected);
    std::set<int> rows;
    for (const auto& p : thickRows)
        rows.insert(p.second);
    // A 3-pixel pen centred on row 12 covers one row on either side of it.
    EXPECT_EQ(rows, (std::set<int>{11, 12, 13}));
    // Column 17 is well inside the line from 5 to 30, where the shape of the line ends has no
    // influence.
    EXPECT_TRUE(thickRows.count({17, 11}) && thickRows.count({17, 13}));
}

TEST(QtCanvas, EllipseBoxLeavesOutItsRightColumnAndBottomLine) {
    TExtBitmap layer(30, 30, TPixelFormat::pf24bit);
    {
        auto canvas = CanvasOn(layer);
        canvas->SetPenColour(kBlue);
        // Without the clear brush the inside could be filled, and the check of the middle pixel
        // (12, 12) depends on it staying black.
        canvas->SetBrushStyle(TBrushStyle::kClear);
        canvas->Ellipse(5, 5, 20, 20);
    }
    const auto drawn = PixelsOf(layer, kBlue);
    // The start values lie outside the 30 x 30 layer. If nothing is drawn they stay as they are
    // and the four comparisons fail.
    int left = 99, right = -1, top = 99, bottom = -1;
    for (const auto& [x, y] : drawn) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
    EXPECT_EQ(left, 5);
    // The box runs from 5 to 20, but 20 itself is excluded, which leaves 15 columns, 5 to 19. The
    // same holds for the lines.
    EXPECT_EQ(right, 19);
    EXPECT_EQ(top, 5);
    EXPECT_EQ(bottom, 19);
    EXPECT_EQ(PixelAt(layer, 12, 12), kBlack); // outline only
}

// --- Outlines ----------------------------------------------------------------

// A square of 20 x 20 pixels: corners (10, 10) .. (30, 30) at 1 pixel a degree.
std::vector<test::TMinutePoint> SquareInMinutes() {
    // Minutes of arc: 600 / 60 = 10 degrees east and -600 / 60 = 10 degrees south, which a
    // projection starting at (0, 0) puts at pixel (10, 10). The first corner is not repeated at
    // the end, so the fourth side appears only if the drawing closes the outline.
    return {{600, -600}, {1800, -600}, {1800, -1800}, {600, -1800}};
}

// Loads the same square from two file formats and draws both the same way, so that a difference
// between the pictures comes from how the list treats the two kinds of file.
TEST(Outlines, CountryRecordsAreClosedAndGshhsSegmentsAreLeftOpen) {
    const auto folder = CartographyScratch("square");
    TPlateCarree projection(0, 0, 1, 40, 40);
    std::vector<std::uint8_t> records;
    AppendCountryRecord(records, 0, SquareInMinutes());
    TGshhsRecord square;
    // GSHHS stores millionths of a degree: 600 minutes become 600 * 1000000 / 60 = 10000000, that
    // is 10 degrees. Multiplying first keeps the division exact, and the largest product,
    // 1800000000, still fits in 32 bits.
    for (const auto& p : SquareInMinutes())
        square.points.push_back({p.longitude * 1000000 / 60, p.latitude * 1000000 / 60});

    TCartogList countries;
    countries.LoadOutlineFile(WriteBytes(folder / "Countries.dat", records));
    countries.Mapping = &projection;
    const TExtBitmap closed = DrawnLayer(countries, 40, 40);

    TCartogList shorelines;
    shorelines.LoadOutlineFile(WriteBytes(folder / "square.b", MakeGshhs({square}, 44, true)));
    shorelines.Mapping = &projection;
    const TExtBitmap open = DrawnLayer(shorelines, 40, 40);

    for (const TExtBitmap* layer : {&closed, &open}) {
        EXPECT_EQ(PixelAt(*layer, 20, 10), kBlue); // top side
        EXPECT_EQ(PixelAt(*layer, 30, 20), kBlue); // right side
        EXPECT_EQ(PixelAt(*layer, 20, 30), kBlue); // bottom side
        EXPECT_EQ(PixelAt(*layer, 20, 20), kBlack);
    }
    EXPECT_EQ(PixelAt(closed, 10, 20), kBlue); // the closing side
    EXPECT_EQ(PixelAt(open, 10, 20), kBlack);
    // Four sides of 20 steps share their corners, giving 4 * 20 = 80 pixels. Without the closing
    // side there are three sides and one more end point, 3 * 20 + 1 = 61.
    EXPECT_EQ(PixelsOf(closed, kBlue).size(), 80u);
    EXPECT_EQ(PixelsOf(open, kBlue).size(), 61u);
}

// Runs the same square through kinds 0 to 9, a new list for each, so that no outline of the
// previous kind is left over.
TEST(Outlines, KindsTwoAndThreeAreNeverDrawn) {
    const auto folder = CartographyScratch("kinds");
    TPlateCarree projection(0, 0, 1, 40, 40);
    for (int kind = 0; kind < 10; ++kind) {
        std::vector<std::uint8_t> records;
        AppendCountryRecord(records, static_cast<std::uint8_t>(kind), SquareInMinutes());
        TCartogList list;
        list.LoadOutlineFile(WriteBytes(folder / "Countries.dat", records));
        list.Mapping = &projection;
        // The undrawn kinds are those with bit 1 set: 6 and 7 share their two lowest bits with 2
        // and 3, while 8 and 9 have that bit clear and are drawn.
        const bool drawn = kind != 2 && kind != 3 && kind != 6 && kind != 7;
        EXPECT_EQ(PixelsOf(DrawnLayer(list, 40, 40), kBlue).size(), drawn ? 80u : 0u)
            << "kind " << kind;
    }
}

TEST(Outlines, ThePenWidthIsTheCallersAndOffsetsShiftTheLines) {
    TPlateCarree projection(0, 0, 1, 40, 40);
    TCartogList list;
    list.AddSegment(TLineSegment(0, {{5, -20}, {35, -20}}));
    list.CloseSegments = false;
    list.Mapping = &projection;
    TExtBitmap layer(40, 40, TPixelFormat::pf24bit);
    {
        auto canvas = CanvasOn(layer);
        canvas->SetPenColour(kBlue);
        canvas->SetPenWidth(3);
        list.DrawOutlines(*canvas, 2, 4); // 2 columns right, 4 lines up
    }
    std::set<int> rows, columns;
    for (const auto& [x, y] : PixelsOf(layer, kBlue)) {
        rows.insert(y);
        columns.insert(x);
    }
    EXPECT_EQ(rows, (std::set<int>{15, 16, 17}));
    // From column 7 to 37, round ends adding at most a pixel at either end.
    EXPECT_GE(*columns.begin(), 6);
    EXPECT_LE(*columns.begin(), 7);
    EXPECT_GE(*columns.rbegin(), 37);
    EXPECT_LE(*columns.rbegin(), 38);
    // As many different columns as the span is wide means that the line has no gap.
    EXPECT_EQ(columns.size(), static_cast<std::size_t>(*columns.rbegin() - *columns.begin() + 1));
}

// The shipped outline data drawn onto the whole world, 4 pixels a degree.
TEST(Outlines, ShippedCountriesDatHasCoastsAndBordersWhereTheyAre) {
    TCartogList list({std::filesystem::path(KESTRAVA_PROGRAM_DIR)});
    // An assertion rather than an expectation, because the rest of the test loads this very file.
    ASSERT_EQ(list.DefaultFile,
              (std::filesystem::path(KESTRAVA_PROGRAM_DIR) / "Countries.dat").string());
    list.LoadFromList(list.DefaultFile);
    ASSERT_GT(list.Count(), 1000);
    // The top left corner is 180 west, 90 north; 360 * 4 = 1440 columns and 180 * 4 = 720 lines
    // hold the whole world.
    TPlateCarree projection(-180, 90, 4, 1440, 720);
    list.Mapping = &projection;
    const TExtBitmap layer = DrawnLayer(list, 1440, 720);
    // Tells whether an outline passes within radius pixels of a place. With radius 1 it searches 3
    // x 3 pixels, which allows for rounding and for small differences between the data and the
    // quoted position. It takes longitude first, whereas GeoToPixel takes latitude first.
    const auto near = [&](float longitude, float latitude, int radius) {
        int column = 0, line = 0;
        EXPECT_TRUE(projection.GeoToPixel(latitude, longitude, column, line));
        // Clamped to the picture, since PixelAt does not check. The place at 179.8 degrees east
        // lies at about column 1439, the last one.
        for (int y = std::max(0, line - radius); y <= std::min(719, line + radius); ++y)
            for (int x = std::max(0, column - radius); x <= std::min(1439, column + radius); ++x)
                if (PixelAt(layer, x, y) == kBlue) return true;
        return false;
    };
    // The places without a line matter as much as the others: they would catch stray strokes
    // across open land and sea or along the edges where the data is cut.
    const struct {
        const char* where;
        float longitude, latitude;
        bool line;
    } places[] = {
        {"Cape of Good Hope", 18.47f, -34.36f, true},
        {"Gibraltar", -5.35f, 36.14f, true},
        {"Land's End", -5.71f, 50.07f, true},
        {"Cape Horn", -67.27f, -55.98f, true},
        {"France-Spain border, Pyrenees", 0.0f, 42.7f, true},
        {"USA-Canada border on the 49th parallel", -105.0f, 49.0f, true},
        {"Libyan desert", 17.0f, 27.0f, false},
        {"mid-Atlantic", -35.0f, 30.0f, false},
        {"Siberia", 100.0f, 62.0f, false},
        {"south of the data, no cut edge", 0.0f, -85.5f, false},
        {"180-degree meridian through Russia's far east", 179.8f, 67.5f, false},
    };
    for (const auto& p : places)
        EXPECT_EQ(near(p.longitude, p.latitude, 1), p.line) << p.where;
    // Lines, not filled areas: a small share of the picture.
    EXPECT_LT(PixelsOf(layer, kBlue).size(), 1440u * 720u / 10u);
}

// --- Stations ------------------------------------------------------------------

constexpr TCanvasColour kYellow{255, 255, 0};
// Almost black, yet different from the untouched layer, so halo pixels can be counted separately
// from the background.
constexpr TCanvasColour kHalo{2, 10, 2};

TExtBitmap StationLayer(const std::vector<std::string>& lines, int dx = 0, int dy = 0) {
    TPlateCarree projection(0, 100, 1, 100, 100); // 10 E, 50 N at (10, 50)
    TCartogList list;
    list.Mapping = &projection;
    TExtBitmap layer(100, 100, TPixelFormat::pf24bit);
    auto canvas = CanvasOn(layer);
    // A colour that the markers do not use, so a pen left yellow is noticed below.
    canvas->SetPenColour(kBlue);
    // The two offsets are not next to each other: dx comes before the lines and dy after them.
    list.DrawStations(*canvas, dx, lines, dy);
    EXPECT_EQ(canvas->PenColour(), kBlue);
    EXPECT_EQ(canvas->PenWidth(), 1);
    return layer;
}

TEST(Stations, StarWithHomeToItsUpperRight) {
    ASSERT_TRUE(TQtCanvas::FontAvailable()) << "install a font (fonts-dejavu-core)";
    // The fields are marker, label, longitude, latitude and label position. The first line is
    // commented out by its "#", and the last one has no latitude.
    const TExtBitmap layer = StationLayer({"# *,Other,30,30,N", "*,Home,10,50,NE", "*,X,40"});
    // The star: centre, the ends of its four strokes, nothing between them.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{
             {10, 50}, {4, 50}, {16, 50}, {10, 44}, {10, 56}, {5, 45}, {15, 55}, {5, 55}, {15, 45}})
        EXPECT_EQ(PixelAt(layer, x, y), kYellow) << x << "," << y;
    // Offset (3, 6) lies between the downward stroke and the diagonal one, so a filled blob
    // instead of a star would fail here.
    EXPECT_EQ(PixelAt(layer, 13, 56), kBlack);
    // The label: yellow glyph pixels only up and to the right of the marker,
    // framed by the halo; the rest of its box stays black (clear background).
    const auto yellow = PixelsOf(layer, kYellow);
    int labelPixels = 0;
    for (const auto& [x, y] : yellow) {
        // The strokes reach 6 pixels from the centre plus the pen's width, so a box of 8 pixels
        // each way holds the whole marker. Yellow outside it must belong to the label.
        const bool marker = std::abs(x - 10) <= 8 && std::abs(y - 50) <= 8;
        if (marker) continue;
        ++labelPixels;
        EXPECT_GE(x, 16) << x << "," << y;
        EXPECT_LT(y, 45) << x << "," << y;
    }
    EXPECT_GT(labelPixels, 20);
    EXPECT_GT(PixelsOf(layer, kHalo).size(), 20u);
    EXPECT_EQ(PixelAt(layer, 30, 70), kBlack); // the "#" line drew nothing
}

// Checks the shape of each marker by sample points: those in "on" lie on its strokes, those in
// "off" lie between strokes, inside a ring or just beyond it. The "?" stands for a character that
// has no marker.
TEST(Stations, EveryMarker) {
    const struct {
        char marker;
        std::vector<std::pair<int, int>> on; // offsets from the station
        std::vector<std::pair<int, int>> off;
    } cases[] = {
        {'+', {{0, 0}, {0, -6}, {0, 6}, {-6, 0}, {6, 0}}, {{4, 4}, {-4, -4}}},
        {'*', {{0, 0}, {0, -6}, {6, 0}, {4, 4}, {-4, 4}}, {{-3, 6}, {6, 3}}},
        {'x', {{0, 0}, {4, 4}, {-4, -4}, {4, -4}, {-4, 4}}, {{0, -5}, {5, 0}}},
        {'X', {{0, 0}, {7, 7}, {-7, -7}, {7, -7}, {-7, 7}}, {{0, -7}, {7, 0}}},
        {'.', {{-3, 0}, {3, 0}, {0, -3}, {0, 3}}, {{0, 0}, {-4, 0}, {4, 0}}},
        {'o', {{-7, 0}, {7, 0}, {0, -7}, {0, 7}}, {{0, 0}, {-3, 0}, {-11, 0}}},
        {'O', {{-10, 0}, {10, 0}, {0, -10}, {0, 10}}, {{0, 0}, {-5, 0}, {-14, 0}}},
        {'^', {{0, -3}, {-4, 2}, {4, 2}, {-2, 0}}, {{0, 2}, {0, 0}}},
        {'~', {{-8, 0}, {-4, -2}, {0, 0}, {4, 2}, {8, 0}}, {{0, -3}, {-4, 2}}},
        {'?', {}, {{0, 0}, {1, 0}, {0, 1}}},
    };
    for (const auto& c : cases) {
        // The label is left empty, so yellow pixels come from the marker alone. The station falls
        // on pixel (50, 100 - 50).
        const std::string line = std::string(1, c.marker) + ",,50,50";
        const TExtBitmap layer = StationLayer({line});
        for (const auto& [dx, dy] : c.on)
            EXPECT_EQ(PixelAt(layer, 50 + dx, 50 + dy), kYellow)
                << c.marker << " at " << dx << "," << dy;
        for (const auto& [dx, dy] : c.off)
            EXPECT_EQ(PixelAt(layer, 50 + dx, 50 + dy), kBlack)
                << c.marker << " at " << dx << "," << dy;
        // With no "on" points the loop above checks nothing, so the whole layer is searched
        // instead.
        if (c.on.empty()) {
            EXPECT_TRUE(PixelsOf(layer, kYellow).empty());
        }
    }
    // The "." marker is drawn with a 1-pixel pen, the others with 3 pixels.
    EXPECT_EQ(PixelAt(StationLayer({".,,50,50"}), 50, 46), kBlack);
    // The ring has a radius of 7, and the 3-pixel pen adds one more: 50 - 8 = 42.
    EXPECT_EQ(PixelAt(StationLayer({"o,,50,50"}), 50, 42), kYellow);
}

TEST(Stations, OffsetsAndPositionsOffThePicture) {
    const TExtBitmap shifted = StationLayer({"+,,50,50"}, 5, 3);
    EXPECT_EQ(PixelAt(shifted, 55, 47), kYellow);
    EXPECT_EQ(PixelAt(shifted, 50, 50), kBlack);
    EXPECT_TRUE(PixelsOf(StationLayer({"+,Far,500,50", "+,Gone,50,-400,N"}), kYellow).empty());
}

// Run in a process of its own that sees no font (see NoFontGivesALogLine...).
TEST(StationsWithoutFont, MarkerDrawnLabelLeftOut) {
    // The variable is set by the test below when it starts this binary again. In an ordinary run
    // fonts may be present, so the test is skipped.
    if (!std::getenv("KESTRAVA_NO_FONT_CHILD")) GTEST_SKIP() << "runs as a child process";
    ASSERT_FALSE(TQtCanvas::FontAvailable());
    std::vector<std::string> log;
    TQtCanvasFactory factory([&](const std::string& line) { log.push_back(line); });
    TExtBitmap layer(100, 100, TPixelFormat::pf24bit);
    TPlateCarree projection(0, 100, 1, 100, 100);
    TCartogList list;
    list.Mapping = &projection;
    // Two canvases from one factory: the missing font must be logged once for the factory, not
    // once for each canvas.
    for (int i = 0; i < 2; ++i) {
        auto canvas = factory.CanvasFor(
            {layer.Pixels().data(), layer.Width(), layer.Height(), layer.RowBytes()});
        list.DrawStations(*canvas, 0, {"*,Home,10,50,NE"}, 0);
    }
    EXPECT_EQ(log, (std::vector<std::string>{kNoFontLogLine}));
    EXPECT_EQ(PixelAt(layer, 10, 50), kYellow);
    EXPECT_TRUE(PixelsOf(layer, kHalo).empty());
    for (const auto& [x, y] : PixelsOf(layer, kYellow))
        EXPECT_LE(x, 18); // the marker only
}

// Starts this test binary again with an environment that offers no fonts. A new process is needed
// because main() creates the QGuiApplication before the tests run, too early for a test to change
// what Qt sees at startup.
TEST(Stations, NoFontGivesALogLineAndMarkersWithoutLabels) {
    const auto folder = CartographyScratch("nofont");
    // The configuration names a cache folder but no font folder, so fontconfig has nothing to
    // search.
    test::WriteText(folder / "fonts.conf",
                    "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                    "<fontconfig><cachedir>" +
                        (folder / "cache").string() + "</cachedir></fontconfig>\n");
    const auto run =
        test::RunProgram(std::filesystem::read_symlink("/proc/self/exe").string(),
                         {"--gtest_filter=StationsWithoutFont.MarkerDrawnLabelLeftOut"},
                         {},
                         "KESTRAVA_NO_FONT_CHILD=1 QT_QPA_PLATFORM=offscreen FONTCONFIG_FILE=" +
                             test::ShellQuote((folder / "fonts.conf").string()) +
                             " QT_QPA_FONTDIR=" + test::ShellQuote(folder.string()));
    EXPECT_EQ(run.status, 0) << run.output;
    // The exit status is not enough: it is also 0 when the child skips its test or when the filter
    // matches none. The summary line proves that one test really ran and passed.
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
}

} // namespace
} // namespace kestrava

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Must come before the QGuiApplication, which reads the variable when it is constructed. A
    // platform chosen by the caller is kept; otherwise no display is needed.
    if (!std::getenv("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
