// SPDX-License-Identifier: GPL-3.0-or-later
// The scanner mappings: scan and inverse tables, the projection with its
// corrections, residual lookup, rounding, the column polynomial, the
// correction table and the flip.

#include "geo/MapWithWarp.h"

#include "tests/support/CaseName.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>

namespace kestrava {
namespace {

constexpr float kLat0 = 50.0f;
constexpr float kLon0 = 10.0f;

TWarpedMapping MakeMapping(float step = 1.09f, float altitude = 830.0f, int line = 750) {
    TWarpedMapping m;
    m.SetupScanner(kScannerTypeMeteor, line, 0.0f, step, altitude, kLat0, kLon0);
    return m;
}

TEST(WarpedMapping, BeforeSetupEveryPointFails) {
    TWarpedMapping m;
    EXPECT_FALSE(m.IsSetUp());
    EXPECT_EQ(m.PictureWidth(), 2);
    float column = -1;
    float line = -1;
    EXPECT_FALSE(m.ProjectPoint(kLon0, kLat0, true, column, line));
    EXPECT_FALSE(m.ProjectPoint(kLon0, kLat0, false, column, line));
    EXPECT_EQ(column, -1) << "nothing is written before set-up";
    int c = -1;
    int l = -1;
    EXPECT_FALSE(m.GeoToPixel(kLat0, kLon0, c, l));
    TDeFishMapping d;
    EXPECT_FALSE(d.GeoToPixel(kLat0, kLon0, c, l));
    EXPECT_EQ(c, -1);
}

struct ScanTableCase {
    const char* why;
    float step;
    float halfAngle;
    int steps;         // computed part of the scan table
    float inverseHigh; // inverse entry for offset 769, +-0.1
    float inverseLow;  // inverse entry for offset -770, +-0.1
    int width;
};
void PrintTo(const ScanTableCase& c, std::ostream* out) {
    *out << test::CaseName(c.why);
}

class ScanTables : public testing::TestWithParam<ScanTableCase> {};

TEST_P(ScanTables, WorkedValuesAt830Km) {
    const ScanTableCase& c = GetParam();
    TWarpedMapping m;
    m.SetupScanner(kScannerTypeMeteor, 0, c.halfAngle, c.step, 830.0f, kLat0, kLon0);
    EXPECT_EQ(m.ScanTableSteps(), c.steps) << c.why;
    EXPECT_NEAR(m.InverseScanTableAt(769), c.inverseHigh, 0.1) << c.why;
    EXPECT_NEAR(m.InverseScanTableAt(-770), c.inverseLow, 0.1) << c.why;
    EXPECT_EQ(m.ScanWidth(), c.width) << c.why;
    EXPECT_EQ(m.PictureWidth(), c.width) << c.why;
}

INSTANTIATE_TEST_SUITE_P(
    WorkedValues,
    ScanTables,
    testing::Values(
        ScanTableCase{"1.09 km, default half angle", 1.09f, 0.0f, 1334, 1329.4f, -1330.6f, 2660},
        ScanTableCase{"1.09 km, 55.37 given", 1.09f, 55.37f, 1334, 1329.4f, -1330.6f, 2660},
        ScanTableCase{"3.27 km is used as 1.09 km", 3.27f, 0.0f, 1334, 1329.4f, -1330.6f, 2660},
        ScanTableCase{
            "1.0 km: both ends reach the clamp", 1.0f, 0.0f, 1454, 1400.0f, -1400.0f, 2800}));

TEST(WarpedMapping, ScanTableShape) {
    const TWarpedMapping m = MakeMapping();
    EXPECT_NEAR(m.ScanTableAt(0), 770.02, 0.01);
    EXPECT_NEAR(m.ScanTableAt(-1), 768.98, 0.01);
    // Mirror image about the track column 769.5, increasing out to the
    // horizon (beyond the half scan angle too), nothing beyond it.
    const int horizon = m.HorizonIndex();
    ASSERT_GT(horizon, m.ScanTableSteps());
    ASSERT_LT(horizon, kScanTableHalf);
    for (int i = 0; i < horizon; ++i) {
        EXPECT_NEAR(m.ScanTableAt(i) + m.ScanTableAt(-(i + 1)), 1539.0, 1e-3) << i;
        // (At the horizon itself the angle stands still.)
        if (i > 0 && i < horizon - 5) {
            ASSERT_GT(m.ScanTableAt(i), m.ScanTableAt(i - 1)) << i;
        } else if (i > 0) {
            ASSERT_GE(m.ScanTableAt(i), m.ScanTableAt(i - 1)) << i;
        }
    }
    for (int i : {horizon, horizon + 1, kScanTableHalf - 1}) {
        EXPECT_TRUE(std::isnan(m.ScanTableAt(i))) << i;
        EXPECT_TRUE(std::isnan(m.ScanTableAt(-(i + 1)))) << i;
    }
    // At the horizon the look grazes the earth: asin(R / (R + h)) = 62.24
    // degrees from nadir at 830 km, 770 model columns a 55.37 degrees; the
    // ground there lies 27.76 degrees of arc (3090 km) from the track.
    const double grazing = std::asin(6378.135 / (6378.135 + 830.0)) * 180 / M_PI;
    EXPECT_NEAR(m.ScanTableAt(horizon - 1), 769.5 + 770.0 * grazing / 55.37, 0.5);
    EXPECT_NEAR(horizon * 1.09, 6378.135 * (90 - grazing) * M_PI / 180, 2.0);
    EXPECT_GT(m.LastScanTableStep(), 0.0f);
    // The inverse solves T[r] = 770 + k to within one table step.
    for (int k = -700; k < 700; k += 50) {
        const float r = m.InverseScanTableAt(k);
        const int j = static_cast<int>(std::lrint(r));
        EXPECT_NEAR(m.ScanTableAt(j), 770 + k, 1.0) << k;
    }
}

TEST(WarpedMapping, SetupRejectsImpossibleScanner) {
    TWarpedMapping m;
    EXPECT_THROW(m.SetupScanner(4, 0, 0, 1.09f, 830, 0, 0), std::invalid_argument);
    EXPECT_THROW(m.SetupScanner(5, 0, 0, 1.09f, 0, 0, 0), std::invalid_argument);
    EXPECT_THROW(m.SetupScanner(5, 0, 0, NAN, 830, 0, 0), std::invalid_argument);
    EXPECT_THROW(m.SetupScanner(5, 0, 120, 1.09f, 830, 0, 0), std::invalid_argument);
    EXPECT_FALSE(m.IsSetUp());
}

TEST(WarpedMapping, ReferencePointMapsToFirstTableEntryAndReferenceLine) {
    const TWarpedMapping m = MakeMapping(1.09f, 830.0f, 321);
    float column = 0;
    float line = 0;
    ASSERT_TRUE(m.ProjectPoint(kLon0, kLat0, true, column, line));
    EXPECT_EQ(column, m.ScanTableAt(0)) << "x = 0 gives index -0.5, which rounds to 0";
    EXPECT_EQ(line, 321.0f);
    ASSERT_TRUE(m.ProjectPoint(kLon0, kLat0, false, column, line));
    EXPECT_EQ(column, 1330.0f) << "without the table: (0 x 0.5 + 0.5) x W";
}

TEST(WarpedMapping, LongitudeDifferenceOf350IsMinus10) {
    const TWarpedMapping m = MakeMapping();
    float c1 = 0, l1 = 0, c2 = 0, l2 = 0;
    for (bool table : {false, true}) {
        m.ProjectPoint(kLon0 + 350.0f, 52.0f, table, c1, l1);
        m.ProjectPoint(kLon0 - 10.0f, 52.0f, table, c2, l2);
        EXPECT_NEAR(c1, c2, 1e-3);
        EXPECT_NEAR(l1, l2, 1e-3);
        m.ProjectPoint(kLon0 - 350.0f, 49.0f, table, c1, l1);
        m.ProjectPoint(kLon0 + 10.0f, 49.0f, table, c2, l2);
        EXPECT_NEAR(c1, c2, 1e-3);
        EXPECT_NEAR(l1, l2, 1e-3);
    }
}

// The model as written out: azimuthal equidistant projection through the
// cosine of the central angle, then rotation, warps and skew, in long double.
struct TModel {
    const char* name = "plain";
    long double rotationDeg = 0, a3 = 0, a2 = 0, a1 = 1, b2 = 0, b1 = 1, b0 = 0, c2 = 0, c1 = 0,
                c0 = 0;
    void Apply(TWarpedMapping& m) const {
        m.SetRotation(static_cast<float>(rotationDeg));
        m.SetHorizontalWarp(static_cast<float>(a3), static_cast<float>(a2), static_cast<float>(a1));
        m.SetVerticalWarp(static_cast<float>(b2), static_cast<float>(b1), static_cast<float>(b0));
        m.SetSkew(static_cast<float>(c2), static_cast<float>(c1), static_cast<float>(c0));
    }
    // Column without the scan table, and line.
    void Project(long double lon,
                 long double lat,
                 int width,
                 int refLine,
                 long double& column,
                 long double& line) const {
        const long double d2r = 3.14159265358979323846264L / 180;
        const long double la0 = static_cast<float>(kLat0) * d2r;
        long double dlon = lon - static_cast<float>(kLon0);
        while (dlon < -180)
            dlon += 360;
        while (dlon > 180)
            dlon -= 360;
        const long double la = lat * d2r, dl = dlon * d2r;
        const long double cc =
            std::sin(la0) * std::sin(la) + std::cos(la0) * std::cos(la) * std::cos(dl);
        long double x = 0, y = 0;
        if (std::fabs(cc) < 1) {
            const long double c = std::acos(cc);
            const long double k = 4.3L * c / std::sin(c);
            x = k * std::cos(la) * std::sin(dl);
            y = k * (std::cos(la0) * std::sin(la) - std::sin(la0) * std::cos(la) * std::cos(dl));
        }
        const long double r = static_cast<float>(static_cast<float>(rotationDeg * d2r));
        const long double x1 = x * std::cos(r) - y * std::sin(r);
        const long double y1 = x * std::sin(r) + y * std::cos(r);
        const long double x2 = a3 * x1 * x1 * x1 + a2 * x1 * x1 + a1 * x1;
        const long double y2 = std::fabs(y1) < 4 ? b2 * y1 * y1 + b1 * y1 + b0 : y1;
        const long double x3 = x2 + c2 * y2 * y2 + c1 * y2 + c0;
        column = (x3 * 0.5L + 0.5L) * width;
        line = refLine - width * 0.5L * y2;
    }
};

void PrintTo(const TModel& model, std::ostream* out) {
    *out << test::CaseName(model.name);
}

class ModelAgreement : public testing::TestWithParam<TModel> {};

TEST_P(ModelAgreement, ProjectionWithoutTableMatchesTheWrittenModel) {
    TWarpedMapping m = MakeMapping();
    const TModel& model = GetParam();
    model.Apply(m);
    // A grid over the swath and far along the track, away from the
    // reference point where the cosine form loses precision.
    for (float lat = 20; lat <= 80; lat += 4.5f)
        for (float lon = -10; lon <= 30; lon += 3.7f) {
            if (std::fabs(lat - kLat0) < 2 && std::fabs(lon - kLon0) < 2) continue;
            float column = 0, line = 0;
            ASSERT_TRUE(m.ProjectPoint(lon, lat, false, column, line));
            long double ec = 0, el = 0;
            model.Project(lon, lat, m.ScanWidth(), m.ReferenceLine(), ec, el);
            // Single-precision coefficients and outputs: 1e-3 column at
            // a few thousand columns.
            ASSERT_NEAR(
                column, static_cast<double>(ec), 2e-3 + 2e-7 * std::fabs(static_cast<double>(ec)))
                << lat << "," << lon;
            ASSERT_NEAR(
                line, static_cast<double>(el), 2e-3 + 2e-7 * std::fabs(static_cast<double>(el)))
                << lat << "," << lon;
        }
}

INSTANTIATE_TEST_SUITE_P(
    Corrections,
    ModelAgreement,
    testing::Values(
        TModel{},
        TModel{.name = "rotated", .rotationDeg = -12.5L},
        TModel{
            .name = "across-track-warp", .rotationDeg = 8, .a3 = 0.02L, .a2 = -0.01L, .a1 = 1.03L},
        TModel{.name = "along-track-warp", .b2 = 0.003L, .b1 = 0.98L, .b0 = 0.001L},
        TModel{.name = "skewed",
               .rotationDeg = 3,
               .b2 = 0.01L,
               .b1 = 1.01L,
               .c2 = 0.002L,
               .c1 = -0.04L,
               .c0 = 0.003L}));

TEST(WarpedMapping, ProjectionIsPreciseNearTheReferencePoint) {
    // 100 m east and north of the reference point: x = 4.3 x 0.1 / 6378.135
    // model units, 0.09 columns at W = 2660; the cosine form in single
    // precision would put it anywhere within a few columns.
    const TWarpedMapping m = MakeMapping();
    const float dLat = static_cast<float>(0.1 / 6378.135 * 180 / M_PI);
    float column = 0, line = 0;
    ASSERT_TRUE(m.ProjectPoint(kLon0, kLat0 + dLat, false, column, line));
    const double expected = 0.1 / 6378.135 * 4.3 * 1330;
    EXPECT_NEAR(column, 1330.0, 1e-3);
    EXPECT_NEAR(750.0 - line, expected, 2e-3);
}

TEST(WarpedMapping, RotationRoundTripAndVerticalWarpLimit) {
    TWarpedMapping m = MakeMapping();
    m.SetRotation(-12.75f);
    EXPECT_NEAR(m.RotationDegrees(), -12.75f, 1e-5);
    m.SetRotation(0);
    // The vertical warp applies only while |y1| is below 4 model units
    // (about 53 degrees of arc from the reference point).
    float c0 = 0, lineOff = 0, lineNear = 0, lineFarOff = 0, lineFar = 0;
    m.ProjectPoint(kLon0, kLat0 - 20, false, c0, lineNear);
    m.ProjectPoint(kLon0, kLat0 - 80, false, c0, lineFar); // y = 4.3 x 80 degrees > 4
    m.SetVerticalWarp(0, 1, 0.01f);
    m.ProjectPoint(kLon0, kLat0 - 20, false, c0, lineOff);
    m.ProjectPoint(kLon0, kLat0 - 80, false, c0, lineFarOff);
    EXPECT_NEAR(lineOff - lineNear, -0.01 * 1330, 1e-2);
    EXPECT_EQ(lineFarOff, lineFar);
}

TEST(WarpedMapping, OffScanPointFailsWithOutputsWritten) {
    const TWarpedMapping m = MakeMapping();
    // 20 degrees of longitude on 50N: x is about 1.0 (inside); 35 degrees:
    // about 1.7 model units, beyond the half scan angle's 1.4 limit and its
    // part of the table, yet short of the horizon (2500 of 3090 km), where
    // a rolled scanner still sees it; 50 degrees (3570 km) lie beyond.
    float column = -1, line = -1;
    EXPECT_TRUE(m.ProjectPoint(kLon0 + 18, kLat0, true, column, line));
    EXPECT_TRUE(m.ProjectPoint(kLon0 + 35, kLat0, true, column, line));
    EXPECT_GT(column, 1560.0f);
    EXPECT_LT(column, 1636.0f) << "within the horizon's column";
    EXPECT_FALSE(m.ProjectPoint(kLon0 + 35, kLat0, true, column, line, false, false, false));
    EXPECT_GT(column, 1.4f) << "the column stays x3";
    EXPECT_LT(column, 2.0f);
    EXPECT_NE(line, -1.0f);
    line = -1;
    EXPECT_FALSE(m.ProjectPoint(kLon0 + 50, kLat0, true, column, line));
    EXPECT_TRUE(std::isnan(column)) << "beyond the horizon";
    EXPECT_TRUE(std::isnan(line));
    int c = -5, l = -5;
    EXPECT_FALSE(m.GeoToPixel(kLat0, kLon0 + 50, c, l));
    EXPECT_EQ(c, -5);
    // Without the table there is no limit.
    EXPECT_TRUE(m.ProjectPoint(kLon0 + 35, kLat0, false, column, line));
    // Bad input fails without a crash.
    EXPECT_FALSE(m.ProjectPoint(NAN, kLat0, true, column, line));
    EXPECT_FALSE(m.ProjectPoint(kLon0, INFINITY, false, column, line));
    EXPECT_FALSE(m.GeoToPixel(kLat0, 1e30f, c, l));
}

// Residual pairs dx = scale (dx0 + j) for sample column j, dy = dy0 + dyPerRow i
// for row i.
std::shared_ptr<TResidualArray>
Residuals(int rows, int columns, float dx0, float dy0, float scale = 1.0f, float dyPerRow = 10.0f) {
    auto r = std::make_shared<TResidualArray>(rows, columns);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j)
            r->At(i, j) = {scale * (dx0 + static_cast<float>(j)),
                           dy0 + dyPerRow * static_cast<float>(i)};
    return r;
}

struct ResidualCase {
    const char* why;
    int firstOffset; // first sample column relative to the point's rounded column
    int step;
    float dx; // expected residual added to the column
};
void PrintTo(const ResidualCase& c, std::ostream* out) {
    *out << test::CaseName(c.why);
}

class ResidualLookup : public testing::TestWithParam<ResidualCase> {};

TEST_P(ResidualLookup, InterpolatesAcrossSampleColumns) {
    const ResidualCase& rc = GetParam();
    TWarpedMapping m = MakeMapping(1.09f, 830.0f, 10);
    float c0 = 0, l0 = 0;
    // On the reference parallel 1.5 degrees east: the parallel bends north
    // of the great circle, about one line above the reference line.
    ASSERT_TRUE(m.ProjectPoint(kLon0 + 1.5f, kLat0, true, c0, l0));
    ASSERT_NEAR(l0, 9.0, 0.3);
    const int x = static_cast<int>(std::lrint(c0));
    // Residuals small enough that the point stays on its rounded column and
    // line, so that the lookup reads the samples of the case.
    m.SetResiduals(Residuals(20, 4, 0.25f, 0.0f, 0.01f, 0.01f), 20, 4, x + rc.firstOffset, rc.step);
    float c = 0, l = 0;
    ASSERT_TRUE(m.ProjectPoint(kLon0 + 1.5f, kLat0, true, c, l));
    EXPECT_NEAR(c - c0, 0.01 * rc.dx, 1e-4) << rc.why;
    EXPECT_NEAR(l - l0, 0.09, 1e-5) << rc.why << ": the row of the rounded line, 9";
}

// Regression: the residual was read at the position before correction, so
// that far from the middle of a long pass, where the residuals reach several
// lines, points took the residual of another line.
TEST(WarpedMapping, ResidualIsReadWhereThePointEndsUp) {
    TWarpedMapping m = MakeMapping(1.09f, 830.0f, 10);
    float c0 = 0, l0 = 0;
    ASSERT_TRUE(m.ProjectPoint(kLon0 + 1.5f, kLat0, true, c0, l0));
    ASSERT_NEAR(l0, 9.0, 0.3);
    // Rows 0 .. 11 move a point 3 lines down, rows 12 on 4 lines: a point
    // on line 9 ends on line 13, whose residual is 4.
    auto r = std::make_shared<TResidualArray>(20, 1);
    for (int i = 0; i < 20; ++i)
        r->At(i, 0) = {0.5f, i < 12 ? 3.0f : 4.0f};
    m.SetResiduals(r, 20, 1, 21, 30);
    float c = 0, l = 0;
    ASSERT_TRUE(m.ProjectPoint(kLon0 + 1.5f, kLat0, true, c, l));
    EXPECT_NEAR(l - l0, 4.0, 1e-4);
    EXPECT_NEAR(c - c0, 0.5, 1e-4);
}

INSTANTIATE_TEST_SUITE_P(
    Cases,
    ResidualLookup,
    testing::Values(ResidualCase{"at the first sample column: sample 0", 0, 30, 0.25f},
                    ResidualCase{"before the first sample column: sample 0", 5, 30, 0.25f},
                    ResidualCase{"on sample column 1", -30, 30, 1.25f},
                    ResidualCase{"a third of the way from 1 to 2", -40, 30, 1.25f + 1.0f / 3},
                    ResidualCase{"half way from 0 to 1", -10, 20, 0.75f},
                    ResidualCase{"at the last sample column: no interpolation", -90, 30, 3.25f},
                    ResidualCase{"beyond the last sample column", -200, 30, 3.25f}));

// Sample columns given one by one, closer together beyond the inner ones (as
// the edge samples beyond the 51 are): the residual between the two either
// side of the point's column, by its distance from each; without the whole
// swath only the inner samples serve (held beyond them); the interpolated
// read of the scan table takes the fine column offsets where they were
// measured.
struct UnevenCase {
    const char* why;
    std::vector<int> columns; // relative to the point's rounded column
    int firstInner, lastInner;
    bool wholeSwath, interpolate;
    float dx; // expected residual: samples' dx are 1, 2, 3, ...; fineDx 10 times
};
void PrintTo(const UnevenCase& c, std::ostream* out) {
    *out << test::CaseName(c.why);
}
class UnevenResiduals : public testing::TestWithParam<UnevenCase> {};

TEST_P(UnevenResiduals, BetweenTheSamplesEitherSide) {
    const UnevenCase& uc = GetParam();
    TWarpedMapping m = MakeMapping(1.09f, 830.0f, 10);
    float c0 = 0, l0 = 0;
    ASSERT_TRUE(m.ProjectPoint(kLon0 + 1.5f, kLat0, true, c0, l0, uc.interpolate));
    const int x = static_cast<int>(std::lrint(c0));
    const int n = static_cast<int>(uc.columns.size());
    auto r = std::make_shared<TResidualArray>(20, n);
    std::vector<int> columns;
    for (int j = 0; j < n; ++j) {
        columns.push_back(x + uc.columns[static_cast<std::size_t>(j)]);
        for (int i = 0; i < 20; ++i)
            r->At(i, j) = {0.001f * static_cast<float>(j + 1), 0.0f, 0.01f * static_cast<float>(j + 1)};
    }
    m.SetResiduals(r, 20, columns, uc.firstInner, uc.lastInner);
    float c = 0, l = 0;
    m.ProjectPoint(kLon0 + 1.5f, kLat0, true, c, l, uc.interpolate, false, uc.wholeSwath);
    EXPECT_NEAR(c - c0, 0.001 * uc.dx, 2e-5) << uc.why;
}

INSTANTIATE_TEST_SUITE_P(
    SampleColumns,
    UnevenResiduals,
    testing::Values(
        UnevenCase{"a quarter of the way across a 4-column gap", {-31, -1, 3, 9}, 0, 3, true, false, 2.25f},
        UnevenCase{"a sixth of the way across a 6-column gap", {-30, -24, -18, -1, 5}, 0, 4, true, false, 4.1666667f},
        UnevenCase{"on an edge sample", {-6, 0, 30}, 0, 2, true, false, 2.0f},
        UnevenCase{"between an inner and an edge sample, whole swath", {-60, -30, 4, 8}, 0, 1, true, false, 2.0f + 30.0f / 34.0f},
        UnevenCase{"beyond the inner samples, half scan angle's reach", {-60, -30, 4, 8}, 0, 1, false, false, 2.0f},
        UnevenCase{"the fine offsets for the interpolated read", {-6, 0, 30}, 0, 2, true, true, 20.0f},
        UnevenCase{"no fine offsets without the whole swath", {-6, 0, 30}, 0, 2, false, true, 2.0f}));

TEST(WarpedMapping, SampleColumnsThatDoNotIncreaseAreRefused) {
    TWarpedMapping m = MakeMapping();
    auto r = std::make_shared<TResidualArray>(4, 3);
    EXPECT_THROW(m.SetResiduals(r, 4, std::vector<int>{10, 10, 20}), std::invalid_argument);
    EXPECT_THROW(m.SetResiduals(r, 4, std::vector<int>{30, 20, 10}), std::invalid_argument);
    EXPECT_THROW(m.SetResiduals(r, 4, std::vector<int>{10, 20}), std::invalid_argument);
    EXPECT_THROW(m.SetResiduals(r, 4, std::vector<int>{10, 20, 30}, 2, 1), std::invalid_argument);
    EXPECT_NO_THROW(m.SetResiduals(r, 4, std::vector<int>{10, 20, 30}, 1, 1));
    EXPECT_TRUE(m.HasResiduals());
}

TEST(WarpedMapping, ResidualRowIsClampedAndReleasedBySetup) {
    TWarpedMapping m = MakeMapping(1.09f, 830.0f, 1);
    float c0 = 0, l0 = 0;
    // Far north of the reference point: line far above 0, clamped to row 0.
    ASSERT_TRUE(m.ProjectPoint(kLon0, kLat0 + 5, true, c0, l0));
    ASSERT_LT(l0, -100);
    m.SetResiduals(Residuals(3, 1, 2.0f, 0.0f), 3, 1, 21, 30);
    float c = 0, l = 0;
    ASSERT_TRUE(m.ProjectPoint(kLon0, kLat0 + 5, true, c, l));
    EXPECT_NEAR(c - c0, 2.0, 1e-4);
    EXPECT_NEAR(l - l0, 0.0, 1e-3);
    // Far south: clamped to the last row.
    ASSERT_TRUE(m.ProjectPoint(kLon0, kLat0 - 5, true, c, l));
    float c1 = 0, l1 = 0;
    m.SetResiduals(nullptr, 0, 0, 0, 0);
    ASSERT_TRUE(m.ProjectPoint(kLon0, kLat0 - 5, true, c1, l1));
    EXPECT_NEAR(l - l1, 20.0, 1e-3);
    // SetupScanner releases the residuals.
    m.SetResiduals(Residuals(3, 1, 2.0f, 0.0f), 3, 1, 21, 30);
    EXPECT_TRUE(m.HasResiduals());
    m.SetupScanner(kScannerTypeMeteor, 1, 0, 1.09f, 830, kLat0, kLon0);
    EXPECT_FALSE(m.HasResiduals());
    EXPECT_THROW(m.SetResiduals(Residuals(2, 1, 0, 0), 3, 1, 21, 30), std::invalid_argument);
}

TEST(WarpedMapping, GeoToPixelRoundsHalvesToEven) {
    TWarpedMapping m = MakeMapping(1.09f, 830.0f, 200);
    for (auto [dy, expected] : {std::pair{0.5f, 200}, {1.5f, 202}, {-0.5f, 200}, {2.5f, 202}}) {
        auto r = std::make_shared<TResidualArray>(1, 1);
        r->At(0, 0).dy = dy;
        m.SetResiduals(r, 1, 1, 0, 30);
        int c = 0, l = 0;
        ASSERT_TRUE(m.GeoToPixel(kLat0, kLon0, c, l));
        EXPECT_EQ(l, expected) << dy;
        EXPECT_EQ(c, 770);
    }
}

TDeFishMapping MakeDeFish(int line) {
    TDeFishMapping m;
    m.SetupScanner(kScannerTypeMeteor, line, 0.0f, 1.09f, 830.0f, kLat0, kLon0);
    return m;
}

TEST(DeFishMapping, ColumnPolynomialAndFlip) {
    TDeFishMapping m = MakeDeFish(200);
    int c = 0, l = 0;
    // The reference point lies on the track, model column 769.5, between
    // the scan table's entries either side of nadir (the nearest entry, as
    // the drawing once took it, is half a column off).
    float model = 0, line = 0;
    ASSERT_TRUE(m.ProjectPoint(kLon0, kLat0, true, model, line, true, true));
    EXPECT_NEAR(model, 769.5f, 1e-3f);
    // New mapping: k2 = 0, k1 = 1, k0 = 0.
    ASSERT_TRUE(m.GeoToPixel(kLat0, kLon0, c, l));
    EXPECT_LE(std::fabs(c - model), 0.5f);
    EXPECT_EQ(l, 200);
    m.SetColumnCorrection(false, 0.00001f, 1.007f, -35.0f);
    ASSERT_TRUE(m.GeoToPixel(kLat0, kLon0, c, l));
    EXPECT_EQ(c, 746) << "0.00001 x 769.5^2 + 1.007 x 769.5 - 35 = 745.84";
    // The fractional model column is rounded once, after the polynomial:
    // 769.5 + 0.8 = 770.3 (the nearest entry's 770 gave 771).
    m.SetColumnCorrection(false, 0, 1, 0.8f);
    ASSERT_TRUE(m.GeoToPixel(kLat0, kLon0, c, l));
    EXPECT_EQ(c, 770);
    // Halves to even in the polynomial's rounding.
    m.SetColumnCorrection(false, 0, 0, 100.5f);
    ASSERT_TRUE(m.GeoToPixel(kLat0, kLon0, c, l));
    EXPECT_EQ(c, 100);
    m.SetColumnCorrection(false, 0, 0, 101.5f);
    ASSERT_TRUE(m.GeoToPixel(kLat0, kLon0, c, l));
    EXPECT_EQ(c, 102);
    // A point at column 100, line 200, turned in (0, 0, 1567, 999).
    m.SetColumnCorrection(false, 0, 0, 100);
    m.SetFlip(true, 0, 0, 1567, 999);
    ASSERT_TRUE(m.GeoToPixel(kLat0, kLon0, c, l));
    EXPECT_EQ(c, 1467);
    EXPECT_EQ(l, 799);
    m.SetFlip(false, 0, 0, 1567, 999);
    ASSERT_TRUE(m.GeoToPixel(kLat0, kLon0, c, l));
    EXPECT_EQ(c, 100);
    EXPECT_EQ(l, 200);
}

struct CorrectionCase {
    const char* why;
    float k0;
    bool ok;
    int column; // expected column (table entry rounded, or the polynomial value)
};
void PrintTo(const CorrectionCase& c, std::ostream* out) {
    *out << test::CaseName(c.why);
}

class CorrectionTableBounds : public testing::TestWithParam<CorrectionCase> {};

TEST_P(CorrectionTableBounds, WithK1Of1_01) {
    const CorrectionCase& cc = GetParam();
    TDeFishMapping m = MakeDeFish(200);
    auto table = std::make_shared<TCorrectionArray>();
    for (std::size_t i = 0; i < table->size(); ++i)
        (*table)[i] = 2.0f * static_cast<float>(i) + 0.25f;
    m.SetCorrectionArray(table);
    // Model column 769.5 (the track): d = 0.00001 x 769.5^2 + 1.01 x 769.5 + k0 = 783.116 + k0.
    m.SetColumnCorrection(true, 0.00001f, 1.01f, cc.k0);
    int c = -9, l = -9;
    EXPECT_EQ(m.GeoToPixel(kLat0, kLon0, c, l), cc.ok) << cc.why;
    EXPECT_EQ(c, cc.column) << cc.why;
    EXPECT_EQ(l, 200) << cc.why;
    // With the flip the failure's outputs are turned as well.
    m.SetFlip(true, 0, 0, 2895, 999);
    EXPECT_EQ(m.GeoToPixel(kLat0, kLon0, c, l), cc.ok) << cc.why;
    EXPECT_EQ(c, 2895 - cc.column) << cc.why;
    EXPECT_EQ(l, 799) << cc.why;
}

INSTANTIATE_TEST_SUITE_P(
    Bounds,
    CorrectionTableBounds,
    testing::Values(CorrectionCase{"the overlay's coefficients", -35.0f, true, 1496},
                    CorrectionCase{"-0.38 rounds to entry 0", -783.5f, true, 0},
                    CorrectionCase{"-1.38 rounds to -1: outside", -784.5f, false, -1},
                    CorrectionCase{"1584.62 rounds to the last entry", 801.5f, true, 3170},
                    CorrectionCase{"1585.62 rounds to 1586: outside", 802.5f, false, 1586}));

TEST(DeFishMapping, CorrectionFlagWithoutTableUsesThePolynomial) {
    TDeFishMapping m = MakeDeFish(200);
    m.SetColumnCorrection(true, 0.00001f, 1.01f, -35.0f);
    int c = 0, l = 0;
    ASSERT_TRUE(m.GeoToPixel(kLat0, kLon0, c, l));
    // 0.00001 x 769.5^2 + 1.01 x 769.5 - 35 = 748.12 at the reference point's
    // model column (749 from the nearest scan table entry, 770).
    EXPECT_EQ(c, 748);
}

} // namespace
} // namespace kestrava
