/*
 * Turns a command's --port text into an open port. CliOpenBoardFromArguments checks the arguments,
 * then calls CliOpenBoard, which opens the port through CliOpenPort and asks a CBoardSession to
 * identify the board. Each step hands back the first nonzero status it meets.
 */
#include "cli/CliBoard.h"

#include "cli/Command.h"
#include "link/BoardSession.h"

int CliOpenPort(const std::string& portText, IPrompt& prompt, std::unique_ptr<CBoardPort>& port,
                const std::string& deviceName)
{
    std::string usage;
    port = CreatePortFromArgument(portText, prompt, usage, deviceName);
    if (!port)
        return CliUsageError("--port " + portText + ": " + usage);
    return port->IsOpen() ? 0 : 1;
}

int CliOpenBoard(const std::string& portText, IPrompt& prompt, std::unique_ptr<CBoardPort>& port, int& version)
{
    // Cleared first, so a port that fails to open leaves version at 0.
    version = 0;
    if (const int status = CliOpenPort(portText, prompt, port))
        return status;
    return CBoardSession(*port).Identify(&version, false) ? 0 : 1;
}

int CliOpenBoardFromArguments(std::vector<std::string>& args, const std::string& command, IPrompt& prompt,
                              std::unique_ptr<CBoardPort>& port, int& version)
{
    std::string portText;
    if (!CliTakeOption(args, "--port", portText))
        return CliUsageError(command + " needs --port PORT");
    // --port has already been taken out of args, so any argument still left is one the command
    // does not know.
    if (!args.empty())
        return CliUsageError("unexpected argument '" + args[0] + "'");
    return CliOpenBoard(portText, prompt, port, version);
}
