#pragma once
// CSimLine: a simulated serial line (or USB bridge) from the far end: what a host's port meets
// when it talks to a virtual device. It owns the transport and nothing of the protocol:
// pacing at the line rate, the queue of bytes on their way to the host, seeded faults, the
// cable, and a record of what the devices received. One device (ISimDevice) at a time is
// behind it; a device may hand the line to another.
//
// Host side (the pseudo-terminal of tvex-sim, a simulated FTDI device, a test). All may be
// called from any thread; one lock serialises them. Listeners are called without that lock
// held, on the thread whose call caused the event.
//
//   Input (data, n)     The host wrote n bytes. While plugged they go to the device at once
//                       (which may queue replies); while unplugged they are lost. Never blocks.
//   Output (buf, max)   Copies up to max queued bytes that have arrived at the host by now and
//                       returns the count; 0 when nothing has arrived yet. Never blocks. With
//                       pacing on, a byte arrives 10 bit times (10 / baud seconds) after the one
//                       before it, and not before the time its device queued it for.
//   WaitOutput (ms)     Blocks until Output would return at least one byte (true) or ms
//                       milliseconds of real time have passed (false). Meant for the real
//                       clock; with a clock of the caller's own, advance it and call Output.
//   NextOutputDelayNs   Nanoseconds until something is due (the next byte, the device's next
//                       wake, a scheduled unplug or replug): 0 when a byte is ready, -1 when
//                       nothing is. Lets a transport sleep exactly as long as needed.
//   SetBaud (rate)      The host changed its line rate (a device may change it too, as a
//                       board's "baud" command does); pacing follows whichever came last.
//   DropOutput          Nobody listens at the host's end (the port was closed): every byte
//                       still queued is lost and the line is free at once.
//   Unplug / Replug     The cable: while unplugged, input is ignored, queued output is lost
//                       and Output returns nothing. The device keeps running (it has its own
//                       supply), so a replug finds it in the same state.
//
// There is no worker thread: devices react inside Input and the line releases their bytes by
// the clock, which keeps it deterministic. Faults act on the bytes as they are queued, in
// queue order, drawn from their own seeded generator, so the same conversation gives the same
// faults.

#include "sim/SimDevice.h"
#include "sim/SimRandom.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct CSimLineOptions {
    bool Pacing = true;
    int Baud = 57600;                  // line rate until the host or a device sets one

    uint64_t FaultSeed = 1;
    double CorruptProbability = 0.0;   // a queued byte is changed
    double DropProbability = 0.0;      // a queued byte is lost
    bool FaultsOnDataOnly = false;     // corrupt and drop only bytes the device marks as data
    int StallMs = 0;                   // the line goes quiet for StallMs once, after
    long long StallAfterBytes = 0;     //   this many queued bytes
    bool Garbage = false;              // the line streams noise without pause
    long long UnplugAfterBytes = -1;   // unplug once after this many queued bytes (-1 never)
    int UnplugForMs = -1;              //   and replug after this long (-1 never)
};

// One item a device received, in arrival order: a command line, a frame, a block.
struct CSimReceived {
    std::string Device;  // ISimDevice::DeviceName of the device that took it
    std::string Data;
};

class CSimLine {
public:
    using Clock = std::function<int64_t()>; // nanoseconds, monotonic

    // Replies queued beyond this are more than the line carries away in minutes: a device
    // should refuse further requests (a board answers "*ERROR: busy") rather than grow the
    // queue without end.
    static constexpr size_t kBusyBytes = 2u << 20;

    // clock defaults to the steady clock.
    explicit CSimLine(const CSimLineOptions& options, Clock clock = {});
    CSimLine(const CSimLine&) = delete;
    CSimLine& operator=(const CSimLine&) = delete;

    // ---- host side ----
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

    // Puts device behind the line (null: nothing answers). The device must outlive its time
    // on the line. From a device's own callback use SwitchTo instead.
    void Attach(ISimDevice* device);
    ISimDevice* Device() const;

    // Called with false when the line is unplugged and true when it is plugged in again
    // (also for the scheduled unplug fault).
    void SetPlugListener(std::function<void(bool plugged)> listener);
    // Called with every item a device records.
    void SetReceiveListener(std::function<void(const CSimReceived& item)> listener);

    // The newest items received (at least the last 32768), oldest first.
    std::vector<CSimReceived> Received() const;
    void ClearReceived();

    // The line's lock, for a device's own accessors called from outside the line's callbacks.
    std::unique_lock<std::mutex> Lock() const { return std::unique_lock<std::mutex>(m_Lock); }
    int64_t Now() const { return m_Clock(); }
    const CSimLineOptions& Options() const { return m_Options; }

    // ---- device side: only from inside an ISimDevice callback (the lock is held) ----

    // Queues bytes to leave no earlier than at (line clock) and after everything queued
    // before them. data marks download data, the only bytes faulted with FaultsOnDataOnly.
    // Nothing is queued while unplugged.
    void Send(const uint8_t* bytes, size_t length, int64_t at, bool data = false);
    void Send(const std::string& text, int64_t at) { Send(reinterpret_cast<const uint8_t*>(text.data()), text.size(), at); }
    // Changes the line rate from the device's side; bytes already queued leave at the new rate.
    void ChangeBaud(int baud, int64_t now);
    // Bytes queued and not yet taken by the host.
    size_t QueuedBytes() const { return m_Out.size(); }
    // Adds an item to the record of what was received.
    void Record(const std::string& device, const std::string& data);
    // Hands the line to another device once the current callback returns.
    void SwitchTo(ISimDevice* device);
    bool Switching() const { return m_SwitchPending; }
    // Nanoseconds one byte takes on the line now (0 without pacing).
    int64_t ByteNs() const;

private:
    struct QueuedByte {
        int64_t at;
        uint8_t byte;
    };

    void Service(int64_t now);
    void ApplySwitch(int64_t now);
    void DoUnplug(int64_t now);
    void DoReplug(int64_t now);
    bool ReadyLocked(int64_t now) const;
    int64_t NextDelayLocked(int64_t now) const;
    void FlushEvents();

    CSimLineOptions m_Options;
    Clock m_Clock;

    mutable std::mutex m_Lock;
    std::condition_variable m_OutputReady;
    ISimDevice* m_Device = nullptr;
    ISimDevice* m_SwitchTo = nullptr;
    bool m_SwitchPending = false;
    std::deque<QueuedByte> m_Out;
    int m_Baud;
    int64_t m_LineFreeAt = 0;
    bool m_Plugged = true;
    std::vector<CSimReceived> m_Received;

    CSimRandom m_FaultRandom;
    CSimRandom m_GarbageRandom;
    long long m_BytesQueued = 0;
    int64_t m_GarbageNext = 0;
    bool m_StallDone = false;
    bool m_UnplugDone = false;
    int64_t m_UnplugAt = -1;
    int64_t m_ReplugAt = -1;

    std::function<void(bool)> m_PlugListener;
    std::function<void(const CSimReceived&)> m_ReceiveListener;
    std::vector<CSimReceived> m_PendingItems; // for the listener, delivered outside the lock
    std::vector<bool> m_PendingPlugEvents;
};
