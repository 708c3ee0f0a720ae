#pragma once

#include "store/MediaLayout.h"
#include "store/Store.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace pellora::store {

// Keeps the data directory down to what the database refers to.
class Housekeeping {
public:
    Housekeeping(Store& store, const MediaLayout& layout);
    Housekeeping(const Housekeeping&) = delete;
    Housekeeping& operator=(const Housekeeping&) = delete;
    ~Housekeeping();

    // At start, before serving: removes what a crash left behind (temporary files, uploads and
    // face pictures that were never committed or already replaced, task folders without a task,
    // partial results, folders of users whose content was deleted) and makes every file private
    // to the service's user (folders 0700, files 0600).
    // On a shared store other nodes are writing meanwhile: the sweep runs on one node at a time,
    // leaves the folders of queued and running tasks alone, and removes nothing younger than
    // `sharedGrace` (a file another node has written but not yet committed).
    void sweepLeftovers();
    static constexpr std::chrono::minutes sharedGrace{10};

    // Removes finished tasks and uploads (with their faces) unused for `retention`.
    void sweepExpired(std::chrono::seconds retention);

    // Runs sweepExpired now and then (at most an hour apart) on a thread of its own until the
    // object goes; on a shared store sweepLeftovers too, as nodes seldom restart.
    void startRetention(std::chrono::seconds retention);

private:
    void sweepLeftoversNow();
    void sweepExpiredNow(std::chrono::seconds retention);
    void sweepUserFolder(const std::filesystem::path& folder, const KnownFiles::UserFiles& known);
    // Removes the entry unless another node may still be writing it.
    void removeLeftover(const std::filesystem::path& path) const;

    Store& store_;
    const MediaLayout& layout_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread sweeper_;
};

} // namespace pellora::store
