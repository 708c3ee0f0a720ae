// The task runner when its database fails under it: a video swap whose progress cannot be
// recorded stops instead of hanging or running to the end.
#include "support/ServiceClient.h"

#include "engine/Face.h"
#include "engine/FaceAnalyzer.h"
#include "queue/TaskRunner.h"
#include "store/MediaLayout.h"
#include "store/Store.h"
#include "video/VideoTarget.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <sqlite3.h>

using namespace pellora;
using namespace pellora::testing;
using namespace std::chrono_literals;

namespace {

std::string statusOf(const fs::path& db, std::int64_t taskId) {
    sqlite3* handle = nullptr;
    sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_busy_timeout(handle, 1000);
    sqlite3_stmt* statement = nullptr;
    std::string status;
    if (sqlite3_prepare_v2(handle, "SELECT status FROM tasks WHERE id = ?", -1, &statement,
                           nullptr) == SQLITE_OK) {
        sqlite3_bind_int64(statement, 1, taskId);
        if (sqlite3_step(statement) == SQLITE_ROW)
            status = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    }
    sqlite3_finalize(statement);
    sqlite3_close(handle);
    return status;
}

TEST(TaskRunner, AVideoSwapStopsWhenItsProgressCannotBeRecorded) {
    TempDir dir;
    const store::MediaLayout layout(dir.path());
    const auto dbPath = dir.path() / "pellora.sqlite";
    auto opened = store::Store::open(dbPath.string());
    ASSERT_TRUE(opened) << opened.error();
    auto& db = **opened;

    const auto folder = dir.path() / "users" / "task";
    fs::create_directories(folder);
    const auto made = makeClip(dir.path() / "clip.mp4", {.seconds = 3});
    ASSERT_TRUE(made) << made.error();
    fs::rename(dir.path() / "clip.mp4", folder / "target");
    fs::copy_file(testPhoto("astronaut.png"), folder / "source");
    const auto faces = engine::FaceAnalyzer::shared().detect(cv::imread(testPhoto("astronaut.png")));
    ASSERT_FALSE(faces.empty());
    const auto people = video::analyzeVideoTarget((folder / "target").string(), {});
    ASSERT_TRUE(people && !people->empty());

    const auto user = db.createUser("hash", "key");
    store::TaskRecord task;
    task.userId = user.id;
    task.type = store::TaskType::imageToVideo;
    task.sourcePath = layout.relative(folder / "source");
    task.sourceFace = engine::toJson(faces.front());
    task.targetPath = layout.relative(folder / "target");
    task.targetFace = people->front().descriptor;
    const auto taskId = db.createTask(task);

    // Another connection takes the write lock as soon as the task runs: every later write of
    // the runner fails once SQLite's busy wait runs out.
    queue::TaskRunner runner(db, layout);
    std::atomic<bool> stop = false;
    std::thread running([&] {
        try {
            runner.run(taskId, stop);
        } catch (const std::exception&) {
            // Recording the failure fails too; the queue logs it.
        }
    });
    sqlite3* blocker = nullptr;
    ASSERT_EQ(sqlite3_open(dbPath.c_str(), &blocker), SQLITE_OK);
    while (!statusOf(dbPath, taskId).starts_with("Processing"))
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(sqlite3_exec(blocker, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    running.join(); // before the fix: an exception through the frame pipeline, or a hang
    sqlite3_exec(blocker, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(blocker);
    EXPECT_TRUE(stop) << "the runner stopped its pipeline";
    EXPECT_FALSE(fs::exists(folder / "result.mp4")) << "the swap did not run to its end";
    EXPECT_NE(statusOf(dbPath, taskId), "Done");
}

} // namespace
