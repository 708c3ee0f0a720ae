/*
 * Runs swap tasks that are claimed, under time-limited leases, from a database that several nodes
 * can share. The constructor starts the worker threads, one heartbeat thread and one listener
 * thread, which share `mutex_`, `stopping_`, the `running_` map of task stop flags and the
 * `announcements_` counter. A worker claims a task, records its stop flag in `running_`, runs it
 * and removes the entry again. The heartbeat renews the leases of those entries and raises the
 * stop flag of any it no longer holds. The listener bumps `announcements_` to wake idle workers
 * early.
 */
#include "queue/ClusterQueue.h"

#include "store/MediaLayout.h"
#include "store/Metrics.h"

#include <algorithm>
#include <cstdio>

namespace pellora::queue {

namespace {

// How often a waiting API node looks whether a photo swap has finished.
constexpr std::chrono::milliseconds finishedLook{40};
// A worker that cannot reach the database tries again after this.
constexpr std::chrono::milliseconds claimPause{1000};

} // namespace

ClusterQueue::ClusterQueue(store::Store& store, store::TaskLeases& leases, Settings settings,
                           Runner runner)
    : store_(store)
    , leases_(leases)
    , settings_(std::move(settings))
    , runner_(std::move(runner)) {
    // With no workers, no thread starts, not even the heartbeat or the listener; `waitIdle` still
    // works because it reads only the store.
    if (settings_.workers <= 0)
        return;
    for (int i = 0; i < settings_.workers; ++i)
        threads_.emplace_back([this] { work(); });
    threads_.emplace_back([this] { heartbeat(); });
    threads_.emplace_back([this] { listen(); });
}

ClusterQueue::~ClusterQueue() {
    stop();
}

// Raising every stop flag under the lock and then notifying lets workers and the heartbeat end
// their waits; the listener notices within its 500 ms wait. Clearing `threads_` makes the
// destructor's second call join nothing.
void ClusterQueue::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (auto& [id, running] : running_)
            running.stop->store(true);
    }
    wake_.notify_all();
    changed_.notify_all();
    for (auto& thread : threads_)
        thread.join();
    threads_.clear();
}

// Returns true once the task row is gone or finished, and false when another sleep would pass the
// deadline. For example, with a 100 ms timeout it looks at 0, 40 and 80 ms; at 80 ms, 80 + 40 >
// 100, so it gives up.
bool ClusterQueue::waitIdle(std::int64_t taskId, std::chrono::milliseconds timeout) {
    // The worker may be on another machine: ask the database, briefly and often.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto task = store_.task(taskId);
        if (!task || task->status.finished())
            return true;
        if (std::chrono::steady_clock::now() + finishedLook > deadline)
            return false;
        std::this_thread::sleep_for(finishedLook);
    }
}

// Only runs on this node are waited for: the result is false if any of them is still registered
// when the timeout ends.
bool ClusterQueue::cancelUser(std::int64_t userId, std::chrono::milliseconds timeout) {
    // Runs on other nodes stop at their next heartbeat, once the rows are gone.
    std::unique_lock lock(mutex_);
    const auto mine = [&] {
        return std::ranges::count_if(running_,
                                     [&](const auto& r) { return r.second.userId == userId; });
    };
    for (auto& [id, running] : running_)
        if (running.userId == userId)
            running.stop->store(true);
    return changed_.wait_for(lock, timeout, [&] { return mine() == 0; });
}

void ClusterQueue::work() {
    std::uint64_t seen = 0;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_)
                return;
            // The counter is read before the claim, so an announcement made during the claim ends
            // the following wait at once.
            seen = announcements_;
        }
        std::optional<store::Claim> claim;
        bool failed = false;
        try {
            claim = leases_.claimNext(settings_.node, settings_.lease);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "claiming a task: %s\n",
                         store::MediaLayout::redacted(e.what()).c_str());
            failed = true;
        }
        if (!claim) {
            std::unique_lock lock(mutex_);
            // After a database error, the wait lasts `claimPause` and ignores announcements, so
            // the listener's bumps do not cause a retry on every bump.
            wake_.wait_for(lock, failed ? claimPause : settings_.poll,
                           [&] { return stopping_ || (!failed && announcements_ != seen); });
            continue;
        }
        store::Metrics::shared().countClaim(claim->waitedSeconds);
        auto stop = std::make_shared<std::atomic<bool>>(false);
        {
            std::lock_guard lock(mutex_);
            running_.emplace(claim->taskId, Running{claim->userId, stop});
            // A claim that lands while `stop()` runs is still registered, but its flag is already
            // raised.
            if (stopping_)
                stop->store(true);
        }
        try {
            runner_(*claim, settings_.node, *stop);
        } catch (const std::exception& e) {
            // The outcome could not be recorded: the lease runs out and another run follows.
            std::fprintf(stderr, "task %lld: %s\n", static_cast<long long>(claim->taskId),
                         store::MediaLayout::redacted(e.what()).c_str());
        }
        {
            std::lock_guard lock(mutex_);
            running_.erase(claim->taskId);
        }
        changed_.notify_all();
        // Another task may be waiting: look again at once.
    }
}

void ClusterQueue::heartbeat() {
    // For example, a 30 s lease is renewed every 10 s; a 300 ms lease is renewed every 200 ms
    // because of the floor.
    const auto every = std::max<std::chrono::milliseconds>(settings_.lease / 3,
                                                           std::chrono::milliseconds(200));
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        std::vector<std::int64_t> ids;
        for (const auto& [id, running] : running_)
            ids.push_back(id);
        // The lock is released during the database calls, so workers and `stop()` are not held up
        // by them.
        lock.unlock();
        std::vector<std::int64_t> held;
        bool renewed = false;
        try {
            held = leases_.renew(settings_.node, ids, settings_.lease);
            renewed = true;
            for (auto id : leases_.reapExpired(settings_.maxAttempts))
                std::fprintf(stderr, "task %lld ended as an error: its worker died during each "
                                     "of its runs\n",
                             static_cast<long long>(id));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "renewing leases: %s\n",
                         store::MediaLayout::redacted(e.what()).c_str());
        }
        lock.lock();
        // Without this check, a failed renewal would leave `held` empty and stop every task.
        if (renewed) {
            // Deleted by its user, or given to another worker after the lease ran out: stop.
            for (auto id : ids)
                if (std::ranges::find(held, id) == held.end())
                    if (const auto it = running_.find(id); it != running_.end())
                        it->second.stop->store(true);
        }
        wake_.wait_for(lock, every, [&] { return stopping_; });
    }
}

void ClusterQueue::listen() {
    auto lastLook = std::chrono::steady_clock::now();
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_)
                return;
        }
        // Short waits, so that stopping is noticed soon.
        const bool announced = leases_.waitForTasks(std::chrono::milliseconds(500));
        const auto now = std::chrono::steady_clock::now();
        // Even without a notification, workers are woken at least once per poll period.
        if (announced || now - lastLook >= settings_.poll) {
            lastLook = now;
            {
                std::lock_guard lock(mutex_);
                ++announcements_;
            }
            wake_.notify_all();
        }
    }
}

} // namespace pellora::queue
