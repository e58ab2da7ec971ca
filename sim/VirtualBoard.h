#pragma once
// CVirtualBoard: a TVEX board as seen from the far end of its serial line or USB bridge.
//
// The model knows nothing of the transport. A host side (the pseudo-terminal of tvex-sim, or a
// simulated FTDI device in the port tests) hands it the bytes the host wrote and takes from it
// the bytes the board has sent so far:
//
//   Input (data, n)     The host wrote n bytes. The board assembles lines (ended by CR or LF;
//                       control and non-ASCII bytes are line noise and dropped), answers each
//                       complete line at once and queues the reply. Never blocks.
//   Output (buf, max)   Copies up to max reply bytes that have arrived at the host by now and
//                       returns the count; 0 when nothing has arrived yet. Never blocks. With
//                       pacing on, a byte arrives 10 bit times (10 / baud seconds) after the one
//                       before it, and not before the board has answered.
//   WaitOutput (ms)     Blocks until Output would return at least one byte (true) or ms
//                       milliseconds of real time have passed (false). Meant for the real
//                       clock; with a clock of the caller's own, advance it and call Output.
//   NextOutputDelayNs   Nanoseconds until the next byte arrives: 0 when one is ready, -1 when
//                       nothing is queued. Lets a transport sleep exactly as long as needed.
//   SetBaud (rate)      The host changed its line rate. The board's own "baud" command also
//                       changes the rate; pacing follows whichever came last.
//   DropOutput          Nobody listens at the host's end (the port was closed): every reply
//                       still queued is lost and the line is free at once. A board with more
//                       than a few MiB queued answers any request with "*ERROR: busy".
//   Unplug / Replug     The USB cable: while unplugged, input is ignored, queued input and
//                       output are lost and Output returns nothing. The board keeps running
//                       (it has its own supply), so a replug finds it in the same state.
//
// There is no worker thread: the board reacts inside Input and releases its answers by the
// clock, which keeps it deterministic. All members may be called from any thread; one
// internal lock serialises them. Listeners are called without that lock held, on the thread
// whose call caused the event.
//
// Faults (CSimBoardOptions) act on the reply bytes as they are queued, in queue order, drawn
// from their own seeded generator, so the same conversation gives the same faults.

#include "sim/SimFlash.h"
#include "sim/SimFlight.h"
#include "sim/SimRandom.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

enum class SimModel { Kappa, Sigma, Zeta };
enum class SimBootloader { Bootloader, BL, TVEXboot };
enum class SimStoreFault { None, NoStoring, NoFinished, Silent };

// The configuration and calibration as the board holds them, in the numbers of their lines.
struct CSimBoardConfig {
    long long Main[11] = {};
    long long Ign[8] = {};
    long long Gps = 0;
    long long Xmit[3] = {};
    long long Chan = 0;
    long long Pyro[20] = {};
    long long Cal[4] = {};

    // The board's answers to the queries, CR LF included.
    std::string MainLine(bool keyword = false) const;
    std::string IgnLine() const;
    std::string GpsLine() const;
    std::string XmitLine() const;
    std::string ChanLine() const;
    std::string PyroLine() const;
    std::string CalLine() const;

    // The configuration a board holds after recording this flight: its rate, channels and
    // digital inputs, board parameter 12, smart drogue and main with the main threshold at
    // mainMetres, g-switch trigger, expansion boards off; the calibration as given.
    static CSimBoardConfig ForFlight(const CSimFlight& flight, const CSimCalibration& cal, double mainMetres = 200.0);
};

struct CSimBoardOptions {
    SimModel Model = SimModel::Zeta;
    int FirmwareVersion = 415;         // major x 100 + minor x 10 + patch
    std::string VersionReply;          // replaces the whole answer to "v" (without CR LF) when set
    int HardwareMajor = 2;
    int HardwareMinor = 1;
    int SerialNumber = 1001;
    CSimCalibration Calibration;
    // The configuration the board starts with. Without it the board describes its flight with
    // a plausible configuration of its own (smart recovery, main at 200 m).
    bool HaveInitialConfig = false;
    CSimBoardConfig InitialConfig;

    SimBootloader Bootloader = SimBootloader::TVEXboot;
    bool StartInBootloader = false;
    bool StuckInBootloader = false;    // "boot" never starts the application

    // Flash. Per-second format: FlashBytes (0 = 393216). Page format: Pages x PageSize data.
    long long FlashBytes = 0;
    int Pages = 4096;
    int PageSize = 256;
    int SpareSize = 8;
    int RecordingId = 1;
    int StalePages = 0;
    std::string FlashInfoReply;        // replace the answers to "flash info" / "flash length"
    std::string FlashLengthReply;

    bool Pacing = true;
    int Baud = 57600;                  // line rate until the host or "baud" sets one
    int ReplyLatencyMs = 1;            // the board's time to answer a command
    int StoreDelayMs = 5;              // between "*MESSAGE: Storing" and "*MESSAGE: Finished"
    int RestartMs = 50;                // reset or boot until the new program speaks

    // Faults.
    uint64_t FaultSeed = 1;
    double CorruptProbability = 0.0;   // a reply byte is changed
    double DropProbability = 0.0;      // a reply byte is lost
    bool FaultsOnDataOnly = false;     // corrupt and drop only download data ("d", "dl")
    int StallMs = 0;                   // the line goes quiet for StallMs once, after
    long long StallAfterBytes = 0;     //   this many reply bytes
    bool Garbage = false;              // the line streams noise without pause
    long long UnplugAfterBytes = -1;   // unplug once after this many reply bytes (-1 never)
    int UnplugForMs = -1;              //   and replug after this long (-1 never)
    bool BadReadback = false;          // configuration queries answer other numbers than stored
    SimStoreFault StoreFault = SimStoreFault::None;
    bool ConfigKeyword = false;        // answer "c?" as "c tvex ..." instead of "c ..."
};

class CVirtualBoard {
public:
    using Clock = std::function<int64_t()>; // nanoseconds, monotonic

    // The flight is written into flash in the format the firmware implies (and cut to what
    // fits); the initial configuration describes it. clock defaults to the steady clock.
    CVirtualBoard(const CSimBoardOptions& options, CSimFlight flight, Clock clock = {});
    CVirtualBoard(const CVirtualBoard&) = delete;
    CVirtualBoard& operator=(const CVirtualBoard&) = delete;

    void Input(const uint8_t* data, size_t length);
    void Input(const std::string& text) { Input(reinterpret_cast<const uint8_t*>(text.data()), text.size()); }
    size_t Output(uint8_t* buffer, size_t max);
    std::string OutputText(size_t max = 65536); // Output as a string, for tests
    bool WaitOutput(int ms);
    int64_t NextOutputDelayNs();

    void SetBaud(int baud);
    int Baud() const;
    void DropOutput();
    void Unplug();
    void Replug();
    bool IsPlugged() const;

    // Called with false when the board is unplugged and true when it is plugged in again
    // (also for the scheduled unplug fault).
    void SetPlugListener(std::function<void(bool plugged)> listener);
    // Called with every command line the board receives.
    void SetLineListener(std::function<void(const std::string& line)> listener);

    // The newest command lines received (at least the last 32768), oldest first.
    std::vector<std::string> ReceivedLines() const;
    void ClearReceivedLines();

    CSimBoardConfig Configuration() const;          // as the queries would answer now
    CSimBoardConfig CommittedConfiguration() const; // as of the last "c!" (the initial one before)
    int CommitCount() const;
    bool InBootloader() const;

    const CSimBoardOptions& Options() const { return m_Options; }
    // The flight as it is in flash: the words a correct download gives back.
    const CSimFlight& Flight() const { return m_Flight; }
    const CSimFlash& Flash() const { return m_Flash; }
    std::string VersionLine() const; // the application's answer to "v", without CR LF

    static std::string FormatVersion(int version); // 415 -> "4.15", 350 -> "3.5"
    static int ParseVersion(const std::string& text); // "4.15" -> 415, 0 when unreadable
    static const char* ModelName(SimModel model);
    static const char* BootloaderName(SimBootloader kind);

private:
    struct QueuedByte {
        int64_t at;
        uint8_t byte;
    };

    void HandleLine(const std::string& line, int64_t now);
    void HandleApplication(const std::string& line, const std::vector<std::string>& words, int64_t now);
    void HandleBootloader(const std::string& line, const std::vector<std::string>& words, int64_t now);
    void HandleConfig(const std::vector<std::string>& words, int64_t now);
    void HandleSecondDownload(const std::vector<std::string>& words, int64_t now);
    void HandlePageDownload(const std::vector<std::string>& words, int64_t now);
    void HandleBaud(const std::vector<std::string>& words, int64_t now);
    void ChangeBaud(int baud, int64_t now);
    void Commit(int64_t now);

    void Send(const std::string& text, int64_t now, int64_t delayNs = -1);
    void SendBytes(const uint8_t* data, size_t length, int64_t now, int64_t delayNs, bool data_reply);
    void Error(const char* text, int64_t now);
    void Service(int64_t now); // timed events: scheduled unplug and replug
    void DoUnplug();
    int64_t ByteNs() const;
    int64_t Now() const;
    void FlushEvents();

    CSimBoardOptions m_Options;
    CSimFlight m_Flight;
    CSimFlash m_Flash;
    Clock m_Clock;

    mutable std::mutex m_Lock;
    std::condition_variable m_OutputReady;
    std::deque<QueuedByte> m_Out;
    std::string m_Line;
    bool m_LineOverflow = false;
    int m_Baud;
    int64_t m_LineFreeAt = 0;
    bool m_Plugged = true;
    bool m_Bootloader;
    CSimBoardConfig m_Config;
    CSimBoardConfig m_Committed;
    int m_Commits = 0;
    std::vector<std::string> m_Received;

    CSimRandom m_FaultRandom;
    CSimRandom m_GarbageRandom;
    long long m_BytesQueued = 0;
    int64_t m_GarbageNext = 0;
    bool m_StallDone = false;
    bool m_UnplugDone = false;
    int64_t m_UnplugAt = -1;
    int64_t m_ReplugAt = -1;

    std::function<void(bool)> m_PlugListener;
    std::function<void(const std::string&)> m_LineListener;
    std::vector<std::string> m_PendingLines;   // for the listener, delivered outside the lock
    std::vector<bool> m_PendingPlugEvents;
};

// The board's flash and configuration for a model, firmware and flight: the defaults that
// tvex-sim and the tests share.
CSimBoardOptions SimDefaultOptions(SimModel model);
