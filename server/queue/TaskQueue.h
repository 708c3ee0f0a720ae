#pragma once

#include "queue/Dispatch.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace pellora::queue {

// A pool of worker threads running swap tasks by id. Long work never runs on the HTTP threads.
// Users are served fairly: a free worker takes the oldest task of the user who has the fewest
// tasks running, taking turns among equals, so one user's twenty videos do not hold back another
// user's photo. The queue only holds ids; what a task is lives in the store, so a restart
// rebuilds the queue from there.
class TaskQueue final : public Dispatch {
public:
    // Runs one task. `stop` turns true when the user deletes their content or the service stops;
    // the runner then returns early. The runner may raise it itself to stop its own work.
    using Runner = std::function<void(std::int64_t taskId, std::atomic<bool>& stop)>;

    // `workers` may be 0: tasks then stay queued (used to test restarts).
    TaskQueue(int workers, Runner runner);
    TaskQueue(const TaskQueue&) = delete;
    TaskQueue& operator=(const TaskQueue&) = delete;
    ~TaskQueue() override;

    void push(std::int64_t taskId, std::int64_t userId) override;

    // Waits until the task is neither queued nor running, or the timeout passes. True if it is.
    bool waitIdle(std::int64_t taskId, std::chrono::milliseconds timeout) override;

    // Drops the user's queued tasks and cancels the running ones, then waits (bounded) until none
    // of them runs any more. True when none does.
    bool cancelUser(std::int64_t userId, std::chrono::milliseconds timeout) override;

    int workerCount() const { return static_cast<int>(workers_.size()); }
    bool runsTasks() const override { return !workers_.empty(); }

    // Cancels running tasks and joins the workers; queued tasks stay in the store.
    void stop();

private:
    struct Running {
        std::int64_t userId;
        std::shared_ptr<std::atomic<bool>> stop;
    };

    void work();
    bool pending(std::int64_t taskId) const;
    int runningFor(std::int64_t userId) const;
    // The user whose task runs next (lock held, something queued).
    std::int64_t nextUser() const;

    Runner runner_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;    // workers: a task arrived or stop
    std::condition_variable changed_; // waiters: a task finished or was dropped
    std::map<std::int64_t, std::deque<std::int64_t>> queued_; // by user, oldest first
    std::list<std::int64_t> turns_;   // users with queued tasks, the longest unserved first
    std::map<std::int64_t, Running> running_;
    std::map<std::int64_t, std::chrono::steady_clock::time_point> pushedAt_; // for the figures
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

} // namespace pellora::queue
