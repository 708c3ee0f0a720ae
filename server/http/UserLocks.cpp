#include "http/UserLocks.h"

namespace pellora::http {

std::unique_lock<std::mutex> UserLocks::lock(std::int64_t userId) {
    std::shared_ptr<std::mutex> userMutex;
    {
        std::lock_guard guard(mutex_);
        auto& slot = locks_[userId];
        if (!slot)
            slot = std::make_shared<std::mutex>();
        userMutex = slot;
    }
    // The map keeps every mutex alive; one small entry per user that ever wrote.
    return std::unique_lock(*userMutex);
}

} // namespace pellora::http
