// A full GPS log download, end to end from the command to the saved data file, with the virtual
// board pacing its line at 57600 baud (10 bits a byte). The figure is the line efficiency: the
// time the bytes that must cross the line need (every board line the host wrote, the index and
// every reply frame) over the elapsed time of `tvex gps download --all`.
//
//   bench_gps [--pause MS] [--pad-seconds S]
//
//   --pause MS        the link's pause after each board line (default 0: a board that passes
//                     bytes on as fast as they come, like the virtual one; real boards use 100)
//   --pad-seconds S   seconds the unit logged on the pad (default 44000: a log of about 275 KiB)
//
// The downloaded track is compared point by point with the track the unit logged.

#include "record/GpsRecords.h"
#include "record/Prompt.h"
#include "record/TvexDoc.h"
#include "sim/SimArguments.h"
#include "support/RunProgram.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
const std::string kBin = TVEX_BINARY_DIR;
constexpr int kBaud = 57600;

class CQuietPrompt : public IPrompt {
public:
    PromptAnswer Message(std::string_view text, std::string_view, PromptIcon, PromptButtons, int) override
    {
        std::fprintf(stderr, "message: %.*s\n", static_cast<int>(text.size()), text.data());
        return PromptAnswer::No;
    }
};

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
} // namespace

int main(int argc, char** argv)
{
    std::string pause = "0", pad = "44000";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--pause")
            pause = argv[i + 1];
        else if (option == "--pad-seconds")
            pad = argv[i + 1];
    }
    const std::vector<std::string> simArgs = {"--model", "sigma", "--baud", std::to_string(kBaud), "--pacing",
                                              "--gps", "--gps-pad-seconds", pad};
    CSimSettings settings;
    std::string error;
    if (!ParseSimArguments(simArgs, settings, error))
        return 2;
    const std::unique_ptr<CVirtualBoard> board = MakeSimBoard(settings, error);
    const CSimGpsUnit& unit = *board->Gps();
    const long long log = unit.LogFill();
    const long long blocks = (log + 511) / 512;

    const std::string simLog = "/tmp/bench_gps_sim.log", out = "/tmp/bench_gps.tvx";
    std::remove(out.c_str());
    CSim sim(simArgs, simLog);
    if (sim.path.empty()) {
        std::fprintf(stderr, "tvex-sim did not start\n");
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    const ProgramResult run =
        RunProgram(kBin + "/cli/tvex", {"gps", "download", "--all", "--line-pause", pause, "--port", sim.path, out});
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (run.status != 0) {
        std::fprintf(stderr, "tvex gps download exited with %d\n%s", run.status, run.err.c_str());
        return 1;
    }
    // What crossed the line: every line the board received (CR LF included), the index, the
    // status reply and the block replies (frames of 19 and 517 payload bytes).
    long long bytes = 128 + (19 + 8);
    long long requests = 0;
    std::ifstream in(simLog);
    std::string line;
    const std::string prefix = "tvex-sim: board < ";
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0) {
            bytes += static_cast<long long>(line.size() - prefix.size()) + 2;
            if (line.rfind(prefix + "gps b8", 0) == 0)
                ++requests;
        }
    const long long replies = 128 + (19 + 8) + requests * (517 + 8);
    bytes += requests * (517 + 8);
    const double lineSeconds = static_cast<double>(bytes) * 10.0 / kBaud;
    const double efficiency = lineSeconds / elapsed;
    // The virtual board takes the host's lines without pacing them, so the lines cost no time
    // on its side and the figure above can pass 100 %. The replies alone are the stricter
    // measure, and the one judged.
    const double replyEfficiency = static_cast<double>(replies) * 10.0 / kBaud / elapsed;

    CQuietPrompt prompt;
    CTvexDoc doc(prompt);
    int exact = 0;
    if (doc.OnOpenDocument(out) == CTvexDoc::LoadResult::Ok) {
        const auto& track = unit.Track();
        for (size_t i = 0; i < track.size() && static_cast<int>(i) < doc.GetGpsCount(); ++i) {
            double lat = 0, lon = 0;
            int height = 0;
            EcefToGeodetic(track[i].X, track[i].Y, track[i].Z, lat, lon, height);
            const GpsPoint& p = *doc.GetGpsPoint(static_cast<int>(i));
            if (p.Time != GPS_EPOCH_1970 + track[i].Week * 604800u + track[i].Second || p.Latitude != lat ||
                p.Longitude != lon || p.Altitude != height || p.FixType != track[i].FixType || p.Gpio != track[i].Gpio)
                break;
            ++exact;
        }
    }
    const bool exactAll = exact == static_cast<int>(unit.Track().size()) && doc.GetGpsCount() == exact;
    const bool judged = pause == "0";
    const bool ok = exactAll && (!judged || replyEfficiency >= 0.90);
    std::printf("gps log %lld bytes (%lld blocks, %lld requests)  pause %s ms  line %.2f s  elapsed %.2f s  "
                "efficiency %.1f %% (replies alone %.1f %%, %s)  %d of %zu points exact  %s\n",
                log, blocks, requests, pause.c_str(), lineSeconds, elapsed, efficiency * 100, replyEfficiency * 100,
                judged ? "goal 90 %" : "not judged", exact, unit.Track().size(), ok ? "ok" : "FAILED");
    return ok ? 0 : 1;
}
