// The shared store on a real PostgreSQL: migrations under many starting nodes, the fair claim
// order, leases that run out and the bounded count of runs, and the limits that must hold
// whichever node asks (per-user queue, rate buckets).
#include "support/PostgresProcess.h"
#include "store/PostgresStore.h"

#include <gtest/gtest.h>

#include <libpq-fe.h>

#include <atomic>
#include <set>
#include <thread>

using namespace pellora;
using namespace pellora::testing;
using namespace std::chrono_literals;

namespace {

// One PostgreSQL process serves the whole suite; each test opens its own store on it and starts
// from emptied tables.
class PostgresStoreTest : public ::testing::Test {
protected:
    // Created once before the first test and deleted after the last, through the static pointer
    // shared by every test.
    static void SetUpTestSuite() { server = new PostgresProcess; }
    static void TearDownTestSuite() { delete server; }

    void SetUp() override {
        ASSERT_TRUE(server->started()) << "PostgreSQL 15 (initdb, pg_ctl) did not start";
        auto opened = store::PostgresStore::open(settings(), 4);
        ASSERT_TRUE(opened) << opened.error();
        store = std::move(*opened);
        // Each test starts from empty tables.
        sql("TRUNCATE users, uploads, faces, tasks, rate_buckets, analytics_events "
            "RESTART IDENTITY CASCADE");
    }

    static store::pg::ConnectionSettings settings() {
        return {server->url(), server->password()};
    }

    // Runs one statement on a connection of its own and returns the first column of the first row,
    // or an empty string when there is no row or no connection; failures show as test failures,
    // not exceptions.
    static std::string sql(const std::string& statement) {
        auto conn = store::pg::connect(settings());
        EXPECT_TRUE(conn) << conn.error();
        if (!conn)
            return {};
        PGresult* result = PQexec(*conn, statement.c_str());
        std::string value;
        if (PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) > 0)
            value = PQgetvalue(result, 0, 0);
        EXPECT_TRUE(PQresultStatus(result) == PGRES_TUPLES_OK ||
                    PQresultStatus(result) == PGRES_COMMAND_OK)
            << PQresultErrorMessage(result);
        PQclear(result);
        PQfinish(*conn);
        return value;
    }

    // The paths use the user's media key as read at this call, so a record made before
    // deleteContent keeps the old key.
    store::TaskRecord recordOf(std::int64_t userId) {
        store::TaskRecord task;
        task.userId = userId;
        task.sourcePath = task.targetPath =
            "users/" + store->user(userId)->mediaKey + "/tasks/t/target";
        return task;
    }
    std::int64_t taskOf(std::int64_t userId) { return store->createTask(recordOf(userId)); }

    // The media key is "key-" plus the name, so user "restart" has "key-restart", as the last test
    // checks.
    std::int64_t newUser(const std::string& name) {
        return store->createUser("hash-" + name, "key-" + name).id;
    }

    static inline PostgresProcess* server = nullptr;
    std::unique_ptr<store::PostgresStore> store;
};

// With every table dropped, six opens race to migrate from nothing; all must succeed and leave as
// many migration rows as schemaVersion(), so no migration is recorded twice.
TEST_F(PostgresStoreTest, NodesStartingTogetherMigrateOnceAndANewerSchemaIsRefused) {
    sql("DROP TABLE users, uploads, faces, tasks, rate_buckets, analytics_events, "
        "schema_migrations CASCADE");
    std::vector<std::thread> nodes;
    std::atomic<int> opened = 0;
    for (int i = 0; i < 6; ++i)
        nodes.emplace_back([&] {
            if (store::PostgresStore::open(settings(), 2))
                ++opened;
        });
    for (auto& node : nodes)
        node.join();
    EXPECT_EQ(opened, 6);
    EXPECT_EQ(sql("SELECT COUNT(*) FROM schema_migrations"),
              std::to_string(store::PostgresStore::schemaVersion()));

    // A row for version 999 acts as a newer schema; it is removed before the assertion so an early
    // return cannot leave it behind, since SetUp does not empty schema_migrations.
    sql("INSERT INTO schema_migrations (version) VALUES (999)");
    const auto newer = store::PostgresStore::open(settings(), 2);
    sql("DELETE FROM schema_migrations WHERE version = 999");
    ASSERT_FALSE(newer) << "an older build must not run against a newer schema";
    EXPECT_NE(newer.error().find("newer"), std::string::npos) << newer.error();
}

TEST_F(PostgresStoreTest, WorkersClaimTheUserWithFewestRunningFirstThenTheOldestTask) {
    const auto busy = newUser("busy");
    const auto other = newUser("other");
    const auto busy1 = taskOf(busy);
    const auto busy2 = taskOf(busy);
    const auto busy3 = taskOf(busy);
    const auto other1 = taskOf(other);

    // Maps "nothing claimable" to 0, which no created task id equals.
    const auto claim = [&] {
        auto claimed = store->claimNext("node-a", 30s);
        return claimed ? claimed->taskId : 0;
    };
    EXPECT_EQ(claim(), busy1) << "nobody runs anything: the oldest task";
    // With busy1 running, "busy" has one task running and "other" none, so other1 goes first
    // although busy2 is older.
    EXPECT_EQ(claim(), other1) << "the user with nothing running goes before the older tasks";
    EXPECT_EQ(claim(), busy2);
    EXPECT_EQ(claim(), busy3);
    EXPECT_EQ(claim(), 0) << "nothing left";
    EXPECT_EQ(store->task(busy1)->status.state, store::TaskState::processing);
    EXPECT_EQ(store->task(busy1)->attempts, 1) << "the run is counted as it is claimed";
}

// Four threads claim until nothing is left; 40 claims with 40 distinct ids means no task went to
// two workers.
TEST_F(PostgresStoreTest, ConcurrentWorkersNeverClaimTheSameTask) {
    const auto user = newUser("many");
    for (int i = 0; i < 40; ++i)
        taskOf(user);
    std::vector<std::int64_t> claimed[4];
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
        workers.emplace_back([&, w] {
            while (auto claim = store->claimNext("worker-" + std::to_string(w), 30s))
                claimed[w].push_back(claim->taskId);
        });
    for (auto& worker : workers)
        worker.join();
    std::set<std::int64_t> all;
    size_t total = 0;
    for (const auto& ids : claimed) {
        all.insert(ids.begin(), ids.end());
        total += ids.size();
    }
    EXPECT_EQ(total, 40u);
    EXPECT_EQ(all.size(), 40u) << "a task claimed twice";
}

// Each lease lasts 1 s: the first claim and two reclaims bring attempts to 3, and the reap after
// the third expiry returns the task and sets it to error, while the earlier reaps return nothing.
TEST_F(PostgresStoreTest, ALostLeaseGoesToAnotherWorkerAndTheThirdLostRunEndsInError) {
    const auto user = newUser("lease");
    const auto task = taskOf(user);
    ASSERT_EQ(store->claimNext("dead", 1s)->taskId, task);
    EXPECT_EQ(store->renew("dead", {task}, 1s), std::vector<std::int64_t>{task});
    // The lease was just renewed, so nothing has expired yet.
    EXPECT_TRUE(store->reapExpired(3).empty());
    EXPECT_FALSE(store->claimNext("alive", 30s)) << "no task runs twice while a lease holds";

    for (int run = 2; run <= 3; ++run) {
        // 1200 ms outlasts the 1 s lease, so the task can be claimed again.
        std::this_thread::sleep_for(1200ms);
        EXPECT_TRUE(store->reapExpired(3).empty());
        const auto claim = store->claimNext("worker-" + std::to_string(run), 1s);
        ASSERT_TRUE(claim) << "run " << run;
        EXPECT_EQ(claim->attempts, run);
    }
    // Renewal only returns tasks the caller still holds, and "dead" no longer holds this one.
    EXPECT_TRUE(store->renew("dead", {task}, 1s).empty()) << "the first holder lost it";
    EXPECT_FALSE(store->finishClaimed(task, "dead", store::TaskState::done, "x"))
        << "a worker whose lease was lost records nothing";

    std::this_thread::sleep_for(1200ms);
    EXPECT_EQ(store->reapExpired(3), std::vector<std::int64_t>{task});
    EXPECT_EQ(store->task(task)->status.state, store::TaskState::error);
    EXPECT_FALSE(store->claimNext("alive", 30s));
}

TEST_F(PostgresStoreTest, AStoppingWorkerGivesItsTaskBackWithoutCountingTheRun) {
    const auto task = taskOf(newUser("stop"));
    ASSERT_TRUE(store->claimNext("stopping", 30s));
    store->releaseClaimed(task, "stopping");
    const auto again = store->claimNext("next", 30s);
    ASSERT_TRUE(again);
    // The released run did not count, so the second claim still shows one attempt.
    EXPECT_EQ(again->attempts, 1);
    EXPECT_TRUE(store->finishClaimed(task, "next", store::TaskState::done, "users/k/r.png"));
    EXPECT_EQ(store->task(task)->resultPath, "users/k/r.png");
}

// Twelve threads race on a queue limit of 3 and a bucket allowing five; exactly 3 tasks and 5
// requests must get through.
TEST_F(PostgresStoreTest, LimitsHoldUnderConcurrentRequests) {
    const auto user = newUser("limited");
    std::atomic<int> created = 0;
    std::atomic<int> allowed = 0;
    std::vector<std::thread> requests;
    const auto task = recordOf(user);
    for (int i = 0; i < 12; ++i)
        requests.emplace_back([&] {
            if (store->createTaskIfRoom(task, 3))
                ++created;
            if (store->allowRequest("sign_up", "203.0.113.7", 1, 5))
                ++allowed;
        });
    for (auto& request : requests)
        request.join();
    EXPECT_EQ(created, 3) << "the per-user limit of unfinished swaps";
    EXPECT_EQ(allowed, 5) << "a burst of five per address";
    // Another address and another door have buckets of their own, so both are still allowed.
    EXPECT_TRUE(store->allowRequest("sign_up", "203.0.113.8", 1, 5)) << "per address";
    EXPECT_TRUE(store->allowRequest("analytics", "203.0.113.7", 1, 5)) << "per door";
}

// The stale record carries "key-deleted"; after the key becomes "key-fresh", the task is refused
// with runtime_error and the upload under the old path is not stored, while the same calls under
// the new key succeed.
TEST_F(PostgresStoreTest, FilesWrittenUnderAKeyDeletedMeanwhileAreNotRecorded) {
    // Another node deleted the user's content (and folder) while this one wrote an upload and
    // prepared a task under the old key.
    const auto user = newUser("deleted");
    const auto stale = recordOf(user);
    store->deleteContent(user, "key-fresh");
    EXPECT_THROW(store->createTaskIfRoom(stale, 20), std::runtime_error);
    const auto upload = store->replaceUpload(user, store::Role::source, store::MediaKind::image,
                                             "users/key-deleted/uploads/u", {"{}"}, nullptr);
    EXPECT_FALSE(upload);
    EXPECT_FALSE(store->upload(user, store::Role::source));
    EXPECT_TRUE(store->replaceUpload(user, store::Role::source, store::MediaKind::image,
                                     "users/key-fresh/uploads/u", {"{}"}, nullptr));
    EXPECT_TRUE(store->createTaskIfRoom(recordOf(user), 20));
}

TEST_F(PostgresStoreTest, AnUnreachableDatabaseIsUnavailableAndTheStoreComesBack) {
    const auto user = newUser("restart");
    // While the database is stopped, reads throw Unavailable and reachable() turns false.
    ASSERT_TRUE(server->control("stop"));
    EXPECT_THROW(store->user(user), store::Unavailable);
    EXPECT_FALSE(store->reachable());
    ASSERT_TRUE(server->control("start"));
    // The pool waits out its pause (at most 5 s) before it connects again.
    std::optional<store::User> found;
    // Up to 60 tries with 200 ms pauses give about 12 s, more than the pool's 5 s pause before it
    // reconnects.
    for (int i = 0; i < 60 && !found; ++i) {
        try {
            found = store->user(user);
        } catch (const store::Unavailable&) {
            std::this_thread::sleep_for(200ms);
        }
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(found->mediaKey, "key-restart");
}

} // namespace
