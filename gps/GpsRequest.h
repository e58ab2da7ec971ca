#pragma once
// The request and reply discipline every GPS client shares: the client keeps its last request,
// notes the id of the reply it expects and runs a repeating timer; an unexpected message is
// logged and ignored, the expected one stops the timer; each timer tick logs a time-out and
// sends the request again, and after the fourth sending the operation has failed.
//
// The timer is the client's (a QTimer in a dialog, a polled deadline in the command-line tool
// and in tests); the helper only says when it starts and stops.

#include "gps/GpsLink.h"

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

class IGpsTimer {
public:
    virtual ~IGpsTimer() = default;
    // (Re)starts the repeating timer with this period; the client's OnTimer runs at each tick.
    virtual void StartTimer(unsigned periodMs) = 0;
    virtual void StopTimer() = 0;
};

// A timer for the command-line tool and tests: the caller asks Due() in its loop.
class CPolledGpsTimer : public IGpsTimer {
public:
    void StartTimer(unsigned periodMs) override;
    void StopTimer() override { m_Running = false; }
    bool Running() const { return m_Running; }
    // True once per elapsed period while running (and moves on to the next period).
    bool Due();
    // Tests: the next Due() answers true.
    void Expire() { m_Next = 0; }

private:
    bool m_Running = false;
    unsigned m_Period = 0;
    unsigned long m_Next = 0;
};

// The message box text after the last sending went unanswered (caption "GPS error").
inline constexpr const char* kGpsCommunicationFailed =
    "Communication with the GPS unit failed.\nThe operation has been aborted.";

class CGpsRequest {
public:
    static constexpr unsigned kDefaultPeriodMs = 3000;
    static constexpr int kSendings = 4;

    explicit CGpsRequest(IGpsTimer& timer, unsigned periodMs = kDefaultPeriodMs)
        : m_Timer(timer), m_Period(periodMs) {}

    // Keeps the request, expects replyId, resets the count and starts the timer, then sends.
    void Send(IGpsLink& link, std::span<const uint8_t> request, uint8_t replyId);

    enum class Reply {
        Other,     // not the id expected: logged "Ignoring packet id" (code 5)
        Refused,   // the expected id, but not the reply to this request (belongs said no): the
                   // timer keeps running and the request stays outstanding
        Expected,  // the reply: timer stopped, nothing expected any more, logged (code 6)
    };
    // belongs, when given, tells a reply to this request from a stale or misdirected one with
    // the same id (a block reply for another address).
    Reply Match(IGpsLink& link, std::span<const uint8_t> payload,
                const std::function<bool(std::span<const uint8_t>)>& belongs = {});

    // A timer tick: logs "Timeout" (code 10) and sends the request again; false when it has
    // been sent kSendings times already (the timer is then stopped and the caller gives up).
    bool OnTimer(IGpsLink& link);
    // Stops the timer and expects nothing.
    void Stop();
    int Expected() const { return m_Expected; }
    int Retries() const { return m_Retries; }

private:
    IGpsTimer& m_Timer;
    unsigned m_Period;
    std::vector<uint8_t> m_Request;
    int m_Expected = 0;
    int m_Retries = 0;
};
