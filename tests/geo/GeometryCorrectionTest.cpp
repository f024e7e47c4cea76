// SPDX-License-Identifier: GPL-3.0-or-later
// Scan-geometry correction: the position table, the resampling (truncated
// linear interpolation), odd widths, refusals, the exact inverse and the
// column correction table.

#include "geo/GeometryCorrection.h"

#include "platform/ParallelRows.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace kestrava {
namespace {

TExtBitmap Ramp8(int width, int height) {
    TExtBitmap image(width, height, TPixelFormat::pf8bit);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.ScanLine(y)[x] = static_cast<std::uint8_t>(x & 0xFF);
    return image;
}

TEST(ScanGeometryPositions, Table) {
    struct Row {
        int width;
        double first, last; // input positions of output columns 0 and 2895
        double track;       // where the track falls in the input
        const char* why;
    };
    const Row rows[] = {
        {1568, 0.4504, 1566.5496, 783.5, "the pass width: no clamping at either edge"},
        {1567, 0.4504, 1566.5496, 783.5, "odd width is centred as width + 1"},
        {100, 0.4969, 98.5031, 49.5, "a narrow picture is densely interpolated"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        const std::vector<float> positions = ScanGeometryPositions(row.width);
        ASSERT_EQ(positions.size(), static_cast<std::size_t>(kCorrectedWidth));
        EXPECT_NEAR(positions.front(), row.first, 5e-4);
        EXPECT_NEAR(positions.back(), row.last, 5e-4);
        // Columns n - 1 - k and n + k lie at the same distance from the track.
        const std::size_t n = positions.size() / 2;
        for (std::size_t k = 0; k < n; k += 97)
            EXPECT_NEAR(positions[n - 1 - k] + positions[n + k], 2 * row.track, 1e-3) << k;
        for (std::size_t j = 1; j < positions.size(); ++j)
            ASSERT_LT(positions[j - 1], positions[j]) << "positions rise across the picture";
    }
}

TEST(RemapScanGeometry, EveryWidthBecomes2896ColumnsOfTheSameHeight) {
    for (TPixelFormat format : {TPixelFormat::pf8bit, TPixelFormat::pf24bit}) {
        for (int width : {1568, 1567, 100, 2, 1}) {
            TExtBitmap image(width, 3, format);
            ASSERT_TRUE(RemapScanGeometry(image)) << width;
            EXPECT_EQ(image.Width(), kCorrectedWidth) << width;
            EXPECT_EQ(image.Height(), 3) << width;
            EXPECT_EQ(image.PixelFormat(), format);
        }
    }
}

TEST(RemapScanGeometry, RampSamplesTheTruncatedPosition) {
    // On a ramp, (1 - w) i + w (i + 1) = i + w truncates to the position's
    // whole part: the picture shows which input column each output column reads.
    TExtBitmap image = Ramp8(256, 2);
    const std::vector<float> positions = ScanGeometryPositions(256);
    ASSERT_TRUE(RemapScanGeometry(image));
    for (int y = 0; y < 2; ++y)
        for (int j = 0; j < kCorrectedWidth; ++j)
            ASSERT_EQ(image.ScanLine(y)[j], static_cast<int>(positions[j])) << j;
}

TEST(RemapScanGeometry, OddWidthUsesTheLastPairWithItsOwnWeight) {
    // Width 1567: the outermost right positions (up to 1566.55) exceed
    // W - 2 = 1565 and interpolate between columns 1565 and 1566.
    TExtBitmap image(1567, 1, TPixelFormat::pf24bit);
    std::uint8_t* row = image.ScanLine(0);
    for (int c = 0; c < 3; ++c) {
        row[3 * 1565 + c] = 0;
        row[3 * 1566 + c] = static_cast<std::uint8_t>(200 + c);
    }
    const float last = ScanGeometryPositions(1567).back();
    ASSERT_GT(last, 1566.0f);
    ASSERT_TRUE(RemapScanGeometry(image));
    const long double weight = last - 1566.0f;
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(image.ScanLine(0)[3 * (kCorrectedWidth - 1) + c],
                  static_cast<int>(weight * (200 + c)))
            << c;
}

TExtBitmap Textured24(int width, int height) {
    TExtBitmap image(width, height, TPixelFormat::pf24bit);
    for (std::size_t i = 0; i < image.Pixels().size(); ++i)
        image.Pixels()[i] = static_cast<std::uint8_t>((i * 37 + (i >> 7) * 11) & 0xFF);
    return image;
}

TEST(RemapScanGeometry, FromSourceIntoTargetEqualsInPlace) {
    const TExtBitmap source = Textured24(1568, 40);
    TExtBitmap inPlace = source;
    ASSERT_TRUE(RemapScanGeometry(inPlace));
    TExtBitmap target(kCorrectedWidth, 40, TPixelFormat::pf24bit); // as a previous pass left it
    const std::uint8_t* buffer = target.Pixels().data();
    ASSERT_TRUE(RemapScanGeometry(source, target));
    EXPECT_EQ(target.Width(), kCorrectedWidth);
    EXPECT_TRUE(std::equal(inPlace.Pixels().begin(),
                           inPlace.Pixels().end(),
                           target.Pixels().begin(),
                           target.Pixels().end()));
    EXPECT_EQ(target.Pixels().data(), buffer) << "the target's buffer is reused";

    TExtBitmap untouched = Textured24(5, 5);
    const TExtBitmap wrong(8, 2, TPixelFormat::pf32bit);
    EXPECT_FALSE(RemapScanGeometry(wrong, untouched));
    EXPECT_EQ(untouched.Width(), 5);
}

TEST(RemapScanGeometry, PixelsDoNotDependOnTheThreadCount) {
    const TExtBitmap source = Textured24(1568, 301);
    std::vector<std::vector<std::uint8_t>> results;
    for (int threads : {1, 2, 3, 8}) {
        SetParallelRowsThreads(threads);
        TExtBitmap image = source;
        RemapScanGeometry(image);
        results.emplace_back(image.Pixels().begin(), image.Pixels().end());
    }
    SetParallelRowsThreads(0);
    for (std::size_t i = 1; i < results.size(); ++i)
        EXPECT_EQ(results[i], results[0]) << i;
}

// Output byte = truncation of (1 - w) a + w b in extended precision, with the
// pair clamped to 0 .. W - 2 and w the fractional part of the position.
TExtBitmap ReferenceRemap(const TExtBitmap& source) {
    const std::vector<float> positions = ScanGeometryPositions(source.Width());
    const int channels = source.PixelFormat() == TPixelFormat::pf24bit ? 3 : 1;
    const int newWidth = static_cast<int>(positions.size());
    TExtBitmap out(newWidth, source.Height(), source.PixelFormat());
    for (int y = 0; y < source.Height(); ++y)
        for (int j = 0; j < newWidth; ++j) {
            const float whole = std::trunc(positions[j]);
            const int index = std::clamp(static_cast<int>(whole), 0, source.Width() - 2);
            const long double w = positions[j] - whole;
            for (int c = 0; c < channels; ++c) {
                const int a = source.ScanLine(y)[index * channels + c];
                const int b = source.ScanLine(y)[(index + 1) * channels + c];
                const long double value = std::clamp((1 - w) * a + w * b, 0.0L, 255.0L);
                out.ScanLine(y)[j * channels + c] = static_cast<std::uint8_t>(value);
            }
        }
    return out;
}

TEST(RemapScanGeometry, MatchesTheDefinitionForEveryWidth) {
    // Wide pictures take 16-bit weights, narrow ones need more bits; both,
    // and 8-bit pictures, must give the defined bytes.
    for (const TPixelFormat format : {TPixelFormat::pf24bit, TPixelFormat::pf8bit})
        for (int width : {1568, 1567, 2080, 317, 100, 7, 2}) {
            TExtBitmap source(width, 3, format);
            unsigned seed = static_cast<unsigned>(width);
            for (auto& byte : source.Pixels()) {
                seed = seed * 1103515245u + 12345u;
                const unsigned v = (seed >> 16) % 300;
                byte = static_cast<std::uint8_t>(v > 255 ? (v & 1) * 255 : v);
            }
            TExtBitmap target(kCorrectedWidth, 9, format); // a stale buffer of the width
            ASSERT_TRUE(RemapScanGeometry(source, target));
            const TExtBitmap expected = ReferenceRemap(source);
            ASSERT_EQ(target.Height(), 3);
            EXPECT_TRUE(std::equal(expected.Pixels().begin(),
                                   expected.Pixels().end(),
                                   target.Pixels().begin(),
                                   target.Pixels().end()))
                << width << " columns, " << (format == TPixelFormat::pf24bit ? 24 : 8) << "-bit";
        }
}

TEST(RemapScanGeometry, OtherFormatsAreLeftAlone) {
    TExtBitmap image(16, 4, TPixelFormat::pf32bit);
    image.Pixels()[5] = 77;
    const std::vector<std::uint8_t> before(image.Pixels().begin(), image.Pixels().end());
    EXPECT_FALSE(RemapScanGeometry(image));
    EXPECT_EQ(image.Width(), 16);
    EXPECT_EQ(std::vector<std::uint8_t>(image.Pixels().begin(), image.Pixels().end()), before);

    TExtBitmap empty(0, 4, TPixelFormat::pf8bit);
    EXPECT_FALSE(RemapScanGeometry(empty)) << "no column to resample";
}

TEST(ResampleColumns, InterpolatesAndTruncates) {
    struct Row {
        float position;
        int expected;
        const char* why;
    };
    // Input columns 10 and 20 (8-bit), 10/20, 30/40 and 50/60 (24-bit).
    const Row rows[] = {
        {0.25f, 12, "12.5 truncates, not rounds"},
        {0.75f, 17, "17.5 truncates"},
        {0.0f, 10, "on a column"},
        {0.999f, 19, "just short of the next column"},
        {1.5f, 15, "beyond W - 2: last pair, own weight 0.5"},
        {-0.25f, 7, "left of column 0: weight -0.25 extrapolates to 7.5"},
    };
    std::vector<float> positions;
    for (const Row& row : rows)
        positions.push_back(row.position);
    const int count = static_cast<int>(positions.size());

    TExtBitmap grey(2, 2, TPixelFormat::pf8bit);
    for (int y = 0; y < 2; ++y) {
        grey.ScanLine(y)[0] = 10;
        grey.ScanLine(y)[1] = 20;
    }
    ResampleColumns(grey, count, positions);
    ASSERT_EQ(grey.Width(), count);
    ASSERT_EQ(grey.Height(), 2);

    TExtBitmap colour(2, 1, TPixelFormat::pf24bit);
    const std::uint8_t pair[6] = {10, 30, 50, 20, 40, 60};
    std::copy(pair, pair + 6, colour.ScanLine(0));
    ResampleColumns(colour, count, positions);
    ASSERT_EQ(colour.Width(), count);

    for (int j = 0; j < count; ++j) {
        SCOPED_TRACE(rows[j].why);
        EXPECT_EQ(grey.ScanLine(1)[j], rows[j].expected);
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(colour.ScanLine(0)[3 * j + c], rows[j].expected + 20 * c) << c;
    }
}

TEST(ResampleColumns, TinyWeightsInterpolateInExtendedPrecision) {
    // A weight of 2^-60 takes the extended-precision path: 20 (1 - w) + 10 w
    // is just below 20 and truncates to 19.
    TExtBitmap image(2, 1, TPixelFormat::pf8bit);
    image.ScanLine(0)[0] = 20;
    image.ScanLine(0)[1] = 10;
    const std::vector<float> positions = {std::ldexp(1.0f, -60), 0.5f};
    ResampleColumns(image, 2, positions);
    EXPECT_EQ(image.ScanLine(0)[0], 19);
    EXPECT_EQ(image.ScanLine(0)[1], 15);
}

TEST(ResampleColumns, RefusesWhatItCannotResample) {
    TExtBitmap narrow(1, 2, TPixelFormat::pf8bit);
    const std::vector<float> one = {0.0f};
    EXPECT_THROW(ResampleColumns(narrow, 1, one), std::invalid_argument);
    TExtBitmap wrongFormat(4, 2, TPixelFormat::pf32bit);
    EXPECT_THROW(ResampleColumns(wrongFormat, 1, one), std::invalid_argument);
    TExtBitmap image(4, 2, TPixelFormat::pf8bit);
    EXPECT_THROW(ResampleColumns(image, 2, one), std::invalid_argument);
    EXPECT_EQ(image.Width(), 4);
}

// The overlay places outlines on corrected pictures through this inverse, so
// it must agree with where the resampler really puts each source column.
TEST(ColumnInverse, PutsASourceColumnWhereTheResamplerPutIt) {
    const std::shared_ptr<const TColumnInverse> inverse = TColumnInverse::ForScanGeometry(1568);
    ASSERT_EQ(inverse->OutputWidth(), kCorrectedWidth);
    // Source columns x0 = whole + fiftieths, from the outermost columns over
    // the track to the other edge.
    const double sources[] = {2.0,
                              3.62,
                              10.5,
                              57.3,
                              250.08,
                              700.0,
                              783.5,
                              784.0,
                              901.44,
                              1300.7,
                              1510.2,
                              1560.06,
                              1565.0};
    for (const double x0 : sources) {
        SCOPED_TRACE(x0);
        // A ramp of 50 counts a column through 125 at x0, flat outside.
        TExtBitmap image(1568, 1, TPixelFormat::pf8bit);
        for (int x = 0; x < 1568; ++x)
            image.ScanLine(0)[x] =
                static_cast<std::uint8_t>(std::clamp(std::lround(125 + 50 * (x - x0)), 0L, 250L));
        ASSERT_TRUE(RemapScanGeometry(image));
        const std::uint8_t* out = image.ScanLine(0);
        // Where the output passes 125; +0.5 undoes the truncation on average.
        int j = 0;
        while (j + 1 < kCorrectedWidth && out[j + 1] <= 125)
            ++j;
        ASSERT_LT(j + 1, kCorrectedWidth);
        const double below = out[j] + 0.5, above = out[j + 1] + 0.5;
        const double resampled = j + (125.0 - below) / (above - below);
        // A truncated count is half a count, 0.01 source column, off: at the
        // edges one source column spreads over about 4.8 output columns.
        EXPECT_NEAR(inverse->OutputColumn(x0), resampled, 0.06);
    }
}

TEST(ColumnInverse, AgreesWithTheClosedFormAndExtendsBeyondTheEnds) {
    // Independent: output column j shows the ground (j + 0.5 - 1448) 1.015 km
    // from the track, which input position half - 0.5 + (half - 1) a / a_max
    // sees at scan angle a.
    const auto closedForm = [](double input) {
        const double angle = std::fabs(input - 783.5) * kMaxScanAngleRad / 783;
        const double r = static_cast<double>(kScanEarthRadiusKm);
        const double ground = r * (std::asin((r + kScanAltitudeKm) / r * std::sin(angle)) - angle);
        return std::copysign(ground / kGroundPerColumnKm, input - 783.5) + 1447.5;
    };
    const std::shared_ptr<const TColumnInverse> inverse = TColumnInverse::ForScanGeometry(1568);
    for (double x = 0.5; x < 1567; x += 3.7)
        EXPECT_NEAR(inverse->OutputColumn(x), closedForm(x), 0.01) << x;
    EXPECT_NEAR(inverse->OutputColumn(0.4504), 0.0, 1e-3) << "the first output column";
    EXPECT_NEAR(inverse->OutputColumn(1566.5496), 2895.0, 1e-3) << "the last";
    // Beyond the table the end slopes continue: just off the picture.
    EXPECT_LT(inverse->OutputColumn(0.0), 0.0);
    EXPECT_GT(inverse->OutputColumn(1567.2), 2895.0);
    EXPECT_TRUE(std::isnan(inverse->OutputColumn(std::nan(""))));
    // The same inverse is shared per width.
    EXPECT_EQ(TColumnInverse::ForScanGeometry(1568), inverse);
    EXPECT_THROW(TColumnInverse({1.0f, 1.0f}), std::invalid_argument);
    EXPECT_THROW(TColumnInverse({1.0f}), std::invalid_argument);
}

TEST(BuildColumnCorrection, WorkedValuesAndTheInverseOfThePositions) {
    const TCorrectionArray table = BuildColumnCorrection();
    struct Row {
        int column;
        double corrected;
        const char* why;
    };
    const Row rows[] = {
        {0, 17.07, "left edge"},
        {784, 1448.04, "the track: the middle of 2896 columns"},
        {1567, 2877.93, "right edge"},
    };
    for (const Row& row : rows)
        EXPECT_NEAR(table[row.column], row.corrected, 0.005) << row.why;

    // Within about ten columns of the exact inverse of the position table,
    // except over the outermost ten columns of either edge, where the fit
    // bends away by up to 20 columns (19.7 at columns 0 and 1567).
    const std::vector<float> positions = ScanGeometryPositions(1568);
    std::size_t j = 0;
    for (int i = 0; i < 1568; ++i) {
        while (j + 2 < positions.size() && positions[j + 1] <= i)
            ++j;
        const double exact =
            j + (i - positions[j]) / static_cast<double>(positions[j + 1] - positions[j]);
        const bool edge = i < 10 || i > 1557;
        EXPECT_NEAR(table[i], exact, edge ? 20.0 : 10.5) << i;
    }
}

} // namespace
} // namespace kestrava
