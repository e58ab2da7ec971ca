#pragma once
// A board port whose far end is a board model in this process: the port layer's timed reads run
// unchanged on top of ReadRaw, the model answers at once (or at the line rate when it paces),
// and the port keeps what a test wants to see: how often it was opened, and a named failure
// mode that spoils the next download answers.

#include "link/BoardPort.h"
#include "sim/VirtualBoard.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>

class CModelPort : public CBoardPort {
public:
    CModelPort(CVirtualBoard& board, IPrompt& prompt) : CBoardPort("TVEX", prompt), m_Board(board) {}

    bool Open(int portNumber, int baud, ReleaseCallback = nullptr, void* = nullptr) override
    {
        m_PortNumber = portNumber;
        m_PortName = "COM" + std::to_string(portNumber);
        m_Baud = baud;
        m_Open = true;
        ++m_Opens;
        // What was on its way is lost with the line.
        uint8_t scrap[4096];
        while (m_Board.Output(scrap, sizeof scrap) > 0) {
        }
        return true;
    }
    bool OpenReceiver(int portNumber, int baud, int) override { return Open(portNumber, baud); }
    bool SupportsBaud(int baud) const override { return m_FastLine && baud <= 3000000; }
    bool SetBaud(int baud) override
    {
        if (!m_Open)
            return false;
        m_Baud = baud;
        m_Board.SetBaud(baud);
        return true;
    }
    bool Write(const void* data, size_t length) override
    {
        if (!m_Open)
            return false;
        const std::string text(static_cast<const char*>(data), length);
        if ((text.rfind("d ", 0) == 0 || text.rfind("dl ", 0) == 0) && m_SpoilAnswers > 0) {
            --m_SpoilAnswers;
            std::lock_guard<std::mutex> lock(m_Lock);
            m_SpoilAt = m_SpoilOffset;
        }
        m_Board.Input(static_cast<const uint8_t*>(data), length);
        return true;
    }
    void Close() override { m_Open = false; }
    bool IsOpen() const override { return m_Open; }
    size_t ReadRaw(void* buffer, size_t n) override
    {
        using namespace std::chrono;
        const auto start = steady_clock::now();
        const auto deadline = start + milliseconds(static_cast<long>(n) + 10);
        if (!m_Open) {
            std::this_thread::sleep_until(deadline);
            return 0;
        }
        auto* bytes = static_cast<uint8_t*>(buffer);
        size_t got = 0;
        auto last = start;
        while (got < n) {
            const size_t k = m_Board.Output(bytes + got, n - got);
            if (k > 0) {
                Spoil(bytes + got, k);
                got += k;
                last = steady_clock::now();
                continue;
            }
            const auto now = steady_clock::now();
            if ((got > 0 && now - last >= milliseconds(10)) || now >= deadline)
                break;
            m_Board.WaitOutput(1);
        }
        return got;
    }

    // The next count download answers get byte `offset` changed (offset counts from the first
    // byte of the answer), so that their check or their page marker fails.
    void SpoilAnswers(int count, long long offset)
    {
        m_SpoilAnswers = count;
        m_SpoilOffset = offset;
    }
    // Offer the 1000000-baud switch, as the USB bridge does.
    void SetFastLine(bool fast) { m_FastLine = fast; }
    int Opens() const { return m_Opens; }

private:
    void Spoil(uint8_t* bytes, size_t k)
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        if (m_SpoilAt < 0)
            return;
        if (m_SpoilAt < static_cast<long long>(k)) {
            bytes[m_SpoilAt] ^= 0x5A;
            m_SpoilAt = -1;
        } else {
            m_SpoilAt -= static_cast<long long>(k);
        }
    }

    CVirtualBoard& m_Board;
    std::atomic<bool> m_Open{false};
    std::atomic<int> m_Opens{0};
    std::atomic<int> m_SpoilAnswers{0};
    long long m_SpoilOffset = 0;
    long long m_SpoilAt = -1;
    bool m_FastLine = false;
    std::mutex m_Lock;
};
