#pragma once
// One skeleton for every job that owns a port on a thread of its own (a download, the terminal's
// reader, a configuration exchange, later the GPS, telemetry, firmware and overlay engines).
//
// Threads: Start, RequestStop, Join, Disown and the destructor run on the owner's thread, the
// one that runs what the executor is given. The body runs on the worker's thread and may call
// Post, ReportProgress, StopRequested and WaitForStop. Everything posted runs on the owner's
// thread, in the order posted, and only while the owner still wants it: once the owner disowns
// the run (its destructor does, and so does the next Start) every post of that run that has not
// run yet is dropped, so a late post never reaches an object that is gone.

#include "record/Executor.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

class CWorker {
public:
    explicit CWorker(IExecutor& executor);
    // Requests a stop, waits for the body to return and drops whatever it posted that has not
    // run yet.
    ~CWorker();
    CWorker(const CWorker&) = delete;
    CWorker& operator=(const CWorker&) = delete;

    // Starts body on a new thread. A run that is still going is stopped and joined first, and
    // its unrun posts are dropped.
    void Start(std::function<void()> body);
    // Asks the body to end: sets the flag it polls and the event it may wait on. The body
    // decides where it can stop; the owner is never blocked by this call.
    void RequestStop();
    // Waits for the body to return. Harmless when nothing runs; never call it from the body.
    void Join();
    // True from Start until Join (the body may already have returned).
    bool Running() const { return m_Thread.joinable(); }
    // From now on nothing the current run posts will run. The body goes on until it returns or
    // sees a stop request; Join still waits for it.
    void Disown();

    // ---- the body's side (any thread) ---------------------------------------------------------
    bool StopRequested() const;
    // Waits up to timeout for a stop request; true when one came.
    bool WaitForStop(std::chrono::milliseconds timeout);
    // The stop event itself, for waits that combine it with other events.
    CEvent& StopEvent() { return m_Run->Stop; }
    // Runs fn on the owner's thread, unless the owner has disowned the run by then.
    void Post(std::function<void()> fn);
    // Hands a progress position to the owner's progress handler (through Post). Positions
    // that arrive faster than the owner takes them are merged: the owner sees the latest.
    void ReportProgress(int position);
    // Owner's thread, before Start: what receives progress positions.
    void SetProgressHandler(std::function<void(int)> handler) { m_OnProgress = std::move(handler); }

private:
    // One run's token: shared by the posts of that run, so they can tell whether the owner
    // still wants them after the worker object has moved on (or is gone).
    struct Run {
        std::atomic<bool> Owned{true};
        std::atomic<bool> StopFlag{false};
        CEvent Stop{true, false};
        std::atomic<int> Progress{0};
        std::atomic<bool> ProgressPending{false};
    };

    IExecutor& m_Executor;
    std::shared_ptr<Run> m_Run;
    std::function<void(int)> m_OnProgress;
    std::thread m_Thread;
};
