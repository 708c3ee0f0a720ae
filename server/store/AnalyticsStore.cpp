/*
 * Stores batches of usage events in a SQLite table of their own, which open creates if it is
 * absent. A mutex serialises add, because the connection itself is not thread-safe.
 */
#include "store/AnalyticsStore.h"

#include "store/Database.h"
#include "store/Store.h"

#include <mutex>

namespace pellora::store {

namespace {

class SqliteAnalytics final : public AnalyticsStore {
public:
    explicit SqliteAnalytics(Database db)
        : db_(std::move(db)) {}

    void add(const std::vector<AnalyticsEvent>& events) override {
        std::lock_guard lock(mutex_);
        // The whole batch is one transaction: if any insert throws, the Transaction's destructor
        // rolls back every row of it.
        Transaction transaction(db_);
        // Every event of one batch shares this single received time.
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

private:
    std::mutex mutex_;
    Database db_;
};

} // namespace

std::expected<std::unique_ptr<AnalyticsStore>, std::string>
AnalyticsStore::open(const std::string& path) {
    auto db = Database::open(path);
    // A failed open returns SQLite's message and no store.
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
    return std::unique_ptr<AnalyticsStore>(std::make_unique<SqliteAnalytics>(std::move(*db)));
}

} // namespace pellora::store
