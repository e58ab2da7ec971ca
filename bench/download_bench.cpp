// Full-flash downloads, end to end from the command to the saved data file, with the virtual
// board sending at the line rate (10 bits a byte). The figure is the line efficiency: the time
// the download's reply bytes need on the line (bytes x 10 / baud) over the elapsed time.
//
//   bench_download [--quick] [page] [second] [usb]
//
//   page     firmware 4.15, page protocol, `tvex download` over tvex-sim's pty at 57600 baud
//   second   firmware 3.5, per-second protocol with CRC, the same way
//   usb      firmware 4.15 over the simulated FTDI bridge, switched to 1000000 baud (in this
//            process: OpenBoard, the download, the save)
//   --quick  smaller flash chips (1024 pages, 128 KiB) for a run of about a minute
//   Without it: the board's full chips (4096 pages of 256 + 8 bytes, 393216 bytes), about
//   five minutes.
//
// Every downloaded file is compared word for word with the board's flight.

#include "download/DownloadEngine.h"
#include "link/BoardSession.h"
#include "record/Prompt.h"
#include "record/TvexDoc.h"
#include "sim/SimArguments.h"
#include "support/RunProgram.h"
#ifdef TVEX_BENCH_USB
#include "link/UsbDriver.h"
#include "support/SimFtdi.h"
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
const std::string kBin = TVEX_BINARY_DIR;

class CQuietPrompt : public IPrompt {
public:
    PromptAnswer Message(std::string_view text, std::string_view, PromptIcon, PromptButtons, int) override
    {
        std::fprintf(stderr, "message: %.*s\n", static_cast<int>(text.size()), text.data());
        return PromptAnswer::No;
    }
};

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// tvex-sim with --verbose; its stderr (the host's command lines) goes to logPath.
struct CSim {
    pid_t pid = -1;
    std::string path;
    CSim(const std::vector<std::string>& args, const std::string& logPath)
    {
        int out[2];
        if (pipe(out) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            dup2(out[1], 1);
            const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(log, 2);
            close(out[0]);
            std::vector<std::string> all = {kBin + "/sim/tvex-sim", "--verbose"};
            all.insert(all.end(), args.begin(), args.end());
            std::vector<char*> argv;
            for (std::string& a : all)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        std::string line;
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n')
            line += c;
        close(out[0]);
        if (line.rfind("PTY ", 0) == 0)
            path = line.substr(4);
    }
    ~CSim()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

// Reply bytes of the download requests in a list of command lines.
long long PayloadBytes(const std::vector<std::string>& lines, int rate, int bytesPerPoint)
{
    long long total = 0;
    for (const std::string& line : lines) {
        std::istringstream in(line);
        std::string command;
        long long a = 0, b = 0;
        in >> command >> a;
        const bool two = static_cast<bool>(in >> b);
        if (command == "dl" && two)
            total += b;
        else if (command == "d" && two)
            total += b * bytesPerPoint + 2;
        else if (command == "d")
            total += static_cast<long long>(rate) * bytesPerPoint + 2;
    }
    return total;
}

std::vector<std::string> LoggedCommands(const std::string& logPath)
{
    std::vector<std::string> lines;
    std::ifstream in(logPath);
    std::string line;
    // tvex-sim --verbose names the device that took each line.
    const std::string prefix = "tvex-sim: board < ";
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0)
            lines.push_back(line.substr(prefix.size()));
    return lines;
}

// Points of the record equal to the flight's, counted from the start.
int ExactPoints(const CTvexDoc& doc, const CSimFlight& flight)
{
    const int n = flight.WordsPerPoint();
    const int points = std::min(doc.GetPointCount(), flight.PointCount());
    for (int p = 0; p < points; ++p)
        for (int i = 0; i < n; ++i)
            if (doc.GetSamples()[p * n + i] != flight.Samples[static_cast<size_t>(p) * n + i])
                return p;
    return points;
}

struct CResult {
    bool ok = false;
    double elapsed = 0, lineSeconds = 0;
    long long payload = 0;
    int exact = 0, flightPoints = 0;
};

// Before firmware 4.0 the last five points ahead of erased flash become filler points; a
// smaller chip than the 393216 bytes the host plans with ends in erased flash. In the page
// protocol a recording that ends in erased flash loses the written page before it (its
// points become filler points): at most 25 points of 11 bytes in 256.
// Prints one line and answers whether the run met its goal exactly.
bool Report(const char* name, int baud, const CResult& r, double goal, int filler = 0)
{
    const bool exact = r.exact >= r.flightPoints - filler;
    const double efficiency = r.elapsed > 0 ? r.lineSeconds / r.elapsed : 0;
    char goalText[32] = "not judged";
    if (goal > 0)
        std::snprintf(goalText, sizeof goalText, "goal %2.0f %%", goal * 100);
    std::printf("%-8s %8d baud  %9lld bytes  line %7.2f s  elapsed %7.2f s  efficiency %5.1f %% (%s)  "
                "%d of %d points exact  %s\n",
                name, baud, r.payload, r.lineSeconds, r.elapsed, efficiency * 100, goalText, r.exact, r.flightPoints,
                r.ok && exact && efficiency >= goal ? "ok" : "FAILED");
    std::fflush(stdout);
    return r.ok && exact && efficiency >= goal;
}

CResult ThroughCommand(const std::vector<std::string>& simArgs, int baud)
{
    CResult result;
    const std::string log = "/tmp/bench_download_sim.log";
    const std::string out = "/tmp/bench_download.tvx";
    CSim sim(simArgs, log);
    if (sim.path.empty()) {
        std::fprintf(stderr, "tvex-sim did not start\n");
        return result;
    }
    const auto start = std::chrono::steady_clock::now();
    const ProgramResult run = RunProgram(kBin + "/cli/tvex", {"download", "--port", sim.path, out});
    result.elapsed = Seconds(start);
    if (run.status != 0) {
        std::fprintf(stderr, "tvex download exited with %d\n%s", run.status, run.err.c_str());
        return result;
    }
    CQuietPrompt prompt;
    CTvexDoc doc(prompt);
    doc.OnNewDocument();
    if (doc.OnOpenDocument(out) != CTvexDoc::LoadResult::Ok)
        return result;
    const CPointLayout layout{doc.GetWordsPerPoint(), doc.GetConfig().GetDigitalInputs()};
    result.payload = PayloadBytes(LoggedCommands(log), doc.GetSampleRate(), layout.SecondBytesPerPoint());
    result.lineSeconds = static_cast<double>(result.payload) * 10.0 / baud;
    CSimSettings settings;
    std::string error;
    ParseSimArguments(simArgs, settings, error);
    const std::unique_ptr<CVirtualBoard> board = MakeSimBoard(settings, error);
    result.flightPoints = board ? board->Flight().PointCount() : 0;
    result.exact = board ? ExactPoints(doc, board->Flight()) : 0;
    result.ok = true;
    std::remove(out.c_str());
    std::remove(log.c_str());
    return result;
}

#ifdef TVEX_BENCH_USB
CResult OverUsb(const std::vector<std::string>& simArgs)
{
    CResult result;
    CSimSettings settings;
    std::string error;
    ParseSimArguments(simArgs, settings, error);
    const std::unique_ptr<CVirtualBoard> board = MakeSimBoard(settings, error);
    if (!board)
        return result;
    InstallUsbDriverForTest(CSimFtdiBus::Table());
    CSimFtdiBus::AddBoard("TVEX zeta", "TZ000001", *board);
    // Where the time goes: the moments the engine reports, from the start of the command.
    struct CPhases : IDownloadObserver {
        std::chrono::steady_clock::time_point start;
        double started = 0, firstBlock = 0, lastBlock = 0, ended = 0;
        void OnDownloadStarted(int) override { started = Seconds(start); }
        void OnDownloadProgress(int) override
        {
            lastBlock = Seconds(start);
            if (firstBlock == 0)
                firstBlock = lastBlock;
        }
        void OnDownloadEnded(bool) override { ended = Seconds(start); }
    } phases;
    CQuietPrompt prompt;
    CTvexDoc doc(prompt);
    const auto start = std::chrono::steady_clock::now();
    phases.start = start;
    doc.OnNewDocument();
    doc.DeleteContents();
    doc.ClearSamples();
    int version = 0;
    std::unique_ptr<CBoardPort> port = CreatePortFromArgument("usb", prompt);
    if (!port->IsOpen() || !CBoardSession(*port).Identify(&version))
        return result;
    const double identified = Seconds(start);
    const DownloadOutcome outcome = RunDownload(doc, *port, version, &phases);
    port.reset();
    const double finished = Seconds(start);
    const bool saved = outcome == DownloadOutcome::Finished && doc.OnSaveDocument("/tmp/bench_download_usb.tvx");
    result.elapsed = Seconds(start);
    std::printf("usb phases: open and identify %.3f s, queries %.3f s, to the first request's pages %.3f s, "
                "transfer %.3f s, to the end %.3f s, finishing %.3f s, save %.3f s\n",
                identified, phases.started - identified, phases.firstBlock - phases.started,
                phases.lastBlock - phases.firstBlock, phases.ended - phases.lastBlock, finished - phases.ended,
                result.elapsed - finished);
    std::remove("/tmp/bench_download_usb.tvx");
    if (!saved)
        return result;
    result.payload = PayloadBytes(board->ReceivedLines(), doc.GetSampleRate(), 0);
    result.lineSeconds = static_cast<double>(result.payload) * 10.0 / 1000000.0;
    result.flightPoints = board->Flight().PointCount();
    result.exact = ExactPoints(doc, board->Flight());
    result.ok = true;
    CSimFtdiBus::Clear();
    return result;
}
#endif
} // namespace

int main(int argc, char** argv)
{
    bool quick = false;
    std::vector<std::string> runs;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--quick")
            quick = true;
        else
            runs.push_back(a);
    }
    if (runs.empty())
        runs = {"page", "second", "usb"};
    setenv("XDG_CONFIG_HOME", "/tmp/bench_download_config", 1);

    // Flights longer than the flash: the board keeps what fits, so the flash is full.
    // All nine words at 200 Hz: 11 bytes a point, so the flight outgrows either page chip.
    const std::vector<std::string> page =
        quick ? std::vector<std::string>{"--model", "zeta", "--channels", "255", "--pages", "1024", "--duration", "150"}
              : std::vector<std::string>{"--model", "zeta", "--channels", "255", "--duration", "600"};
    const std::vector<std::string> second =
        quick ? std::vector<std::string>{"--model", "sigma", "--flash-bytes", "131072", "--duration", "300"}
              : std::vector<std::string>{"--model", "sigma", "--duration", "900"};
    // The quick page chip ends in erased pages; the full one is filled to its last page. The
    // quick runs check the transfer only: over a few seconds the fixed costs (identification,
    // the save) weigh too much for the line-rate goals, which hold for whole chips.
    const int pageFiller = quick ? 25 : 0;
    auto goal = [quick](double full) { return quick ? 0.0 : full; };
    bool ok = true;
    for (const std::string& run : runs) {
        if (run == "page") {
            const CResult r = ThroughCommand(page, 57600);
            ok = Report("page", 57600, r, goal(0.95), pageFiller) && ok;
        } else if (run == "second") {
            const CResult r = ThroughCommand(second, 57600);
            ok = Report("second", 57600, r, goal(0.90), quick ? 5 : 0) && ok;
        } else if (run == "usb") {
#ifdef TVEX_BENCH_USB
            const CResult r = OverUsb(page);
            ok = Report("usb", 1000000, r, goal(0.85), pageFiller) && ok;
#else
            std::printf("usb: not built (needs the tests' simulated FTDI bus)\n");
#endif
        } else {
            std::fprintf(stderr, "unknown run '%s'\n", run.c_str());
            return 2;
        }
    }
    return ok ? 0 : 1;
}
