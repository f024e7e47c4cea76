// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small numeric helpers of the orbit code: fixed-column text fields, angle and
// modulus helpers, and three-dimensional vectors that carry their own length.
// Angles are radians unless a name says degrees.

#include <cmath>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kestrava {

// The math error: Power of a base that is zero or negative. The satellite list
// drops a set that raises it; the orbit of a pass lets it through.
class TMathError : public std::domain_error {
public:
    using std::domain_error::domain_error;
};

// A vector: x, y, z and its magnitude. Operations that make a vector fill in
// the magnitude; operations that read one trust the stored magnitude.
struct TVector {
    double x = 0;
    double y = 0;
    double z = 0;
    double magnitude = 0;
};

// --- Text fields (columns 1-based, as in the element format) ---------------

// Two characters '0' + n / 10 and '0' + n % 10, for 0 <= n <= 99.
std::string TwoDigitText(int n);
// The hundreds digit followed by TwoDigitText(n % 100), for 0 <= n <= 999.
std::string ThreeDigitText(int n);
// Replaces every blank of s by '0' (leading, embedded and trailing).
void BlanksToZeros(std::string& s);
// The substring of line from column start (1-based) of the given length (cut
// at the line's end), blanks turned into zeros, as a signed decimal integer;
// 0 when it does not convert (also on overflow of 32 bits).
int FieldInteger(std::string_view line, int start, int length);
// The same substring, blanks turned into zeros, "0" when empty, as a decimal
// real with '.' as the decimal point whatever the locale; 0 when it does not
// convert. So " .0001234" reads 0.0001234 and "-.0001234" reads -0.0001234.
double FieldReal(std::string_view line, int start, int length);
// Whether that substring, blanks turned into zeros ("0" when empty), is a
// decimal real that FieldReal reads as it stands (not the 0 of a failure).
bool FieldIsReal(std::string_view line, int start, int length);

// --- Scalars and angles -----------------------------------------------------

inline double Cube(double x) {
    return x * x * x;
}
// exp(exponent * ln(base)) for base > 0; throws TMathError
// "Invalid argument in Function Power!" for base <= 0 (and for NaN).
double Power(double base, double exponent);
inline double Radians(double degrees) {
    return degrees * 3.141592653589793 / 180.0;
}
// a - Trunc(a / b) * b, plus b when that is negative: in [0, b) for b > 0.
// Trunc is toward zero into a 64-bit integer.
double Modulus(double a, double b);
double ModTwoPi(double a);
// The angle whose sine and cosine are proportional to the arguments, in
// [-pi/2, 3pi/2): cosPart = 0 gives pi/2 when sinPart > 0, else 3pi/2 (also
// for 0, 0); cosPart > 0 gives atan(s/c); cosPart < 0 gives atan(s/c) + pi.
double AngleOf(double sinPart, double cosPart);
// std::remainder(a, 360.0), the same value bit for bit (a - 360 n, n the
// nearest integer to a / 360, ties to even; NaN for NaN and infinities),
// without the library call: for the longitudes of a whole pass's grid.
inline double Remainder360(double a) {
    if (!(std::fabs(a) < 1.0e15)) return std::remainder(a, 360.0);
    // The quotient rounded is the nearest integer or one off it; a - 360 n
    // is then exact (the remainder is representable), and one step mends it.
    constexpr double kShift = 6755399441055744.0; // 1.5 x 2^52: adding it rounds to an integer
    double n = (a / 360.0 + kShift) - kShift;
    double r = a - n * 360.0;
    if (r > 180.0 || (r == 180.0 && std::fmod(n, 2.0) != 0.0)) {
        n += 1.0;
        r = a - n * 360.0;
    } else if (r < -180.0 || (r == -180.0 && std::fmod(n, 2.0) != 0.0)) {
        n -= 1.0;
        r = a - n * 360.0;
    }
    // A zero remainder has the sign of a.
    return r == 0.0 ? std::copysign(0.0, a) : r;
}

// --- Vectors ----------------------------------------------------------------

// Sets v.magnitude = sqrt(x^2 + y^2 + z^2).
void VectorMagnitude(TVector& v);
// a + b component-wise, with its magnitude.
TVector VectorAdd(const TVector& a, const TVector& b);
// k a component-wise; magnitude |k| a.magnitude (no square root).
TVector VectorScale(double k, const TVector& a);
// a x b (right-handed), with its magnitude.
TVector VectorCross(const TVector& a, const TVector& b);
// Divides x, y, z by the stored magnitude, which is left as it was.
void VectorNormalize(TVector& v);
// a . b
inline double VectorDot(const TVector& a, const TVector& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

} // namespace kestrava
