// The render thread of the 3D view.

#include "map3d/MapRenderThread.h"

CMapRenderThread::CMapRenderThread(Done done) : m_Done(std::move(done))
{
    // The thread runs Run until the destructor sets m_Exit; Run waits on m_Wake, so the
    // constructor returning does not mean a pass has started.
    m_Thread.reset(QThread::create([this] { Run(); }));
    m_Thread->start(QThread::LowPriority);
}

CMapRenderThread::~CMapRenderThread()
{
    {
        QMutexLocker lock(&m_Mutex);
        m_Exit = true;
        // Setting m_Abandon as well as m_Exit makes a RenderMap in progress stop at its next row,
        // so the wait below returns without finishing the pass.
        m_Abandon = true;
        m_Wake.wakeAll();
    }
    m_Thread->wait();
}

void CMapRenderThread::Request(Job job, const QRect& area)
{
    QMutexLocker lock(&m_Mutex);
    m_Job = std::move(job);
    // Areas accumulate until a pass finishes: requests for (0,0,10,10) and (20,0,10,10) before the
    // thread wakes give one pass over (0,0,30,10).
    m_DirtyRect = m_DirtyRect.isEmpty() ? area : m_DirtyRect.united(area);
    m_Pending = true;
    m_Abandon = true;
    m_Wake.wakeAll();
}

void CMapRenderThread::SetPassHook(std::function<void(int)> hook)
{
    QMutexLocker lock(&m_Mutex);
    m_Hook = std::move(hook);
}

CMapRenderThread::Counts CMapRenderThread::PassCounts() const
{
    QMutexLocker lock(&m_Mutex);
    return m_Counts;
}

void CMapRenderThread::Run()
{
    int pass = 0;
    for (;;) {
        Job job;
        QRect area;
        std::function<void(int)> hook;
        {
            QMutexLocker lock(&m_Mutex);
            while (!m_Pending && !m_Exit)
                m_Wake.wait(&m_Mutex);
            if (m_Exit)
                return;
            job = m_Job;
            area = m_DirtyRect;
            m_Pending = false;
            // Cleared under the same lock that clears m_Pending; a later Request sets both again,
            // so its abandon is not lost.
            m_Abandon = false;
            hook = m_Hook;
        }
        if (hook)
            hook(++pass);
        const bool finished = job.Map && RenderMap(*job.Map, job.Calibration, job.Scene, job.State, job.Width,
                                                   job.Height, job.Aspect, job.GridOnTop, m_Rendered, &m_Abandon, area);
        {
            QMutexLocker lock(&m_Mutex);
            // A request that came after RenderMap returned true makes the picture stale, so it is
            // dropped and m_DirtyRect is kept for the next pass.
            if (!finished || m_Pending) {
                // Keep the area: the next pass covers it together with the new one.
                ++m_Counts.abandoned;
                continue;
            }
            m_DirtyRect = QRect();
            ++m_Counts.finished;
            m_Counts.lastArea = area;
        }
        // Called outside the mutex, so the callback may call Request without deadlock.
        if (m_Done)
            m_Done(job.Generation, m_Rendered);
    }
}
