// The simulated line and the seam to the devices behind it, with devices of the test's own: a
// device that takes binary frames, one that streams on its own schedule, and one that hands
// the line to the virtual board, as a bootloader starting the application does. The clock is
// the test's, so every byte time is exact.
#include "sim/SimLine.h"
#include "sim/VirtualBoard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr int64_t kMs = 1000000;

CSimLineOptions Paced(int baud)
{
    CSimLineOptions o;
    o.Pacing = true;
    o.Baud = baud;
    return o;
}

// Takes 3-byte frames (any byte values) and answers each with its bytes' sum, 2 ms later.
class CFrameDevice : public ISimDevice {
public:
    const char* DeviceName() const override { return "frames"; }
    size_t OnInput(CSimLine& line, const uint8_t* data, size_t length, int64_t now) override
    {
        for (size_t i = 0; i < length; ++i) {
            m_Frame.push_back(static_cast<char>(data[i]));
            if (m_Frame.size() == 3) {
                line.Record(DeviceName(), m_Frame);
                const uint8_t sum = static_cast<uint8_t>(m_Frame[0] + m_Frame[1] + m_Frame[2]);
                line.Send(&sum, 1, now + 2 * kMs, true);
                m_Frame.clear();
            }
        }
        return length;
    }
    void OnPlug(CSimLine&, bool, int64_t) override { m_Frame.clear(); }

private:
    std::string m_Frame;
};

// Sends the next letter every 100 ms from time 0, asked or not.
class CStreamDevice : public ISimDevice {
public:
    const char* DeviceName() const override { return "stream"; }
    size_t OnInput(CSimLine&, const uint8_t*, size_t length, int64_t) override { return length; }
    void OnTime(CSimLine& line, int64_t now) override
    {
        while (m_Next <= now) {
            const std::string letter(1, static_cast<char>('a' + m_Count++ % 26));
            line.Send(letter, m_Next);
            m_Next += 100 * kMs;
        }
    }
    int64_t NextWakeNs() const override { return m_Next; }

private:
    int64_t m_Next = 0;
    int m_Count = 0;
};

// A loader that answers "v" itself and gives the line to the application on "go".
class CLoaderDevice : public CSimLineDevice {
public:
    explicit CLoaderDevice(ISimDevice* application) : m_Application(application) {}
    const char* DeviceName() const override { return "loader"; }
    int Attached = 0;
    int Detached = 0;
    void OnAttach(CSimLine& line, bool attached, int64_t now) override
    {
        CSimLineDevice::OnAttach(line, attached, now);
        ++(attached ? Attached : Detached);
    }

protected:
    void OnLine(CSimLine& line, const std::string& text, int64_t now) override
    {
        line.Record(DeviceName(), text);
        if (text == "v")
            line.Send("LOADER\r\n", now);
        else if (text == "go")
            line.SwitchTo(m_Application);
    }

private:
    ISimDevice* m_Application;
};

std::vector<std::string> Items(const CSimLine& line)
{
    std::vector<std::string> items;
    for (const CSimReceived& item : line.Received())
        items.push_back(item.Device + ":" + item.Data);
    return items;
}

} // namespace

TEST(SimLineTest, BinaryDeviceTakesFramesAcrossWritesAndIsFaultedAsData)
{
    int64_t now = 0;
    CSimLineOptions options = Paced(9600);
    options.FaultsOnDataOnly = true;
    options.CorruptProbability = 1.0; // every data byte is changed
    CSimLine line(options, [&now] { return now; });
    CFrameDevice device;
    line.Attach(&device);

    // CR, LF and NUL are ordinary bytes to a binary device; a frame may span writes.
    const uint8_t first[] = {'\r', '\n'};
    const uint8_t second[] = {0x00, 0x10};
    line.Input(first, sizeof first);
    EXPECT_EQ(line.NextOutputDelayNs(), -1);
    line.Input(second, sizeof second);
    EXPECT_EQ(Items(line), (std::vector<std::string>{std::string("frames:\r\n\0", 10)}));
    // Due 2 ms after the frame, then one byte time at 9600 baud (10 bits).
    EXPECT_EQ(line.NextOutputDelayNs(), 2 * kMs + 10LL * 1000000000 / 9600);
    now += 4 * kMs;
    const std::string reply = line.OutputText();
    ASSERT_EQ(reply.size(), 1u);
    EXPECT_NE(static_cast<uint8_t>(reply[0]), static_cast<uint8_t>('\r' + '\n' + 0)); // marked as data: faulted
}

TEST(SimLineTest, StreamingDeviceSendsOnItsOwnScheduleAtTheLineRate)
{
    int64_t now = 0;
    CSimLine line(Paced(4800), [&now] { return now; });
    CStreamDevice device;
    line.Attach(&device);
    const int64_t byteNs = 10LL * 1000000000 / 4800;

    // Nothing asked: the first letter is on its way at once, the next one due in 100 ms.
    EXPECT_EQ(line.NextOutputDelayNs(), byteNs);
    now = byteNs;
    EXPECT_EQ(line.OutputText(), "a");
    EXPECT_EQ(line.NextOutputDelayNs(), 100 * kMs - byteNs);
    // Half a second unread: every letter is kept, each at its own time.
    now = 500 * kMs + byteNs - 1;
    EXPECT_EQ(line.OutputText(), "bcde");
    now += 1;
    EXPECT_EQ(line.OutputText(), "f");
    // A waiting transport wakes for the device's next letter.
    EXPECT_EQ(line.NextOutputDelayNs(), 100 * kMs - byteNs);
    // Unplugged, the stream is lost; plugged again, it goes on from the device's own time.
    line.Unplug();
    now = 750 * kMs;
    EXPECT_EQ(line.OutputText(), "");
    line.Replug();
    now = 800 * kMs + byteNs;
    EXPECT_EQ(line.OutputText(), "i");
}

TEST(SimLineTest, DeviceHandsTheLineToTheBoardMidWrite)
{
    int64_t now = 0;
    CSimBoardOptions options = SimDefaultOptions(SimModel::Kappa);
    options.Pacing = false;
    CSimFlightParams params;
    params.Calibration = options.Calibration;
    params.Duration = 5.0;
    CVirtualBoard board(options, SynthesizeFlight(params), [&now] { return now; });
    CSimLine& line = board.Line();
    CLoaderDevice loader(&board);
    line.Attach(&loader);
    EXPECT_EQ(line.Device(), &loader);

    // The lines after "go" in the same write already reach the board.
    line.Input("v\r\ngo\r\nv\r\n");
    now += 100 * kMs;
    EXPECT_EQ(line.OutputText(), "LOADER\r\n*VERSION: T-VEX Kappa 2.11\r\n");
    EXPECT_EQ(line.Device(), &board);
    EXPECT_EQ(loader.Attached, 1);
    EXPECT_EQ(loader.Detached, 1);
    EXPECT_EQ(Items(line), (std::vector<std::string>{"loader:v", "loader:go", "board:v"}));
    // The board's own record holds its lines only.
    EXPECT_EQ(board.ReceivedLines(), (std::vector<std::string>{"v"}));

    // A half line is not kept over a switch: back on the line, the board starts clean.
    line.Input("c");
    line.Attach(&loader);
    line.Attach(&board);
    line.Input("v\r\n");
    now += 100 * kMs;
    EXPECT_EQ(line.OutputText(), "*VERSION: T-VEX Kappa 2.11\r\n");
    EXPECT_EQ(loader.Attached, 2);
}

TEST(SimLineTest, NothingBehindTheLineAnswersNothing)
{
    int64_t now = 0;
    CSimLine line(Paced(57600), [&now] { return now; });
    line.Input("v\r\n");
    now += 1000 * kMs;
    EXPECT_EQ(line.OutputText(), "");
    EXPECT_EQ(line.NextOutputDelayNs(), -1);
    EXPECT_TRUE(line.Received().empty());
}
