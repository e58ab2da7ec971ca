/*
 * Implements ScanLine by walking the format and the input side by side. A blank in the format
 * skips any run of blanks on both sides, %d and %u each read one number through ReadNumber, and
 * any other character must match the input exactly.
 */
#include "config/LineScan.h"

#include <cctype>

namespace {
bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Reads an optionally signed decimal number; the magnitude saturates so that a long run of
// digits costs nothing, and the result wraps to 32 bits like the C library's %d store.
bool ReadNumber(const char*& p, int64_t& out)
{
    const char* q = p;
    bool negative = false;
    if (*q == '+' || *q == '-') {
        negative = *q == '-';
        ++q;
    }
    if (!std::isdigit(static_cast<unsigned char>(*q)))
        return false;
    uint64_t magnitude = 0;
    while (std::isdigit(static_cast<unsigned char>(*q))) {
        // Once the magnitude reaches 2^60, further digits are skipped; below that, ten times it
        // plus nine still fits in 64 bits.
        if (magnitude < (uint64_t(1) << 60))
            magnitude = magnitude * 10 + static_cast<uint64_t>(*q - '0');
        ++q;
    }
    // Two's complement negation, then truncation to 32 bits: "-1" gives 0xFFFFFFFF, which reads
    // back as -1, and "4294967297" keeps only its low bits, 1.
    uint32_t bits = static_cast<uint32_t>(negative ? (~magnitude + 1) : magnitude);
    out = static_cast<int64_t>(static_cast<int32_t>(bits));
    p = q;
    return true;
}
} // namespace

int ScanLine(const char* input, const char* fmt, int64_t* values, int maxValues)
{
    const char* p = input;
    int count = 0;
    while (*fmt) {
        if (IsSpace(*fmt)) {
            while (IsSpace(*fmt))
                ++fmt;
            while (IsSpace(*p))
                ++p;
            continue;
        }
        if (*fmt == '%' && (fmt[1] == 'd' || fmt[1] == 'u')) {
            while (IsSpace(*p))
                ++p;
            int64_t v = 0;
            if (!ReadNumber(p, v))
                return count;
            // %u keeps the 32-bit pattern as unsigned, so "-1" is stored as 4294967295.
            if (fmt[1] == 'u')
                v = static_cast<int64_t>(static_cast<uint32_t>(v));
            // Numbers past maxValues are still counted but not stored.
            if (count < maxValues)
                values[count] = v;
            ++count;
            fmt += 2;
            continue;
        }
        if (*p != *fmt)
            return count;
        ++p;
        ++fmt;
    }
    return count;
}
