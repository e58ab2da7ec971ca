#pragma once
// CVirtualBoard: a TVEX board as seen from the far end of its serial line or USB bridge: the
// first device (ISimDevice) behind a simulated line (CSimLine).
//
// The board owns its line, so a test or a transport can use the board alone: Input, Output,
// WaitOutput, NextOutputDelayNs, SetBaud, DropOutput, Unplug and Replug are the line's (see
// sim/SimLine.h for their contracts), and Line() is the line itself, for a transport that
// drives lines of any device or a test that puts another device behind the board's line.
//
// The board reads the host's bytes as command lines, answers each complete line at once and
// queues the reply through the line; with pacing on the reply reaches the host not before the
// board's reply latency has passed, then at the line rate. A board with more than a few MiB
// queued answers any request with "*ERROR: busy".
//
// All members may be called from any thread; the line's lock serialises them.

#include "sim/SimDevice.h"
#include "sim/SimFlash.h"
#include "sim/SimLine.h"
#include "sim/SimFlight.h"
#include "sim/SimGpsUnit.h"
#include "sim/SimRandom.h"

#include <cstdint>
#include <functional>
#include <memory>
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

    // Faults of the line (see CSimLineOptions).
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

// The line a board with these options sits behind: its rate, pacing and faults.
CSimLineOptions SimLineOptionsOf(const CSimBoardOptions& options);

class CVirtualBoard : public CSimLineDevice {
public:
    using Clock = CSimLine::Clock; // nanoseconds, monotonic

    // The flight is written into flash in the format the firmware implies (and cut to what
    // fits); the initial configuration describes it. clock defaults to the steady clock.
    CVirtualBoard(const CSimBoardOptions& options, CSimFlight flight, Clock clock = {});
    CVirtualBoard(const CVirtualBoard&) = delete;
    CVirtualBoard& operator=(const CVirtualBoard&) = delete;

    CSimLine& Line() { return m_Line; }

    // The host's side of the board's line.
    void Input(const uint8_t* data, size_t length) { m_Line.Input(data, length); }
    void Input(const std::string& text) { m_Line.Input(text); }
    size_t Output(uint8_t* buffer, size_t max) { return m_Line.Output(buffer, max); }
    std::string OutputText(size_t max = 65536) { return m_Line.OutputText(max); } // for tests
    bool WaitOutput(int ms) { return m_Line.WaitOutput(ms); }
    int64_t NextOutputDelayNs() { return m_Line.NextOutputDelayNs(); }

    void SetBaud(int baud) { m_Line.SetBaud(baud); }
    int Baud() const { return m_Line.Baud(); }
    void DropOutput() { m_Line.DropOutput(); }
    void Unplug() { m_Line.Unplug(); }
    void Replug() { m_Line.Replug(); }
    bool IsPlugged() const { return m_Line.IsPlugged(); }

    // Called with false when the board is unplugged and true when it is plugged in again
    // (also for the scheduled unplug fault).
    void SetPlugListener(std::function<void(bool plugged)> listener) { m_Line.SetPlugListener(std::move(listener)); }
    // Called with every command line the board receives.
    void SetLineListener(std::function<void(const std::string& line)> listener);

    // The newest command lines the board received (at least the last 32768), oldest first.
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

    // ISimDevice
    const char* DeviceName() const override { return "board"; }
    void OnTime(CSimLine& line, int64_t now) override;
    int64_t NextWakeNs() const override;

    // The GPS expansion unit behind the board's pass-through (firmware 2.50 and later): the
    // board hands it every "gps ..." line. Call before the board is served.
    void AttachGps(std::unique_ptr<CSimGpsUnit> unit) { m_Gps = std::move(unit); }
    CSimGpsUnit* Gps() const { return m_Gps.get(); }

protected:
    void OnLine(CSimLine& line, const std::string& text, int64_t now) override;

private:
    void HandleApplication(const std::string& line, const std::vector<std::string>& words, int64_t now);
    void HandleBootloader(const std::string& line, const std::vector<std::string>& words, int64_t now);
    void HandleConfig(const std::vector<std::string>& words, int64_t now);
    void HandleSecondDownload(const std::vector<std::string>& words, int64_t now);
    void HandlePageDownload(const std::vector<std::string>& words, int64_t now);
    void HandleBaud(const std::vector<std::string>& words, int64_t now);
    void ChangeBaud(int baud, int64_t now);
    void Commit(int64_t now);

    // Queues a reply after the board's reply latency, or after delayNs when given.
    void Send(const std::string& text, int64_t now, int64_t delayNs = -1);
    void SendData(const std::vector<uint8_t>& data, int64_t now);
    void Error(const char* text, int64_t now);

    CSimBoardOptions m_Options;
    CSimFlight m_Flight;
    CSimFlash m_Flash;
    CSimLine m_Line;

    bool m_Bootloader;
    CSimBoardConfig m_Config;
    CSimBoardConfig m_Committed;
    int m_Commits = 0;
    std::unique_ptr<CSimGpsUnit> m_Gps;
};

// The board's flash and configuration for a model, firmware and flight: the defaults that
// tvex-sim and the tests share.
CSimBoardOptions SimDefaultOptions(SimModel model);
