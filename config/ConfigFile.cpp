#include "config/ConfigFile.h"

#include <cctype>
#include <fstream>
#include <sstream>
#include <vector>

namespace {
// The values a field of a line takes: a range, or (for the recovery codes) the codes the line
// format writes. The board's parser would wrap a value beyond 32 bits and its fields keep 16
// bits, so anything outside these would reach the board as another number than the file's.
struct FieldRange {
    long long Low, High;
    bool FlagCode = false;
};

std::vector<FieldRange> FieldRanges(int kind)
{
    constexpr FieldRange u16{0, 65535}, flag{0, 1};
    switch (kind) {
    case CONFIG_MAIN:
        // rate, channel mask, board parameter, main pressure, two timers, digital inputs,
        // break-wire, g-switch, smart code, timed code
        return {u16, {0, 255}, u16, u16, u16, u16, flag, {0, 2}, flag, {0, 7, true}, {0, 7, true}};
    case CONFIG_IGN:
        return std::vector<FieldRange>(8, u16);
    case CONFIG_GPS:
        return {flag};
    case CONFIG_XMIT:
        return {u16, u16, u16};
    case CONFIG_CHAN:
        return {{0, 7}};
    case CONFIG_PYRO: {
        // (mode, delay in ms) for each of the ten igniters: not used, lift-off, drogue, main.
        std::vector<FieldRange> pairs;
        for (int i = 0; i < CBoardConfig::IgniterCount; ++i) {
            pairs.push_back({0, 3});
            pairs.push_back({0, 4294967295LL});
        }
        return pairs;
    }
    default:
        return {};
    }
}

// Reads the numbers of line after its keyword, exactly: no wrapping, no text after them. ""
// when each is in its field's range, else what is wrong.
std::string CheckFileNumbers(const std::string& line, int kind)
{
    const std::vector<FieldRange> ranges = FieldRanges(kind);
    size_t p = kind == CONFIG_MAIN && line.rfind("c tvex ", 0) != 0 ? 2 : line.find(' ', 2);
    auto blank = [&](size_t at) { return at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r'); };
    for (size_t field = 0;; ++field) {
        while (blank(p))
            ++p;
        if (p >= line.size())
            return field == ranges.size() ? std::string() : "too few numbers";
        if (field == ranges.size())
            return "text after the last number";
        const size_t start = p;
        const bool negative = line[p] == '-';
        if (line[p] == '+' || line[p] == '-')
            ++p;
        if (p >= line.size() || !std::isdigit(static_cast<unsigned char>(line[p])))
            return "'" + line.substr(start, line.find(' ', start) - start) + "' is not a number";
        // Saturates far beyond any field, so that a long run of digits stays out of range.
        constexpr long long kHuge = 1000000000000000000LL;
        long long magnitude = 0;
        for (; p < line.size() && std::isdigit(static_cast<unsigned char>(line[p])); ++p)
            magnitude = magnitude < kHuge / 10 ? magnitude * 10 + (line[p] - '0') : kHuge;
        const long long value = negative ? -magnitude : magnitude;
        const FieldRange& range = ranges[field];
        const std::string text = line.substr(start, p - start);
        if (p < line.size() && !blank(p))
            return "'" + text + line.substr(p, line.find(' ', p) - p) + "' is not a number";
        if (range.FlagCode) {
            if (value != 0 && value != 1 && value != 3 && value != 7)
                return text + " is not a recovery code (0, 1, 3 or 7)";
        } else if (value < range.Low || value > range.High) {
            return text + " is outside " + std::to_string(range.Low) + ".." + std::to_string(range.High);
        }
    }
}

ConfigFileResult Failed(ConfigFileStatus status, std::string message)
{
    ConfigFileResult result;
    result.Status = status;
    result.Message = std::move(message);
    return result;
}
} // namespace

int ConfigFileLineKind(const std::string& line)
{
    auto starts = [&](const char* prefix) { return line.rfind(prefix, 0) == 0; };
    if (starts("c ign "))
        return CONFIG_IGN;
    if (starts("c gps "))
        return CONFIG_GPS;
    if (starts("c xmit "))
        return CONFIG_XMIT;
    if (starts("c chan "))
        return CONFIG_CHAN;
    if (starts("c pyro "))
        return CONFIG_PYRO;
    if (starts("c tvex ") || (line.size() > 2 && starts("c ") && std::isdigit(static_cast<unsigned char>(line[2]))))
        return CONFIG_MAIN;
    return CONFIG_LINE_COUNT;
}

std::string ParseConfigFileLine(const std::string& line, CBoardConfig& config)
{
    const int kind = ConfigFileLineKind(line);
    if (kind == CONFIG_LINE_COUNT)
        return "unknown line";
    if (std::string problem = CheckFileNumbers(line, kind); !problem.empty())
        return problem;
    return ConfigLine(kind).Parse(config, line.c_str(), false) ? std::string() : "the board would not take it";
}

ConfigFileResult ParseConfigFileText(const std::string& text, const std::string& name)
{
    if (text.size() > kMaxConfigFileBytes)
        return Failed(ConfigFileStatus::TooLarge, name + " is too large for a configuration");
    ConfigFileResult result;
    CBoardConfig scratch;
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        if (line.empty())
            continue;
        const std::string where = name + ":" + std::to_string(number) + ": not a valid configuration line: " + line;
        if (const std::string problem = ParseConfigFileLine(line, scratch); !problem.empty())
            return Failed(ConfigFileStatus::BadLine, where + " (" + problem + ")");
        // A second line of a kind, or an expansion igniter line beside the igniter line (both
        // set igniters 3 to 10), would silently overwrite what the file said first.
        const int kind = ConfigFileLineKind(line);
        const int other = kind == CONFIG_IGN ? CONFIG_PYRO : kind == CONFIG_PYRO ? CONFIG_IGN : kind;
        if (result.Has(kind) || result.Has(other)) {
            const bool same = result.Has(kind);
            return Failed(ConfigFileStatus::BadLine,
                          where + " (line " + std::to_string(result.LineNumber[same ? kind : other]) + " already sets "
                              + (same ? "the same values" : "the same igniters") + ")");
        }
        result.LineNumber[kind] = number;
        result.Lines[kind] = line;
    }
    if (!result.Has(CONFIG_MAIN))
        return Failed(ConfigFileStatus::NoMainLine, name + " has no main configuration line");
    return result;
}

ConfigFileResult ReadConfigFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return Failed(ConfigFileStatus::CannotOpen, "cannot open " + path);
    // One byte more than allowed tells a file that is too large without reading all of it.
    std::string text(kMaxConfigFileBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    return ParseConfigFileText(text, path);
}

void ApplyConfigFile(const ConfigFileResult& file, CBoardConfig& config)
{
    for (int kind = 0; kind < CONFIG_LINE_COUNT; ++kind)
        if (file.Has(kind))
            ParseConfigFileLine(file.Lines[kind], config);
}
