/*
 * Fakes the FTDI USB library for tests: a table of functions with the library's shapes works on
 * simulated devices kept in a process-wide list, each wired to a board end of input, output, wait
 * and baud callbacks. A context opens a device by becoming its holder and copying its generation;
 * an unplug bumps the generation, so every older handle then fails like a vanished device, while
 * Replug frees the device for a new open. Device state is guarded by one recursive lock, but
 * reads, writes and baud changes copy the callbacks and call them after releasing it. Clear
 * retires devices instead of freeing them, so stale pointers stay valid.
 */
#include "support/SimFtdi.h"

#include "sim/VirtualBoard.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace {
constexpr int kUnableToOpen = -4;   // what the library says when libusb_open fails
constexpr int kUnableToClaim = -5;  // ... and when another handle holds the interface
constexpr int kTransferFailed = -1; // a bulk transfer on a device that went away

// What each library context pointer really points at; device is null until OpenDev succeeds and
// again after Close.
struct SimContext {
    CSimFtdiDevice* device = nullptr;
    // Copy of the device's generation at open; a mismatch later means the device was unplugged
    // after this open.
    int generation = 0;
    int latency = 16;  // the library's default
    std::string error = "all fine";
};

// Devices are never freed before exit: a context may still point at one after Clear.
std::vector<std::unique_ptr<CSimFtdiDevice>>& Devices()
{
    // FindAll lists only devices in here, in the order they were added.
    static std::vector<std::unique_ptr<CSimFtdiDevice>> devices;
    return devices;
}
std::vector<std::unique_ptr<CSimFtdiDevice>>& Retired()
{
    // Devices moved out by Clear; keeping them alive keeps raw pointers in contexts and plug
    // listeners valid.
    static std::vector<std::unique_ptr<CSimFtdiDevice>> retired;
    return retired;
}

SimContext* Ctx(ftdi_context* ftdi)
{
    // Only pointers made by New may come in here.
    return reinterpret_cast<SimContext*>(ftdi);
}

CSimFtdiDevice* Dev(libusb_device* dev)
{
    // FindAll hands out device addresses as libusb_device pointers, so this just turns them back.
    return reinterpret_cast<CSimFtdiDevice*>(dev);
}
} // namespace

// The driver's functions, with the library's names and signatures.
struct SimFtdiDriver {
    // A live handle: opened, and its device not unplugged since.
    static CSimFtdiDevice* Live(SimContext* c)
    {
        // Nothing open: null, and the error text is left as it was.
        if (!c || !c->device)
            return nullptr;
        // Opened at generation 0, an unplug makes the device's generation 1, so this handle stays
        // dead even after Replug until it is opened again.
        if (!c->device->m_Plugged || c->device->m_Generation != c->generation) {
            c->error = "usb bulk read failed";
            return nullptr;
        }
        return c->device;
    }

    static ftdi_context* New()
    {
        return reinterpret_cast<ftdi_context*>(new SimContext);
    }
    static void Free(ftdi_context* ftdi)
    {
        if (!ftdi)
            return;
        // Closing first releases the device's holder, so another context can open it.
        Close(ftdi);
        delete Ctx(ftdi);
    }
    static int FindAll(ftdi_context*, ftdi_device_list** list, int vendor, int product)
    {
        std::lock_guard<std::recursive_mutex> lock(CSimFtdiBus::Lock());
        *list = nullptr;
        // The tail pointer appends in list order; with no match the list stays null and the count
        // is 0.
        ftdi_device_list** tail = list;
        int count = 0;
        for (auto& d : Devices()) {
            if (!d->m_Plugged || d->VendorId != vendor || d->ProductId != product)
                continue;
            *tail = new ftdi_device_list{nullptr, reinterpret_cast<libusb_device*>(d.get())};
            tail = &(*tail)->next;
            ++count;
        }
        return count;
    }
    static void ListFree(ftdi_device_list** list)
    {
        for (ftdi_device_list* it = *list; it;) {
            ftdi_device_list* next = it->next;
            delete it;
            it = next;
        }
        *list = nullptr;
    }
    static int GetStrings(ftdi_context* ftdi, libusb_device* dev, char* manufacturer, int mnfLen, char* description,
                          int descLen, char* serial, int serialLen)
    {
        std::lock_guard<std::recursive_mutex> lock(CSimFtdiBus::Lock());
        CSimFtdiDevice* d = Dev(dev);
        // Denied devices behave like ones whose open fails.
        if (!d->m_Plugged || d->Denied) {
            Ctx(ftdi)->error = "libusb_open() failed";
            return kUnableToOpen;
        }
        auto copy = [](char* out, int length, const std::string& text) {
            if (out && length > 0) {
                // strncpy leaves no terminator when the text fills the buffer, so the last byte is
                // forced to NUL: length 4 with "FTDI" gives "FTD".
                std::strncpy(out, text.c_str(), static_cast<size_t>(length));
                out[length - 1] = '\0';
            }
        };
        copy(manufacturer, mnfLen, "FTDI");
        copy(description, descLen, d->Description);
        copy(serial, serialLen, d->Serial);
        return 0;
    }
    static int OpenDev(ftdi_context* ftdi, libusb_device* dev)
    {
        std::lock_guard<std::recursive_mutex> lock(CSimFtdiBus::Lock());
        SimContext* c = Ctx(ftdi);
        CSimFtdiDevice* d = Dev(dev);
        if (!d->m_Plugged || d->Denied) {
            c->error = "libusb_open() failed";
            return kUnableToOpen;
        }
        // Another context holding the device blocks the claim; the same context may open again and
        // is counted again.
        if (d->m_Holder && d->m_Holder != c) {
            c->error = "unable to claim usb device. Make sure the default FTDI driver is not in use";
            return kUnableToClaim;
        }
        d->m_Holder = c;
        // Counts every successful open, for OpenCount.
        ++d->m_Opens;
        c->device = d;
        // Captured so that a later unplug makes this handle dead.
        c->generation = d->m_Generation;
        return 0;
    }
    static int Close(ftdi_context* ftdi)
    {
        std::lock_guard<std::recursive_mutex> lock(CSimFtdiBus::Lock());
        SimContext* c = Ctx(ftdi);
        // Only the holder releases; a context that lost the device through Replug must not free a
        // newer holder's claim.
        if (c->device && c->device->m_Holder == c)
            c->device->m_Holder = nullptr;
        c->device = nullptr;
        return 0;
    }
    static int SetBaudrate(ftdi_context* ftdi, int baud)
    {
        // Filled under the lock and called after it is released.
        std::function<void(int)> setBaud;
        {
            std::lock_guard<std::recursive_mutex> lock(CSimFtdiBus::Lock());
            CSimFtdiDevice* d = Live(Ctx(ftdi));
            if (!d)
                return kTransferFailed;
            // The bridge's divisors reach 3 Mbaud and no further.
            if (baud <= 0 || baud > 3000000) {
                Ctx(ftdi)->error = "Unsupported baudrate. Note: bitbang baudrates are automatically multiplied by 4";
                return -1;
            }
            // Stored before the board is told, so Current already shows the new rate.
            d->m_Settings.Baud = baud;
            setBaud = d->m_Board.SetBaud;
        }
        if (setBaud)
            setBaud(baud);
        return 0;
    }
    template <typename Apply>
    static int Set(ftdi_context* ftdi, Apply apply)
    {
        std::lock_guard<std::recursive_mutex> lock(CSimFtdiBus::Lock());
        CSimFtdiDevice* d = Live(Ctx(ftdi));
        if (!d)
            return kTransferFailed;
        apply(d->m_Settings);
        return 0;
    }
    static int SetLineProperty(ftdi_context* ftdi, int bits, int stopBits, int parity)
    {
        return Set(ftdi, [=](CSimFtdiDevice::Settings& s) {
            s.Bits = bits;
            s.StopBits = stopBits;
            s.Parity = parity;
        });
    }
    static int SetFlowCtrl(ftdi_context* ftdi, int flow)
    {
        return Set(ftdi, [=](CSimFtdiDevice::Settings& s) { s.FlowControl = flow; });
    }
    static int SetDtrRts(ftdi_context* ftdi, int dtr, int rts)
    {
        return Set(ftdi, [=](CSimFtdiDevice::Settings& s) {
            s.Dtr = dtr;
            s.Rts = rts;
        });
    }
    static int SetLatency(ftdi_context* ftdi, unsigned char latency)
    {
        // Zero is rejected with no state touched; the context keeps its own copy because ReadData
        // waits with it.
        if (latency < 1)
            return -1;
        Ctx(ftdi)->latency = latency;
        return Set(ftdi, [=](CSimFtdiDevice::Settings& s) { s.Latency = latency; });
    }
    static int ReadChunk(ftdi_context* ftdi, unsigned int size)
    {
        std::lock_guard<std::recursive_mutex> lock(CSimFtdiBus::Lock());
        // Recorded whenever a device is attached, even an unplugged one, and always reports
        // success.
        if (SimContext* c = Ctx(ftdi); c->device)
            c->device->m_Settings.ReadChunk = size;
        return 0;
    }
    static int WriteChunk(ftdi_context* ftdi, unsigned int size)
    {
        std::lock_guard<std::recursive_mutex> lock(CSimFtdiBus::Lock());
        if (SimContext* c = Ctx(ftdi); c->device)
            c->device->m_Settings.WriteChunk = size;
        return 0;
    }
    static int ReadData(ftdi_context* ftdi, unsigned char* buffer, int size)
    {
        // Copied so Output and WaitOutput run without the lock held.
        SimBoardEnd board;
        int latency;
        {
            std::lock_guard<std::recursive_mutex> lock(CSimFtdiBus::Lock());
            CSimFtdiDevice* d = Live(Ctx(ftdi));
            if (!d)
                return kTransferFailed;
            board = d->m_Board;
            latency = Ctx(ftdi)->latency;
        }
        // A non-positive size or a board with no output reads zero bytes rather than failing.
        if (size <= 0 || !board.Output)
            return 0;
        size_t got = board.Output(buffer, static_cast<size_t>(size));
        // On an empty first read it waits up to the latency in milliseconds, then reads once more;
        // the result can still be 0.
        if (got == 0) {
            // The bridge holds back a short packet until its latency timer runs out.
            if (board.WaitOutput)
                board.WaitOutput(latency);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(latency));
            std::lock_guard<std::recursive_mutex> lock(CSimFtdiBus::Lock());
            // The device may have been unplugged during the wait, so the handle is checked again
            // before the second read.
            if (!Live(Ctx(ftdi)))
                return kTransferFailed;
            got = board.Output(buffer, static_cast<size_t>(size));
        }
        return static_cast<int>(got);
    }
    static int WriteData(ftdi_context* ftdi, const unsigned char* buffer, int size)
    {
        SimBoardEnd board;
        {
            std::lock_guard<std::recursive_mutex> lock(CSimFtdiBus::Lock());
            if (!Live(Ctx(ftdi))) {
                // Replaces the read message Live just set.
                Ctx(ftdi)->error = "usb bulk write failed";
                return kTransferFailed;
            }
            board = Ctx(ftdi)->device->m_Board;
        }
        if (size > 0 && board.Input)
            board.Input(buffer, static_cast<size_t>(size));
        // Reports the whole size as written even when the board has no input to take it.
        return size;
    }
    static int SetBitmode(ftdi_context* ftdi, unsigned char mask, unsigned char mode)
    {
        return Set(ftdi, [=](CSimFtdiDevice::Settings& s) {
            s.BitMask = mask;
            s.BitMode = mode;
        });
    }
    static const char* ErrorString(ftdi_context* ftdi)
    {
        // Starts as "all fine" and holds the last failure's message.
        return Ctx(ftdi)->error.c_str();
    }
};

void CSimFtdiDevice::Unplug()
{
    std::lock_guard<std::recursive_mutex> lock(CSimFtdiBus::Lock());
    // Only the plugged-to-unplugged change bumps the generation, so repeated unplugs count once.
    if (m_Plugged) {
        m_Plugged = false;
        ++m_Generation;
    }
}

void CSimFtdiDevice::Replug()
{
    std::lock_guard<std::recursive_mutex> lock(CSimFtdiBus::Lock());
    // The generation is left alone, so handles opened before the unplug still fail.
    m_Plugged = true;
    // A handle from before the unplug is dead; the device is free for a new open.
    m_Holder = nullptr;
}

bool CSimFtdiDevice::IsPlugged() const
{
    std::lock_guard<std::recursive_mutex> lock(CSimFtdiBus::Lock());
    return m_Plugged;
}

bool CSimFtdiDevice::IsOpen() const
{
    std::lock_guard<std::recursive_mutex> lock(CSimFtdiBus::Lock());
    if (!m_Holder || !m_Plugged)
        return false;
    // True only for a holder that opened at the current generation.
    return static_cast<SimContext*>(m_Holder)->generation == m_Generation;
}

int CSimFtdiDevice::OpenCount() const
{
    std::lock_guard<std::recursive_mutex> lock(CSimFtdiBus::Lock());
    return m_Opens;
}

CSimFtdiDevice::Settings CSimFtdiDevice::Current() const
{
    std::lock_guard<std::recursive_mutex> lock(CSimFtdiBus::Lock());
    return m_Settings;
}

CSimFtdiDevice& CSimFtdiBus::Add(const std::string& description, const std::string& serial, SimBoardEnd board,
                                 int productId)
{
    std::lock_guard<std::recursive_mutex> lock(Lock());
    // The device is heap-held and never freed, so the returned reference outlives Clear.
    auto device = std::make_unique<CSimFtdiDevice>();
    device->Description = description;
    device->Serial = serial;
    device->ProductId = productId;
    device->m_Board = std::move(board);
    Devices().push_back(std::move(device));
    return *Devices().back();
}

SimBoardEnd SimLineEndOf(CSimLine& line)
{
    // Every callback captures line by reference, so the line must outlive the device's use of it
    // or Clear must run first.
    return {[&line](const uint8_t* data, size_t n) { line.Input(data, n); },
            [&line](uint8_t* buffer, size_t max) { return line.Output(buffer, max); },
            [&line](int ms) { return line.WaitOutput(ms); }, [&line](int baud) { line.SetBaud(baud); }};
}

SimBoardEnd SimBoardEndOf(CVirtualBoard& board)
{
    return SimLineEndOf(board.Line());
}

CSimFtdiDevice& CSimFtdiBus::AddBoard(const std::string& description, const std::string& serial, CVirtualBoard& board,
                                      std::function<void(CSimFtdiDevice&, bool)> notify, int productId)
{
    return AddLine(description, serial, board.Line(), std::move(notify), productId);
}

CSimFtdiDevice& CSimFtdiBus::AddLine(const std::string& description, const std::string& serial, CSimLine& line,
                                     std::function<void(CSimFtdiDevice&, bool)> notify, int productId)
{
    CSimFtdiDevice& device = Add(description, serial, SimLineEndOf(line), productId);
    // The line's plug events drive Unplug or Replug first, so notify already sees the new state;
    // device is held by reference, which stays valid because devices are never freed.
    line.SetPlugListener([&device, notify](bool plugged) {
        if (plugged)
            device.Replug();
        else
            device.Unplug();
        if (notify)
            notify(device, plugged);
    });
    return device;
}

void CSimFtdiBus::Clear()
{
    std::lock_guard<std::recursive_mutex> lock(Lock());
    // Each device is unplugged with a generation bump so open handles fail, and its board is
    // emptied to drop references to lines.
    for (auto& d : Devices()) {
        d->m_Plugged = false;
        ++d->m_Generation;
        d->m_Board = {};
        Retired().push_back(std::move(d));
    }
    Devices().clear();
}

std::recursive_mutex& CSimFtdiBus::Lock()
{
    // One lock for every device and the bus list; recursive so a locked caller can call another
    // locked function.
    static std::recursive_mutex lock;
    return lock;
}

const UsbDriverTable* CSimFtdiBus::Table()
{
    // Aggregate initialization is positional, so this order must match the table's fields.
    static const UsbDriverTable table = {
        &SimFtdiDriver::New,        &SimFtdiDriver::Free,       &SimFtdiDriver::FindAll,
        &SimFtdiDriver::ListFree,   &SimFtdiDriver::GetStrings, &SimFtdiDriver::OpenDev,
        &SimFtdiDriver::Close,      &SimFtdiDriver::SetBaudrate, &SimFtdiDriver::SetLineProperty,
        &SimFtdiDriver::SetFlowCtrl, &SimFtdiDriver::SetDtrRts, &SimFtdiDriver::SetLatency,
        &SimFtdiDriver::ReadChunk,  &SimFtdiDriver::WriteChunk, &SimFtdiDriver::ReadData,
        &SimFtdiDriver::WriteData,  &SimFtdiDriver::SetBitmode, &SimFtdiDriver::ErrorString,
    };
    return &table;
}
