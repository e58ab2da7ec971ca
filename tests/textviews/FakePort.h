#pragma once
// A board port in memory: bytes queued with Feed come back from reads, writes are kept, and a
// gate can hold every write back to show what is still unsent.

#include "link/BoardPort.h"
#include "record/Executor.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

class CFakePort : public CBoardPort {
public:
    CFakePort(IPrompt& prompt, bool opens = true) : CBoardPort("TVEX", prompt), m_Open(opens) {}
    bool Open(int, int, ReleaseCallback, void*) override { return m_Open = true; }
    bool OpenReceiver(int, int, int) override { return m_Open = true; }
    bool SupportsBaud(int) const override { return true; }
    bool SetBaud(int) override { return true; }
    bool Write(const void* data, size_t length) override
    {
        std::unique_lock<std::mutex> lock(m_Lock);
        m_Changed.wait(lock, [this] { return !m_Gate; });
        m_Written.append(static_cast<const char*>(data), length);
        m_Changed.notify_all();
        return m_Open;
    }
    void Close() override
    {
        m_Open = false;
        ++m_Closes;
    }
    bool IsOpen() const override { return m_Open; }
    size_t ReadRaw(void* buffer, size_t n) override
    {
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            if (!m_Incoming.empty()) {
                const size_t k = std::min(n, m_Incoming.size());
                m_Incoming.copy(static_cast<char*>(buffer), k);
                m_Incoming.erase(0, k);
                return k;
            }
        }
        SleepMs(1);
        return 0;
    }

    void Feed(const std::string& bytes)
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Incoming += bytes;
    }
    void SetGate(bool closed)
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Gate = closed;
        m_Changed.notify_all();
    }
    // Waits up to timeoutMs until at least n bytes were written; returns what was written.
    std::string WaitWritten(size_t n, int timeoutMs = 3000)
    {
        std::unique_lock<std::mutex> lock(m_Lock);
        m_Changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_Written.size() >= n; });
        return m_Written;
    }
    int Closes() const { return m_Closes; }

private:
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    std::string m_Incoming;
    std::string m_Written;
    bool m_Gate = false;
    std::atomic<bool> m_Open;
    int m_Closes = 0;
};
