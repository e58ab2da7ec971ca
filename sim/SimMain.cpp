// tvex-sim: the virtual board on a pseudo-terminal. The pseudo-terminal drives the board's
// line (CSimLine), whatever device is behind it at the moment.
#include "sim/SimArguments.h"
#include "sim/SimPty.h"
#include "sim/SimGpsSky.h"
#include "sim/SimReplay.h"

#include <fstream>
#include <map>
#include <memory>
#include <iterator>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t g_Stop = 0;
volatile std::sig_atomic_t g_PowerCycle = 0;

void OnSignal(int) { g_Stop = 1; }
void OnPowerCycle(int) { g_PowerCycle = 1; }

// The loader's programmed bytes as one image, gaps filled as erased flash reads.
bool WriteMemoryImage(const std::map<uint32_t, uint8_t>& memory, const std::string& path)
{
    std::ofstream out(path, std::ios::binary);
    if (!memory.empty()) {
        // A sane program spans far less; a wider image is not worth writing.
        if (memory.rbegin()->first - memory.begin()->first >= (64u << 20))
            return false;
        std::string image(memory.rbegin()->first - memory.begin()->first + 1, '\xFF');
        for (const auto& [address, byte] : memory)
            image[address - memory.begin()->first] = static_cast<char>(byte);
        out.write(image.data(), static_cast<std::streamsize>(image.size()));
    }
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    CSimSettings settings;
    std::string error;
    if (!ParseSimArguments(args, settings, error)) {
        std::fprintf(stderr, "tvex-sim: %s\nTry 'tvex-sim --help'.\n", error.c_str());
        return 2;
    }
    if (settings.Help) {
        std::fputs(SimHelpText().c_str(), stdout);
        return 0;
    }
    // Declared before the board, whose line may point at it until the line is gone.
    CSimReplay replay;
    CSimOsdBoard osd(settings.OsdOptions);
    std::unique_ptr<CSimRadio> radio;
    std::unique_ptr<CVirtualBoard> board = MakeSimBoard(settings, error);
    if (!board) {
        std::fprintf(stderr, "tvex-sim: %s\n", error.c_str());
        return 1;
    }
    if (!settings.GpsTrackFile.empty() && board->Gps()) {
        std::ofstream track(settings.GpsTrackFile, std::ios::binary);
        track << board->Gps()->TrackText();
        if (!track) {
            std::fprintf(stderr, "tvex-sim: cannot write %s\n", settings.GpsTrackFile.c_str());
            return 1;
        }
    }
    if (settings.GpsSky && board->Gps()) {
        auto sky = std::make_shared<CSimGpsSky>();
        board->Gps()->SetPeriodicMessages([sky](int64_t) { return sky->NextSecond(); });
    }
    CSimLine& line = board->Line();
    // A replay takes the board's place on its line: the same pacing, rate and faults.
    if (!settings.ReplayFile.empty()) {
        std::ifstream in(settings.ReplayFile, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "tvex-sim: cannot read %s: %s\n", settings.ReplayFile.c_str(), std::strerror(errno));
            return 1;
        }
        const std::string dump((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!replay.Load(dump, error)) {
            std::fprintf(stderr, "tvex-sim: %s: %s\n", settings.ReplayFile.c_str(), error.c_str());
            return 1;
        }
        line.Attach(&replay);
    }
    // The overlay board likewise: the cable is plugged into it instead of the TVEX board.
    if (settings.Osd)
        line.Attach(&osd);
    std::unique_ptr<CSimBootloader> loader;
    if (settings.Loader) {
        loader = std::make_unique<CSimBootloader>(line, settings.LoaderOptions,
                                                  settings.Expansion ? nullptr : board.get());
        line.Attach(loader.get());
    }
    // The radio receiver takes the board's place: the same line, rate and faults.
    if (settings.Radio) {
        radio = MakeSimRadio(settings, error);
        if (!radio) {
            std::fprintf(stderr, "tvex-sim: %s\n", error.c_str());
            return 1;
        }
        line.Attach(radio.get());
    }
    if (settings.Verbose) {
        line.SetReceiveListener([](const CSimReceived& item) {
            std::fprintf(stderr, "tvex-sim: %s < %s\n", item.Device.c_str(), item.Data.c_str());
        });
        line.SetPlugListener([](bool plugged) { std::fprintf(stderr, "tvex-sim: %s\n", plugged ? "plugged in" : "unplugged"); });
    }

    std::string path;
    const int master = SimOpenPty(path, error);
    if (master < 0) {
        std::fprintf(stderr, "tvex-sim: %s\n", error.c_str());
        return 1;
    }

    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    struct sigaction cycle {};
    cycle.sa_handler = OnPowerCycle;
    sigaction(SIGUSR1, &cycle, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    std::printf("PTY %s\n", path.c_str());
    std::fflush(stdout);
    if (settings.Verbose)
        std::fprintf(stderr, "tvex-sim: %s\n", board->VersionLine().c_str());

    // The slave starts at the board's rate, so that any rate the host sets differs from it and
    // is noticed.
    SimSetPtyBaud(master, line.Baud());
    int hostBaud = SimPtyBaud(master);
    bool connected = false;
    std::vector<uint8_t> pending; // board output the pty did not take yet
    uint8_t buffer[4096];

    while (!g_Stop) {
        if (g_PowerCycle) {
            g_PowerCycle = 0;
            if (loader)
                loader->PowerCycle();
        }
        // The host's line rate: the pacing follows what it set last.
        const int baud = SimPtyBaud(master);
        if (baud > 0 && baud != hostBaud) {
            hostBaud = baud;
            line.SetBaud(baud);
            if (settings.Verbose)
                std::fprintf(stderr, "tvex-sim: host set %d baud\n", baud);
        }

        int timeoutMs = 20;
        const int64_t delay = line.NextOutputDelayNs();
        if (delay >= 0)
            timeoutMs = static_cast<int>(std::min<int64_t>(20, (delay + 999999) / 1000000));
        struct pollfd p {master, static_cast<short>(POLLIN | (pending.empty() ? 0 : POLLOUT)), 0};
        const int r = poll(&p, 1, timeoutMs);
        if (r < 0 && errno != EINTR)
            break;

        if (p.revents & POLLHUP && !(p.revents & POLLIN)) {
            // No host has the slave open: like a serial line with nothing on the other end,
            // what the board sends is lost. Wait for the next open.
            if (connected) {
                if (settings.Verbose)
                    std::fprintf(stderr, "tvex-sim: host closed the port\n");
                // Also the replies not yet due: a long download must not keep streaming into
                // an empty line for minutes, nor reach the next host that opens the port.
                line.DropOutput();
                pending.clear();
                // What the host left unread stays in the slave's input queue, where a serial
                // port would have dropped it: discard it too.
                const int slave = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
                if (slave >= 0) {
                    tcflush(slave, TCIFLUSH);
                    close(slave);
                }
            }
            connected = false;
            if (radio) {
                auto lock = line.Lock();
                radio->SetListening(false);
            }
            usleep(10000);
            continue;
        }
        if (!connected) {
            connected = true;
            if (radio) {
                // The transmitter is heard from the first open on; the air does not wait.
                auto lock = line.Lock();
                radio->SetListening(true);
                radio->StartStream(line.Now());
            }
            if (settings.Verbose)
                std::fprintf(stderr, "tvex-sim: host opened the port\n");
        }
        if (p.revents & POLLIN) {
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n > 0)
                line.Input(buffer, static_cast<size_t>(n));
            else if (n < 0 && errno == EIO)
                usleep(10000); // the slave was closed between poll and read
        }

        if (pending.size() < sizeof buffer) {
            const size_t n = line.Output(buffer, sizeof buffer - pending.size());
            pending.insert(pending.end(), buffer, buffer + n);
        }
        if (!pending.empty()) {
            const ssize_t n = write(master, pending.data(), pending.size());
            if (n > 0)
                pending.erase(pending.begin(), pending.begin() + n);
        }
    }
    close(master);
    if (loader && !settings.MemoryOut.empty() && !WriteMemoryImage(loader->Memory(), settings.MemoryOut)) {
        std::fprintf(stderr, "tvex-sim: cannot write %s\n", settings.MemoryOut.c_str());
        return 1;
    }
    return 0;
}
