// The serial port and the board session over real pseudo-terminals.

#include "link/BoardSession.h"
#include "link/ComPort.h"
#include "link/ComPortNames.h"
#include "link/SerialLine.h"
#include "record/Prompt.h"

#include "FakeBoard.h"
#include "LinkTestSupport.h"
#include "PtyBoard.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/ioctl.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <thread>

namespace {
using ::testing::HasSubstr;

// SetUp resets the link state; TearDown only clears the release hook, which some tests register.
class ComPortTest : public ::testing::Test {
protected:
    void SetUp() override { ResetLinkState(); }
    void TearDown() override { SetReleaseHook(nullptr, nullptr); }

    // A board model on a pseudo-terminal bound to a COM number, and a port opened on it.
    void Attach(FakeBoardOptions options = {})
    {
        // The old port is closed before its pty and board are replaced, and the pty before the
        // board it serves.
        m_Port.reset();
        m_Pty.reset();
        m_Board = std::make_unique<CFakeBoard>(std::move(options));
        m_Pty = std::make_unique<CPtyBoard>(m_Board->End());
        ASSERT_TRUE(m_Pty->Ok());
        // Bound for this run only, so no COM binding is left in the stored settings.
        m_Number = BindComPort(m_Pty->Path(), false);
        ASSERT_GT(m_Number, 0);
        m_Port = std::make_unique<CComPort>("TVEX", m_Prompt);
        // Every attached port opens at 57600 baud.
        ASSERT_TRUE(m_Port->Open(m_Number, 57600));
    }
    // The port name in the form the prompt messages use.
    std::string ComName() const { return "COM" + std::to_string(m_Number); }

    CRecordingPrompt m_Prompt;
    std::unique_ptr<CFakeBoard> m_Board;
    std::unique_ptr<CPtyBoard> m_Pty;
    std::unique_ptr<CComPort> m_Port;
    int m_Number = 0;
};

// A silent line makes Read wait out the full 300 ms and return 0; the 250 to 800 ms window leaves
// room for scheduling.
TEST_F(ComPortTest, ReadReturnsNothingAfterTheTimeoutOnASilentLine)
{
    Attach({FakeMode::Silent});
    char buffer[16];
    size_t got = 1;
    long ms = ElapsedMs([&] { got = m_Port->Read(buffer, 10, 300); });
    EXPECT_EQ(got, 0u);
    EXPECT_GE(ms, 250);
    EXPECT_LT(ms, 800);
}

// Ten bytes asked for and sent end the read at once, far inside the 3 s time-out.
TEST_F(ComPortTest, ReadReturnsAsSoonAsTheBytesAreThereOrStop)
{
    Attach();
    char buffer[64];
    m_Board->Send("0123456789");
    size_t got = 0;
    long ms = ElapsedMs([&] { got = m_Port->Read(buffer, 10, 3000); });
    EXPECT_EQ(std::string(buffer, got), "0123456789");
    EXPECT_LT(ms, 1000);

    // Fewer bytes than asked for: the read ends when they stop coming, not at the time-out.
    m_Board->Send("abcde");
    ms = ElapsedMs([&] { got = m_Port->Read(buffer, 50, 3000); });
    EXPECT_EQ(std::string(buffer, got), "abcde");
    EXPECT_LT(ms, 1000);
}

// ReadUntil keeps the terminator and leaves the rest ("next") for the next read; a line longer
// than the count is cut at the count, 20 bytes, with no terminator.
TEST_F(ComPortTest, ReadUntilStopsAfterTheTerminatorOrCutsALongLine)
{
    Attach();
    char buffer[64];
    m_Board->Send("*READY\r\nnext");
    EXPECT_EQ(std::string(buffer, m_Port->ReadUntil(buffer, 60, '\n', 1000)), "*READY\r\n");
    EXPECT_EQ(std::string(buffer, m_Port->Read(buffer, 60, 300)), "next");

    m_Board->Send(std::string(100, 'x') + "\n");
    size_t got = m_Port->ReadUntil(buffer, 20, '\n', 1000);
    EXPECT_EQ(std::string(buffer, got), std::string(20, 'x'));

    // Nothing at all: the count is 0 after the time-out.
    while (m_Port->Read(buffer, 60, 100) > 0) {
    }
    // With nothing left to read, ReadUntil returns 0 only after its 200 ms time-out.
    long ms = ElapsedMs([&] { got = m_Port->ReadUntil(buffer, 20, '\n', 200); });
    EXPECT_EQ(got, 0u);
    EXPECT_GE(ms, 150);
    EXPECT_LT(ms, 700);
}

// Identify finds the version after "*VERSION: T-VEX" even with noise before it; a line with no
// number still counts as a board, with version 0.
TEST_F(ComPortTest, IdentifyReadsTheFirmwareVersion)
{
    const std::pair<const char*, int> cases[] = {
        {"*VERSION: T-VEX 2.21", 221},
        {"*VERSION: T-VEX Zeta 4.02", 402},
        {"*VERSION: T-VEX Sigma 3.1", 310},
        {"*VERSION: T-VEX", 0},
        {"noise *VERSION: T-VEX Kappa 2.11", 211},
    };
    for (const auto& [line, expected] : cases) {
        SCOPED_TRACE(line);
        FakeBoardOptions options;
        options.VersionLine = line;
        Attach(options);
        int version = -1;
        EXPECT_TRUE(CBoardSession(*m_Port).Identify(&version));
        EXPECT_EQ(version, expected);
        EXPECT_TRUE(m_Port->IsOpen());
        EXPECT_GE(m_Board->Count("v"), 2);  // the wake-up's and the attempt's
        EXPECT_TRUE(m_Prompt.Texts().empty());
    }
}

// For each bootloader reply Identify sends "boot" once and then reads the application's version,
// 3.5 giving 350.
TEST_F(ComPortTest, IdentifyBootsABoardOutOfEachKindOfBootloader)
{
    for (const char* bootloader : {"*VERSION: Bootloader 1.0", "*VERSION: BL 2.1", "*VERSION: TVEXboot 1.2"}) {
        SCOPED_TRACE(bootloader);
        FakeBoardOptions options;
        options.BootloaderLine = bootloader;
        options.VersionLine = "*VERSION: T-VEX Sigma 3.5";
        Attach(options);
        int version = 0;
        EXPECT_TRUE(CBoardSession(*m_Port).Identify(&version));
        EXPECT_EQ(version, 350);
        EXPECT_EQ(m_Board->Count("boot"), 1);
        EXPECT_FALSE(m_Board->InBootloader());
        EXPECT_TRUE(m_Prompt.Texts().empty());
    }
}

// Each kind of non-board fails the same way: the version is set back to 0 from 7, the port closed,
// and one exclamation message titled "Comm error" names the port.
TEST_F(ComPortTest, IdentifyFailsWithThePortNameWhenNoBoardAnswers)
{
    struct Case {
        const char* name;
        FakeBoardOptions options;
    };
    FakeBoardOptions other;
    other.VersionLine = "*VERSION: GPS 1.0";
    const Case cases[] = {
        {"silent", {FakeMode::Silent}},
        {"streaming", {FakeMode::Stream}},
        {"half line", {FakeMode::HalfLine}},
        {"garbage", {FakeMode::Garbage}},
        {"another device", other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Attach(c.options);
        m_Prompt.Clear();
        int version = 7;
        long ms = ElapsedMs([&] { EXPECT_FALSE(CBoardSession(*m_Port).Identify(&version)); });
        EXPECT_EQ(version, 0);
        EXPECT_FALSE(m_Port->IsOpen());
        ASSERT_EQ(m_Prompt.Messages().size(), 1u);
        EXPECT_EQ(m_Prompt.Messages()[0].text, "No TVEX found on " + ComName());
        EXPECT_EQ(m_Prompt.Messages()[0].title, "Comm error");
        EXPECT_EQ(m_Prompt.Messages()[0].icon, PromptIcon::Exclamation);
        // Bounded by the drains and three attempts of 500 ms.
        EXPECT_LT(ms, 6000);
    }
}

// A board stuck in its bootloader gets exactly kMaxBootPasses "boot" commands before Identify
// gives up and closes the port.
TEST_F(ComPortTest, IdentifyGivesUpOnABoardThatNeverLeavesItsBootloader)
{
    FakeBoardOptions options;
    options.BootloaderLine = "*VERSION: BL 2.1";
    options.StuckInBootloader = true;
    Attach(options);
    EXPECT_FALSE(CBoardSession(*m_Port).Identify(nullptr, true));
    EXPECT_FALSE(m_Port->IsOpen());
    EXPECT_EQ(m_Board->Count("boot"), CBoardSession::kMaxBootPasses);
    EXPECT_TRUE(m_Prompt.Texts().empty()) << "quiet shows nothing";
}

// A closed port gives the internal-error text, and the prompt's wait state is entered once and
// back at depth 0 on this early exit.
TEST_F(ComPortTest, IdentifyOnAClosedPortIsAnInternalError)
{
    CComPort port("TVEX", m_Prompt);
    EXPECT_FALSE(CBoardSession(port).Identify(nullptr));
    EXPECT_EQ(m_Prompt.Texts(), std::vector<std::string>{"Internal error: port not opened"});
    EXPECT_EQ(m_Prompt.WaitDepth(), 0);
    EXPECT_EQ(m_Prompt.WaitCount(), 1);
}

// QueryVersion takes any version line, the bootloader's included ("TVEXboot 1.2" gives 120);
// garbage or silence gives 0.
TEST_F(ComPortTest, QueryVersionAcceptsAnyVersionLine)
{
    FakeBoardOptions options;
    options.VersionLine = "*VERSION: T-VEX Zeta 4.15";
    Attach(options);
    EXPECT_EQ(CBoardSession(*m_Port).QueryVersion(), 415);

    options.BootloaderLine = "*VERSION: TVEXboot 1.2";
    Attach(options);
    EXPECT_EQ(CBoardSession(*m_Port).QueryVersion(), 120);

    Attach({FakeMode::Garbage});
    EXPECT_EQ(CBoardSession(*m_Port).QueryVersion(), 0);
    Attach({FakeMode::Silent});
    EXPECT_EQ(CBoardSession(*m_Port).QueryVersion(), 0);
}

// Reset sends one "reset" and one "boot" and ends in the application; a silent board or a closed
// port makes it return false.
TEST_F(ComPortTest, ResetRestartsTheApplicationThroughTheBootloader)
{
    Attach();
    EXPECT_TRUE(CBoardSession(*m_Port).Reset());
    EXPECT_EQ(m_Board->Count("reset"), 1);
    EXPECT_EQ(m_Board->Count("boot"), 1);
    EXPECT_FALSE(m_Board->InBootloader());

    Attach({FakeMode::Silent});
    EXPECT_FALSE(CBoardSession(*m_Port).Reset());
    m_Port->Close();
    EXPECT_FALSE(CBoardSession(*m_Port).Reset());
}

TEST_F(ComPortTest, OpenWithoutAPortCallsTheReleaseHookAndSaysSo)
{
    // Static so the capture-less lambda, which must convert to a plain function pointer, can count
    // calls.
    static int released = 0;
    released = 0;
    Attach();
    // The holder of the port registered its release function when it opened.
    ASSERT_TRUE(m_Port->Open(m_Number, 57600, [](void*) { ++released; }, nullptr));
    CComPort other("TVEX", m_Prompt);
    // Numbers 0 and -3 both ask for a port; the hook runs on the first failed open and is cleared,
    // so the second does not run it again.
    for (int n : {0, -3}) {
        m_Prompt.Clear();
        EXPECT_FALSE(other.Open(n, 57600));
        EXPECT_EQ(m_Prompt.Texts(), std::vector<std::string>{"Please select a com port first"});
    }
    EXPECT_EQ(released, 1) << "called once, then cleared";
    EXPECT_EQ(GetReleaseHook().callback, nullptr);
}

// A worker reopens its port after a failed request while the user-interface thread owns the
// release hook: the hook must be neither called from the worker nor cleared by it.
TEST_F(ComPortTest, ReopenOnAWorkerLeavesTheReleaseHookAlone)
{
    // Atomic because the worker thread could touch it.
    static std::atomic<int> released{0};
    released = 0;
    Attach();
    m_Port->Close();
    CComPort receiver("T-VEX receiver", m_Prompt);
    // Receiver mode at 4800 baud on channel 2, closed again so the worker has to reopen it.
    ASSERT_TRUE(receiver.OpenReceiver(m_Number, 4800, 2));
    receiver.Close();
    int holder = 0;
    SetReleaseHook([](void*) { ++released; }, &holder);
    std::thread worker([&] {
        EXPECT_TRUE(receiver.Reopen());
        EXPECT_TRUE(receiver.ReceiverMode());
        EXPECT_EQ(receiver.ReceiverChannel(), 2);
        receiver.Close();
        EXPECT_TRUE(m_Port->Reopen());
        // A port that cannot open again fails without touching the hook either.
        CComPort never("TVEX", m_Prompt);
        EXPECT_FALSE(never.Reopen());
    });
    worker.join();
    EXPECT_TRUE(m_Port->IsOpen());
    EXPECT_EQ(m_Port->Baud(), 57600);
    EXPECT_EQ(released, 0);
    EXPECT_EQ(GetReleaseHook().context, &holder);
    EXPECT_NE(GetReleaseHook().callback, nullptr);
    EXPECT_EQ(m_Prompt.Texts(), std::vector<std::string>{"Please select a com port first"});
}

// A bound plain file is reported as not a serial port, and an unbound number as a port that does
// not exist; the failed open still sets PortName to COM250.
TEST_F(ComPortTest, OpenErrorsNameThePort)
{
    CTempDir dir;
    WriteFileBytes(dir.File("plain"), "not a terminal");
    const int plain = BindComPort(dir.File("plain"), false);
    CComPort port("TVEX", m_Prompt);

    EXPECT_FALSE(port.Open(plain, 57600));
    EXPECT_FALSE(port.Open(250, 57600));
    const auto texts = m_Prompt.Texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "Error on COM" + std::to_string(plain) + ": " + dir.File("plain") + " is not a serial port.");
    EXPECT_EQ(texts[1], "Error: COM250 does not exist.");
    EXPECT_EQ(port.PortName(), "COM250");
}

TEST_F(ComPortTest, APortHeldByAnotherUserIsDenied)
{
    Attach();
    CComPort second("TVEX", m_Prompt);
    // The second open is refused while the first holds the terminal exclusively.
    EXPECT_FALSE(second.Open(m_Number, 57600));
    EXPECT_EQ(m_Prompt.Texts(), std::vector<std::string>{"Could not open " + ComName() + ": Access denied."});
    EXPECT_TRUE(m_Port->IsOpen());

    // Exclusive use belongs to the terminal and must end with the port, or the next command
    // could not open a pseudo-terminal whose other side stayed open.
    int exclusive = -1;
    // TIOCGEXCL reads the terminal's exclusive-use flag on the pty's slave side, 1 while the port
    // is open and 0 after Close.
    ASSERT_EQ(::ioctl(m_Pty->SlaveFd(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);
    m_Port->Close();
    ASSERT_EQ(::ioctl(m_Pty->SlaveFd(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    EXPECT_TRUE(second.Open(m_Number, 57600));
}

// A device the user may not open: run as "nobody" in a child process when the tests run as
// root, whom no permission stops.
TEST_F(ComPortTest, AccessDeniedNamesTheGroupThatOwnsTheDevice)
{
    CTempDir dir;
    const std::string device = dir.File("ttyFAKE");
    WriteFileBytes(device, "");
    // Mode 0 keeps every user but root from opening the file, and the directory is made searchable
    // so the child can reach it.
    ASSERT_EQ(::chmod(device.c_str(), 0), 0);
    ::chmod(dir.Path().c_str(), 0755);
    const int n = BindComPort(device, false);
    struct stat st {};
    ASSERT_EQ(::stat(device.c_str(), &st), 0);

    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeFds[0]);
        std::string text = "uid";
        // A non-root run tries the open as it is; as root the child drops to gid and uid 65534,
        // the group first because setgid is refused after setuid, and sends "uid" if it cannot.
        if (::getuid() != 0 || (::setgid(65534) == 0 && ::setuid(65534) == 0)) {
            CRecordingPrompt prompt;
            CComPort port("TVEX", prompt);
            port.Open(n, 57600);
            auto texts = prompt.Texts();
            text = texts.empty() ? "opened" : texts[0];
        }
        ssize_t w = ::write(pipeFds[1], text.data(), text.size());
        (void)w;
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string text;
    char buffer[512];
    // Reads the child's text until the pipe closes when the child exits.
    for (ssize_t r; (r = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(r));
    ::close(pipeFds[0]);
    ::waitpid(child, nullptr, 0);
    if (text == "uid")
        GTEST_SKIP() << "cannot change to an unprivileged user here";
    // The denial names the port, the device path and the group owning the device.
    EXPECT_THAT(text, HasSubstr("Could not open COM" + std::to_string(n) + ": Access denied."));
    struct group* g = ::getgrgid(st.st_gid);
    ASSERT_NE(g, nullptr);
    EXPECT_THAT(text, HasSubstr(std::string("group \"") + g->gr_name + "\""));
    EXPECT_THAT(text, HasSubstr(device));
}

TEST_F(ComPortTest, APseudoTerminalRefusingModemLinesStillOpensAReceiver)
{
    Attach();
    CComPort receiver("T-VEX receiver", m_Prompt);
    m_Port->Close();
    // The main port is closed first, since the terminal is held exclusively; channel 5 at 4800
    // baud.
    ASSERT_TRUE(receiver.OpenReceiver(m_Number, 4800, 5));
    EXPECT_TRUE(receiver.ReceiverMode());
    EXPECT_EQ(receiver.ReceiverChannel(), 5);
    EXPECT_EQ(receiver.Baud(), 4800);
    // Reopen keeps receiver mode, rate and channel.
    receiver.Close();
    ASSERT_TRUE(receiver.Reopen());
    EXPECT_TRUE(receiver.ReceiverMode());
    EXPECT_EQ(receiver.ReceiverChannel(), 5);
    // The receiver's read waits 500 ms for its packets, whatever the count asked for.
    char buffer[4];
    // Asking for one byte still waits about 500 ms in receiver mode before returning 0.
    long ms = ElapsedMs([&] { EXPECT_EQ(receiver.ReadRaw(buffer, 1), 0u); });
    EXPECT_GE(ms, 400);
    EXPECT_TRUE(m_Prompt.Texts().empty());
}

// SupportsBaud only reports rates of the classic table, 115200 but not 230400, while SetBaud also
// sets rates outside it, confirmed on the slave side; after Close, SetBaud returns false and Baud
// keeps the last rate, 9600.
TEST_F(ComPortTest, SetBaudTakesRatesOutsideTheClassicTable)
{
    Attach();
    EXPECT_TRUE(m_Port->SupportsBaud(115200));
    EXPECT_FALSE(m_Port->SupportsBaud(230400));
    for (int baud : {250000, 1000000, 9600}) {
        ASSERT_TRUE(m_Port->SetBaud(baud));
        EXPECT_EQ(m_Port->Baud(), baud);
        EXPECT_EQ(SerialGetBaud(m_Pty->SlaveFd()), baud);
    }
    m_Port->Close();
    EXPECT_FALSE(m_Port->SetBaud(57600));
    EXPECT_EQ(m_Port->Baud(), 9600);
}

// The adapter is unplugged 100 ms into an 800 ms read, which returns the half line already there;
// a later read on the dead line still waits its time-out, and Identify fails with the usual
// message.
TEST_F(ComPortTest, AnUnpluggedAdapterEndsReadsAndIdentifyWithoutAHang)
{
    Attach();
    m_Board->Send("*VERSION: T-");
    char buffer[100];
    std::thread pull([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        m_Pty->Unplug();
    });
    size_t got = 0;
    long ms = ElapsedMs([&] { got = m_Port->Read(buffer, sizeof buffer, 800); });
    pull.join();
    EXPECT_EQ(std::string(buffer, got), "*VERSION: T-");
    EXPECT_LT(ms, 1500);
    ms = ElapsedMs([&] { got = m_Port->Read(buffer, sizeof buffer, 300); });
    EXPECT_EQ(got, 0u);
    EXPECT_GE(ms, 200) << "a dead line still honours the time-out";
    EXPECT_LT(ms, 1000);
    EXPECT_FALSE(CBoardSession(*m_Port).Identify(nullptr));
    EXPECT_EQ(m_Prompt.Texts(), std::vector<std::string>{"No TVEX found on " + ComName()});
}
} // namespace
