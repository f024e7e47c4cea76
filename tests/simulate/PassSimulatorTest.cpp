// SPDX-License-Identifier: GPL-3.0-or-later
#include "geo/ScannerModel.h"
#include "tools/simulate/PassSimulator.h"

#include "geo/GeometryCorrection.h"
#include "input/PassFiles.h"
#include "orbit/Satellite.h"
#include "orbit/SgpTime.h"
#include "platform/FileIO.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace kestrava;

namespace {

// The file tests write this period as the text "0.1538925" and compare what is read back with this
// constant to 1e-15, so the two must be changed together. At this rate a 1500-line pass lasts
// about 231 seconds.
constexpr double kPeriod = 0.1538925;             // seconds per line
// Times here are counted in days, so one millisecond is a day divided by 86,400,000.
constexpr double kMillisecond = 1.0 / 86400000.0; // days
const fs::path kKeplerFolder = fs::path(KESTRAVA_SOURCE_DIR) / "data/sample/keps";

// Everything left under this name is deleted first, so a test sees only the files of its own run.
// Two tests that shared a name would wipe each other's output. The root is KESTRAVA_TEST_TMP when
// that is set, and the system's temporary folder otherwise.
fs::path FreshFolder(const std::string& name) {
    const char* root = std::getenv("KESTRAVA_TEST_TMP");
    const fs::path folder =
        (root ? fs::path(root) : fs::temp_directory_path()) / ("simulate-" + name);
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// The elements are read on the first call and kept for the rest of the run. As they load inside a
// function and not at start-up, an error thrown while reading them fails the test that asked for
// them.
const TElementSet& Meteor() {
    static const TElementSet elements =
        LoadSimulationElements(kKeplerFolder / "weather.txt", "57166", "");
    return elements;
}

// The pass search starts from the elements' own epoch and not from today's clock, so the tests
// find the same passes on whatever day they run.
double Epoch() {
    TSatellite satellite;
    satellite.ReadElements(Meteor().line1, Meteor().line2);
    return satellite.EpochDateTime();
}

// The start depends on the length asked for, since it is the middle of the pass that is to lie
// near 50 N 10 E. A test that wants a short piece near that point therefore asks for a long pass
// and moves its start along. Finding no pass throws, so no test goes on with an empty start.
double PassStart(bool northbound, int lines) {
    const auto start = FindPassOver(Meteor(), 50, 10, northbound, Epoch(), 1.0, lines, kPeriod);
    if (!start) throw std::runtime_error("no pass found");
    return *start;
}

// Great-circle distance on a sphere by the law of cosines. One degree of latitude comes to about
// 111.3 km, so the 700 km limit used below is a little over six degrees.
double KmBetween(const TGroundPoint& a, const TGroundPoint& b) {
    const double d = 3.141592653589793 / 180;
    const double c = std::sin(a.latitude * d) * std::sin(b.latitude * d) +
                     std::cos(a.latitude * d) * std::cos(b.latitude * d) *
                         std::cos((a.longitude - b.longitude) * d);
    // For two points that coincide, rounding can lift the cosine just above 1, where acos gives
    // NaN; the limit makes that distance 0.
    return std::acos(std::min(1.0, c)) * 6378.135;
}

} // namespace

// --- Column geometry ------------------------------------------------------

TEST(SimulatorColumns, PolynomialAndScanAngleMatchTheSampleColumns) {
    // The values run past both picture edges, 0 and 1567, because positions beyond the swath are
    // worked out too. 783.5 is the middle of the 1568 columns.
    for (double p : {-100.0, 0.0, 1.0, 783.5, 1567.0, 1600.0})
        EXPECT_NEAR(PictureColumnOfModelColumn(ModelColumnOfPictureColumn(p)), p, 1e-9) << p;
    // Sample m of an orbit scan line, with the imager's sampling as the
    // locator gives it, is model column 30 m + 21.
    TOrbit orbit;
    orbit.SetSatellite("METEOR-M2 3");
    orbit.Sampling = {static_cast<double>(kScannerSampleSpacing), kScannerModelColumnsPerHalfScan};
    // Samples 0 and 50 are model columns 21 and 1521. Sample 25 is column 771, half a column past
    // the 770.5 where the angle is zero, so the samples around it would show a wrong sign or a
    // slip of half a column.
    for (int m : {0, 1, 24, 25, 26, 49, 50})
        EXPECT_NEAR(ScanAngleOfModelColumn(30 * m + 21), orbit.SampleScanAngle(m), 1e-12) << m;
    EXPECT_NEAR(ScanAngleOfModelColumn(770.5), 0.0, 1e-15);
}

TEST(SimulatorColumns, CorrectedColumnInvertsTheResamplingPositions) {
    const std::vector<float> positions = ScanGeometryPositions(kPictureColumns);
    ASSERT_EQ(positions.size(), static_cast<std::size_t>(kCorrectedWidth));
    double worst = 0;
    // positions[j] is the picture column that corrected column j is taken from, so the function
    // under test has to give j back for every entry of the table.
    for (int j = 0; j < kCorrectedWidth; ++j)
        worst = std::max(worst, std::fabs(CorrectedColumnOfPictureColumn(positions[j]) - j));
    EXPECT_LT(worst, 0.002); // the table is single precision
    // Mirrored picture columns must give mirrored corrected columns: 100 and 1467 land equally far
    // from the two edges. Pictures of northbound passes are turned by plain mirroring, which is
    // right only while this symmetry holds.
    for (double p : {0.0, 100.0, 700.0, 783.5})
        EXPECT_NEAR(CorrectedColumnOfPictureColumn(kPictureColumns - 1 - p),
                    kCorrectedWidth - 1 - CorrectedColumnOfPictureColumn(p),
                    1e-9);
}

TEST(SimulatorScene, ThermalCountInvertsTheCalibrationCurve) {
    // The curve peaks at 0.8248 / (2 * 0.0017), about 242.6, so 242 is the last whole count before
    // it turns down and the inverse stays on the rising side. Close to the top the steps are tiny,
    // about 0.004 degrees from 241 to 242, and the exact comparison still has to tell them apart.
    for (int i = 0; i <= 242; ++i) {
        const double celsius = -0.0017 * i * i + 0.8248 * i - 62.145;
        EXPECT_EQ(ThermalCountOf(celsius), i) << celsius;
    }
    // The curve spans about -62.1 to 37.9 degrees for counts 0 to 242; temperatures outside it are
    // held at the end counts.
    EXPECT_EQ(ThermalCountOf(-100), 0);
    EXPECT_EQ(ThermalCountOf(60), 242);
}

// --- Orbit and picture geometry ---------------------------------------------

TEST(PassSimulator, SampleColumnsSeeTheOrbitsScanLineSamples) {
    const int lines = 200;
    const double start = PassStart(false, lines);
    TPassSimulator simulator(Meteor(), start, lines, kPeriod);
    // The orbit as the pass locator sets it up, from the Kepler folder.
    TOrbit orbit;
    orbit.Quiet = true;
    orbit.SetKeplerPath(kKeplerFolder.string() + "/");
    orbit.SetSatellite(Meteor().name);
    orbit.Sampling = {static_cast<double>(kScannerSampleSpacing), kScannerModelColumnsPerHalfScan};
    orbit.SelectElements(start);
    ASSERT_TRUE(orbit.Valid);
    for (int l : {0, 57, 199}) {
        double altitude = 0;
        TScanLineSamples samples{};
        TVector position, velocity;
        TGeodetic subPoint;
        orbit.LocateScanLine(
            altitude, samples, start + l * kPeriod / 86400.0, position, velocity, subPoint);
        for (int m = 0; m < kSamplesPerScanLine; ++m) {
            // METEOR-M2 3's registered roll shifts the scan; its scan law
            // gives the picture column.
            const double c =
                30.0 * m + 21 - ScanShiftOfRoll(SatelliteRegistration("57166").rollDegrees);
            const TGroundPoint g =
                simulator.GroundPointAt(PictureColumnOfModelColumn(c, SatelliteColumnLaw("57166")), l);
            // 2e-5 degrees is about two metres on the ground, so the simulator's own geometry and
            // the orbit code must agree far below the size of a pixel.
            EXPECT_NEAR(g.latitude, samples[m].latitude, 2e-5) << l << " " << m;
            EXPECT_NEAR(g.longitude, samples[m].longitude, 2e-5) << l << " " << m;
        }
    }
}

// Each pixel is taken to the ground and back. The fractional line and column show that the search
// is not tied to whole pixels, and the first and last ones that it holds right up to the edges.
TEST(PassSimulator, PositionOfReturnsThePixelThatSeesThePoint) {
    const int lines = 1500;
    TPassSimulator simulator(Meteor(), PassStart(false, lines), lines, kPeriod);
    EXPECT_FALSE(simulator.Northbound());
    for (double line : {0.0, 377.0, 750.25, 1499.0}) {
        for (double column : {0.0, 100.0, 783.5, 1200.0, 1567.0}) {
            const TGroundPoint g = simulator.GroundPointAt(column, line);
            const auto at = simulator.PositionOf(g.latitude, g.longitude);
            ASSERT_TRUE(at) << column << " " << line;
            EXPECT_NEAR(at->column, column, 1e-3);
            EXPECT_NEAR(at->line, line, 1e-3);
            EXPECT_TRUE(at->onPicture);
            // Southbound: displayed as written.
            EXPECT_EQ(at->displayColumn, at->column);
            EXPECT_EQ(at->displayLine, at->line);
            EXPECT_NEAR(at->correctedColumn, CorrectedColumnOfPictureColumn(column), 0.005);
        }
    }
    // Just beyond the swath and before the first line: found, not on the picture.
    for (auto [column, line] : {std::pair{-20.0, 700.0}, {1590.0, 10.0}, {800.0, -40.0}}) {
        // A returned position does not mean that the pixel exists: line -40 comes before the first
        // line and is still found. Callers have to look at onPicture as well as at whether there
        // is a result.
        const TGroundPoint g = simulator.GroundPointAt(column, line);
        const auto at = simulator.PositionOf(g.latitude, g.longitude);
        ASSERT_TRUE(at);
        EXPECT_NEAR(at->column, column, 1e-3);
        EXPECT_NEAR(at->line, line, 1e-3);
        EXPECT_FALSE(at->onPicture);
    }
    // The other side of the earth, and nonsense.
    EXPECT_FALSE(simulator.PositionOf(-50, -170));
    // NaN and a latitude beyond the pole give no position, just as ground the pass never sees
    // does; they do not throw.
    EXPECT_FALSE(simulator.PositionOf(NAN, 10));
    EXPECT_FALSE(simulator.PositionOf(95, 10));
}

TEST(PassSimulator, EuropePassesFlyAsAskedAndNorthboundOnesAreTurned) {
    const int lines = 1500;
    for (bool northbound : {false, true}) {
        SCOPED_TRACE(northbound ? "northbound" : "southbound");
        const double start = PassStart(northbound, lines);
        // The .stat file holds the start to three decimals of a second, so a start with a finer
        // fraction could not be read back exactly.
        EXPECT_EQ(start, std::round(start / kMillisecond) * kMillisecond);
        TPassSimulator simulator(Meteor(), start, lines, kPeriod);
        EXPECT_EQ(simulator.Northbound(), northbound);
        const TGroundPoint middle = simulator.GroundPointAt(783.5, lines / 2);
        EXPECT_LT(KmBetween(middle, {50, 10}), 700);
        const TGroundPoint g = simulator.GroundPointAt(300, 1000);
        const auto at = simulator.PositionOf(g.latitude, g.longitude);
        ASSERT_TRUE(at);
        EXPECT_NEAR(at->displayColumn, northbound ? 1567 - 300 : 300, 1e-3);
        EXPECT_NEAR(at->displayLine, northbound ? lines - 1 - 1000 : 1000, 1e-3);
        EXPECT_NEAR(at->correctedDisplayColumn,
                    northbound ? 2895 - at->correctedColumn : at->correctedColumn,
                    1e-9);
        // As displayed, north is up and east to the right either way.
        const TGroundPoint left = simulator.GroundPointAt(northbound ? 1400 : 167, lines / 2);
        const TGroundPoint right = simulator.GroundPointAt(northbound ? 167 : 1400, lines / 2);
        EXPECT_LT(left.longitude, right.longitude);
        const TGroundPoint top = simulator.GroundPointAt(783.5, northbound ? lines - 1 : 0);
        const TGroundPoint bottom = simulator.GroundPointAt(783.5, northbound ? 0 : lines - 1);
        EXPECT_GT(top.latitude, bottom.latitude);
    }
}

// --- Files ------------------------------------------------------------------

// What the pass locator reads back from the written names and .stat files is
// the simulated start and line period, also across midnight and with the
// recording clock ahead of UTC.
TEST(PassSimulatorFiles, TimingReadsBackFromNamesAndStatFiles) {
    const TExtBitmap picture(kPictureColumns, 3, TPixelFormat::pf8bit);
    struct {
        double start;
        // Hours the clock used for the file name is ahead of UTC. The name is two seconds before
        // the start, cut to whole seconds: 21:05:00.999 with 2.5 hours added is 23:35:00.999,
        // which gives 23-34-58.
        double offset;
        const char* base;
        const char* why;
    } const cases[] = {
        {EncodeDateTime(2025, 11, 17, 9, 41, 7, 250), 0, "2025-11-17-09-41-05-LRPT.s", "morning"},
        {EncodeDateTime(2025, 11, 18, 0, 0, 1, 0), 0, "2025-11-17-23-59-59-LRPT.s", "day change"},
        {EncodeDateTime(2024, 2, 29, 21, 5, 0, 999), 2.5, "2024-02-29-23-34-58-LRPT.s", "offset"},
        {EncodeDateTime(2024, 12, 31, 22, 0, 1, 500), 3, "2025-01-01-00-59-59-LRPT.s", "new year"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string base = DefaultBaseName(c.start, c.offset);
        EXPECT_EQ(base, c.base);
        const fs::path folder = FreshFolder("timing");
        const TWrittenFiles files = WriteChannelSet(
            folder, base, c.start, "0.1538925", true, picture, picture, picture, Meteor());
        // Three pictures, a .stat file for each, and the element file.
        EXPECT_EQ(files.files.size(), 7u);
        for (const auto& file : files.files)
            EXPECT_TRUE(fs::is_regular_file(file)) << file;

        // The reader must be given the offset the name was made with. The .stat file has a time of
        // day but no date, so the day comes from the name, which in the day change case says the
        // 17th for a pass that starts on the 18th.
        const TPassFiles pass = ReadPass(files.channel64, TPassReadOptions{c.offset});
        ASSERT_FALSE(pass.lineTimes.empty());
        EXPECT_NEAR(pass.lineTimes[0], c.start, kMillisecond / 10);
        EXPECT_TRUE(pass.linePeriodMeasured);
        EXPECT_NEAR(pass.linePeriodDays * 86400, kPeriod, 1e-15);
    }
}

TEST(PassSimulatorFiles, ChannelSixtySixAndTheElementFile) {
    const fs::path folder = FreshFolder("files");
    const TExtBitmap picture(kPictureColumns, 3, TPixelFormat::pf8bit);
    const double start = EncodeDateTime(2025, 11, 17, 9, 41, 7, 250);
    WriteChannelSet(folder, "pass", start, "0.1538925", false, picture, picture, picture, Meteor());
    EXPECT_TRUE(fs::exists(folder / "pass_66.bmp"));
    EXPECT_FALSE(fs::exists(folder / "pass_68.bmp"));
    const std::vector<std::string> stat = ReadTextLines(folder / "pass_66.stat");
    ASSERT_EQ(stat.size(), 3u);
    EXPECT_EQ(stat[0], "12:41:07.250"); // three hours ahead of UTC
    // The second line is the number of picture lines, here the height of the blank test picture.
    EXPECT_EQ(stat[1], "3");
    EXPECT_EQ(stat[2], "0.1538925");
    // The element file makes a Kepler folder of one satellite, the one simulated.
    TSatelliteList list((folder / "keps").string());
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.NameAt(0), Meteor().name);
    EXPECT_EQ(list.SatelliteAt(0).Line2, Meteor().line2);
    // A 68 file of another run would be taken as this pass's thermal channel.
    picture.SaveToFile(folder / "other_68.bmp");
    EXPECT_THROW(
        WriteChannelSet(
            folder, "other", start, "0.1538925", false, picture, picture, picture, Meteor()),
        std::runtime_error);
}

TEST(PassSimulatorFiles, ElementSetsAreChosenByNumberOrNameOrRefused) {
    EXPECT_EQ(LoadSimulationElements(kKeplerFolder / "weather.txt", "", "METEOR-M2 2").name,
              "METEOR-M2 2");
    EXPECT_EQ(LoadSimulationElements(kKeplerFolder / "weather.txt", "40069", "").name,
              "METEOR-M 2");
    // An unknown number or an unreadable file throws, with no other satellite taken instead; the
    // program ends with status 1 on both.
    EXPECT_THROW(LoadSimulationElements(kKeplerFolder / "weather.txt", "99999", ""),
                 std::runtime_error);
    EXPECT_THROW(LoadSimulationElements("/nonexistent/weather.txt", "57166", ""),
                 std::runtime_error);
}

// --- Pixels -----------------------------------------------------------------

TEST(PassSimulatorPixels, RenderingIsTheSameOnAnyNumberOfThreads) {
    const TLandMask mask =
        TLandMask::LoadFromFile(fs::path(KESTRAVA_SOURCE_DIR) / "data/landmask/land64.bin");
    const int lines = 40;
    // Starting 700 lines into a 1500-line pass puts these 40 lines near its middle without
    // rendering the rest.
    TPassSimulator simulator(
        Meteor(), PassStart(false, 1500) + 700 * kPeriod / 86400, lines, kPeriod);
    const TScene scene(mask, {7, 0.35});
    TExtBitmap a64, a65, a68, b64, b65, b68;
    // One thread, then five, over the same scene. A pixel may depend on the scene and its own
    // place only; anything carried from one line to the next would differ where the work is split.
    simulator.Render(scene, TThirdChannel::Thermal68, 1, a64, a65, a68);
    simulator.Render(scene, TThirdChannel::Thermal68, 5, b64, b65, b68);
    ASSERT_EQ(a64.Width(), kPictureColumns);
    ASSERT_EQ(a64.Height(), lines);
    EXPECT_EQ(a64.PixelFormat(), TPixelFormat::pf8bit);
    EXPECT_TRUE(std::equal(a64.Pixels().begin(), a64.Pixels().end(), b64.Pixels().begin()));
    EXPECT_TRUE(std::equal(a65.Pixels().begin(), a65.Pixels().end(), b65.Pixels().begin()));
    EXPECT_TRUE(std::equal(a68.Pixels().begin(), a68.Pixels().end(), b68.Pixels().begin()));
}

// Land, sea and cloud differ as they do in a daylight pass: vegetated land is
// bright in the near infrared and dark sea is not; cloud is bright in the
// visible and cold in the thermal channel.
TEST(PassSimulatorPixels, LandSeaAndCloudLookTheirPart) {
    const TLandMask mask =
        TLandMask::LoadFromFile(fs::path(KESTRAVA_SOURCE_DIR) / "data/landmask/land64.bin");
    const TScene clear(mask, {1, 0.0});
    const TScene overcast(mask, {1, 1.0});
    // A sun high over 48 N 10 E.
    const TUnitVector sun = UnitVectorOf(20, 10);
    const TChannelCounts land = clear.Sample(48.5, 10.0, sun, 0); // Bavaria
    const TChannelCounts sea = clear.Sample(44.0, -6.0, sun, 0);  // Bay of Biscay
    const TChannelCounts cloud = overcast.Sample(44.0, -6.0, sun, 0);
    EXPECT_GT(land.ch65, sea.ch65 + 40);
    EXPECT_GT(land.ch66, sea.ch66 + 20);
    EXPECT_GT(cloud.ch64, sea.ch64 + 60);
    // Counts rise with temperature on the calibration curve, so the colder cloud has the lower
    // count.
    EXPECT_LT(cloud.ch68, sea.ch68);
    // Sea near 44 N: about 16 C, so a count near 100 (3.3 C) to 150 (23.3 C).
    EXPECT_GT(sea.ch68, 100);
    EXPECT_LT(sea.ch68, 150);
    // Night: the reflective channels go dark, the thermal one does not.
    const TChannelCounts night = clear.Sample(48.5, 10.0, UnitVectorOf(-20, -170), 0);
    EXPECT_LT(night.ch64, 8);
    EXPECT_LT(night.ch65, 8);
    EXPECT_GT(night.ch68, 80);
}

// The land pictures the overlay is checked against: each pixel is land where
// the mask says the ground point it sees is, as displayed, and a corrected
// column sees what its exact uncorrected position sees.
TEST(PassSimulatorPixels, LandPicturesShowTheMaskWhereEachPixelLooks) {
    const TLandMask mask =
        TLandMask::LoadFromFile(fs::path(KESTRAVA_SOURCE_DIR) / "data/landmask/land64.bin");
    for (double p : {-0.5, 0.0, 10.0, 783.5, 1200.0, 1567.0})
        EXPECT_NEAR(PictureColumnOfCorrectedColumn(CorrectedColumnOfPictureColumn(p)), p, 1e-6);
    const int lines = 60;
    for (const bool northbound : {false, true}) {
        // The start is that of a 1500-line pass, so these 60 lines are its first ones and not
        // those over 50 N 10 E.
        TPassSimulator simulator(Meteor(), PassStart(northbound, 1500), lines, kPeriod);
        ASSERT_EQ(simulator.Northbound(), northbound);
        TExtBitmap land, corrected;
        simulator.RenderLand(mask, false, 3, land);
        simulator.RenderLand(mask, true, 2, corrected);
        ASSERT_EQ(land.Width(), kPictureColumns);
        ASSERT_EQ(corrected.Width(), kCorrectedWidth);
        ASSERT_EQ(corrected.Height(), lines);
        int landPixels = 0;
        for (int line : {0, 17, 59}) {
            for (int column = 0; column < kPictureColumns; column += 7) {
                const TGroundPoint g = simulator.GroundPointAt(column, line);
                // The coast is where the interpolated fraction crosses one half, and exactly one
                // half counts as land.
                const bool isLand = mask.LandFraction(g.latitude, g.longitude) >= 0.5;
                const int y = northbound ? lines - 1 - line : line;
                const int x = northbound ? kPictureColumns - 1 - column : column;
                ASSERT_EQ(land.ScanLine(y)[x], isLand ? 255 : 0) << column << "," << line;
                landPixels += isLand;
            }
            for (int j = 0; j < kCorrectedWidth; j += 11) {
                const TGroundPoint g =
                    simulator.GroundPointAt(PictureColumnOfCorrectedColumn(j), line);
                const bool isLand = mask.LandFraction(g.latitude, g.longitude) >= 0.5;
                const int y = northbound ? lines - 1 - line : line;
                // Corrected pictures are mirrored within their own width, after the column has
                // been corrected.
                const int x = northbound ? kCorrectedWidth - 1 - j : j;
                ASSERT_EQ(corrected.ScanLine(y)[x], isLand ? 255 : 0) << j << "," << line;
            }
        }
        // Without this a pass over open water would agree everywhere and prove nothing. The count
        // is out of 672 samples, 224 on each of three lines.
        EXPECT_GT(landPixels, 20) << "the pass crosses land";
    }
}

// --- Truth ------------------------------------------------------------------

TEST(PassSimulatorTruth, PointsFileAndCsv) {
    const fs::path folder = FreshFolder("truth");
    // Comment and blank lines are skipped, so six lines give four points. Spaces, a comma or a tab
    // may part the numbers, and what follows the second number is the name, further commas
    // included. A longitude of 359.9 is brought to -0.1.
    WriteFileAtomically(folder / "points.txt",
                        "# test points\n"
                        "52.52 13.405 Berlin\n"
                        "\n"
                        "48.8566,2.3522,Paris, France\n"
                        "  -50\t-170\n"
                        "51.5 359.9 wrapped\n");
    const std::vector<TTruthPoint> points = ReadTruthPoints(folder / "points.txt");
    ASSERT_EQ(points.size(), 4u);
    EXPECT_EQ(points[0].name, "Berlin");
    EXPECT_EQ(points[1].name, "Paris, France");
    EXPECT_DOUBLE_EQ(points[1].longitude, 2.3522);
    EXPECT_EQ(points[2].name, "");
    EXPECT_NEAR(points[3].longitude, -0.1, 1e-12);

    const int lines = 1500;
    TPassSimulator simulator(Meteor(), PassStart(false, lines), lines, kPeriod);
    const std::vector<std::string> csv = [&] {
        const std::string text = TruthCsv(points, simulator);
        std::vector<std::string> rows;
        // Only text closed by a newline becomes a row, so a last row without one would be missing
        // from the count of five.
        for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos;
             at = end + 1)
            rows.push_back(text.substr(at, end - at));
        return rows;
    }();
    ASSERT_EQ(csv.size(), 5u);
    EXPECT_EQ(csv[0],
              "name,latitude,longitude,column,line,display_column,display_line,"
              "corrected_column,corrected_display_column,on_picture");
    EXPECT_EQ(csv[1].rfind("Berlin,52.520000,13.405000,", 0), 0u);
    EXPECT_EQ(csv[1].back(), '1');
    EXPECT_EQ(csv[2].rfind("\"Paris, France\",", 0), 0u);
    // This point is never seen by the pass: its six position fields stay empty, but the row is
    // kept, so rows still match the points one for one.
    EXPECT_EQ(csv[3], ",-50.000000,-170.000000,,,,,,,0");

    for (const char* bad : {"52.5\n", "north 10\n", "91 10 too far north\n", "10 400\n"}) {
        WriteFileAtomically(folder / "bad.txt", std::string("# fine\n") + bad);
        try {
            ReadTruthPoints(folder / "bad.txt");
            ADD_FAILURE() << "accepted " << bad;
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find("bad.txt line 2"), std::string::npos)
                << error.what();
        }
    }
}

// --- The program --------------------------------------------------------------

namespace {

// The shell splits the arguments, which is why a start time with a space in it needs quotes.
// Output and errors both go to the given file, replaced on each run. A program that did not exit
// normally gives -1, which no test takes for a status of its own.
int RunSimulator(const std::string& arguments, const fs::path& output) {
    const std::string command = std::string(KESTRAVA_PROGRAM_DIR) + "/kestrava-simulate " +
                                arguments + " >" + output.string() + " 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Contents(const fs::path& path) {
    const auto bytes = ReadWholeFile(path);
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

TEST(SimulateProgram, WritesAChannelSetAndItsTruth) {
    const fs::path folder = FreshFolder("program");
    WriteFileAtomically(folder / "points.txt", "50.0 10.0 centre\n");
    const std::string tle = (kKeplerFolder / "weather.txt").string();
    ASSERT_EQ(RunSimulator("--tle " + tle + " --europe --lines 60 --no-68 --name pass --out " +
                               (folder / "out").string() + " --truth " +
                               (folder / "points.txt").string(),
                           folder / "log.txt"),
              0)
        << Contents(folder / "log.txt");
    for (const char* name : {"pass_64.bmp",
                             "pass_65.bmp",
                             "pass_66.bmp",
                             "pass_64.stat",
                             "pass_65.stat",
                             "pass_66.stat",
                             "keps/weather.txt",
                             "pass.truth.csv"})
        EXPECT_TRUE(fs::is_regular_file(folder / "out" / name)) << name;
    TExtBitmap picture;
    picture.LoadFromFile(folder / "out" / "pass_65.bmp");
    EXPECT_EQ(picture.Width(), kPictureColumns);
    EXPECT_EQ(picture.Height(), 60);
    EXPECT_NE(Contents(folder / "log.txt").find("southbound"), std::string::npos);
}

TEST(SimulateProgram, BadArgumentsGiveAReasonAndAStatus) {
    const fs::path folder = FreshFolder("bad");
    const std::string tle = (kKeplerFolder / "weather.txt").string();
    const std::string out = " --out " + (folder / "out").string();
    struct {
        std::string arguments;
        // 2 is for a command line the program cannot use, 1 for work that fails later, such as a
        // missing file or an unknown satellite.
        int status;
        const char* reason;
    } const cases[] = {
        {"", 2, "--tle FILE is required"},
        {"--tle " + tle + out, 2, "give --start, --over or --europe"},
        {"--tle " + tle + out + " --start 2025-11-17", 2, "expects \"YYYY-MM-DD HH:MM:SS[.fff]\""},
        {"--tle " + tle + out + " --europe --lines 2", 2, "--lines expects a whole number"},
        {"--tle " + tle + out + " --europe --frobnicate", 2, "unknown argument"},
        {"--tle /nonexistent.txt" + out + " --europe", 1, "/nonexistent.txt"},
        {"--tle " + tle + out + " --europe --norad 99999", 1, "no element set for NORAD 99999"},
        {"--tle " + tle + out + " --europe --landmask /nonexistent.bin", 1, "land mask"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        EXPECT_EQ(RunSimulator(c.arguments, folder / "log.txt"), c.status);
        EXPECT_NE(Contents(folder / "log.txt").find(c.reason), std::string::npos)
            << Contents(folder / "log.txt");
    }
    // A start whose direction is not the one asked for: exactly one of the two fails.
    const std::string start =
        tle + out + " --lines 60 --start \"2025-11-17 09:00:00\" --direction ";
    const int north = RunSimulator("--tle " + start + "north", folder / "north.txt");
    const int south = RunSimulator("--tle " + start + "south", folder / "south.txt");
    EXPECT_EQ(north + south, 1);
    // The run with the nonzero status is the one that was refused. For a southbound start, north
    // is 1 and south is 0, so north.txt must say that the pass is not north.
    EXPECT_NE(Contents(folder / (north ? "north.txt" : "south.txt"))
                  .find(north ? "not north" : "not south"),
              std::string::npos);
    EXPECT_EQ(RunSimulator("--help", folder / "help.txt"), 0);
    EXPECT_NE(
        Contents(folder / "help.txt").find("not how well the model matches the real instrument"),
        std::string::npos);
}
