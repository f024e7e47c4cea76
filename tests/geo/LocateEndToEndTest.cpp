// SPDX-License-Identifier: GPL-3.0-or-later
// End to end on simulated passes: kestrava-simulate writes a channel set and
// the true picture positions of cities and capes; the pass locator (in
// process and through kestrava-locate) must put them within 2 pixels of
// those positions in the picture as displayed. For geometry-corrected
// pictures the error against the exact corrected position is measured, and
// compared with what the column correction table would give.

#include "PassFixture.h"
#include "geo/GeometryCorrection.h"
#include "geo/MapMeteor.h"
#include "imaging/ExtBitmap.h"
#include "imaging/PngCodec.h"
#include "input/PassFiles.h"
#include "tests/support/Csv.h"

#include <algorithm>
#include <cmath>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

namespace kestrava {
namespace {

using namespace pass_fixture;
using testing::HasSubstr;

constexpr int kLines = 1600;

constexpr const char* kPoints = R"(# cities and capes of Europe and around it
52.5200 13.4050 Berlin
48.8566 2.3522 Paris
41.9028 12.4964 Rome
48.2082 16.3738 Vienna
52.2297 21.0122 Warsaw
55.6761 12.5683 Copenhagen
59.3293 18.0686 Stockholm
59.9139 10.7522 Oslo
52.3676 4.9041 Amsterdam
50.8503 4.3517 Brussels
50.0755 14.4378 Prague
47.4979 19.0402 Budapest
48.1351 11.5820 Munich
47.3769 8.5417 Zurich
45.4642 9.1900 Milan
43.2965 5.3698 Marseille
40.4168 -3.7038 Madrid
38.7223 -9.1393 Lisbon
51.5074 -0.1278 London
53.3498 -6.2603 Dublin
55.9533 -3.1883 Edinburgh
60.1699 24.9384 Helsinki
56.9496 24.1052 Riga
37.9838 23.7275 Athens
38.1157 13.3615 Palermo
40.8518 14.2681 Naples
42.8826 -9.2719 Cape Finisterre
37.0230 -8.9962 Cape St Vincent
71.1685 25.7838 North Cape
57.7437 10.6444 Grenen
57.9826 7.0472 Lindesnes
50.0657 -5.7132 Land's End
36.1408 -5.3536 Gibraltar
43.0096 9.4185 Cap Corse
43.5081 16.4402 Split
44.7866 20.4489 Belgrade
44.4268 26.1025 Bucharest
42.6977 23.3219 Sofia
50.4501 30.5234 Kyiv
53.9006 27.5590 Minsk
54.6872 25.2797 Vilnius
54.3520 18.6466 Gdansk
53.5511 9.9937 Hamburg
50.1109 8.6821 Frankfurt
45.7640 4.8357 Lyon
44.8378 -0.5792 Bordeaux
41.3874 2.1686 Barcelona
35.8989 14.5146 Valletta
36.8065 10.1815 Tunis
36.7538 3.0588 Algiers
64.1466 -21.9426 Reykjavik
63.4305 10.3951 Trondheim
)";

using test::SplitCsv;

// Rows of a CSV with a header, as maps from column name to text.
std::vector<std::map<std::string, std::string>> ReadCsv(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);
    const std::vector<std::string> header = SplitCsv(line);
    std::vector<std::map<std::string, std::string>> rows;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        const std::vector<std::string> fields = SplitCsv(line);
        std::map<std::string, std::string> row;
        for (std::size_t i = 0; i < header.size() && i < fields.size(); ++i)
            row[header[i]] = fields[i];
        rows.push_back(row);
    }
    return rows;
}

struct TTruth {
    std::string name;
    float latitude = 0, longitude = 0;
    double displayColumn = 0, displayLine = 0, correctedDisplayColumn = 0, column = 0;
};

struct TSimulatedPass {
    fs::path channel;
    fs::path keps;
    fs::path points;
    std::vector<TTruth> inside; // true positions at least 3 pixels inside the picture
};

TSimulatedPass Simulate(const fs::path& scratch, std::vector<std::string> arguments) {
    TSimulatedPass pass;
    WriteFileAtomically(scratch / "elements.txt", std::string(kMeteorM23));
    pass.points = scratch / "points.txt";
    WriteFileAtomically(pass.points, std::string(kPoints));
    const fs::path out = scratch / "pass";
    for (const std::string& a : std::vector<std::string>{"--tle",
                                                         (scratch / "elements.txt").string(),
                                                         "--out",
                                                         out.string(),
                                                         "--lines",
                                                         std::to_string(kLines),
                                                         "--truth",
                                                         pass.points.string(),
                                                         "--truth-out",
                                                         (scratch / "truth.csv").string(),
                                                         "--threads",
                                                         "4"})
        arguments.push_back(a);
    const TRun run = RunProgram("kestrava-simulate", arguments);
    EXPECT_EQ(run.status, 0) << run.output;
    for (const auto& entry : fs::directory_iterator(out))
        if (entry.path().string().ends_with("_64.bmp")) pass.channel = entry.path();
    pass.keps = out / "keps";
    for (auto& row : ReadCsv(ReadTextFile(scratch / "truth.csv"))) {
        if (row["on_picture"] != "1") continue;
        TTruth t;
        t.name = row["name"];
        t.latitude = std::stof(row["latitude"]);
        t.longitude = std::stof(row["longitude"]);
        t.column = std::stod(row["column"]);
        const double line = std::stod(row["line"]);
        t.displayColumn = std::stod(row["display_column"]);
        t.displayLine = std::stod(row["display_line"]);
        t.correctedDisplayColumn = std::stod(row["corrected_display_column"]);
        if (t.column >= 3 && t.column <= 1564 && line >= 3 && line <= kLines - 4)
            pass.inside.push_back(t);
    }
    return pass;
}

// Exact column of the 2896-column corrected picture that shows column p of
// the 1568-column picture: the inverse of the resampling positions.
double ExactCorrectedColumn(double p) {
    const double half = 784, n = 1448;
    const double a = std::fabs(p - (half - 0.5)) * kMaxScanAngleRad / (half - 1);
    const double r = static_cast<double>(kScanEarthRadiusKm);
    const double s = r * (std::asin((r + kScanAltitudeKm) / r * std::sin(a)) - a);
    return n - 0.5 + (p >= half - 0.5 ? 1 : -1) * s / kGroundPerColumnKm;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct TLocated {
    TDiagnosticsLog log;
    TCollectingMessageSink messages;
    TFixedClock clock{kMeteorM23Epoch + 1};
    TDeFishMapping mapping;
    std::unique_ptr<TMapMeteor> locator;
    std::optional<bool> northbound;
    std::shared_ptr<TCorrectionArray> table =
        std::make_shared<TCorrectionArray>(BuildColumnCorrection());

    explicit TLocated(const TSimulatedPass& pass) {
        locator = std::make_unique<TMapMeteor>(
            pass.keps.string(), log, "57166", TLocatorEnvironment{messages, clock, 0.0, {}});
        mapping.SetCorrectionArray(table);
        northbound = locator->LocatePass(ReadPassTimes(pass.channel), mapping);
    }
};

struct TPlaced {
    int column = 0, line = 0, correctedColumn = 0, correctedLine = 0;
};
using TPlacedPoints = std::map<std::string, TPlaced>;

void CheckPass(const TSimulatedPass& pass, bool expectNorthbound, TPlacedPoints& placed) {
    ASSERT_FALSE(pass.channel.empty());
    ASSERT_GE(pass.inside.size(), 15u) << "the pass should cross many of the points";
    TLocated located(pass);
    ASSERT_TRUE(located.locator->FitCompleted());
    ASSERT_EQ(located.northbound, std::optional<bool>(expectNorthbound));
    for (const auto& m : located.messages.messages)
        ADD_FAILURE() << m.caption << ": " << m.text;

    // Every located sample m of line l projects to column 30 m + 21, line l.
    const TLocationGrid& grid = located.locator->LocationGrid();
    double worstSample = 0;
    for (int l = 0; l < kLines; ++l)
        for (int m = 0; m < kLocationSamples; ++m) {
            const TGeoPoint& p = grid[static_cast<std::size_t>(l)][static_cast<std::size_t>(m)];
            float x = 0, y = 0;
            located.mapping.ProjectPoint(p.longitude, p.latitude, true, x, y);
            worstSample = std::max({worstSample,
                                    std::fabs(x - (30.0 * m + 21)),
                                    std::fabs(static_cast<double>(y) - l)});
        }
    EXPECT_LT(worstSample, 1.0);

    // The points as displayed (turned when northbound), 1568 columns.
    PrepareForPicture(located.mapping, expectNorthbound, 1568, kLines);
    std::vector<double> errors;
    for (const TTruth& t : pass.inside) {
        int column = 0, line = 0;
        ASSERT_TRUE(located.mapping.GeoToPixel(t.latitude, t.longitude, column, line)) << t.name;
        placed[t.name].column = column;
        placed[t.name].line = line;
        const double error = std::hypot(column - t.displayColumn, line - t.displayLine);
        EXPECT_LE(std::fabs(column - t.displayColumn), 2.0) << t.name;
        EXPECT_LE(std::fabs(line - t.displayLine), 2.0) << t.name;
        errors.push_back(error);
    }
    std::cout << "uncorrected: " << errors.size() << " points, median error " << Median(errors)
              << " px, largest " << *std::max_element(errors.begin(), errors.end()) << " px\n";

    // Geometry-corrected, 2896 columns: the mapping goes through the exact
    // inverse of the resampling positions, so what remains is the
    // uncorrected error stretched by the correction, plus the rounding. For
    // comparison, the correction table with k1 = 1.01 (the approximation
    // the mapping used before).
    PrepareForPicture(located.mapping, expectNorthbound, kCorrectedWidth, kLines);
    TDeFishMapping withTable = located.mapping;
    withTable.SetColumnInverse(nullptr);
    withTable.SetColumnCorrection(true, kColumnK2, kColumnK1Corrected, kColumnK0);
    std::vector<double> total, table;
    for (const TTruth& t : pass.inside) {
        int column = 0, line = 0;
        ASSERT_TRUE(located.mapping.GeoToPixel(t.latitude, t.longitude, column, line)) << t.name;
        placed[t.name].correctedColumn = column;
        placed[t.name].correctedLine = line;
        // The same mapping without the inverse: the table and k1 = 1.01.
        int tableColumn = 0, tableLine = 0;
        ASSERT_TRUE(withTable.GeoToPixel(t.latitude, t.longitude, tableColumn, tableLine));
        const double error = column - t.correctedDisplayColumn;
        total.push_back(std::fabs(error));
        table.push_back(std::fabs(tableColumn - t.correctedDisplayColumn));
        // The simulator's exact corrected column is the inverse used here.
        const double written =
            expectNorthbound ? 2895 - t.correctedDisplayColumn : t.correctedDisplayColumn;
        EXPECT_NEAR(written, ExactCorrectedColumn(t.column), 0.01) << t.name;
        const double stretch =
            ExactCorrectedColumn(t.column + 0.5) - ExactCorrectedColumn(t.column - 0.5);
        EXPECT_LE(std::fabs(error), 1.3 * stretch + 0.5) << t.name;
        EXPECT_EQ(line, placed[t.name].line) << t.name << ": rows are not resampled";
    }
    std::cout << "corrected: median error " << Median(total) << " px, largest "
              << *std::max_element(total.begin(), total.end())
              << " px; with the correction table median " << Median(table) << " px, largest "
              << *std::max_element(table.begin(), table.end()) << " px\n";
    EXPECT_LT(Median(total), 1.5);
    testing::Test::RecordProperty("corrected_median_px", std::to_string(Median(total)));
    testing::Test::RecordProperty("corrected_largest_px",
                                  std::to_string(*std::max_element(total.begin(), total.end())));
}

// kestrava-locate on the same pass: the positions of the locator in
// process, so within 2 pixels of the truth uncorrected.
void CheckTool(const TSimulatedPass& pass,
               const fs::path& scratch,
               bool corrected,
               const TPlacedPoints& placed) {
    std::vector<std::string> arguments = {
        pass.channel.string(), "--keps", pass.keps.string(), "--points", pass.points.string()};
    if (corrected) arguments.push_back("--corrected");
    const TRun run = RunProgram("kestrava-locate", arguments, scratch / "locate.log");
    ASSERT_EQ(run.status, 0) << ReadTextFile(scratch / "locate.log");
    EXPECT_THAT(ReadTextFile(scratch / "locate.log"), HasSubstr("Actual data start: "));
    const auto rows = ReadCsv(run.output);
    std::map<std::string, std::map<std::string, std::string>> byName;
    for (const auto& row : rows)
        byName[row.at("name")] = row;
    ASSERT_EQ(rows.size(), 52u);
    for (const TTruth& t : pass.inside) {
        auto& row = byName[t.name];
        ASSERT_EQ(row["status"], "on picture") << t.name;
        const TPlaced& p = placed.at(t.name);
        EXPECT_EQ(std::stoi(row["column"]), corrected ? p.correctedColumn : p.column) << t.name;
        EXPECT_EQ(std::stoi(row["line"]), corrected ? p.correctedLine : p.line) << t.name;
        if (!corrected) {
            EXPECT_LE(std::fabs(std::stod(row["column"]) - t.displayColumn), 2.0) << t.name;
            EXPECT_LE(std::fabs(std::stod(row["line"]) - t.displayLine), 2.0) << t.name;
        }
    }
    // Points far off the pass are reported as such.
    EXPECT_EQ(byName["Reykjavik"]["status"], "not on the picture");
}

// Ground control points: the located sample m of line l falls at the picture
// column of model column 30 m + 21 (less the scan shift of METEOR-M2 3's
// registered roll, through its scan law) and at line l, turned when northbound.
void CheckGrid(const TSimulatedPass& pass, bool northbound) {
    const TRun run =
        RunProgram("kestrava-locate",
                   {pass.channel.string(), "--keps", pass.keps.string(), "--grid", "400"},
                   pass.points.parent_path() / "grid.log");
    ASSERT_EQ(run.status, 0);
    const auto rows = ReadCsv(run.output);
    ASSERT_EQ(rows.size(), 4u * 51u) << "lines 0, 400, 800, 1200";
    for (const auto& row : rows) {
        const int l = std::stoi(row.at("scan_line"));
        const int m = std::stoi(row.at("sample"));
        const double c =
            30.0 * m + 21 - ScanShiftOfRoll(SatelliteRegistration("57166").rollDegrees);
        const TColumnLaw law = SatelliteColumnLaw("57166");
        double column = (law.k2 * c + law.k1) * c + law.k0, line = l;
        if (northbound) {
            column = 1567 - column;
            line = kLines - 1 - line;
        }
        if (row.at("column").empty()) {
            EXPECT_TRUE(column < 2 || column > 1565) << l << "," << m << ": only off the edges";
            continue;
        }
        // Within a pixel of the model, plus the rounding of the model
        // column and of the picture column.
        EXPECT_LE(std::fabs(std::stod(row.at("column")) - column), 2.0) << l << "," << m;
        EXPECT_LE(std::fabs(std::stod(row.at("line")) - line), 2.0) << l << "," << m;
    }
}

TEST(LocateEndToEnd, SouthboundPassWithThermalChannel) {
    const fs::path scratch = Scratch();
    const TSimulatedPass pass = Simulate(scratch, {"--europe"});
    TPlacedPoints placed;
    CheckPass(pass, false, placed);
    CheckTool(pass, scratch, false, placed);
    CheckTool(pass, scratch, true, placed);
    CheckGrid(pass, false);
}

// The same channel set as PNG files: the tool read the picture's width from
// a bitmap header and failed ("not a BMP file") after locating the pass.
TEST(LocateEndToEnd, ChannelSetOfPngFiles) {
    const fs::path scratch = Scratch();
    TSimulatedPass pass = Simulate(scratch, {"--europe"});
    const fs::path png = scratch / "png";
    fs::create_directories(png);
    for (const auto& entry : fs::directory_iterator(pass.channel.parent_path())) {
        const fs::path file = entry.path();
        if (file.extension() == ".stat") fs::copy_file(file, png / file.filename());
        if (file.extension() != ".bmp") continue;
        TExtBitmap picture;
        picture.LoadFromFile(file);
        WriteFileAtomically(png / fs::path(file.filename()).replace_extension(".png"),
                            EncodePng(picture));
    }
    pass.channel = png / fs::path(pass.channel.filename()).replace_extension(".png");
    TPlacedPoints placed;
    CheckPass(pass, false, placed);
    CheckTool(pass, scratch, false, placed);
}

TEST(LocateEndToEnd, NorthboundPassWithoutThermalChannel) {
    const fs::path scratch = Scratch();
    const TSimulatedPass pass =
        Simulate(scratch, {"--over", "50,10", "--direction", "north", "--no-68"});
    ASSERT_TRUE(fs::exists(fs::path(pass.channel)
                               .replace_filename(pass.channel.filename().string().replace(
                                   pass.channel.filename().string().size() - 6, 2, "66"))));
    TPlacedPoints placed;
    CheckPass(pass, true, placed);
    CheckTool(pass, scratch, false, placed);
    CheckTool(pass, scratch, true, placed);
    CheckGrid(pass, true);
}

TEST(LocateTool, BadInputGivesAReasonAndAStatus) {
    const fs::path scratch = Scratch();
    const fs::path keps = WriteKeplerFolder(scratch);
    // Arguments.
    TRun run = RunProgram("kestrava-locate", {});
    EXPECT_EQ(run.status, 2);
    EXPECT_THAT(run.output, HasSubstr("no channel file given"));
    run = RunProgram("kestrava-locate", {"x_64.bmp", "--keps", keps.string(), "91,10"});
    EXPECT_EQ(run.status, 2);
    EXPECT_THAT(run.output, HasSubstr("not a LAT,LON point"));
    run = RunProgram("kestrava-locate", {"--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_THAT(run.output, HasSubstr("AS DISPLAYED"));
    EXPECT_THAT(run.output, HasSubstr("turned by 180 degrees"));
    // A missing channel file.
    run = RunProgram("kestrava-locate",
                     {(scratch / "missing_64.bmp").string(), "--keps", keps.string(), "50,10"});
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.output, HasSubstr("channel file not found"));
    // A picture of 40 lines: the fit's message, then the reason.
    const fs::path shortPass =
        WriteChannel(scratch, "2026-08-22-12-00-00-LRPT.s_64.bmp", 40, "15:00:02.000");
    run = RunProgram("kestrava-locate", {shortPass.string(), "--keps", keps.string(), "50,10"});
    EXPECT_EQ(run.status, 3) << "not located";
    EXPECT_THAT(run.output,
                HasSubstr("Cannot map earth locations with less than 60 lines of data."));
    EXPECT_THAT(run.output, HasSubstr("cannot locate the pass"));
    // No element set of the satellite.
    run = RunProgram("kestrava-locate",
                     {shortPass.string(), "--keps", keps.string(), "--satellite", "0", "50,10"});
    EXPECT_EQ(run.status, 3) << "not located";
    EXPECT_THAT(run.output, HasSubstr("Invalid orbit data"));
    // Not a bitmap (with its .stat file: a channel without one is left out).
    WriteFileAtomically(scratch / "2026-08-22-12-00-00-LRPT.s_65.bmp", std::string("BM garbage"));
    WriteFileAtomically(scratch / "2026-08-22-12-00-00-LRPT.s_65.stat",
                        std::string("15:00:02.000\r\n40\r\n0.1538925\r\n"));
    run = RunProgram("kestrava-locate",
                     {(scratch / "2026-08-22-12-00-00-LRPT.s_65.bmp").string(),
                      "--keps",
                      keps.string(),
                      "50,10"});
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.output, HasSubstr("cannot read the pass"));
}

// Regression: the tool took the stored height of an over-long channel file,
// so that its lines differed from the program's, which trims the file first.
TEST(LocateTool, OverLongFileIsLocatedWithTheTrimmedHeight) {
    const fs::path scratch = Scratch();
    const fs::path keps = WriteKeplerFolder(scratch);
    // 6100 lines: 6000 of picture, then 99 empty lines and a last line
    // starting with 255, which the program trims.
    TExtBitmap picture(1568, 6100, TPixelFormat::pf8bit);
    for (int l = 0; l < 6000; ++l)
        std::fill_n(picture.ScanLine(l), 1568, std::uint8_t{40});
    picture.ScanLine(6099)[0] = 255;
    const fs::path channel = scratch / "2026-08-22-12-00-00-LRPT.s_64.bmp";
    picture.SaveToFile(channel);
    WriteFileAtomically(fs::path(channel).replace_extension(".stat"),
                        std::string("15:00:02.250\r\n6100\r\n0.1538925\r\n"));
    const auto size = fs::file_size(channel);
    const TRun run = RunProgram("kestrava-locate",
                                {channel.string(), "--keps", keps.string(), "--grid", "1000"},
                                scratch / "locate.log");
    const std::string log = ReadTextFile(scratch / "locate.log");
    ASSERT_EQ(run.status, 0) << log;
    EXPECT_THAT(log, HasSubstr("located as the program trims it, 6000 lines"));
    EXPECT_THAT(log, HasSubstr("Pass located: 6000 lines"));
    EXPECT_EQ(ReadCsv(run.output).size(), 6u * 51u) << "lines 0, 1000, ... 5000";
    EXPECT_EQ(fs::file_size(channel), size) << "the tool only reads the file";
    EXPECT_FALSE(fs::exists(fs::path(channel).replace_extension(".copy")));
}

TEST(LocateTool, StationAttitudeMovesTheGroundControlPoints) {
    const fs::path scratch = Scratch();
    const fs::path keps = WriteKeplerFolder(scratch);
    const fs::path channel =
        WriteChannel(scratch, "2026-08-22-12-00-00-LRPT.s_64.bmp", 200, "15:00:02.250");
    const auto grid = [&](std::vector<std::string> extra) {
        std::vector<std::string> arguments = {
            channel.string(), "--keps", keps.string(), "--grid", "100"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        const TRun run = RunProgram("kestrava-locate", arguments, scratch / "locate.log");
        EXPECT_EQ(run.status, 0) << ReadTextFile(scratch / "locate.log");
        return ReadCsv(run.output);
    };
    const auto plain = grid({});
    const auto rolled = grid({"--attitude", "0,1,0"});
    ASSERT_EQ(plain.size(), rolled.size());
    ASSERT_EQ(plain.size(), 2u * 51u);
    // Sample 25 of line 100: the ground point moves about 14 columns (to the
    // left as received, either way as displayed).
    const auto& a = plain[51 + 25];
    const auto& b = rolled[51 + 25];
    EXPECT_EQ(a.at("latitude"), b.at("latitude")) << "the same located point";
    EXPECT_NEAR(std::fabs(std::stod(b.at("column")) - std::stod(a.at("column"))), 14, 1);
    // The satellite's registered roll and the station's degree.
    char said[96];
    std::snprintf(said,
                  sizeof said,
                  "Attitude: time +0.00 s, roll %+.2f degrees, yaw +0.00 degrees",
                  SatelliteRegistration("57166").rollDegrees + 1.0);
    EXPECT_THAT(ReadTextFile(scratch / "locate.log"), HasSubstr(said));
    const TRun bad =
        RunProgram("kestrava-locate",
                   {channel.string(), "--keps", keps.string(), "--attitude", "0,11,0", "50,10"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_THAT(bad.output, HasSubstr("--attitude takes TIME,ROLL,YAW"));
}

} // namespace
} // namespace kestrava
