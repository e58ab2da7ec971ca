#pragma once
// The terminal's reader thread and its two rings. The thread reads the port into a receive ring
// of 1024 bytes and sends what the user-interface thread queued in a transmit ring of 1024 bytes.
//
// Hand-over of received bytes: the reader never reads into bytes the view has not taken yet.
// It counts what it wrote, the view counts what it took, and the reader reads only into the
// free part of the ring; when the view lags by a whole ring the reader stops reading (the port
// buffers the rest) until the view catches up. So no received piece is ever overwritten or lost.
//
// Sending: a queued byte is never overwritten before the reader sent it; Queue stores only as
// many bytes as the ring has free (at most 1023) and says how many.

#include "record/Worker.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

class CBoardPort;
class IExecutor;

class CTerminalLink {
public:
    static constexpr int kReceiveRing = 1024;
    static constexpr int kTransmitRing = 1024;
    static constexpr int kReadChunk = 128;
    static constexpr unsigned long kReadTimeoutMs = 100;
    static constexpr unsigned long kStopWaitMs = 5000;

    // Notices of received bytes reach the owner through executor.
    explicit CTerminalLink(IExecutor& executor);
    ~CTerminalLink();
    CTerminalLink(const CTerminalLink&) = delete;
    CTerminalLink& operator=(const CTerminalLink&) = delete;

    // Starts the reader on port, which must stay alive until Stop returns. piecesWaiting runs
    // on the owner's thread (posted through the executor) whenever received bytes wait to be
    // taken and none waited before; a notice still queued when the link stops or goes is
    // dropped.
    void Start(CBoardPort& port, std::function<void()> piecesWaiting);
    // Ends the reader: it finishes its read (at most about 100 ms) and any write in progress.
    // Received pieces not yet taken stay available to TakePieces.
    void Stop();
    bool Running() const { return m_Worker.Running(); }

    // Owner's thread: hands every received piece, oldest first, to fn (bytes stay valid only
    // during the call) and frees their room in the ring. Returns the number of pieces.
    int TakePieces(const std::function<void(const uint8_t* data, int n)>& fn);

    // Owner's thread: queues bytes to send; returns how many fit (the rest is dropped).
    int Queue(const uint8_t* data, int n);
    // Bytes queued and not yet sent.
    int Unsent() const;
    int FreeToQueue() const { return kTransmitRing - 1 - Unsent(); }

private:
    struct Piece {
        int offset;
        int count;
    };
    void Run(CBoardPort* port);

    uint8_t m_ReceiveRing[kReceiveRing] = {};
    uint8_t m_TransmitRing[kTransmitRing] = {};
    std::atomic<int> m_TransmitWrite{0};
    std::atomic<int> m_TransmitSent{0};
    std::atomic<uint64_t> m_Received{0};   // bytes the reader stored, ever
    std::atomic<uint64_t> m_Taken{0};      // bytes the owner took, ever
    std::mutex m_PieceLock;
    std::deque<Piece> m_Pieces;
    std::function<void()> m_PiecesWaiting;
    CWorker m_Worker;
};
