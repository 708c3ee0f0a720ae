#pragma once

#include "events/UsageEvent.h"

#include <memory>

class AnalyticsClient;

// Reports usage events through the one analytics client. Fire and forget: track() returns at
// once and nothing depends on the outcome.
class EventManager {
public:
    explicit EventManager(std::unique_ptr<AnalyticsClient> analytics);
    ~EventManager();

    // Created on the first event, with the compiled-in API key and the configured collector.
    static EventManager& shared();

    void track(const UsageEvent& event);
    AnalyticsClient& analytics() { return *m_analytics; }

private:
    std::unique_ptr<AnalyticsClient> m_analytics;
};
