// tvex overlay get --port PORT: the overlay board's configuration text on stdout.
// tvex overlay store --port PORT FILE: stores the lines of FILE on the overlay board.
// tvex overlay simulate --port PORT FILE.tvx [--fast]: plays the flight into the overlay board as
// its downlink, ten packets per second of flight time (--fast: as fast as the line takes them).
// The serial cable goes into the overlay board itself; PORT is a serial port (not the USB
// bridge), used at 57600 baud.

#include "cli/CliRecord.h"
#include "cli/Command.h"
#include "link/ComPort.h"
#include "link/PortFactory.h"
#include "overlay/OsdExchange.h"
#include "overlay/OsdPlayback.h"
#include "record/Prompt.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <unistd.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::atomic<bool> g_Stop{false};

extern "C" void OnOverlayInterrupt(int)
{
    g_Stop = true;
}

// PORT as the user wrote it, as a port number; 0 (usage error printed) when it is no port.
int TakePort(std::vector<std::string>& args, const std::string& command, int& status)
{
    std::string portText, error;
    status = 0;
    if (!CliTakeOption(args, "--port", portText)) {
        status = CliUsageError(command + " needs --port PORT");
        return 0;
    }
    const int number = PortNumberFromText(portText, false, error);
    if (number == 0)
        status = CliUsageError("--port " + portText + ": " + error);
    return number;
}

int Get(std::vector<std::string>& args)
{
    int status = 0;
    const int number = TakePort(args, "overlay get", status);
    if (status)
        return status;
    if (!args.empty())
        return CliUsageError("unexpected argument '" + args[0] + "'");
    CConsolePrompt prompt(false);
    CComPort port(kOsdDeviceName, prompt);
    std::string text;
    const EngineResult result = OsdGetConfig(port, number, prompt, text);
    if (result || result == EngineStatus::Partial) {
        // As the board keeps it, with its line ends.
        std::fwrite(text.data(), 1, text.size(), stdout);
        if (std::fflush(stdout) != 0)
            return 1;
    }
    return CliExitStatus(result.Status());
}

int Store(std::vector<std::string>& args)
{
    int status = 0;
    const int number = TakePort(args, "overlay store", status);
    if (status)
        return status;
    if (args.size() != 1)
        return CliUsageError(args.empty() ? "overlay store needs FILE" : "unexpected argument '" + args[1] + "'");
    std::ifstream in(args[0], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "tvex: cannot read %s\n", args[0].c_str());
        return 1;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    CConsolePrompt prompt(false);
    CComPort port(kOsdDeviceName, prompt);
    return CliExitStatus(OsdStoreConfig(port, number, prompt, text).Status());
}

int Simulate(std::vector<std::string>& args)
{
    int status = 0;
    const int number = TakePort(args, "overlay simulate", status);
    if (status)
        return status;
    const bool fast = CliHasFlag(args, "--fast");
    if (args.size() != 1)
        return CliUsageError(args.empty() ? "overlay simulate needs FILE.tvx" : "unexpected argument '" + args[1] + "'");
    CCliRecord record;
    if (!CliLoadRecord(record, args[0]))
        return 1;
    COsdPlayback playback(record.doc);
    if (playback.PacketCount() == 0) {
        std::fprintf(stderr, "%s holds no flight data to play.\n", args[0].c_str());
        return 1;
    }
    CConsolePrompt prompt(false);
    CComPort port(kOsdDeviceName, prompt);
    if (!port.Open(number, kOsdBaud))
        return 1;
    if (!ProbeOsdBoard(port)) {
        port.Close();
        prompt.Message("No OSD module found on COM" + std::to_string(number), "Comm error", PromptIcon::Exclamation);
        return 1;
    }
    port.Close();

    g_Stop = false;
    struct sigaction action {};
    struct sigaction previous {};
    action.sa_handler = OnOverlayInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &previous);
    const bool show = isatty(STDERR_FILENO) != 0;
    const int total = playback.PacketCount();
    const EngineResult result = PlayOsdFlight(
        port, number, playback, g_Stop,
        [show, total](int sent) {
            if (show && (sent % 10 == 0 || sent == total))
                std::fprintf(stderr, "\rPlaying %d of %d packets", sent, total);
        },
        prompt, !fast);
    sigaction(SIGINT, &previous, nullptr);
    if (show)
        std::fputc('\n', stderr);
    std::fprintf(stderr, "%d of %d packets sent.\n", playback.Sent(), total);
    return CliExitStatus(result.Status());
}

int Overlay(const std::vector<std::string>& args)
{
    return CliRunSubcommand("overlay", args, {{"get", Get}, {"store", Store}, {"simulate", Simulate}});
}

const CliRegistry::Add kOverlay({"overlay",
                                 "  overlay get --port PORT          the overlay board's configuration text\n"
                                 "  overlay store --port PORT FILE   store FILE's lines on the overlay board\n"
                                 "  overlay simulate --port PORT FILE.tvx [--fast]\n"
                                 "                                   play the flight into the overlay board as its\n"
                                 "                                   downlink, ten packets per second of flight time",
                                 Overlay});

} // namespace
