#pragma once
// Worker threads never touch the record or a window: they post what they have to the owner's
// thread through an IExecutor. The GUI posts into Qt's event loop; the command-line tool and
// the tests pump a CQueueExecutor themselves, which keeps them deterministic.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

class IExecutor {
public:
    virtual ~IExecutor() = default;
    // Runs fn later on the owner's thread. May be called from any thread.
    virtual void Post(std::function<void()> fn) = 0;
};

class CQueueExecutor : public IExecutor {
public:
    void Post(std::function<void()> fn) override;

    // Runs everything posted so far; returns how many ran.
    int Pump();
    // Waits up to timeout for at least one posted call, then runs all that are queued.
    int WaitAndPump(std::chrono::milliseconds timeout);
    bool Empty() const;

private:
    mutable std::mutex m_Lock;
    std::condition_variable m_Posted;
    std::deque<std::function<void()>> m_Queue;
};

// A manual-reset or auto-reset event, for the worker threads' stop and wake signals.
class CEvent {
public:
    explicit CEvent(bool manualReset = true, bool initiallySet = false)
        : m_ManualReset(manualReset), m_Set(initiallySet) {}
    void Set();
    void Reset();
    bool IsSet() const;
    // true when the event was set within the time-out (an auto-reset event is then cleared).
    bool Wait(std::chrono::milliseconds timeout);

private:
    const bool m_ManualReset;
    mutable std::mutex m_Lock;
    std::condition_variable m_Changed;
    bool m_Set;
};

// Milliseconds of a steady clock, the time base of every protocol time-out.
unsigned long TickCount();
void SleepMs(unsigned long ms);
