// What keeps the service's disk and queue bounded: the sweep of a crash's leftovers at start,
// private file modes, the retention sweep, the per-user limit on unfinished swaps, and the
// bounded retry of a task that was running whenever the service died.
#include "support/ServiceClient.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/stat.h>

#include <fstream>
#include <set>

using namespace pellora::testing;
using json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

// One signed-up account with an uploaded source and target. sourceNum and targetNum are what
// startSwap sends, and mediaKey names the account's folder under data/users. The token is kept so
// reconnect can bring the same account onto a restarted process.
struct Swapper {
    std::unique_ptr<ServiceClient> client;
    std::string token;
    std::string sourceNum;
    std::string targetNum;
    std::string mediaKey;

    // After a restart: the same account on the new process.
    void reconnect(const ServerProcess& server) {
        // A new client is needed because the old one points at the stopped process; reusing the
        // token carries the session across the restart.
        client = std::make_unique<ServiceClient>(server);
        client->useToken(token);
    }
};

// Gtest's ASSERT macros cannot be used in a function that returns a value. So a failed sign-up is
// reported with ADD_FAILURE and the user comes back with empty fields, and the caller's later
// checks fail.
Swapper withUploads(const ServerProcess& server) {
    Swapper user{std::make_unique<ServiceClient>(server), {}, {}, {}, {}};
    const auto uploads = user.client->signedUpWithUploads();
    if (!uploads.ok()) {
        ADD_FAILURE() << uploads.error;
        return user;
    }
    user.token = uploads.token;
    user.sourceNum = uploads.sourceNum();
    user.targetNum = uploads.targetNum();
    // The first source face's address yields the key that names this user's folder under
    // data/users, as the crash test below relies on.
    user.mediaKey = mediaKey(uploads.sourceFaces.front());
    return user;
}

// The status is checked against expectedStatus, but an id is returned only on a 200. Any other
// status, or no reply, gives 0, which callers test with EXPECT_GT(…, 0).
std::int64_t startSwap(Swapper& user, int expectedStatus = 200) {
    auto started = user.client->startSwap(user.sourceNum, user.targetNum);
    EXPECT_TRUE(started && started->status == expectedStatus) << errorText(started);
    if (!started || started->status != 200)
        return 0;
    return json::parse(started->body).at("task_id").get<std::int64_t>();
}

// Writes straight into the service's sqlite file, so it is meant for a moment when no server is
// running. On success sqlite3_exec leaves error null, and sqlite3_free accepts null.
void execute(const fs::path& db, const std::string& sql) {
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(handle);
}

// Paths are made relative to folder with forward slashes, so sets taken before and after a restart
// compare equal. Only regular files count, so an empty folder left behind does not show up.
std::set<std::string> filesBelow(const fs::path& folder) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files.insert(entry.path().lexically_relative(folder).generic_string());
    return files;
}

// The first run leaves one finished task and records its files as live. With the server stopped,
// leftovers and loose modes are then planted. The second start must remove exactly the leftovers,
// keep and still serve the live result, and leave nothing under data readable by group or others.
TEST(Housekeeping, LeftoversOfACrashGoAtStartLiveFilesStayAndAllArePrivate) {
    TempDir dir;
    const auto data = dir.path() / "data";
    Swapper user;
    std::int64_t taskId = 0;
    std::set<std::string> live;
    {
        auto server = ServerProcess::start(data);
        ASSERT_NE(server, nullptr);
        user = withUploads(*server);
        taskId = startSwap(user);
        ASSERT_EQ(user.client->waitForEnd(taskId), "Done");
        live = filesBelow(data / "users");
        ASSERT_EQ(server->stop(), 0);
    }
    const auto folder = data / "users" / user.mediaKey;
    fs::path taskFolder;
    // Only one swap was started, so this picks that task's folder, which gets a .part file beside
    // its finished result.
    for (const auto& entry : fs::directory_iterator(folder / "tasks"))
        taskFolder = entry.path();
    ASSERT_FALSE(taskFolder.empty());

    // What a crash at the wrong moment leaves, written as the service would (and one file and
    // folder with loose modes).
    const std::vector<fs::path> leftovers{
        folder / "uploads" / "uncommitted-upload",
        folder / "faces" / "987654.png",
        folder / "faces" / "12.png.tmp-AbCdEf",
        folder / "tasks" / "folder-without-task" / "source",
        taskFolder / "result.mp4.part",
        data / "users" / "AAAAAAAAAAAAAAAAAAAAAAAA" / "uploads" / "of-a-deleted-user",
        data / "incoming" / "half-checked-video",
    };
    // The content does not matter; each leftover only needs its parent folders and some bytes.
    for (const auto& path : leftovers) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "leftover";
    }
    // Loosens the faces folder to 0755 and, below, one live file to 0644. The restart must tighten
    // both, and the loop over data checks this.
    fs::permissions(folder / "faces", fs::perms::owner_all | fs::perms::group_read |
                                          fs::perms::group_exec | fs::perms::others_read |
                                          fs::perms::others_exec);
    // live must not be empty, or dereferencing begin() is undefined; the finished swap is what
    // fills it.
    const auto someLiveFile = data / "users" / *live.begin();
    fs::permissions(someLiveFile, fs::perms::owner_read | fs::perms::owner_write |
                                      fs::perms::group_read | fs::perms::others_read);

    auto server = ServerProcess::start(data);
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(filesBelow(data / "users"), live) << "exactly the live files remain";
    EXPECT_FALSE(fs::exists(data / "incoming" / "half-checked-video"));
    EXPECT_FALSE(fs::exists(data / "users" / "AAAAAAAAAAAAAAAAAAAAAAAA"));

    user.reconnect(*server);
    // A 200 here shows that the startup sweep kept the finished task's output and its row.
    auto result = user.client->http().Get(("/get_result?task_id=" + std::to_string(taskId)).c_str());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    // Every file and folder below data is checked for no group or others bits. The iterator does
    // not visit data itself, hence the separate check after the loop.
    for (const auto& entry : fs::recursive_directory_iterator(data)) {
        const auto mode = entry.status().permissions();
        const auto others = fs::perms::group_all | fs::perms::others_all;
        EXPECT_EQ(mode & others, fs::perms::none) << entry.path();
    }
    EXPECT_EQ(fs::status(data).permissions() & (fs::perms::group_all | fs::perms::others_all),
              fs::perms::none);
}

// With two seconds of retention, the finished task must turn NotFound and its files must go. The
// uploads must go too, so the face list empties and the old numbers are refused.
TEST(Housekeeping, RetentionRemovesFinishedTasksAndUnusedUploads) {
    TempDir dir;
    const auto data = dir.path() / "data";
    auto server = ServerProcess::start(data, {"--retention", "2s"});
    ASSERT_NE(server, nullptr);
    auto user = withUploads(*server);
    const auto taskId = startSwap(user);
    ASSERT_EQ(user.client->waitForEnd(taskId), "Done");

    // The sweep runs every second; give it ample time.
    std::string status;
    // Polls at most 100 × 200 ms = 20 s and stops at the first NotFound.
    for (int i = 0; i < 100 && status != "NotFound"; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        status = user.client->status(taskId);
    }
    EXPECT_EQ(status, "NotFound");
    // Files are polled on their own, up to 50 × 200 ms = 10 s, so the check does not depend on
    // them vanishing at the same moment as the row.
    for (int i = 0; i < 50 && !filesBelow(data / "users").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(filesBelow(data / "users").empty());
    auto listed = user.client->http().Get("/get_source_faces");
    ASSERT_TRUE(listed && listed->status == 200);
    EXPECT_TRUE(facePaths(listed->body).empty());
    auto again = user.client->startSwap(user.sourceNum, user.targetNum);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 400) << "the faces went with their uploads";
}

// With zero workers no swap ever finishes, so both of busy's swaps stay unfinished and fill its
// limit of 2. The third gets 429, while other's count starts at zero.
TEST(Housekeeping, EachUserHasALimitOnUnfinishedSwaps) {
    TempDir dir;
    auto server = ServerProcess::start(dir.path() / "data",
                                       {"--workers", "0", "--max-tasks-per-user", "2"});
    ASSERT_NE(server, nullptr);
    auto busy = withUploads(*server);
    auto other = withUploads(*server);
    EXPECT_GT(startSwap(busy), 0);
    EXPECT_GT(startSwap(busy), 0);
    auto refused = busy.client->startSwap(busy.sourceNum, busy.targetNum);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 429);
    EXPECT_TRUE(errorText(refused).starts_with("Too many swaps in progress")) << refused->body;
    EXPECT_GT(startSwap(other), 0) << "another user is not held to the first one's count";
}

// Both tasks are rewritten as Processing, with attempts 3 and 1. With --task-attempts 3, the start
// must mark the first Error and run the second again to Done.
TEST(Housekeeping, ATaskRunningWhenTheServiceDiedIsRetriedABoundedNumberOfTimes) {
    TempDir dir;
    const auto data = dir.path() / "data";
    Swapper a;
    Swapper b;
    std::int64_t doomed = 0;
    std::int64_t retried = 0;
    {
        // With no workers both tasks stay queued, so the rewrite below is the only thing that puts
        // them in Processing.
        auto server = ServerProcess::start(data, {"--workers", "0"});
        ASSERT_NE(server, nullptr);
        a = withUploads(*server);
        b = withUploads(*server);
        doomed = startSwap(a);
        retried = startSwap(b);
        ASSERT_EQ(server->stop(), 0);
    }
    // As the database reads after the service died during runs: the first task three times
    // (every run it got), the second once.
    execute(data / "pellora.sqlite",
            "UPDATE tasks SET status = 'Processing', attempts = 3 WHERE id = " +
                std::to_string(doomed) + "; UPDATE tasks SET status = 'Processing', attempts = 1 "
                                         "WHERE id = " + std::to_string(retried));

    // This start gives no --workers, so the default applies and the retried task can actually run.
    auto server = ServerProcess::start(data, {"--task-attempts", "3"});
    ASSERT_NE(server, nullptr);
    a.reconnect(*server);
    b.reconnect(*server);
    // Read at once, without waiting: the doomed task must already be Error when first asked.
    EXPECT_EQ(a.client->status(doomed), "Error");
    EXPECT_EQ(b.client->waitForEnd(retried), "Done");
}

} // namespace
