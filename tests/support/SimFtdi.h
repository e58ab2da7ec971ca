#pragma once
// A simulated FTDI USB bus behind the same driver table that libftdi1 fills (link/UsbDriver.h),
// so that CUsbPort runs unchanged in tests: devices with a description, serial number and
// product id, plugged in and out at will, and a board model at the far end of each.
//
// Behaviour follows the library where the port relies on it:
//   - ftdi_usb_find_all lists only plugged devices with matching vendor / product id;
//   - ftdi_usb_get_strings and ftdi_usb_open_dev fail with -4 on a device the user may not
//     open (Denied), and ftdi_usb_open_dev with -5 on a device another context holds;
//   - ftdi_read_data returns what the board has sent, waiting up to the latency timer when
//     nothing is there (the bridge answers each USB poll after that long), 0 when still nothing;
//   - after an unplug every handle opened before it is dead for good (reads and writes give
//     -1), even when the device comes back: only a new open reaches it again.
//
// Install with InstallUsbDriverForTest(CSimFtdiBus::Table()); one bus per process.

#include "link/UsbDriver.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The far side of a device: the host-side operations of a simulated line (sim/SimLine.h), or
// of a test's own fake.
struct SimBoardEnd {
    std::function<void(const uint8_t* data, size_t length)> Input;    // host wrote bytes
    std::function<size_t(uint8_t* buffer, size_t max)> Output;        // bytes arrived at the host
    std::function<bool(int ms)> WaitOutput;                           // optional
    std::function<void(int baud)> SetBaud;                            // optional
};

struct SimFtdiDriver;

class CSimFtdiDevice {
public:
    int VendorId = kFtdiVendorId;
    int ProductId = kTvexBoardProductId;
    std::string Description;
    std::string Serial;
    bool Denied = false;  // the user may not open it (no udev rule)

    // What the port last set through the driver.
    struct Settings {
        int Baud = 0;
        int Bits = -1, StopBits = -1, Parity = -1, FlowControl = -1;
        int Dtr = -1, Rts = -1;
        int Latency = -1;
        unsigned ReadChunk = 0, WriteChunk = 0;
        int BitMask = -1, BitMode = -1;
    };

    void Unplug();
    void Replug();
    bool IsPlugged() const;
    bool IsOpen() const;      // a live handle holds it
    int OpenCount() const;    // successful opens so far
    Settings Current() const;

private:
    friend class CSimFtdiBus;
    friend struct SimFtdiDriver;
    SimBoardEnd m_Board;
    bool m_Plugged = true;
    int m_Generation = 0;       // raised by every unplug
    void* m_Holder = nullptr;   // the context that has it open
    int m_Opens = 0;
    Settings m_Settings;
};

class CSimLine;
class CVirtualBoard;

// A simulated line, whatever device is behind it, as the far end of a device or a
// pseudo-terminal.
SimBoardEnd SimLineEndOf(CSimLine& line);
// The virtual board's own line.
SimBoardEnd SimBoardEndOf(CVirtualBoard& board);

class CSimFtdiBus {
public:
    // The device is owned by the bus until Clear.
    static CSimFtdiDevice& Add(const std::string& description, const std::string& serial, SimBoardEnd board,
                               int productId = kTvexBoardProductId);
    // A device with the virtual board behind it; its cable is the board's: unplugging the
    // board (or its scheduled unplug fault) unplugs the device, and then notify is called
    // (arrived false, then true on the replug) as the platform's notice would be.
    static CSimFtdiDevice& AddBoard(const std::string& description, const std::string& serial, CVirtualBoard& board,
                                    std::function<void(CSimFtdiDevice&, bool arrived)> notify = {},
                                    int productId = kTvexBoardProductId);
    // The same for a simulated line with any device behind it.
    static CSimFtdiDevice& AddLine(const std::string& description, const std::string& serial, CSimLine& line,
                                   std::function<void(CSimFtdiDevice&, bool arrived)> notify = {},
                                   int productId = kTvexBoardProductId);
    // Removes every device; contexts still open then fail every call.
    static void Clear();
    // The driver table with the simulated functions.
    static const UsbDriverTable* Table();
    // Serialises the bus; the device members take it too.
    static std::recursive_mutex& Lock();
};
