#include "cli/CliBoard.h"

#include "cli/Command.h"
#include "link/BoardSession.h"

int CliOpenBoard(const std::string& portText, IPrompt& prompt, std::unique_ptr<CBoardPort>& port, int& version)
{
    std::string usage;
    version = 0;
    port = OpenBoardFromArgument(portText, prompt, &version, usage);
    if (!port)
        return CliUsageError("--port " + portText + ": " + usage);
    return port->IsOpen() ? 0 : 1;
}
