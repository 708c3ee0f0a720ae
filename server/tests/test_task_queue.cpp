// The worker pool: order, fairness between users, cancellation of one user's tasks, and
// workers-free queues.
#include "queue/TaskQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <vector>

using pellora::queue::TaskQueue;
using namespace std::chrono_literals;

namespace {

// Collects task ids in the order the tasks finish. The mutex lets several worker threads record at
// once, and ran() returns a copy taken under the lock.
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
    // With one worker and every task from user 1, the tasks run in push order 5, 3, 9 rather than
    // sorted by id.
    TaskQueue queue(1, [&](std::int64_t id, std::atomic<bool>&) { recorder.record(id); });
    for (std::int64_t id : {5, 3, 9})
        queue.push(id, 1);
    EXPECT_TRUE(queue.waitIdle(9, 10s));
    EXPECT_EQ(recorder.ran(), (std::vector<std::int64_t>{5, 3, 9}));
}

TEST(TaskQueue, UsersTakeTurnsSoABacklogDoesNotHoldBackAnotherUser) {
    Recorder recorder;
    std::atomic<bool> release = false;
    // Task 1 holds the only worker until release is set, so all seven tasks are queued before the
    // next pick. The expected order 1, 20, 30, 2, 21, 3, 4 shows users 100, 200 and 300 taking
    // turns until only user 100 has tasks left.
    TaskQueue queue(1, [&](std::int64_t id, std::atomic<bool>&) {
        while (id == 1 && !release)
            std::this_thread::sleep_for(1ms);
        recorder.record(id);
    });
    // User 100 queues a backlog; users 200 and 300 each arrive later with one or two tasks.
    for (std::int64_t id : {1, 2, 3, 4})
        queue.push(id, 100);
    queue.push(20, 200);
    queue.push(21, 200);
    queue.push(30, 300);
    release = true;
    EXPECT_TRUE(queue.waitIdle(4, 10s));
    EXPECT_TRUE(queue.waitIdle(21, 10s));
    EXPECT_EQ(recorder.ran(), (std::vector<std::int64_t>{1, 20, 30, 2, 21, 3, 4}));
}

TEST(TaskQueue, AFreeWorkerGoesToTheUserWithTheFewestRunningTasks) {
    Recorder recorder;
    std::atomic<int> started = 0;
    std::atomic<bool> release = false;
    // Ids below 10 block until release is set, and id 10 returns at once. The started spin makes
    // user 100 hold both workers before tasks 3 and 10 are queued.
    TaskQueue queue(2, [&](std::int64_t id, std::atomic<bool>&) {
        ++started;
        while (id < 10 && !release)
            std::this_thread::sleep_for(1ms);
        recorder.record(id);
    });
    // User 100 holds both workers; user 200's task must be next, ahead of 100's third.
    queue.push(1, 100);
    queue.push(2, 100);
    while (started < 2)
        std::this_thread::sleep_for(1ms);
    queue.push(3, 100);
    queue.push(10, 200);
    release = true;
    for (std::int64_t id : {1, 2, 3, 10})
        EXPECT_TRUE(queue.waitIdle(id, 10s));
    const auto ran = recorder.ran();
    ASSERT_EQ(ran.size(), 4u);
    // Gives each id's position in finish order.
    const auto at = [&](std::int64_t id) { return std::ranges::find(ran, id) - ran.begin(); };
    EXPECT_LT(at(10), at(3)) << "the first free worker takes user 200's task";
}

TEST(TaskQueue, CancellingAUserStopsTheirRunningTaskAndDropsTheirQueuedOnes) {
    Recorder recorder;
    std::atomic<bool> firstStarted = false;
    // Task 1 ends only once its cancellation flag is set. cancelUser(100) must set that flag and
    // also drop queued task 2, while task 3 of user 200 still runs.
    TaskQueue queue(1, [&](std::int64_t id, std::atomic<bool>& cancelled) {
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
        // With zero workers, a pushed task never runs. waitIdle gives up after 50 ms, and
        // destroying the queue does not run the task either.
        TaskQueue idle(0, [&](std::int64_t id, std::atomic<bool>&) { recorder.record(id); });
        idle.push(1, 1);
        EXPECT_FALSE(idle.waitIdle(1, 50ms));
    }
    EXPECT_TRUE(recorder.ran().empty());

    std::atomic<bool> started = false;
    std::atomic<bool> sawCancel = false;
    TaskQueue busy(1, [&](std::int64_t, std::atomic<bool>& cancelled) {
        started = true;
        while (!cancelled)
            std::this_thread::sleep_for(1ms);
        sawCancel = true;
    });
    busy.push(1, 1);
    while (!started)
        std::this_thread::sleep_for(1ms);
    // stop() must set the running task's flag and wait for the task to return, because sawCancel
    // is read right after stop() with no further wait.
    busy.stop();
    EXPECT_TRUE(sawCancel);
}

} // namespace
