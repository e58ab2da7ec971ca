// tvex download --port PORT [--dump FILE] OUT.tvx: the flight in the board's flash, downloaded
// as the Download command does it and saved as a data file; --dump keeps a transfer dump. Ctrl-C stops the transfer and keeps the
// seconds that arrived; so does a transfer that fails, but the command then still fails.

#include "cli/CliBoard.h"
#include "cli/CmdGps.h"
#include "cli/Command.h"
#include "download/DownloadEngine.h"
#include "link/BoardSession.h"
#include "link/DumpingPort.h"
#include "record/Prompt.h"
#include "record/TvexDoc.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <cerrno>
#include <filesystem>

#include <unistd.h>

namespace {
std::atomic<bool> g_StopRequested{false};

extern "C" void OnInterrupt(int)
{
    g_StopRequested = true;
}

// Progress on stderr while it is a terminal.
class CProgressLine : public IDownloadObserver {
public:
    explicit CProgressLine(bool show) : m_Show(show) {}
    void OnDownloadStarted(int range) override { m_Range = range > 0 ? range : 1; }
    void OnDownloadProgress(int position) override
    {
        const int percent = std::clamp(position * 100 / m_Range, 0, 100);
        if (m_Show && position > 0 && percent != m_Shown) {
            m_Shown = percent;
            std::fprintf(stderr, "\rDownloading %3d %%%s", percent, m_RetryText);
        }
    }
    void OnDownloadRetry(int, int retries) override
    {
        std::snprintf(m_RetryText, sizeof m_RetryText, "  (retries: %d)", retries);
    }
    void OnDownloadEnded(bool) override
    {
        if (m_Show && m_Shown >= 0)
            std::fprintf(stderr, "\r%*s\r", 48, "");
    }

private:
    bool m_Show;
    int m_Range = 1;
    int m_Shown = -1;
    char m_RetryText[32] = "";
};

int Run(const std::vector<std::string>& argsIn)
{
    std::vector<std::string> args = argsIn;
    std::string portText;
    if (!CliTakeOption(args, "--port", portText))
        return CliUsageError("download needs --port PORT");
    std::string dumpPath;
    const bool dumping = CliTakeOption(args, "--dump", dumpPath);
    if (dumping && dumpPath.empty())
        return CliUsageError("--dump needs a file name");
    if (args.size() != 1)
        return CliUsageError("download needs one output file");
    const std::string out = args[0];
    // A name that cannot be a file, or a folder that cannot take it, is found now, not after
    // minutes of transfer.
    if (out.empty())
        return CliUsageError("download needs an output file name, not an empty one");
    std::error_code ignored;
    if (std::filesystem::path(out).filename().empty() || std::filesystem::is_directory(out, ignored))
        return CliUsageError("download needs an output file, not a folder: " + out);
    const std::filesystem::path folder = std::filesystem::path(out).parent_path();
    if (access(folder.empty() ? "." : folder.c_str(), W_OK) != 0) {
        std::fprintf(stderr, "Cannot write %s: %s\n", out.c_str(), std::strerror(errno));
        return 1;
    }

    CConsolePrompt prompt(false);
    CTvexDoc doc(prompt);
    if (!doc.OnNewDocument())
        return 1;
    doc.DeleteContents();
    doc.ClearSamples();
    std::unique_ptr<CBoardPort> port;
    int version = 0;
    if (dumping) {
        // Everything from the first byte on, identification included, goes into the dump.
        auto dump = std::make_shared<CTransferDumpFile>();
        std::string reason;
        if (!dump->Create(dumpPath, reason)) {
            std::fprintf(stderr, "Cannot write the transfer dump %s: %s\n", dumpPath.c_str(), reason.c_str());
            return 1;
        }
        if (const int status = CliOpenPort(portText, prompt, port))
            return status;
        port = std::make_unique<CDumpingPort>(std::move(port), dump);
        if (!CBoardSession(*port).Identify(&version, false))
            return 1;
    } else if (const int status = CliOpenBoard(portText, prompt, port, version)) {
        return status;
    }

    g_StopRequested = false;
    struct sigaction action {};
    struct sigaction previous {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &previous);
    CProgressLine progress(isatty(STDERR_FILENO) != 0);
    const DownloadOutcome outcome = RunDownload(doc, *port, version, &progress, &g_StopRequested);
    sigaction(SIGINT, &previous, nullptr);
    // A board that logs with its GPS unit: the unit's track follows on the same port.
    bool gpsFailed = false;
    if (outcome == DownloadOutcome::Finished && !g_StopRequested && doc.GetConfig().GetGpsEnabled())
        gpsFailed = !CliGpsAfterFlight(doc, *port, version, prompt);
    port.reset();

    switch (outcome) {
    case DownloadOutcome::Failed:
        return 1;
    case DownloadOutcome::NoData:
        std::fprintf(stderr, "The board holds no flight data; %s was not written.\n", out.c_str());
        return 1;
    case DownloadOutcome::Incomplete:
        // Minutes of a flight are worth keeping even when its end did not arrive.
        if (doc.OnSaveDocument(out))
            std::fprintf(stderr, "%s holds only the seconds received before the error.\n", out.c_str());
        return 1;
    case DownloadOutcome::Finished:
        break;
    }
    return doc.OnSaveDocument(out) && !gpsFailed ? 0 : 1;
}

CliRegistry::Add reg({"download",
                      "  download --port PORT [--dump FILE] OUT.tvx\n"
                      "                                 download the board's flight and save it as a data file;\n"
                      "                                 --dump records every byte that crossed the port (bug reports)",
                      Run});
} // namespace
