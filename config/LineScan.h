#pragma once
// A small, bounded reader for the board's text lines. It follows the rules of the C library's
// scanf for the few conversions the protocol uses ("%d", "%u", blanks and literal text) but
// never overflows: a number too large for 32 bits wraps modulo 2^32 as the board's own
// firmware and older readers take it.

#include <cstdint>

// Reads input by fmt; stores up to maxValues numbers (as their 32-bit patterns) in values and
// returns how many were converted, as scanf would (an input failure before the first
// conversion returns 0).
int ScanLine(const char* input, const char* fmt, int64_t* values, int maxValues);
