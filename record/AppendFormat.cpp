#include "record/AppendFormat.h"

#include <cstdarg>
#include <cstdio>

void AppendFormat(std::string& text, const char* format, ...)
{
    char piece[256];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(piece, sizeof piece, format, args);
    va_end(args);
    if (n < 0)
        return;
    if (static_cast<size_t>(n) < sizeof piece) {
        text.append(piece, static_cast<size_t>(n));
        return;
    }
    // Longer than the usual piece: format again into room of the right size.
    std::string big(static_cast<size_t>(n) + 1, '\0');
    va_start(args, format);
    std::vsnprintf(big.data(), big.size(), format, args);
    va_end(args);
    big.resize(static_cast<size_t>(n));
    text += big;
}
