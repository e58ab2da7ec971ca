/*
 * Runs CTerminalLink against the in-memory CFakePort with a CQueueExecutor. Bytes fed into the
 * port come back through TakePieces once Pump has run the executor's queued work, and bytes given
 * to Queue end up in the port's written log. The tests check three things: a consumer that lags
 * loses nothing, Queue accepts only free room while the gate holds writes back, and repeated
 * rounds wrap the send ring and Stop returns within a second.
 */
#include "textviews/FakePort.h"
#include "link/TerminalLink.h"

#include "record/Executor.h"
#include "record/Prompt.h"

#include <gtest/gtest.h>

#include <atomic>

TEST(TerminalLink, AViewThatLagsLosesNoReceivedByte)
{
    CRecordingPrompt prompt;
    CFakePort port(prompt);
    std::string sent;
    // The 5000 bytes follow i*7 mod 251, so neighbouring bytes differ and a lost, doubled or
    // reordered run breaks the final comparison.
    for (int i = 0; i < 5000; ++i)
        sent.push_back(static_cast<char>(i * 7 % 251));
    port.Feed(sent);
    CQueueExecutor executor;
    CTerminalLink link(executor);
    std::atomic<int> notices{0};
    link.Start(port, [&] { ++notices; });
    // The view takes nothing for a while: the reader must not run round the ring.
    SleepMs(300);
    std::string got;
    const unsigned long start = TickCount();
    // The loop gives up after 5 seconds. Pump runs before each drain so work the link posted to
    // the executor reaches the view side.
    while (got.size() < sent.size() && TickCount() - start < 5000) {
        executor.Pump();
        link.TakePieces([&](const uint8_t* data, int n) { got.append(reinterpret_cast<const char*>(data), n); });
        SleepMs(2);
    }
    link.Stop();
    EXPECT_EQ(got, sent);
    EXPECT_GE(notices.load(), 1);
}

TEST(TerminalLink, QueuedBytesAreNeverOverwrittenBeforeTheyAreSent)
{
    CRecordingPrompt prompt;
    CFakePort port(prompt);
    port.SetGate(true);  // the port takes nothing for now
    CQueueExecutor executor;
    CTerminalLink link(executor);
    link.Start(port, nullptr);
    std::string first(1000, 'a'), second(2000, 'b');
    EXPECT_EQ(link.Queue(reinterpret_cast<const uint8_t*>(first.data()), 1000), 1000);
    // With 1000 bytes waiting, only 23 more fit, so at most 1023 unsent bytes can be held;
    // FreeToQueue then reports zero.
    EXPECT_EQ(link.Queue(reinterpret_cast<const uint8_t*>(second.data()), 2000), 23);
    EXPECT_EQ(link.FreeToQueue(), 0);
    port.SetGate(false);
    // Opening the gate lets exactly the 1000 'a' and the 23 accepted 'b' through; the rest of the
    // second string was never queued.
    const std::string written = port.WaitWritten(1023);
    link.Stop();
    EXPECT_EQ(written, first + std::string(23, 'b'));
    EXPECT_EQ(link.Unsent(), 0);
}

TEST(TerminalLink, TheRingWrapsAndStopEndsTheReaderPromptly)
{
    CRecordingPrompt prompt;
    CFakePort port(prompt);
    CQueueExecutor executor;
    CTerminalLink link(executor);
    link.Start(port, nullptr);
    std::string all;
    // Three rounds of 700 bytes, 2100 in all, are more than the 1023-byte room, so later rounds
    // must wrap round the ring. Each round waits for both the port write and for Unsent to reach
    // zero.
    for (int round = 0; round < 3; ++round) {
        std::string chunk(700, static_cast<char>('k' + round));
        EXPECT_EQ(link.Queue(reinterpret_cast<const uint8_t*>(chunk.data()), 700), 700);
        all += chunk;
        port.WaitWritten(all.size());
        // The port holds the bytes a moment before the reader marks them sent; only then
        // is the whole ring free again.
        const unsigned long start = TickCount();
        while (link.Unsent() != 0 && TickCount() - start < 5000)
            SleepMs(1);
    }
    const unsigned long before = TickCount();
    link.Stop();
    // Stop must return in under 1000 ms, so the reader thread may not block long in ReadRaw.
    EXPECT_LT(TickCount() - before, 1000u);
    EXPECT_FALSE(link.Running());
    EXPECT_EQ(port.WaitWritten(all.size(), 0), all);
}
