// SPDX-License-Identifier: GPL-3.0-or-later
#include "orbit/SgpMath.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace kestrava {

namespace {

// The field text of columns [start, start + length), cut at the line's end.
std::string FieldText(std::string_view line, int start, int length) {
    // A start below 1 would wrap to a huge value in the unsigned cast below, so it is refused
    // first, as is a length of zero or less.
    if (start < 1 || length <= 0) return {};
    const auto first = static_cast<std::size_t>(start - 1);
    // substr throws std::out_of_range for a position past the end. Testing here makes a column
    // beyond a short line an empty field instead, which the readers take as 0.
    if (first >= line.size()) return {};
    std::string text(line.substr(first, static_cast<std::size_t>(length)));
    // Leading blanks become harmless leading zeros, but a trailing blank counts as a digit: "12 "
    // reads as 120.
    BlanksToZeros(text);
    return text;
}

// A plain decimal real: optional sign, digits with at most one '.', at least
// one digit, optional exponent. No "inf", "nan", hex or blanks.
bool IsDecimalReal(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    bool digits = false;
    bool point = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            digits = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    // Rejects text with no digit before any exponent, such as "", "+" or ".".
    if (!digits) return false;
    if (i == text.size()) return true;
    if (text[i] != 'e' && text[i] != 'E') return false;
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    bool exponentDigits = false;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        exponentDigits = true;
    }
    // False for "1e" and "1e+", where the exponent mark has no digit after it.
    return exponentDigits;
}

} // namespace

std::string TwoDigitText(int n) {
    // The double remainder brings any n into 0 to 99, so both characters are digits: 107 gives
    // "07" and -7 gives "93".
    n = ((n % 100) + 100) % 100;
    return {static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10)};
}

std::string ThreeDigitText(int n) {
    n = ((n % 1000) + 1000) % 1000;
    return static_cast<char>('0' + n / 100) + TwoDigitText(n % 100);
}

void BlanksToZeros(std::string& s) {
    for (char& c : s)
        if (c == ' ') c = '0';
}

int FieldInteger(std::string_view line, int start, int length) {
    const std::string text = FieldText(line, start, length);
    if (text.empty()) return 0;
    std::string_view digits = text;
    // std::from_chars accepts a leading minus but not a plus, so the plus is taken off first.
    if (digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return 0;
    int value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Requires the whole field to be consumed: "12.5" stops at the point and gives 0, not 12.
    if (error != std::errc() || end != digits.data() + digits.size()) return 0;
    return value;
}

double FieldReal(std::string_view line, int start, int length) {
    std::string text = FieldText(line, start, length);
    if (text.empty()) text = "0";
    // std::from_chars would also accept "inf" and "nan"; this test keeps them out.
    if (!IsDecimalReal(text)) return 0;
    std::string_view number = text;
    if (number.front() == '+') number.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // Well-formed text can still lie outside the range of a double, as "1e999" does, and then
    // gives 0.
    if (error != std::errc() || end != number.data() + number.size()) return 0;
    return value;
}

bool FieldIsReal(std::string_view line, int start, int length) {
    std::string text = FieldText(line, start, length);
    // Same substitution as in FieldReal, so a field past the line's end passes as a real.
    if (text.empty()) text = "0";
    return IsDecimalReal(text);
}

double Power(double base, double exponent) {
    // Written as a negation so that NaN, which fails every comparison, throws as well.
    if (!(base > 0)) throw TMathError("Invalid argument in Function Power!");
    return std::exp(exponent * std::log(base));
}

double Modulus(double a, double b) {
    const double quotient = a / b;
    // Trunc into a 64-bit integer; beyond its range (or for NaN) the real
    // truncation gives the same value without undefined behaviour.
    double whole;
    // The limit lies just under 2^63 (about 9.223e18), so the cast cannot overflow.
    if (std::fabs(quotient) < 9.2e18)
        whole = static_cast<double>(static_cast<std::int64_t>(quotient));
    else
        whole = std::trunc(quotient);
    double result = a - whole * b;
    // Truncation leaves the remainder with the sign of a: for a = -1 and b = 2pi, whole is 0 and
    // the result -1 becomes 5.283.
    if (result < 0) result += b;
    return result;
}

double ModTwoPi(double a) {
    return Modulus(a, 6.283185307179586);
}

double AngleOf(double sinPart, double cosPart) {
    constexpr double kPi = 3.141592653589793;
    if (cosPart == 0) return sinPart > 0 ? kPi / 2 : 3 * kPi / 2;
    if (cosPart > 0) return std::atan(sinPart / cosPart);
    // atan covers only the right half-plane; adding pi moves the angle to the left one: (1, -1)
    // gives -pi/4 + pi = 3pi/4.
    return std::atan(sinPart / cosPart) + kPi;
}

void VectorMagnitude(TVector& v) {
    v.magnitude = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

TVector VectorAdd(const TVector& a, const TVector& b) {
    TVector c{a.x + b.x, a.y + b.y, a.z + b.z, 0};
    VectorMagnitude(c);
    return c;
}

TVector VectorScale(double k, const TVector& a) {
    // Scales the stored length, so a magnitude that is out of date in a stays out of date in the
    // result.
    return {k * a.x, k * a.y, k * a.z, std::fabs(k) * a.magnitude};
}

TVector VectorCross(const TVector& a, const TVector& b) {
    TVector c{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0};
    VectorMagnitude(c);
    return c;
}

void VectorNormalize(TVector& v) {
    // The stored magnitude must be current and nonzero. Afterwards the components have unit length
    // while magnitude still holds the old length.
    v.x /= v.magnitude;
    v.y /= v.magnitude;
    v.z /= v.magnitude;
}

} // namespace kestrava
