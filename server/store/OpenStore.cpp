/*
 * Validates a --database address and opens the matching backend, packing it into an OpenedStore
 * whose raw pointers reach the owned objects. A PostgreSQL address yields one object that fills
 * the store, analytics and leases roles. A sqlite: address yields a Store file and a separate
 * analytics file beside it, and leaves leases null. openStore runs checkDatabaseUrl first, so a
 * bad address fails before any connection is made or file opened.
 */
#include "store/OpenStore.h"

#include "store/PostgresStore.h"
#include "store/SqliteStore.h"

namespace pellora::store {

bool isPostgresUrl(const std::string& url) {
    return url.starts_with("postgresql://") || url.starts_with("postgres://");
}

std::expected<void, std::string> checkDatabaseUrl(const std::string& url) {
    if (url.starts_with("sqlite:")) {
        // The address is exactly "sqlite:" with nothing after it.
        if (url.size() == 7)
            return std::unexpected(std::string("--database sqlite: needs a path"));
        return {};
    }
    if (!isPostgresUrl(url))
        return std::unexpected(
            std::string("--database takes sqlite:PATH or postgresql://USER@HOST:PORT/DB"));
    const auto authority = url.substr(url.find("//") + 2);
    const auto at = authority.find('@');
    const auto end = authority.find_first_of("/?");
    if (at != std::string::npos && (end == std::string::npos || at < end) &&
        authority.substr(0, at).find(':') != std::string::npos)
        return std::unexpected(std::string(
            "the --database address must not carry a password: a command line is visible to "
            "every user of the machine; use --database-password-file or "
            "PELLORA_DATABASE_PASSWORD"));
    // Catches a password given as a query parameter anywhere in the address.
    if (url.find("password=") != std::string::npos)
        return std::unexpected(std::string(
            "the --database address must not carry a password; use --database-password-file or "
            "PELLORA_DATABASE_PASSWORD"));
    return {};
}

std::expected<OpenedStore, std::string> openStore(const std::string& url,
                                                  const std::string& password,
                                                  const std::filesystem::path& dataDir,
                                                  int connections) {
    if (auto checked = checkDatabaseUrl(url); !checked)
        return std::unexpected(checked.error());
    OpenedStore opened;
    if (isPostgresUrl(url)) {
        auto store = PostgresStore::open({url, password}, connections);
        if (!store)
            return std::unexpected(store.error());
        // The raw pointers are taken before the unique_ptr moves into owner. Moving a unique_ptr
        // leaves the object in place, so the pointers stay valid.
        opened.store = store->get();
        opened.analytics = store->get();
        opened.leases = store->get();
        opened.owner = std::move(*store);
        return opened;
    }
    // Drops the seven characters of "sqlite:".
    std::filesystem::path path = url.substr(7);
    if (path.is_relative())
        path = dataDir / path;
    auto store = Store::open(path.string());
    if (!store)
        return std::unexpected(store.error());
    // Analytics events go to analytics.sqlite in the same folder as the main database file.
    auto analytics = AnalyticsStore::open((path.parent_path() / "analytics.sqlite").string());
    if (!analytics)
        return std::unexpected(analytics.error());
    opened.owner = std::move(*store);
    opened.ownAnalytics = std::move(*analytics);
    opened.store = opened.owner.get();
    opened.analytics = opened.ownAnalytics.get();
    return opened;
}

} // namespace pellora::store
