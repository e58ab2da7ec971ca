#pragma once
// printf's %*d, %0*X and %*.*f for the text exports, written straight into a buffer. They give
// exactly the bytes printf gives (the exports are compared byte for byte); the fixed-point form
// hands values that sit too close to a rounding tie, or are too large, to snprintf itself.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace fastfmt {

// Writes the decimal digits of v right-aligned ending just before end; returns the first one.
inline char* DigitsBackwards(char* end, uint64_t v)
{
    do {
        *--end = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    return end;
}

// Copies [first, last) to out, right-aligned in width with spaces; returns the end.
inline char* PadCopy(char* out, const char* first, const char* last, int width)
{
    const long n = last - first;
    for (long i = n; i < width; ++i)
        *out++ = ' ';
    std::memcpy(out, first, static_cast<size_t>(n));
    return out + n;
}

// printf("%*d", width, v)
inline char* Int(char* out, long long v, int width)
{
    char tmp[24];
    char* end = tmp + sizeof tmp;
    const uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    char* first = DigitsBackwards(end, magnitude);
    if (v < 0)
        *--first = '-';
    return PadCopy(out, first, end, width);
}

// printf("%0*X", width, v)
inline char* Hex(char* out, unsigned v, int width)
{
    static const char kDigits[] = "0123456789ABCDEF";
    char tmp[16];
    char* end = tmp + sizeof tmp;
    char* first = end;
    do {
        *--first = kDigits[v & 15];
        v >>= 4;
    } while (v != 0);
    for (long n = end - first; n < width; ++n)
        *out++ = '0';
    std::memcpy(out, first, static_cast<size_t>(end - first));
    return out + (end - first);
}

// The longest text Fixed writes: the largest double has 309 digits before the point.
constexpr size_t kMaxFixed = 400;

inline char* Printf(char* out, double v, int width, int precision)
{
    char tmp[kMaxFixed + 64];
    const int n = std::snprintf(tmp, sizeof tmp, "%*.*f", width < 64 ? width : 64, precision, v);
    const size_t length = n > 0 ? std::min(static_cast<size_t>(n), kMaxFixed) : 0;
    std::memcpy(out, tmp, length);
    return out + length;
}

// printf("%*.*f", width, precision, v) for precision 0..6 and width below 64. Needs room for
// kMaxFixed bytes at out.
inline char* Fixed(char* out, double v, int width, int precision)
{
    static const double kScale[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
    static const uint64_t kIntScale[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
    const double x = std::fabs(v) * kScale[precision];
    // The product is the exact value rounded once, so it rounds the same way as long as it is
    // not within a few units in its last place of a tie; printf decides the rest.
    const double whole = std::floor(x);
    const double fraction = x - whole;
    if (!(x < 1e15) || std::fabs(fraction - 0.5) <= x * 4e-16 + 1e-300)
        return Printf(out, v, width, precision);
    const uint64_t r = static_cast<uint64_t>(whole) + (fraction > 0.5 ? 1 : 0);
    char tmp[40];
    char* end = tmp + sizeof tmp;
    char* first = end;
    if (precision > 0) {
        uint64_t frac = r % kIntScale[precision];
        for (int i = 0; i < precision; ++i) {
            *--first = static_cast<char>('0' + frac % 10);
            frac /= 10;
        }
        *--first = '.';
    }
    first = DigitsBackwards(first, r / kIntScale[precision]);
    if (std::signbit(v))
        *--first = '-';
    return PadCopy(out, first, end, width);
}

} // namespace fastfmt
