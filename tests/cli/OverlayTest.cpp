// SPDX-License-Identifier: GPL-3.0-or-later
// The boundary overlay end to end: kestrava-simulate writes a pass, the true
// picture positions of cities and the land and water each pixel shows; the
// real program, unattended with "Boundaries" and "Save with overlay" on,
// saves products whose station markers and coastline must lie where the
// simulator says, uncorrected and geometry-corrected alike.
//
// What is shared: the simulator sees through Kestrava's own scanner model
// (column polynomial, scan angles) and its orbit code (SGP4, look
// directions), so this checks timing, the location grid, the fit, the
// de-fish mapping with its flip and column correction, the outline drawing
// and the merge; not how well the model matches the real instrument. The
// outlines (Countries.dat, to a minute of arc) and the land mask (1/64
// degree cells) are made independently from the same Natural Earth data.

#include "imaging/ExtBitmap.h"
#include "platform/FileIO.h"
#include "tests/support/RunProgram.h"
#include "tests/support/Csv.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace kestrava;

namespace {

constexpr int kLines = 1600;
// Countries.dat kind of coastline records (land borders are drawn too, but
// have no land/water edge to be checked against).
constexpr std::uint8_t kCoastlineKind = 0;
// The default overlay colour (blue) and the station colour, as the saved
// 24-bit bitmaps hold them (blue, green, red).
constexpr std::uint8_t kOutline[3] = {255, 0, 0};
constexpr std::uint8_t kStation[3] = {0, 255, 255};

constexpr const char* kStations = R"(52.5200 13.4050 Berlin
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
51.5074 -0.1278 London
53.3498 -6.2603 Dublin
55.9533 -3.1883 Edinburgh
60.1699 24.9384 Helsinki
56.9496 24.1052 Riga
37.9838 23.7275 Athens
40.8518 14.2681 Naples
44.7866 20.4489 Belgrade
44.4268 26.1025 Bucharest
42.6977 23.3219 Sofia
53.9006 27.5590 Minsk
54.6872 25.2797 Vilnius
53.5511 9.9937 Hamburg
50.1109 8.6821 Frankfurt
45.7640 4.8357 Lyon
44.8378 -0.5792 Bordeaux
41.3874 2.1686 Barcelona
63.4305 10.3951 Trondheim
)";

fs::path Scratch(const std::string& name) {
    const char* root = std::getenv("KESTRAVA_TEST_TMP");
    auto folder = fs::path(root ? root : "/tmp") / ("overlay-" + name);
    fs::remove_all(folder);
    fs::create_directories(folder / "config" / "Quarrix");
    return folder;
}

std::string ReadTextFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

using test::SplitCsv;

struct TTruePosition {
    std::string name;
    double column = 0, line = 0, correctedColumn = 0;
};

std::vector<TTruePosition> ReadTruth(const fs::path& csv) {
    std::istringstream in(ReadTextFile(csv));
    std::string line;
    std::getline(in, line);
    const std::vector<std::string> header = SplitCsv(line);
    std::vector<TTruePosition> positions;
    while (std::getline(in, line)) {
        const std::vector<std::string> fields = SplitCsv(line);
        std::map<std::string, std::string> row;
        for (std::size_t i = 0; i < header.size() && i < fields.size(); ++i)
            row[header[i]] = fields[i];
        if (row["on_picture"] != "1" || row["corrected_display_column"].empty()) continue;
        positions.push_back({row["name"],
                             std::stod(row["display_column"]),
                             std::stod(row["display_line"]),
                             std::stod(row["corrected_display_column"])});
    }
    return positions;
}

// The coastline records of a Countries.dat file (n, kind, n pairs of 16-bit
// minutes), so that only edges between land and water are drawn.
std::string CoastlineRecords(const fs::path& countries) {
    std::ifstream in(countries, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::string kept;
    std::size_t at = 0;
    while (at + 5 <= bytes.size()) {
        std::int32_t n = 0;
        std::memcpy(&n, bytes.data() + at, 4);
        const auto kind = static_cast<std::uint8_t>(bytes[at + 4]);
        const std::size_t size = 5 + 4 * static_cast<std::size_t>(std::max(n, 0));
        if (n < 0 || at + size > bytes.size()) break;
        if (kind == kCoastlineKind) kept.append(bytes, at, size);
        at += size;
    }
    return kept;
}

bool IsColour(const std::uint8_t* pixel, const std::uint8_t (&colour)[3]) {
    return pixel[0] == colour[0] && pixel[1] == colour[1] && pixel[2] == colour[2];
}

double Percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t index =
        static_cast<std::size_t>(share * static_cast<double>(values.size() - 1));
    return values[index];
}

struct TStatistics {
    std::size_t count = 0;
    double median = 0, p95 = 0, largest = 0, shareWithin2 = 0;
};

TStatistics Summarise(const std::vector<double>& errors) {
    TStatistics s;
    s.count = errors.size();
    if (errors.empty()) return s;
    s.median = Percentile(errors, 0.5);
    s.p95 = Percentile(errors, 0.95);
    s.largest = *std::max_element(errors.begin(), errors.end());
    s.shareWithin2 = static_cast<double>(std::count_if(
                         errors.begin(), errors.end(), [](double e) { return e <= 2.0; })) /
                     static_cast<double>(errors.size());
    return s;
}

// Distance from every outline pixel (3 or more pixels inside the picture) to
// the nearest edge between a land and a water pixel of the simulated land
// picture, in pixels (edges lie half-way between the two pixels' centres);
// 30 when there is none that near.
std::vector<double> CoastlineErrors(const TExtBitmap& product, const TExtBitmap& land) {
    const int width = land.Width(), height = land.Height();
    constexpr int kCell = 8;
    constexpr int kReach = 30;
    const int cellColumns = width / kCell + 1, cellRows = height / kCell + 1;
    std::vector<std::vector<std::pair<float, float>>> cells(static_cast<std::size_t>(cellColumns) *
                                                            cellRows);
    const auto add = [&](float x, float y) {
        const int cx = static_cast<int>(x) / kCell, cy = static_cast<int>(y) / kCell;
        cells[static_cast<std::size_t>(cy) * cellColumns + cx].emplace_back(x, y);
    };
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = land.ScanLine(y);
        const std::uint8_t* below = y + 1 < height ? land.ScanLine(y + 1) : nullptr;
        for (int x = 0; x < width; ++x) {
            if (x + 1 < width && row[x] != row[x + 1]) add(x + 0.5f, static_cast<float>(y));
            if (below && row[x] != below[x]) add(static_cast<float>(x), y + 0.5f);
        }
    }
    std::vector<double> errors;
    for (int y = 3; y < height - 3; ++y) {
        const std::uint8_t* row = product.ScanLine(y);
        for (int x = 3; x < width - 3; ++x) {
            if (!IsColour(row + 3 * x, kOutline)) continue;
            double best = kReach;
            const int reach = kReach / kCell + 1;
            for (int cy = std::max(0, y / kCell - reach);
                 cy <= std::min(cellRows - 1, y / kCell + reach);
                 ++cy)
                for (int cx = std::max(0, x / kCell - reach);
                     cx <= std::min(cellColumns - 1, x / kCell + reach);
                     ++cx)
                    for (const auto& [ex, ey] :
                         cells[static_cast<std::size_t>(cy) * cellColumns + cx])
                        best = std::min(best, static_cast<double>(std::hypot(ex - x, ey - y)));
            errors.push_back(best);
        }
    }
    return errors;
}

// Distance from each station's true position to the centre of the yellow
// marker drawn within 10 pixels of it; stations near the edges are left out
// (their markers are cut).
std::vector<double> StationErrors(const TExtBitmap& product,
                                  const std::vector<TTruePosition>& truth,
                                  bool corrected,
                                  std::vector<std::string>& missing) {
    std::vector<double> errors;
    for (const TTruePosition& t : truth) {
        const double tx = corrected ? t.correctedColumn : t.column, ty = t.line;
        if (tx < 15 || ty < 15 || tx > product.Width() - 16 || ty > product.Height() - 16) continue;
        double sx = 0, sy = 0, count = 0;
        for (int y = static_cast<int>(ty) - 10; y <= static_cast<int>(ty) + 11; ++y)
            for (int x = static_cast<int>(tx) - 10; x <= static_cast<int>(tx) + 11; ++x)
                if (std::hypot(x - tx, y - ty) <= 10 &&
                    IsColour(product.ScanLine(y) + 3 * x, kStation)) {
                    sx += x;
                    sy += y;
                    ++count;
                }
        if (count < 10) {
            missing.push_back(t.name);
            continue;
        }
        errors.push_back(std::hypot(sx / count - tx, sy / count - ty));
    }
    return errors;
}

struct TSimulated {
    fs::path channel, keps, truth, land, landCorrected;
};

TSimulated SimulatePass(const fs::path& scratch, const std::vector<std::string>& extra) {
    TSimulated pass;
    const fs::path points = scratch / "stations.txt";
    WriteFileAtomically(points, std::string(kStations));
    pass.truth = scratch / "truth.csv";
    pass.land = scratch / "land.bmp";
    pass.landCorrected = scratch / "land-corrected.bmp";
    std::vector<std::string> arguments = {"--tle",
                                          std::string(KESTRAVA_SOURCE_DIR) +
                                              "/data/sample/keps-summer/weather.txt",
                                          "--lines",
                                          std::to_string(kLines),
                                          "--out",
                                          (scratch / "pass").string(),
                                          "--truth",
                                          points.string(),
                                          "--truth-out",
                                          pass.truth.string(),
                                          "--land-out",
                                          pass.land.string(),
                                          "--land-corrected-out",
                                          pass.landCorrected.string(),
                                          "--threads",
                                          "4"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const auto run =
        test::RunProgram(std::string(KESTRAVA_PROGRAM_DIR) + "/kestrava-simulate", arguments);
    EXPECT_EQ(run.status, 0) << run.output;
    // The default names carry the recording time, which the locator reads.
    for (const auto& entry : fs::directory_iterator(scratch / "pass"))
        if (entry.path().string().ends_with("_64.bmp")) pass.channel = entry.path();
    pass.keps = scratch / "pass" / "keps";
    return pass;
}

// A copy of the program in a folder of its own, with the colour tables, a
// Countries.dat of coastlines only and a Stations.dat of "+" markers without
// labels at the simulator's points.
fs::path ProgramWithCoastlines(const fs::path& scratch) {
    const fs::path folder = scratch / "program";
    fs::create_directories(folder);
    const fs::path bin = KESTRAVA_PROGRAM_DIR;
    fs::copy_file(bin / "kestrava", folder / "kestrava");
    for (const auto& entry : fs::directory_iterator(bin))
        if (entry.path().filename().string().rfind("CLUT_", 0) == 0)
            fs::copy_file(entry.path(), folder / entry.path().filename());
    const std::string coast = CoastlineRecords(bin / "Countries.dat");
    EXPECT_GT(coast.size(), 100000u) << "the shipped Countries.dat has coastline records";
    WriteFileAtomically(folder / "Countries.dat", coast);
    std::string stations = "# test stations: marker, no label, longitude, latitude\n";
    std::istringstream in(kStations);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string latitude, longitude;
        fields >> latitude >> longitude;
        if (!latitude.empty()) stations += "+,," + longitude + "," + latitude + "\n";
    }
    WriteFileAtomically(folder / "Stations.dat", stations);
    return folder / "kestrava";
}

void CheckOverlay(const std::string& name, const std::vector<std::string>& simulation) {
    const fs::path scratch = Scratch(name);
    const TSimulated pass = SimulatePass(scratch, simulation);
    ASSERT_TRUE(fs::exists(pass.channel));
    const std::vector<TTruePosition> truth = ReadTruth(pass.truth);
    ASSERT_GE(truth.size(), 10u) << "the pass should cross many stations";
    const fs::path program = ProgramWithCoastlines(scratch);

    for (const bool corrected : {false, true}) {
        const std::string which = corrected ? "corrected" : "uncorrected";
        SCOPED_TRACE(which);
        std::ofstream(scratch / "config" / "Quarrix" / "kestrava.ini")
            << "[General]\nKeplerPath=" << pass.keps.string() << "/\nShowBoundaries=1\n"
            << "SaveWithOverlay=1\nCorrectGeometry=" << (corrected ? 1 : 0) << "\n";
        const fs::path out = scratch / ("out-" + which);
        fs::create_directories(out);
        const auto run = test::RunProgram(program.string(),
                                          {pass.channel.string(), "/out=" + out.string(), "-close"},
                                          {},
                                          "-u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME=" +
                                              test::ShellQuote((scratch / "config").string()));
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run.output.find("No country overlay possible"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("Overlay failed"), std::string::npos) << run.output;

        TExtBitmap product, land;
        const std::string base = pass.channel.stem().string();
        product.LoadFromFile(out / (base + ".remapped.bmp"));
        land.LoadFromFile(corrected ? pass.landCorrected : pass.land);
        ASSERT_EQ(product.Width(), land.Width());
        ASSERT_EQ(product.Height(), land.Height());

        std::vector<std::string> missing;
        const TStatistics stations = Summarise(StationErrors(product, truth, corrected, missing));
        const TStatistics coast = Summarise(CoastlineErrors(product, land));
        std::cout << name << " " << which << ": stations " << stations.count << ", median "
                  << stations.median << " px, 95% " << stations.p95 << " px, largest "
                  << stations.largest << " px; coastline pixels " << coast.count << ", median "
                  << coast.median << " px, 95% " << coast.p95 << " px, largest " << coast.largest
                  << " px, within 2 px " << 100 * coast.shareWithin2 << "%\n";
        testing::Test::RecordProperty(which + "_station_largest_px",
                                      std::to_string(stations.largest));
        testing::Test::RecordProperty(which + "_coast_p95_px", std::to_string(coast.p95));
        EXPECT_TRUE(missing.empty()) << "no marker near " << missing.front();
        EXPECT_GE(stations.count, 10u);
        EXPECT_LE(stations.largest, 2.0);
        EXPECT_GT(coast.count, 2000u) << "the pass crosses coasts";
        EXPECT_GE(coast.shareWithin2, 0.95);

        // Every saved product carries the same outline pixels, the Source
        // never does (it is not saved), and the 8-bit Infrared product has
        // them combined by exclusive or.
        TExtBitmap vegetation;
        vegetation.LoadFromFile(out / (base + ".vegetation.bmp"));
        long differing = 0;
        for (int y = 0; y < product.Height(); ++y)
            for (int x = 0; x < product.Width(); ++x)
                differing += IsColour(product.ScanLine(y) + 3 * x, kOutline) !=
                             IsColour(vegetation.ScanLine(y) + 3 * x, kOutline);
        EXPECT_LT(differing, 50) << "outline pixels differ between products";
    }
}

} // namespace

TEST(OverlayAccuracy, SouthboundPassWithThermalChannel) {
    CheckOverlay("south", {"--europe"});
}

TEST(OverlayAccuracy, NorthboundPassWithoutThermalChannel) {
    CheckOverlay("north", {"--over", "50,10", "--direction", "north", "--no-68"});
}

// --- Without outline data, element sets or a locatable pass -------------------

namespace {

int CountColour(const TExtBitmap& image, const std::uint8_t (&colour)[3]) {
    int count = 0;
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x)
            count += IsColour(image.ScanLine(y) + 3 * x, colour);
    return count;
}

struct TDataCase {
    const char* why;
    bool outlines;        // Countries.dat beside the program
    bool elements;        // the Kepler folder holds the pass's element set
    bool datedName;       // the channel file's name carries the recording time
    const char* lines[3]; // what the run must say (empty: nothing more)
    bool outlinesDrawn;
};

} // namespace

TEST(OverlayWithoutData, ProductsAreSavedAndTheReasonIsGiven) {
    const TDataCase cases[] = {
        {"no outline data",
         false,
         true,
         true,
         {"Overlay - could not find the country overlay data",
          "Message: No country overlay possible: Could not find the country boundary data",
          ""},
         false},
        {"no element sets",
         true,
         false,
         true,
         {"Cannot find NORAD 57166", "Invalid orbit data", ""},
         false},
        {"a pass that cannot be located: no time in its name",
         true,
         true,
         false,
         {"Couldn't recognise the date and time from the file name",
          "The pass has no line times: it cannot be located",
          ""},
         false},
        {"everything there", true, true, true, {"Actual data start: ", "", ""}, true},
    };
    const fs::path scratch = Scratch("nodata");
    for (const TDataCase& c : cases) {
        SCOPED_TRACE(c.why);
        const fs::path folder = scratch / std::to_string(&c - cases);
        fs::create_directories(folder / "config" / "Quarrix");
        std::vector<std::string> simulation = {"--tle",
                                               std::string(KESTRAVA_SOURCE_DIR) +
                                                   "/data/sample/keps-summer/weather.txt",
                                               "--europe",
                                               "--lines",
                                               "400",
                                               "--out",
                                               (folder / "pass").string(),
                                               "--threads",
                                               "2"};
        if (!c.datedName) simulation.insert(simulation.end(), {"--name", "pass"});
        const auto simulated =
            test::RunProgram(std::string(KESTRAVA_PROGRAM_DIR) + "/kestrava-simulate", simulation);
        ASSERT_EQ(simulated.status, 0) << simulated.output;
        fs::path channel;
        for (const auto& entry : fs::directory_iterator(folder / "pass"))
            if (entry.path().string().ends_with("_64.bmp")) channel = entry.path();
        if (!c.elements) fs::remove(folder / "pass" / "keps" / "weather.txt");

        // The program alone in a folder, with a station list and, when the
        // case has them, the outlines.
        const fs::path program = folder / "program";
        fs::create_directories(program);
        fs::copy_file(fs::path(KESTRAVA_PROGRAM_DIR) / "kestrava", program / "kestrava");
        if (c.outlines)
            fs::copy_file(fs::path(KESTRAVA_PROGRAM_DIR) / "Countries.dat",
                          program / "Countries.dat");
        WriteFileAtomically(program / "Stations.dat", std::string("+,,8.6821,50.1109\n"));
        std::ofstream(folder / "config" / "Quarrix" / "kestrava.ini")
            << "[General]\nKeplerPath=" << (folder / "pass" / "keps").string()
            << "/\nShowBoundaries=1\nSaveWithOverlay=1\n";
        const fs::path out = folder / "out";
        fs::create_directories(out);
        const auto run = test::RunProgram((program / "kestrava").string(),
                                          {channel.string(), "/out=" + out.string(), "-close"},
                                          {},
                                          "-u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME=" +
                                              test::ShellQuote((folder / "config").string()));
        // Done either way; a pass that could not be located says so in its status.
        EXPECT_EQ(run.status, c.elements && c.datedName ? 0 : 3) << run.output;
        for (const char* line : c.lines)
            if (*line) {
                EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
            }
        EXPECT_EQ(run.output.find("Overlay failed"), std::string::npos) << run.output;
        // All ten products, with outlines only when the pass was located and
        // outlines were there.
        int saved = 0;
        for (const auto& entry : fs::directory_iterator(out))
            saved += entry.path().extension() == ".bmp";
        EXPECT_EQ(saved, 10);
        TExtBitmap product;
        product.LoadFromFile(out / (channel.stem().string() + ".RGB122.bmp"));
        EXPECT_EQ(CountColour(product, kOutline) > 1000, c.outlinesDrawn);
        // The station markers of a located pass, with or without outlines.
        EXPECT_EQ(CountColour(product, kStation) > 20, c.elements && c.datedName);
    }
}
