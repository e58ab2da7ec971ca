// Port settings, COM numbering, the factory functions and the board session end to end against
// the virtual board on a pseudo-terminal.

#include "link/BoardSession.h"
#include "link/ComPort.h"
#include "link/ComPortNames.h"
#include "link/PortSettings.h"
#include "record/Prompt.h"
#include "sim/VirtualBoard.h"

#include "LinkTestSupport.h"
#include "PtyBoard.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
using ::testing::HasSubstr;

// Each test starts from ResetLinkState, and TearDown clears the release hook before resetting
// again, so a hook registered during one test does not outlive it.
class BoardSessionTest : public ::testing::Test {
protected:
    void SetUp() override { ResetLinkState(); }
    void TearDown() override
    {
        SetReleaseHook(nullptr, nullptr);
        ResetLinkState();
    }
    // Reads the raw value under the Com/ group straight from QSettings, bypassing the getters, so
    // a test can tell a default that was written back from one that was only returned; a key never
    // written gives an invalid QVariant.
    static QVariant Stored(const char* name)
    {
        QSettings settings("Velmor", "TVEX");
        return settings.value(QString("Com/") + name);
    }

    // Records the prompt texts the code under test shows, so tests compare exact messages instead
    // of raising dialogs.
    CRecordingPrompt m_Prompt;
};

// Without the USB driver every getter here falls back to COM1, but only the receiver and expansion
// defaults are stored at once; the board default is returned without being written, and the
// receiver channel starts at 0.
TEST_F(BoardSessionTest, DefaultsWithoutTheUsbDriver)
{
    EXPECT_EQ(GetBoardPortSetting(), 1);
    EXPECT_FALSE(Stored("TVEX-board").isValid()) << "the board default is not written";
    EXPECT_EQ(GetReceiverPortSetting(), 1);
    EXPECT_EQ(Stored("TVEX-receiver").toInt(), 1) << "written back at once";
    EXPECT_EQ(GetExpansionsPortSetting(), 1);
    EXPECT_EQ(Stored("TVEX-expansions").toInt(), 1);
    EXPECT_EQ(GetReceiverChannelSetting(), 0);
}

// With the driver present the board and receiver default to PORT_USB, and the receiver's choice is
// written back.
TEST_F(BoardSessionTest, DefaultsWithTheUsbDriver)
{
    InstallUsbDriverForTest(CSimFtdiBus::Table());
    EXPECT_EQ(GetBoardPortSetting(), PORT_USB);
    EXPECT_EQ(GetReceiverPortSetting(), PORT_USB);
    EXPECT_EQ(Stored("TVEX-receiver").toInt(), PORT_USB);
    // Expansion boards hang on a serial cable: COM1, and nothing written.
    EXPECT_EQ(GetExpansionsPortSetting(), 1);
    EXPECT_FALSE(Stored("TVEX-expansions").isValid());
}

// Receiver and expansion ports follow the stored board port (3 here) until each is given a value
// of its own.
TEST_F(BoardSessionTest, StoredSettingsAndAUsbChoiceWithoutTheDriver)
{
    SetBoardPortSetting(3);
    EXPECT_EQ(GetExpansionsPortSetting(), 3);
    EXPECT_EQ(GetReceiverPortSetting(), 3);
    SetReceiverPortSetting(5);
    SetExpansionsPortSetting(6);
    SetReceiverChannelSetting(7);
    EXPECT_EQ(GetReceiverPortSetting(), 5);
    EXPECT_EQ(GetExpansionsPortSetting(), 6);
    EXPECT_EQ(GetReceiverChannelSetting(), 7);

    // USB chosen while the driver was there; now it is not.
    SetBoardPortSetting(PORT_USB);
    // A stored PORT_USB without the driver reads as PORT_NONE, so CreateBoardPort hands back a
    // closed port and asks for a port; once the driver is installed the same stored value reads as
    // PORT_USB again, so the stored choice itself was kept.
    EXPECT_EQ(GetBoardPortSetting(), PORT_NONE);
    std::unique_ptr<CBoardPort> port = CreateBoardPort(m_Prompt);
    EXPECT_FALSE(port->IsOpen());
    EXPECT_EQ(m_Prompt.Texts(), std::vector<std::string>{"Please select a com port first"});
    InstallUsbDriverForTest(CSimFtdiBus::Table());
    EXPECT_EQ(GetBoardPortSetting(), PORT_USB);
}

// The version is major * 100 + first minor digit * 10 + one patch digit, after skipping any text
// before the digits: " 2.21" gives 2*100+2*10+1 = 221, " 3.1" gives 310, " 12.3.4" gives 1234, and
// a missing or non-digit minor stops at the major ("3..1", "3.x5" give 300). The cases show major
// digits kept up to seven: "21474829" becomes 2147482, so 214748200 + 99 = 214748299.
TEST(FirmwareVersionTest, MajorDigitsThenOneMinorAndOnePatchDigit)
{
    const std::pair<const char*, int> cases[] = {
        {" 2.21", 221}, {" Zeta 4.02", 402}, {" 3.1", 310}, {"", 0}, {" Sigma", 0}, {" 4.0", 400},
        {" 12.3.4", 1234}, {" 3..1", 300}, {" 3.x5", 300}, {" 2.215", 221},
        // Any number of digits from a garbled line: capped, never overflowing.
        {" 99999999999999999999.9", 999999990}, {" 21474829.99", 214748299},
    };
    for (const auto& [text, version] : cases)
        EXPECT_EQ(ParseFirmwareVersion(text), version) << text;
}

// The cases show COM numbers in blocks: ttyS0 to ttyS31 give 1 to 32, ttyUSBn gives 33+n, ttyACM
// from 65, ttyAMA from 97; an out-of-range index, a leading zero, a missing or non-numeric suffix
// or an unknown prefix gives 0.
TEST_F(BoardSessionTest, SerialDevicesAreNumberedStablyAndPhantomsLeftOut)
{
    const std::pair<const char*, int> names[] = {
        {"ttyS0", 1}, {"ttyS31", 32}, {"ttyS32", 0}, {"ttyUSB0", 33}, {"ttyUSB3", 36}, {"ttyACM0", 65},
        {"ttyAMA1", 98}, {"tty0", 0}, {"ttyS", 0}, {"ttyUSBx", 0}, {"ttyS001", 0}, {"pts", 0},
    };
    for (const auto& [name, number] : names)
        EXPECT_EQ(ComNumberForTtyName(name), number) << name;

    // A sysfs with two ttyS nodes of which one has a UART, a USB adapter, and a console.
    CTempDir root;
    namespace fs = std::filesystem;
    // The sysfs tree: ttyS0 with UART type 4, ttyS1 with type 0, ttyUSB0 with no type file, the
    // console tty1, and ttyACM2 whose /dev node is absent.
    for (const char* name : {"ttyS0", "ttyS1", "ttyUSB0", "tty1", "ttyACM2"})
        fs::create_directories(root.File("sys/") + name);
    WriteFileBytes(root.File("sys/ttyS0/type"), "4\n");
    WriteFileBytes(root.File("sys/ttyS1/type"), "0\n");
    fs::create_directories(root.File("dev"));
    for (const char* name : {"ttyS0", "ttyS1", "ttyUSB0", "tty1"})  // ttyACM2's node is gone
        WriteFileBytes(root.File("dev/") + name, "");
    // Only ttyS0 (1) and ttyUSB0 (33) survive: ttyS1 is dropped for its type 0, tty1 for having no
    // COM number, ttyACM2 for its missing device node; ttyUSB0 is kept without a type file.
    const auto devices = ScanSerialDevices(root.File("sys"), root.File("dev"));
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].number, 1);
    EXPECT_EQ(devices[0].path, root.File("dev/ttyS0"));
    EXPECT_EQ(devices[1].number, 33);
    EXPECT_EQ(devices[1].path, root.File("dev/ttyUSB0"));
}

TEST_F(BoardSessionTest, BoundPathsKeepTheirNumbersAndAreListed)
{
    CPtyBoard first(SimBoardEnd{});
    CPtyBoard second(SimBoardEnd{});
    ASSERT_TRUE(first.Ok() && second.Ok());

    // The second argument decides whether the binding is stored in the settings (true) or held for
    // this run only (false), as the QSettings checks below show.
    const int a = BindComPort(first.Path(), true);
    const int b = BindComPort(second.Path(), false);
    EXPECT_GT(a, 0);
    EXPECT_GT(b, 0);
    EXPECT_NE(a, b);
    EXPECT_EQ(BindComPort(first.Path(), false), a) << "a bound path keeps its number";
    QSettings settings("Velmor", "TVEX");
    EXPECT_EQ(settings.value(QString("Com/COM%1").arg(a)).toString().toStdString(), first.Path());
    EXPECT_FALSE(settings.contains(QString("Com/COM%1").arg(b))) << "bound for this run only";
    EXPECT_EQ(ComPortDevicePath(a), first.Path());
    EXPECT_EQ(ComPortDevicePath(b), second.Path());

    std::vector<int> list;
    // EnumerateComPorts appends to the vector, at most the given capacity of numbers, and returns
    // how many it added; the list is checked to come out in ascending order.
    EXPECT_GE(EnumerateComPorts(list, 50), 2);
    EXPECT_NE(std::find(list.begin(), list.end(), a), list.end());
    EXPECT_NE(std::find(list.begin(), list.end(), b), list.end());
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
    // The 99 already in the vector stays, so one added entry makes the size 2.
    std::vector<int> one{99};
    EXPECT_EQ(EnumerateComPorts(one, 1), 1) << "no more than the capacity";
    EXPECT_EQ(one.size(), 2u);

    // After the run the stored binding is still there, the other one gone.
    ClearRunComBindings();
    EXPECT_EQ(ComPortDevicePath(a), first.Path());
    EXPECT_NE(ComPortDevicePath(b), second.Path());
}

// With false, only "usb" in any case and COM1 to COM255, with an optional trailing colon, are
// accepted; everything else gives 0.
TEST_F(BoardSessionTest, PortArgumentsOfTheCommandLine)
{
    struct Case {
        std::string text;
        int number;  // 0: a usage error
    };
    const Case cases[] = {
        {"usb", PORT_USB}, {"USB", PORT_USB}, {"COM3", 3}, {"com12:", 12}, {"COM255", 255},
        {"COM0", 0}, {"COM256", 0}, {"COM", 0}, {"COM1x", 0}, {"ttyUSB0", 0}, {"", 0},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(PortNumberFromText(c.text, false, error), c.number) << c.text;
        // The error text is filled exactly when the number is 0.
        EXPECT_EQ(error.empty(), c.number != 0) << c.text;
    }

    std::string usage;
    // Given a usage string, a malformed COM argument returns nullptr and fills the usage text
    // without prompting; without one, below, a bad argument still yields a closed port object plus
    // a prompt.
    EXPECT_EQ(CreatePortFromArgument("COM0", m_Prompt, usage), nullptr);
    EXPECT_FALSE(usage.empty());
    EXPECT_TRUE(m_Prompt.Texts().empty());

    std::unique_ptr<CBoardPort> port = CreatePortFromArgument("bogus", m_Prompt);
    ASSERT_NE(port, nullptr);
    EXPECT_FALSE(port->IsOpen());
    ASSERT_EQ(m_Prompt.Texts().size(), 1u);
    EXPECT_THAT(m_Prompt.Texts()[0], HasSubstr("Invalid port \"bogus\""));

    m_Prompt.Clear();
    port = CreatePortFromArgument("/dev/tvex-no-such-device", m_Prompt);
    EXPECT_FALSE(port->IsOpen());
    EXPECT_EQ(m_Prompt.Texts(), std::vector<std::string>{"Error: /dev/tvex-no-such-device does not exist."});

    // "usb" with the driver but no board on the bus.
    m_Prompt.Clear();
    // The simulated bus table is installed with the driver, yet the lookup for a board comes back
    // empty.
    InstallUsbDriverForTest(CSimFtdiBus::Table());
    port = CreatePortFromArgument("usb", m_Prompt);
    EXPECT_FALSE(port->IsOpen());
    EXPECT_EQ(m_Prompt.Texts(), std::vector<std::string>{"No TVEX found on USB"});
}

// ---- against the virtual board -------------------------------------------------------------

struct BoardCase {
    // Which board the simulator plays.
    SimModel model;
    // Whether the simulated board starts in its bootloader instead of its application.
    bool inBootloader;
    // The version OpenBoard and QueryVersion must report, in the major*100 form.
    int version;
};

// Serve replaces any earlier board: the pty is dropped first because its pump uses the board, and
// TearDown keeps the same order before the base fixture resets the link state.
class VirtualBoardSessionTest : public BoardSessionTest {
protected:
    void Serve(CSimBoardOptions options)
    {
        m_Pty.reset();  // its pump uses the board
        m_Board = std::make_unique<CVirtualBoard>(options, CSimFlight{});
        m_Pty = std::make_unique<CPtyBoard>(SimBoardEndOf(*m_Board));
        ASSERT_TRUE(m_Pty->Ok());
    }
    void TearDown() override
    {
        m_Pty.reset();
        m_Board.reset();
        BoardSessionTest::TearDown();
    }

    std::unique_ptr<CVirtualBoard> m_Board;
    std::unique_ptr<CPtyBoard> m_Pty;
};

// Each model is opened both from its application and from its bootloader; RestartMs 20 keeps each
// restart short so the six cases stay quick.
TEST_F(VirtualBoardSessionTest, EveryModelIsIdentifiedAlsoFromItsBootloader)
{
    const BoardCase cases[] = {
        {SimModel::Kappa, false, 211}, {SimModel::Sigma, false, 350}, {SimModel::Zeta, false, 415},
        {SimModel::Kappa, true, 211},  {SimModel::Sigma, true, 350},  {SimModel::Zeta, true, 415},
    };
    for (const BoardCase& c : cases) {
        SCOPED_TRACE(std::string(CVirtualBoard::ModelName(c.model)) + (c.inBootloader ? " in bootloader" : ""));
        CSimBoardOptions options = SimDefaultOptions(c.model);
        options.StartInBootloader = c.inBootloader;
        options.RestartMs = 20;
        Serve(options);
        // The board port of the settings: the pty chosen as the user would in the dialog.
        std::string error;
        // The pty path is turned into a COM number the setting can hold, just as a choice in the
        // dialog would be.
        SetBoardPortSetting(PortNumberFromText(m_Pty->Path(), true, error));
        int version = 0;
        std::unique_ptr<CBoardPort> port = OpenBoard(m_Prompt, &version);
        ASSERT_TRUE(port->IsOpen());
        EXPECT_EQ(version, c.version);
        EXPECT_EQ(port->Baud(), kBoardBaudCom);
        // OpenBoard leaves a board started in its bootloader running its application, so
        // QueryVersion afterwards still reports the application version.
        EXPECT_FALSE(m_Board->InBootloader());
        EXPECT_EQ(CBoardSession(*port).QueryVersion(), c.version);
        EXPECT_TRUE(m_Prompt.Texts().empty());
    }
}

// Reset must send "reset" and then "boot" and end with the application running; the second board
// streams garbage, so Identify closes the port and prompts with its name.
TEST_F(VirtualBoardSessionTest, ResetAndAStreamingBoard)
{
    CSimBoardOptions options = SimDefaultOptions(SimModel::Sigma);
    options.RestartMs = 20;
    Serve(options);
    std::unique_ptr<CBoardPort> port = CreatePortFromArgument(m_Pty->Path(), m_Prompt);
    ASSERT_TRUE(port->IsOpen());
    EXPECT_TRUE(CBoardSession(*port).Reset());
    const auto lines = m_Board->ReceivedLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "reset"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "boot"), lines.end());
    EXPECT_FALSE(m_Board->InBootloader());
    port.reset();

    options.Garbage = true;
    Serve(options);
    port = CreatePortFromArgument(m_Pty->Path(), m_Prompt);
    ASSERT_TRUE(port->IsOpen());
    // The name is taken before Identify, which closes the port on failure.
    const std::string name = port->PortName();
    EXPECT_FALSE(CBoardSession(*port).Identify(nullptr));
    EXPECT_FALSE(port->IsOpen());
    EXPECT_EQ(m_Prompt.Texts(), std::vector<std::string>{"No TVEX found on " + name});
}

// A bootloader wait or an expansion board takes the port as it is: opening it by argument says
// nothing to the device, so the first thing the device hears is what its user sends.
TEST_F(VirtualBoardSessionTest, OpeningByArgumentSaysNothingToTheDevice)
{
    Serve(SimDefaultOptions(SimModel::Sigma));
    std::string usage;
    // The fourth argument becomes the port's device name.
    std::unique_ptr<CBoardPort> port = CreatePortFromArgument(m_Pty->Path(), m_Prompt, usage, "T-VEX OSD");
    ASSERT_NE(port, nullptr) << usage;
    ASSERT_TRUE(port->IsOpen());
    EXPECT_EQ(port->DeviceName(), "T-VEX OSD");
    EXPECT_EQ(port->Baud(), kBoardBaudCom);
    ASSERT_TRUE(port->Write("v\r\n"));
    // The board works through its input in order: once this answer is here, anything sent
    // before it has been received too.
    char line[100];
    const size_t got = port->ReadUntil(line, sizeof line, '\n', 10000);
    EXPECT_NE(std::string(line, got).find("*VERSION: T-VEX"), std::string::npos);
    // The board received only the "v" sent here, so opening the port sent nothing of its own.
    EXPECT_EQ(m_Board->ReceivedLines(), std::vector<std::string>{"v"});
    EXPECT_TRUE(m_Prompt.Texts().empty());
}

// CreateReceiverPort takes the receiver port and channel from the settings and opens in receiver
// mode at kReceiverBaud; CreatePort with an explicit number opens a plain port at kBoardBaudCom
// named COMn.
TEST_F(VirtualBoardSessionTest, ReceiverAndExpansionPortsFromTheSettings)
{
    Serve(SimDefaultOptions(SimModel::Sigma));
    std::string error;
    const int n = PortNumberFromText(m_Pty->Path(), true, error);
    SetReceiverPortSetting(n);
    SetReceiverChannelSetting(3);
    std::unique_ptr<CBoardPort> receiver = CreateReceiverPort(m_Prompt);
    ASSERT_TRUE(receiver->IsOpen());
    EXPECT_EQ(receiver->DeviceName(), "T-VEX receiver");
    EXPECT_EQ(receiver->Baud(), kReceiverBaud);
    EXPECT_TRUE(receiver->ReceiverMode());
    EXPECT_EQ(receiver->ReceiverChannel(), 3);
    receiver.reset();

    std::unique_ptr<CBoardPort> overlay = CreatePort(m_Prompt, n, "overlay board");
    ASSERT_TRUE(overlay->IsOpen());
    EXPECT_EQ(overlay->PortName(), "COM" + std::to_string(n));
    EXPECT_EQ(overlay->Baud(), kBoardBaudCom);
    EXPECT_TRUE(m_Prompt.Texts().empty());
}
// The tvex-sim program, as a user runs it: "PTY <path>" on stdout, and the path given to the
// port as the command line's --port would give it, for two commands one after the other.
TEST_F(BoardSessionTest, TheVirtualBoardProgramServesItsPseudoTerminal)
{
    // The test is skipped unless the tvex-sim program has been built and is executable.
    const std::string program = std::string(TVEX_BINARY_DIR) + "/sim/tvex-sim";
    if (::access(program.c_str(), X_OK) != 0)
        GTEST_SKIP() << "tvex-sim is not built";
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    // The child sends its stdout into the pipe and runs tvex-sim; _exit(127) is reached only if
    // execl returns.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        ::execl(program.c_str(), program.c_str(), "--model", "sigma", "--restart-ms", "20", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    std::string line;
    // Reads until the first newline or 10 s; each poll waits 100 ms, and a read error or a hang-up
    // with no data ends the wait early.
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until;) {
        pollfd p{out[0], POLLIN, 0};
        char buffer[256];
        ssize_t r = ::poll(&p, 1, 100) > 0 ? ::read(out[0], buffer, sizeof buffer) : 0;
        if (r < 0 || (r == 0 && (p.revents & POLLHUP)))
            break;
        // A poll that timed out gives r = 0, so nothing is appended.
        line.append(buffer, static_cast<size_t>(std::max<ssize_t>(r, 0)));
    }
    // The first line must start with "PTY "; the path is the text between that prefix and the
    // newline.
    ASSERT_EQ(line.rfind("PTY ", 0), 0u) << line;
    const std::string path = line.substr(4, line.find('\n') - 4);

    // Two commands one after the other check that the program's pseudo-terminal opens again once
    // the first port has closed.
    for (int command = 0; command < 2; ++command) {
        std::unique_ptr<CBoardPort> port = CreatePortFromArgument(path, m_Prompt);
        ASSERT_TRUE(port->IsOpen()) << (m_Prompt.Texts().empty() ? "" : m_Prompt.Texts()[0]);
        int version = 0;
        EXPECT_TRUE(CBoardSession(*port).Identify(&version));
        EXPECT_EQ(version, 350);
    }
    EXPECT_TRUE(m_Prompt.Texts().empty());
    ::kill(child, SIGTERM);
    ::waitpid(child, nullptr, 0);
    ::close(out[0]);
}
} // namespace
