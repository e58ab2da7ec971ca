#pragma once
// The board's or the receiver's FTDI USB-serial bridge, through the driver table of
// UsbDriver.h. The port watches its device: a removal closes it, the same device (same serial
// number) arriving again reopens it at the remembered rate.

#include "link/BoardPort.h"

#include <mutex>

struct ftdi_context;

class CUsbPort : public CBoardPort {
public:
    CUsbPort(std::string deviceName, IPrompt& prompt);
    ~CUsbPort() override;

    // Opens the first device described "TVEX zeta" (the port number is only remembered).
    bool Open(int portNumber, int baud, ReleaseCallback callback = nullptr, void* context = nullptr) override;
    // Opens the first device described "T-VEX telemetry receiver" and puts the channel on the
    // bridge's CBUS pins. The release hook is neither called nor changed.
    bool OpenReceiver(int portNumber, int baud, int channel) override;
    // Opens the device with the remembered serial number again; receiver mode is not restored
    // and the release hook is neither called nor changed.
    bool Reopen() override;
    bool SupportsBaud(int baud) const override;  // up to 3000000
    bool SetBaud(int baud) override;
    using CBoardPort::Write;
    bool Write(const void* data, size_t length) override;
    // Removes the watch, then closes the device.
    void Close() override;
    bool IsOpen() const override;
    // On a closed port the device is not touched: sleeps n ms (at least 10) and returns 0.
    size_t ReadRaw(void* buffer, size_t n) override;

    const std::string& SerialNumber() const { return m_SerialNumber; }
    int WatchIndex() const { return m_WatchIndex; }

private:
    struct Timeouts {
        int interval;
        int readMultiplier;
        int readConstant;
        int writeMultiplier;
        int writeConstant;
    };

    // Finds and opens the device (by description, or by the remembered serial number when
    // description is null) and sets it up. Shows only the driver and permission messages.
    bool Search(int portNumber, int baud, const char* description);
    void CloseDevice();
    void ShowDriverMissing();
    static void OnDeviceChange(int arrived, void* context);

    // A removal notice closes the device on the user-interface thread while a worker may be
    // reading it; the lock keeps the driver context alive for the length of one driver call.
    mutable std::mutex m_Lock;
    ftdi_context* m_Context = nullptr;
    int m_WatchIndex = 0;
    std::string m_SerialNumber;
    Timeouts m_Timeouts{10, 1, 10, 1, 100};
};
