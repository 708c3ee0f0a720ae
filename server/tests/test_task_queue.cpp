// The worker pool: order, cancellation of one user's tasks, and workers-free queues.
#include "queue/TaskQueue.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

using pellora::queue::TaskQueue;
using namespace std::chrono_literals;

namespace {

class Recorder {
public:
    void record(std::int64_t id) {
        std::lock_guard lock(mutex_);
        ran_.push_back(id);
    }
    std::vector<std::int64_t> ran() {
        std::lock_guard lock(mutex_);
        return ran_;
    }

private:
    std::mutex mutex_;
    std::vector<std::int64_t> ran_;
};

TEST(TaskQueue, RunsTasksOldestFirstAndWaitsForOne) {
    Recorder recorder;
    TaskQueue queue(1, [&](std::int64_t id, const std::atomic<bool>&) { recorder.record(id); });
    for (std::int64_t id : {5, 3, 9})
        queue.push(id, 1);
    EXPECT_TRUE(queue.waitIdle(9, 10s));
    EXPECT_EQ(recorder.ran(), (std::vector<std::int64_t>{5, 3, 9}));
}

TEST(TaskQueue, CancellingAUserStopsTheirRunningTaskAndDropsTheirQueuedOnes) {
    Recorder recorder;
    std::atomic<bool> firstStarted = false;
    TaskQueue queue(1, [&](std::int64_t id, const std::atomic<bool>& cancelled) {
        if (id == 1) {
            firstStarted = true;
            while (!cancelled)
                std::this_thread::sleep_for(1ms);
        }
        recorder.record(id);
    });
    queue.push(1, 100); // runs until cancelled
    queue.push(2, 100); // same user: dropped
    queue.push(3, 200); // another user: runs
    while (!firstStarted)
        std::this_thread::sleep_for(1ms);

    EXPECT_TRUE(queue.cancelUser(100, 10s));
    EXPECT_TRUE(queue.waitIdle(3, 10s));
    EXPECT_EQ(recorder.ran(), (std::vector<std::int64_t>{1, 3}));
}

TEST(TaskQueue, WithoutWorkersTasksStayQueuedAndStopCancelsRunningOnes) {
    Recorder recorder;
    {
        TaskQueue idle(0, [&](std::int64_t id, const std::atomic<bool>&) { recorder.record(id); });
        idle.push(1, 1);
        EXPECT_FALSE(idle.waitIdle(1, 50ms));
    }
    EXPECT_TRUE(recorder.ran().empty());

    std::atomic<bool> started = false;
    std::atomic<bool> sawCancel = false;
    TaskQueue busy(1, [&](std::int64_t, const std::atomic<bool>& cancelled) {
        started = true;
        while (!cancelled)
            std::this_thread::sleep_for(1ms);
        sawCancel = true;
    });
    busy.push(1, 1);
    while (!started)
        std::this_thread::sleep_for(1ms);
    busy.stop();
    EXPECT_TRUE(sawCancel);
}

} // namespace
