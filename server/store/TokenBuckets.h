#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace pellora::store {

// Token buckets in memory, one per door and client address: for the doors that need no account
// and so have no user to hold to account, in a process that shares its limits with no other.
class TokenBuckets {
public:
    // Takes a token; false when the bucket holds less than one.
    bool take(std::string_view door, const std::string& address, double perMinute, double burst);

private:
    using Clock = std::chrono::steady_clock;
    struct Bucket {
        double tokens;
        Clock::time_point updated;
    };
    std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, Bucket, std::less<>> buckets_;
};

} // namespace pellora::store
