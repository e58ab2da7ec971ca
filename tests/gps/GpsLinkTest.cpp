// The link over a port whose far end is the virtual board with its GPS unit, in this process:
// the board lines it writes, the frames it delivers, the firmware gate and the log.

#include "gps/GpsLink.h"
#include "download/ModelPort.h"
#include "record/Prompt.h"
#include "sim/VirtualBoard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace {
// Keeps a copy of each payload and the thread it arrived on, so a test can check that replies
// reach the owner through the executor.
class CSink : public IGpsMessageSink {
public:
    void OnGpsMessage(std::span<const uint8_t> payload) override
    {
        messages.emplace_back(payload.begin(), payload.end());
        threads.push_back(std::this_thread::get_id());
    }
    std::vector<std::vector<uint8_t>> messages;
    std::vector<std::thread::id> threads;
};

struct Bench {
    // Builds a Zeta board with the given firmware version at 57600 baud and a 50 Hz synthesized
    // flight. It attaches a GPS unit holding two flights, then opens port 1 at the same baud.
    // prompt is declared before port, so it exists when the port is built with it.
    explicit Bench(int version)
    {
        CSimBoardOptions options = SimDefaultOptions(SimModel::Zeta);
        options.FirmwareVersion = version;
        options.Baud = 57600;
        CSimFlightParams params;
        params.SampleRate = 50;
        board = std::make_unique<CVirtualBoard>(options, SynthesizeFlight(params));
        CSimGpsOptions gps;
        gps.Present = true;
        gps.Flights = 2;
        board->AttachGps(std::make_unique<CSimGpsUnit>(gps, board->Flight(), 1));
        port = std::make_unique<CModelPort>(*board, prompt);
        port->Open(1, 57600);
    }
    // Pumps until pred holds or ten seconds have passed.
    template <typename Pred>
    bool PumpUntil(Pred pred)
    {
        const unsigned long start = TickCount();
        while (!pred() && TickCount() - start < 10000)
            executor.WaitAndPump(std::chrono::milliseconds(20));
        // pred is checked once more, so false means the condition still fails after the last pump.
        return pred();
    }
    CRecordingPrompt prompt;
    std::unique_ptr<CVirtualBoard> board;
    std::unique_ptr<CModelPort> port;
    CQueueExecutor executor;
};
} // namespace

TEST(GpsLink, FirmwareBelow250GetsTheVersionBoxAndGpsOff)
{
    Bench bench(249);
    CGpsLink link(*bench.port, 249, bench.executor, bench.prompt, nullptr);
    // Version 249 is below the link's gate, so Start refuses and shows the version box.
    EXPECT_FALSE(link.Start());
    ASSERT_EQ(bench.prompt.Messages().size(), 1u);
    EXPECT_EQ(bench.prompt.Messages()[0].title, "Version mismatch");
    EXPECT_EQ(bench.prompt.Messages()[0].text,
              "The firmware of your tvex board does not support the GPS unit.\r\nYou need to upgrade to version 3.0 or "
              "later.\r\nYou can download the latest firmware version from the Velmor website.");
    // Only "gps off" reaches the board; no "gps on" comes before it.
    EXPECT_EQ(bench.board->ReceivedLines(), std::vector<std::string>{"gps off"});
    // A refused Start leaves no link counted as open.
    EXPECT_FALSE(CGpsLink::AnyOpen());
}

TEST(GpsLink, AMessageGoesOutAsLinesAndTheReplyReachesTheOwnerOnItsThread)
{
    Bench bench(250);
    CSink sink;
    {
        CGpsLink link(*bench.port, 250, bench.executor, bench.prompt, &sink);
        ASSERT_TRUE(link.Start());
        EXPECT_TRUE(CGpsLink::AnyOpen());
        CGpsLink second(*bench.port, 250, bench.executor, bench.prompt, &sink);
        // While the first link is open, a second one on the same port is refused.
        EXPECT_FALSE(second.Start()); // one client at a time
        const uint8_t status[] = {0xBB};
        link.SendGpsMessage(status);
        ASSERT_TRUE(bench.PumpUntil([&] { return !sink.messages.empty(); }));
        const std::vector<uint8_t>& reply = sink.messages[0];
        // The status reply is 19 bytes; bytes 15 to 18, read big-endian, carry the unit's log
        // fill.
        ASSERT_EQ(reply.size(), 19u);
        EXPECT_EQ(reply[0], 0x7C);
        EXPECT_EQ(GpsBe32(reply.data() + 15), bench.board->Gps()->LogFill());
        // Delivered on the test thread, because the reply was handed to the executor and run by
        // its pump.
        EXPECT_EQ(sink.threads[0], std::this_thread::get_id());
        link.SendBoardCommand("gps erase\r\n");
        ASSERT_TRUE(bench.PumpUntil([&] {
            const auto lines = bench.board->ReceivedLines();
            return std::find(lines.begin(), lines.end(), "gps erase") != lines.end();
        }));
        // One more pump runs anything still queued before Finish.
        bench.executor.Pump();
        link.Finish();
        const std::string& log = link.LogText();
        const char* order[] = {"Start of read function\r\n", "Writing message id: 0xBB\r\n",
                               "Received message id: 0x7C\r\n", "Writing non-gps command\r\n",
                               "End of read function\r\n"};
        size_t at = 0;
        for (const char* line : order) {
            // Each search starts at the previous match, so the lines must appear in this order.
            // Once one is missing, at becomes npos and every later search fails too.
            at = log.find(line, at);
            EXPECT_NE(at, std::string::npos) << line << " in\n" << log;
        }
    }
    // With both links gone, the board's record ends in "gps off". The BB message went out as its
    // three lines, between "gps on" and the board command.
    EXPECT_EQ(bench.board->ReceivedLines(),
              (std::vector<std::string>{"gps on", "gps a0a20001", "gps bb", "gps 00bbb0b3", "gps erase", "gps off"}));
    EXPECT_FALSE(CGpsLink::AnyOpen());
    // The board's "gps erase" set every index entry to all ones.
    for (const auto& index : bench.board->Gps()->Index())
        EXPECT_EQ(index, 0xFFFFFFFFu); // the board erased its index table
}
