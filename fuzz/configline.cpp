// Parses arbitrary text as one configuration line of a chosen kind, the way lines from a board
// and from a configuration file are read. A line that parses must format to a line that parses
// again and formats the same: the board and the data file both keep the formatted form, so a
// setting that changed on its second trip would be stored differently from what was read.
//
// Input: byte 0 picks the line kind (modulo the kinds) and, by its high bit, whether the main
// line clears every setting first; the rest is the line (cut at the first NUL, as a C string).

#include "config/BoardConfig.h"
#include "config/ConfigExchange.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const int kind = (data[0] & 0x7F) % CONFIG_LINE_COUNT;
    const bool all = (data[0] & 0x80) != 0;
    const std::string line(reinterpret_cast<const char*>(data + 1), size - 1);

    CBoardConfig config;
    if (!ParseConfigLine(config, kind, line.c_str(), all))
        return 0;
    const std::string formatted = FormatConfigLine(config, kind);
    if (formatted.size() < 2 || formatted.compare(formatted.size() - 2, 2, "\r\n") != 0)
        __builtin_trap(); // every parsed configuration has a line to send

    CBoardConfig again = config;
    if (!ParseConfigLine(again, kind, formatted.c_str(), all))
        __builtin_trap(); // what we send we must read back
    if (FormatConfigLine(again, kind) != formatted)
        __builtin_trap(); // and it must not change on the way
    // The other kinds are untouched by reading this one again, except the igniter line when
    // the expansion igniters are read: both describe the same igniters, and a number of
    // seconds too large for a millisecond delay is kept wrapped, so its second reading is
    // another delay.
    for (int other = 0; other < CONFIG_LINE_COUNT; ++other) {
        const bool shared = kind == CONFIG_IGN && other == CONFIG_PYRO;
        if (other != kind && !shared && FormatConfigLine(again, other) != FormatConfigLine(config, other))
            __builtin_trap();
    }
    return 0;
}
