#pragma once

#include "store/AnalyticsStore.h"

#include <httplib.h>

#include <cstddef>
#include <string>

namespace pellora::http {

// The usage-event collector: a batch {"api_key": ..., "events": [...]} from the app, each event
// stored whole under its name.
class AnalyticsCollector {
public:
    static constexpr size_t maxBatchBytes = 1024 * 1024;
    static constexpr size_t maxEventsPerBatch = 500;
    static constexpr int maxEventDepth = 16;

    // An empty key refuses every batch.
    AnalyticsCollector(store::AnalyticsStore& store, std::string apiKey);

    void collect(const httplib::Request& req, httplib::Response& res);

private:
    store::AnalyticsStore& store_;
    std::string apiKey_;
};

} // namespace pellora::http
