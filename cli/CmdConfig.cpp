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
    if (!ParseConfigAnswers(answers, config, prompt, true))
        return 1;
    for (int kind = 0; kind < CONFIG_LINE_COUNT; ++kind)
        if (answers.Asked[kind])
            std::printf("%s\n", FirstLine(answers.Text[kind]).c_str());
    return std::fflush(stdout) == 0 ? 0 : 1;
}

// One line of a configuration file into config; false when it is none of the six lines or
// does not parse.
bool ParseFileLine(const std::string& line, CBoardConfig& config)
{
    auto starts = [&](const char* prefix) { return line.rfind(prefix, 0) == 0; };
    int kind = CONFIG_LINE_COUNT;
    if (starts("c ign "))
        kind = CONFIG_IGN;
    else if (starts("c gps "))
        kind = CONFIG_GPS;
    else if (starts("c xmit "))
        kind = CONFIG_XMIT;
    else if (starts("c chan "))
        kind = CONFIG_CHAN;
    else if (starts("c pyro "))
        kind = CONFIG_PYRO;
    else if (starts("c tvex ") || (line.size() > 2 && starts("c ") && std::isdigit(static_cast<unsigned char>(line[2]))))
        kind = CONFIG_MAIN;
    return ParseConfigLine(config, kind, line.c_str(), false);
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
    std::vector<std::string> fileLines;
    bool haveMain = false, havePyro = false;
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        if (line.empty())
            continue;
        if (!ParseFileLine(line, scratch)) {
            std::fprintf(stderr, "tvex: %s:%d: not a valid configuration line: %s\n", path.c_str(), number,
                         line.c_str());
            return 1;
        }
        haveMain = haveMain || (line.rfind("c tvex ", 0) == 0 || std::isdigit(static_cast<unsigned char>(line[2])));
        havePyro = havePyro || line.rfind("c pyro ", 0) == 0;
        fileLines.push_back(line);
    }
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
    for (const std::string& fileLine : fileLines)
        ParseFileLine(fileLine, config);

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
    return StoreConfiguration(*port, version, config, prompt) ? 0 : 1;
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
