// tvex firmware --port PORT [--yes] [--switch-on-timeout S] FILE.(hex|upg): uploads a firmware
// file to the TVEX board or to an expansion board through its bootloader, as the workbench's
// upload dialog does. The file decides the target; --yes answers the cable question.

#include "cli/Command.h"
#include "firmware/FirmwareUpload.h"
#include "link/PortFactory.h"
#include "record/Executor.h"
#include "record/Prompt.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
// Written only by the SIGINT handler and read by both polling loops in Run; sig_atomic_t keeps
// that write from a handler well defined.
volatile std::sig_atomic_t g_Interrupted = 0;

void OnInterrupt(int)
{
    g_Interrupted = 1;
}

// Ctrl-C is the dialog's Cancel while this command runs.
class CInterruptAsCancel {
public:
    // Clears any earlier interrupt so an old Ctrl-C cannot cancel at once; the previous action
    // saved in m_Old is restored by the destructor when Run returns, and copying is deleted so it
    // is restored only once.
    CInterruptAsCancel()
    {
        g_Interrupted = 0;
        struct sigaction sa {};
        sa.sa_handler = OnInterrupt;
        sigaction(SIGINT, &sa, &m_Old);
    }
    ~CInterruptAsCancel() { sigaction(SIGINT, &m_Old, nullptr); }
    CInterruptAsCancel(const CInterruptAsCancel&) = delete;
    CInterruptAsCancel& operator=(const CInterruptAsCancel&) = delete;

private:
    struct sigaction m_Old {};
};

// Used when --switch-on-timeout is absent.
constexpr long kDefaultSwitchOnSeconds = 60;

// Options are taken out of args before anything else, so what is left must be exactly the firmware
// file; the port text is checked here before any prompt or port is created.
int Run(const std::vector<std::string>& arguments)
{
    std::vector<std::string> args = arguments;
    std::string portText, timeoutText;
    if (!CliTakeOption(args, "--port", portText))
        return CliUsageError("firmware needs --port PORT");
    const bool yes = CliHasFlag(args, "--yes");
    long timeoutSeconds = kDefaultSwitchOnSeconds;
    if (CliTakeOption(args, "--switch-on-timeout", timeoutText)) {
        char* end = nullptr;
        timeoutSeconds = std::strtol(timeoutText.c_str(), &end, 10);
        // strtol stops at the first non-digit, so end must reach the text's end: "90" gives 90 s,
        // while "90s", "" or "0" are refused.
        if (timeoutText.empty() || *end != '\0' || timeoutSeconds <= 0 || timeoutSeconds > 86400)
            return CliUsageError("--switch-on-timeout is a number of seconds from 1 to 86400");
    }
    // When args is not empty here it holds at least two entries, so args[1] exists.
    if (args.size() != 1)
        return CliUsageError(args.empty() ? "firmware needs FILE" : "unexpected argument '" + args[1] + "'");
    std::string error;
    const int portNumber = PortNumberFromText(portText, false, error);
    if (portNumber == 0)
        return CliUsageError(error);

    CConsolePrompt prompt(yes);
    FirmwarePortSource ports;
    // Both callbacks ignore their bool; Open builds the port from the text as written, for the
    // board name the preparation passes, and uses prompt by reference, which lives as long as
    // ports.
    ports.Number = [portNumber](bool) { return portNumber; };
    ports.Open = [&](bool, const std::string& boardName) {
        std::string usage;
        return CreatePortFromArgument(portText, prompt, usage, boardName);
    };
    FirmwarePlan plan;
    // Cancelled without --yes means the cable question was not answered with OK at the console.
    if (const EngineResult prepared = PrepareFirmwareUpload(args[0], ports, prompt, plan); !prepared) {
        if (prepared == EngineStatus::Cancelled && !yes)
            std::fprintf(stderr, "tvex: nothing was sent; --yes answers the question with OK\n");
        return 1;
    }

    // Ctrl-C becomes Cancel only from here on, after preparation; until then SIGINT keeps its
    // previous behaviour.
    CInterruptAsCancel interrupt;
    CQueueExecutor executor;
    std::fprintf(stderr, "%s\n", FirmwareText::kSwitchOn);
    CSwitchOnWait wait(executor);
    plan.Wait.TimeOut = std::chrono::seconds(timeoutSeconds);
    bool waiting = true;
    EngineStatus waited = EngineStatus::Cancelled;
    // The loop below pumps the executor until this callback clears waiting and records the
    // outcome.
    if (!wait.Start(*plan.Port, plan.Wait, [&](EngineStatus status) {
            waited = status;
            waiting = false;
        })) {
        std::fprintf(stderr, "tvex: the port could not be opened again\n");
        return 1;
    }
    bool cancelled = false;
    while (waiting) {
        executor.WaitAndPump(std::chrono::milliseconds(100));
        // cancelled makes Cancel run once even if Ctrl-C repeats; the loop still waits for the
        // callback to report how the wait ended.
        if (g_Interrupted && !cancelled) {
            cancelled = true;
            wait.Cancel();
        }
    }
    wait.Join();
    // Only Success goes on to the upload; every other status returns 1 before any firmware is
    // sent.
    switch (waited) {
    case EngineStatus::Success:
        break;
    case EngineStatus::TimeOut:
        std::fprintf(stderr, "tvex: no bootloader announced itself within %ld s; nothing was sent\n", timeoutSeconds);
        return 1;
    case EngineStatus::Cancelled:
        std::fprintf(stderr, "tvex: cancelled; nothing was sent\n");
        return 1;
    default:
        std::fprintf(stderr, "tvex: the port failed while the bootloader was starting; nothing was sent\n");
        return 1;
    }

    // The percentage is redrawn in place with \r only on a terminal, so a redirected stderr gets
    // no progress lines.
    const bool terminal = isatty(2) != 0;
    CFirmwareUpload upload(executor);
    upload.SetProgressHandler([&](int percent) {
        if (terminal)
            std::fprintf(stderr, "\rUpload %s: %3d%%", plan.FileName.c_str(), percent);
    });
    bool uploading = true;
    CFirmwareUpload::Result result;
    upload.Start(plan, [&](const CFirmwareUpload::Result& r) {
        result = r;
        uploading = false;
    });
    bool stopped = false;
    while (uploading) {
        executor.WaitAndPump(std::chrono::milliseconds(100));
        if (g_Interrupted && !stopped) {
            stopped = true;
            upload.Stop();
        }
    }
    upload.Join();
    // After Join, runs whatever the executor still holds, so queued work finishes before the
    // newline and the result messages.
    executor.Pump();
    if (terminal)
        std::fputc('\n', stderr);
    for (const std::string& text : result.Errors)
        prompt.Message(text, "Error", PromptIcon::Exclamation);
    if (result.Status == EngineStatus::Success) {
        prompt.Message(FirmwareText::kSuccess, "Success", PromptIcon::Information);
        return 0;
    }
    prompt.Message(FirmwareFailureText(result.LastMessage), "Error", PromptIcon::Exclamation);
    // The retry hint is printed only for Line firmware.
    if (plan.Kind == FirmwareKind::Line)
        std::fprintf(stderr, "tvex: %s\n", FirmwareText::kRetry);
    return 1;
}

// Adds the command and its help lines to the registry during static initialisation.
CliRegistry::Add reg({"firmware",
                      "  firmware --port PORT [--yes] [--switch-on-timeout S] FILE.(hex|upg)\n"
                      "                                 upload a firmware file through the target's bootloader;\n"
                      "                                 switch the target on when asked (default wait 60 s);\n"
                      "                                 --yes answers the cable question; Ctrl-C cancels",
                      Run});
} // namespace
