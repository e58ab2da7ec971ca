/*
 * Holds the one table of configuration line kinds, indexed by ConfigLineKind, and the accessors
 * that reach a row by kind. Each row pairs a query with its answer limits, a version window, and
 * parse, format and setting-used functions that forward to CBoardConfig. Every accessor except
 * ConfigLine checks the kind against the table first, and outside it answers false or an empty
 * string, so callers may loop over every kind without checks of their own.
 */
#include "config/ConfigLines.h"

namespace {
// True when at least one of the ExpansionIgniterCount slots holds a value other than NotSet; false
// when that count is zero.
bool AnyExpansionIgniter(const CBoardConfig& c)
{
    for (int k = 0; k < CBoardConfig::ExpansionIgniterCount; ++k)
        if (c.GetExpansionIgniter(k) != CBoardConfig::NotSet)
            return true;
    return false;
}

// Rows must stay in ConfigLineKind order, since a kind indexes this array directly. Versions count
// the release times 100, so the igniter row's 220 and 400 make Supported true for 2.2 up to 3.99.
// Its SettingUsed is false from 400 on, where the pyro row carries the expansion igniters, so no
// upgrade warning is given there.
const ConfigLineType kLines[CONFIG_LINE_COUNT] = {
    {"c?\r\n", 63, 59, INT_MIN, INT_MAX, "TVEX returned invalid configuration data",
     [](CBoardConfig& c, const char* line, bool all) { return c.ParseMain(line, all); },
     [](const CBoardConfig& c, char* buffer, size_t size) { return c.FormatMain(buffer, size); }, nullptr, nullptr},
    // From 4.0 the igniter line ("c pyro") carries the expansion igniters as well.
    {"c ign?\r\n", 103, 59, 220, 400, "TVEX returned invalid igniter configuration data.",
     [](CBoardConfig& c, const char* line, bool) { return c.ParseIgn(line); },
     [](const CBoardConfig& c, char* buffer, size_t size) { return c.FormatIgn(buffer, size); },
     [](const CBoardConfig& c, int version) { return version < 400 && AnyExpansionIgniter(c); },
     "The current TVEX firmware does not support the extra igniter settings.\r\nPlease upgrade to version 2.2 or "
     "later."},
    {"c gps?\r\n", 15, 15, 250, INT_MAX, "TVEX returned invalid GPS configuration data.",
     [](CBoardConfig& c, const char* line, bool) { return c.ParseGps(line); },
     [](const CBoardConfig& c, char* buffer, size_t size) { return c.FormatGps(buffer, size); },
     [](const CBoardConfig& c, int) { return c.GetGpsEnabled(); },
     "The current TVEX firmware does not support the GPS settings.\r\nPlease upgrade to version 3.0 or later."},
    {"c xmit?\r\n", 23, 23, 310, INT_MAX, "TVEX returned invalid transmitter configuration data.",
     [](CBoardConfig& c, const char* line, bool) { return c.ParseXmit(line); },
     [](const CBoardConfig& c, char* buffer, size_t size) { return c.FormatXmit(buffer, size); },
     [](const CBoardConfig& c, int) { return c.GetXmitEnabled(); },
     "The current TVEX firmware does not support the transmitter settings.\r\nPlease upgrade to version 3.1 or "
     "later."},
    // Before 3.1 there is no transmitter at all, so there is no channel to warn about.
    {"c chan?\r\n", 15, 15, 350, INT_MAX, "TVEX returned invalid transmitter channel data.",
     [](CBoardConfig& c, const char* line, bool) { return c.ParseChan(line); },
     [](const CBoardConfig& c, char* buffer, size_t size) { return c.FormatChan(buffer, size); },
     [](const CBoardConfig& c, int version) { return version >= 310 && c.GetXmitEnabled() && c.GetXmitChannel() != 0; },
     "The current TVEX firmware does not support the transmitter channel selection.\r\nPlease upgrade to version "
     "3.5 or later."},
    {"c pyro?\r\n", 239, 239, 400, INT_MAX, "TVEX returned invalid igniter data.",
     [](CBoardConfig& c, const char* line, bool) { return c.ParsePyro(line); },
     [](const CBoardConfig& c, char* buffer, size_t size) { return c.FormatPyro(buffer, size); },
     [](const CBoardConfig& c, int) { return c.GetIgniter(0).Mode != 0 || c.GetIgniter(1).Mode != 0; },
     "The current TVEX firmware does not support the igniter 3/4 configuration.\r\nPlease upgrade to version 4.0 or "
     "later."},
};

bool InTable(int kind)
{
    return kind >= 0 && kind < CONFIG_LINE_COUNT;
}
} // namespace

// There is no range check here: kind must already lie in 0 .. CONFIG_LINE_COUNT - 1.
const ConfigLineType& ConfigLine(int kind)
{
    return kLines[kind];
}

bool IsConfigLineSupported(int kind, int version)
{
    return InTable(kind) && kLines[kind].Supported(version);
}

const char* ConfigQuery(int kind)
{
    return InTable(kind) ? kLines[kind].Query : "";
}

std::string FormatConfigLine(const CBoardConfig& config, int kind)
{
    // An unknown kind and a Format that finds these 256 bytes too small both give an empty string,
    // so the result alone does not tell them apart.
    char line[256] = {};
    return InTable(kind) && kLines[kind].Format(config, line, sizeof line) ? std::string(line) : std::string();
}

bool ParseConfigLine(CBoardConfig& config, int kind, const char* line, bool all)
{
    // The && stops before kLines is indexed, so an unknown kind leaves config untouched.
    return InTable(kind) && kLines[kind].Parse(config, line, all);
}
