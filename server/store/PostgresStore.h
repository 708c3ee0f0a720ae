#pragma once

#include "store/AnalyticsStore.h"
#include "store/PgPool.h"
#include "store/Store.h"
#include "store/TaskLeases.h"

#include <expected>
#include <memory>
#include <string>

namespace pellora::store {

// The store shared by every API and worker process of a deployment, in PostgreSQL. Holds what
// must be the same on every node: accounts, uploads, faces, tasks with their leases, the rate
// limits of the doors without an account, and usage events.
class PostgresStore final : public Store, public TaskLeases, public AnalyticsStore {
public:
    // Connects and brings the schema up to date (one process at a time, under an advisory lock,
    // so many nodes starting together migrate once).
    static std::expected<std::unique_ptr<PostgresStore>, std::string>
    open(const pg::ConnectionSettings& settings, int connections);

    PostgresStore(pg::ConnectionSettings settings, int connections);
    ~PostgresStore() override;

    // The schema version this build brings the database to.
    static int schemaVersion();

    User createUser(const std::string& tokenHash, const std::string& mediaKey) override;
    std::optional<User> userByTokenHash(const std::string& tokenHash) override;
    std::optional<User> user(std::int64_t userId) override;
    std::expected<ReplacedUpload, std::string>
    replaceUpload(std::int64_t userId, Role role, MediaKind kind, const std::string& path,
                  const std::vector<std::string>& faces, const FaceWriter& beforeCommit) override;
    void touchUploads(std::int64_t userId) override;
    std::optional<Upload> upload(std::int64_t userId, Role role) override;
    std::vector<std::int64_t> faceIds(std::int64_t userId, Role role) override;
    std::optional<StoredFace> face(std::int64_t userId, Role role, std::int64_t faceId) override;
    std::optional<std::int64_t> createTaskIfRoom(const TaskRecord& task, int maxUnfinished) override;
    std::optional<TaskRecord> task(std::int64_t taskId) override;
    int unfinishedTasks(std::int64_t userId) override;
    std::optional<int> beginAttempt(std::int64_t taskId) override;
    void setProgress(std::int64_t taskId, int percent) override;
    void finishTask(std::int64_t taskId, TaskState state, const std::string& resultPath) override;
    void returnToQueue(std::int64_t taskId) override;
    RecoveredTasks recoverUnfinished(int maxAttempts) override;
    ExpiredFiles takeExpired(std::int64_t cutoff) override;
    KnownFiles knownFiles() override;
    std::vector<std::int64_t> deleteContent(std::int64_t userId,
                                            const std::string& newMediaKey) override;
    bool allowRequest(std::string_view door, const std::string& address, double perMinute,
                      double burst) override;
    bool runExclusively(std::string_view name, const std::function<void()>& job) override;
    bool shared() const override { return true; }
    bool reachable() override;
    std::map<TaskState, std::int64_t> taskCounts() override;

    std::optional<Claim> claimNext(const std::string& worker, std::chrono::seconds lease) override;
    std::vector<std::int64_t> renew(const std::string& worker,
                                    const std::vector<std::int64_t>& taskIds,
                                    std::chrono::seconds lease) override;
    bool finishClaimed(std::int64_t taskId, const std::string& worker, TaskState state,
                       const std::string& resultPath) override;
    void releaseClaimed(std::int64_t taskId, const std::string& worker) override;
    std::vector<std::int64_t> reapExpired(int maxAttempts) override;
    bool waitForTasks(std::chrono::milliseconds timeout) override;

    void add(const std::vector<AnalyticsEvent>& events) override;

private:
    std::expected<void, std::string> migrate();

    pg::ConnectionSettings settings_;
    pg::Pool pool_;
    PGconn* listener_ = nullptr; // LISTEN connection, owned by the thread in waitForTasks
    std::chrono::steady_clock::time_point nextListen_{};
};

} // namespace pellora::store
