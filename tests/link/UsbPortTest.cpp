// The USB port through the simulated FTDI bus, the driver loading, and the arrival and removal
// notices on their way from the platform's monitor to the watch table.

#include "link/BoardSession.h"
#include "link/UdevUsbMonitor.h"
#include "link/UsbDeviceNotifier.h"
#include "link/UsbPort.h"
#include "record/Prompt.h"
#include "sim/VirtualBoard.h"

#include "FakeBoard.h"
#include "LinkTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <dlfcn.h>
#include <unistd.h>

#include <deque>
#include <map>
#include <thread>

namespace {
using ::testing::HasSubstr;

// The first of the two messages every use of the port gives while no driver is loaded.
const char* const kDriverMissing =
    "Usb driver not installed.\nSelect a COM port for communication over a serial port, or install the USB driver.";

// Stands for the udev monitor: events pushed from any thread become readable on a pipe.
class CPipeEventSource : public IUsbEventSource {
public:
    CPipeEventSource()
    {
        // On failure both ends become -1, so Fd reports no descriptor and the destructor's closes
        // fail instead of closing some other descriptor.
        if (::pipe(m_Pipe) != 0)
            m_Pipe[0] = m_Pipe[1] = -1;
    }
    ~CPipeEventSource() override
    {
        ::close(m_Pipe[0]);
        ::close(m_Pipe[1]);
    }
    void Push(const UsbDeviceEvent& event)
    {
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            m_Events.push_back(event);
        }
        // The event is queued before its byte is written, so a reader woken by the byte always
        // finds an event under the lock.
        ssize_t w = ::write(m_Pipe[1], "e", 1);
        (void)w;
    }
    int Fd() const override { return m_Pipe[0]; }
    // Consumes one byte for one event; returns false when the pipe gives no byte or no event is
    // queued.
    bool Receive(UsbDeviceEvent& event) override
    {
        char c;
        if (::read(m_Pipe[0], &c, 1) != 1)
            return false;
        std::lock_guard<std::mutex> lock(m_Lock);
        if (m_Events.empty())
            return false;
        event = m_Events.front();
        m_Events.pop_front();
        return true;
    }

private:
    int m_Pipe[2];
    std::mutex m_Lock;
    std::deque<UsbDeviceEvent> m_Events;
};

// Runs the event loop until done() or the time-out.
template <typename Done>
bool PumpUntil(Done done, int ms = 2000)
{
    // Events are processed in slices of at most 10 ms until done() holds or the deadline passes.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done() && std::chrono::steady_clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asked once more, so a condition met during the last slice still counts.
    return done();
}

// Defined after the tests; each model made here answers after 1 ms whatever options are passed.
CVirtualBoard MakeBoardModel(CSimBoardOptions options = SimDefaultOptions(SimModel::Zeta));

class UsbPortTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetLinkState();
        // The simulated bus's function table stands in as the driver, so USB is available unless a
        // test unloads it.
        InstallUsbDriverForTest(CSimFtdiBus::Table());
    }
    void TearDown() override
    {
        // Drops the release hook the receiver test installs, so it cannot fire in a later test.
        SetReleaseHook(nullptr, nullptr);
        ResetLinkState();
    }

    CRecordingPrompt m_Prompt;
};

TEST(UsbDriverTest, UsbIsOfferedOnlyWhenEveryFunctionResolves)
{
    ResetLinkState();
    // A library that is there but is not the driver: nothing resolves, nothing stays loaded.
    EXPECT_FALSE(LoadUsbDriverFrom("libz.so.1"));
    EXPECT_FALSE(IsUsbDriverLoaded());
    EXPECT_EQ(UsbDriver(), nullptr);
    EXPECT_FALSE(LoadUsbDriverFrom("libtvex-no-such-library.so"));
    EXPECT_FALSE(IsUsbDriverLoaded());

    // Only with the real libftdi1 present can the full load be checked.
    void* probe = dlopen("libftdi1.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!probe)
        GTEST_SKIP() << "libftdi1 is not installed here";
    dlclose(probe);
    ASSERT_TRUE(LoadUsbDriver());
    ASSERT_TRUE(IsUsbDriverLoaded());
    const UsbDriverTable* table = UsbDriver();
    ASSERT_NE(table, nullptr);
    // The table is walked as an array of pointers, so each of its slots must have resolved to a
    // non-null function.
    const auto* entries = reinterpret_cast<void* const*>(table);
    for (size_t i = 0; i < sizeof(UsbDriverTable) / sizeof(void*); ++i)
        EXPECT_NE(entries[i], nullptr) << "function " << i;
    UnloadUsbDriver();
    EXPECT_FALSE(IsUsbDriverLoaded());
}

TEST_F(UsbPortTest, WithoutTheDriverEveryUseSaysSoAndFails)
{
    UnloadUsbDriver();
    CUsbPort port("TVEX", m_Prompt);
    // Open reports twice, the missing driver as a stop-icon error and then the board not found,
    // and Write fails too.
    EXPECT_FALSE(port.Open(0, 19200));
    const auto messages = m_Prompt.Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, kDriverMissing);
    EXPECT_EQ(messages[0].title, "Error");
    EXPECT_EQ(messages[0].icon, PromptIcon::Stop);
    EXPECT_EQ(messages[1].text, "No TVEX found on USB");
    EXPECT_EQ(messages[1].title, "Comm error");
    EXPECT_FALSE(port.Write("v\r\n"));
}

TEST_F(UsbPortTest, TheBoardIsFoundByDescriptionWhateverProductIdItsBridgeCarries)
{
    // The board's own id, and a bridge left at a standard id.
    for (int product : {kTvexBoardProductId, 0x6001}) {
        SCOPED_TRACE(product);
        CSimFtdiBus::Clear();
        CVirtualBoard board = MakeBoardModel();
        CSimFtdiDevice& device = CSimFtdiBus::AddBoard("TVEX zeta", "TZ000123", board, {}, product);
        CUsbPort port("TVEX", m_Prompt);
        ASSERT_TRUE(port.Open(0, 19200));
        EXPECT_TRUE(device.IsOpen());
        int version = 0;
        EXPECT_TRUE(CBoardSession(port).Identify(&version));
        EXPECT_EQ(version, 415);
        port.Close();
    }
    EXPECT_TRUE(m_Prompt.Texts().empty());
}

TEST_F(UsbPortTest, OpenFindsTheBoardByDescriptionAndSetsTheBridgeUp)
{
    CFakeBoard receiver;
    CVirtualBoard board = MakeBoardModel();
    // A receiver is on the bus first; Open skips it because its description does not match the
    // board's.
    CSimFtdiBus::Add("T-VEX telemetry receiver", "RX000001", receiver.End());
    CSimFtdiDevice& device = CSimFtdiBus::AddBoard("TVEX zeta", "TZ000123", board);

    CUsbPort port("TVEX", m_Prompt);
    ASSERT_TRUE(port.Open(0, 19200));
    EXPECT_EQ(port.PortName(), "USB");
    EXPECT_EQ(port.SerialNumber(), "TZ000123");
    EXPECT_GT(port.WatchIndex(), 0);
    const auto s = device.Current();
    EXPECT_EQ(s.Baud, 19200);
    EXPECT_EQ(s.Bits, 8);
    EXPECT_EQ(s.StopBits, 0);
    EXPECT_EQ(s.Parity, 0);
    EXPECT_EQ(s.FlowControl, 0);
    EXPECT_EQ(s.Dtr, 1);
    EXPECT_EQ(s.Rts, 1);
    EXPECT_EQ(s.Latency, 10);
    EXPECT_EQ(s.ReadChunk, 32768u);
    EXPECT_EQ(s.WriteChunk, 4096u);

    int version = 0;
    EXPECT_TRUE(CBoardSession(port).Identify(&version));
    EXPECT_EQ(version, 415);
    EXPECT_EQ(CBoardSession(port).QueryVersion(), 415);
    EXPECT_TRUE(CBoardSession(port).Reset());

    // 3000000 is the highest rate the bridge takes, so one more is refused.
    EXPECT_TRUE(port.SupportsBaud(3000000));
    EXPECT_FALSE(port.SupportsBaud(3000001));
    ASSERT_TRUE(port.SetBaud(1000000));
    EXPECT_EQ(port.Baud(), 1000000);
    EXPECT_EQ(device.Current().Baud, 1000000);
    EXPECT_EQ(board.Baud(), 1000000);
    // A refused rate leaves the port at the last accepted one.
    EXPECT_FALSE(port.SetBaud(4000000)) << "the bridge refuses";
    EXPECT_EQ(port.Baud(), 1000000);
    EXPECT_TRUE(m_Prompt.Texts().empty());

    port.Close();
    // Close releases the watch entry, and a closed port refuses a baud change.
    EXPECT_EQ(port.WatchIndex(), 0);
    EXPECT_FALSE(device.IsOpen());
    EXPECT_FALSE(port.SetBaud(19200));
}

TEST_F(UsbPortTest, OpenReceiverPutsTheChannelOnTheCbusPinsAndLeavesTheReleaseHook)
{
    static int released = 0;
    released = 0;
    // The hook only counts calls; it must stay installed and uncalled while the receiver is open.
    SetReleaseHook([](void*) { ++released; }, nullptr);
    CFakeBoard receiver;
    CFakeBoard zeta;
    CSimFtdiBus::Add("TVEX zeta", "TZ1", zeta.End());
    CSimFtdiDevice& device = CSimFtdiBus::Add("T-VEX telemetry receiver", "RX1", receiver.End(), 0x6015);

    CUsbPort port("T-VEX receiver", m_Prompt);
    ASSERT_TRUE(port.OpenReceiver(0, 4800, 5));
    EXPECT_TRUE(device.IsOpen());
    EXPECT_TRUE(port.ReceiverMode());
    EXPECT_EQ(port.ReceiverChannel(), 5);
    // The channel sits in the pin mask: channel 5 gives 0xF5.
    EXPECT_EQ(device.Current().BitMask, 0xF5);
    EXPECT_EQ(device.Current().BitMode, 0x20);
    EXPECT_EQ(device.Current().Baud, 4800);
    EXPECT_EQ(released, 0);
    EXPECT_NE(GetReleaseHook().callback, nullptr);
    // The receiver's read waits 500 ms for its packets.
    char buffer[2];
    // Asking for one byte while the receiver sends none returns empty after roughly the 500 ms
    // wait.
    long ms = ElapsedMs([&] { EXPECT_EQ(port.ReadRaw(buffer, 1), 0u); });
    EXPECT_GE(ms, 400);
    EXPECT_LT(ms, 1500);
}

TEST_F(UsbPortTest, AMissingOrForbiddenDeviceIsReported)
{
    CUsbPort port("TVEX", m_Prompt);
    EXPECT_FALSE(port.Open(0, 19200));
    EXPECT_EQ(m_Prompt.Texts(), std::vector<std::string>{"No TVEX found on USB"});

    m_Prompt.Clear();
    CFakeBoard zeta;
    // A bridge at a standard product id: the message names the id the device carries.
    CSimFtdiBus::Add("TVEX zeta", "TZ1", zeta.End(), 0x6001).Denied = true;
    EXPECT_FALSE(port.Open(0, 19200));
    const auto texts = m_Prompt.Texts();
    ASSERT_EQ(texts.size(), 2u);
    // The first message names the vendor and product ids found and the rules file; the second is
    // the usual not-found message.
    EXPECT_THAT(texts[0], HasSubstr("0403:6001"));
    EXPECT_THAT(texts[0], HasSubstr("may not use it"));
    EXPECT_THAT(texts[0], HasSubstr("70-tvex-usb.rules"));
    EXPECT_EQ(texts[1], "No TVEX found on USB");
}

// The whole road of a removal and an arrival: the board's cable, the platform's notice read
// by the user-interface thread's event loop, the watch table, the port.
TEST_F(UsbPortTest, UnplugClosesAndTheSameBoardReopensAtTheRememberedRate)
{
    TestApp();
    auto source = std::make_unique<CPipeEventSource>();
    CPipeEventSource* events = source.get();
    // The notifier takes the pipe source and reads its descriptor from the event loop.
    CUsbDeviceNotifier notifier(std::move(source));
    ASSERT_TRUE(notifier.IsActive());
    auto notify = [events](CSimFtdiDevice& device, bool arrived) {
        // Turns a cable change into a notice carrying the device's ids, serial and whether it
        // arrived.
        events->Push({device.VendorId, device.ProductId, device.Serial, arrived});
    };

    CVirtualBoard board = MakeBoardModel();
    CVirtualBoard other = MakeBoardModel();
    CSimFtdiDevice& device = CSimFtdiBus::AddBoard("TVEX zeta", "TZ000123", board, notify);

    // Notices reach callbacks on the thread that runs the event loop, whoever caused them.
    std::thread::id callbackThread;
    // Static because a callback without captures must convert to a plain function pointer.
    static std::thread::id* seen;
    seen = &callbackThread;
    // Registered with -1, -1 and an empty serial, and the test expects it to fire for this board's
    // notice, so these match any device.
    const int spy = UsbWatchRegister(-1, -1, "", [](int, void*) { *seen = std::this_thread::get_id(); }, nullptr);
    ASSERT_GT(spy, 0);

    CUsbPort port("TVEX", m_Prompt);
    ASSERT_TRUE(port.Open(0, 19200));
    ASSERT_TRUE(port.SetBaud(250000));

    // The cable is pulled on another thread; the port must close through the event loop, on this
    // thread.
    std::thread([&board] { board.Unplug(); }).join();
    ASSERT_TRUE(PumpUntil([&] { return !port.IsOpen(); }));
    EXPECT_EQ(callbackThread, std::this_thread::get_id());
    // The watch entry outlives the close so the board's return can reopen the port.
    EXPECT_GT(port.WatchIndex(), 0) << "the watch stays for the return";
    char buffer[8];
    EXPECT_FALSE(port.Write("v\r\n"));

    // Another board of the same kind arriving is not this port's board.
    CSimFtdiDevice& stranger = CSimFtdiBus::AddBoard("TVEX zeta", "TZ000999", other, notify);
    events->Push({stranger.VendorId, stranger.ProductId, stranger.Serial, true});
    // A second board of the same kind, with another serial, gets 300 ms and must neither reopen
    // the port nor be opened itself.
    EXPECT_FALSE(PumpUntil([&] { return port.IsOpen(); }, 300));
    EXPECT_EQ(stranger.OpenCount(), 0);

    board.Replug();
    ASSERT_TRUE(PumpUntil([&] { return port.IsOpen(); }));
    // The return reopens the same device, its second open, at the 250000 set before the pull.
    EXPECT_EQ(device.OpenCount(), 2);
    EXPECT_EQ(device.Current().Baud, 250000);
    EXPECT_EQ(port.Baud(), 250000);
    EXPECT_EQ(board.Baud(), 250000);
    EXPECT_TRUE(m_Prompt.Texts().empty());
    // Back at 19200, the reopened board answers identification.
    ASSERT_TRUE(port.SetBaud(19200));
    int version = 0;
    EXPECT_TRUE(CBoardSession(port).Identify(&version));
    EXPECT_EQ(version, 415);
    (void)buffer;
    UsbWatchUnregister(spy);
}

TEST_F(UsbPortTest, ReopenOfAVanishedBoardSaysItWasRemoved)
{
    CVirtualBoard board = MakeBoardModel();
    CSimFtdiBus::AddBoard("TVEX zeta", "TZ000123", board, {}, 0x6001);
    CUsbPort port("TVEX", m_Prompt);
    ASSERT_TRUE(port.Open(0, 19200));
    board.Unplug();
    // The last argument 0 announces a removal; afterwards the port is closed and Reopen reports
    // the board as removed.
    UsbWatchNotify(kFtdiVendorId, 0x6001, "TZ000123", 0);
    EXPECT_FALSE(port.IsOpen());
    EXPECT_FALSE(port.Reopen());
    EXPECT_EQ(m_Prompt.Texts(), std::vector<std::string>{"The TVEX was removed from USB"});
}

TEST_F(UsbPortTest, ReadsOnAVanishedOrClosedDeviceKeepTheirTiming)
{
    // Pulled out in the middle of an answer, and no notice came (yet).
    CSimBoardOptions options = SimDefaultOptions(SimModel::Zeta);
    // The board vanishes after sending 10 bytes of its answer, with no notice to the watch table.
    options.UnplugAfterBytes = 10;
    CVirtualBoard board = MakeBoardModel(options);
    CSimFtdiDevice& device = CSimFtdiBus::AddBoard("TVEX zeta", "TZ000123", board);
    CUsbPort port("TVEX", m_Prompt);
    ASSERT_TRUE(port.Open(0, 19200));
    ASSERT_TRUE(port.Write("v\r\n"));
    char buffer[64];
    size_t got = 0;
    // The read returns no more than those 10 bytes and does not hang on the gone device.
    long ms = ElapsedMs([&] { got = port.Read(buffer, sizeof buffer, 500); });
    EXPECT_LE(got, 10u);
    EXPECT_LT(ms, 1000);
    EXPECT_FALSE(device.IsPlugged());
    // A read on the vanished device still waits about its 300 ms instead of failing at once.
    ms = ElapsedMs([&] { got = port.Read(buffer, sizeof buffer, 300); });
    EXPECT_EQ(got, 0u);
    EXPECT_GE(ms, 250);
    EXPECT_LT(ms, 1000);
    EXPECT_FALSE(CBoardSession(port).Identify(nullptr));
    EXPECT_EQ(m_Prompt.Texts(), std::vector<std::string>{"No TVEX found on USB"});

    // A closed USB port does not touch the device and waits max(n, 10) ms.
    ms = ElapsedMs([&] { EXPECT_EQ(port.ReadRaw(buffer, 1), 0u); });
    EXPECT_GE(ms, 9);
    ms = ElapsedMs([&] { EXPECT_EQ(port.ReadRaw(buffer, 60), 0u); });
    EXPECT_GE(ms, 55);
    EXPECT_LT(ms, 500);
}

TEST_F(UsbPortTest, BoardSessionOverUsb)
{
    CVirtualBoard board = MakeBoardModel();
    CSimFtdiBus::AddBoard("TVEX zeta", "TZ000123", board);
    // No stored board port: with the driver that is USB.
    int version = 0;
    // No stored board port and a loaded driver select USB, opened at kBoardBaudUsb.
    std::unique_ptr<CBoardPort> port = OpenBoard(m_Prompt, &version);
    ASSERT_TRUE(port->IsOpen());
    EXPECT_EQ(version, 415);
    EXPECT_EQ(port->Baud(), kBoardBaudUsb);
    EXPECT_EQ(port->DeviceName(), "TVEX");
    port.reset();

    // Board port -1 opens the USB board at 19200.
    port = CreatePort(m_Prompt, -1, "overlay board");
    EXPECT_TRUE(port->IsOpen());
    EXPECT_EQ(port->Baud(), 19200);
    port.reset();

    std::string usage;
    port = CreatePortFromArgument("usb", m_Prompt, usage);
    ASSERT_NE(port, nullptr);
    EXPECT_TRUE(port->IsOpen());
    EXPECT_TRUE(m_Prompt.Texts().empty());
}

TEST_F(UsbPortTest, DeletingAnOpenPortRemovesItsWatch)
{
    CVirtualBoard board = MakeBoardModel();
    CSimFtdiBus::AddBoard("TVEX zeta", "TZ000123", board);
    auto port = std::make_unique<CUsbPort>("TVEX", m_Prompt);
    ASSERT_TRUE(port->Open(0, 19200));
    // The first watch registered after the reset gets index 1.
    ASSERT_EQ(port->WatchIndex(), 1);
    port.reset();
    // A notice after the delete must not reach the dead port.
    UsbWatchNotify(kFtdiVendorId, 0x6001, "TZ000123", 1);
    EXPECT_EQ(UsbWatchRegister(1, 2, "", [](int, void*) {}, nullptr), 1);
}

CVirtualBoard MakeBoardModel(CSimBoardOptions options)
{
    // Overrides whatever latency the options carry.
    options.ReplyLatencyMs = 1;
    return CVirtualBoard(options, CSimFlight{});
}
} // namespace
