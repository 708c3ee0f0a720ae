#pragma once

#include "store/AnalyticsStore.h"
#include "store/Store.h"
#include "store/TaskLeases.h"

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

namespace pellora::store {

// The store a process runs on, chosen by its database address.
struct OpenedStore {
    std::unique_ptr<Store> owner;
    std::unique_ptr<AnalyticsStore> ownAnalytics; // SQLite only: events in a file of their own
    Store* store = nullptr;
    AnalyticsStore* analytics = nullptr;
    TaskLeases* leases = nullptr; // a shared store's queue; null for SQLite
};

// "sqlite:PATH" (relative paths under `dataDir`), or "postgresql://user@host:port/db" with the
// password beside it, never inside the address.
std::expected<OpenedStore, std::string> openStore(const std::string& url,
                                                  const std::string& password,
                                                  const std::filesystem::path& dataDir,
                                                  int connections);

// Whether the address names a PostgreSQL database.
bool isPostgresUrl(const std::string& url);
// Refuses an address that carries a password itself.
std::expected<void, std::string> checkDatabaseUrl(const std::string& url);

} // namespace pellora::store
