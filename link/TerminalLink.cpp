#include "link/TerminalLink.h"

#include "link/BoardPort.h"
#include "record/Executor.h"

#include <algorithm>

CTerminalLink::CTerminalLink(IExecutor& executor) : m_Worker(executor)
{
}

CTerminalLink::~CTerminalLink()
{
    Stop();
}

void CTerminalLink::Start(CBoardPort& port, std::function<void()> piecesWaiting)
{
    Stop();
    {
        std::lock_guard<std::mutex> lock(m_PieceLock);
        m_Pieces.clear();
    }
    m_Received = 0;
    m_Taken = 0;
    m_TransmitWrite = 0;
    m_TransmitSent = 0;
    m_PiecesWaiting = std::move(piecesWaiting);
    m_Worker.Start([this, p = &port] { Run(p); });
}

void CTerminalLink::Stop()
{
    if (!m_Worker.Running())
        return;
    m_Worker.RequestStop();
    // The port's reads and writes are all timed, so the thread ends; it is joined even when it
    // takes longer than the usual bound, because the port it uses is deleted right after.
    m_Worker.Join();
    // The owner takes what is left itself (TakePieces); a notice still queued is stale.
    m_Worker.Disown();
}

void CTerminalLink::Run(CBoardPort* port)
{
    int r = 0;
    while (!m_Worker.StopRequested()) {
        const int free = kReceiveRing - static_cast<int>(m_Received - m_Taken);
        const int want = std::min({kReadChunk, kReceiveRing - r, free});
        if (want > 0) {
            const size_t n = port->Read(m_ReceiveRing + r, static_cast<size_t>(want), kReadTimeoutMs);
            if (n > 0) {
                bool first = false;
                {
                    std::lock_guard<std::mutex> lock(m_PieceLock);
                    first = m_Pieces.empty();
                    m_Pieces.push_back({r, static_cast<int>(n)});
                    m_Received += n;
                }
                if (first && m_PiecesWaiting)
                    m_Worker.Post([this] { m_PiecesWaiting(); });
                r += static_cast<int>(n);
                if (r >= kReceiveRing)
                    r = 0;
            }
        } else {
            // The view has not taken a whole ring yet: wait for it rather than overwrite.
            m_Worker.WaitForStop(std::chrono::milliseconds(5));
        }
        int w = m_TransmitSent;
        int end = m_TransmitWrite;
        while (end != w && !m_Worker.StopRequested()) {
            if (end < w) {
                port->Write(m_TransmitRing + w, static_cast<size_t>(kTransmitRing - w));
                w = 0;
            } else {
                port->Write(m_TransmitRing + w, static_cast<size_t>(end - w));
                w = end;
            }
            m_TransmitSent = w;
            end = m_TransmitWrite;
        }
    }
}

int CTerminalLink::TakePieces(const std::function<void(const uint8_t* data, int n)>& fn)
{
    int taken = 0;
    for (;;) {
        Piece piece{};
        {
            std::lock_guard<std::mutex> lock(m_PieceLock);
            if (m_Pieces.empty())
                break;
            piece = m_Pieces.front();
            m_Pieces.pop_front();
        }
        if (fn)
            fn(m_ReceiveRing + piece.offset, piece.count);
        m_Taken += static_cast<uint64_t>(piece.count);
        ++taken;
    }
    return taken;
}

int CTerminalLink::Unsent() const
{
    const int unsent = m_TransmitWrite - m_TransmitSent;
    return unsent < 0 ? unsent + kTransmitRing : unsent;
}

int CTerminalLink::Queue(const uint8_t* data, int n)
{
    const int count = std::clamp(n, 0, FreeToQueue());
    int w = m_TransmitWrite;
    for (int i = 0; i < count; ++i) {
        m_TransmitRing[w] = data[i];
        w = (w + 1) % kTransmitRing;
    }
    // Published after the bytes, so the reader never sends a byte before it is stored.
    m_TransmitWrite = w;
    return count;
}
