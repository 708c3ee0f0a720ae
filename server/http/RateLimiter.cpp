#include "http/RateLimiter.h"

#include <algorithm>
#include <iterator>

namespace pellora::http {

namespace {

// Buckets that have filled up again are forgotten once the table grows this large, so a sweep of
// many addresses cannot grow it for ever.
constexpr size_t pruneAbove = 10000;

} // namespace

RateLimiter::RateLimiter(double perMinute, double burst)
    : perSecond_(perMinute / 60.0)
    , burst_(std::max(1.0, burst)) {}

bool RateLimiter::allow(const std::string& address) {
    const auto now = Clock::now();
    std::lock_guard lock(mutex_);
    const auto refill = [&](Bucket& bucket) {
        const std::chrono::duration<double> elapsed = now - bucket.updated;
        bucket.tokens = std::min(burst_, bucket.tokens + elapsed.count() * perSecond_);
        bucket.updated = now;
    };
    if (buckets_.size() > pruneAbove) {
        for (auto it = buckets_.begin(); it != buckets_.end();) {
            refill(it->second);
            it = it->second.tokens >= burst_ ? buckets_.erase(it) : std::next(it);
        }
    }
    auto [it, added] = buckets_.try_emplace(address, Bucket{burst_, now});
    if (!added)
        refill(it->second);
    if (it->second.tokens < 1.0)
        return false;
    it->second.tokens -= 1.0;
    return true;
}

} // namespace pellora::http
