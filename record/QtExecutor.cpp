#include "record/QtExecutor.h"

#include "record/Worker.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QObject>
#include <QThread>

void CQtExecutor::Post(std::function<void()> fn)
{
    QMetaObject::invokeMethod(m_Target, std::move(fn), Qt::QueuedConnection);
}

void RunWhileProcessingEvents(const std::function<void()>& job)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        job();
        return;
    }
    QObject target;
    CQtExecutor executor(&target);
    CWorker worker(executor);
    QEventLoop loop;
    bool done = false;
    worker.Start([&] {
        job();
        worker.Post([&] {
            done = true;
            loop.quit();
        });
    });
    // The end is posted, so it can only run inside this loop (or a loop nested in it, which
    // returns here before this one ends).
    while (!done)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker.Join();
}
