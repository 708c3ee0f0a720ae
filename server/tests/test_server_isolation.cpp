// Two users on one service: neither sees the other's faces, tasks or results, and deleting one
// user's content removes every file and row of that user only.
#include "support/ServiceClient.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace pellora::testing;
using json = nlohmann::json;

namespace {

// One account after a finished swap. The face lists hold the addresses returned for its source and
// target uploads. taskId stays 0 when setup failed before a task started.
struct User {
    std::unique_ptr<ServiceClient> client;
    std::vector<std::string> sourceFaces;
    std::vector<std::string> targetFaces;
    std::int64_t taskId = 0;
};

// Both photos are renamed to neutral file names, and the first face of each serves as the swap's
// numbers. On any failure the partly filled user is returned with taskId 0, which SetUp's
// ASSERT_GT catches.
User finishedSwap(const ServerProcess& server, const std::string& sourcePortrait,
                  const std::string& targetPortrait) {
    User user{std::make_unique<ServiceClient>(server), {}, {}, 0};
    auto source = sourcePhoto(sourcePortrait);
    auto target = targetPhoto(targetPortrait);
    source.fileName = "source.img";
    target.fileName = "target.img";
    auto uploads = user.client->signedUpWithUploads(source, target);
    if (!uploads.ok()) {
        ADD_FAILURE() << uploads.error;
        return user;
    }
    user.sourceFaces = std::move(uploads.sourceFaces);
    user.targetFaces = std::move(uploads.targetFaces);
    auto started =
        user.client->startSwap(baseName(user.sourceFaces.at(0)), baseName(user.targetFaces.at(0)));
    if (!started || started->status != 200) {
        ADD_FAILURE() << "start failed: " << errorText(started);
        return user;
    }
    user.taskId = json::parse(started->body).at("task_id").get<std::int64_t>();
    EXPECT_EQ(user.client->waitForEnd(user.taskId), "Done");
    return user;
}


// Opens the file read-only and returns the first column of the first row. It returns -1 when the
// statement fails to prepare or gives no row, so a missing table can never pass as a matching
// count.
std::int64_t countRows(const std::filesystem::path& db, const std::string& sql) {
    sqlite3* handle = nullptr;
    sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    std::int64_t count = -1;
    if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        count = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    sqlite3_close(handle);
    return count;
}

// A fresh server per test. A swaps astronaut onto grace_hopper and B does the reverse, so both
// hold the same pictures in opposite roles. Members are destroyed in reverse order, so server goes
// before dir.
class TwoUsers : public ::testing::Test {
protected:
    void SetUp() override {
        server = ServerProcess::start(dir.path() / "data");
        ASSERT_NE(server, nullptr) << "the server did not start";
        a = finishedSwap(*server, "astronaut.png", "grace_hopper.jpg");
        b = finishedSwap(*server, "grace_hopper.jpg", "astronaut.png");
        ASSERT_GT(a.taskId, 0);
        ASSERT_GT(b.taskId, 0);
    }

    TempDir dir;
    std::unique_ptr<ServerProcess> server;
    User a;
    User b;
};

// B's list must be exactly B's faces, and the two users' faces must live under different media
// keys.
TEST_F(TwoUsers, SeeOnlyTheirOwnFacesTasksAndResults) {
    auto listed = b.client->http().Get("/get_source_faces");
    ASSERT_TRUE(listed && listed->status == 200);
    EXPECT_EQ(facePaths(listed->body), b.sourceFaces);
    EXPECT_NE(mediaKey(a.sourceFaces[0]), mediaKey(b.sourceFaces[0]));

    // A's real id and an id nobody holds both read NotFound for the asker, so B cannot tell them
    // apart.
    EXPECT_EQ(b.client->status(a.taskId), "NotFound");
    EXPECT_EQ(a.client->status(a.taskId + b.taskId + 1000), "NotFound") << "unknown id";
    auto stolen = b.client->http().Get(("/get_result?task_id=" + std::to_string(a.taskId)).c_str());
    ASSERT_TRUE(stolen);
    EXPECT_EQ(stolen->status, 404);
    EXPECT_FALSE(errorText(stolen).starts_with("("));

    // B has a source and a target of their own, yet A's numbers do not resolve for B.
    auto borrowed = b.client->startSwap(baseName(a.sourceFaces[0]), baseName(a.targetFaces[0]));
    ASSERT_TRUE(borrowed);
    EXPECT_EQ(borrowed->status, 400);
    EXPECT_EQ(errorText(borrowed), "Face not found");
    // Even B's own source paired with A's target is refused, so one foreign number is enough to
    // refuse the swap.
    auto mixed = b.client->startSwap(baseName(b.sourceFaces[0]), baseName(a.targetFaces[0]));
    ASSERT_TRUE(mixed);
    EXPECT_EQ(mixed->status, 400);
}

// After A deletes, A's folder is gone, every remaining file lies in B's folder, and the database
// holds B's 1 task, 2 uploads and B's faces only.
TEST_F(TwoUsers, DeletionRemovesEveryFileAndRowOfThatUserOnly) {
    const auto data = dir.path() / "data";
    const auto aFolder = data / "users" / mediaKey(a.sourceFaces[0]);
    const auto bFolder = data / "users" / mediaKey(b.sourceFaces[0]);
    ASSERT_TRUE(std::filesystem::is_directory(aFolder));

    auto deleted = a.client->http().Post("/delete_content");
    ASSERT_TRUE(deleted && deleted->status == 200);
    EXPECT_FALSE(errorText(deleted).starts_with("(")) << "a {\"text\": ...} reply";

    EXPECT_FALSE(std::filesystem::exists(aFolder));
    for (const auto& entry : std::filesystem::recursive_directory_iterator(data / "users")) {
        if (entry.is_regular_file()) {
            EXPECT_TRUE(entry.path().string().starts_with(bFolder.string()))
                << "left behind: " << entry.path();
        }
    }
    // uploads is 2 because each user made one source and one target upload.
    const auto db = data / "pellora.sqlite";
    EXPECT_EQ(countRows(db, "SELECT COUNT(*) FROM tasks"), 1) << "only B's task";
    EXPECT_EQ(countRows(db, "SELECT COUNT(*) FROM uploads"), 2) << "only B's source and target";
    EXPECT_EQ(countRows(db, "SELECT COUNT(*) FROM faces"),
              static_cast<std::int64_t>(b.sourceFaces.size() + b.targetFaces.size()));

    // The account stays, empty; what it handed out is gone.
    auto listed = a.client->http().Get("/get_source_faces");
    ASSERT_TRUE(listed && listed->status == 200);
    EXPECT_TRUE(facePaths(listed->body).empty());
    EXPECT_EQ(a.client->status(a.taskId), "NotFound");
    httplib::Client anonymous = server->client();
    // Strips the base URL from a face address so the anonymous client, which has no token, can
    // request it. B's face answering 200 shows faces are served without sign-in.
    const auto path = [&](const std::string& url) { return url.substr(server->baseUrl().size()); };
    auto oldFace = anonymous.Get(path(a.sourceFaces[0]).c_str());
    ASSERT_TRUE(oldFace);
    EXPECT_EQ(oldFace->status, 404);

    // B is untouched.
    EXPECT_EQ(b.client->status(b.taskId), "Done");
    auto bFace = anonymous.Get(path(b.sourceFaces[0]).c_str());
    ASSERT_TRUE(bFace);
    EXPECT_EQ(bFace->status, 200);

    // And A can start over.
    auto again = a.client->upload("/upload_source_image", "image", "again.png",
                                  readBytes(testPhoto("astronaut.png")));
    ASSERT_TRUE(again && again->status == 200) << errorText(again);
    EXPECT_NE(mediaKey(facePaths(again->body).at(0)), mediaKey(a.sourceFaces[0]))
        << "old addresses stay dead";
}

} // namespace
