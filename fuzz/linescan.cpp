// Scans arbitrary text with each format the board protocol uses, and with an arbitrary format.
// The scanner must never store more numbers than it is allowed to, and where the C library's
// sscanf is well defined (every number short enough not to overflow 32 bits) both must agree on
// the count and on every value.
//
// Input: byte 0 picks the format (the last choice takes the format from the input: the text up
// to the first NUL is the format, the rest the line); the rest is the line.

#include "config/LineScan.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {
const char* const kFormats[] = {
    "c tvex %d %d %d %d %d %d %d %d %d %d %d",
    "c ign %d %d %d %d %d %d %d %d",
    "c gps %d",
    "c xmit %d %d %d",
    "c chan %d",
    "c pyro %d %u %d %u %d %u %d %u %d %u %d %u %d %u %d %u %d %u %d %u",
    "c cal %d %d %d %d",
    "%d.%d",
    " %u - %u ",
};
constexpr int kFormatCount = sizeof kFormats / sizeof kFormats[0];
constexpr int kMaxValues = 24;
constexpr int64_t kUntouched = 0x5A5A5A5A5A5A5A5ALL;

// Whether every run of digits is short enough that sscanf's conversion cannot overflow.
bool ShortNumbers(const std::string& text)
{
    int run = 0;
    for (char c : text) {
        run = std::isdigit(static_cast<unsigned char>(c)) ? run + 1 : 0;
        if (run > 9)
            return false;
    }
    return true;
}

int Conversions(const char* fmt)
{
    int n = 0;
    for (const char* p = fmt; *p; ++p)
        if (p[0] == '%' && (p[1] == 'd' || p[1] == 'u'))
            ++n, ++p;
    return n;
}

// sscanf with one argument a conversion; only formats of "%d", "%u", blanks and plain text.
int Reference(const std::string& line, const char* fmt, int64_t* values)
{
    int32_t v[kMaxValues] = {};
    int n = std::sscanf(line.c_str(), fmt, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9],
                        &v[10], &v[11], &v[12], &v[13], &v[14], &v[15], &v[16], &v[17], &v[18], &v[19], &v[20],
                        &v[21], &v[22], &v[23]);
    // sscanf gives EOF for an input failure before the first conversion; the scanner gives 0.
    if (n < 0)
        n = 0;
    int k = 0;
    for (const char* p = fmt; *p && k < n; ++p) {
        if (p[0] == '%' && (p[1] == 'd' || p[1] == 'u')) {
            values[k] = p[1] == 'u' ? static_cast<int64_t>(static_cast<uint32_t>(v[k])) : v[k];
            ++k, ++p;
        }
    }
    return n;
}

// A format the reference can take: only "%d", "%u", and text without '%'.
bool PlainFormat(const char* fmt)
{
    for (const char* p = fmt; *p; ++p) {
        if (*p != '%')
            continue;
        if (p[1] != 'd' && p[1] != 'u')
            return false;
        ++p;
    }
    return Conversions(fmt) <= kMaxValues;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const int choice = data[0] % (kFormatCount + 1);
    std::string format, line;
    const char* rest = reinterpret_cast<const char*>(data + 1);
    if (choice < kFormatCount) {
        format = kFormats[choice];
        line.assign(rest, size - 1);
    } else {
        const void* nul = std::memchr(rest, 0, size - 1);
        if (nul == nullptr)
            return 0;
        const size_t cut = static_cast<size_t>(static_cast<const char*>(nul) - rest);
        format.assign(rest, cut);
        line.assign(rest + cut + 1, size - 1 - cut - 1);
    }

    // Room for fewer values than the format converts: the rest must be counted, not stored.
    int64_t values[kMaxValues + 4];
    for (int64_t& v : values)
        v = kUntouched;
    const int allowed = static_cast<int>(data[0] >> 4) % (kMaxValues + 1);
    const int count = ScanLine(line.c_str(), format.c_str(), values, allowed);
    if (count < 0 || count > Conversions(format.c_str()))
        __builtin_trap();
    for (int i = allowed; i < kMaxValues + 4; ++i)
        if (values[i] != kUntouched)
            __builtin_trap();

    if (!PlainFormat(format.c_str()) || !ShortNumbers(line))
        return 0;
    int64_t all[kMaxValues + 4];
    const int scanned = ScanLine(line.c_str(), format.c_str(), all, kMaxValues);
    int64_t expected[kMaxValues] = {};
    const int referenceCount = Reference(line, format.c_str(), expected);
    if (scanned != referenceCount)
        __builtin_trap();
    for (int i = 0; i < scanned; ++i)
        if (all[i] != expected[i])
            __builtin_trap();
    return 0;
}
