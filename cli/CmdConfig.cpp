// tvex config get --port PORT: the board's configuration lines on stdout.
// tvex config store --port PORT [--yes] [--model kappa|zeta] FILE: stores the lines of FILE
// (as `config get` prints them) with the checks of the configuration dialog.

#include "cli/CliBoard.h"
#include "cli/Command.h"
#include "config/CalibrationFile.h"
#include "config/ConfigChecks.h"
#include "config/ConfigExchange.h"
#include "link/BoardSession.h"
#include "record/Prompt.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {
constexpr std::streamsize kMaxFileBytes = 64 * 1024;

std::string FirstLine(const std::string& text)
{
    return text.substr(0, text.find_first_of("\r\n"));
}

int Get(std::vector<std::string>& args)
{
    CConsolePrompt prompt(false);
    std::unique_ptr<CBoardPort> port;
    int version = 0;
    if (const int status = CliOpenBoardFromArguments(args, "config get", prompt, port, version))
        return status;
    const ConfigAnswers answers = QueryConfiguration(*port, version);
    CBoardConfig config;
    if (const EngineResult read = ParseConfigAnswers(answers, config, prompt, true); !read)
        return CliExitStatus(read.Status());
    for (int kind = 0; kind < CONFIG_LINE_COUNT; ++kind)
        if (answers.Asked[kind])
            std::printf("%s\n", FirstLine(answers.Text[kind]).c_str());
    return std::fflush(stdout) == 0 ? 0 : 1;
}

// Which of the six lines line is; CONFIG_LINE_COUNT when none.
int FileLineKind(const std::string& line)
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

// One line of a configuration file into config; "" when it is one of the six lines, every
// number fits its field and it parses, else what is wrong.
std::string ParseFileLine(const std::string& line, CBoardConfig& config)
{
    const int kind = FileLineKind(line);
    if (kind == CONFIG_LINE_COUNT)
        return "unknown line";
    if (std::string problem = CheckFileNumbers(line, kind); !problem.empty())
        return problem;
    return ParseConfigLine(config, kind, line.c_str(), false) ? std::string() : "the board would not take it";
}

int Store(std::vector<std::string>& args)
{
    std::string portText, modelText;
    if (!CliTakeOption(args, "--port", portText))
        return CliUsageError("config store needs --port PORT");
    const bool yes = CliHasFlag(args, "--yes");
    const bool modelGiven = CliTakeOption(args, "--model", modelText);
    if (modelGiven && modelText != "kappa" && modelText != "zeta")
        return CliUsageError("--model is kappa or zeta");
    if (args.size() != 1)
        return CliUsageError(args.empty() ? "config store needs FILE" : "unexpected argument '" + args[1] + "'");
    const std::string path = args[0];

    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "tvex: cannot open %s\n", path.c_str());
        return 1;
    }
    std::string text(static_cast<size_t>(kMaxFileBytes) + 1, '\0');
    in.read(text.data(), kMaxFileBytes + 1);
    text.resize(static_cast<size_t>(in.gcount()));
    if (static_cast<std::streamsize>(text.size()) > kMaxFileBytes) {
        std::fprintf(stderr, "tvex: %s is too large for a configuration\n", path.c_str());
        return 1;
    }

    // The file's lines are checked first; they are applied to what the board holds, so that a
    // line the file leaves out (the GPS unit, the transmitter, the igniters) keeps its setting.
    CBoardConfig scratch;
    std::string fileLines[CONFIG_LINE_COUNT];  // by kind
    int lineOf[CONFIG_LINE_COUNT] = {};  // the line number each kind was found on, 0 when not yet
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        if (line.empty())
            continue;
        if (const std::string problem = ParseFileLine(line, scratch); !problem.empty()) {
            std::fprintf(stderr, "tvex: %s:%d: not a valid configuration line: %s (%s)\n", path.c_str(), number,
                         line.c_str(), problem.c_str());
            return 1;
        }
        // A second line of a kind, or an expansion igniter line beside the igniter line (both
        // set igniters 3 to 10), would silently overwrite what the file said first.
        const int kind = FileLineKind(line);
        const int other = kind == CONFIG_IGN ? CONFIG_PYRO : kind == CONFIG_PYRO ? CONFIG_IGN : kind;
        if (lineOf[kind] != 0 || lineOf[other] != 0) {
            std::fprintf(stderr, "tvex: %s:%d: not a valid configuration line: %s (line %d already sets %s)\n",
                         path.c_str(), number, line.c_str(), lineOf[kind] != 0 ? lineOf[kind] : lineOf[other],
                         lineOf[kind] != 0 ? "the same values" : "the same igniters");
            return 1;
        }
        lineOf[kind] = number;
        fileLines[kind] = line;
    }
    const bool haveMain = lineOf[CONFIG_MAIN] != 0, havePyro = lineOf[CONFIG_PYRO] != 0;
    if (!haveMain) {
        std::fprintf(stderr, "tvex: %s has no main configuration line\n", path.c_str());
        return 1;
    }
    // Only a Zeta has the igniter 3/4 line, so a file with it was meant for one.
    const int model = modelGiven ? (modelText == "zeta" ? MODEL_ZETA : MODEL_KAPPA_SIGMA)
                                 : (havePyro ? MODEL_ZETA : MODEL_KAPPA_SIGMA);

    CConsolePrompt prompt(yes);
    std::unique_ptr<CBoardPort> port;
    int version = 0;
    if (const int status = CliOpenBoard(portText, prompt, port, version))
        return status;
    CBoardConfig config;
    if (!ParseConfigAnswers(QueryConfiguration(*port, version), config, prompt, true)) {
        std::fprintf(stderr, "tvex: the board's configuration could not be read; nothing was stored\n");
        return 1;
    }
    // In the order of the kinds, whatever the file's: the transmitter line clears the channel,
    // so a channel line written above it would otherwise be lost.
    for (int kind = 0; kind < CONFIG_LINE_COUNT; ++kind)
        if (lineOf[kind] != 0)
            ParseFileLine(fileLines[kind], config);

    // The main altitude is judged with the calibration a new record would have.
    CalibrationValues cal;
    LoadDefaultCalibration(&cal.AccSensitivity, &cal.StartAcc, &cal.PressSensitivity, &cal.PressOffset);
    for (const ConfigCheck& check : CheckConfiguration(config, model, cal.PressSensitivity, cal.PressOffset)) {
        if (!check.Question) {
            prompt.Message(check.Text, check.Title, PromptIcon::Exclamation, PromptButtons::Ok);
            return 1;
        }
        if (prompt.Message(check.Text, check.Title, PromptIcon::Exclamation, PromptButtons::YesNoCancel) !=
            PromptAnswer::Yes) {
            if (!yes)
                std::fprintf(stderr, "tvex: nothing was stored; --yes answers the questions with Yes\n");
            return 1;
        }
    }
    if (!CheckBoardModel(*port, version, model, prompt))
        return 1;
    return CliExitStatus(StoreConfiguration(*port, version, config, prompt).Status());
}

int Run(const std::vector<std::string>& args)
{
    return CliRunSubcommand("config", args, {{"get", Get}, {"store", Store}});
}

CliRegistry::Add reg({"config",
                      "  config get --port PORT         the board's configuration lines\n"
                      "  config store --port PORT [--yes] [--model kappa|zeta] FILE\n"
                      "                                 store the lines of FILE (as config get prints them) after\n"
                      "                                 the checks; the model defaults to zeta when FILE has a\n"
                      "                                 \"c pyro\" line, else kappa",
                      Run});
} // namespace
