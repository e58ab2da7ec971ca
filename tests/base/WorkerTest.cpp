// The worker skeleton every port-owning job runs on: posts reach the owner only while it wants
// them, a stop request reaches a waiting body at once, progress arrives merged.

#include "record/Worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {
constexpr std::chrono::seconds kGenerous{20};

// Waits (pumping nothing) until the executor holds at least one posted call.
bool WaitForPost(const CQueueExecutor& executor)
{
    const auto until = std::chrono::steady_clock::now() + kGenerous;
    while (executor.Empty()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
} // namespace

TEST(Worker, PostsRunOnTheOwnersThreadInOrder)
{
    CQueueExecutor executor;
    CWorker worker(executor);
    std::vector<int> seen;
    std::vector<std::thread::id> threads;
    worker.Start([&] {
        for (int i = 0; i < 5; ++i)
            worker.Post([&, i] {
                seen.push_back(i);
                threads.push_back(std::this_thread::get_id());
            });
    });
    worker.Join();
    EXPECT_TRUE(seen.empty()) << "nothing runs until the owner pumps";
    executor.Pump();
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4}));
    for (const std::thread::id& id : threads)
        EXPECT_EQ(id, std::this_thread::get_id());
}

TEST(Worker, PostsOfAnOwnerThatHasGoneAreDropped)
{
    CQueueExecutor executor;
    struct Owner {
        explicit Owner(IExecutor& executor) : worker(executor) {}
        std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
        CWorker worker;
    };
    auto owner = std::make_unique<Owner>(executor);
    const std::shared_ptr<std::atomic<int>> calls = owner->calls;
    Owner* raw = owner.get();
    owner->worker.Start([raw] {
        // Captures the owner itself, as the engines do: it must never run once the owner is gone.
        raw->worker.Post([raw] { ++*raw->calls; });
        raw->worker.WaitForStop(std::chrono::milliseconds(20000));
    });
    ASSERT_TRUE(WaitForPost(executor));
    owner.reset();  // stops and joins the body, then disowns what it posted
    EXPECT_FALSE(executor.Empty()) << "the post is still queued";
    EXPECT_EQ(executor.Pump(), 1);
    EXPECT_EQ(calls->load(), 0);
}

TEST(Worker, ANewRunDropsWhatThePreviousRunLeftQueued)
{
    CQueueExecutor executor;
    CWorker worker(executor);
    std::vector<int> seen;
    worker.Start([&] { worker.Post([&] { seen.push_back(1); }); });
    worker.Join();
    worker.Start([&] { worker.Post([&] { seen.push_back(2); }); });
    worker.Join();
    executor.Pump();
    EXPECT_EQ(seen, std::vector<int>{2});
}

TEST(Worker, AStopRequestWakesTheBodyAndJoinWaitsForIt)
{
    CQueueExecutor executor;
    CWorker worker(executor);
    std::atomic<bool> woken{false};
    std::atomic<bool> started{false};
    worker.Start([&] {
        started = true;
        // Far longer than any test may take: only the stop request ends this wait.
        woken = worker.WaitForStop(std::chrono::hours(1));
    });
    EXPECT_TRUE(worker.Running());
    while (!started)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(worker.StopRequested());
    worker.RequestStop();
    worker.Join();
    EXPECT_TRUE(woken);
    EXPECT_FALSE(worker.Running());
    EXPECT_TRUE(worker.StopRequested());
}

TEST(Worker, ProgressArrivesMergedWithTheLatestPosition)
{
    CQueueExecutor executor;
    CWorker worker(executor);
    std::vector<int> positions;
    worker.SetProgressHandler([&](int position) { positions.push_back(position); });
    worker.Start([&] {
        for (int i = 1; i <= 100; ++i)
            worker.ReportProgress(i);
    });
    worker.Join();
    executor.Pump();
    ASSERT_EQ(positions.size(), 1u) << "the owner did not pump meanwhile: one call with the latest";
    EXPECT_EQ(positions.back(), 100);

    // A position reported after the owner took the last one arrives too.
    worker.Start([&] { worker.ReportProgress(7); });
    worker.Join();
    executor.Pump();
    EXPECT_EQ(positions.back(), 7);
}
