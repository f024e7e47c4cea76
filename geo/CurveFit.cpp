// SPDX-License-Identifier: GPL-3.0-or-later
#include "geo/CurveFit.h"

#include <cmath>
#include <utility>

namespace kestrava {

namespace {

// What one elimination stage chose: pivot row and column; and per column how
// often it was a pivot, -1 for never (0 after one use).
struct TGaussJordanWork {
    TSquareMatrix& a;
    std::vector<double>& rhs; // the one right-hand side in use
    std::vector<int> pivotRow;
    std::vector<int> pivotColumn;
    std::vector<int> usage;
    bool& singular;
};

[[noreturn]] void Singular(bool& flag, const char* message) {
    flag = true;
    throw EMathError(message);
}

// Turns the matrix into its inverse in place while the right-hand side becomes the solution. Each
// stage takes the largest entry left in unused rows and columns, brings it to the diagonal by a
// row swap, scales its row and clears its column elsewhere. The inverse's columns come out in
// swapped order, which GaussJordan puts right from pivotRow and pivotColumn.
void GaussJordan2(TGaussJordanWork& w) {
    const int n = w.a.n;
    TSquareMatrix& a = w.a;
    // Kept across stages: a stage that finds no candidate pivots where the
    // previous one did.
    int row = -1;
    int column = -1;
    for (int stage = 0; stage < n; ++stage) {
        double largest = 0.0;
        for (int j = 0; j < n; ++j) {
            // The row swap puts each pivot on the diagonal, so the count kept for a column also
            // tells whether the row of the same number is used.
            if (w.usage[static_cast<std::size_t>(j)] == 0) continue;
            for (int k = 0; k < n; ++k) {
                const int count = w.usage[static_cast<std::size_t>(k)];
                if (count > 0) Singular(w.singular, "Error in GaussJordan2: matrix is singular");
                if (count < 0 && std::fabs(a(j, k)) > largest) {
                    largest = std::fabs(a(j, k));
                    row = j;
                    column = k;
                }
            }
        }
        // Nothing ever to pivot on: an all-zero matrix.
        if (column < 0) Singular(w.singular, "Error in GaussJordan2: matrix is singular");

        // A stage without a candidate arrives with the old column and raises its count to 1. The
        // next search throws on that, or GaussJordan's closing check after the last stage. With
        // both rows (1, 1), stage 0 leaves 0 at (1, 1), so stage 1 takes column 0 again and the
        // closing check throws.
        ++w.usage[static_cast<std::size_t>(column)];
        w.pivotRow[static_cast<std::size_t>(stage)] = row;
        w.pivotColumn[static_cast<std::size_t>(stage)] = column;
        if (row != column) {
            for (int k = 0; k < n; ++k)
                std::swap(a(row, k), a(column, k));
            std::swap(w.rhs[static_cast<std::size_t>(row)],
                      w.rhs[static_cast<std::size_t>(column)]);
        }

        const int c = column;
        const double p = a(c, c);
        // Storing 1 before the division leaves 1/p here, the inverse's own entry: a pivot of 4
        // becomes 0.25. The zero stored at (j, c) below works the same way and ends as -d/p.
        a(c, c) = 1.0;
        for (int k = 0; k < n; ++k)
            a(c, k) /= p;
        w.rhs[static_cast<std::size_t>(c)] /= p;

        for (int j = 0; j < n; ++j) {
            if (j == c) continue;
            const double d = a(j, c);
            a(j, c) = 0.0;
            for (int k = 0; k < n; ++k)
                a(j, k) -= d * a(c, k);
            w.rhs[static_cast<std::size_t>(j)] -= d * w.rhs[static_cast<std::size_t>(c)];
        }
    }
}

} // namespace

void GaussJordan(TSquareMatrix& a,
                 std::span<const double> b,
                 std::span<double> solution,
                 bool& singular) {
    singular = false;
    const int n = a.n;
    const auto size = static_cast<std::size_t>(n);
    if (n < 0 || b.size() < size || solution.size() < size)
        throw std::invalid_argument("GaussJordan: vectors shorter than the matrix order");

    // The elimination overwrites its right-hand side, so it works on a copy and b stays as it was.
    std::vector<double> rhs(b.begin(), b.begin() + n);
    TGaussJordanWork work{a,
                          rhs,
                          std::vector<int>(size),
                          std::vector<int>(size),
                          std::vector<int>(size, -1),
                          singular};
    GaussJordan2(work);

    // Swaps are undone last one first. For rows (0, 2) and (4, 0), stage 0 pivots on the 4 at row
    // 1, column 0; swapping columns 1 and 0 here turns (0.25, 0), (0, 0.5) into the inverse (0,
    // 0.25), (0.5, 0). The solution needs no such step.
    for (int stage = n - 1; stage >= 0; --stage) {
        const int r = work.pivotRow[static_cast<std::size_t>(stage)];
        const int c = work.pivotColumn[static_cast<std::size_t>(stage)];
        if (r == c) continue;
        for (int k = 0; k < n; ++k)
            std::swap(a(k, r), a(k, c));
    }
    for (const int count : work.usage)
        if (count != 0) Singular(singular, "Error in GaussJordan: matrix is singular");

    for (std::size_t i = 0; i < size; ++i)
        solution[i] = rhs[i];
}

void PolyFit(std::span<const double> x,
             std::span<const double> y,
             int nPoints,
             int nTerms,
             std::span<double> coefficients,
             double& correlation) {
    if (nTerms < 1) throw EMathError("PolyFit called with less than one term");
    if (nPoints < 2) throw EMathError("PolyFit called with less than two points");
    const auto points = static_cast<std::size_t>(nPoints);
    const auto terms = static_cast<std::size_t>(nTerms);
    if (x.size() < points || y.size() < points || coefficients.size() < terms)
        throw std::invalid_argument("PolyFit: arrays shorter than the counts");

    // Design matrix: powers of x, row by row.
    std::vector<double> m(points * terms);
    for (std::size_t i = 0; i < points; ++i) {
        double* row = &m[i * terms];
        row[0] = 1.0;
        for (std::size_t j = 1; j < terms; ++j)
            row[j] = row[j - 1] * x[i];
    }

    // The normal equations: a is the transposed design matrix times itself, b the transposed
    // design matrix times y. As a is symmetric, one half is summed and mirrored.
    TSquareMatrix a(nTerms);
    std::vector<double> b(terms);
    for (std::size_t i = 0; i < terms; ++i) {
        for (std::size_t k = 0; k <= i; ++k) {
            double sum = 0.0;
            for (std::size_t l = 0; l < points; ++l)
                sum += m[l * terms + i] * m[l * terms + k];
            a(static_cast<int>(i), static_cast<int>(k)) = sum;
            a(static_cast<int>(k), static_cast<int>(i)) = sum;
        }
        double sum = 0.0;
        for (std::size_t l = 0; l < points; ++l)
            sum += y[l] * m[l * terms + i];
        b[i] = sum;
    }

    std::vector<double> c(terms);
    bool singular = false;
    // Leaves the inverse in a, which is not used again. A throw here leaves coefficients and
    // correlation untouched.
    GaussJordan(a, b, c, singular);

    double sse = 0.0;
    double sy = 0.0;
    double syy = 0.0;
    for (std::size_t i = 0; i < points; ++i) {
        double f = 0.0;
        for (std::size_t j = 0; j < terms; ++j)
            f += c[j] * m[i * terms + j];
        sse += (f - y[i]) * (f - y[i]);
        sy += y[i];
        syy += y[i] * y[i];
    }
    // For y of 1, 2, 3, syy is 14 and sy * sy / 3 is 12, so d is 2; an sse of 0.5 then gives r =
    // 0.25 and a correlation of about 0.866.
    const double d = syy - sy * sy / nPoints;
    const double r = d != 0.0 ? sse / d : d;
    correlation = r >= 1.0 ? 0.0 : std::sqrt(1.0 - r);
    for (std::size_t j = 0; j < terms; ++j)
        coefficients[j] = c[j];
}

} // namespace kestrava
