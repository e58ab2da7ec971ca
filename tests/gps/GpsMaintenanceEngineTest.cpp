// Capacity and erase against a scripted unit: the engine sends through a recording link, the
// test answers as the unit would and ticks the timer, so each reply and time-out is placed
// exactly and every text the page shows is compared whole.

#include "gps/GpsMaintenance.h"
#include "record/Prompt.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {
using Bytes = std::vector<uint8_t>;

// Keeps GPS messages and board commands as bytes in one list, so their relative order can be
// checked. Each log post is formatted at once, so the log is compared as text.
class CRecordingLink : public IGpsLink {
public:
    void SendGpsMessage(std::span<const uint8_t> payload) override { sent.emplace_back(payload.begin(), payload.end()); }
    void SendBoardCommand(std::string_view text) override { sent.emplace_back(text.begin(), text.end()); }
    void PostGpsLog(int code, uint32_t value) override { log += FormatGpsLogLine(code, value); }
    void Finish() override { finished = true; }
    std::vector<Bytes> sent;  // messages and board commands in the order they went
    std::string log;
    bool finished = false;
};

class CRecordingTimer : public IGpsTimer {
public:
    // The timer only remembers the last period; a period of 0 shows the engine is not waiting.
    void StartTimer(unsigned periodMs) override { period = periodMs; }
    void StopTimer() override { period = 0; }
    unsigned period = 0;  // 0: stopped
};

// text holds only the latest page text, since each call replaces it; busy keeps every change in
// order.
class CRecordingView : public IGpsMaintenanceView {
public:
    void OnGpsLogText(const std::string& t) override { text = t; }
    void OnGpsBusy(bool b) override { busy.push_back(b); }
    std::string text;
    std::vector<bool> busy;
};

// Builds a 19-byte status reply with id 0x7C and the first and last sector in bytes 1 and 2. Flash
// end, log base and log used go in big-endian at offsets 7, 11 and 15, and bytes 3 to 6 stay zero.
Bytes Status(int first, int last, uint32_t end, uint32_t base, uint32_t used)
{
    Bytes reply(19, 0);
    reply[0] = 0x7C;
    reply[1] = static_cast<uint8_t>(first);
    reply[2] = static_cast<uint8_t>(last);
    GpsPutBe32(reply.data() + 7, end);
    GpsPutBe32(reply.data() + 11, base);
    GpsPutBe32(reply.data() + 15, used);
    return reply;
}

Bytes Text(const char* s)
{
    // Bytes of s without its terminating NUL, the same bytes SendBoardCommand records from a
    // string_view.
    return Bytes(s, s + std::char_traits<char>::length(s));
}

struct Fixture {
    CRecordingPrompt prompt;
    CRecordingTimer timer;
    CRecordingView view;
    // Points at the link the engine owns; it is set each time the opener runs and stays null if
    // opening fails.
    CRecordingLink* link = nullptr;
    bool openFails = false;
    // Members are built in declaration order, so prompt, timer, view and openFails all exist
    // before engine is constructed with them.
    CGpsMaintenance engine{prompt, timer,
                           [this](IGpsMessageSink&) -> std::unique_ptr<IGpsLink> {
                               // Returning no link makes the engine's Start return false.
                               if (openFails)
                                   return nullptr;
                               auto l = std::make_unique<CRecordingLink>();
                               link = l.get();
                               return l;
                           },
                           &view};
    // Hands a payload straight to the engine, as the link would on receiving a frame.
    void Reply(const Bytes& payload) { engine.OnGpsMessage(payload); }
    // The index erase and the reset, each given one step of the timer: the erase is complete.
    void IndexThenReset()
    {
        // The index step runs on a 1000 ms timer, where the capacity request waits 5000 ms.
        EXPECT_EQ(timer.period, 1000u);
        engine.OnTimer();
        engine.OnTimer();
        EXPECT_EQ(engine.GetMode(), CGpsMaintenance::Idle);
        EXPECT_EQ(engine.Status(), EngineStatus::Success);
    }
};
} // namespace

TEST(GpsCapacity, FreeMinutesAndTheSentence)
{
    struct Case {
        uint32_t end, base, used;
        std::optional<uint32_t> minutes;
    };
    // Worked cases: 720000 free bytes / 1440 = 500 minutes, and 1439 free bytes / 1440 = 0. In the
    // last case the base of 1 plus 0xFFFFFFFF used wraps to 0 in 32 bits, which would look as if
    // the log fit; the engine must still reject it.
    const Case cases[] = {
        {1000000, 0, 280000, 500u},
        {0x400000, 0x10000, 0, (0x400000u - 0x10000u) / 1440u},
        {1000000, 0, 1000000, 0u},
        {1000000, 0, 998561, 0u},          // 1439 bytes free: less than a minute
        {1000000, 0, 1000001, std::nullopt},  // the log ends beyond the flash
        {1000000, 2000000, 0, std::nullopt},  // the log starts beyond it
        {0xFFFFFFFFu, 1, 0xFFFFFFFFu, std::nullopt},
    };
    for (const Case& c : cases) {
        Fixture f;
        ASSERT_TRUE(f.engine.StartCapacity());
        // Capacity sends one status request, 0xBB, and starts the 5000 ms timer.
        EXPECT_EQ(f.link->sent, std::vector<Bytes>{Bytes{0xBB}});
        EXPECT_EQ(f.timer.period, 5000u);
        f.Reply(Status(1, 63, c.end, c.base, c.used));
        EXPECT_EQ(f.engine.GetMode(), CGpsMaintenance::Idle);
        EXPECT_TRUE(f.link->finished);
        // The reply ends the operation: the engine is idle, the link finished and the timer
        // stopped.
        EXPECT_EQ(f.timer.period, 0u);
        EXPECT_EQ(f.engine.FreeMinutes(), c.minutes) << c.used;
        if (c.minutes) {
            char expected[200];
            // The page's sentence is the kGpsCapacityText format filled with the minutes as an
            // int.
            std::snprintf(expected, sizeof expected, kGpsCapacityText, static_cast<int>(*c.minutes));
            EXPECT_EQ(f.view.text, expected);
            EXPECT_EQ(f.engine.Status(), EngineStatus::Success);
            EXPECT_TRUE(f.prompt.Messages().empty());
        } else {
            // Never the wrapped "millions of minutes": a box that says the reply makes no sense.
            EXPECT_EQ(f.view.text, "");
            EXPECT_EQ(f.engine.Status(), EngineStatus::Protocol);
            ASSERT_EQ(f.prompt.Messages().size(), 1u);
            EXPECT_EQ(f.prompt.Messages()[0].title, "GPS error");
            EXPECT_NE(f.prompt.Messages()[0].text.find("does not fit below the end of its log flash"), std::string::npos);
        }
        // Busy is reported on at the start and off at the end, whether the reply fit or not.
        EXPECT_EQ(f.view.busy, (std::vector<bool>{true, false}));
        EXPECT_EQ(f.link->log, "Processing packet id 7C\r\n");
    }
}

TEST(GpsCapacity, OtherMessagesAreLoggedAndFourTimeOutsFail)
{
    Fixture f;
    ASSERT_TRUE(f.engine.StartCapacity());
    // The 0x02 message is logged as ignored. The 3-byte 0x7C reply is dropped without a log line,
    // as the final log shows.
    f.Reply({0x02, 1, 2});
    f.Reply({0x7C, 1, 2});  // too short to hold the addresses: not the reply
    EXPECT_EQ(f.engine.GetMode(), CGpsMaintenance::Capacity);
    // Each of the first three ticks resends the request, so sent grows from 1 to 4.
    for (int i = 0; i < 3; ++i)
        f.engine.OnTimer();
    EXPECT_EQ(f.link->sent.size(), 4u);
    EXPECT_EQ(f.engine.GetMode(), CGpsMaintenance::Capacity);
    // The fourth tick gives up without sending again.
    f.engine.OnTimer();
    EXPECT_EQ(f.engine.GetMode(), CGpsMaintenance::Idle);
    EXPECT_EQ(f.link->sent.size(), 4u);
    EXPECT_EQ(f.engine.Status(), EngineStatus::TimeOut);
    ASSERT_EQ(f.prompt.Messages().size(), 1u);
    EXPECT_EQ(f.prompt.Messages()[0].text, kGpsCommunicationFailed);
    EXPECT_EQ(f.prompt.Messages()[0].icon, PromptIcon::Stop);
    EXPECT_EQ(f.view.text, "");  // a status time-out writes nothing into the page
    EXPECT_EQ(f.link->log, "Ignoring packet id 02\r\nTimeout\r\nTimeout\r\nTimeout\r\nTimeout\r\n");
}

TEST(GpsErase, SectorsOneAtATimeThenIndexThenResetWithThePagesText)
{
    Fixture f;
    ASSERT_TRUE(f.engine.StartErase());
    // First sector 3 and last sector 5 make three sectors. The page numbers them 1 to 3, while the
    // messages carry the unit's own numbers 3, 4 and 5.
    f.Reply(Status(3, 5, 0x400000, 0x30000, 1000));
    EXPECT_EQ(f.view.text, "Erasing 3 flash sectors:\r\n\r\nErasing sector 1... ");
    // Confirming sector 3 sends the erase request for sector 4.
    f.Reply({0x7B, 3});
    f.engine.OnTimer();  // sector 4 unanswered once
    f.Reply({0x7B, 4});
    f.Reply({0x7B, 5});
    f.IndexThenReset();
    EXPECT_EQ(f.view.text, "Erasing 3 flash sectors:\r\n\r\n"
                           "Erasing sector 1... done\r\n"
                           "Erasing sector 2... retry... done\r\n"
                           "Erasing sector 3... done\r\n"
                           "Erasing index table... done\r\n"
                           "Resetting GPS unit... done\r\n\r\n"
                           "Gps erase operation complete.\r\n");
    Bytes reset(25, 0);
    reset[0] = 0x80;
    reset[23] = 12;
    // b6 04 appears twice, once after the confirmation of sector 3 and once resent by the tick.
    const std::vector<Bytes> expected = {{0xBB}, {0xB6, 3}, {0xB6, 4}, {0xB6, 4}, {0xB6, 5}, Text("gps erase\r\n"), reset};
    EXPECT_EQ(f.link->sent, expected);
    ASSERT_EQ(f.prompt.Messages().size(), 1u);
    EXPECT_EQ(f.prompt.Messages()[0].text, kGpsEraseComplete);
    // Success ends with the completion box and an information icon.
    EXPECT_EQ(f.prompt.Messages()[0].icon, PromptIcon::Information);
    EXPECT_TRUE(f.link->finished);
}

TEST(GpsErase, ASingleSectorGoesStraightOnToTheIndex)
{
    Fixture f;
    ASSERT_TRUE(f.engine.StartErase());
    // First and last sector 7 make a single sector.
    f.Reply(Status(7, 7, 0x400000, 0x70000, 0));
    f.Reply({0x7B, 7});
    EXPECT_EQ(f.view.text, "Erasing 1 flash sectors:\r\n\r\nErasing sector 1... done\r\nErasing index table... ");
    // The index erase is sent as a board command as soon as the last sector is confirmed.
    EXPECT_EQ(f.link->sent.back(), Text("gps erase\r\n"));
}

// The last sector before the first names no sector: none is erased, but the board's index is
// still cleared and the unit reset, as after the last sector.
TEST(GpsErase, WithoutSectorsTheIndexIsStillClearedAndTheUnitReset)
{
    Fixture f;
    ASSERT_TRUE(f.engine.StartErase());
    // A last sector of 2 before a first sector of 9.
    f.Reply(Status(9, 2, 0x400000, 0x10000, 0));
    f.IndexThenReset();
    EXPECT_EQ(f.view.text, "The GPS unit named no flash sectors to erase (first sector 9, last sector 2); no sector "
                           "has been erased.\r\n\r\n"
                           "Erasing index table... done\r\n"
                           "Resetting GPS unit... done\r\n\r\n"
                           "Gps erase operation complete.\r\n");
    ASSERT_EQ(f.link->sent.size(), 3u);
    EXPECT_EQ(f.link->sent[0], Bytes{0xBB});
    EXPECT_EQ(f.link->sent[1], Text("gps erase\r\n"));
    EXPECT_EQ(f.link->sent[2], GpsResetMessage());
    EXPECT_EQ(f.prompt.Texts(), std::vector<std::string>{kGpsEraseComplete});
}

TEST(GpsErase, BadRepliesEndTheEraseInsteadOfWaitingForEver)
{
    {   // A sector never confirmed: three "retry... ", then the error; no index erase.
        Fixture f;
        ASSERT_TRUE(f.engine.StartErase());
        f.Reply(Status(1, 2, 0x400000, 0x10000, 0));
        for (int i = 0; i < 4; ++i)
            f.engine.OnTimer();
        EXPECT_EQ(f.engine.GetMode(), CGpsMaintenance::Idle);
        EXPECT_EQ(f.engine.Status(), EngineStatus::TimeOut);
        EXPECT_EQ(f.view.text, "Erasing 2 flash sectors:\r\n\r\nErasing sector 1... retry... retry... retry... ");
        // Five sends: the status request plus the erase of sector 1, sent four times.
        EXPECT_EQ(f.link->sent.size(), 5u);
        ASSERT_EQ(f.prompt.Messages().size(), 1u);
        EXPECT_EQ(f.prompt.Messages()[0].text, kGpsCommunicationFailed);
        f.engine.OnTimer();  // a late tick after the end does nothing
        EXPECT_EQ(f.link->sent.size(), 5u);
    }
    {   // Replies for another sector keep the request outstanding: repeated, then the error.
        Fixture f;
        ASSERT_TRUE(f.engine.StartErase());
        f.Reply(Status(1, 2, 0x400000, 0x10000, 0));
        for (int i = 0; i < 4; ++i) {
            // Each reply names sector 2 while the engine waits for sector 1. The timer still
            // running shows that the request stays outstanding.
            f.Reply({0x7B, 2});
            EXPECT_NE(f.timer.period, 0u);
            f.engine.OnTimer();
        }
        EXPECT_EQ(f.engine.GetMode(), CGpsMaintenance::Idle);
        EXPECT_EQ(f.engine.Status(), EngineStatus::TimeOut);
        EXPECT_NE(f.link->log.find("Wrong address (00000002)"), std::string::npos) << f.link->log;
        // Every send after the status request asks for sector 1; sector 2 is never requested.
        for (size_t i = 1; i < f.link->sent.size(); ++i)
            EXPECT_EQ(f.link->sent[i], (Bytes{0xB6, 1}));
    }
}

TEST(GpsErase, CancelAndClosingThePage)
{
    {
        Fixture f;
        ASSERT_TRUE(f.engine.StartErase());
        f.Reply(Status(1, 2, 0x400000, 0x10000, 0));
        // Closing after the status reply, before any sector is confirmed, ends the erase and shows
        // the interrupted warning.
        f.engine.Close();
        EXPECT_EQ(f.engine.GetMode(), CGpsMaintenance::Idle);
        EXPECT_TRUE(f.link->finished);
        ASSERT_EQ(f.prompt.Messages().size(), 1u);
        EXPECT_EQ(f.prompt.Messages()[0].text, kGpsEraseInterrupted);
        EXPECT_EQ(f.prompt.Messages()[0].title, "Warning");
    }
    {
        Fixture f;
        ASSERT_TRUE(f.engine.StartCapacity());
        // Closing during capacity shows no box, and busy goes back to off.
        f.engine.Close();
        EXPECT_TRUE(f.prompt.Messages().empty());
        EXPECT_EQ(f.view.busy, (std::vector<bool>{true, false}));
    }
    {
        Fixture f;
        ASSERT_TRUE(f.engine.StartCapacity());
        // Cancel shows the "Operation aborted" box and leaves the status Cancelled.
        f.engine.Cancel();
        ASSERT_EQ(f.prompt.Messages().size(), 1u);
        EXPECT_EQ(f.prompt.Messages()[0].text, "Operation aborted");
        EXPECT_EQ(f.engine.Status(), EngineStatus::Cancelled);
        f.Reply(Status(1, 2, 1000000, 0, 0));  // a reply after the cancel changes nothing
        EXPECT_EQ(f.view.text, "");
    }
    {
        Fixture f;
        f.openFails = true;
        // When the opener gives no link, StartErase fails, the engine stays idle and busy is never
        // reported.
        EXPECT_FALSE(f.engine.StartErase());
        EXPECT_EQ(f.engine.GetMode(), CGpsMaintenance::Idle);
        EXPECT_TRUE(f.view.busy.empty());
    }
}
