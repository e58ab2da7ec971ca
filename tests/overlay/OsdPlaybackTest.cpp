// Playing a flight into the overlay board: the packets of the stream, the virtual overlay board
// receiving them over a real pseudo-terminal, the telemetry parser reading them back, stopping
// mid-way, and `tvex overlay simulate`.

#include "link/ComPort.h"
#include "link/ComPortNames.h"
#include "overlay/OsdExchange.h"
#include "overlay/OsdPlayback.h"
#include "record/GpsRecords.h"
#include "record/Prompt.h"
#include "record/TvexDoc.h"
#include "sim/SimLine.h"
#include "sim/SimOsdBoard.h"
#include "telemetry/TelemetryPacket.h"
#include "telemetry/TelemetryReception.h"

#include "link/LinkTestSupport.h"
#include "link/PtyBoard.h"
#include "support/RecordBuilder.h"
#include "support/RunProgram.h"
#include "support/SimProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// A packet as the wire carries it, sync pair and stuffing removed.
std::vector<uint8_t> Unframe(const std::vector<uint8_t>& frame)
{
    std::vector<uint8_t> packet;
    EXPECT_GE(frame.size(), 2u);
    EXPECT_EQ(frame[0], 0xFF);
    EXPECT_EQ(frame[1], 0x00);
    for (size_t i = 2; i < frame.size(); ++i) {
        packet.push_back(frame[i]);
        if (frame[i] == 0xFF) {
            EXPECT_LT(i + 1, frame.size());
            EXPECT_EQ(frame[i + 1], 0x55) << "at " << i;
            ++i;
        }
    }
    return packet;
}

uint16_t Counter(const std::vector<uint8_t>& packet)
{
    return static_cast<uint16_t>(packet[1] << 8 | packet[2]);
}

// Every channel on, digital inputs logged; each word tells its point and slot apart.
void Flight(CTvexDoc& doc, int rate, int first, int end)
{
    BuildRecord(doc, rate, 255, true, first, end, [](int point, uint16_t* words) {
        for (int w = 0; w < 9; ++w)
            words[w] = static_cast<uint16_t>((point * 7 + w * 101) & (w == 8 ? 0xFF : 0x3FF));
    });
}

void AddTrack(CTvexDoc& doc, int points)
{
    ASSERT_TRUE(doc.AllocateGpsPoints(points));
    for (int i = 0; i < points; ++i) {
        GpsPoint p;
        p.Latitude = 52.0 + i * 0.001;
        p.Longitude = 4.5;
        p.Altitude = 10 + 50 * i;
        p.Time = 1700000000u + static_cast<uint32_t>(i);
        p.FixType = 3;
        p.Gpio = i < 2 ? 0 : 1;
        doc.SetGpsPoint(i, p);
    }
}

std::vector<std::vector<uint8_t>> AllPackets(COsdPlayback& playback)
{
    std::vector<std::vector<uint8_t>> packets;
    std::vector<uint8_t> frame;
    while (playback.Next(frame))
        packets.push_back(Unframe(frame));
    return packets;
}

TEST(OsdPlaybackTest, PadPassThenTheRecordWithGpsEveryFifthPacket)
{
    CRecordingPrompt prompt;
    CTvexDoc doc(prompt);
    Flight(doc, 100, 0, 3);
    AddTrack(doc, 6);
    COsdPlayback playback(doc);
    EXPECT_EQ(playback.PacketCount(), 40);
    const auto packets = AllPackets(playback);
    ASSERT_EQ(packets.size(), 40u);
    for (size_t k = 0; k < packets.size(); ++k) {
        const auto& p = packets[k];
        const size_t inPass = k < 10 ? k : k - 10;
        ASSERT_EQ(p[0], inPass % 5 == 3 ? 2 : 1) << k;
        ASSERT_EQ(p.size(), p[0] == 2 ? 29u : 16u);
        EXPECT_TRUE(TelemetryPacketValid(p.data(), p.size()));
        // Pad pass, then a quarter of a second after launch with counter 0, then tenths.
        EXPECT_EQ(Counter(p), k < 10 || inPass < 3 ? 0 : inPass) << k;
        // The point the packet stands for: its channel 0 low byte.
        const int point = static_cast<int>(inPass) * 10;
        EXPECT_EQ(p[3], (point * 7) & 0xFF) << k;
        EXPECT_EQ(p[13], (point * 7 + 808) & 0xFF) << k;
    }
}

TEST(OsdPlaybackTest, CountersOfARecordStartingBeforeLaunchAndAnEmptyTrack)
{
    CRecordingPrompt prompt;
    CTvexDoc doc(prompt);
    Flight(doc, 100, -2, 2);
    COsdPlayback playback(doc);
    const auto packets = AllPackets(playback);
    ASSERT_EQ(packets.size(), 10u + 40u);
    for (size_t k = 10; k < packets.size(); ++k) {
        const int point = static_cast<int>(k - 10) * 10;
        EXPECT_EQ(packets[k][0], 1) << "no track, no GPS packets";
        // Points 0 .. 220 carry counter 0; point 230 is 0.3 s after launch.
        EXPECT_EQ(Counter(packets[k]), point <= 220 ? 0 : (point - 200) / 10) << point;
    }
}

// A data file may hold fewer than ten points a second: the packets still count tenths of a
// second, each point standing for several of them, and the playback ends.
TEST(OsdPlaybackTest, SampleRateBelowTenRepeatsPoints)
{
    CRecordingPrompt prompt;
    CTvexDoc doc(prompt);
    Flight(doc, 5, 0, 2);
    ASSERT_EQ(doc.GetSampleRate(), 5);
    COsdPlayback playback(doc);
    const auto packets = AllPackets(playback);
    ASSERT_EQ(packets.size(), 30u);
    for (size_t k = 10; k < packets.size(); ++k) {
        const int tenth = static_cast<int>(k - 10);
        EXPECT_EQ(packets[k][3], ((tenth / 2) * 7) & 0xFF) << k;
        EXPECT_EQ(Counter(packets[k]), tenth < 2 ? 0 : tenth) << k;
    }
}

// The virtual overlay board on a pseudo-terminal, as the expansions port meets it.
class OsdPlaybackPtyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetLinkState();
        m_Line.Attach(&m_Board);
        m_Pty = std::make_unique<CPtyBoard>(SimLineEndOf(m_Line));
        ASSERT_TRUE(m_Pty->Ok());
        m_Number = BindComPort(m_Pty->Path(), false);
    }
    std::vector<CSimOsdBoard::Packet> Received()
    {
        auto lock = m_Line.Lock();
        return m_Board.Packets();
    }

    CRecordingPrompt m_Prompt;
    CSimLine m_Line{CSimLineOptions{}};
    CSimOsdBoard m_Board;
    std::unique_ptr<CPtyBoard> m_Pty;
    CComPort m_Port{kOsdDeviceName, m_Prompt};
    int m_Number = 0;
};

TEST_F(OsdPlaybackPtyTest, TheBoardReceivesTheFlightAndTheTelemetryParserReadsItBack)
{
    CTvexDoc flight(m_Prompt);
    Flight(flight, 10, 0, 6);
    AddTrack(flight, 8);
    ASSERT_TRUE(m_Port.Open(m_Number, kOsdBaud));
    EXPECT_TRUE(ProbeOsdBoard(m_Port));
    m_Port.Close();

    COsdPlayback playback(flight);
    std::atomic<bool> stop{false};
    int lastProgress = 0;
    EXPECT_TRUE(PlayOsdFlight(m_Port, m_Number, playback, stop, [&](int sent) { lastProgress = sent; }, m_Prompt, false));
    EXPECT_FALSE(m_Port.IsOpen());
    EXPECT_EQ(lastProgress, 70);

    // Every packet arrives whole and checked; the board waits for the line to drain.
    std::vector<CSimOsdBoard::Packet> packets;
    for (int i = 0; i < 500 && (packets = Received()).size() < 70; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(packets.size(), 70u);
    EXPECT_EQ(m_Board.BadFrames(), 0);

    // The telemetry parser turns them back into the flight, ten points a second.
    CTvexDoc received(m_Prompt);
    CTelemetryReception reception(received);
    reception.Start();
    std::vector<uint8_t> stream;
    for (const auto& p : packets) {
        EXPECT_TRUE(p.CrcOk);
        AppendTelemetryFrame(stream, p.Bytes.data(), p.Bytes.size());
    }
    reception.Feed(stream.data(), stream.size());
    reception.Finish();
    EXPECT_EQ(reception.BadCount(), 0);
    // After launch each packet lands at its tenth of a second.
    const int n = received.GetWordsPerPoint();
    ASSERT_EQ(n, 9);
    const uint16_t* got = received.GetSamples();
    const long long base = -10LL * received.GetStartSecond();
    for (int tenth = 2; tenth < 60; ++tenth)
        for (int w = 0; w < 9; ++w)
            ASSERT_EQ(got[(base + tenth) * n + w] & (w == 8 ? 0xFF : 0x3FF),
                      flight.GetSamples()[tenth * 9 + w])
                << "tenth " << tenth << " word " << w;
    EXPECT_GT(received.GetGpsCount(), 0);
}

TEST_F(OsdPlaybackPtyTest, PacedPlaybackTakesTheFlightsTimeAndStopLeavesThePortUsable)
{
    CTvexDoc flight(m_Prompt);
    Flight(flight, 10, 0, 30);
    COsdPlayback playback(flight);
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    const auto start = std::chrono::steady_clock::now();
    std::thread stopper([&] {
        while (sent < 25)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        stop = true;
    });
    const EngineResult result = PlayOsdFlight(m_Port, m_Number, playback, stop, [&](int n) { sent = n; }, m_Prompt);
    stopper.join();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(result, EngineStatus::Cancelled);
    // Paced: 25 packets cannot have gone out in less than 24 tenths of a second.
    EXPECT_GE(elapsed, std::chrono::milliseconds(2400));
    EXPECT_LT(playback.Sent(), playback.PacketCount());
    EXPECT_FALSE(m_Port.IsOpen());

    // The board is back at its commands and the port opens again.
    std::string text;
    EXPECT_TRUE(OsdGetConfig(m_Port, m_Number, m_Prompt, text));
    EXPECT_EQ(text, "20 200 TVEX\r\n-14 9 %31ts %5aft\r\n");
    EXPECT_TRUE(m_Prompt.Texts().empty());
}

// The adapter pulled out mid-way: the playback ends at once and says so; the port is closed.
TEST_F(OsdPlaybackPtyTest, APortThatGoesAwayEndsThePlaybackWithAMessage)
{
    CTvexDoc flight(m_Prompt);
    Flight(flight, 10, 0, 600);
    COsdPlayback playback(flight);
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    std::thread puller([&] {
        while (sent < 20)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        m_Pty->Unplug();
    });
    const EngineResult result = PlayOsdFlight(m_Port, m_Number, playback, stop, [&](int n) { sent = n; }, m_Prompt, false);
    puller.join();
    EXPECT_EQ(result, EngineStatus::Io);
    EXPECT_LT(playback.Sent(), playback.PacketCount());
    ASSERT_EQ(m_Prompt.Texts().size(), 1u);
    EXPECT_EQ(m_Prompt.Texts()[0].rfind("The connection to the OSD board was lost after ", 0), 0u) << m_Prompt.Texts()[0];
    EXPECT_FALSE(m_Port.IsOpen());
}

TEST(OsdSimulateCliTest, PlaysAFileAndNamesAMissingBoard)
{
    CTempDir dir;
    dir.UseAsConfigHome();
    CRecordingPrompt prompt;
    CTvexDoc flight(prompt);
    Flight(flight, 10, 0, 3);
    ASSERT_TRUE(flight.OnSaveDocument(dir.File("f.tvx")));
    const std::string tvex = std::string(TVEX_BINARY_DIR) + "/cli/tvex";
    {
        CSimProcess sim({"--osd", "--verbose"});
        ASSERT_TRUE(sim.IsRunning()) << sim.Error();
        const ProgramResult r = RunProgram(tvex, {"overlay", "simulate", "--port", sim.Path(), "--fast", dir.File("f.tvx")});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("40 of 40 packets sent."), std::string::npos) << r.err;
    }
    CSimProcess board({"--no-pacing"});
    ASSERT_TRUE(board.IsRunning()) << board.Error();
    const ProgramResult r = RunProgram(tvex, {"overlay", "simulate", "--port", board.Path(), dir.File("f.tvx")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("No OSD module found on COM"), std::string::npos) << r.err;
}

} // namespace
