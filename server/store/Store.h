#pragma once

#include "store/TaskStatus.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pellora::store {

// The database cannot be reached (connection refused or lost): worth a retry, and a 503.
class Unavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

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
        std::set<std::string> liveTasks;          // folders of queued or running tasks
    };
    std::map<std::string, UserFiles> byMediaKey;
};

// What replaceUpload took away, for the caller to remove from disk.
struct ReplacedUpload {
    std::vector<std::int64_t> newFaceIds;
    std::vector<std::int64_t> oldFaceIds;
    std::string oldPath; // relative; empty if there was none
};

// The service's metadata: accounts (token hashes only), current uploads, faces and tasks.
// Thread-safe. Two implementations: SQLite, one process's embedded default (Store::open), and
// PostgreSQL, shared by any number of API and worker processes (openStore).
// A failing database throws std::runtime_error (the HTTP layer answers 500); an unreachable one
// throws Unavailable (503).
class Store {
public:
    virtual ~Store() = default;

    // The SQLite store in this file.
    static std::expected<std::unique_ptr<Store>, std::string> open(const std::string& path);

    virtual User createUser(const std::string& tokenHash, const std::string& mediaKey) = 0;
    virtual std::optional<User> userByTokenHash(const std::string& tokenHash) = 0;
    virtual std::optional<User> user(std::int64_t userId) = 0;

    // Makes `path` the user's current upload of `role` with these faces (new ids, in order), in
    // one transaction: `beforeCommit` gets the new face ids and writes their files; if it fails,
    // nothing changes. A crash at any point leaves the old picture with its old faces or the new
    // one with its new faces, never a mix.
    using FaceWriter = std::function<std::expected<void, std::string>(
        const std::vector<std::int64_t>& newFaceIds)>;
    virtual std::expected<ReplacedUpload, std::string>
    replaceUpload(std::int64_t userId, Role role, MediaKind kind, const std::string& path,
                  const std::vector<std::string>& faces, const FaceWriter& beforeCommit) = 0;
    // A swap uses the current uploads: they count as fresh for the retention sweep.
    virtual void touchUploads(std::int64_t userId) = 0;
    virtual std::optional<Upload> upload(std::int64_t userId, Role role) = 0;
    virtual std::vector<std::int64_t> faceIds(std::int64_t userId, Role role) = 0;
    virtual std::optional<StoredFace> face(std::int64_t userId, Role role, std::int64_t faceId) = 0;

    // Inserts a queued task and returns its id.
    std::int64_t createTask(const TaskRecord& task);
    // Inserts a queued task unless the user already has `maxUnfinished` queued or running ones;
    // the count and the insert are one step, whichever process asks.
    virtual std::optional<std::int64_t> createTaskIfRoom(const TaskRecord& task,
                                                         int maxUnfinished) = 0;
    virtual std::optional<TaskRecord> task(std::int64_t taskId) = 0;
    // Queued or running tasks of the user.
    virtual int unfinishedTasks(std::int64_t userId) = 0;
    // Marks the task running and counts the attempt before any work starts, so that a task that
    // kills the process is known as such at the next start. Returns the attempts so far, or
    // nothing if the task is gone.
    virtual std::optional<int> beginAttempt(std::int64_t taskId) = 0;
    virtual void setProgress(std::int64_t taskId, int percent) = 0;
    virtual void finishTask(std::int64_t taskId, TaskState state, const std::string& resultPath) = 0;
    // A run stopped by the service stopping: queued again, and the attempt does not count.
    virtual void returnToQueue(std::int64_t taskId) = 0;
    // At start: tasks that never finished, oldest first. Running ones that already had
    // `maxAttempts` attempts end as "Error"; the others are queued again.
    virtual RecoveredTasks recoverUnfinished(int maxAttempts) = 0;

    // Removes the rows of finished tasks created before `cutoff` and of uploads not used since
    // (with their faces); returns their files.
    virtual ExpiredFiles takeExpired(std::int64_t cutoff) = 0;
    virtual KnownFiles knownFiles() = 0;

    // Deletes every row of the user's content and gives the user a fresh media key.
    // Returns the task ids that were deleted.
    virtual std::vector<std::int64_t> deleteContent(std::int64_t userId,
                                                    const std::string& newMediaKey) = 0;

    // A token bucket per door and client address: `perMinute` on average, `burst` at once.
    // False when the address has no token left.
    virtual bool allowRequest(std::string_view door, const std::string& address, double perMinute,
                              double burst) = 0;

    // Runs `job` unless another process sharing the store runs the job of this name; false if
    // it was skipped.
    virtual bool runExclusively(std::string_view name, const std::function<void()>& job) = 0;

    // Whether other processes use the same store (and the same media) at the same time.
    virtual bool shared() const = 0;
    // The database answers.
    virtual bool reachable() = 0;
    // Tasks per state, for the operators' figures.
    virtual std::map<TaskState, std::int64_t> taskCounts() = 0;

    // Seconds since the epoch, the unit of every time the store keeps.
    static std::int64_t now();
};

} // namespace pellora::store
