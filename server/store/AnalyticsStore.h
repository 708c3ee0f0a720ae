#pragma once

#include "store/Database.h"

#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pellora::store {

struct AnalyticsEvent {
    std::string name;
    std::string json;
};

// Usage events in a database file of their own: storing a batch never waits for, or holds up,
// the accounts and tasks of the main store. Thread-safe.
class AnalyticsStore {
public:
    static std::expected<std::unique_ptr<AnalyticsStore>, std::string> open(const std::string& path);

    void add(const std::vector<AnalyticsEvent>& events);

    explicit AnalyticsStore(Database db);

private:
    std::mutex mutex_;
    Database db_;
};

} // namespace pellora::store
