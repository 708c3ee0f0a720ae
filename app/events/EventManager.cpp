/*
 * Owns the analytics client and hands it each usage event's name and optional properties.
 */
#include "events/EventManager.h"

#include "platform/AnalyticsClient.h"
#include "shell/Config.h"

EventManager::EventManager(std::unique_ptr<AnalyticsClient> analytics)
    : m_analytics(std::move(analytics)) {}

EventManager::~EventManager() = default;

EventManager& EventManager::shared() {
    // The function-local static builds the client on the first call, from the shared config's API
    // key and collector URL. Every later call reuses that client.
    static EventManager manager([] {
        const Config& config = Config::shared();
        AnalyticsClient::Options options;
        options.collectorURL = config.ANALYTICS_URL;
        return std::make_unique<AnalyticsClient>(config.ANALYTICS_API_KEY, options);
    }());
    return manager;
}

void EventManager::track(const UsageEvent& event) {
    m_analytics->track(event.name(), event.properties());
}
