// tvex port list: the ports a --port option can name.
// tvex port identify --port PORT: whether a TVEX board answers there, and its firmware.

#include "cli/CliBoard.h"
#include "cli/Command.h"
#include "link/BoardSession.h"
#include "link/ComPortNames.h"
#include "link/UsbDriver.h"
#include "record/Prompt.h"

#include <cstdio>

namespace {
int List(std::vector<std::string>& args)
{
    if (!args.empty())
        return CliUsageError("port list takes no arguments");
    if (LoadUsbDriver())
        std::printf("usb\n");
    for (const ComPortEntry& e : ListComPorts(kMaxComPort))
        std::printf("COM%d  %s\n", e.number, e.path.c_str());
    return std::fflush(stdout) == 0 ? 0 : 1;
}

int Identify(std::vector<std::string>& args)
{
    CConsolePrompt prompt(false);
    std::unique_ptr<CBoardPort> port;
    int version = 0;
    if (const int status = CliOpenBoardFromArguments(args, "port identify", prompt, port, version))
        return status;
    // 415 is 4.15, 350 is 3.5, 0 a board that named no version.
    std::string text = std::to_string(version / 100) + "." + std::to_string(version / 10 % 10);
    if (version % 10 != 0)
        text += std::to_string(version % 10);
    std::printf("TVEX firmware %s on %s\n", text.c_str(), port->PortName().c_str());
    return std::fflush(stdout) == 0 ? 0 : 1;
}

int Run(const std::vector<std::string>& args)
{
    return CliRunSubcommand("port", args, {{"list", List}, {"identify", Identify}});
}

CliRegistry::Add reg({"port",
                      "  port list                      the ports --port can name (usb, COM<n> with its device)\n"
                      "  port identify --port PORT      identify the board on PORT (a device path, COM<n> or usb)",
                      Run});
} // namespace
