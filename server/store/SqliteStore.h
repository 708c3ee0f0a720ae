/*
 * Declares the single-process store: most data methods lock mutex_ around db_, while allowRequest
 * uses buckets_ alone and runExclusively just runs the job. unfinishedLocked serves callers that
 * already hold mutex_, such as createTaskIfRoom, which needs the count and the insert under one
 * lock. shared() reports false, in contrast to a store common to several processes.
 */
#pragma once

#include "store/Database.h"
#include "store/Store.h"
#include "store/TokenBuckets.h"

#include <mutex>

namespace pellora::store {

// The embedded store: one SQLite file (WAL) for one process. One connection behind a mutex
// (every statement is short); rate limits are kept in memory, as no other process asks.
class SqliteStore final : public Store {
public:
    // Takes ownership of an opened Database; Store::open creates its tables and columns first.
    explicit SqliteStore(Database db);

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
    bool shared() const override { return false; }
    bool reachable() override;
    std::map<TaskState, std::int64_t> taskCounts() override;

private:
    // Counts unfinished tasks without locking; call it only while holding mutex_, since std::mutex
    // is not recursive and relocking would deadlock.
    int unfinishedLocked(std::int64_t userId);

    // Guards every use of db_, since the one connection serves all threads.
    std::mutex mutex_;
    Database db_;
    // Per-door, per-address token buckets for allowRequest, held only in this process's memory.
    TokenBuckets buckets_;
};

} // namespace pellora::store
