#pragma once

#include "queue/Dispatch.h"
#include "store/Store.h"
#include "store/TaskLeases.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pellora::queue {

// The queue shared by every node of a deployment, kept in the database. Each worker thread
// claims the next task itself (fair order, SKIP LOCKED); a heartbeat renews the leases of the
// tasks running here and stops any whose lease was lost; new tasks are announced by NOTIFY, and a
// slow poll catches what an announcement missed. With no workers (an API node) it only watches
// tasks finish.
class ClusterQueue final : public Dispatch {
public:
    using Runner = std::function<void(const store::Claim& claim, const std::string& worker,
                                      std::atomic<bool>& stop)>;
    struct Settings {
        int workers = 1;
        std::chrono::seconds lease{30};
        std::chrono::milliseconds poll{10000};
        int maxAttempts = 3;
        std::string node; // names this process in the leases it holds
    };

    ClusterQueue(store::Store& store, store::TaskLeases& leases, Settings settings, Runner runner);
    ClusterQueue(const ClusterQueue&) = delete;
    ClusterQueue& operator=(const ClusterQueue&) = delete;
    ~ClusterQueue() override;

    // The insert itself announced the task.
    void push(std::int64_t, std::int64_t) override {}
    bool waitIdle(std::int64_t taskId, std::chrono::milliseconds timeout) override;
    bool cancelUser(std::int64_t userId, std::chrono::milliseconds timeout) override;
    // Worker nodes elsewhere run what this node queues.
    bool runsTasks() const override { return true; }

    int workerCount() const { return settings_.workers; }
    const std::string& workerName() const { return settings_.node; }

    // Stops the workers; tasks running here go back to the queue.
    void stop();

private:
    struct Running {
        std::int64_t userId;
        std::shared_ptr<std::atomic<bool>> stop;
    };

    void work();
    void heartbeat();
    void listen();

    store::Store& store_;
    store::TaskLeases& leases_;
    Settings settings_;
    Runner runner_;

    std::mutex mutex_;
    std::condition_variable wake_;    // workers: something to claim, or stopping
    std::condition_variable changed_; // a local task ended
    std::uint64_t announcements_ = 0;
    std::map<std::int64_t, Running> running_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace pellora::queue
