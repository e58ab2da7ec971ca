// tvex calibration get --port PORT: the board's calibration values as a ".tcf" file on stdout.
// tvex calibration store --port PORT FILE.tcf: writes the values of FILE to the board.

#include "cli/CliBoard.h"
#include "cli/Command.h"
#include "config/CalibrationExchange.h"
#include "link/BoardSession.h"
#include "record/Prompt.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace {
int Get(std::vector<std::string>& args)
{
    CConsolePrompt prompt(false);
    std::unique_ptr<CBoardPort> port;
    int version = 0;
    if (const int status = CliOpenBoardFromArguments(args, "calibration get", prompt, port, version))
        return status;
    CalibrationValues values;
    if (const EngineResult got = GetCalibrationFromBoard(*port, version, values, prompt); !got)
        return CliExitStatus(got.Status());
    std::fputs(FormatCalibrationText(values.AccSensitivity, values.StartAcc, values.PressSensitivity,
                                     values.PressOffset)
                   .c_str(),
               stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

int Store(std::vector<std::string>& args)
{
    std::string portText;
    if (!CliTakeOption(args, "--port", portText))
        return CliUsageError("calibration store needs --port PORT");
    if (args.size() != 1)
        return CliUsageError(args.empty() ? "calibration store needs FILE.tcf" : "unexpected argument '" + args[1] + "'");
    CConsolePrompt prompt(false);
    // A board must not be given values the file does not hold: every key has to be there.
    const double unset = std::numeric_limits<double>::quiet_NaN();
    CalibrationValues v{unset, unset, unset, unset};
    if (!LoadCalibrationFile(args[0], &v.AccSensitivity, &v.StartAcc, &v.PressSensitivity, &v.PressOffset)) {
        prompt.Message("Error while loading calibration values", "Error", PromptIcon::Stop);
        std::fprintf(stderr, "tvex: %s is missing, unreadable or larger than 1024 bytes\n", args[0].c_str());
        return 1;
    }
    const struct {
        const char* key;
        double value;
    } keys[] = {{"AccSensitivity", v.AccSensitivity},
                {"StartAcc", v.StartAcc},
                {"PressSensitivity", v.PressSensitivity},
                {"PressOffset", v.PressOffset}};
    for (const auto& k : keys) {
        if (!std::isfinite(k.value)) {
            std::fprintf(stderr, "tvex: %s has no usable %s value\n", args[0].c_str(), k.key);
            return 1;
        }
    }
    // Checked before the board is opened: nothing at all goes out for a file the board cannot hold.
    if (const std::string refused = CalibrationOutOfRangeText(v); !refused.empty()) {
        prompt.Message(refused, "Error", PromptIcon::Stop);
        return 1;
    }
    std::unique_ptr<CBoardPort> port;
    int version = 0;
    if (const int status = CliOpenBoard(portText, prompt, port, version))
        return status;
    return CliExitStatus(StoreCalibrationToBoard(*port, version, v, prompt).Status());
}

int Run(const std::vector<std::string>& args)
{
    return CliRunSubcommand("calibration", args, {{"get", Get}, {"store", Store}});
}

CliRegistry::Add reg({"calibration",
                      "  calibration get --port PORT    the board's calibration values as a .tcf file\n"
                      "  calibration store --port PORT FILE.tcf\n"
                      "                                 write the values of FILE.tcf to the board (firmware 4.0+)",
                      Run});
} // namespace
