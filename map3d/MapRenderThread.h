#pragma once
// The 3D view's render thread: resamples the map picture in perspective (the one expensive
// part of the scene) away from the user-interface thread, which keeps drawing the cheap parts
// at once and paints the finished picture.
//
// Contract:
// - Request may be called at any time from one owner thread. It abandons a rendering in
//   progress (the thread notices between two rows) and adds its area to the area still to
//   be done; however many requests arrive before the thread looks, it makes one pass over
//   the union of their areas, for the latest job.
// - A pass that finishes without a newer request hands its picture to the done callback, on
//   the render thread; the owner posts it to its own thread. An abandoned pass hands nothing
//   and keeps its area for the next pass.
// - The job carries copies of everything the rendering reads, so the owner may change its
//   scene while the thread works.
// - The destructor abandons the pass in progress and joins the thread.

#include "map3d/Scene3d.h"

#include <QMutex>
#include <QRect>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class CMapRenderThread {
public:
    struct Job {
        C3dScene Scene;
        C3dViewState State;
        std::shared_ptr<const CMapPicture> Map;
        CMapCalibration Calibration;
        int Width = 0, Height = 0;
        double Aspect = 1.0;
        bool GridOnTop = false;
        uint64_t Generation = 0; // the owner's number for the scene this picture belongs to
    };
    using Done = std::function<void(uint64_t generation, const CRenderedMap& map)>;

    explicit CMapRenderThread(Done done);
    ~CMapRenderThread();
    CMapRenderThread(const CMapRenderThread&) = delete;
    CMapRenderThread& operator=(const CMapRenderThread&) = delete;

    void Request(Job job, const QRect& area);

    // For tests: called on the render thread at the start of every pass with its number.
    void SetPassHook(std::function<void(int pass)> hook);
    struct Counts {
        int finished = 0, abandoned = 0;
        QRect lastArea; // the area of the last finished pass
    };
    Counts PassCounts() const;

private:
    void Run();

    Done m_Done;
    mutable QMutex m_Mutex;
    QWaitCondition m_Wake;
    Job m_Job;
    QRect m_DirtyRect;
    bool m_Pending = false;
    bool m_Exit = false;
    std::atomic<bool> m_Abandon{false};
    std::function<void(int)> m_Hook;
    Counts m_Counts;
    CRenderedMap m_Rendered;
    std::unique_ptr<QThread> m_Thread;
};
