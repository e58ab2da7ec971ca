#pragma once
// A serial device (termios) behind a COM port number.

#include "link/BoardPort.h"

class CComPort : public CBoardPort {
public:
    CComPort(std::string deviceName, IPrompt& prompt);
    ~CComPort() override;

    bool Open(int portNumber, int baud, ReleaseCallback callback = nullptr, void* context = nullptr) override;
    bool OpenReceiver(int portNumber, int baud, int channel) override;
    // Opens the line again, and selects the channel again in receiver mode; the release hook
    // is neither called nor changed.
    bool Reopen() override;
    // Rates up to 115200: the protocols switch to higher rates only over the USB bridge.
    bool SupportsBaud(int baud) const override;
    bool SetBaud(int baud) override;
    using CBoardPort::Write;
    bool Write(const void* data, size_t length) override;
    void Close() override;
    bool IsOpen() const override;
    size_t ReadRaw(void* buffer, size_t n) override;

    // The device path opened last (empty before).
    const std::string& DevicePath() const { return m_DevicePath; }

private:
    // Opens and sets up the line, showing any failure; leaves the release hook alone.
    bool OpenLine(int portNumber, int baud);
    // Receiver time-outs and the channel pulses on the modem lines of an open port.
    void EnterReceiverMode(int channel);

    // The device's time-outs in ms: the gap allowed between two bytes of one read, the total
    // of a read (multiplier per requested byte plus constant) and of a write.
    struct Timeouts {
        int interval;
        int readMultiplier;
        int readConstant;
        int writeMultiplier;
        int writeConstant;
    };

    int m_Fd = -1;
    Timeouts m_Timeouts{10, 1, 10, 1, 100};
    std::string m_DevicePath;
};

// The message for a failed open of COMn on path with errno error.
std::string ComOpenErrorText(int portNumber, int error, const std::string& path);
