/*
 * Runs queued task ids on worker threads and picks the next task by user rather than by arrival.
 * push files an id under its user. A worker asks nextUser for a user, moves that user's oldest id
 * into running_ with a fresh stop flag and runs it outside the lock. It then removes the id and
 * wakes waitIdle and cancelUser through changed_. Every shared map is guarded by mutex_, which
 * pending, runningFor and nextUser expect to be held.
 */
#include "queue/TaskQueue.h"

#include "store/MediaLayout.h"
#include "store/Metrics.h"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace pellora::queue {

TaskQueue::TaskQueue(int workers, Runner runner)
    : runner_(std::move(runner)) {
    // With zero workers nothing ever claims a task, so pushed ids stay queued.
    for (int i = 0; i < workers; ++i)
        workers_.emplace_back([this] { work(); });
}

TaskQueue::~TaskQueue() {
    stop();
}

void TaskQueue::push(std::int64_t taskId, std::int64_t userId) {
    {
        std::lock_guard lock(mutex_);
        auto& tasks = queued_[userId];
        // A user enters turns_ only when going from no queued tasks to one, so each user appears
        // there at most once.
        if (tasks.empty())
            turns_.push_back(userId);
        tasks.push_back(taskId);
        pushedAt_[taskId] = std::chrono::steady_clock::now();
    }
    wake_.notify_one();
}

bool TaskQueue::pending(std::int64_t taskId) const {
    if (running_.contains(taskId))
        return true;
    return std::ranges::any_of(queued_, [&](const auto& user) {
        return std::ranges::find(user.second, taskId) != user.second.end();
    });
}

int TaskQueue::runningFor(std::int64_t userId) const {
    return static_cast<int>(
        std::ranges::count_if(running_, [&](const auto& r) { return r.second.userId == userId; }));
}

std::int64_t TaskQueue::nextUser() const {
    // Fewest tasks running first; among those, whoever waited longest for a turn.
    auto best = turns_.begin();
    int bestRunning = runningFor(*best);
    // The loop ends as soon as the best user has none running, since nobody can beat zero; on
    // equal counts the earlier user in turns_ wins. Example: A with 2 running, B with 0 and C with
    // 0, in that order, picks B.
    for (auto it = std::next(turns_.begin()); it != turns_.end() && bestRunning > 0; ++it) {
        const int running = runningFor(*it);
        if (running < bestRunning) {
            best = it;
            bestRunning = running;
        }
    }
    return *best;
}

bool TaskQueue::waitIdle(std::int64_t taskId, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return !pending(taskId); });
}

bool TaskQueue::cancelUser(std::int64_t userId, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (const auto it = queued_.find(userId); it != queued_.end())
        for (auto id : it->second)
            pushedAt_.erase(id);
    queued_.erase(userId);
    turns_.remove(userId);
    for (auto& [id, running] : running_)
        if (running.userId == userId)
            running.stop->store(true);
    changed_.notify_all();
    return changed_.wait_for(lock, timeout, [&] { return runningFor(userId) == 0; });
}

void TaskQueue::stop() {
    {
        std::lock_guard lock(mutex_);
        // A second call, such as the destructor after an explicit stop, finds the workers already
        // joined and returns at once.
        if (stopping_ && workers_.empty())
            return;
        stopping_ = true;
        for (auto& [id, running] : running_)
            running.stop->store(true);
    }
    wake_.notify_all();
    for (auto& worker : workers_)
        worker.join();
    workers_.clear();
}

void TaskQueue::work() {
    for (;;) {
        std::int64_t taskId = 0;
        auto stop = std::make_shared<std::atomic<bool>>(false);
        {
            std::unique_lock lock(mutex_);
            // On stop a worker returns even while ids are still queued; they are not run here.
            wake_.wait(lock, [&] { return stopping_ || !turns_.empty(); });
            if (stopping_)
                return;
            const auto userId = nextUser();
            auto& tasks = queued_[userId];
            taskId = tasks.front();
            tasks.pop_front();
            // The served user moves to the back of turns_ when more tasks remain, so users with
            // equal running counts take turns.
            turns_.remove(userId);
            if (tasks.empty())
                queued_.erase(userId);
            else
                turns_.push_back(userId);
            running_.emplace(taskId, Running{userId, stop});
            if (const auto pushed = pushedAt_.find(taskId); pushed != pushedAt_.end()) {
                store::Metrics::shared().countClaim(
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - pushed->second)
                        .count());
                pushedAt_.erase(pushed);
            }
        }
        try {
            runner_(taskId, *stop);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "task %lld: %s\n", static_cast<long long>(taskId),
                         store::MediaLayout::redacted(e.what()).c_str());
        }
        {
            std::lock_guard lock(mutex_);
            running_.erase(taskId);
        }
        changed_.notify_all();
    }
}

} // namespace pellora::queue
