/*
 * Checks the fastfmt formatters against snprintf, which serves as the reference: Fixed against
 * "%*.*f", Int against "%*lld" and Hex against "%04X". The two helpers format one value both ways
 * and hand back strings, so a mismatch prints both texts side by side.
 */
#include "record/FastFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>

namespace {
std::string Printf(const char* format, double v, int width, int precision)
{
    char text[512];
    // The "*" in the format takes width and then precision as int arguments, and both must come
    // before the value.
    std::snprintf(text, sizeof text, format, width, precision, v);
    return text;
}

std::string Fast(double v, int width, int precision)
{
    char text[fastfmt::kMaxFixed];
    // Fixed returns one past its last character, which gives the string its length, so the buffer
    // is never read as a terminated string.
    char* end = fastfmt::Fixed(text, v, width, precision);
    return std::string(text, end);
}
} // namespace

TEST(FastFormat, FixedMatchesPrintfOnHardValues)
{
    // The values sit on or near rounding ties (0.125, 2.675, 0.0005), include negative zero, tiny
    // and huge magnitudes beyond 1e15, NaN and both infinities.
    const double values[] = {0.0, -0.0, 0.5, 1.5, 2.5, -2.5, 0.125, 0.375, -0.0004, 0.0005, 0.0015, 1e-300,
                             -1e-300, 0.05, 0.15, 0.25, 0.35, 1.0 / 3, 2.675, 1e14 + 0.5, 9.999999e14, 1e15, 1e20,
                             -1e300, 312.5 / 1000, 64 * 5.0 / 1024, NAN, INFINITY, -INFINITY, -1.9999999999};
    for (double v : values)
        for (int precision : {0, 1, 3})
            for (int width : {0, 7, 9})
                EXPECT_EQ(Fast(v, width, precision), Printf("%*.*f", v, width, precision))
                    << v << " w" << width << " p" << precision;
}

TEST(FastFormat, FixedMatchesPrintfOnRandomValuesAndSampleTimes)
{
    // A fixed seed makes any failure repeat on every run.
    std::mt19937_64 random(42);
    std::uniform_real_distribution<double> wide(-1e6, 1e6);
    std::uniform_int_distribution<int> exponent(-12, 14);
    for (int i = 0; i < 200000; ++i) {
        // Odd i draws from ±1e6, while even i scales a value in [-1, 1) by 2 to the power 3e with
        // e in -12..14, which covers 2^-36 up to 2^42.
        const double v = i % 2 ? wide(random) : std::ldexp(wide(random) / 1e6, exponent(random) * 3);
        const int precision = i % 3 == 0 ? 1 : 3;
        // ASSERT stops at the first mismatch, so a broken formatter reports one case and not
        // thousands.
        ASSERT_EQ(Fast(v, 8, precision), Printf("%*.*f", v, 8, precision)) << v;
    }
    // Times as the exports build them: whole seconds plus 1/R steps.
    for (int rate : {1, 3, 7, 50, 100, 128, 333, 500}) {
        for (int s = -3; s < 40; ++s) {
            double t = s;
            // Adding 1/rate again and again lets the rounding error build up through each second,
            // so times land just beside a .xxx5 tie, as they do in the exports.
            for (int k = 0; k < rate; ++k, t += 1.0 / rate)
                ASSERT_EQ(Fast(t, 7, 3), Printf("%*.*f", t, 7, 3)) << rate << " " << s << " " << k;
        }
    }
}

TEST(FastFormat, IntegersAndHex)
{
    for (long long v : {0LL, 7LL, -7LL, 1023LL, 65535LL, -2147483648LL, 2147483647LL, 123456789012LL}) {
        char text[64], expected[64];
        char* end = fastfmt::Int(text, v, 9);
        std::snprintf(expected, sizeof expected, "%9lld", v);
        EXPECT_EQ(std::string(text, end), expected);
        // A width of 4 is narrower than values like 123456789012, so the number must overflow the
        // width rather than be cut.
        end = fastfmt::Int(text, v, 4);
        std::snprintf(expected, sizeof expected, "%4lld", v);
        EXPECT_EQ(std::string(text, end), expected);
    }
    for (unsigned v : {0u, 0x10u, 0xFFu, 0xFFFFu, 0x8010u}) {
        char text[64], expected[64];
        char* end = fastfmt::Hex(text, v, 4);
        std::snprintf(expected, sizeof expected, "%04X", v);
        EXPECT_EQ(std::string(text, end), expected);
    }
}
