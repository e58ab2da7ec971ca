#include "record/Worker.h"

CWorker::CWorker(IExecutor& executor) : m_Executor(executor), m_Run(std::make_shared<Run>())
{
}

CWorker::~CWorker()
{
    RequestStop();
    Join();
    Disown();
}

void CWorker::Start(std::function<void()> body)
{
    RequestStop();
    Join();
    Disown();
    // A new token: the posts of the old run keep theirs, which says disowned.
    m_Run = std::make_shared<Run>();
    m_Thread = std::thread(std::move(body));
}

void CWorker::RequestStop()
{
    m_Run->StopFlag = true;
    m_Run->Stop.Set();
}

void CWorker::Join()
{
    if (m_Thread.joinable())
        m_Thread.join();
}

void CWorker::Disown()
{
    m_Run->Owned = false;
}

bool CWorker::StopRequested() const
{
    return m_Run->StopFlag;
}

bool CWorker::WaitForStop(std::chrono::milliseconds timeout)
{
    return m_Run->Stop.Wait(timeout);
}

void CWorker::Post(std::function<void()> fn)
{
    std::shared_ptr<Run> run = m_Run;
    m_Executor.Post([run, fn = std::move(fn)] {
        if (run->Owned)
            fn();
    });
}

void CWorker::ReportProgress(int position)
{
    m_Run->Progress = position;
    // One post on its way is enough: it takes the latest position when it runs.
    if (m_Run->ProgressPending.exchange(true))
        return;
    std::shared_ptr<Run> run = m_Run;
    m_Executor.Post([this, run] {
        if (!run->Owned)
            return;
        run->ProgressPending = false;
        if (m_OnProgress)
            m_OnProgress(run->Progress);
    });
}
