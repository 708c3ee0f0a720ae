#include "queue/TaskQueue.h"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace pellora::queue {

TaskQueue::TaskQueue(int workers, Runner runner)
    : runner_(std::move(runner)) {
    for (int i = 0; i < workers; ++i)
        workers_.emplace_back([this] { work(); });
}

TaskQueue::~TaskQueue() {
    stop();
}

void TaskQueue::push(std::int64_t taskId, std::int64_t userId) {
    {
        std::lock_guard lock(mutex_);
        queued_.push_back({taskId, userId});
    }
    wake_.notify_one();
}

bool TaskQueue::pending(std::int64_t taskId) const {
    return running_.contains(taskId) ||
           std::ranges::any_of(queued_, [&](const Entry& e) { return e.taskId == taskId; });
}

bool TaskQueue::waitIdle(std::int64_t taskId, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return !pending(taskId); });
}

bool TaskQueue::cancelUser(std::int64_t userId, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    std::erase_if(queued_, [&](const Entry& e) { return e.userId == userId; });
    auto runsForUser = [&] {
        return std::ranges::any_of(running_,
                                   [&](const auto& r) { return r.second.userId == userId; });
    };
    for (auto& [id, running] : running_)
        if (running.userId == userId)
            running.cancelled->store(true);
    changed_.notify_all();
    return changed_.wait_for(lock, timeout, [&] { return !runsForUser(); });
}

void TaskQueue::stop() {
    {
        std::lock_guard lock(mutex_);
        if (stopping_ && workers_.empty())
            return;
        stopping_ = true;
        for (auto& [id, running] : running_)
            running.cancelled->store(true);
    }
    wake_.notify_all();
    for (auto& worker : workers_)
        worker.join();
    workers_.clear();
}

void TaskQueue::work() {
    for (;;) {
        Entry entry{};
        auto cancelled = std::make_shared<std::atomic<bool>>(false);
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !queued_.empty(); });
            if (stopping_)
                return;
            entry = queued_.front();
            queued_.pop_front();
            running_.emplace(entry.taskId, Running{entry.userId, cancelled});
        }
        try {
            runner_(entry.taskId, *cancelled);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "task %lld: %s\n", static_cast<long long>(entry.taskId), e.what());
        }
        {
            std::lock_guard lock(mutex_);
            running_.erase(entry.taskId);
        }
        changed_.notify_all();
    }
}

} // namespace pellora::queue
