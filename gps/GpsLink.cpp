/*
 * Carries GPS traffic between the owner's thread and a worker thread that holds the board port.
 * The owner queues one outgoing message at a time in a slot guarded by a mutex. The worker writes
 * that message as "gps" lines, reads in pieces sized by a frame tracker, and posts each piece back
 * through the executor. On the owner's thread, OnData feeds the bytes to a frame decoder and
 * passes each valid payload to the sink. A process-wide flag lets only one started link use a port
 * at a time, and Start and Finish must bracket each link's single run.
 */
#include "gps/GpsLink.h"

#include "link/BoardPort.h"
#include "record/Prompt.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace {
// Set by a successful Start and cleared by Finish, so it also blocks every other link in the
// process.
std::atomic<bool> g_LinkOpen{false};

const char kVersionMismatch[] =
    "The firmware of your tvex board does not support the GPS unit.\r\n"
    "You need to upgrade to version 3.0 or later.\r\n"
    "You can download the latest firmware version from the Velmor website.";

// Follows the frames in the byte stream well enough to ask the port for exactly the bytes that
// complete the current one, so a read ends with the frame instead of waiting for silence.
class CFrameTracker {
public:
    // Takes the bytes read; true when the last of them ended a frame.
    bool Take(const uint8_t* bytes, size_t n)
    {
        bool ended = false;
        for (size_t i = 0; i < n; ++i) {
            const uint8_t b = bytes[i];
            ended = false;
            switch (m_State) {
            // States: 0 waits for 0xA0, 1 for 0xA2, 2 for the length high byte, 3 for the low
            // byte, and 4 counts down the rest of the frame.
            case 0: m_State = b == 0xA0 ? 1 : 0; break;
            case 1: m_State = b == 0xA2 ? 2 : (b == 0xA0 ? 1 : 0); break;
            case 2:
                if (b <= 3) {
                    m_Remaining = size_t{b} << 8;
                    m_State = 3;
                } else {
                    // A rejected high byte that is itself 0xA0 may start the next frame.
                    m_State = b == 0xA0 ? 1 : 0;
                }
                break;
            case 3:
                // Adds the two checksum bytes and the two end bytes to the length. For example,
                // 0x00 0x05 leaves 9 bytes to read.
                m_Remaining += b + 4u;
                m_State = 4;
                break;
            default:
                // This counts any length, so a frame that will fail the decoder's checks still
                // ends the read.
                if (--m_Remaining == 0) {
                    m_State = 0;
                    ended = true;
                }
                break;
            }
        }
        return ended;
    }
    // How many bytes to ask for next (at most max).
    size_t Want(size_t max) const
    {
        switch (m_State) {
        // Three bytes: 0xA2 and the two length bytes.
        case 1: return std::min<size_t>(max, 3);
        case 2: return std::min<size_t>(max, 2);
        case 3: return 1;
        case 4: return std::min(max, m_Remaining);
        // Outside a frame it asks for a full piece and lets the read timeout end it.
        default: return max;
        }
    }

private:
    int m_State = 0;
    size_t m_Remaining = 0;
};
} // namespace

std::string FormatGpsLogLine(int code, uint32_t value)
{
    char line[64];
    // Codes 100..131 are index entries: code 103 with value 0x1234 gives "index 3: 0x00001234".
    if (code >= 100 && code < 132) {
        std::snprintf(line, sizeof line, "index %d: 0x%08X\r\n", code - 100, value);
        return line;
    }
    switch (code) {
    case 1: return "Start of read function\r\n";
    case 2: return "Writing non-gps command\r\n";
    case 3: std::snprintf(line, sizeof line, "Writing message id: 0x%02X\r\n", value); return line;
    case 4: return "End of read function\r\n";
    case 5: std::snprintf(line, sizeof line, "Ignoring packet id %02X\r\n", value); return line;
    case 6: std::snprintf(line, sizeof line, "Processing packet id %02X\r\n", value); return line;
    case 7: std::snprintf(line, sizeof line, "Downloading data for index %d\r\n", static_cast<int>(value)); return line;
    case 8: std::snprintf(line, sizeof line, "Wrong address (%08X)\r\n", value); return line;
    case 9: std::snprintf(line, sizeof line, "Data for address %08X\r\n", value); return line;
    case 10: return "Timeout\r\n";
    case 11: std::snprintf(line, sizeof line, "Download data start address %08X\r\n", value); return line;
    case 12: std::snprintf(line, sizeof line, "Download data end address %08X\r\n", value); return line;
    default: return "???\r\n";
    }
}

CGpsLink::CGpsLink(CBoardPort& port, int version, IExecutor& executor, IPrompt& prompt, IGpsMessageSink* owner,
                   GpsLinkTiming timing)
    : m_Port(port), m_Version(version), m_Prompt(prompt), m_Owner(owner), m_Timing(timing), m_Worker(executor)
{
}

CGpsLink::~CGpsLink()
{
    Finish();
}

bool CGpsLink::AnyOpen()
{
    return g_LinkOpen.load();
}

bool CGpsLink::Start()
{
    // A link runs only once: after it has started or finished, Start always fails.
    if (m_Started || m_Finished)
        return false;
    m_Log.clear();
    if (!m_Port.IsOpen())
        return false;
    // The version check comes before the flag is claimed. Its Stop writes "gps off" if the port is
    // open, but logs nothing, because the link never started.
    if (m_Version < kMinimumVersion) {
        m_Prompt.Message(kVersionMismatch, "Version mismatch", PromptIcon::Exclamation);
        Stop();
        return false;
    }
    // One client at a time: two links would both read the same port.
    bool expected = false;
    // Fails when another link already holds the flag.
    if (!g_LinkOpen.compare_exchange_strong(expected, true))
        return false;
    m_Port.Write("gps on\r\n");
    SleepMs(m_Timing.WritePauseMs);
    {
        std::lock_guard<std::mutex> lock(m_SlotLock);
        m_SlotFull = false;
    }
    m_Decoder.Reset();
    // Set before the worker starts, so a Finish after this point always stops the worker and
    // releases the flag.
    m_Started = true;
    m_Worker.Start([this] { Worker(); });
    return true;
}

void CGpsLink::Stop()
{
    if (m_Worker.Running()) {
        m_Worker.RequestStop();
        // Wakes a worker that is waiting on the slot, so Join does not wait out the pause.
        m_SlotEvent.Set();
        m_Worker.Join();
    }
    // Whatever the worker posted and the owner has not run yet is dropped with the run; the
    // worker has left, which the log says here rather than through a post that would be dropped.
    m_Worker.Disown();
    // Logged directly, because a post at this point would be dropped with the rest.
    if (m_Started)
        PostGpsLog(4, 0);
    if (m_Port.IsOpen()) {
        m_Port.Write("gps off\r\n");
        SleepMs(m_Timing.WritePauseMs);
    }
}

void CGpsLink::Finish()
{
    if (m_Finished)
        return;
    m_Finished = true;
    // A link that never started never claimed the flag, so there is nothing to release.
    if (!m_Started)
        return;
    Stop();
    m_Started = false;
    g_LinkOpen = false;
}

void CGpsLink::SendGpsMessage(std::span<const uint8_t> payload)
{
    if (payload.empty())
        return;
    std::lock_guard<std::mutex> lock(m_SlotLock);
    // Replaces any message the worker has not taken yet, and keeps at most 255 bytes.
    m_Slot.assign(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(payload.size(), 255)));
    m_SlotRaw = false;
    m_SlotFull = true;
    m_SlotEvent.Set();
}

void CGpsLink::SendBoardCommand(std::string_view text)
{
    if (text.empty())
        return;
    std::lock_guard<std::mutex> lock(m_SlotLock);
    m_Slot.assign(text.begin(), text.end());
    m_SlotRaw = true;
    m_SlotFull = true;
    m_SlotEvent.Set();
}

void CGpsLink::PostGpsLog(int code, uint32_t value)
{
    Append(FormatGpsLogLine(code, value));
}

void CGpsLink::Append(const std::string& text)
{
    m_Log += text;
    if (m_LogListener)
        m_LogListener(text);
}

void CGpsLink::Worker()
{
    // Log lines go through the executor, so the worker never touches m_Log.
    m_Worker.Post([this] { PostGpsLog(1, 0); });
    CFrameTracker tracker;
    std::vector<uint8_t> piece(128);
    while (!m_Worker.StopRequested()) {
        std::vector<uint8_t> message;
        bool raw = false;
        {
            std::lock_guard<std::mutex> lock(m_SlotLock);
            if (m_SlotFull) {
                // Swapping leaves the slot with the empty vector that message held before.
                message.swap(m_Slot);
                raw = m_SlotRaw;
                m_SlotFull = false;
            }
        }
        if (!message.empty())
            WriteOutgoing(message, raw);
        // The tracker trims the request so that a read stops at a frame's last byte and does not
        // wait for the timeout.
        const size_t got = m_Port.Read(piece.data(), tracker.Want(piece.size()), m_Timing.ReadTimeoutMs);
        if (got == 0)
            continue;
        const bool frameEnded = tracker.Take(piece.data(), got);
        // The bytes are copied, because piece is overwritten by the next read.
        m_Worker.Post([this, bytes = std::vector<uint8_t>(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(got))] {
            OnData(bytes);
        });
        // A client answers a reply with its next request at once: wait for it briefly rather
        // than start a read that would hold the request back.
        if (frameEnded)
            m_SlotEvent.Wait(std::chrono::milliseconds(std::min(m_Timing.ReadTimeoutMs, 60u)));
    }
}

void CGpsLink::WriteOutgoing(const std::vector<uint8_t>& bytes, bool raw)
{
    if (raw) {
        m_Worker.Post([this] { PostGpsLog(2, 0); });
        m_Port.Write(bytes.data(), bytes.size());
        SleepMs(m_Timing.WritePauseMs);
        return;
    }
    // The log shows the message id, which is the payload's first byte.
    m_Worker.Post([this, id = bytes[0]] { PostGpsLog(3, id); });
    for (const std::string& line : GpsMessageLines(bytes)) {
        // Each line is followed by its own pause, so a 40-byte message takes five lines and about
        // 500 ms at the default timing.
        m_Port.Write(line);
        SleepMs(m_Timing.WritePauseMs);
    }
}

void CGpsLink::OnData(const std::vector<uint8_t>& bytes)
{
    m_Decoder.Feed(bytes, [this](GpsFrameEvent event, std::span<const uint8_t> payload) {
        // Stops the rest of this batch, because an earlier message in it may have finished the
        // link.
        if (m_Finished)
            return; // the client finished the link while handling an earlier message
        switch (event) {
        case GpsFrameEvent::TooLong: Append("MESSAGE TOO LONG\r\n"); break;
        case GpsFrameEvent::BadEnd: Append("INCORRECT END SEQUENCE\r\n"); break;
        case GpsFrameEvent::BadChecksum: Append("WRONG CHECKSUM\r\n"); break;
        case GpsFrameEvent::Message: {
            char line[48];
            std::snprintf(line, sizeof line, "Received message id: 0x%02X\r\n", payload.empty() ? 0 : payload[0]);
            Append(line);
            if (m_Owner && !payload.empty())
                m_Owner->OnGpsMessage(payload);
            break;
        }
        }
    });
}
