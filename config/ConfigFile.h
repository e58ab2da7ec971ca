#pragma once
// A configuration file: the board's configuration lines as `tvex config get` prints them, one a
// line, each kind at most once. Reading checks every number against what the board can hold
// (its parser would wrap a value beyond 32 bits and its fields keep 16 bits), so that what is
// stored is what the file says. Pure: no port, no prompt, no widgets.

#include "config/BoardConfig.h"
#include "config/ConfigLines.h"

#include <string>

enum class ConfigFileStatus {
    Ok,
    CannotOpen,  // the file could not be opened
    TooLarge,    // more than kMaxConfigFileBytes
    BadLine,     // a line that is none of the kinds, has a number out of range, or repeats a kind
    NoMainLine,  // every configuration needs the main line
};

// Far beyond any real configuration (six lines of at most a few hundred bytes).
constexpr size_t kMaxConfigFileBytes = 64 * 1024;

struct ConfigFileResult {
    ConfigFileStatus Status = ConfigFileStatus::Ok;
    // Empty on success, else what is wrong, naming the file and for a bad line its number:
    // "<name>:<n>: not a valid configuration line: <line> (<problem>)".
    std::string Message;
    // By kind: the line as it stood (trailing carriage return and blanks removed), and its line
    // number in the file, 0 when the file has none of that kind.
    std::string Lines[CONFIG_LINE_COUNT];
    int LineNumber[CONFIG_LINE_COUNT] = {};

    bool Ok() const { return Status == ConfigFileStatus::Ok; }
    bool Has(int kind) const { return LineNumber[kind] != 0; }
};

// Reads the file at path; its messages name it by path.
ConfigFileResult ReadConfigFile(const std::string& path);
// Reads text as the content of a file called name.
ConfigFileResult ParseConfigFileText(const std::string& text, const std::string& name);

// Which kind line is (CONFIG_LINE_COUNT when none), and one line into config: "" when it is
// one of the kinds, every number fits its field and it parses, else what is wrong.
int ConfigFileLineKind(const std::string& line);
std::string ParseConfigFileLine(const std::string& line, CBoardConfig& config);

// Applies the lines of a file read without error over config, in the order of the kinds
// whatever the file's: the transmitter line clears the channel, so a channel line written
// above it would otherwise be lost. Kinds the file leaves out keep their settings.
void ApplyConfigFile(const ConfigFileResult& file, CBoardConfig& config);
