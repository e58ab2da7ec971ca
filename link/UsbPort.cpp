/*
 * Implements the board port over a USB-serial bridge through the loaded driver table. Search walks
 * the candidate product ids and matches a device by its description, or on reopen by the
 * remembered serial. It then opens the device, sets up the line and registers it with the USB
 * watch table: removal closes the context and arrival calls Reopen. m_Lock guards m_Context and
 * m_Timeouts. ReadRaw holds it only around each driver call, so CloseDevice can run between reads.
 */
#include "link/UsbPort.h"

#include "link/UsbDriver.h"
#include "link/UsbWatch.h"
#include "record/Executor.h"
#include "record/Prompt.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {
// What the driver reports when it cannot open a device (libusb_open failed): in practice a
// device node that the user may not use.
constexpr int kFtdiCannotOpen = -4;

// Four upper-case hex digits each: vendor 0x403 and product 0x1234 give "0403:1234". The masks
// keep each part to four digits, so the 9 characters and terminator fit the buffer.
std::string DeviceIds(int vendorId, int productId)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04X:%04X", vendorId & 0xFFFF, productId & 0xFFFF);
    return text;
}
} // namespace

CUsbPort::CUsbPort(std::string deviceName, IPrompt& prompt) : CBoardPort(std::move(deviceName), prompt)
{
    m_PortName = "USB";
}

CUsbPort::~CUsbPort()
{
    Close();
}

void CUsbPort::ShowDriverMissing()
{
    m_Prompt.Message("Usb driver not installed.\nSelect a COM port for communication over a serial port, or install the USB driver.",
                     "Error", PromptIcon::Stop);
}

// A non-null description must equal the device's description exactly. A null one matches the
// serial stored by the last successful Search, and with no serial stored nothing matches. Receiver
// mode is cleared here so that only OpenReceiver sets it, after success.
bool CUsbPort::Search(int portNumber, int baud, const char* description)
{
    m_ReceiverMode = false;
    m_PortNumber = portNumber;
    const UsbDriverTable* driver = UsbDriver();
    if (!driver) {
        ShowDriverMissing();
        return false;
    }
    // An earlier context is closed first; the watch registration stays.
    CloseDevice();
    ftdi_context* context = driver->ftdi_new();
    if (!context)
        return false;

    bool opened = false;
    int vendorId = 0;
    int productId = 0;
    std::string serial;
    int refusedProduct = 0;  // a device we could not open, for the message
    // The driver's search matches product ids exactly, so each candidate is asked in turn.
    for (int product : UsbProductIdsToSearch()) {
        ftdi_device_list* list = nullptr;
        if (driver->ftdi_usb_find_all(context, &list, kFtdiVendorId, product) > 0) {
            for (ftdi_device_list* it = list; it && !opened; it = it->next) {
                // Both buffers are zeroed and passed one byte short, so the strings always end
                // within them.
                char found[128] = {};
                char number[128] = {};
                int r = driver->ftdi_usb_get_strings(context, it->dev, nullptr, 0, found, sizeof found - 1, number,
                                                     sizeof number - 1);
                // A device that cannot even be queried is remembered for the message and skipped.
                if (r == kFtdiCannotOpen) {
                    refusedProduct = product;
                    continue;
                }
                if (r < 0)
                    continue;
                bool match = description ? std::strcmp(found, description) == 0
                                         : !m_SerialNumber.empty() && m_SerialNumber == number;
                if (!match)
                    continue;
                r = driver->ftdi_usb_open_dev(context, it->dev);
                if (r == kFtdiCannotOpen)
                    refusedProduct = product;
                if (r < 0)
                    continue;
                opened = true;
                vendorId = kFtdiVendorId;
                productId = product;
                // The serial is cut to 15 characters, the same limit UsbDeviceEventFromUdev
                // applies to notices.
                serial = std::string(number).substr(0, 15);
            }
        }
        if (list)
            driver->ftdi_list_free(&list);
        if (opened)
            break;
    }
    // On failure the context is freed. Only a refused device earns a message here; otherwise the
    // caller reports.
    if (!opened) {
        driver->ftdi_free(context);
        if (refusedProduct != 0)
            m_Prompt.Message("Found the USB device " + DeviceIds(kFtdiVendorId, refusedProduct)
                                 + " but could not open it: the user may not use it.\n"
                                   "Install the udev rule that comes with the program (70-tvex-usb.rules) into "
                                   "/etc/udev/rules.d and plug the device in again.",
                             "Comm error", PromptIcon::Exclamation);
        return false;
    }

    // Stored so that Reopen, which passes no description, can find the same device again.
    m_SerialNumber = serial;
    // 8N1, DTR and RTS on, no flow control; latency and transfer sizes chosen for the
    // download at 1000000 baud.
    if (driver->ftdi_set_baudrate(context, baud) != 0) {
        std::string reason = driver->ftdi_get_error_string(context);
        driver->ftdi_usb_close(context);
        driver->ftdi_free(context);
        m_Prompt.Message("Error on USB: " + reason, "Comm error", PromptIcon::Exclamation);
        return false;
    }
    driver->ftdi_set_line_property(context, FTDI_BITS_8, FTDI_STOP_BIT_1, FTDI_PARITY_NONE);
    driver->ftdi_setflowctrl(context, FTDI_SIO_DISABLE_FLOW_CTRL);
    driver->ftdi_setdtr_rts(context, 1, 1);
    driver->ftdi_set_latency_timer(context, 10);
    driver->ftdi_read_data_set_chunksize(context, 32768);
    driver->ftdi_write_data_set_chunksize(context, 4096);
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        // Context and timeouts are set together under the lock, so ReadRaw never pairs the new
        // context with the old timeouts.
        m_Context = context;
        m_Timeouts = {10, 1, 10, 1, 100};
    }
    m_Baud = baud;
    // Registers only once. Close unregisters and resets the index to 0, so a later Search
    // registers again.
    if (m_WatchIndex == 0)
        m_WatchIndex = UsbWatchRegister(vendorId, productId, serial, &CUsbPort::OnDeviceChange, this);
    return true;
}

bool CUsbPort::Open(int portNumber, int baud, ReleaseCallback callback, void* context)
{
    CallReleaseHook();
    // The release hook is set only when the device was opened.
    if (Search(portNumber, baud, "TVEX zeta")) {
        SetReleaseHook(callback, context);
        return true;
    }
    ShowCommError("No " + m_DeviceName + " found on USB");
    return false;
}

bool CUsbPort::OpenReceiver(int portNumber, int baud, int channel)
{
    if (!Search(portNumber, baud, "T-VEX telemetry receiver")) {
        ShowCommError("No " + m_DeviceName + " found on USB");
        return false;
    }
    m_ReceiverMode = true;
    // The channel keeps its low three bits: 9 becomes 1, and the CBUS byte written is then 0xF1.
    m_ReceiverChannel = channel & 7;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Timeouts = {10, 0, 500, 5, 50};
        // The receiver takes its channel from the bridge's CBUS pins: the upper nibble makes
        // the four pins outputs, the lower one carries the channel.
        const UsbDriverTable* driver = UsbDriver();
        if (driver && m_Context)
            driver->ftdi_set_bitmode(m_Context, static_cast<unsigned char>(0xF0 | m_ReceiverChannel), FTDI_BITMODE_CBUS);
    }
    return IsOpen();
}

bool CUsbPort::Reopen()
{
    // A null description makes Search match by the remembered serial.
    if (Search(m_PortNumber, m_Baud, nullptr))
        return true;
    ShowCommError("The " + m_DeviceName + " was removed from USB");
    return false;
}

bool CUsbPort::SupportsBaud(int baud) const
{
    // Any rate from 1 to 3000000 is accepted without asking the device.
    return baud > 0 && baud <= 3000000;
}

bool CUsbPort::SetBaud(int baud)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    const UsbDriverTable* driver = UsbDriver();
    // On any failure m_Baud keeps the last rate that was set.
    if (!m_Context || !driver || baud <= 0 || driver->ftdi_set_baudrate(m_Context, baud) != 0)
        return false;
    m_Baud = baud;
    return true;
}

bool CUsbPort::Write(const void* data, size_t length)
{
    const UsbDriverTable* driver = UsbDriver();
    if (!driver) {
        ShowDriverMissing();
        return false;
    }
    std::lock_guard<std::mutex> lock(m_Lock);
    if (!m_Context)
        return false;
    int size = static_cast<int>(length);
    // Success only when every byte was written; a short write counts as failure.
    return driver->ftdi_write_data(m_Context, static_cast<const unsigned char*>(data), size) == size;
}

size_t CUsbPort::ReadRaw(void* buffer, size_t n)
{
    const UsbDriverTable* driver = UsbDriver();
    Timeouts timeouts;
    bool closed;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        timeouts = m_Timeouts;
        closed = !m_Context;
    }
    // A closed port sleeps max(n, 10) ms before returning 0: 10 ms for n = 1, 128 ms for n = 128.
    // This keeps a read loop from spinning.
    if (closed) {
        SleepMs(std::max<unsigned long>(n, 10));
        return 0;
    }
    if (n == 0)
        return 0;
    if (!driver) {
        ShowDriverMissing();
        return 0;
    }
    // The budget in ms is readMultiplier * n + readConstant: with multiplier 2 and constant 50, n
    // = 100 allows 250 ms.
    const unsigned long total = static_cast<unsigned long>(timeouts.readMultiplier) * n
                                + static_cast<unsigned long>(timeouts.readConstant);
    const unsigned long interval = static_cast<unsigned long>(timeouts.interval);
    auto* bytes = static_cast<unsigned char*>(buffer);
    const unsigned long start = TickCount();
    unsigned long lastByte = start;
    size_t got = 0;
    while (got < n) {
        int r;
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            // A context closed between calls reads as FTDI_DEVICE_UNAVAILABLE and is handled like
            // a failing read.
            r = m_Context ? driver->ftdi_read_data(m_Context, bytes + got, static_cast<int>(n - got))
                          : FTDI_DEVICE_UNAVAILABLE;
        }
        unsigned long now = TickCount();
        if (r > 0) {
            got += static_cast<size_t>(r);
            lastByte = now;
            continue;
        }
        // The read stops when the whole budget is spent, or once some bytes have come and interval
        // ms pass with no more. Otherwise it sleeps 1 ms, or after an error up to 10 ms but never
        // past the budget.
        if (now - start >= total || (got > 0 && now - lastByte >= interval))
            break;
        // Nothing there yet, or the device went away: wait rather than spin, so that the
        // caller's timing holds either way.
        SleepMs(r < 0 ? std::min<unsigned long>(total - (now - start), 10) : 1);
    }
    return got;
}

void CUsbPort::CloseDevice()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    if (!m_Context)
        return;
    // Without a loaded driver the pointer is cleared without any driver call.
    if (const UsbDriverTable* driver = UsbDriver()) {
        driver->ftdi_usb_close(m_Context);
        driver->ftdi_free(m_Context);
    }
    m_Context = nullptr;
}

void CUsbPort::Close()
{
    // Unregistering first means no arrival notice can reopen the port while it closes.
    if (m_WatchIndex != 0) {
        UsbWatchUnregister(m_WatchIndex);
        m_WatchIndex = 0;
    }
    CloseDevice();
}

bool CUsbPort::IsOpen() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Context != nullptr;
}

void CUsbPort::OnDeviceChange(int arrived, void* context)
{
    // context is the port passed to UsbWatchRegister in Search.
    auto* port = static_cast<CUsbPort*>(context);
    if (arrived)
        port->Reopen();
    else
        port->CloseDevice();  // the watch stays, so the device's return reopens the port
}
