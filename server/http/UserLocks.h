#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace pellora::http {

// One mutex per user, so that a user's uploads, swaps and deletion do not interleave while
// different users never wait for each other.
class UserLocks {
public:
    std::unique_lock<std::mutex> lock(std::int64_t userId);

private:
    std::mutex mutex_;
    std::map<std::int64_t, std::shared_ptr<std::mutex>> locks_;
};

} // namespace pellora::http
