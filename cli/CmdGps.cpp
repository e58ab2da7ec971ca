// tvex gps list --port PORT: the flights in the GPS unit's log, as the download dialog lists them.
// tvex gps download --port PORT [--flight N | --all] [--yes] FILE.tvx: a flight's track (or the
// whole log) into FILE when it exists, else into a new record; saved with the safe write.
// tvex gps capacity --port PORT: how many minutes of logging the unit's free log flash holds.
// tvex gps erase --port PORT [--yes]: erases the unit's log (its sectors, the board's index, a
// reset of the unit), printing the progress as the configuration page shows it.
// tvex gps sky --port PORT --seconds N [--json] [--picture OUT.png]: the satellite view's texts.
// All take --line-pause MS: the pause after each line written to the board (default 100 ms,
// what real boards need to pass the bytes on to the unit).

#include "cli/CmdGps.h"
#include "cli/CliBoard.h"
#include "cli/CliRecord.h"
#include "cli/Command.h"
#include "gps/GpsDownload.h"
#include "gps/GpsLink.h"
#include "gps/GpsMaintenance.h"
#include "gps/GpsSkyOutput.h"
#include "gps/SkyPlot.h"
#include "record/Prompt.h"
#include "record/TvexDoc.h"
#include "record/TvexUpdateInfo.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <chrono>
#include <filesystem>

namespace {
std::atomic<bool> g_Stop{false};

extern "C" void OnGpsInterrupt(int)
{
    g_Stop = true;
}

// Takes --line-pause MS; false (usage error printed) when its value is not a number of ms.
bool TakeTiming(std::vector<std::string>& args, GpsLinkTiming& timing, int& status)
{
    std::string text;
    if (!CliTakeOption(args, "--line-pause", text))
        return true;
    char* end = nullptr;
    const long ms = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || ms < 0 || ms > 10000) {
        status = CliUsageError("--line-pause needs milliseconds (0..10000)");
        return false;
    }
    timing.WritePauseMs = static_cast<unsigned>(ms);
    return true;
}

// The board for a command that takes --port and --line-pause besides its own options (taken
// before): 0 when it is open, else the exit status (a usage error, or why it did not open).
int OpenBoardForGps(std::vector<std::string>& args, const char* command, IPrompt& prompt, GpsLinkTiming& timing,
                    std::unique_ptr<CBoardPort>& port, int& version)
{
    int status = 0;
    if (!TakeTiming(args, timing, status))
        return status;
    return CliOpenBoardFromArguments(args, command, prompt, port, version);
}

// Ctrl-C sets g_Stop while the scope lives, and the previous handler comes back after it.
class CInterruptScope {
public:
    CInterruptScope()
    {
        g_Stop = false;
        struct sigaction action {};
        action.sa_handler = OnGpsInterrupt;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &m_Previous);
    }
    ~CInterruptScope() { sigaction(SIGINT, &m_Previous, nullptr); }
    CInterruptScope(const CInterruptScope&) = delete;
    CInterruptScope& operator=(const CInterruptScope&) = delete;

private:
    struct sigaction m_Previous {};
};

GpsDownloadRun RunInterruptible(CTvexDoc& doc, CBoardPort& port, int version, IPrompt& prompt,
                                const GpsDownloadRequest& request, GpsLinkTiming timing)
{
    CInterruptScope interrupt;
    return RunGpsDownload(doc, port, version, prompt, request, timing, &g_Stop);
}

int List(std::vector<std::string>& args)
{
    CConsolePrompt prompt(false);
    GpsLinkTiming timing;
    std::unique_ptr<CBoardPort> port;
    int version = 0;
    if (const int opened = OpenBoardForGps(args, "gps list", prompt, timing, port, version))
        return opened;
    CTvexDoc doc(prompt);
    const GpsDownloadRun run = RunInterruptible(doc, *port, version, prompt, {GpsDownloadRequest::List, 0}, timing);
    if (run.refused)
        return 1;
    if (!run.indexRead) {
        std::fprintf(stderr, "The board did not send the GPS unit's flight index.\n");
        return 1;
    }
    for (const std::string& line : run.lines)
        std::printf("%s\n", line.c_str());
    // An empty index is an answer, not a failure: its message is on stderr.
    if (run.status == EngineStatus::NotFound)
        return 0;
    return CliExitStatus(run.status);
}

int Download(std::vector<std::string>& args)
{
    GpsLinkTiming timing;
    int status = 0;
    if (!TakeTiming(args, timing, status))
        return status;
    std::string portText, flightText;
    if (!CliTakeOption(args, "--port", portText))
        return CliUsageError("gps download needs --port PORT");
    const bool haveFlight = CliTakeOption(args, "--flight", flightText);
    const bool all = CliHasFlag(args, "--all");
    const bool yes = CliHasFlag(args, "--yes");
    if (haveFlight && all)
        return CliUsageError("gps download takes --flight N or --all, not both");
    GpsDownloadRequest request;
    if (haveFlight) {
        char* end = nullptr;
        const long n = std::strtol(flightText.c_str(), &end, 10);
        if (flightText.empty() || *end != '\0' || n < 1 || n > kGpsIndexEntries)
            return CliUsageError("--flight needs a flight number from 1 to 32");
        request = {GpsDownloadRequest::Flight, static_cast<int>(n - 1)};
    } else if (all) {
        request = {GpsDownloadRequest::All, 0};
    }
    if (args.size() != 1 || args[0].empty() || args[0].rfind("--", 0) == 0)
        return CliUsageError("gps download needs one data file");
    const std::string path = args[0];

    CConsolePrompt prompt(yes);
    CTvexDoc doc(prompt);
    std::error_code ignored;
    if (std::filesystem::exists(path, ignored)) {
        if (doc.OnOpenDocument(path) != CTvexDoc::LoadResult::Ok || doc.LoadIncomplete()) {
            std::fprintf(stderr, "%s cannot be read whole; it was left unchanged.\n", path.c_str());
            return 1;
        }
        // The track is saved back into this very file.
        if (CliCannotWriteOver(doc, path))
            return 1;
        if (doc.GetGpsCount() > 0 &&
            prompt.Message(kGpsReplaceQuestion, "Warning", PromptIcon::Exclamation, PromptButtons::YesNoCancel) !=
                PromptAnswer::Yes)
            return 1;
    } else {
        if (!doc.OnNewDocument())
            return 1;
        doc.DeleteContents();
        doc.ClearSamples();
    }
    std::unique_ptr<CBoardPort> port;
    int version = 0;
    if (const int opened = CliOpenBoard(portText, prompt, port, version))
        return opened;
    const GpsDownloadRun run = RunInterruptible(doc, *port, version, prompt, request, timing);
    port.reset();
    if (!run.completed) {
        if (run.refused)
            return 1;
        if (!run.indexRead && request.kind != GpsDownloadRequest::All) {
            std::fprintf(stderr, "The board did not send the GPS unit's flight index.\n");
            return 1;
        }
        if (run.status == EngineStatus::Success && !run.lines.empty()) {
            // Several flights: the dialog would list them and wait for a choice.
            for (const std::string& line : run.lines)
                std::fprintf(stderr, "%s\n", line.c_str());
            std::fprintf(stderr, "The GPS unit holds %d flights: choose one with --flight N, or --all.\n", run.flights);
            return 2;
        }
        return 1;
    }
    doc.SetModifiedFlag(true);
    doc.UpdateAllViews(nullptr, 1);
    return doc.OnSaveDocument(path) ? 0 : 1;
}

// The page's text on stdout as it grows, with the terminal's line ends; a text that replaces
// the one shown is printed whole.
class CTextPrinter {
public:
    void Show(const std::string& text)
    {
        if (text.compare(0, m_Shown.size(), m_Shown) != 0)
            m_Shown.clear();
        Print(text.substr(m_Shown.size()));
        m_Shown = text;
    }
    void End()
    {
        if (!m_Shown.empty() && m_Shown.back() != '\n')
            std::fputc('\n', stdout);
        std::fflush(stdout);
    }

private:
    static void Print(const std::string& piece)
    {
        for (char c : piece)
            if (c != '\r')
                std::fputc(c, stdout);
        std::fflush(stdout);
    }
    std::string m_Shown;
};

GpsMaintenanceRun RunMaintenanceInterruptible(CBoardPort& port, int version, IPrompt& prompt, int mode,
                                              GpsLinkTiming timing, CTextPrinter& printer)
{
    GpsMaintenanceRun run;
    {
        CInterruptScope interrupt;
        run = RunGpsMaintenance(port, version, prompt, mode, timing, &g_Stop,
                                [&printer](const std::string& text) { printer.Show(text); });
    }
    printer.End();
    return run;
}

// Capacity or erase; only the erase takes --yes and asks first.
int Maintain(std::vector<std::string>& args, int mode)
{
    const bool erase = mode == CGpsMaintenance::Erase;
    CConsolePrompt prompt(erase && CliHasFlag(args, "--yes"));
    // The page erases at a click; a command typed at a prompt asks first, since what it
    // erases cannot be downloaded again.
    if (erase && prompt.Message("Erase every flight in the GPS unit's log? The logged GPS data will be lost.", "GPS",
                                PromptIcon::Question, PromptButtons::YesNo, 1) != PromptAnswer::Yes)
        return 1;
    GpsLinkTiming timing;
    std::unique_ptr<CBoardPort> port;
    int version = 0;
    if (const int opened = OpenBoardForGps(args, erase ? "gps erase" : "gps capacity", prompt, timing, port, version))
        return opened;
    CTextPrinter printer;
    const GpsMaintenanceRun run = RunMaintenanceInterruptible(*port, version, prompt, mode, timing, printer);
    if (run.refused)
        return 1;
    return CliExitStatus(run.status);
}

int Capacity(std::vector<std::string>& args)
{
    return Maintain(args, CGpsMaintenance::Capacity);
}

int Erase(std::vector<std::string>& args)
{
    return Maintain(args, CGpsMaintenance::Erase);
}

} // namespace

bool CliGpsAfterFlight(CTvexDoc& doc, CBoardPort& port, int version, IPrompt& prompt)
{
    if (!port.IsOpen() && !port.Reopen()) {
        std::fprintf(stderr, "The port could not be opened again for the GPS download.\n");
        return false;
    }
    const GpsDownloadRun run = RunInterruptible(doc, port, version, prompt, {GpsDownloadRequest::AsDialog, 0}, {});
    if (run.refused)
        return true; // the flight is whole; the message said why no track follows
    if (run.completed) {
        doc.SetModifiedFlag(true);
        doc.UpdateAllViews(nullptr, 1);
        return true;
    }
    if (!run.indexRead) {
        // A board configured for a GPS unit that is not there: the flight is still whole.
        std::fprintf(stderr, "The board did not send the GPS unit's flight index; no GPS track was downloaded.\n");
        return true;
    }
    if (run.status == EngineStatus::Success && !run.lines.empty()) {
        for (const std::string& line : run.lines)
            std::fprintf(stderr, "%s\n", line.c_str());
        std::fprintf(stderr, "The GPS unit holds %d flights; download one with tvex gps download --flight N.\n",
                     run.flights);
        return true;
    }
    return run.status == EngineStatus::NotFound; // an empty log: its message says so
}

namespace {

// The unit's own messages, for --seconds N: the link only listens.
class CSkySink : public IGpsMessageSink {
public:
    explicit CSkySink(bool json) : m_Printer(json) {}
    void OnGpsMessage(std::span<const uint8_t> payload) override
    {
        const std::string text = m_Printer.OnGpsMessage(payload);
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }
    const CGpsSkyPrinter& Printer() const { return m_Printer; }

private:
    CGpsSkyPrinter m_Printer;
};

int Sky(std::vector<std::string>& args)
{
    std::string secondsText, picture;
    if (!CliTakeOption(args, "--seconds", secondsText))
        return CliUsageError("gps sky needs --seconds N");
    char* end = nullptr;
    const long seconds = std::strtol(secondsText.c_str(), &end, 10);
    if (secondsText.empty() || *end != '\0' || seconds < 1 || seconds > 86400)
        return CliUsageError("--seconds needs a number of seconds (1..86400)");
    const bool json = CliHasFlag(args, "--json");
    CliTakeOption(args, "--picture", picture);
    CConsolePrompt prompt(false);
    GpsLinkTiming timing;
    std::unique_ptr<CBoardPort> port;
    int version = 0;
    if (const int opened = OpenBoardForGps(args, "gps sky", prompt, timing, port, version))
        return opened;

    CQueueExecutor executor;
    CSkySink sink(json);
    CGpsLink link(*port, version, executor, prompt, &sink, timing);
    if (!link.Start()) {
        link.Finish();
        return 1;
    }
    {
        CInterruptScope interrupt;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!g_Stop && std::chrono::steady_clock::now() < until)
            executor.WaitAndPump(std::chrono::milliseconds(50));
    }
    link.Finish();
    executor.Pump();

    if (!picture.empty()) {
        CSkyPlot plot;
        for (int c = 0; c < GPS_TRACKER_CHANNELS; ++c) {
            const auto& ch = sink.Printer().Model().Channel(c);
            plot.SetTrackerChannel(c, ch.satellite, ch.azimuth, ch.elevation, ch.signal);
        }
        if (!SaveSkyPlotPicture(plot, QString::fromStdString(picture))) {
            std::fprintf(stderr, "Cannot write %s.\n", picture.c_str());
            return 1;
        }
    }
    return 0;
}

int Run(const std::vector<std::string>& args)
{
    return CliRunSubcommand("gps", args, {{"list", List}, {"download", Download}, {"capacity", Capacity}, {"erase", Erase}, {"sky", Sky}});
}

CliRegistry::Add reg({"gps",
                      "  gps list --port PORT           the flights in the GPS unit's log, one line each\n"
                      "  gps sky --port PORT --seconds N [--json] [--picture OUT.png]\n"
                      "                                 the satellite view's texts for N seconds (with --json one\n"
                      "                                 object a line per message), the last sky plot as a picture\n"
                      "  gps download --port PORT [--flight N | --all] [--yes] FILE.tvx\n"
                      "                                 the track of flight N (or of the whole log) into FILE, or\n"
                      "                                 into a new record when FILE does not exist; without a flag\n"
                      "                                 a single flight downloads at once. Points FILE holds are\n"
                      "                                 replaced only with --yes. All take --line-pause MS (the\n"
                      "                                 pause after each line to the board, default 100)\n"
                      "  gps capacity --port PORT       how many minutes of logging the unit's free flash holds\n"
                      "  gps erase --port PORT [--yes]  erases the unit's log and the board's GPS index (asks\n"
                      "                                 first unless --yes), then resets the unit",
                      Run});
} // namespace
