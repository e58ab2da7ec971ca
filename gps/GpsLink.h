#pragma once
// The GPS link: the one way every GPS client talks to the unit behind the board. The board is
// put into pass-through ("gps on"), a worker thread owns the reads and writes of the borrowed
// port, and every complete, valid frame from the unit reaches the client on the client's own
// thread (through the executor), in arrival order. Only one link is open at a time.
//
// Threads: construction, Start, Send*, PostGpsLog, Finish, the log and the destructor belong
// to the owner's thread (the one that runs the executor's posts); the worker only moves bytes.

#include "gps/GpsFrame.h"
#include "record/Executor.h"
#include "record/Worker.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class CBoardPort;
class IPrompt;

// The client's side: receives each complete message; the payload (first byte the message id)
// is valid only during the call, so the client copies what it keeps.
class IGpsMessageSink {
public:
    virtual ~IGpsMessageSink() = default;
    virtual void OnGpsMessage(std::span<const uint8_t> payload) = 0;
};

// What a client sends through. CGpsLink is the real one; tests may put their own behind a
// client.
class IGpsLink {
public:
    virtual ~IGpsLink() = default;
    // Queues a message of 1..80 payload bytes; the link frames it and writes it as "gps" lines
    // within about 180 ms. A second message before the first was taken replaces it.
    virtual void SendGpsMessage(std::span<const uint8_t> payload) = 0;
    // Queues a plain board command (for example "gps erase\r\n"), written as it is.
    virtual void SendBoardCommand(std::string_view text) = 0;
    // Appends the line of a log code (see FormatGpsLogLine) to the link's log.
    virtual void PostGpsLog(int code, uint32_t value) = 0;
    // Stops the worker and takes the board out of pass-through. Nothing reaches the client
    // after it returns. The object may be destroyed only outside the client's OnGpsMessage.
    virtual void Finish() = 0;
};

// The line of the link's log for a code and its value, CR LF included.
std::string FormatGpsLogLine(int code, uint32_t value);

// Timing of the link. The pause after each board write lets the board pass the bytes on to the
// unit; real boards need about 100 ms. The worker reads in pieces of at most 128 bytes within
// ReadTimeoutMs, so a queued message is written within that time.
struct GpsLinkTiming {
    unsigned ReadTimeoutMs = 180;
    unsigned WritePauseMs = 100;
};

class CGpsLink : public IGpsLink {
public:
    // The board's firmware must be 2.50 or later (version 250) for the pass-through.
    static constexpr int kMinimumVersion = 250;

    // port is borrowed: the link never opens, closes or deletes it. owner may be null.
    CGpsLink(CBoardPort& port, int version, IExecutor& executor, IPrompt& prompt, IGpsMessageSink* owner,
             GpsLinkTiming timing = {});
    ~CGpsLink() override;
    CGpsLink(const CGpsLink&) = delete;
    CGpsLink& operator=(const CGpsLink&) = delete;

    // Checks the port and the firmware (a "Version mismatch" box below 2.50), switches the
    // board to pass-through and starts the worker. False when the link did not start; the
    // board has then been told "gps off" if the port is open.
    bool Start();
    bool Running() const { return m_Started; }

    void SendGpsMessage(std::span<const uint8_t> payload) override;
    void SendBoardCommand(std::string_view text) override;
    void PostGpsLog(int code, uint32_t value) override;
    void Finish() override;

    // Everything logged so far, and who wants to see each appended text (the log window).
    const std::string& LogText() const { return m_Log; }
    void SetLogListener(std::function<void(const std::string& appended)> listener) { m_LogListener = std::move(listener); }

    // True while some link is started in this process.
    static bool AnyOpen();

private:
    struct Outgoing;

    void Worker();
    void WriteOutgoing(const std::vector<uint8_t>& bytes, bool raw);
    void OnData(const std::vector<uint8_t>& bytes);
    void Append(const std::string& text);
    void Stop();

    CBoardPort& m_Port;
    const int m_Version;
    IPrompt& m_Prompt;
    IGpsMessageSink* m_Owner;
    const GpsLinkTiming m_Timing;
    bool m_Started = false;
    bool m_Finished = false;

    std::string m_Log;
    std::function<void(const std::string&)> m_LogListener;
    CGpsFrameDecoder m_Decoder;

    // The outgoing slot: one message waiting to be written.
    std::mutex m_SlotLock;
    std::vector<uint8_t> m_Slot;
    bool m_SlotRaw = false;
    bool m_SlotFull = false;
    CEvent m_SlotEvent{false, false};

    CWorker m_Worker;
};
