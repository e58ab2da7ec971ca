/*
 * Runs one telemetry reception on a worker thread, while parsing and every observer call happen on
 * the owner's thread through posted tasks. Both start methods go through Begin and then start a
 * worker loop that posts OnData for each batch of bytes. The loop's last act is to post OnEnd,
 * which joins the worker, releases the port, cuts the record with Finish and tells the observer.
 */
#include "telemetry/TelemetryReceiver.h"

#include "link/BoardPort.h"

#include <chrono>
#include <thread>

CTelemetryReceiver::CTelemetryReceiver(CTvexDoc& doc, IExecutor& executor, ITelemetryObserver& observer,
                                       CTelemetryReception::Clock clock)
    : m_Reception(doc, std::move(clock)), m_Observer(observer), m_Worker(executor)
{
    m_Reception.SetSoundHandler([this](bool error) { m_Observer.OnTelemetrySound(error); });
}

CTelemetryReceiver::~CTelemetryReceiver()
{
    // Stop is requested before Join, so a loop still running sees StopRequested on its next pass
    // instead of reading on.
    m_Worker.RequestStop();
    m_Worker.Join();
    m_Worker.Disown();
}

void CTelemetryReceiver::Begin()
{
    m_Reception.Start();
    m_Running = true;
    m_LastReliability = TickCount();
}

void CTelemetryReceiver::StartReceive(std::unique_ptr<CBoardPort> port, std::unique_ptr<CReceptionJournal> journal)
{
    m_Port = std::move(port);
    m_Journal = std::move(journal);
    Begin();
    CBoardPort* p = m_Port.get();
    CReceptionJournal* j = m_Journal.get();
    CWorker* worker = &m_Worker;
    // p and j stay owned by m_Port and m_Journal; OnEnd resets those only after joining this loop.
    m_Worker.Start([this, p, j, worker] {
        bool error = false;
        int silent = 0;
        uint8_t buffer[128];
        while (!worker->StopRequested()) {
            const size_t n = p->Read(buffer, sizeof buffer, 500);
            if (n > 0) {
                silent = 0;
                // The journal first: whatever happens to the program after this, the bytes
                // are with the system.
                if (j)
                    j->Append(buffer, n);
                // A copy, because the next read overwrites buffer while the posted task may still
                // be waiting.
                std::vector<uint8_t> bytes(buffer, buffer + n);
                worker->Post([this, bytes = std::move(bytes)] { OnData(bytes); });
            } else {
                if (j)
                    j->SyncIfDue();
                worker->Post([this] { UpdateReliability(); });
                // Six reads of 500 ms each make about three seconds without a byte; no reopen is
                // tried once a stop was asked.
                if (++silent >= 6 && !worker->StopRequested()) {
                    // A receiver that went quiet is opened again; one that cannot be is gone.
                    silent = 0;
                    p->Close();
                    if (!p->Reopen()) {
                        error = true;
                        break;
                    }
                }
            }
        }
        p->Close();
        if (worker->StopRequested())
            error = false;
        worker->Post([this, error] { OnEnd(error); });
    });
}

void CTelemetryReceiver::StartSimulation(std::vector<uint8_t> chunks, bool paced)
{
    m_Port.reset();
    m_Journal.reset();
    Begin();
    CWorker* worker = &m_Worker;
    m_Worker.Start([this, worker, paced, chunks = std::move(chunks)] {
        auto deadline = std::chrono::steady_clock::now();
        size_t i = 0;
        while (i < chunks.size() && !worker->StopRequested()) {
            if (paced) {
                // The deadline moves by 100 ms per chunk from the start time, so a late chunk is
                // not followed by a full wait and the pace does not drift.
                deadline += std::chrono::milliseconds(100);
                const auto wait = deadline - std::chrono::steady_clock::now();
                if (wait > std::chrono::milliseconds(0) &&
                    worker->WaitForStop(std::chrono::duration_cast<std::chrono::milliseconds>(wait)))
                    break;
            }
            // The buffer is a series of length bytes, each followed by that many bytes: {2, a, b,
            // 1, c} posts [a, b] then [c]; a length past the end is cut to the rest, and 0 posts
            // nothing.
            const size_t n = chunks[i++];
            const size_t take = std::min(n, chunks.size() - i);
            if (take > 0) {
                std::vector<uint8_t> bytes(chunks.begin() + static_cast<long>(i),
                                           chunks.begin() + static_cast<long>(i + take));
                worker->Post([this, bytes = std::move(bytes)] { OnData(bytes); });
            }
            i += take;
        }
        worker->Post([this] { OnEnd(false); });
    });
}

void CTelemetryReceiver::RequestStop()
{
    m_Worker.RequestStop();
}

void CTelemetryReceiver::OnData(const std::vector<uint8_t>& bytes)
{
    m_Reception.Feed(bytes.data(), bytes.size());
    m_Observer.OnTelemetryData();
    UpdateReliability();
}

void CTelemetryReceiver::UpdateReliability()
{
    const unsigned long now = TickCount();
    // Unsigned subtraction keeps the interval right across a wrap of the tick count; under 900 ms
    // nothing is reported.
    if (now - m_LastReliability <= 900)
        return;
    const int value = m_Reception.TakeReliability(static_cast<long long>(now - m_LastReliability));
    m_LastReliability = now;
    m_Observer.OnTelemetryReliability(value);
}

void CTelemetryReceiver::OnEnd(bool error)
{
    // OnEnd is the loop's last post, so Join only waits for its function to return before the port
    // is released.
    m_Worker.Join();
    m_Running = false;
    m_Port.reset();
    if (m_Journal)
        m_Journal->SyncIfDue();
    m_Reception.Finish();
    m_Observer.OnTelemetryEnded(error);
}
