// tvex config get --port PORT: the board's configuration lines on stdout.
// tvex config store --port PORT [--yes] [--model kappa|zeta] FILE: stores the lines of FILE
// (as `config get` prints them) with the checks of the configuration dialog.

#include "cli/CliBoard.h"
#include "cli/Command.h"
#include "config/CalibrationFile.h"
#include "config/ConfigChecks.h"
#include "config/ConfigExchange.h"
#include "config/ConfigFile.h"
#include "record/Prompt.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {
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

    // The file's lines are checked first; they are applied to what the board holds, so that a
    // line the file leaves out (the GPS unit, the transmitter, the igniters) keeps its setting.
    const ConfigFileResult file = ReadConfigFile(path);
    if (!file.Ok()) {
        std::fprintf(stderr, "tvex: %s\n", file.Message.c_str());
        return 1;
    }
    // Only a Zeta has the igniter 3/4 line, so a file with it was meant for one.
    const int model = modelGiven ? (modelText == "zeta" ? MODEL_ZETA : MODEL_KAPPA_SIGMA)
                                 : (file.Has(CONFIG_PYRO) ? MODEL_ZETA : MODEL_KAPPA_SIGMA);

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
    ApplyConfigFile(file, config);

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
