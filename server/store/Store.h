#pragma once

#include "store/Database.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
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
    std::string type; // "ImageToImage" or "ImageToVideo"
    std::string status;
    std::string sourcePath; // relative; the task's own link to the source picture
    std::string sourceFace;
    std::string targetPath; // relative; the task's own link to the target
    std::string targetFace;
    bool realistic = false;
    bool enhancement = false;
    std::string resultPath; // relative; set once "Done"
};

// What replaceUpload took away, for the caller to remove from disk.
struct ReplacedUpload {
    std::vector<std::int64_t> newFaceIds;
    std::vector<std::int64_t> oldFaceIds;
};

struct AnalyticsEvent {
    std::string name;
    std::string json;
};

// The service's metadata in SQLite: accounts (token hashes only), current uploads, faces, tasks
// and usage events. Thread-safe: one connection behind a mutex (every statement is short).
// A failing database throws std::runtime_error; the HTTP layer answers 500.
class Store {
public:
    static std::expected<std::unique_ptr<Store>, std::string> open(const std::string& path);

    User createUser(const std::string& tokenHash, const std::string& mediaKey);
    std::optional<User> userByTokenHash(const std::string& tokenHash);
    std::optional<User> user(std::int64_t userId);

    // Makes `path` the user's current upload of `role` with these faces (new ids, in order).
    ReplacedUpload replaceUpload(std::int64_t userId, Role role, MediaKind kind,
                                 const std::string& path, const std::vector<std::string>& faces);
    std::optional<Upload> upload(std::int64_t userId, Role role);
    std::vector<std::int64_t> faceIds(std::int64_t userId, Role role);
    std::optional<StoredFace> face(std::int64_t userId, Role role, std::int64_t faceId);

    // Inserts a "Queued" task and returns its id.
    std::int64_t createTask(const TaskRecord& task);
    std::optional<TaskRecord> task(std::int64_t taskId);
    void setStatus(std::int64_t taskId, const std::string& status);
    void finishTask(std::int64_t taskId, const std::string& status, const std::string& resultPath);
    // Tasks that never finished, oldest first; running ones go back to "Queued".
    std::vector<std::int64_t> requeueUnfinished();

    // Deletes every row of the user's content and gives the user a fresh media key.
    // Returns the task ids that were deleted.
    std::vector<std::int64_t> deleteContent(std::int64_t userId, const std::string& newMediaKey);

    void addAnalyticsEvents(const std::vector<AnalyticsEvent>& events);

    explicit Store(Database db);

private:
    std::mutex mutex_;
    Database db_;
};

} // namespace pellora::store
