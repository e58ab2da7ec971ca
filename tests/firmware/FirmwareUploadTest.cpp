// Firmware uploads end to end: the engines talk through a real pseudo-terminal to the virtual
// targets' program loaders, and each test reads back what the loader programmed and the record
// of what it received.
#include "firmware/FirmwareUpload.h"
#include "link/PortFactory.h"
#include "link/PtyBoard.h"
#include "record/Prompt.h"
#include "sim/SimBootloader.h"
#include "sim/SimCrc16.h"
#include "sim/VirtualBoard.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {
// The command-line program run by the command tests; it is built next to the tests, and RunProgram
// reports its exit status and standard error.
const std::string kTvex = std::string(TVEX_BINARY_DIR) + "/cli/tvex";

std::string Fixture(const std::string& name)
{
    return std::string(TVEX_TEST_DATA) + "/firmware/" + name;
}

// A block file as a target's maker would write it: each block holds a 32-bit address, the bytes
// for it and their CRC-16/USB, low byte first.
std::string MakeBlockFile(const std::string& header, uint32_t base, const std::string& image, size_t chunk)
{
    std::string text = header;
    // Eight characters hold the widest piece written here, "\r\n" plus two digits and the
    // terminator.
    char hex[8];
    for (size_t at = 0; at < image.size(); at += chunk) {
        const std::string part = image.substr(at, chunk);
        std::string payload;
        const uint32_t address = base + static_cast<uint32_t>(at);
        for (int shift = 24; shift >= 0; shift -= 8)
            payload.push_back(static_cast<char>(address >> shift & 0xFF));
        payload += part;
        const uint16_t crc = SimCrc16Usb(reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
        payload.push_back(static_cast<char>(crc & 0xFF));
        payload.push_back(static_cast<char>(crc >> 8));
        std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(payload.size()));
        text += hex;
        for (size_t i = 0; i < payload.size(); ++i) {
            // A line break comes before bytes 0, 32, 64 and so on, so the first byte starts a new
            // line after the length and each hex line carries 32 bytes. Every other byte is
            // preceded by a blank.
            std::snprintf(hex, sizeof hex, "%s%02X", i % 32 == 0 ? "\r\n" : " ", static_cast<uint8_t>(payload[i]));
            text += hex;
        }
        text += "\r\n";
    }
    return text;
}

// Lays the image out one byte per address from base, in the same shape as the loader's Memory(),
// so the two can be compared with EXPECT_EQ. An empty image gives an empty map.
std::map<uint32_t, uint8_t> ImageAt(uint32_t base, const std::string& image)
{
    std::map<uint32_t, uint8_t> memory;
    for (size_t i = 0; i < image.size(); ++i)
        memory[base + static_cast<uint32_t>(i)] = static_cast<uint8_t>(image[i]);
    return memory;
}

// i * 7 alone would repeat every 256 bytes. Adding i / 256 makes each 256-byte stretch differ:
// byte 1 is 7 and byte 257 is (1799 + 1) & 0xFF = 8. A block written to the wrong address
// therefore changes the memory image.
std::string Pattern(size_t size)
{
    std::string image(size, '\0');
    for (size_t i = 0; i < size; ++i)
        image[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    return image;
}

// Keeps, in arrival order, only what the line's record attributes to the named device
// ("bootloader" or "expansion").
std::vector<std::string> ReceivedBy(const CSimLine& line, const std::string& device)
{
    std::vector<std::string> items;
    for (const CSimReceived& item : line.Received())
        if (item.Device == device)
            items.push_back(item.Data);
    return items;
}

// What the wait sent last reaches the loader a moment after the wait has ended: the record is
// read once it holds at least count items (or after a generous deadline).
std::vector<std::string> ReceivedOnceThere(const CSimLine& line, const std::string& device, size_t count)
{
    std::vector<std::string> items = ReceivedBy(line, device);
    // Polls every 10 ms. At the deadline it returns whatever has arrived, so a short record fails
    // the caller's comparison instead of hanging the test.
    for (const unsigned long start = TickCount(); items.size() < count && TickCount() - start < 10000;) {
        SleepMs(10);
        items = ReceivedBy(line, device);
    }
    return items;
}

// Counts exact matches only, so "block 520 bytes" never matches "block 448 bytes".
long Count(const std::vector<std::string>& items, const std::string& what)
{
    return std::count(items.begin(), items.end(), what);
}

class FirmwareUploadTest : public ::testing::Test {
protected:
    // Configuration is written under the temporary directory, so runs do not share settings.
    void SetUp() override { m_Dir.UseAsConfigHome(); }
    // Tests also call this to rebuild the target between cases. Resetting empty pointers does
    // nothing, so the first call on a fresh fixture is harmless.
    void TearDown() override
    {
        // Reverse order of creation: the pty and the loader use the board's line, so both go
        // before the board.
        m_Pty.reset();
        m_Loader.reset();
        m_Board.reset();
    }

    // A target on a paced line at 57600 baud: the board of the given model with the loader in
    // front of it, or (withBoard false) an expansion board that is only the loader and its own
    // small application.
    void Serve(SimModel model, const CSimBootloaderOptions& options, bool withBoard = true)
    {
        CSimBoardOptions board = SimDefaultOptions(model);
        board.Baud = 57600;
        m_Board = std::make_unique<CVirtualBoard>(board, CSimFlight{});
        // The loader is given the board's line and, for a full target, the board itself. Passing
        // nullptr leaves only the loader's own application.
        m_Loader = std::make_unique<CSimBootloader>(m_Board->Line(), options, withBoard ? m_Board.get() : nullptr);
        // The loader is attached to the line after it is built, so it hears what arrives on it.
        m_Board->Line().Attach(m_Loader.get());
        m_Pty = std::make_unique<CPtyBoard>(SimLineEndOf(m_Board->Line()));
        // ASSERT in a void helper only returns from Serve. A failed pty still leaves the test
        // running with m_Pty set but unusable.
        ASSERT_TRUE(m_Pty->Ok());
    }

    FirmwarePortSource Ports()
    {
        FirmwarePortSource ports;
        // The bool argument is ignored. The number decides whether the cable question is asked;
        // see m_PortNumber.
        ports.Number = [this](bool) { return m_PortNumber; };
        ports.Open = [this](bool, const std::string& name) {
            // Counted so a test can prove that a broken file was refused before any port was
            // opened.
            ++m_Opens;
            std::string usage;
            // Without a target, a path that does not exist is used, so the open fails rather than
            // reaching some other device.
            return CreatePortFromArgument(m_Pty ? m_Pty->Path() : "/dev/tvex-no-such-device", m_Prompt, usage, name);
        };
        return ports;
    }

    std::string WriteFile(const std::string& name, const std::string& bytes)
    {
        const std::string path = m_Dir.File(name);
        WriteFileBytes(path, bytes);
        return path;
    }

    // Runs the switch-on wait alone and pumps the executor until its callback has run. The
    // optional started callback runs right after Start, while the wait is listening; it plays the
    // user who switches the board on.
    EngineStatus Wait(FirmwarePlan& plan, std::chrono::milliseconds timeOut = std::chrono::seconds(20),
                      const std::function<void()>& started = {})
    {
        CSwitchOnWait wait(m_Executor);
        plan.Wait.TimeOut = timeOut;
        // Io stands for "never finished", both when Start fails and when the 60000-tick loop runs
        // out.
        EngineStatus status = EngineStatus::Io;
        bool done = false;
        if (!wait.Start(*plan.Port, plan.Wait, [&](EngineStatus s) {
                status = s;
                done = true;
            }))
            return EngineStatus::Io;
        if (started)
            started();
        const unsigned long start = TickCount();
        while (!done && TickCount() - start < 60000)
            m_Executor.WaitAndPump(std::chrono::milliseconds(50));
        // Joined before status is read and before the locals that the callback writes go out of
        // scope.
        wait.Join();
        return status;
    }

    // Runs one upload to its end and keeps every progress value in m_Progress. Values from earlier
    // uploads in the same test stay there too.
    CFirmwareUpload::Result Upload(FirmwarePlan& plan)
    {
        CFirmwareUpload upload(m_Executor);
        upload.SetProgressHandler([&](int p) { m_Progress.push_back(p); });
        CFirmwareUpload::Result result;
        // Io stays the result if the completion callback never ran within 120000 ticks.
        result.Status = EngineStatus::Io;
        bool done = false;
        upload.Start(plan, [&](const CFirmwareUpload::Result& r) {
            result = r;
            done = true;
        });
        const unsigned long start = TickCount();
        while (!done && TickCount() - start < 120000)
            m_Executor.WaitAndPump(std::chrono::milliseconds(50));
        upload.Join();
        // After Join, one more Pump runs anything the upload queued on the executor as it
        // finished.
        m_Executor.Pump();
        return result;
    }

    // Prepare, wait and upload as a front end does; the wait must succeed.
    CFirmwareUpload::Result Upgrade(const std::string& path)
    {
        FirmwarePlan plan;
        const EngineResult prepared = PrepareFirmwareUpload(path, Ports(), m_Prompt, plan);
        EXPECT_EQ(prepared.Status(), EngineStatus::Success);
        // Any preparation failure is reported as NotFound, whatever status prepared carried. The
        // EXPECT above still shows the real one.
        if (!prepared)
            return {EngineStatus::NotFound, {}, {}};
        const EngineStatus waited = Wait(plan);
        EXPECT_EQ(waited, EngineStatus::Success);
        if (waited != EngineStatus::Success)
            return {waited, {}, {}};
        return Upload(plan);
    }

    CTempDir m_Dir;
    CRecordingPrompt m_Prompt;
    CQueueExecutor m_Executor;
    std::unique_ptr<CVirtualBoard> m_Board;
    std::unique_ptr<CSimBootloader> m_Loader;
    std::unique_ptr<CPtyBoard> m_Pty;
    // The pty path is used whatever the number says; only whether the cable question is asked
    // depends on it.
    int m_PortNumber = PORT_USB;  // no cable question unless a test asks for a COM port
    int m_Opens = 0;
    // The progress values in the order the handler received them; the tests check that they never
    // fall and end at 100.
    std::vector<int> m_Progress;
};

// A line-by-line loader; the wait looks for the signature "Bootloader" in what the target sends.
CSimBootloaderOptions LineLoader()
{
    CSimBootloaderOptions o;
    o.Kind = SimUploadKind::Line;
    o.Signature = "Bootloader";
    return o;
}

CSimBootloaderOptions ExpansionLoader()
{
    CSimBootloaderOptions o;
    // "expansion" is also the device name under which the line records what this loader receives.
    o.Name = "expansion";
    o.Kind = SimUploadKind::Block;
    o.Signature = "OSDboot";
    // With this line set, the expansion board's own application answers the probe. Tests clear it
    // to make the application keep quiet.
    o.AppVersionLine = "*VERSION: OSD-tvex 1.3";
    return o;
}

// The "-- = --" line closes the header. MakeBlockFile puts the first block's length straight after
// it.
const std::string kOsdHeader = "BOARD = OSD\r\nBOOTSIG = OSDboot\r\nAPPSIG = OSD-tvex\r\n-- = --\r\n";
} // namespace

TEST_F(FirmwareUploadTest, ALineFileReachesTheKappaRunningItsApplication)
{
    Serve(SimModel::Kappa, LineLoader());
    const CFirmwareUpload::Result result = Upgrade(Fixture("kappa.hex"));
    ASSERT_EQ(result.Status, EngineStatus::Success) << result.LastMessage;

    // The memory image is the bytes of the independent tool's binary.
    const std::string bin = ReadFileBytes(Fixture("kappa.bin"));
    EXPECT_EQ(m_Loader->Memory(), ImageAt(0, bin));
    EXPECT_TRUE(m_Loader->UploadFinished());
    // The application was reset into the loader, every record went once, and the new program
    // was started by the reset that follows a complete upload.
    const std::vector<std::string> got = ReceivedBy(m_Board->Line(), "bootloader");
    // Elements 0 to 2 are read below, so at least three entries are required first.
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(got[0], "reset");
    EXPECT_EQ(got[1], "start");
    // The first record of the file follows at once after "start".
    EXPECT_EQ(got[2], ":020000040000FA");
    // The end-of-file record is sent exactly once, so no record was repeated.
    EXPECT_EQ(Count(got, ":00000001FF"), 1);
    EXPECT_EQ(got.back(), "boot");
    EXPECT_FALSE(m_Loader->InBootloader());
    ASSERT_FALSE(m_Progress.empty());
    EXPECT_EQ(m_Progress.back(), 100);
    // is_sorted allows equal neighbours, so the progress values may repeat but never fall.
    EXPECT_TRUE(std::is_sorted(m_Progress.begin(), m_Progress.end()));
}

TEST_F(FirmwareUploadTest, ABlockFileReachesAnExpansionBoardAndTheHeaderEndsAtDashes)
{
    CSimBootloaderOptions options = ExpansionLoader();
    // withBoard false: the target is only the expansion loader and its application.
    Serve(SimModel::Zeta, options, false);
    const std::string image = Pattern(3000);
    // Hexadecimal data follows the "--" line at once: all of it must arrive.
    const std::string path = WriteFile("osd.upg", MakeBlockFile(kOsdHeader, 0x8000, image, 512));
    m_PortNumber = 3;  // a COM port: the user is asked to move the cable (and says OK)
    const CFirmwareUpload::Result result = Upgrade(path);
    ASSERT_EQ(result.Status, EngineStatus::Success);
    EXPECT_EQ(m_Loader->Memory(), ImageAt(0x8000, image));
    const std::vector<CRecordingPrompt::Entry> messages = m_Prompt.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Connect the serial cable to the OSD board");
    EXPECT_EQ(messages[0].title, "Connect to the target board");
    EXPECT_EQ(messages[0].buttons, PromptButtons::OkCancel);
    // Its application answered the probe, so it was reset into the loader.
    const std::vector<std::string> got = ReceivedBy(m_Board->Line(), "expansion");
    ASSERT_GE(got.size(), 4u);
    EXPECT_EQ(got[0], "v");
    EXPECT_EQ(got[1], "reset");
    EXPECT_EQ(got[2], "start");
    // Six blocks in all: five full ones and one of 3000 − 5 × 512 = 440 bytes. The line records
    // that last one with the same 8-byte overhead, 448 against 520.
    EXPECT_EQ(Count(got, "block 520 bytes"), 5);  // 512 bytes, their address and check value
    EXPECT_EQ(Count(got, "block 448 bytes"), 1);
}

TEST_F(FirmwareUploadTest, ABlockFileWithATrailingCommentLineIsUploadedWhole)
{
    Serve(SimModel::Zeta, ExpansionLoader(), false);
    const CFirmwareUpload::Result result = Upgrade(Fixture("osd.upg"));
    ASSERT_EQ(result.Status, EngineStatus::Success) << result.LastMessage;
    // The memory image is the bytes of the independent generator's binary.
    EXPECT_EQ(m_Loader->Memory(), ImageAt(0x4000, ReadFileBytes(Fixture("osd.bin"))));
    const std::vector<std::string> got = ReceivedBy(m_Board->Line(), "expansion");
    // The fixture is at 0x4000, not 0x8000 like the generated file above. The port stays PORT_USB,
    // so no cable question is asked and the prompt stays empty.
    EXPECT_EQ(Count(got, "block 208 bytes"), 5);  // 200 bytes, their address and check value
    EXPECT_TRUE(m_Prompt.Messages().empty());
}

TEST_F(FirmwareUploadTest, ATargetThatDoesNotAnswerIsPowerCycledByTheUser)
{
    CSimBootloaderOptions options = ExpansionLoader();
    options.AppVersionLine.clear();  // its application keeps quiet
    Serve(SimModel::Zeta, options, false);
    const std::string image = Pattern(700);
    const std::string path = WriteFile("osd.upg", MakeBlockFile(kOsdHeader, 0, image, 256));
    FirmwarePlan plan;
    ASSERT_TRUE(PrepareFirmwareUpload(path, Ports(), m_Prompt, plan));
    // With a quiet application, the plan can count neither on it nor on a running loader to
    // answer. The wait must wait for the target to be switched on.
    EXPECT_FALSE(plan.Wait.AppRunning);
    EXPECT_FALSE(plan.Wait.BootRunning);
    // The callback plays the user: 300 ms after the wait began listening, the loader is power
    // cycled and so announces itself.
    EXPECT_EQ(Wait(plan, std::chrono::seconds(20), [this] {
                  SleepMs(300);
                  m_Loader->PowerCycle();
              }),
              EngineStatus::Success);
    ASSERT_EQ(Upload(plan).Status, EngineStatus::Success);
    // 700 bytes in 256-byte chunks give blocks of 256, 256 and 188, all placed from address 0.
    EXPECT_EQ(m_Loader->Memory(), ImageAt(0, image));
}

TEST_F(FirmwareUploadTest, ALineFileIsRefusedForABoardOfVersionFourOrLater)
{
    Serve(SimModel::Zeta, LineLoader());
    FirmwarePlan plan;
    // A Zeta with a line loader is the board that the kappa file refuses.
    EXPECT_EQ(PrepareFirmwareUpload(Fixture("kappa.hex"), Ports(), m_Prompt, plan).Status(), EngineStatus::NotFound);
    const std::vector<CRecordingPrompt::Entry> messages = m_Prompt.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "This firmware upgrade file is for T-VEX kappa / T-VEX sigma only. It cannot be used "
                                "to upgrade the currently connected board.");
    EXPECT_EQ(messages[0].title, "Target mismatch");
    EXPECT_EQ(messages[0].icon, PromptIcon::Stop);
    // Refusal happens before the target is touched: nothing at all reaches the loader.
    EXPECT_TRUE(ReceivedBy(m_Board->Line(), "bootloader").empty());  // never reset, never started
}

TEST_F(FirmwareUploadTest, TheCableMessageIsForExpansionBoardsOnly)
{
    // An expansion board's file meets the TVEX board's application: the cable is on the wrong
    // board.
    CSimBootloaderOptions options = LineLoader();
    options.Kind = SimUploadKind::Block;
    options.Signature = "TVEXboot";
    Serve(SimModel::Zeta, options);
    const std::string image = Pattern(100);
    FirmwarePlan plan;
    EXPECT_EQ(PrepareFirmwareUpload(WriteFile("osd.upg", MakeBlockFile(kOsdHeader, 0, image, 64)), Ports(), m_Prompt,
                                    plan)
                  .Status(),
              EngineStatus::NotFound);
    ASSERT_EQ(m_Prompt.Messages().size(), 1u);
    EXPECT_EQ(m_Prompt.Messages()[0].text, "Please remove the serial cable from the TVEX board, and connect it "
                                           "directly to the expansion board.\r\nThen restart the upload.");
    EXPECT_EQ(m_Prompt.Messages()[0].title, "Comm error");
    // The refused plan is given no port, so nothing can be sent with it.
    EXPECT_EQ(plan.Port, nullptr);

    // A file for the TVEX board itself whose application signature does not match is no reason
    // to unplug the very board being upgraded.
    m_Prompt.Clear();
    // The same plan object is reused for each call; every call fills it afresh and the later
    // checks read only what this call set.
    const std::string path =
        WriteFile("zeta.upg", MakeBlockFile("BOARD = TVEX-Z\r\nBOOTSIG = TVEXboot\r\nAPPSIG = T-VEX-NEW\r\n", 0, image, 64));
    ASSERT_EQ(PrepareFirmwareUpload(path, Ports(), m_Prompt, plan).Status(), EngineStatus::Success);
    EXPECT_TRUE(m_Prompt.Messages().empty());
    EXPECT_FALSE(plan.Wait.AppRunning);

    // And "*VERSION:" with blanks before the signature is the application.
    const std::string matching =
        WriteFile("zeta2.upg", MakeBlockFile("BOARD = TVEX\r\nBOOTSIG = TVEXboot\r\nAPPSIG = T-VEX\r\n", 0, image, 64));
    ASSERT_EQ(PrepareFirmwareUpload(matching, Ports(), m_Prompt, plan).Status(), EngineStatus::Success);
    EXPECT_TRUE(plan.Wait.AppRunning);
    EXPECT_EQ(plan.Wait.Signature, "TVEXboot");
    EXPECT_EQ(plan.Wait.StartCommand, "DL");
    EXPECT_EQ(plan.Wait.BootBaud, 0);  // a serial port cannot go to 250000 baud
}

TEST_F(FirmwareUploadTest, ABlockRefusedThreeTimesGoesOnAndFourRefusalsEndTheUpload)
{
    // 1000 bytes in 256-byte chunks give blocks of 256, 256, 256 and 232. Only the first three
    // count as "block 264 bytes"; the last is recorded as 240.
    const std::string image = Pattern(1000);
    for (const int times : {3, 4}) {
        SCOPED_TRACE(times);
        // A new target each round, so the refusal counter and the loader's memory start from
        // scratch.
        TearDown();
        m_Prompt.Clear();
        CSimBootloaderOptions options = ExpansionLoader();
        // Block index 1 is the second block, at 0x200.
        options.RefuseBlock = 1;
        options.RefuseTimes = times;
        Serve(SimModel::Zeta, options, false);
        const CFirmwareUpload::Result result =
            Upgrade(WriteFile("osd.upg", MakeBlockFile(kOsdHeader, 0x100, image, 256)));
        const std::vector<std::string> got = ReceivedBy(m_Board->Line(), "expansion");
        // Block 0 once, block 1 four times, and block 2 only when block 1 got through.
        EXPECT_EQ(Count(got, "block 264 bytes"), times == 3 ? 6 : 5);
        if (times == 3) {
            EXPECT_EQ(result.Status, EngineStatus::Success);
            EXPECT_EQ(m_Loader->Memory(), ImageAt(0x100, image));
        } else {
            EXPECT_EQ(result.Status, EngineStatus::Partial);
            EXPECT_EQ(result.Errors, std::vector<std::string>{"CRC error. Upload file corrupt."});
            // Only block 0 was programmed before the upload stopped.
            EXPECT_EQ(m_Loader->Memory(), ImageAt(0x100, image.substr(0, 256)));
        }
    }
}

TEST_F(FirmwareUploadTest, ATargetThatFallsSilentIsNotResponding)
{
    CSimBootloaderOptions options = ExpansionLoader();
    // The loader stops answering partway through, so the upload ends Partial with the
    // not-responding text and not a CRC error.
    options.SilentAfter = 2;
    Serve(SimModel::Zeta, options, false);
    const CFirmwareUpload::Result result =
        Upgrade(WriteFile("osd.upg", MakeBlockFile(kOsdHeader, 0, Pattern(1000), 256)));
    EXPECT_EQ(result.Status, EngineStatus::Partial);
    EXPECT_EQ(result.Errors, std::vector<std::string>{"Failed: Target is not responding."});
}

TEST_F(FirmwareUploadTest, ALineAnsweredWithAnotherMessageIsSentAgainAtMostFiveTimes)
{
    const std::string hex = ReadFileBytes(Fixture("kappa.hex"));
    // The record that ErrorLine 2 makes the loader answer with an error message; it is counted in
    // what the loader received.
    const std::string third = ":1000100061726520696D6167652054564558206B93";
    for (const int times : {2, 5}) {
        SCOPED_TRACE(times);
        TearDown();
        CSimBootloaderOptions options = LineLoader();
        options.ErrorLine = 2;
        options.ErrorTimes = times;
        Serve(SimModel::Kappa, options);
        const CFirmwareUpload::Result result = Upgrade(Fixture("kappa.hex"));
        const std::vector<std::string> got = ReceivedBy(m_Board->Line(), "bootloader");
        // times 2: two errors and one acceptance make 3 sends. times 5: the fifth send is still
        // answered with an error and no sixth is made, so the count stops at 5.
        EXPECT_EQ(Count(got, third), std::min(times + 1, 5));
        if (times == 2) {
            EXPECT_EQ(result.Status, EngineStatus::Success);
            EXPECT_EQ(m_Loader->Memory(), ImageAt(0, ReadFileBytes(Fixture("kappa.bin"))));
        } else {
            EXPECT_EQ(result.Status, EngineStatus::Partial);
            EXPECT_EQ(FirmwareFailureText(result.LastMessage),
                      "Upload failed.\nLast message from TVEX: *ERROR: flash write failed");
            // Left in the loader: no reset, no boot after the failed line.
            EXPECT_EQ(got.back(), third);
            EXPECT_TRUE(m_Loader->InBootloader());
            EXPECT_FALSE(m_Loader->UploadFinished());
        }
    }
}

TEST_F(FirmwareUploadTest, EveryBrokenFileIsRefusedBeforeThePortIsOpened)
{
    Serve(SimModel::Kappa, LineLoader());
    // Five data lines, each declaring length FFFF and carrying 2 × 0xFFFF hex digits, add up to 5
    // × 65535 = 327675 data bytes.
    std::string tooMuch = "BOARD = OSD\n";
    for (int i = 0; i < 5; ++i)
        tooMuch += "FFFF" + std::string(2 * 0xFFFF, '5') + "\n";
    const std::pair<const char*, std::string> files[] = {
        {"checksum.hex", ":0400000001020304F3\r\n:00000001FF\r\n"},
        {"digit.hex", ":04000000010G0304F2\r\n:00000001FF\r\n"},
        {"long.hex", ":" + std::string(130, '0') + "\r\n:00000001FF\r\n"},
        {"noend.hex", ":0400000001020304F2\r\n"},
        {"beyond.hex", ":02000004FFFFFC\r\n:04FFFE0001020304F5\r\n:00000001FF\r\n"},
        {"empty.upg", ""},
        {"binary.upg", std::string("\x7F\x45\x4C\x46\x02\x01\x00", 7)},
        {"short.upg", "BOARD = OSD\n0010 0102 0304\n"},
        {"key.upg", "APPLICATIONSIGNATURE = X\n0000\n"},
        {"text.upg", "BOARD = OSD\n0004 01 02 zz 04\n"},
        {"toomuch.upg", tooMuch},
    };
    // Each file must give NotFound with exactly one "Error" message that has some text.
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        m_Prompt.Clear();
        FirmwarePlan plan;
        EXPECT_EQ(PrepareFirmwareUpload(WriteFile(name, bytes), Ports(), m_Prompt, plan).Status(),
                  EngineStatus::NotFound);
        ASSERT_EQ(m_Prompt.Messages().size(), 1u);
        EXPECT_EQ(m_Prompt.Messages()[0].title, "Error");
        EXPECT_FALSE(m_Prompt.Messages()[0].text.empty());
    }
    // Checked after all files: no file led to a port being opened or to anything reaching the
    // loader.
    EXPECT_EQ(m_Opens, 0);
    EXPECT_TRUE(m_Board->Line().Received().empty());

    m_Prompt.Clear();
    FirmwarePlan plan;
    // A path that does not exist gets its own message instead of the generic error.
    EXPECT_EQ(PrepareFirmwareUpload(m_Dir.File("missing.hex"), Ports(), m_Prompt, plan).Status(), EngineStatus::NotFound);
    ASSERT_EQ(m_Prompt.Texts(), std::vector<std::string>{"Could not open upload file"});
}

// ---- the switch-on wait alone --------------------------------------------------------------

class SwitchOnWaitTest : public FirmwareUploadTest {
protected:
    // A loader that stays quiet: the test says what the line carries.
    void SetUp() override
    {
        // Every test starts with a quiet line loader. A test that needs a block loader calls Quiet
        // again.
        FirmwareUploadTest::SetUp();
        Quiet(SimUploadKind::Line);
    }
    void Quiet(SimUploadKind kind)
    {
        // Rebuilds the target with the loader already running, a window long enough never to close
        // in a test, and no announcement of its own. What the wait reads then comes only from Say.
        TearDown();
        CSimBootloaderOptions options = LineLoader();
        options.Kind = kind;
        options.NeverAnnounce = true;
        options.StartInBootloader = true;
        options.WindowMs = 600000;
        options.RestartMs = 0;
        Serve(SimModel::Kappa, options);
        m_Plan.Port = CreatePortFromArgument(m_Pty->Path(), m_Prompt);
        // The path is opened once here to check that the pty works, then closed, so each wait is
        // handed a closed port.
        ASSERT_TRUE(m_Plan.Port && m_Plan.Port->IsOpen());
        m_Plan.Port->Close();
        m_Plan.Wait.Signature = "Bootloader";
        m_Plan.Wait.StartCommand = "\r";
    }
    // Schedules text on the line afterMs from its current time. Now() is scaled by 1,000,000 per
    // millisecond, so 200 ms becomes 200,000,000.
    void Say(const std::string& text, int afterMs)
    {
        // The lock is held for Send, so the line's clock and queue are read and changed together.
        auto lock = m_Board->Line().Lock();
        m_Board->Line().Send(text, m_Board->Line().Now() + int64_t{afterMs} * 1000000);
    }

    FirmwarePlan m_Plan;
};

TEST_F(SwitchOnWaitTest, ASignatureSplitOverTwoReadsIsFound)
{
    // Far enough apart that no read takes both halves.
    Say("*VERSION: Boot", 200);
    Say("loader 1.2\r\n", 600);
    EXPECT_EQ(Wait(m_Plan), EngineStatus::Success);
    // "start" is the only thing the loader receives: the start command follows the signature once.
    EXPECT_EQ(ReceivedOnceThere(m_Board->Line(), "bootloader", 1), std::vector<std::string>{"start"});
}

TEST_F(SwitchOnWaitTest, TheReadThatReachesTheLimitStillLeadsToTheStartCommand)
{
    // Chatter and the signature in one burst whose last byte is the 923rd: however a busy
    // machine splits the burst into reads, the read that completes the signature is the one that
    // reaches the limit.
    Say(std::string(923 - 16, '.') + "Bootloader 1.2\r\n", 100);
    EXPECT_EQ(Wait(m_Plan), EngineStatus::Success);
    EXPECT_EQ(ReceivedOnceThere(m_Board->Line(), "bootloader", 1), std::vector<std::string>{"start"});
}

TEST_F(SwitchOnWaitTest, AfterTheLimitWithoutTheSignatureNothingIsSentAndTheWaitEnds)
{
    // 1000 bytes of chatter pass the limit before the signature arrives at 400 ms, so the
    // signature is never looked for.
    Say(std::string(1000, '.'), 100);
    Say("Bootloader 1.2\r\n", 400);
    EXPECT_EQ(Wait(m_Plan, std::chrono::milliseconds(1500)), EngineStatus::TimeOut);
    EXPECT_TRUE(ReceivedBy(m_Board->Line(), "bootloader").empty());
    // Cancel ends a wait that has no time-out of its own.
    CSwitchOnWait wait(m_Executor);
    // Success as the starting value makes Cancelled below provable only through the callback.
    EngineStatus status = EngineStatus::Success;
    bool done = false;
    ASSERT_TRUE(wait.Start(*m_Plan.Port, SwitchOnParams{"Nothing-like-it", "\r"}, [&](EngineStatus s) {
        status = s;
        done = true;
    }));
    wait.Cancel();
    // Up to 200 rounds of 50 ms for the cancelled wait to report.
    for (int i = 0; i < 200 && !done; ++i)
        m_Executor.WaitAndPump(std::chrono::milliseconds(50));
    EXPECT_EQ(status, EngineStatus::Cancelled);
    // The cancelled wait leaves the port closed.
    EXPECT_FALSE(m_Plan.Port->IsOpen());
}

TEST_F(SwitchOnWaitTest, TheRateChangeComesBeforeTheStartCommand)
{
    // A block loader is needed here; the rate change comes before the start command.
    Quiet(SimUploadKind::Block);
    m_Plan.Wait.Signature = "TVEXboot";
    m_Plan.Wait.StartCommand = "DL";
    m_Plan.Wait.BootBaud = 250000;
    m_Plan.Wait.BootRunning = true;  // asked to announce itself, which this one does only here
    Say("*VERSION: TVEXboot 1.2\r\n", 300);
    EXPECT_EQ(Wait(m_Plan), EngineStatus::Success);
    // The probe "v" comes first, then the rate change, then the start command.
    EXPECT_EQ(ReceivedOnceThere(m_Board->Line(), "bootloader", 3),
              (std::vector<std::string>{"v", "baud 250000", "start"}));
    // Both ends moved to the new rate: the simulated line and the host port.
    EXPECT_EQ(m_Board->Line().Baud(), 250000);
    EXPECT_EQ(m_Plan.Port->Baud(), 250000);
}

// ---- the command ---------------------------------------------------------------------------

TEST_F(FirmwareUploadTest, TheCommandUploadsAndSaysSo)
{
    Serve(SimModel::Kappa, LineLoader());
    // Exit status 0 means success. The messages for the user go to standard error, which is
    // searched below.
    const ProgramResult r = RunProgram(kTvex, {"firmware", "--port", m_Pty->Path(), Fixture("kappa.hex")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Switch the TVEX board on now."), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Upload Complete."), std::string::npos) << r.err;
    EXPECT_EQ(m_Loader->Memory(), ImageAt(0, ReadFileBytes(Fixture("kappa.bin"))));
}

TEST_F(FirmwareUploadTest, TheCommandFailsWithTheFailureTextOrTheTimeOut)
{
    CSimBootloaderOptions options = ExpansionLoader();
    options.RefuseBlock = 0;
    options.RefuseTimes = 4;
    Serve(SimModel::Zeta, options, false);
    const std::string path = WriteFile("osd.upg", MakeBlockFile(kOsdHeader, 0, Pattern(300), 256));
    // Without --yes the cable question is answered Cancel and nothing is sent.
    ProgramResult r = RunProgram(kTvex, {"firmware", "--port", m_Pty->Path(), path});
    // Exit status 1 is a failure the user is told about, as opposed to 2 for a usage error.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Connect the serial cable to the OSD board"), std::string::npos) << r.err;
    // The refused cable question stops the run before even the probe is sent.
    EXPECT_TRUE(ReceivedBy(m_Board->Line(), "expansion").empty());

    // --yes answers the cable question OK. Block 0 is then refused four times, which ends the
    // upload with the CRC message.
    r = RunProgram(kTvex, {"firmware", "--yes", "--port", m_Pty->Path(), path});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("CRC error. Upload file corrupt."), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Upload failed."), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Upload Complete."), std::string::npos) << r.err;

    TearDown();
    options = ExpansionLoader();
    options.AppVersionLine.clear();
    options.NeverAnnounce = true;
    Serve(SimModel::Zeta, options, false);
    // Neither the application nor the loader answers. After a two-unit switch-on time-out the run
    // fails having sent only the probe.
    r = RunProgram(kTvex, {"firmware", "--switch-on-timeout", "2", "--port", m_Pty->Path(), path, "--yes"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no bootloader announced itself"), std::string::npos) << r.err;
    EXPECT_TRUE(ReceivedBy(m_Board->Line(), "expansion") == std::vector<std::string>{"v"});

    // Usage errors.
    EXPECT_EQ(RunProgram(kTvex, {"firmware", path}).status, 2);
    EXPECT_EQ(RunProgram(kTvex, {"firmware", "--port", m_Pty->Path(), "--switch-on-timeout", "x", path}).status, 2);
}
