#pragma once

#include <expected>
#include <memory>
#include <string>
#include <vector>

namespace pellora::store {

struct AnalyticsEvent {
    std::string name;
    std::string json;
};

// Where usage events go. Thread-safe.
class AnalyticsStore {
public:
    virtual ~AnalyticsStore() = default;

    // A database file of its own: storing a batch never waits for, or holds up, the accounts and
    // tasks of the main SQLite store.
    static std::expected<std::unique_ptr<AnalyticsStore>, std::string> open(const std::string& path);

    virtual void add(const std::vector<AnalyticsEvent>& events) = 0;
};

} // namespace pellora::store
