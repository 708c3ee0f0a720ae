#pragma once

#include "store/Database.h"
#include "store/TaskStatus.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pellora::store {

struct User {
    std::int64_t id = 0;
    std::string mediaKey;
};

// "source" or "target": the user's current upload of that role.
enum class Role { source, target };
std::string_view roleName(Role role);

// What a target is; a video target only takes "ImageToVideo" swaps.
enum class MediaKind { image, video };
std::string_view kindName(MediaKind kind);

struct Upload {
    MediaKind kind = MediaKind::image;
    std::string path; // relative to the data directory
};

struct StoredFace {
    std::int64_t id = 0;
    std::string data; // a face's JSON for photos, the person descriptor for videos
};

struct TaskRecord {
    std::int64_t id = 0;
    std::int64_t userId = 0;
    TaskType type = TaskType::imageToImage;
    TaskStatus status;
    std::string sourcePath; // relative; the task's own link to the source picture
    std::string sourceFace;
    std::string targetPath; // relative; the task's own link to the target
    std::string targetFace;
    bool realistic = false;
    bool enhancement = false;
    std::string resultPath; // relative; set once "Done"
    int attempts = 0;       // runs started, including ones a crash cut short
};

// Tasks found unfinished at start: the ones to run again, and the ones that were running too
// often when the service died and are now "Error".
struct RecoveredTasks {
    struct Entry {
        std::int64_t taskId;
        std::int64_t userId;
    };
    std::vector<Entry> requeued;
    std::vector<std::int64_t> failed;
};

// Files whose rows the retention sweep removed, for the caller to delete.
struct ExpiredFiles {
    std::vector<std::string> taskFolders; // relative
    std::vector<std::string> uploads;     // relative
    struct Faces {
        std::string mediaKey;
        std::vector<std::int64_t> ids;
    };
    std::vector<Faces> faces;
};

// Everything the database refers to, per user folder, to tell leftovers from live files.
struct KnownFiles {
    struct UserFiles {
        std::set<std::string> uploads; // relative paths
        std::set<std::int64_t> faces;
        std::map<std::string, std::string> tasks; // folder -> result path kept ("" if none)
    };
    std::map<std::string, UserFiles> byMediaKey;
};

// What replaceUpload took away, for the caller to remove from disk.
struct ReplacedUpload {
    std::vector<std::int64_t> newFaceIds;
    std::vector<std::int64_t> oldFaceIds;
    std::string oldPath; // relative; empty if there was none
};

// The service's metadata in SQLite: accounts (token hashes only), current uploads, faces and
// tasks. Thread-safe: one connection behind a mutex (every statement is short).
// A failing database throws std::runtime_error; the HTTP layer answers 500.
class Store {
public:
    static std::expected<std::unique_ptr<Store>, std::string> open(const std::string& path);

    User createUser(const std::string& tokenHash, const std::string& mediaKey);
    std::optional<User> userByTokenHash(const std::string& tokenHash);
    std::optional<User> user(std::int64_t userId);

    // Makes `path` the user's current upload of `role` with these faces (new ids, in order), in
    // one transaction: `beforeCommit` gets the new face ids and writes their files; if it fails,
    // nothing changes. A crash at any point leaves the old picture with its old faces or the new
    // one with its new faces, never a mix.
    using FaceWriter = std::function<std::expected<void, std::string>(
        const std::vector<std::int64_t>& newFaceIds)>;
    std::expected<ReplacedUpload, std::string>
    replaceUpload(std::int64_t userId, Role role, MediaKind kind, const std::string& path,
                  const std::vector<std::string>& faces, const FaceWriter& beforeCommit);
    // A swap uses the current uploads: they count as fresh for the retention sweep.
    void touchUploads(std::int64_t userId);
    std::optional<Upload> upload(std::int64_t userId, Role role);
    std::vector<std::int64_t> faceIds(std::int64_t userId, Role role);
    std::optional<StoredFace> face(std::int64_t userId, Role role, std::int64_t faceId);

    // Inserts a queued task and returns its id.
    std::int64_t createTask(const TaskRecord& task);
    std::optional<TaskRecord> task(std::int64_t taskId);
    // Queued or running tasks of the user.
    int unfinishedTasks(std::int64_t userId);
    // Marks the task running and counts the attempt before any work starts, so that a task that
    // kills the process is known as such at the next start. Returns the attempts so far, or
    // nothing if the task is gone.
    std::optional<int> beginAttempt(std::int64_t taskId);
    void setProgress(std::int64_t taskId, int percent);
    void finishTask(std::int64_t taskId, TaskState state, const std::string& resultPath);
    // A run stopped by the service stopping: queued again, and the attempt does not count.
    void returnToQueue(std::int64_t taskId);
    // At start: tasks that never finished, oldest first. Running ones that already had
    // `maxAttempts` attempts end as "Error"; the others are queued again.
    RecoveredTasks recoverUnfinished(int maxAttempts);

    // Removes the rows of finished tasks created before `cutoff` and of uploads not used since
    // (with their faces); returns their files.
    ExpiredFiles takeExpired(std::int64_t cutoff);
    KnownFiles knownFiles();

    // Deletes every row of the user's content and gives the user a fresh media key.
    // Returns the task ids that were deleted.
    std::vector<std::int64_t> deleteContent(std::int64_t userId, const std::string& newMediaKey);

    explicit Store(Database db);

    // Seconds since the epoch, the unit of every time the store keeps.
    static std::int64_t now();

private:
    std::mutex mutex_;
    Database db_;
};

} // namespace pellora::store
