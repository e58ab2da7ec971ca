#pragma once
// The byte stream to the board, the telemetry receiver and the expansion boards. Every protocol
// of the workbench is built on the timed reads declared here; the two transports (a serial
// device, the board's FTDI USB bridge) differ only below ReadRaw. A port knows nothing of what
// is on the other end: talking to the board (identify, reset, boot) is CBoardSession's.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

class IPrompt;

// The number by which the rest of the system names a port: -1 the USB bridge, 0 no port,
// n > 0 the serial port COMn.
enum : int { PORT_USB = -1, PORT_NONE = 0 };

// Called by the next Open of any port, so that whoever held the board port lets go of it
// (the terminal closes its port there). Only touched from the user-interface thread: the
// command's first Open (on that thread) calls and clears it, so a worker that opens the port
// again later (Reopen) has nothing to release and must leave the hook alone.
using ReleaseCallback = void (*)(void* context);

struct ReleaseHook {
    ReleaseCallback callback = nullptr;
    void* context = nullptr;
};
ReleaseHook GetReleaseHook();
void SetReleaseHook(ReleaseCallback callback, void* context);
// Calls the hook, if any, and clears it.
void CallReleaseHook();

class CBoardPort {
public:
    // deviceName says what the port is for ("TVEX", "T-VEX receiver", ...) and appears in
    // messages. Every message box of the port goes through prompt, which must outlive it.
    CBoardPort(std::string deviceName, IPrompt& prompt);
    virtual ~CBoardPort();
    CBoardPort(const CBoardPort&) = delete;
    CBoardPort& operator=(const CBoardPort&) = delete;

    // Opens port number n at baud with 8N1, DTR and RTS on, no flow control. Calls and clears
    // the release hook first; on success sets it to (callback, context). Failures are shown
    // in a "Comm error" box by the port itself; callers only test IsOpen.
    virtual bool Open(int portNumber, int baud, ReleaseCallback callback = nullptr, void* context = nullptr) = 0;
    // Opens the telemetry receiver and selects its channel (0..7). Leaves the release hook alone
    // on USB; a serial port opens through Open and so calls it.
    virtual bool OpenReceiver(int portNumber, int baud, int channel) = 0;
    // Opens again with the remembered port number, rate and (for a serial port) receiver mode.
    // Never calls or changes the release hook, so a worker thread may call it. The default goes
    // through Open and OpenReceiver: a port whose Open calls the hook overrides it.
    virtual bool Reopen();
    virtual bool SupportsBaud(int baud) const = 0;
    // Changes the rate of an open port; false on a closed port or when the device refuses.
    virtual bool SetBaud(int baud) = 0;

    // Sends all bytes; never adds a line end. False when the port is closed, the device failed
    // or not everything could be sent within the write time-out.
    virtual bool Write(const void* data, size_t length) = 0;
    // Timed read. Returns as soon as n bytes have arrived, or when the bytes stop coming after
    // the first one (about 15 ms of silence), or after about t ms; 0 means nothing arrived
    // within t ms. Never blocks much longer than t. The buffer is not terminated.
    size_t Read(void* buffer, size_t n, unsigned long t);
    // Reads one byte at a time and stops after storing terminator, after n bytes, or after
    // t ms. Returns the count, terminator included; a longer line comes back cut at n bytes.
    size_t ReadUntil(void* buffer, size_t n, uint8_t terminator, unsigned long t);
    // A string convenience for Write.
    bool Write(const std::string& text) { return Write(text.data(), text.size()); }

    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // One device read: returns when n bytes are there, when no further byte came for 10 ms
    // after the first, or when the read's total time-out (1 ms per requested byte plus 10 ms;
    // 500 ms in receiver mode) has run out. A closed or vanished device returns 0 after about
    // that time, never at once, so the timing of Read holds.
    virtual size_t ReadRaw(void* buffer, size_t n) = 0;

    const std::string& DeviceName() const { return m_DeviceName; }
    // "COM%d" once a serial port was opened ("xxx" before), "USB" for the USB port.
    const std::string& PortName() const { return m_PortName; }
    int PortNumber() const { return m_PortNumber; }
    int Baud() const { return m_Baud; }
    int ReceiverChannel() const { return m_ReceiverChannel; }
    bool ReceiverMode() const { return m_ReceiverMode; }
    IPrompt& Prompt() const { return m_Prompt; }

protected:
    void ShowCommError(const std::string& text);

    std::string m_DeviceName;
    std::string m_PortName = "xxx";
    int m_PortNumber = PORT_NONE;
    // Atomic because a USB arrival reopens the port at this rate on the user-interface thread
    // while the worker that owns the port may be changing it.
    std::atomic<int> m_Baud{0};
    int m_ReceiverChannel = 0;
    bool m_ReceiverMode = false;
    IPrompt& m_Prompt;
};
