// The usage-event collector: batches with the configured API key are stored, others refused.
#include "support/ServiceClient.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace pellora::testing;
using json = nlohmann::json;

namespace {

// Written to the server's key file by withKey and sent as api_key in every batch these tests
// expect the collector to take.
const std::string apiKey = "0123456789abcdef0123456789abcdef";

// A key file of the test's own: the key never goes on a command line.
std::vector<std::string> withKey(const TempDir& dir) {
    const auto file = dir.path() / "analytics-key";
    // The temporary ofstream is flushed and closed at the end of this statement, so the file is
    // complete before the server is started and reads it.
    std::ofstream(file) << apiKey << "\n";
    return {"--analytics-key-file", file.string()};
}

// Reads back the stored event names in insertion order (by id). The database is opened read-only,
// so the check cannot change what it inspects. If the statement cannot be prepared, the result is
// an empty list.
std::vector<std::string> storedNames(const std::filesystem::path& db) {
    std::vector<std::string> names;
    sqlite3* handle = nullptr;
    sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(handle, "SELECT name FROM analytics_events ORDER BY id", -1, &statement,
                           nullptr) == SQLITE_OK)
        while (sqlite3_step(statement) == SQLITE_ROW)
            names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    sqlite3_finalize(statement);
    sqlite3_close(handle);
    return names;
}

TEST(AnalyticsCollector, StoresOnlyWellFormedBatchesWithTheKey) {
    TempDir dir;
    auto server = ServerProcess::start(dir.path() / "data", withKey(dir));
    ASSERT_NE(server, nullptr);
    httplib::Client client = server->client();

    const json good = {{"api_key", apiKey},
                       {"events",
                        {{{"name", "SWAP_STARTED"}, {"properties", json::object()}},
                         {{"name", "ERROR"}, {"properties", {{"error", "faceNotFound"}}}}}}};
    // Built the same way as the good batch, with the right key, so its only difference is the
    // number of events.
    json tooMany = {{"api_key", apiKey}, {"events", json::array()}};
    // 501 minimal events, a batch this test expects the collector to refuse with 413 as too large.
    for (int i = 0; i < 501; ++i)
        tooMany["events"].push_back({{"name", "A"}});
    struct Case {
        std::string name;
        std::string body;
        int status;
    };
    // The refused cases come first and the good batch last. Because of that order, the final check
    // can show that no refused batch left rows behind.
    const std::vector<Case> cases{
        {"wrong key", json{{"api_key", "nope"}, {"events", good["events"]}}.dump(), 403},
        {"no key", json{{"events", good["events"]}}.dump(), 403},
        {"events not a list", json{{"api_key", apiKey}, {"events", "SWAP_STARTED"}}.dump(), 400},
        {"an event without a name",
         json{{"api_key", apiKey}, {"events", {{{"name", "A"}}, {{"properties", {}}}}}}.dump(),
         400},
        {"not JSON", "{\"api_key\": ", 400},
        {"an event nested far too deep",
         R"({"api_key": ")" + apiKey + R"(", "events": [{"name": "A", "p": )" +
             std::string(100000, '[') + std::string(100000, ']') + "}]}",
         400},
        {"more events than a batch takes", tooMany.dump(), 413},
        {"good batch", good.dump(), 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto res = client.Post("/analytics", c.body, "application/json");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
        // Every reply, accepted or refused, must carry an error text that does not begin with '('.
        EXPECT_FALSE(errorText(res).starts_with("(")) << res->body;
    }
    // Only the good batch, whole; a refused batch stores none of its events.
    EXPECT_EQ(storedNames(dir.path() / "data" / "analytics.sqlite"),
              (std::vector<std::string>{"SWAP_STARTED", "ERROR"}));
}

TEST(AnalyticsCollector, WithoutAConfiguredKeyEveryBatchIsRefused) {
    TempDir dir;
    // No --analytics-key-file is passed, so this server runs without a configured key.
    auto server = ServerProcess::start(dir.path() / "data");
    ASSERT_NE(server, nullptr);
    httplib::Client client = server->client();
    // The batch carries an empty api_key and an empty event list, and is still expected to get
    // 403.
    auto res = client.Post("/analytics", json{{"api_key", ""}, {"events", json::array()}}.dump(),
                           "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 403);
}

TEST(AnalyticsCollector, EachAddressHasARateLimit) {
    TempDir dir;
    auto args = withKey(dir);
    // Lowers the allowance to 3 a minute, so six quick posts from the test's one address cross it
    // within the same minute.
    args.insert(args.end(), {"--analytics-per-minute", "3"});
    auto server = ServerProcess::start(dir.path() / "data", args);
    ASSERT_NE(server, nullptr);
    httplib::Client client = server->client();
    const auto batch = json{{"api_key", apiKey}, {"events", {{{"name", "A"}}}}}.dump();
    std::vector<int> statuses;
    for (int i = 0; i < 6; ++i) {
        auto res = client.Post("/analytics", batch, "application/json");
        ASSERT_TRUE(res);
        statuses.push_back(res->status);
        if (res->status == 429) {
            EXPECT_FALSE(errorText(res).starts_with("(")) << res->body;
        }
    }
    // Three accepted, then 429 for each post after that; a refused post is not let through later
    // in the same burst.
    EXPECT_EQ(statuses, (std::vector<int>{200, 200, 200, 429, 429, 429}));
}

} // namespace
