#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

namespace pellora::http {

// A token bucket per client address: `perMinute` requests a minute on average, up to `burst` at
// once. For the doors that need no account and so have no user to hold to account.
class RateLimiter {
public:
    RateLimiter(double perMinute, double burst);

    // Takes a token for the address; false when it has none left.
    bool allow(const std::string& address);

private:
    using Clock = std::chrono::steady_clock;
    struct Bucket {
        double tokens;
        Clock::time_point updated;
    };

    double perSecond_;
    double burst_;
    std::mutex mutex_;
    std::unordered_map<std::string, Bucket> buckets_;
};

} // namespace pellora::http
