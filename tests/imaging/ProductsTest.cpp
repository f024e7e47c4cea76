// SPDX-License-Identifier: GPL-3.0-or-later
// The colour products: per-pixel rules, infrared offsets, the Infrared
// product, ApplyLUT's refusals with their log lines, and finding the lookup
// images. Pictures are made here: small 24-bit "Remapped" images, and lookup
// images whose entry at (level v, column u) is blue u, green v, so a product
// that reads one shows where it read.

#include "imaging/Products.h"

#include "imaging/Histogram.h"
#include "platform/FileIO.h"
#include "platform/ParallelRows.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace kestrava {
namespace {

namespace fs = std::filesystem;

// Tests how the products are made from a 24-bit picture, how their lookup images are found, and
// what happens when a product is refused. Most tests build a small picture, hand it to
// MakeRemapped, which also derives the infrared plane, and then let Product run ApplyLUT on a
// copy; the result is compared with hand-worked values or a reference calculation. The fixture's
// inputs_ is shared by these steps, so settings that affect the infrared must be set before
// MakeRemapped, while the others may change up to the call of Product. A second fixture holds
// MakeProduct against the same work done step by step. The remaining tests write lookup images to
// scratch folders and check which file is chosen.
struct TBgr {
    // In the byte order of a 24-bit pixel. As ints the values print as numbers in a failure
    // message, where std::uint8_t would print as characters.
    int blue, green, red;
    friend bool operator==(const TBgr&, const TBgr&) = default;
};

// GoogleTest finds this operator through the namespace of TBgr, so it has to stay beside the type;
// without it a failed comparison would print raw bytes.
std::ostream& operator<<(std::ostream& out, const TBgr& p) {
    return out << "(B " << p.blue << ", G " << p.green << ", R " << p.red << ")";
}

// The image must be 24-bit and contain (x, y): three bytes are read at 3 * x from the start of the
// row.
TBgr At(const TExtBitmap& image, int x, int y) {
    const std::uint8_t* p = image.ScanLine(y) + 3 * x;
    return {p[0], p[1], p[2]};
}

// The casts keep only the low eight bits, so callers pass channels from 0 to 255.
void Put(TExtBitmap& image, int x, int y, TBgr colour) {
    std::uint8_t* p = image.ScanLine(y) + 3 * x;
    p[0] = static_cast<std::uint8_t>(colour.blue);
    p[1] = static_cast<std::uint8_t>(colour.green);
    p[2] = static_cast<std::uint8_t>(colour.red);
}

TExtBitmap Filled(int width, int height, TBgr colour) {
    TExtBitmap image(width, height, TPixelFormat::pf24bit);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            Put(image, x, y, colour);
    return image;
}

// Every pixel different: B = 10 + x, G = 20 + y, R = 100 + x + y.
TExtBitmap Varied(int width, int height) {
    // At the largest size used here, 20 x 10, red ends at 100 + 19 + 9 = 128, so no channel wraps
    // round.
    TExtBitmap image(width, height, TPixelFormat::pf24bit);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            Put(image, x, y, {10 + x, 20 + y, 100 + x + y});
    return image;
}

// Entry (level v, column u) = blue u, green v, red 77; level v is row 255 - v.
TExtBitmap IndexLookup(int height = 256) {
    // Blue and green of an entry give back its column and level, so a product's colour tells which
    // entry was read. A height of 255 leaves out level 0 and serves as a lookup image of a size
    // that is refused.
    TExtBitmap lookup(256, height, TPixelFormat::pf24bit);
    for (int row = 0; row < height; ++row)
        for (int u = 0; u < 256; ++u)
            Put(lookup, u, row, {u, 255 - row, 77});
    return lookup;
}

// Returns an empty folder, under KESTRAVA_TEST_TMP if that is set and otherwise under the system's
// temporary folder. It is cleared at the start, not at the end, so files of an earlier run cannot
// affect a test and those of the last run can still be looked at. Callers need different names, or
// one would delete the files of the other.
fs::path ScratchFolder(const std::string& name) {
    const char* root = std::getenv("KESTRAVA_TEST_TMP");
    fs::path folder =
        fs::path(root ? root : fs::temp_directory_path().string()) / "products" / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

class ProductsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Only the test's name is used, without its fixture, so names must differ between
        // ProductsTest and MakeProductTest too.
        folder_ = ScratchFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        // One file serves both as the Day/Night table and as the selected colour table, so every
        // product finds a valid lookup image unless a test changes the paths.
        IndexLookup().SaveToFile(folder_ / kDayNightLookupName);
        inputs_.programFolder = folder_;
        inputs_.colourTable = folder_ / kDayNightLookupName;
    }

    // The pipeline's first steps: Remapped, then Infrared from a copy of it.
    void MakeRemapped(TExtBitmap image) {
        // The infrared is made here with the settings of this moment, so histoStrengthIR, negative
        // and the thermal limits must be set earlier, and a test that changes them has to call
        // this again. The inputs point at the two members, which keep their addresses when a later
        // call replaces the pictures.
        remapped_ = std::move(image);
        infrared_ = remapped_;
        inputs_.remapped = &remapped_;
        MakeInfraredProduct(infrared_, inputs_);
        inputs_.infrared = &infrared_;
    }

    // ApplyLUT works in place, so it gets a copy and remapped_ can serve for the next product. A
    // refusal fails the test but still returns the picture.
    TExtBitmap Product(TProduct product) {
        TExtBitmap image = remapped_;
        EXPECT_TRUE(ApplyLUT(image, product, inputs_));
        return image;
    }

    // inputs_ refers to this log and writes its lines there, so the log is declared first: members
    // are built in this order and destroyed in reverse.
    TDiagnosticsLog log_;
    TProductInputs inputs_{log_};
    fs::path folder_;
    TExtBitmap remapped_, infrared_;
};

// Where the red plane has no thermal data (the band the infrared offsets
// leave), every product that reads it is black; the products of the visible
// planes alone are whole; Day/Night takes the infrared at the same pixel.
TEST_F(ProductsTest, NoThermalDataIsBlackInEveryProductThatReadsIt) {
    // Without equalisation the infrared of a pixel is 255 - R of that pixel alone, so cutting off
    // an area cannot change the values elsewhere.
    inputs_.histoStrengthIR = 0;
    // The upper limits are exclusive: columns 1 to 9 and rows 4 to 8 have data.
    inputs_.thermalData = TPixelRect{1, 4, 10, 9}; // 12 x 9: top 4 rows, column 0, last 2
    // Indexed by image row. The list ends at row 6 although the picture has nine rows; rows 7 and
    // 8 count as not lost.
    inputs_.thermalLostRows = {false, false, false, false, false, false, true}; // and row 6
    MakeRemapped(Varied(12, 9));
    const struct Row {
        TProduct product;
        bool readsRed;
    } rows[] = {{TProduct::Rgb122, false},
                {TProduct::Rgb123, true},
                {TProduct::Rgb124, true},
                {TProduct::Rgb211, false},
                {TProduct::Vegetation, false},
                {TProduct::Thermal, true},
                {TProduct::FalseColour, true},
                {TProduct::DayNight, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.product));
        const TExtBitmap made = Product(row.product);
        // The same product of the whole picture, pixel by pixel.
        TProductInputs whole = inputs_;
        // The reference drops both limits and needs its own infrared, because infrared_ is already
        // black where data is missing. That would carry over into Day/Night.
        whole.thermalData.reset();
        whole.thermalLostRows.clear();
        TExtBitmap wholeInfrared = remapped_;
        MakeInfraredProduct(wholeInfrared, whole);
        whole.infrared = &wholeInfrared;
        TExtBitmap expected = remapped_;
        ASSERT_TRUE(ApplyLUT(expected, row.product, whole));
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 12; ++x) {
                const bool data = inputs_.thermalData->Contains(x, y) && y != 6;
                const TBgr want = row.readsRed && !data ? TBgr{0, 0, 0} : At(expected, x, y);
                EXPECT_EQ(At(made, x, y), want) << x << ", " << y;
            }
    }
    // The Infrared product itself, and Day/Night from the infrared of its own
    // pixel: B 10 + x, G 20 + y, R 100 + x + y, so 255 - R wins over G.
    const TExtBitmap dayNight = Product(TProduct::DayNight);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 12; ++x) {
            const bool data = inputs_.thermalData->Contains(x, y) && y != 6;
            // Over the area with data R is at most 100 + 9 + 8 = 117, so the infrared is at least
            // 138, far above the greatest green of 28.
            const int ir = data ? 255 - (100 + x + y) : 0;
            EXPECT_EQ(infrared_.ScanLine(y)[x], ir) << x << ", " << y;
            if (data) {
                EXPECT_EQ(At(dayNight, x, y), (TBgr{ir, ir, ir})) << x << ", " << y;
            }
        }
}

TEST_F(ProductsTest, ChannelComposites) {
    struct Row {
        TProduct product;
        TBgr in, out;
        const char* why;
    };
    // The notes name the sources in the order blue, green, red: "B, B, G" turns {30, 60, 90} into
    // {30, 30, 60}. For Rgb124, t is the table of InfraredInversionTable, read at the red count;
    // it goes to blue while the old blue goes to red.
    const Row rows[] = {
        {TProduct::Rgb122, {30, 60, 90}, {30, 60, 60}, "B, G, G"},
        {TProduct::Rgb123, {30, 60, 90}, {30, 60, 90}, "unchanged"},
        {TProduct::Rgb211, {30, 60, 90}, {30, 30, 60}, "B, B, G"},
        {TProduct::Rgb124, {30, 60, 0}, {254, 60, 30}, "t[0] = 254 in blue, B in red"},
        {TProduct::Rgb124, {30, 60, 160}, {0, 60, 30}, "t[160] = 0"},
        {TProduct::Rgb124, {30, 60, 120}, {78, 60, 30}, "t[120]: 78.5 rounds to even"},
        {TProduct::Rgb124, {30, 60, 40}, {196, 60, 30}, "t[40]: 195.5 rounds to even"},
        {TProduct::Rgb124, {30, 255, 0}, {0, 0, 0}, "G 255 gives black"},
        {TProduct::Rgb124, {255, 60, 0}, {0, 0, 0}, "B 255 gives black"},
        {TProduct::Thermal, {30, 60, 0}, {190, 190, 170}, "-62.1 C is below the scale"},
        {TProduct::Thermal, {30, 60, 100}, {21, 255, 0}, "3.33 C"},
        {TProduct::Thermal, {30, 60, 255}, {0, 0, 0}, "count 255 is black"},
        {TProduct::Vegetation, {200, 200, 0}, {200, 200, 200}, "G = B at 128 or above: grey"},
        {TProduct::Vegetation, {128, 128, 0}, {128, 128, 128}, "G = B = 128: grey"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        MakeRemapped(Filled(3, 2, row.in));
        const TExtBitmap product = Product(row.product);
        EXPECT_EQ(At(product, 1, 1), row.out);
    }
}

TEST_F(ProductsTest, VegetationTint) {
    // Builds the expected colour from hue in degrees, saturation and value, rounding each channel
    // to the nearest byte.
    auto expected = [](float hue, float saturation, float value) {
        const TRgbFloat rgb = HsvToRgb(hue, saturation, value);
        auto byte = [](float c) { return static_cast<int>(std::nearbyint(255.0 * c)); };
        return TBgr{byte(rgb.blue), byte(rgb.green), byte(rgb.red)};
    };
    struct Row {
        TBgr in, out;
        const char* why;
    };
    // The weight w is (G - B) / (G + B) / 0.6, at most 1. For G 120 and B 60 that is 1/3 / 0.6 =
    // 0.556, which gives hue 30 + 70 x 0.556 = 68.9 and saturation 0.75 x 0.556^0.67, about 0.51.
    const Row rows[] = {
        {{100, 100, 0},
         expected(30, 0.75f * static_cast<float>(std::pow(0.05L, 0.67L)), 100 / 255.0f),
         "G = B below 128: faint orange tint, w = 0.05"},
        {{0, 180, 0}, expected(100, 0.75f, 180 / 255.0f), "B = 0: w = 1, hue 100"},
        {{60, 120, 0},
         expected(30 + 70 * 0.555556f,
                  0.75f * static_cast<float>(std::pow(0.555556L, 0.67L)),
                  120 / 255.0f),
         "ratio 1/3, w = 0.56"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        MakeRemapped(Filled(2, 2, row.in));
        const TBgr out = At(Product(TProduct::Vegetation), 0, 0);
        // One step of tolerance, since the weights above are typed with six digits; the test of
        // every pair below compares exactly.
        EXPECT_NEAR(out.blue, row.out.blue, 1);
        EXPECT_NEAR(out.green, row.out.green, 1);
        EXPECT_NEAR(out.red, row.out.red, 1);
    }
    // Greenish, not grey: the tint is there.
    MakeRemapped(Filled(2, 2, {0, 180, 0}));
    // Hue 100 lies between yellow at 60 and green at 120, so green is the largest channel, red the
    // middle one and blue the smallest.
    const TBgr green = At(Product(TProduct::Vegetation), 0, 0);
    EXPECT_GT(green.green, green.red);
    EXPECT_GT(green.red, green.blue);
}

// Every (G, B) pair of "Vegetation" is the formula's colour with the power
// and the rounding taken in long double, as the products were always made.
TEST_F(ProductsTest, VegetationGivesTheLongDoubleFormulasColourForEveryPair) {
    // j is the green byte and k the blue one. The order of the steps matters: hue is taken from w
    // before the floor and the power change it, so both affect the saturation only.
    const auto reference = [](int j, int k) {
        const float fj = static_cast<float>(j), fk = static_cast<float>(k);
        // Black has G + B = 0 and would divide zero by zero; it counts as ratio 0.
        const float ratio = j + k == 0 ? 0.0f : (fj - fk) / (fj + fk);
        float w = ratio > 0.0f ? std::min(ratio / 0.6f, 1.0f) : 0.0f;
        const float hue = 70.0f * w + 30.0f;
        const float value = fj / 255.0f;
        // Values below 0.5 are greens up to 127, as 127 / 255 = 0.498 and 128 / 255 = 0.502. They
        // keep a faint tint of saturation 0.75 x 0.05^0.67, about 0.10, where brighter pixels with
        // G = B stay grey.
        if (value < 0.5f && w < 0.05f) w = 0.05f;
        if (w > 0.0f && w != 1.0f)
            w = static_cast<float>(std::pow(static_cast<long double>(w), 0.67L));
        const TRgbFloat rgb = HsvToRgb(hue, 0.75f * w, value);
        const auto byte = [](float c) {
            return static_cast<int>(std::clamp(std::llrint(255.0L * c), 0LL, 255LL));
        };
        return TBgr{byte(rgb.blue), byte(rgb.green), byte(rgb.red)};
    };
    // Blue runs along x and green along y, so one picture holds all 65536 pairs. The constant red
    // is not read by this product.
    TExtBitmap pairs(256, 256, TPixelFormat::pf24bit);
    for (int g = 0; g < 256; ++g)
        for (int b = 0; b < 256; ++b)
            Put(pairs, b, g, {b, g, 90});
    MakeRemapped(pairs);
    const TExtBitmap vegetation = Product(TProduct::Vegetation);
    // Counts every differing pair but reports only the first five: the comparison stands before
    // the increment, so matching pairs do not count.
    int wrong = 0;
    for (int g = 0; g < 256; ++g)
        for (int b = 0; b < 256; ++b)
            if (!(At(vegetation, b, g) == reference(g, b)) && ++wrong <= 5)
                ADD_FAILURE() << "G " << g << ", B " << b << ": " << At(vegetation, b, g)
                              << " instead of " << reference(g, b);
    EXPECT_EQ(wrong, 0);
}

TEST_F(ProductsTest, FalseColourReadsLevelFromGreyAndColumnFromTemperature) {
    inputs_.histoStrengthFC = 0; // the grey plane unequalised: level = G
    // Counts 10, 11 and 12 get temperatures -70, 39 and 45 C.
    inputs_.temperatureTable[10] = 273.15 - 70;
    // The table is in kelvin, hence the 273.15. Columns run from -60 C at 255 / 100 per degree: 39
    // C gives 2.55 x 99 = 252.45, so 252, and warmer counts are held there.
    inputs_.temperatureTable[11] = 273.15 + 39;
    inputs_.temperatureTable[12] = 273.15 + 45;
    struct Row {
        TBgr in;
        int level, column;
        const char* why;
    };
    const Row rows[] = {
        {{0, 90, 10}, 90, 0, "-60 C or colder: column 0"},
        {{0, 90, 11}, 90, 252, "39 C: column 252"},
        {{0, 90, 12}, 90, 252, "warmer than 39 C: still column 252"},
        {{0, 90, 200}, 90, 242, "34.81 C: Round(255 x 94.81 / 100)"},
        {{0, 251, 0}, 0, 0, "G above 250 reads level 0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        MakeRemapped(Filled(2, 2, row.in));
        // With the index lookup the result shows the place that was read: blue is the column,
        // green the level, and red 77 proves that the colour came from the table.
        EXPECT_EQ(At(Product(TProduct::FalseColour), 1, 1), (TBgr{row.column, row.level, 77}));
    }
}

TEST_F(ProductsTest, FalseColourLevelIsTheEqualisedGreyPlane) {
    inputs_.histoStrengthFC = 3;
    TExtBitmap image(256, 4, TPixelFormat::pf24bit);
    // Two separate groups of greens, 0 to 31 and 124 to 187, give the equalisation something to
    // move. None is above 250, so no level is forced to 0.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 256; ++x)
            Put(image, x, y, {0, x < 128 ? x / 4 : 60 + x / 2, 0});
    MakeRemapped(image);
    TExtBitmap grey = MakeGreyPlane(remapped_);
    // The grey plane is equalised up to 255, whereas the infrared product stops at 250; the
    // expected plane must use the same limits as the product.
    ASSERT_TRUE(grey.Equalise(5, 255, true, 2.5f));
    const TExtBitmap product = Product(TProduct::FalseColour);
    for (int x = 0; x < 256; ++x)
        ASSERT_EQ(At(product, x, 2).green, grey.ScanLine(2)[x]) << x;
}

TEST_F(ProductsTest, DayNightTakesTheBrighterOfGreenAndInfrared) {
    inputs_.histoStrengthIR = 0;
    MakeRemapped(Filled(2, 2, {9, 100, 200})); // infrared 255 - 200 = 55
    EXPECT_EQ(At(Product(TProduct::DayNight), 0, 0), (TBgr{100, 100, 100}));
    // Takes effect only through the MakeRemapped that follows, which makes the infrared again.
    inputs_.negative = true; // the negated infrared, 200
    MakeRemapped(Filled(2, 2, {9, 100, 200}));
    EXPECT_EQ(At(Product(TProduct::DayNight), 0, 0), (TBgr{200, 200, 200}));
}

TEST_F(ProductsTest, InfraredProduct) {
    TExtBitmap image(256, 6, TPixelFormat::pf24bit);
    // 7 and 256 share no factor, so each row holds every red value from 0 to 255 once, shifted by
    // the row number.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 256; ++x)
            Put(image, x, y, {1, 2, (x * 7 + y) & 0xFF});
    struct Row {
        int strength;
        bool negative;
        const char* why;
    };
    const Row rows[] = {
        {0, false, "255 - R"},
        {1, false, "Stretch is not offered for infrared: unchanged"},
        {3, false, "equalised with low 5, high 250, clip 2.5"},
        {4, true, "clip 4.0, then inverted"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        TExtBitmap expected(256, 6, TPixelFormat::pf8bit);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 256; ++x)
                expected.ScanLine(y)[x] = static_cast<std::uint8_t>(255 - At(image, x, y).red);
        if (row.strength == 3) expected.Equalise(5, 250, true, 2.5f);
        if (row.strength == 4) expected.Equalise(5, 250, true, 4.0f);
        // Inverting comes after equalising. The other way round, the limits 5 and 250 would leave
        // out different pixels and the result would differ.
        if (row.negative) expected.Negative();

        inputs_.histoStrengthIR = row.strength;
        inputs_.negative = row.negative;
        // MakeRemapped is not called in this test, so the red plane is read from the picture
        // passed in, which is turned into the 8-bit product in place.
        TExtBitmap infrared = image;
        EXPECT_TRUE(MakeInfraredProduct(infrared, inputs_));
        ASSERT_EQ(infrared.PixelFormat(), TPixelFormat::pf8bit);
        EXPECT_EQ(infrared.Palette(), TExtBitmap::GreyRamp());
        EXPECT_TRUE(std::equal(expected.Pixels().begin(),
                               expected.Pixels().end(),
                               infrared.Pixels().begin(),
                               infrared.Pixels().end()));
    }
}

TEST_F(ProductsTest, PixelsDoNotDependOnTheThreadCount) {
    inputs_.histoStrengthFC = 3;
    // 301 rows do not divide evenly by 2, 3 or 8 threads, so the pieces differ in size and their
    // borders fall at different rows.
    TExtBitmap image(97, 301, TPixelFormat::pf24bit);
    for (std::size_t i = 0; i < image.Pixels().size(); ++i)
        image.Pixels()[i] = static_cast<std::uint8_t>((i * 37 + (i >> 7) * 11) & 0xFF);
    std::vector<std::vector<std::uint8_t>> results;
    for (int threads : {1, 2, 3, 8}) {
        SetParallelRowsThreads(threads);
        MakeRemapped(image);
        // The infrared and all the products are joined into one byte string per thread count, and
        // the string made with one thread is the reference. The Infrared product is skipped in the
        // loop as it already stands at the front.
        std::vector<std::uint8_t> all(infrared_.Pixels().begin(), infrared_.Pixels().end());
        for (int product = 2; product < kProductKinds; ++product) {
            if (product == static_cast<int>(TProduct::Infrared)) continue;
            const TExtBitmap made = Product(static_cast<TProduct>(product));
            all.insert(all.end(), made.Pixels().begin(), made.Pixels().end());
        }
        results.push_back(std::move(all));
    }
    // The thread count is not part of the fixture and would stay in force for later tests.
    SetParallelRowsThreads(0);
    for (std::size_t i = 1; i < results.size(); ++i)
        EXPECT_EQ(results[i], results[0]) << i;
}

TEST_F(ProductsTest, WideRowsAndSinglePixelsGiveTheSameProducts) {
    // Without equalisation each product pixel depends on its own bytes and
    // infrared value only, so a 37 x 5 image and the same 185 pixels as one
    // column (each row a single pixel) must give the same products.
    inputs_.histoStrengthIR = 0;
    inputs_.histoStrengthFC = 0;
    TExtBitmap wide(37, 5, TPixelFormat::pf24bit);
    for (std::size_t i = 0; i < wide.Pixels().size(); ++i)
        wide.Pixels()[i] = static_cast<std::uint8_t>((i * 97 + (i >> 3) * 31) & 0xFF);
    Put(wide, 3, 1, {255, 9, 9}); // the black rule of RGB-124
    Put(wide, 4, 1, {9, 255, 9});
    // The straight copy relies on rows being stored without padding: 5 rows of 111 bytes and 185
    // rows of 3 bytes are both 555 bytes.
    TExtBitmap column(1, 37 * 5, TPixelFormat::pf24bit);
    std::copy(wide.Pixels().begin(), wide.Pixels().end(), column.Pixels().begin());

    for (int product = 2; product < kProductKinds; ++product) {
        if (product == static_cast<int>(TProduct::Infrared)) continue;
        SCOPED_TRACE(product);
        MakeRemapped(wide);
        const TExtBitmap fromWide = Product(static_cast<TProduct>(product));
        MakeRemapped(column);
        const TExtBitmap fromColumn = Product(static_cast<TProduct>(product));
        EXPECT_TRUE(std::equal(fromWide.Pixels().begin(),
                               fromWide.Pixels().end(),
                               fromColumn.Pixels().begin(),
                               fromColumn.Pixels().end()));
    }
}

TEST_F(ProductsTest, InfraredReusesTheImageBufferWhenRemappedIsGiven) {
    MakeRemapped(Varied(20, 10));
    TExtBitmap image(20, 10, TPixelFormat::pf24bit); // any content: it is rebuilt from remapped_
    // The address is kept to show that the 8-bit result is written into the memory of the 24-bit
    // picture, with no new allocation.
    const std::uint8_t* buffer = image.Pixels().data();
    EXPECT_TRUE(MakeInfraredProduct(image, inputs_));
    EXPECT_EQ(image.Pixels().data(), buffer);
    EXPECT_TRUE(std::equal(image.Pixels().begin(),
                           image.Pixels().end(),
                           infrared_.Pixels().begin(),
                           infrared_.Pixels().end()));
    TExtBitmap grey(4, 4, TPixelFormat::pf8bit);
    // Without a Remapped picture the image itself is the source and has to be 24-bit, so an 8-bit
    // one throws.
    inputs_.remapped = nullptr;
    EXPECT_THROW(MakeInfraredProduct(grey, inputs_), EInvalidGraphicOperation);
}

// MakeProduct against the steps it stands for: a copy of Remapped, ApplyLUT,
// then the sharpening, for every product, refusals included.
class MakeProductTest : public ProductsTest {
protected:
    // All that a caller can observe of one product: the answer, the picture with its size and
    // format, and the log lines it added. The defaulted comparison covers each of them.
    struct TOutcome {
        bool made = false;
        std::vector<std::uint8_t> pixels;
        int width = 0, height = 0;
        TPixelFormat format = TPixelFormat::pf8bit;
        std::vector<std::string> lines;
        friend bool operator==(const TOutcome&, const TOutcome&) = default;
    };

    // The log grows through the whole test, so only the lines after linesBefore belong to this
    // product. The caller must read that count before making it.
    TOutcome Outcome(bool made, const TExtBitmap& image, std::size_t linesBefore) const {
        const auto& lines = log_.Lines();
        return {made,
                {image.Pixels().begin(), image.Pixels().end()},
                image.Width(),
                image.Height(),
                image.PixelFormat(),
                {lines.begin() + static_cast<std::ptrdiff_t>(linesBefore), lines.end()}};
    }

    // The sharpening runs whatever ApplyLUT answered, so a refused product ends as a sharpened
    // copy of Remapped, and MakeProduct has to give the same.
    TOutcome StepByStep(TProduct product, TSharpening sharpening) {
        const std::size_t before = log_.Lines().size();
        TExtBitmap image = remapped_;
        const bool made = ApplyLUT(image, product, inputs_);
        if (sharpening == TSharpening::Sharpen) image.Sharpen();
        if (sharpening == TSharpening::SharpenMore) image.SharpenMore();
        return Outcome(made, image, before);
    }

    // The image passed in is only a buffer for the result. The picture comes from
    // inputs_.remapped, so neither its size nor its contents on entry may show in the outcome.
    TOutcome Made(TProduct product, TSharpening sharpening, TExtBitmap& image) {
        const std::size_t before = log_.Lines().size();
        const bool made = MakeProduct(image, product, inputs_, sharpening);
        return Outcome(made, image, before);
    }
};

// Bytes that reach 255 and 0 too, so that black and the limits of the
// sharpening occur.
TExtBitmap Noisy(int width, int height, unsigned seed) {
    // v runs from 0 to 511: values above 300 become 255, those below 20 become 0, and 256 to 300
    // wrap to 0 to 44. The unsigned arithmetic wraps by definition, so a seed gives the same
    // picture on every run.
    TExtBitmap image(width, height, TPixelFormat::pf24bit);
    for (auto& byte : image.Pixels()) {
        seed = seed * 1103515245u + 12345u;
        const unsigned v = (seed >> 16) & 0x1FF;
        byte = static_cast<std::uint8_t>(v > 300 ? 255 : v < 20 ? 0 : v % 256);
    }
    return image;
}

TEST_F(MakeProductTest, SameAsCopyApplyAndSharpen) {
    struct Size {
        int width, height;
        const char* why;
    };
    const Size sizes[] = {
        {67, 203, "pieces of 64 rows and more, one per thread"},
        {5, 5, "smallest that Sharpen more changes"},
        {5, 4, "Sharpen only"},
        {4, 3, "smallest that Sharpen changes"},
        {2, 9, "too narrow to sharpen"},
        {9, 2, "too low to sharpen"},
        {1, 1, "one pixel"},
    };
    // No limit, two areas that reach past the edges of the picture, and an empty area without any
    // thermal data. Limits beyond the picture are allowed and act as its edge.
    const std::optional<TPixelRect> areas[] = {
        std::nullopt, TPixelRect{0, 4, 65, 1000}, TPixelRect{3, 0, 1000, 200}, TPixelRect{}};
    const TSharpening sharpenings[] = {
        TSharpening::None, TSharpening::Sharpen, TSharpening::SharpenMore};
    // The false-colour levels then depend on the histogram of the whole picture, so work done in
    // pieces must still use one common table.
    inputs_.histoStrengthFC = 3;
    for (const Size& size : sizes)
        for (const auto& area : areas)
            for (int threads : {1, 3}) {
                SetParallelRowsThreads(threads);
                inputs_.thermalData = area;
                MakeRemapped(Noisy(size.width, size.height, static_cast<unsigned>(size.width)));
                // Starts below the first product and ends one past the last, so refusals and their
                // log lines are compared as well.
                for (int id = -1; id <= kProductKinds; ++id)
                    for (TSharpening sharpening : sharpenings) {
                        const auto product = static_cast<TProduct>(id);
                        SCOPED_TRACE(::testing::Message()
                                     << size.why << ", thermal data "
                                     << (area ? area->x1 - area->x0 : -1) << ", " << threads
                                     << " threads, product " << id << ", sharpening "
                                     << static_cast<int>(sharpening));
                        const TOutcome expected = StepByStep(product, sharpening);
                        TExtBitmap fresh;
                        EXPECT_EQ(Made(product, sharpening, fresh), expected);
                        // A buffer left by an earlier pass of the same width.
                        TExtBitmap stale = Noisy(size.width, size.height + 3, 99);
                        // Three rows too high and full of other pixels: both the size and the old
                        // contents must be replaced.
                        EXPECT_EQ(Made(product, sharpening, stale), expected);
                    }
            }
    SetParallelRowsThreads(0);
}

TEST_F(MakeProductTest, RefusedProductsAreTheSharpenedRemappedCopy) {
    MakeRemapped(Noisy(30, 20, 5));
    inputs_.colourTable = folder_ / "CLUT_missing.bmp";
    for (TProduct product : {TProduct::Rgb122, TProduct::Thermal}) {
        const TOutcome expected = StepByStep(product, TSharpening::Sharpen);
        // Makes sure that the case is a refusal; otherwise the comparison would only repeat the
        // test above. Rgb122 is refused too, although its colours need no table.
        ASSERT_FALSE(expected.made);
        TExtBitmap image;
        EXPECT_EQ(Made(product, TSharpening::Sharpen, image), expected);
    }
    // Day/Night reads only its own lookup image.
    const TProduct dayNight = TProduct::DayNight;
    TExtBitmap image;
    // The two calls may run in either order, since each notes for itself where its log lines
    // begin.
    EXPECT_EQ(Made(dayNight, TSharpening::None, image), StepByStep(dayNight, TSharpening::None));
}

TEST_F(MakeProductTest, ReusesTheBufferAndLeavesRemappedOnAnException) {
    MakeRemapped(Noisy(40, 12, 3));
    TExtBitmap image(40, 12, TPixelFormat::pf24bit);
    const std::uint8_t* buffer = image.Pixels().data();
    EXPECT_TRUE(MakeProduct(image, TProduct::Vegetation, inputs_, TSharpening::Sharpen));
    EXPECT_EQ(image.Pixels().data(), buffer);

    // The file exists but cannot be decoded, which throws, whereas a file that is not found is
    // refused with a log line.
    WriteFileAtomically(folder_ / "CLUT_bad.bmp", std::vector<std::uint8_t>(300, 'x'));
    inputs_.colourTable = folder_ / "CLUT_bad.bmp";
    TExtBitmap failed = Noisy(7, 7, 1);
    EXPECT_THROW(MakeProduct(failed, TProduct::Thermal, inputs_, TSharpening::None),
                 std::exception);
    // After the exception the buffer holds the plain Remapped picture in its size, not the 7 x 7
    // noise it came with.
    EXPECT_TRUE(std::equal(failed.Pixels().begin(),
                           failed.Pixels().end(),
                           remapped_.Pixels().begin(),
                           remapped_.Pixels().end()));
}

TEST(InfraredInversionTable, EntriesAndTheChosenTail) {
    const auto t = InfraredInversionTable();
    // The values fall by 1.4625 per count from 254: count 159 gives 254 - 232.54 = 21.46, so 21.
    // Count 160 would give 20 on that line but is set to 0.
    EXPECT_EQ(t[0], 254);
    EXPECT_EQ(t[159], 21);
    EXPECT_EQ(t[160], 0);
    for (int r = 161; r < 256; ++r)
        EXPECT_EQ(t[r], 0) << "counts above 160 give 0 as 160 does";
}

TEST(GreyPlane, SaturatedGreenIsZero) {
    TExtBitmap image(4, 1, TPixelFormat::pf24bit);
    const int greens[] = {0, 130, 250, 251};
    for (int x = 0; x < 4; ++x)
        Put(image, x, 0, {9, greens[x], 9});
    // 250 is the last green that is kept; 251 already counts as saturated.
    const TExtBitmap grey = MakeGreyPlane(image);
    ASSERT_EQ(grey.PixelFormat(), TPixelFormat::pf8bit);
    EXPECT_EQ(grey.ScanLine(0)[1], 130);
    EXPECT_EQ(grey.ScanLine(0)[2], 250);
    EXPECT_EQ(grey.ScanLine(0)[3], 0);
}

TEST_F(ProductsTest, RefusalsLogTheirLines) {
    MakeRemapped(Varied(6, 6));
    const fs::path badSize = folder_ / "CLUT_short.bmp";
    IndexLookup(255).SaveToFile(badSize);
    struct Row {
        TProduct product;
        TPixelFormat format;
        fs::path colourTable;
        std::vector<std::string> lines;
        const char* why;
    };
    const fs::path missing = folder_ / "CLUT_missing.bmp";
    // Source is refused without a line. With no table selected the empty name is joined to the
    // program folder, which adds a separator at the end of the logged path.
    const Row rows[] = {
        {TProduct::Rgb122,
         TPixelFormat::pf8bit,
         inputs_.colourTable,
         {"Apply LUT: Bitmap is not 24-bit format"},
         "not 24-bit"},
        {TProduct::Source, TPixelFormat::pf24bit, inputs_.colourTable, {}, "Source"},
        {static_cast<TProduct>(-1),
         TPixelFormat::pf24bit,
         inputs_.colourTable,
         {"Apply LUT: no such product (-1)"},
         "no product"},
        {TProduct::Rgb211,
         TPixelFormat::pf24bit,
         missing,
         {"Apply LUT: Could not find palette file: " + missing.string()},
         "missing in both places"},
        {TProduct::FalseColour,
         TPixelFormat::pf24bit,
         "",
         {"Apply LUT: Could not find palette file: " + (folder_ / "").string()},
         "no colour table selected"},
        {TProduct::Thermal,
         TPixelFormat::pf24bit,
         badSize,
         {"Apply LUT: Palette in wrong format (256 x 256): " + badSize.string()},
         "256 x 255"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        // A new log for each row, so that the comparison sees only the lines of this refusal.
        TDiagnosticsLog log;
        TProductInputs inputs{log};
        inputs.infrared = &infrared_;
        inputs.programFolder = folder_;
        inputs.colourTable = row.colourTable;
        TExtBitmap image = remapped_;
        if (row.format == TPixelFormat::pf8bit) image.SetPixelFormat(TPixelFormat::pf8bit);
        // Copied after the change of format, so the check shows that the refused call itself
        // altered no pixel.
        const TExtBitmap before = image;
        EXPECT_FALSE(ApplyLUT(image, row.product, inputs));
        EXPECT_EQ(log.Lines(), row.lines);
        EXPECT_TRUE(std::equal(before.Pixels().begin(),
                               before.Pixels().end(),
                               image.Pixels().begin(),
                               image.Pixels().end()));
    }
}

TEST_F(ProductsTest, DayNightNeedsOnlyItsOwnLookupImage) {
    MakeRemapped(Varied(6, 6));
    inputs_.colourTable.clear();
    // Applied to remapped_ itself, which holds the product from here on; the second call only
    // needs some 24-bit picture.
    EXPECT_TRUE(ApplyLUT(remapped_, TProduct::DayNight, inputs_));
    fs::remove(folder_ / kDayNightLookupName);
    TExtBitmap image = remapped_;
    // Empties the log in place. inputs_ still refers to the same object, so the next lines arrive
    // here.
    log_ = TDiagnosticsLog();
    EXPECT_FALSE(ApplyLUT(image, TProduct::DayNight, inputs_));
    EXPECT_EQ(log_.Lines().back(),
              "Apply LUT: Could not find palette file: " +
                  (folder_ / kDayNightLookupName).string());
}

TEST_F(ProductsTest, BareNameIsLookedForInTheProgramFolder) {
    MakeRemapped(Varied(6, 6));
    inputs_.colourTable = kDayNightLookupName; // not in the current folder
    TExtBitmap image = remapped_;
    EXPECT_TRUE(ApplyLUT(image, TProduct::Rgb122, inputs_));
    // The file that was found is returned with its folder, not as the bare name that was selected.
    EXPECT_EQ(LookupFileFor(TProduct::Rgb122, inputs_), folder_ / kDayNightLookupName);
}

// A broken Day/Night table in whatever folder the program runs in once broke
// every pass: the tables are taken only from where they are listed.
TEST_F(ProductsTest, DayNightTableInTheCurrentFolderIsIgnored) {
    const fs::path elsewhere = ScratchFolder("DayNightTableInTheCurrentFolderIsIgnored-cwd");
    WriteFileAtomically(elsewhere / kDayNightLookupName, std::string_view("not a bitmap"));
    WriteFileAtomically(elsewhere / "CLUT_2_Natural.bmp", std::string_view("not a bitmap"));
    const fs::path before = fs::current_path();
    // The current folder belongs to the whole process and is put back at the end. The checks in
    // between are EXPECT, as a failing ASSERT would leave the test before that. folder_ is still
    // used after the change, so KESTRAVA_TEST_TMP has to be an absolute path.
    fs::current_path(elsewhere);
    MakeRemapped(Filled(3, 6, {9, 100, 200}));
    TExtBitmap image = remapped_;
    bool made = false;
    EXPECT_NO_THROW(made = ApplyLUT(image, TProduct::DayNight, inputs_));
    EXPECT_TRUE(made);
    EXPECT_EQ(At(image, 0, 5), (TBgr{100, 100, 100}));
    inputs_.colourTable = "CLUT_2_Natural.bmp"; // a bare name: not the current folder's
    // No such file exists in the program folder, yet the path there is the answer: the copy in the
    // current folder does not count even as a last resort.
    EXPECT_EQ(LookupFileFor(TProduct::Rgb122, inputs_), folder_ / "CLUT_2_Natural.bmp");
    fs::current_path(before);
}

// An installed program keeps its tables in share/kestrava beside its bin/
// folder; a table beside the program takes the place of the installed one.
TEST(FindLookupTables, BesideTheProgramThenInTheInstalledDataFolder) {
    const fs::path root = ScratchFolder("InstalledLayout");
    const fs::path program = root / "bin";
    const fs::path data = root / "share" / "kestrava";
    fs::create_directories(program);
    fs::create_directories(data);
    IndexLookup().SaveToFile(data / kDayNightLookupName);
    IndexLookup().SaveToFile(data / "CLUT_2_Natural.bmp");
    // Differs from the installed file only in the case of its letters, yet FindLookupTables treats
    // the two as one table and lists this one.
    IndexLookup().SaveToFile(program / "CLUT_2_natural.BMP");

    TCollectingMessageSink messages;
    // The installed table comes first although its folder, share, sorts after bin, so the list is
    // not in order of full paths.
    EXPECT_EQ(FindLookupTables(program, messages),
              (std::vector<fs::path>{data / kDayNightLookupName, program / "CLUT_2_natural.BMP"}));
    EXPECT_TRUE(messages.messages.empty());

    TDiagnosticsLog log;
    TProductInputs inputs{log};
    inputs.programFolder = program;
    EXPECT_EQ(LookupFileFor(TProduct::DayNight, inputs), data / kDayNightLookupName);
    // With no file in either folder the selected path comes back unchanged, which lets a refusal
    // name the file the user chose.
    inputs.colourTable = program / "CLUT_3_ColdCloudTops.bmp"; // in neither
    EXPECT_EQ(LookupFileFor(TProduct::Thermal, inputs), program / "CLUT_3_ColdCloudTops.bmp");
    inputs.colourTable = "CLUT_2_Natural.bmp";
    // Looked up with the spelling given. Where file names are case-sensitive, the differently
    // spelled copy beside the program does not match and the installed file is taken.
    EXPECT_EQ(LookupFileFor(TProduct::Thermal, inputs), data / "CLUT_2_Natural.bmp");
}

TEST_F(ProductsTest, UndecodableLookupImagesThrow) {
    MakeRemapped(Varied(6, 6));
    const std::vector<std::uint8_t> good = IndexLookup().EncodeBmp();
    struct Row {
        std::vector<std::uint8_t> bytes;
        const char* why;
    };
    // All three files exist but cannot be read as a bitmap. That is an exception, unlike a missing
    // file or a decodable one of another size, which ApplyLUT answers with false and a log line.
    const Row rows[] = {
        {std::vector<std::uint8_t>(good.begin(), good.begin() + 5000), "truncated"},
        {std::vector<std::uint8_t>(300, 'x'), "not a BMP"},
        {{}, "empty file"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        const fs::path file = folder_ / "CLUT_bad.bmp";
        WriteFileAtomically(file, row.bytes);
        inputs_.colourTable = file;
        TExtBitmap image = remapped_;
        EXPECT_THROW(ApplyLUT(image, TProduct::Thermal, inputs_), std::exception);
    }
}

TEST(FindLookupTables, ValidFilesSortedAndTheWarning) {
    const fs::path folder = ScratchFolder("FindLookupTables");
    // Saved before CLUT_a, so that the expected order comes from sorting and not from the order of
    // creation.
    IndexLookup().SaveToFile(folder / "CLUT_b.bmp");
    IndexLookup().SaveToFile(folder / "CLUT_a.bmp");
    // From here on each entry breaks one condition: the name, the height, the 24-bit format, the
    // contents, and being a file at all.
    IndexLookup().SaveToFile(folder / "notclut.bmp");
    IndexLookup(255).SaveToFile(folder / "CLUT_c_short.bmp");
    TExtBitmap grey(256, 256, TPixelFormat::pf8bit);
    grey.SaveToFile(folder / "CLUT_d_grey.bmp");
    WriteFileAtomically(folder / "CLUT_e_junk.bmp", std::string_view("not a bitmap"));
    fs::create_directories(folder / "CLUT_f_folder.bmp");

    TCollectingMessageSink messages;
    const auto tables = FindLookupTables(folder, messages);
    EXPECT_EQ(tables, (std::vector<fs::path>{folder / "CLUT_a.bmp", folder / "CLUT_b.bmp"}));
    // Unfit files are passed over without a message as long as at least one table is valid.
    EXPECT_TRUE(messages.messages.empty());
    // With nothing selected before, the first table of the list is taken; an earlier choice that
    // is still in the list is kept.
    EXPECT_EQ(DefaultColourTable("", tables), folder / "CLUT_a.bmp");
    EXPECT_EQ(DefaultColourTable(folder / "CLUT_b.bmp", tables), folder / "CLUT_b.bmp");

    const fs::path none = ScratchFolder("FindLookupTablesNone");
    // A folder whose only candidate has 255 rows counts as having no tables, so the warning
    // appears.
    fs::copy_file(folder / "CLUT_c_short.bmp", none / "CLUT_c_short.bmp");
    EXPECT_TRUE(FindLookupTables(none, messages).empty());
    ASSERT_EQ(messages.messages.size(), 1u);
    EXPECT_EQ(messages.messages[0].text,
              "Warning - no colour lookup tables found!\r\n\r\nFiles should be named CLUT_*.bmp, "
              "be 256 x 256 x 24-bit bitmaps, and placed in the program's directory.");
    EXPECT_TRUE(DefaultColourTable("", {}).empty());
    // A folder that does not exist is handled like an empty one: no exception, and one more
    // warning in the same sink, which makes two.
    EXPECT_TRUE(FindLookupTables(none / "does-not-exist", messages).empty());
    EXPECT_EQ(messages.messages.size(), 2u);
}

} // namespace
} // namespace kestrava
