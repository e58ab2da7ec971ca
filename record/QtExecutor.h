#pragma once
// The executor of the windows: a posted call runs in the event loop of target's thread (the
// user-interface thread). Calls still queued when target goes are dropped with it.

#include "record/Executor.h"

class QObject;

class CQtExecutor : public IExecutor {
public:
    explicit CQtExecutor(QObject* target) : m_Target(target) {}
    void Post(std::function<void()> fn) override;

private:
    QObject* m_Target;
};

// Runs job on a worker thread and returns once it has finished. Meanwhile the calling thread
// (the user-interface thread) keeps processing its events: the windows paint, timers fire, and
// the message boxes the job shows through a blocking-queued prompt appear. User input is held
// back until the job is done, so a window stays as modal as a blocking call kept it. Without
// an application object the job simply runs on the calling thread.
void RunWhileProcessingEvents(const std::function<void()>& job);
