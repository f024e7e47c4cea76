// SPDX-License-Identifier: GPL-3.0-or-later
// Least-squares polynomial fit and the Gauss-Jordan solver: worked fits, the
// correlation rules, the singular cases with their messages and flag.

#include "geo/CurveFit.h"

#include <array>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <vector>

namespace kestrava {
namespace {

using testing::HasSubstr;

std::string
MathErrorOf(const std::vector<double>& x, const std::vector<double>& y, int nPoints, int nTerms) {
    std::array<double, 8> c{};
    double r = 0;
    try {
        PolyFit(x, y, nPoints, nTerms, c, r);
    } catch (const EMathError& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(PolyFit, StraightLineWithThreeTerms) {
    const std::vector<double> x = {-2, -1, 0, 1, 2, 3.5};
    std::vector<double> y;
    for (double v : x)
        y.push_back(2 + 3 * v);
    std::array<double, 5> c = {9, 9, 9, 9, 9};
    double r = 0;
    PolyFit(x, y, static_cast<int>(x.size()), 3, c, r);
    EXPECT_NEAR(c[0], 2, 1e-12);
    EXPECT_NEAR(c[1], 3, 1e-12);
    EXPECT_NEAR(c[2], 0, 1e-12);
    EXPECT_EQ(c[3], 9) << "entries beyond nTerms are left as they were";
    EXPECT_NEAR(r, 1, 1e-9);
}

TEST(PolyFit, UsesOnlyTheFirstNPoints) {
    // The last point is far off the line; with nPoints = 3 it is not seen.
    const std::vector<double> x = {0, 1, 2, 3};
    const std::vector<double> y = {1, 3, 5, 100};
    std::array<double, 2> c{};
    double r = 0;
    PolyFit(x, y, 3, 2, c, r);
    EXPECT_NEAR(c[0], 1, 1e-12);
    EXPECT_NEAR(c[1], 2, 1e-12);
}

TEST(PolyFit, CubicThroughNoisyPoints) {
    // y = 0.5 - x + 0.25 x^2 + 0.125 x^3 plus a small alternating error.
    std::vector<double> x;
    std::vector<double> y;
    for (int i = 0; i < 51; ++i) {
        const double v = -1 + i * 0.04;
        x.push_back(v);
        y.push_back(0.5 - v + 0.25 * v * v + 0.125 * v * v * v + (i % 2 ? 1e-4 : -1e-4));
    }
    std::array<double, 4> c{};
    double r = 0;
    PolyFit(x, y, 51, 4, c, r);
    EXPECT_NEAR(c[0], 0.5, 1e-4);
    EXPECT_NEAR(c[1], -1, 1e-3);
    EXPECT_NEAR(c[2], 0.25, 1e-3);
    EXPECT_NEAR(c[3], 0.125, 1e-3);
    EXPECT_GT(r, 0.99999);
    EXPECT_LT(r, 1.0);
}

TEST(PolyFit, CorrelationRules) {
    std::array<double, 2> c{};
    double r = -1;
    // A constant fitted to (0, 1): SSE = 0.5 equals the spread D = 0.5, so the
    // correlation is 0.
    PolyFit(std::vector<double>{0, 1}, std::vector<double>{0, 1}, 2, 1, c, r);
    EXPECT_EQ(r, 0.0);
    // All Y equal: D = 0 and the correlation is sqrt(1 - 0) = 1.
    r = -1;
    PolyFit(std::vector<double>{0, 1, 2}, std::vector<double>{5, 5, 5}, 3, 2, c, r);
    EXPECT_EQ(r, 1.0);
}

TEST(PolyFit, BadCountsName) {
    const std::vector<double> one = {1};
    EXPECT_EQ(MathErrorOf(one, one, 1, 0), "PolyFit called with less than one term")
        << "the term check comes first";
    EXPECT_EQ(MathErrorOf(one, one, 1, 2), "PolyFit called with less than two points");
    std::array<double, 2> c{};
    double r = 0;
    EXPECT_THROW(PolyFit(one, one, 2, 2, c, r), std::invalid_argument)
        << "arrays shorter than nPoints";
}

TEST(PolyFit, SingularCases) {
    const std::vector<double> ones = {1, 1, 1, 1};
    const std::vector<double> y = {1, 2, 3, 4};
    // Two terms: the second stage finds no candidate, reuses column 0, and
    // the final check finds it.
    EXPECT_EQ(MathErrorOf(ones, y, 4, 2), "Error in GaussJordan: matrix is singular");
    // Three terms: the third stage's search meets the twice-used column.
    EXPECT_EQ(MathErrorOf(ones, y, 4, 3), "Error in GaussJordan2: matrix is singular");
}

TEST(GaussJordan, SingularFlagIsSet) {
    for (int order : {2, 3}) {
        TSquareMatrix a(order);
        for (double& v : a.values)
            v = 4; // normal matrix of four points at x = 1
        std::vector<double> b(static_cast<std::size_t>(order), 10.0);
        std::vector<double> s(static_cast<std::size_t>(order));
        bool singular = false;
        EXPECT_THROW(GaussJordan(a, b, s, singular), EMathError) << order;
        EXPECT_TRUE(singular) << order;
    }
    TSquareMatrix zero(2);
    std::vector<double> b(2, 1.0);
    std::vector<double> s(2);
    bool singular = false;
    try {
        GaussJordan(zero, b, s, singular);
        ADD_FAILURE() << "an all-zero matrix has no pivot";
    } catch (const EMathError& e) {
        EXPECT_THAT(e.what(), HasSubstr("GaussJordan2"));
    }
    EXPECT_TRUE(singular);
}

TEST(GaussJordan, SolvesAndInvertsWithPivoting) {
    // A zero on the diagonal forces row interchanges.
    const std::array<double, 9> m = {0, 2, 1, 1, 1, 1, 2, 1, 0};
    TSquareMatrix a(3);
    std::copy(m.begin(), m.end(), a.values.begin());
    const std::vector<double> b = {5, 4, 4}; // solution (1, 2, 1)
    std::vector<double> s(3);
    bool singular = true;
    GaussJordan(a, b, s, singular);
    EXPECT_FALSE(singular);
    EXPECT_NEAR(s[0], 1, 1e-12);
    EXPECT_NEAR(s[1], 2, 1e-12);
    EXPECT_NEAR(s[2], 1, 1e-12);
    // a now holds the inverse: m x a = identity.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double sum = 0;
            for (int k = 0; k < 3; ++k)
                sum += m[static_cast<std::size_t>(i * 3 + k)] * a(k, j);
            EXPECT_NEAR(sum, i == j ? 1 : 0, 1e-12) << i << "," << j;
        }
}

} // namespace
} // namespace kestrava
