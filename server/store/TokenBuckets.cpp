#include "store/TokenBuckets.h"

#include <algorithm>
#include <iterator>

namespace pellora::store {

namespace {

// Buckets that have filled up again are forgotten once the table grows this large, so a sweep of
// many addresses cannot grow it for ever.
constexpr size_t pruneAbove = 10000;

} // namespace

bool TokenBuckets::take(std::string_view door, const std::string& address, double perMinute,
                        double burst) {
    const double perSecond = perMinute / 60.0;
    burst = std::max(1.0, burst);
    const auto now = Clock::now();
    std::lock_guard lock(mutex_);
    const auto refill = [&](Bucket& bucket) {
        const std::chrono::duration<double> elapsed = now - bucket.updated;
        bucket.tokens = std::min(burst, bucket.tokens + elapsed.count() * perSecond);
        bucket.updated = now;
    };
    if (buckets_.size() > pruneAbove) {
        for (auto it = buckets_.begin(); it != buckets_.end();) {
            refill(it->second);
            it = it->second.tokens >= burst ? buckets_.erase(it) : std::next(it);
        }
    }
    auto [it, added] =
        buckets_.try_emplace(std::pair{std::string(door), address}, Bucket{burst, now});
    if (!added)
        refill(it->second);
    if (it->second.tokens < 1.0)
        return false;
    it->second.tokens -= 1.0;
    return true;
}

} // namespace pellora::store
