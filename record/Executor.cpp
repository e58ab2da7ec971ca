/*
 * Implements the queue executor, the stop and wake event, and the clock helpers, each queue and
 * event guarded by its own mutex and condition variable. Any thread may post, and the owning
 * thread drains the queue with Pump or WaitAndPump.
 */
#include "record/Executor.h"

#include <thread>

void CQueueExecutor::Post(std::function<void()> fn)
{
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Queue.push_back(std::move(fn));
    }
    // The notify comes after the lock is released, so a waiting WaitAndPump wakes into a free
    // mutex.
    m_Posted.notify_all();
}

int CQueueExecutor::Pump()
{
    int ran = 0;
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            if (m_Queue.empty())
                return ran;
            fn = std::move(m_Queue.front());
            m_Queue.pop_front();
        }
        // fn runs with the lock released, so it may call Post itself; calls posted that way also
        // run in this same Pump before it returns.
        fn();
        ++ran;
    }
}

int CQueueExecutor::WaitAndPump(std::chrono::milliseconds timeout)
{
    {
        std::unique_lock<std::mutex> lock(m_Lock);
        // If the time-out passes with nothing queued, the Pump below returns 0.
        m_Posted.wait_for(lock, timeout, [this] { return !m_Queue.empty(); });
    }
    return Pump();
}

bool CQueueExecutor::Empty() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Queue.empty();
}

void CEvent::Set()
{
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Set = true;
    }
    m_Changed.notify_all();
}

void CEvent::Reset()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Set = false;
}

bool CEvent::IsSet() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Set;
}

bool CEvent::Wait(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_Lock);
    if (!m_Changed.wait_for(lock, timeout, [this] { return m_Set; }))
        return false;
    // For an auto-reset event, only the waiter that reacquires the lock first sees it set and
    // clears it; the other waiters woken by the same Set go on waiting.
    if (!m_ManualReset)
        m_Set = false;
    return true;
}

unsigned long TickCount()
{
    using namespace std::chrono;
    return static_cast<unsigned long>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void SleepMs(unsigned long ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
