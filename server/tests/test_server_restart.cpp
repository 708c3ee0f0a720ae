// Tasks live in the database: a service stopped with a task still queued runs it after the
// restart, and a deletion made before the stop keeps the deleted task from ever running.
#include "support/ServiceClient.h"

#include <gtest/gtest.h>

using namespace pellora::testing;
using json = nlohmann::json;

namespace {

struct Queued {
    std::string token;
    std::int64_t taskId = 0;
    std::string mediaSegment;
};

Queued queueSwap(const ServerProcess& server) {
    ServiceClient client(server);
    const auto uploads = client.signedUpWithUploads();
    Queued queued{uploads.token, 0, {}};
    if (!uploads.ok()) {
        ADD_FAILURE() << uploads.error;
        return queued;
    }
    queued.taskId = client.startSwap(uploads);
    EXPECT_GT(queued.taskId, 0) << "the start was refused";
    queued.mediaSegment = mediaKey(uploads.sourceFaces.front());
    return queued;
}

TEST(ServiceRestart, QueuedTasksRunAfterARestartUnlessDeleted) {
    TempDir dir;
    const auto data = dir.path() / "data";
    Queued kept;
    Queued deleted;
    {
        // No workers: tasks stay queued, as if the service stopped before reaching them.
        auto server = ServerProcess::start(data, {"--workers", "0"});
        ASSERT_NE(server, nullptr);
        kept = queueSwap(*server);
        deleted = queueSwap(*server);
        ASSERT_GT(kept.taskId, 0);
        ASSERT_GT(deleted.taskId, 0);
        ServiceClient client(*server);
        client.useToken(kept.token);
        EXPECT_EQ(client.status(kept.taskId), "Queued");
        client.useToken(deleted.token);
        auto gone = client.http().Post("/delete_content");
        ASSERT_TRUE(gone && gone->status == 200);
        EXPECT_EQ(server->stop(), 0) << "SIGTERM stops the service cleanly\n" << server->log();
    }

    auto server = ServerProcess::start(data);
    ASSERT_NE(server, nullptr);
    ServiceClient client(*server);
    client.useToken(kept.token);
    EXPECT_EQ(client.waitForEnd(kept.taskId), "Done") << server->log();
    auto result = client.http().Get(("/get_result?task_id=" + std::to_string(kept.taskId)).c_str());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);

    client.useToken(deleted.token);
    EXPECT_EQ(client.status(deleted.taskId), "NotFound");
    EXPECT_FALSE(std::filesystem::exists(data / "users" / deleted.mediaSegment));
}

} // namespace
