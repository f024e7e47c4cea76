// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Least-squares polynomial fit and the Gauss-Jordan solver under it. All
// arithmetic is in double precision. Errors are EMathError with a message a
// user can quote.

#include <span>
#include <stdexcept>
#include <vector>

namespace kestrava {

// A failed numerical operation: bad counts, a singular system.
class EMathError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Fits y = c0 + c1 x + c2 x^2 + ... (nTerms coefficients, lowest power first)
// to the first nPoints entries of x and y by least squares. Writes
// coefficients[0 .. nTerms - 1] (later entries untouched) and the goodness of
// fit, 0 .. 1: sqrt(1 - SSE / D) with D = Syy - Sy^2 / nPoints, 1 when D is 0,
// 0 when SSE is not below D.
// Throws EMathError "PolyFit called with less than one term" (nTerms < 1,
// checked first), "PolyFit called with less than two points" (nPoints < 2),
// the singular errors of GaussJordan, and std::invalid_argument when a span is
// shorter than the counts.
void PolyFit(std::span<const double> x,
             std::span<const double> y,
             int nPoints,
             int nTerms,
             std::span<double> coefficients,
             double& correlation);

// Square matrix of order n, row-major: element (row, column) at row * n + column.
struct TSquareMatrix {
    explicit TSquareMatrix(int order)
        : n(order), values(static_cast<std::size_t>(order) * static_cast<std::size_t>(order)) {}
    double& operator()(int row, int column) { return values[Index(row, column)]; }
    double operator()(int row, int column) const { return values[Index(row, column)]; }

    int n;
    std::vector<double> values;

private:
    std::size_t Index(int row, int column) const {
        return static_cast<std::size_t>(row) * static_cast<std::size_t>(n) +
               static_cast<std::size_t>(column);
    }
};

// Solves a x = b by Gauss-Jordan elimination with full pivoting (first
// largest pivot wins a tie); a is replaced by its inverse and solution
// receives n values. singular is cleared on entry and set just before a
// singular error is thrown: EMathError "Error in GaussJordan2: matrix is
// singular" (a column chosen twice as pivot, seen in the search) or "Error in
// GaussJordan: matrix is singular" (a column never or twice chosen, seen at the
// end). A matrix without any non-zero entry to pivot on throws the first.
void GaussJordan(TSquareMatrix& a,
                 std::span<const double> b,
                 std::span<double> solution,
                 bool& singular);

} // namespace kestrava
