#include "store/AnalyticsStore.h"

#include "store/Store.h"

namespace pellora::store {

std::expected<std::unique_ptr<AnalyticsStore>, std::string>
AnalyticsStore::open(const std::string& path) {
    auto db = Database::open(path);
    if (!db)
        return std::unexpected(db.error());
    try {
        db->exec(R"sql(
CREATE TABLE IF NOT EXISTS analytics_events (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    received INTEGER NOT NULL,
    name TEXT NOT NULL,
    event TEXT NOT NULL
);
)sql");
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
    return std::make_unique<AnalyticsStore>(std::move(*db));
}

AnalyticsStore::AnalyticsStore(Database db)
    : db_(std::move(db)) {}

void AnalyticsStore::add(const std::vector<AnalyticsEvent>& events) {
    std::lock_guard lock(mutex_);
    Transaction transaction(db_);
    const auto received = Store::now();
    for (const auto& event : events) {
        db_.prepare("INSERT INTO analytics_events (received, name, event) VALUES (?, ?, ?)")
            .bind(1, received)
            .bind(2, event.name)
            .bind(3, event.json)
            .run();
    }
    transaction.commit();
}

} // namespace pellora::store
