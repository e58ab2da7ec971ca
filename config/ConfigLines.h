#pragma once
// The board's configuration lines, one row per kind: how each is asked for, how much its answer
// and its read-back may hold, which firmware knows it, how it is parsed and written, and what
// is said when the board's answer does not parse. Getting, storing, reading back and the
// download's start sequence all go through this table, so a new line kind is one new row.

#include "config/BoardConfig.h"

#include <climits>
#include <cstddef>
#include <string>

// In the order the lines are asked for, sent and applied: the transmitter line clears the
// channel, so the channel line must come after it.
enum ConfigLineKind { CONFIG_MAIN, CONFIG_IGN, CONFIG_GPS, CONFIG_XMIT, CONFIG_CHAN, CONFIG_PYRO, CONFIG_LINE_COUNT };

// How long a board may take to answer a configuration query.
constexpr unsigned long kConfigAnswerMs = 100;

struct ConfigLineType {
    // "c?\r\n" to "c pyro?\r\n".
    const char* Query;
    // What an answer may bring when the configuration is read, and when a store is verified.
    size_t AnswerBytes;
    size_t ReadBackBytes;
    // The board knows the line when FirstVersion <= version < EndVersion.
    int FirstVersion;
    int EndVersion;
    // Said (title "TVEX", or "Comm error" in the download) when the board's answer does not
    // parse.
    const char* InvalidText;
    // All as ParseMain takes it; the other kinds ignore it.
    bool (*Parse)(CBoardConfig& config, const char* line, bool all);
    // One "\r\n"-terminated line; false when the buffer is too small.
    bool (*Format)(const CBoardConfig& config, char* buffer, size_t size);
    // For a firmware without the line: whether config uses what the line would carry, and the
    // warning a store gives then. Null for the main line, which every firmware knows.
    bool (*SettingUsed)(const CBoardConfig& config, int version);
    const char* UpgradeText;

    bool Supported(int version) const { return version >= FirstVersion && version < EndVersion; }
};

// The row of kind (0 .. CONFIG_LINE_COUNT - 1).
const ConfigLineType& ConfigLine(int kind);

// Whether a board with this firmware knows the line (main always; expansion igniters from
// 2.2 up to 3.x; GPS from 2.5; transmitter from 3.1; channel from 3.5; igniters 3/4 from 4.0).
// False for a kind outside the table.
bool IsConfigLineSupported(int kind, int version);
// The query of a line, "c?\r\n" to "c pyro?\r\n"; "" for a kind outside the table.
const char* ConfigQuery(int kind);
// The line as it is sent to the board, "\r\n" included; "" for a kind outside the table.
std::string FormatConfigLine(const CBoardConfig& config, int kind);
// Parses line as the configuration line of that kind into config; all as ParseMain takes it.
// False for a kind outside the table.
bool ParseConfigLine(CBoardConfig& config, int kind, const char* line, bool all);
