// The frame decoder over the receive ring, the frame and line encoders and the log lines.

#include "gps/GpsFrame.h"
#include "gps/GpsLink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
using Bytes = std::vector<uint8_t>;

// Records every event kind in arrival order, and a payload copy only for Message events, so a case
// can compare both what was delivered and which faults were reported, and in what order.
struct Seen {
    std::vector<Bytes> messages;
    std::vector<GpsFrameEvent> events;
};

GpsFrameSink Collect(Seen& seen)
{
    // The lambda captures seen by reference, so seen must outlive every Feed call given this sink.
    // The payload is copied at once, so a recorded message does not depend on the span after the
    // call.
    return [&seen](GpsFrameEvent event, std::span<const uint8_t> payload) {
        seen.events.push_back(event);
        if (event == GpsFrameEvent::Message)
            seen.messages.emplace_back(payload.begin(), payload.end());
    };
}

// The encoded frame is the payload plus eight bytes of framing. A one-byte payload gives nine
// bytes, as the encoder test shows, so the 517-byte payload below becomes a 525-byte frame.
Bytes Frame(const Bytes& payload)
{
    return EncodeGpsFrame(payload);
}

// Joins the parts in the order given; an empty list gives an empty vector.
Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

Bytes Payload(size_t n, uint8_t first)
{
    Bytes p(n);
    for (size_t i = 0; i < n; ++i)
        p[i] = static_cast<uint8_t>(first + i * 7);
    return p;
}
} // namespace

TEST(GpsFrameDecoder, FindsFramesAmongGarbageAndReportsEachFault)
{
    const Bytes a = {0x7C, 1, 2, 3}, b = Payload(517, 0x79);
    Bytes badEnd = Frame(a);
    // Overwrites the final end byte. Frame size minus 3 is the byte just before the two end bytes,
    // flipped on the next line.
    badEnd[badEnd.size() - 1] = 0xB4;
    badEnd[badEnd.size() - 3] ^= 1; // a bad checksum too: the end sequence is checked first
    Bytes badSum = Frame(a);
    // Flipping one bit there leaves the end pair intact, so only the checksum check can fail.
    badSum[badSum.size() - 3] ^= 1;
    struct Case {
        const char* name;
        Bytes stream;
        std::vector<Bytes> messages;
        // Each case feeds the whole stream at once and lists the payloads and events expected in
        // order. Garbage bytes raise no event. In the damaged-frame case the declared length
        // 0x0010 covers the 12-byte Frame(a) plus four 0x55 bytes, and two checksum and two end
        // bytes follow, so the eight 0x55 bytes complete it exactly. Its end check fails, and the
        // search restarts inside it and finds Frame(a).
        std::vector<GpsFrameEvent> events;
    } cases[] = {
        {"plain", Frame(a), {a}, {GpsFrameEvent::Message}},
        {"garbage around", Cat({{0x00, 0xA2, 0xB0, 0xA0, 0x11}, Frame(a), {0xFF, 0xA0}, Frame(b)}), {a, b},
         {GpsFrameEvent::Message, GpsFrameEvent::Message}},
        {"A0 A0 A2: the second A0 starts", Cat({{0xA0}, Frame(a)}), {a}, {GpsFrameEvent::Message}},
        {"length high byte 4, then a frame from that byte on", Cat({{0xA0, 0xA2}, Frame(a)}), {a},
         {GpsFrameEvent::TooLong, GpsFrameEvent::Message}},
        {"bad end before bad checksum", Cat({badEnd, Frame(a)}), {a},
         {GpsFrameEvent::BadEnd, GpsFrameEvent::Message}},
        {"bad checksum", Cat({badSum, Frame(b)}), {b}, {GpsFrameEvent::BadChecksum, GpsFrameEvent::Message}},
        {"a frame inside a damaged one", Cat({{0xA0, 0xA2, 0x00, 0x10}, Frame(a), Bytes(8, 0x55)}), {a},
         {GpsFrameEvent::BadEnd, GpsFrameEvent::Message}},
        {"empty payload", Frame({}), {Bytes{}}, {GpsFrameEvent::Message}},
    };
    // A fresh decoder for each case, so no bytes or state carry over from the case before.
    for (const Case& c : cases) {
        CGpsFrameDecoder decoder;
        Seen seen;
        decoder.Feed(c.stream, Collect(seen));
        EXPECT_EQ(seen.messages, c.messages) << c.name;
        EXPECT_EQ(seen.events, c.events) << c.name;
    }
}

TEST(GpsFrameDecoder, AFrameSplitAnywhereIsDeliveredOnceWhenItsLastByteArrives)
{
    const Bytes payload = Payload(40, 3);
    const Bytes stream = Cat({{0x42}, Frame(payload)});
    // cut runs from 1 to size minus 1, so every split point is tried, from just after the leading
    // 0x42 to just before the final end byte. The first Feed alone must never deliver.
    for (size_t cut = 1; cut < stream.size(); ++cut) {
        CGpsFrameDecoder decoder;
        Seen seen;
        decoder.Feed(std::span(stream).first(cut), Collect(seen));
        EXPECT_TRUE(seen.messages.empty()) << cut;
        // The same seen collects across both Feed calls, so a message reported twice would show up
        // as two entries.
        decoder.Feed(std::span(stream).subspan(cut), Collect(seen));
        ASSERT_EQ(seen.messages.size(), 1u) << cut;
        EXPECT_EQ(seen.messages[0], payload);
    }
}

// Every offset of the ring's end inside a frame: a payload that wraps arrives whole, and a
// frame rejected across the end is followed by everything after it (the search goes on from
// its first payload byte, through the wrap, not from beyond the write position).
TEST(GpsFrameDecoder, FramesAcrossTheRingsEndAreDeliveredOrRejectedWithoutLosingWhatFollows)
{
    const Bytes good = Payload(517, 0x79);
    // A 300-byte payload framed to 308 bytes, with its checksum byte flipped so the decoder
    // rejects it.
    Bytes rejected = Frame(Payload(300, 0x7C));
    rejected[rejected.size() - 3] ^= 1;
    // The zero filler moves the write position. lead runs from ring size minus 530 to ring size
    // plus 3 in steps of 3, so the ring's end falls inside the 525-byte good frame, inside the
    // rejected frame that follows it, or just before both.
    for (size_t lead = kGpsRingSize - 530; lead < kGpsRingSize + 4; lead += 3) {
        CGpsFrameDecoder decoder;
        Seen seen;
        decoder.Feed(Bytes(lead, 0x00), Collect(seen));
        // Good frame, rejected frame and a short frame arrive in one Feed. Both good payloads must
        // come out whatever the wrap position.
        decoder.Feed(Cat({Frame(good), rejected, Frame({0x7C, 9})}), Collect(seen));
        ASSERT_EQ(seen.messages.size(), 2u) << lead;
        EXPECT_EQ(seen.messages[0], good) << lead;
        EXPECT_EQ(seen.messages[1], Bytes({0x7C, 9})) << lead;
    }
    // With lead from ring size minus 320, the 308-byte rejected frame ends 12 bytes before the
    // ring's end and the 11-byte frame after it ends 1 byte before. As lead grows in steps of 5,
    // the end moves back through both frames.
    for (size_t lead = kGpsRingSize - 320; lead < kGpsRingSize; lead += 5) {
        CGpsFrameDecoder decoder;
        Seen seen;
        decoder.Feed(Bytes(lead, 0x00), Collect(seen));
        decoder.Feed(Cat({rejected, Frame({0x79, 1, 2})}), Collect(seen));
        ASSERT_EQ(seen.messages.size(), 1u) << lead;
        EXPECT_EQ(seen.messages[0], Bytes({0x79, 1, 2})) << lead;
        // The zero filler raises no event, so the first event must be the rejected frame's.
        EXPECT_EQ(seen.events.front(), GpsFrameEvent::BadChecksum);
    }
}

TEST(GpsFrameEncoder, FramesAndLinesAsTheBoardPassesThemOn)
{
    EXPECT_EQ(Frame({0xBB}), Bytes({0xA0, 0xA2, 0x00, 0x01, 0xBB, 0x00, 0xBB, 0xB0, 0xB3}));
    // A frame goes to the board as lines of "gps " and lowercase hex ending in CR LF: one line for
    // the four leading bytes, then the payload, then one line for the checksum and end bytes.
    EXPECT_EQ(GpsMessageLines(Bytes{0xBB}), (std::vector<std::string>{"gps a0a20001\r\n", "gps bb\r\n", "gps 00bbb0b3\r\n"}));
    const auto request = GpsMessageLines(Bytes{0xB8, 0x00, 0x01, 0x02, 0x00});
    ASSERT_EQ(request.size(), 3u);
    EXPECT_EQ(request[1], "gps b800010200\r\n");
    // Only the fixed end pair is compared here, not the checksum digits before it.
    EXPECT_EQ(request[2].substr(request[2].size() - 6), "b0b3\r\n");
    const Bytes reset(25, 0);
    const auto lines = GpsMessageLines(reset);
    ASSERT_EQ(lines.size(), 4u); // header, 16 bytes, 9 bytes, trailer
    // "gps " is 4 characters, plus two hex digits for each of 16 bytes, plus CR LF: 4 + 32 + 2 =
    // 38.
    EXPECT_EQ(lines[1].size(), 16 * 2 + 6u);
    EXPECT_EQ(lines[2].size(), 9 * 2 + 6u);
    // The checksum keeps 15 bits.
    const Bytes big(255, 0xFF);
    // 255 × 255 = 65025; masking with 0x7FFF drops bit 15 and leaves 32257.
    EXPECT_EQ(GpsChecksum(big), (255 * 255) & 0x7FFF);
}

TEST(GpsLinkLog, LinesOfEveryCode)
{
    const std::pair<int, const char*> lines[] = {
        {1, "Start of read function\r\n"},       {2, "Writing non-gps command\r\n"},
        {4, "End of read function\r\n"},         {10, "Timeout\r\n"},
        {99, "???\r\n"},                          {132, "???\r\n"},
    };
    for (const auto& [code, text] : lines)
        EXPECT_EQ(FormatGpsLogLine(code, 0), text) << code;
    // The value's format depends on the code. Code 3 uses 0x and two uppercase digits, codes 5 and
    // 6 use two uppercase digits with no prefix, and code 7 uses decimal. Codes 8, 9, 11 and 12
    // use eight uppercase digits, and code 131 gives an index line.
    EXPECT_EQ(FormatGpsLogLine(3, 0xB8), "Writing message id: 0xB8\r\n");
    EXPECT_EQ(FormatGpsLogLine(5, 0x02), "Ignoring packet id 02\r\n");
    EXPECT_EQ(FormatGpsLogLine(6, 0x7C), "Processing packet id 7C\r\n");
    EXPECT_EQ(FormatGpsLogLine(7, 3), "Downloading data for index 3\r\n");
    EXPECT_EQ(FormatGpsLogLine(8, 0x10200), "Wrong address (00010200)\r\n");
    EXPECT_EQ(FormatGpsLogLine(9, 0x10000), "Data for address 00010000\r\n");
    EXPECT_EQ(FormatGpsLogLine(11, 0xAB), "Download data start address 000000AB\r\n");
    EXPECT_EQ(FormatGpsLogLine(12, 0xCD), "Download data end address 000000CD\r\n");
    EXPECT_EQ(FormatGpsLogLine(131, 0xFFFFFFFF), "index 31: 0xFFFFFFFF\r\n");
}
