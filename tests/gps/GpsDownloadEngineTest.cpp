// The log download's engine against a scripted unit: the client sends through a recording link
// and the test answers as the unit would, so each reply, duplicate and time-out is placed
// exactly. The port only serves the flight index.

#include "gps/GpsDownload.h"
#include "link/BoardPort.h"
#include "record/GpsRecords.h"
#include "record/Prompt.h"
#include "record/TvexDoc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

namespace {
using Bytes = std::vector<uint8_t>;

// Stands in for the unit's link and keeps everything the engine sends in order: GPS payloads in
// sent, board commands in commands, the log text built by FormatGpsLogLine, and whether Finish was
// called. The tests read sent.back() to see which request the engine made last.
class CRecordingLink : public IGpsLink {
public:
    void SendGpsMessage(std::span<const uint8_t> payload) override { sent.emplace_back(payload.begin(), payload.end()); }
    void SendBoardCommand(std::string_view text) override { commands.emplace_back(text); }
    void PostGpsLog(int code, uint32_t value) override { log += FormatGpsLogLine(code, value); }
    void Finish() override { finished = true; }
    std::vector<Bytes> sent;
    std::vector<std::string> commands;
    std::string log;
    bool finished = false;
};

// Serves the bytes given as the board's answer to "gps index".
class CIndexPort : public CBoardPort {
public:
    // Answers only the exact write "gps index\r\n", by queueing the index bytes for reading; every
    // other write is just added to written. ReadRaw hands out at most n queued bytes and returns 0
    // once the queue is empty.
    explicit CIndexPort(IPrompt& prompt) : CBoardPort("TVEX", prompt) {}
    bool Open(int, int, ReleaseCallback, void*) override { return true; }
    bool OpenReceiver(int, int, int) override { return true; }
    bool SupportsBaud(int) const override { return true; }
    bool SetBaud(int) override { return true; }
    bool Write(const void* data, size_t length) override
    {
        const std::string text(static_cast<const char*>(data), length);
        written += text;
        if (text == "gps index\r\n")
            pending.insert(pending.end(), index.begin(), index.end());
        return true;
    }
    void Close() override {}
    bool IsOpen() const override { return true; }
    size_t ReadRaw(void* buffer, size_t n) override
    {
        size_t k = 0;
        for (; k < n && !pending.empty(); ++k) {
            static_cast<uint8_t*>(buffer)[k] = pending.front();
            pending.pop_front();
        }
        return k;
    }
    Bytes index;
    std::deque<uint8_t> pending;
    std::string written;
};

// Builds a 128-byte index of big-endian 32-bit entries from the start. Slots left unset stay
// 0xFFFFFFFF, which the listing test logs as "index 4: 0xFFFFFFFF". Index({}) leaves every slot
// unset, and Open then finds no flights.
Bytes Index(std::initializer_list<uint32_t> entries)
{
    Bytes bytes(128, 0xFF);
    size_t i = 0;
    for (uint32_t e : entries) {
        GpsPutBe32(bytes.data() + i, e);
        i += 4;
    }
    return bytes;
}

// A 19-byte status reply with id 0x7C. Bytes 11 to 14 hold the log base and bytes 15 to 18 hold
// the fill. The range test shows that a flight starts at base + its index entry, and that the last
// flight ends at base + fill.
Bytes StatusReply(uint32_t base, uint32_t fill)
{
    Bytes reply(19, 0);
    reply[0] = 0x7C;
    GpsPutBe32(reply.data() + 7, 0x400000);
    GpsPutBe32(reply.data() + 11, base);
    GpsPutBe32(reply.data() + 15, fill);
    return reply;
}

// A 517-byte block reply: id 0x79, the big-endian address, then 512 data bytes. Data byte i is
// flash[address + i - flashBase] when that falls inside flash, and 0xFF otherwise. For example,
// address 0x10200 with flashBase 0x10000 copies from flash[0x200]. The test on address + i guards
// the 64-bit subtraction, which would wrap below flashBase.
Bytes BlockReply(uint32_t address, const Bytes& flash, uint32_t flashBase = 0)
{
    Bytes reply(517, 0xFF);
    reply[0] = 0x79;
    GpsPutBe32(reply.data() + 1, address);
    for (size_t i = 0; i < 512; ++i) {
        const uint64_t at = uint64_t{address} + i - flashBase;
        if (address + i >= flashBase && at < flash.size())
            reply[5 + i] = flash[static_cast<size_t>(at)];
    }
    return reply;
}

// The request the engine sends for each 512-byte block: 0xB8 followed by the big-endian address.
Bytes BlockRequest(uint32_t address)
{
    Bytes request = {0xB8, 0, 0, 0, 0};
    GpsPutBe32(request.data() + 1, address);
    return request;
}

// A log of n seconds: FIX_FULL, then FIX_INCS one second and one metre east each.
Bytes FixLog(int seconds, uint32_t firstSecond = 1000)
{
    // The 10-bit week is split: its top 8 bits go in byte 2, and its low 2 bits go in the top of
    // byte 3. The low bits of byte 3 and bytes 4 and 5 carry the second. For week 700 and second
    // 1000 this gives 0xAF 0x00 0x03 0xE8. The x, y and z coordinates follow, each as 4 big-endian
    // bytes.
    Bytes log = {0x90, 0x05, uint8_t(700 >> 2), uint8_t(((700 & 3) << 6) | (firstSecond >> 16)),
                 uint8_t(firstSecond >> 8), uint8_t(firstSecond)};
    const int x = 4000000, y = 600000, z = 4900000;
    for (int v : {x, y, z})
        log.insert(log.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
    for (int i = 1; i < seconds; ++i)
        log.insert(log.end(), {0xD0, 0x05, 0x00, 0x01, 0x00, 0x01});
    return log;
}

// Members are built in declaration order, so the prompt, document, port and timer exist before the
// engine that refers to them. The link factory counts opens and keeps a raw pointer to the link it
// hands over, while the engine owns it. link stays null until the engine opens one.
struct Fixture {
    CRecordingPrompt prompt;
    CTvexDoc doc{prompt};
    CIndexPort port{prompt};
    CPolledGpsTimer timer;
    CRecordingLink* link = nullptr;
    int opens = 0;
    CGpsDownload engine{doc, port, prompt, timer, [this](IGpsMessageSink&) {
                            ++opens;
                            auto l = std::make_unique<CRecordingLink>();
                            link = l.get();
                            return l;
                        }};
    // Feeds a payload to the engine as if it had come from the unit.
    void Reply(const Bytes& payload) { engine.OnGpsMessage(payload); }
};
} // namespace

// The original reply to a repeated request arrives, the engine moves on, then the duplicate
// comes: it must not count as the reply to the next request, whose timer keeps running.
TEST(GpsDownloadEngine, ALateDuplicateBlockReplyDoesNotStopTheNextRequest)
{
    Fixture f;
    // The log is longer than one 512-byte block, so the download needs a second request at
    // 0x10200.
    const Bytes log = FixLog(150); // 12 + 6 x 149 = 906 bytes: two blocks
    f.engine.DownloadAll();
    // DownloadAll first asks for the status with the single byte 0xBB. Its reply then sets where
    // the first block request points.
    ASSERT_EQ(f.link->sent.back(), Bytes({0xBB}));
    f.Reply(StatusReply(0x10000, static_cast<uint32_t>(log.size())));
    ASSERT_EQ(f.link->sent.back(), BlockRequest(0x10000));
    f.engine.OnTimer(); // the reply is late: the request goes out again
    EXPECT_EQ(f.link->sent.back(), BlockRequest(0x10000));
    f.Reply(BlockReply(0x10000, log, 0x10000));
    ASSERT_EQ(f.link->sent.back(), BlockRequest(0x10200));
    // The duplicate matches an address already done, so the engine logs it as a wrong address. It
    // leaves the pending request, its timer and the All mode untouched.
    f.Reply(BlockReply(0x10000, log, 0x10000)); // the duplicate
    EXPECT_NE(f.link->log.find("Wrong address (00010000)\r\n"), std::string::npos);
    EXPECT_TRUE(f.timer.Running());
    EXPECT_EQ(f.engine.GetMode(), CGpsDownload::All);
    f.Reply(BlockReply(0x10200, log, 0x10000));
    EXPECT_TRUE(f.engine.Completed());
    EXPECT_EQ(f.engine.GetMode(), CGpsDownload::Idle);
    EXPECT_TRUE(f.link->finished);
    EXPECT_EQ(f.doc.GetGpsCount(), 150);
    // The capacities these tests expect are 150 points → 160, 20 → 30 and 3 → 10.
    EXPECT_EQ(f.doc.GetGpsCapacity(), 160);
    EXPECT_TRUE(f.prompt.Texts().empty());
}

TEST(GpsDownloadEngine, AReplyForAnotherAddressIsRepeatedByTheTimer)
{
    Fixture f;
    const Bytes log = FixLog(20);
    f.engine.DownloadAll();
    f.Reply(StatusReply(0, static_cast<uint32_t>(log.size())));
    // This reply is for 0x200 while 0 was asked for, so it is not taken. The request for 0 is
    // repeated only when the timer fires.
    f.Reply(BlockReply(0x200, log));
    f.Reply({0x02, 1, 2, 3}); // a navigation message between: logged and ignored
    EXPECT_NE(f.link->log.find("Ignoring packet id 02\r\n"), std::string::npos);
    const size_t sent = f.link->sent.size();
    f.engine.OnTimer();
    ASSERT_EQ(f.link->sent.size(), sent + 1);
    EXPECT_EQ(f.link->sent.back(), BlockRequest(0));
    f.Reply(BlockReply(0, log));
    EXPECT_TRUE(f.engine.Completed());
    EXPECT_EQ(f.doc.GetGpsCount(), 20);
}

TEST(GpsDownloadEngine, FourSendingsWithoutAReplyEndWithTheGpsError)
{
    Fixture f;
    f.engine.DownloadAll();
    // The first request goes out with DownloadAll; three ticks repeat it, and the fourth tick
    // gives up. That makes four sendings in all, and the log starts with "Timeout".
    for (int tick = 0; tick < 4; ++tick)
        f.engine.OnTimer();
    EXPECT_EQ(f.link->sent.size(), 4u);
    EXPECT_EQ(f.link->log.find("Timeout\r\n"), 0u);
    EXPECT_TRUE(f.link->finished);
    EXPECT_EQ(f.engine.GetMode(), CGpsDownload::Idle);
    EXPECT_EQ(f.engine.Status(), EngineStatus::TimeOut);
    ASSERT_EQ(f.prompt.Messages().size(), 1u);
    EXPECT_EQ(f.prompt.Messages()[0].text, kGpsCommunicationFailed);
    EXPECT_EQ(f.prompt.Messages()[0].title, "GPS error");
    EXPECT_EQ(f.prompt.Messages()[0].icon, PromptIcon::Stop);
    EXPECT_FALSE(f.timer.Running());
}

TEST(GpsDownloadEngine, RangesFromTheIndexAndTheStatusReply)
{
    struct Case {
        const char* name;
        std::initializer_list<uint32_t> index;
        int flight;
        uint32_t fill;
        uint32_t start, end;
    } cases[] = {
        {"middle flight ends at the next", {0, 3000, 7000}, 1, 9000, 3000, 7000},
        {"last flight ends at the log's fill", {0, 3000, 7000}, 2, 9000, 7000, 9000},
        {"a next entry not greater: to the log's end", {5000, 100}, 0, 9000, 5000, 9000},
    };
    // Each case expects start = 0x20000 + the entry of the chosen flight. The end is 0x20000 + the
    // next entry when that entry is greater and in use. Otherwise the end is 0x20000 + fill. In
    // the third case, 100 is not greater than 5000, so the range runs from 0x21388 to 0x22328.
    for (const Case& c : cases) {
        Fixture f;
        f.port.index = Index(c.index);
        // DownloadFlight needs the index read first, and ReadIndex gets it through CIndexPort.
        ASSERT_TRUE(f.engine.ReadIndex());
        f.engine.DownloadFlight(c.flight);
        f.Reply(StatusReply(0x20000, c.fill));
        char start[64], end[64];
        std::snprintf(start, sizeof start, "Download data start address %08X\r\n", 0x20000 + c.start);
        std::snprintf(end, sizeof end, "Download data end address %08X\r\n", 0x20000 + c.end);
        EXPECT_NE(f.link->log.find(start), std::string::npos) << c.name;
        EXPECT_NE(f.link->log.find(end), std::string::npos) << c.name;
        EXPECT_EQ(f.link->sent.back(), BlockRequest(0x20000 + c.start)) << c.name;
    }
}

TEST(GpsDownloadEngine, ErrorsOfTheStatusReplyAndTheButtons)
{
    {
        Fixture f; // nothing logged
        f.engine.DownloadAll();
        // A fill of 0 means nothing is logged: the engine prompts kGpsNoData and finishes the
        // link.
        f.Reply(StatusReply(0x10000, 0));
        EXPECT_EQ(f.prompt.Texts(), std::vector<std::string>{kGpsNoData});
        EXPECT_TRUE(f.link->finished);
    }
    {
        Fixture f; // a fill no log can have
        f.engine.DownloadAll();
        f.Reply(StatusReply(0x10000, 0xFFFFF000));
        ASSERT_EQ(f.prompt.Messages().size(), 1u);
        EXPECT_EQ(f.prompt.Messages()[0].text, kGpsNoMemory);
        EXPECT_EQ(f.prompt.Messages()[0].title, "Out of memory");
    }
    {
        Fixture f;
        // Before any index exists, neither call downloads. The three refused calls, these two and
        // the one during the listing, leave exactly two "First get the indexes!" texts, and the
        // listing stays in List mode.
        f.engine.Download(-1);
        f.engine.Download(0);
        f.port.index = Index({0, 100});
        f.engine.GetIndex();
        f.engine.Download(-1); // listing: refused
        EXPECT_EQ(f.prompt.Texts(), (std::vector<std::string>{"First get the indexes!", "First get the indexes!"}));
        EXPECT_EQ(f.engine.GetMode(), CGpsDownload::List);
        f.engine.Cancel();
        EXPECT_EQ(f.prompt.Texts().back(), kGpsAborted);
        EXPECT_EQ(f.engine.GetMode(), CGpsDownload::Idle);
    }
    {
        Fixture f;
        f.port.index = Index({});
        // With no index entry in use, Open prompts kGpsNoFlights and never calls the link factory.
        f.engine.Open();
        EXPECT_EQ(f.prompt.Texts(), std::vector<std::string>{kGpsNoFlights});
        EXPECT_EQ(f.opens, 0);
    }
}

// Two entries in one block are listed from one reply; an entry 494 bytes or more past the
// block's address needs its own request; a record that is no full record lists "-- ERROR".
TEST(GpsDownloadEngine, ListsFlightsFromTheFewestBlocks)
{
    Fixture f;
    Bytes flash(4096, 0xFF);
    const Bytes a = FixLog(1, 1000), b = FixLog(1, 8200);
    std::copy(a.begin(), a.end(), flash.begin());
    std::copy(b.begin(), b.end(), flash.begin() + 100);
    std::copy(a.begin(), a.end(), flash.begin() + 600);
    // 0xD0 starts a FIX_INCS, not a FIX_FULL, so the fourth flight has no full record and lists
    // "-- ERROR".
    flash[2000] = 0xD0; // a FIX_INCS where a flight should begin
    f.port.index = Index({0, 100, 600, 2000});
    f.engine.Open();
    ASSERT_EQ(f.engine.GetMode(), CGpsDownload::List);
    // 2000 is 0x7D0. The first unused slot is logged as well.
    EXPECT_NE(f.link->log.find("index 3: 0x000007D0\r\nindex 4: 0xFFFFFFFF\r\n"), std::string::npos);
    f.Reply(StatusReply(0, 4096));
    EXPECT_EQ(f.link->sent.back(), BlockRequest(0));
    // The block at 0 holds the records at 0 and 100, so a single reply gives two lines. 600 lies
    // 600 bytes past the block's address, and 512 - 494 = 18 is the length of the FIX_FULL record
    // that FixLog builds.
    f.Reply(BlockReply(0, flash));
    EXPECT_EQ(f.engine.Lines().size(), 2u);
    EXPECT_EQ(f.link->sent.back(), BlockRequest(600));
    f.Reply(BlockReply(600, flash));
    // The engine asked for 2000 on its own after the reply for 600, because 2000 lies more than
    // 494 bytes past 600.
    f.Reply(BlockReply(2000, flash));
    ASSERT_EQ(f.engine.Lines().size(), 4u);
    char text[40];
    ASSERT_TRUE(FormatGpsTime(text, sizeof text, 700, 8200, false, 0));
    EXPECT_EQ(f.engine.Lines()[1], std::string(" 2 - ") + text);
    EXPECT_EQ(f.engine.Lines()[3], " 4 - -- ERROR");
    EXPECT_EQ(f.engine.GetMode(), CGpsDownload::Idle);
    EXPECT_TRUE(f.link->finished);
}

// A log whose track cannot be reserved leaves the record's old track, unmodified and with its
// views untold, and the download ends with the out-of-memory message.
TEST(GpsDownloadEngine, ATrackThatCannotBeReservedKeepsTheOldOne)
{
    struct CountingView : ITvexView {
        void OnUpdate(ITvexView*, int, const CTvexUpdateInfo*) override { ++updates; }
        int updates = 0;
    } view;
    Fixture f;
    ASSERT_TRUE(f.doc.AllocateGpsPoints(3));
    for (int i = 0; i < 3; ++i) {
        GpsPoint p;
        p.Latitude = 47.0 + i;
        p.Time = 1000000000u + static_cast<uint32_t>(i);
        f.doc.SetGpsPoint(i, p);
    }
    f.doc.SetModifiedFlag(false);
    f.doc.AddView(&view);
    // A limit of 25 is below the 30 slots the expected capacity needs, so reserving the new track
    // fails. The old three points, the unmodified flag and the silent view must all survive.
    f.doc.SetMaxGpsPoints(25);  // the log's 20 fixes need room for 30

    const Bytes log = FixLog(20);
    f.engine.DownloadAll();
    f.Reply(StatusReply(0, static_cast<uint32_t>(log.size())));
    f.Reply(BlockReply(0, log));
    EXPECT_FALSE(f.engine.Completed());
    EXPECT_EQ(f.engine.GetMode(), CGpsDownload::Idle);
    ASSERT_EQ(f.prompt.Messages().size(), 1u);
    EXPECT_EQ(f.prompt.Messages()[0].text, kGpsNoMemory);
    EXPECT_EQ(f.prompt.Messages()[0].title, "Out of memory");
    ASSERT_EQ(f.doc.GetGpsCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(f.doc.GetGpsPoint(i)->Latitude, 47.0 + i);
        EXPECT_EQ(f.doc.GetGpsPoint(i)->Time, 1000000000u + static_cast<uint32_t>(i));
    }
    EXPECT_FALSE(f.doc.IsModified());
    EXPECT_EQ(view.updates, 0);
    // Detaches the view before the scope ends, so the document no longer holds its pointer.
    f.doc.RemoveView(&view);
}

TEST(GpsLogConversion, GpioOnlyLogsEscapesAndTheCapacity)
{
    CRecordingPrompt prompt;
    CTvexDoc doc(prompt);
    // GPIO_FULL, an ESCAPE of length 0 (skips 2 bytes), GPIO_INC +1 s and +1 s.
    Bytes log = {0xA1, 0x02, uint8_t(700 >> 2), uint8_t((700 & 3) << 6), 0x10, 0x00, 0x20, 0x00,
                 0x61, 0x03, 0x00, 0x01, 0x61, 0x01, 0x00, 0x01};
    const size_t length = log.size();
    // The buffer runs 32 zero bytes past the length passed to ConvertGpsLog; only the first length
    // bytes are log.
    log.resize(length + 32, 0);
    ASSERT_TRUE(ConvertGpsLog(doc, log, length, prompt));
    EXPECT_EQ(doc.GetGpsCapacity(), 10);
    ASSERT_EQ(doc.GetGpsCount(), 3);
    for (int i = 0; i < 3; ++i) {
        const GpsPoint* p = doc.GetGpsPoint(i);
        // GPIO-only records carry no position, so each point keeps fix type 0 and latitude 0. The
        // times start at second 4096, from bytes 4 and 5, 0x10 0x00, and rise by one second per
        // GPIO_INC.
        EXPECT_EQ(p->FixType, 0);
        EXPECT_EQ(p->Latitude, 0.0);
        EXPECT_EQ(p->Time, GPS_EPOCH_1970 + 700u * 604800u + 4096u + static_cast<unsigned>(i));
    }
    EXPECT_EQ(doc.GetGpsPoint(0)->Gpio, 0x102);
    EXPECT_EQ(doc.GetGpsPoint(1)->Gpio, 0x103);
    EXPECT_EQ(doc.GetGpsPoint(2)->Gpio, 0x101);
}
