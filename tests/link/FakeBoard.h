#pragma once
// A small scripted board for the port tests: it answers the identification, boot and reset
// exchanges the way a board does, and has named failure modes (silent, streaming, half lines,
// garbage, stuck in the bootloader). The full virtual board serves the end-to-end tests; this
// one keeps each failure a one-line setup.

#include "support/SimFtdi.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

enum class FakeMode {
    Answer,    // a working board
    Silent,    // nothing ever comes back
    Stream,    // a GPS unit or receiver: bytes without pause, whatever is sent
    HalfLine,  // answers "v" with the start of a version line and no line end
    Garbage,   // answers "v" with noise and a line end
};

struct FakeBoardOptions {
    FakeMode Mode = FakeMode::Answer;
    std::string VersionLine = "*VERSION: T-VEX Sigma 3.5";  // the application's answer to "v"
    std::string BootloaderLine;       // when set the board starts in its bootloader, answering this
    bool StuckInBootloader = false;   // "boot" answers a line but never "*READY"
};

class CFakeBoard {
public:
    explicit CFakeBoard(FakeBoardOptions options = {})
        : m_Options(std::move(options)), m_InBootloader(!m_Options.BootloaderLine.empty())
    {
    }

    void Input(const uint8_t* data, size_t length)
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        for (size_t i = 0; i < length; ++i) {
            char c = static_cast<char>(data[i]);
            if (c == '\r' || c == '\n') {
                if (!m_Line.empty())
                    Handle(m_Line);
                m_Line.clear();
            } else if (data[i] >= 0x20 && data[i] < 0x7F) {
                m_Line += c;
            }
        }
        m_Ready.notify_all();
    }

    size_t Output(uint8_t* buffer, size_t max)
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        if (m_Options.Mode == FakeMode::Stream) {
            // About one byte every 100 us: faster than any drain can empty the line.
            auto now = std::chrono::steady_clock::now();
            if (m_StreamAt == std::chrono::steady_clock::time_point{})
                m_StreamAt = now;
            size_t due = static_cast<size_t>(std::chrono::duration_cast<std::chrono::microseconds>(now - m_StreamAt).count() / 100);
            size_t k = std::min(due, max);
            static constexpr std::string_view kSentence = "$GPGGA,123519,4807.038,N,01131.000,E*47\r\n";
            for (size_t i = 0; i < k; ++i)
                buffer[i] = static_cast<uint8_t>(kSentence[m_StreamPos++ % kSentence.size()]);
            m_StreamAt += std::chrono::microseconds(100 * k);
            return k;
        }
        size_t k = std::min(max, m_Out.size());
        for (size_t i = 0; i < k; ++i) {
            buffer[i] = m_Out.front();
            m_Out.pop_front();
        }
        return k;
    }

    bool WaitOutput(int ms)
    {
        std::unique_lock<std::mutex> lock(m_Lock);
        if (m_Options.Mode == FakeMode::Stream)
            return true;
        return m_Ready.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !m_Out.empty(); });
    }

    std::vector<std::string> Lines() const
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_Lines;
    }
    int Count(const std::string& line) const
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        return static_cast<int>(std::count(m_Lines.begin(), m_Lines.end(), line));
    }
    bool InBootloader() const
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_InBootloader;
    }
    // Queues bytes as if the board had sent them.
    void Send(const std::string& bytes)
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Out.insert(m_Out.end(), bytes.begin(), bytes.end());
        m_Ready.notify_all();
    }

    SimBoardEnd End()
    {
        return {[this](const uint8_t* d, size_t n) { Input(d, n); },
                [this](uint8_t* b, size_t m) { return Output(b, m); }, [this](int ms) { return WaitOutput(ms); },
                [this](int baud) { m_Baud = baud; }};
    }
    int Baud() const { return m_Baud; }

private:
    void Queue(const std::string& bytes) { m_Out.insert(m_Out.end(), bytes.begin(), bytes.end()); }

    void Handle(const std::string& line)
    {
        m_Lines.push_back(line);
        switch (m_Options.Mode) {
        case FakeMode::Silent:
        case FakeMode::Stream:
            return;
        case FakeMode::HalfLine:
            if (line == "v")
                Queue("*VERSION: T-V");
            return;
        case FakeMode::Garbage:
            if (line == "v")
                Queue(std::string("\x13\xC4#!VERS\x7F", 9) + "ION T-VEX 3.5\r\n");
            return;
        case FakeMode::Answer:
            break;
        }
        if (m_InBootloader) {
            if (line == "v") {
                Queue(m_Options.BootloaderLine + "\r\n");
            } else if (line == "boot") {
                if (m_Options.StuckInBootloader) {
                    Queue("*ERROR: no application\r\n");
                } else {
                    m_InBootloader = false;
                    Queue("Starting application\r\n*READY\r\n");
                }
            }
            return;
        }
        if (line == "v") {
            Queue(m_Options.VersionLine + "\r\n");
        } else if (line == "reset") {
            // The board restarts into its bootloader, which greets and waits for "boot".
            Queue("*MESSAGE: reset\r\n*VERSION: TVEXboot 1.2\r\n");
            m_InBootloader = true;
        } else if (line == "boot") {
            Queue("*READY\r\n");
        } else {
            Queue("*ERROR: unknown command\r\n");
        }
    }

    FakeBoardOptions m_Options;
    mutable std::mutex m_Lock;
    std::condition_variable m_Ready;
    std::deque<uint8_t> m_Out;
    std::string m_Line;
    std::vector<std::string> m_Lines;
    bool m_InBootloader;
    std::chrono::steady_clock::time_point m_StreamAt{};
    size_t m_StreamPos = 0;
    int m_Baud = 0;
};
