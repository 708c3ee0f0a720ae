/*
 * Implements Store directly over one SQLite Database: open() runs the table text and hands the
 * Database to a Store whose methods each lock mutex_ and run prepared statements on db_. Task
 * status is free text: createTask writes 'Queued', setStatus and finishTask store whatever text
 * they receive, and requeueUnfinished turns any status starting with Processing back into Queued.
 * Changes across several rows or tables (replacing an upload, deleting content, adding analytics
 * events) run in one Transaction committed at the end.
 */
#include "store/Store.h"

#include <chrono>

namespace pellora::store {

namespace {

// IF NOT EXISTS lets the text run on every open without touching existing tables; analytics_events
// keeps each event's name and JSON text with the time its batch was received.
constexpr const char* schema = R"sql(
CREATE TABLE IF NOT EXISTS users (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    token_hash TEXT NOT NULL UNIQUE,
    media_key TEXT NOT NULL UNIQUE,
    created INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS uploads (
    user_id INTEGER NOT NULL REFERENCES users(id),
    role TEXT NOT NULL,
    kind TEXT NOT NULL,
    path TEXT NOT NULL,
    PRIMARY KEY (user_id, role)
);
CREATE TABLE IF NOT EXISTS faces (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    user_id INTEGER NOT NULL REFERENCES users(id),
    role TEXT NOT NULL,
    data TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS faces_by_user ON faces(user_id, role);
CREATE TABLE IF NOT EXISTS tasks (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    user_id INTEGER NOT NULL REFERENCES users(id),
    type TEXT NOT NULL,
    status TEXT NOT NULL,
    source_path TEXT NOT NULL,
    source_face TEXT NOT NULL,
    target_path TEXT NOT NULL,
    target_face TEXT NOT NULL,
    realistic INTEGER NOT NULL,
    enhancement INTEGER NOT NULL,
    result_path TEXT NOT NULL DEFAULT '',
    created INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS tasks_by_user ON tasks(user_id);
CREATE TABLE IF NOT EXISTS analytics_events (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    received INTEGER NOT NULL,
    name TEXT NOT NULL,
    event TEXT NOT NULL
);
)sql";

// Whole seconds since the Unix epoch; the created and received columns hold this value.
std::int64_t now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Maps stored kind text back; any other text yields nullopt, which upload() reports as no upload.
std::optional<MediaKind> kindFromName(const std::string& name) {
    if (name == "image")
        return MediaKind::image;
    if (name == "video")
        return MediaKind::video;
    return std::nullopt;
}

} // namespace

std::string_view roleName(Role role) {
    return role == Role::source ? "source" : "target";
}

std::string_view kindName(MediaKind kind) {
    return kind == MediaKind::image ? "image" : "video";
}

// Returns the open error or the exception message from running the table text; no columns are
// added beyond those in it.
std::expected<std::unique_ptr<Store>, std::string> Store::open(const std::string& path) {
    auto db = Database::open(path);
    if (!db)
        return std::unexpected(db.error());
    try {
        db->exec(schema);
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
    return std::make_unique<Store>(std::move(*db));
}

Store::Store(Database db)
    : db_(std::move(db)) {}

User Store::createUser(const std::string& tokenHash, const std::string& mediaKey) {
    std::lock_guard lock(mutex_);
    db_.prepare("INSERT INTO users (token_hash, media_key, created) VALUES (?, ?, ?)")
        .bind(1, tokenHash)
        .bind(2, mediaKey)
        .bind(3, now())
        .run();
    return User{db_.lastInsertId(), mediaKey};
}

std::optional<User> Store::userByTokenHash(const std::string& tokenHash) {
    std::lock_guard lock(mutex_);
    auto query = db_.prepare("SELECT id, media_key FROM users WHERE token_hash = ?");
    query.bind(1, tokenHash);
    if (!query.step())
        return std::nullopt;
    return User{query.integer(0), query.text(1)};
}

std::optional<User> Store::user(std::int64_t userId) {
    std::lock_guard lock(mutex_);
    auto query = db_.prepare("SELECT media_key FROM users WHERE id = ?");
    query.bind(1, userId);
    if (!query.step())
        return std::nullopt;
    return User{userId, query.text(0)};
}

// Replaces the faces and upload row of one user and role in one transaction; returns the ids of
// the deleted faces, read before the delete, and of the inserted ones in argument order. The old
// path is not reported.
ReplacedUpload Store::replaceUpload(std::int64_t userId, Role role, MediaKind kind,
                                    const std::string& path,
                                    const std::vector<std::string>& faces) {
    std::lock_guard lock(mutex_);
    ReplacedUpload result;
    Transaction transaction(db_);
    {
        auto old = db_.prepare("SELECT id FROM faces WHERE user_id = ? AND role = ?");
        old.bind(1, userId).bind(2, roleName(role));
        while (old.step())
            result.oldFaceIds.push_back(old.integer(0));
    }
    db_.prepare("DELETE FROM faces WHERE user_id = ? AND role = ?")
        .bind(1, userId)
        .bind(2, roleName(role))
        .run();
    // Upsert on (user_id, role): a repeated upload overwrites kind and path instead of adding a
    // row.
    db_.prepare("INSERT INTO uploads (user_id, role, kind, path) VALUES (?, ?, ?, ?) "
                "ON CONFLICT (user_id, role) DO UPDATE SET kind = excluded.kind, "
                "path = excluded.path")
        .bind(1, userId)
        .bind(2, roleName(role))
        .bind(3, kindName(kind))
        .bind(4, path)
        .run();
    for (const auto& data : faces) {
        db_.prepare("INSERT INTO faces (user_id, role, data) VALUES (?, ?, ?)")
            .bind(1, userId)
            .bind(2, roleName(role))
            .bind(3, data)
            .run();
        result.newFaceIds.push_back(db_.lastInsertId());
    }
    transaction.commit();
    return result;
}

std::optional<Upload> Store::upload(std::int64_t userId, Role role) {
    std::lock_guard lock(mutex_);
    auto query = db_.prepare("SELECT kind, path FROM uploads WHERE user_id = ? AND role = ?");
    query.bind(1, userId).bind(2, roleName(role));
    if (!query.step())
        return std::nullopt;
    auto kind = kindFromName(query.text(0));
    if (!kind)
        return std::nullopt;
    return Upload{*kind, query.text(1)};
}

std::vector<std::int64_t> Store::faceIds(std::int64_t userId, Role role) {
    std::lock_guard lock(mutex_);
    std::vector<std::int64_t> ids;
    auto query = db_.prepare("SELECT id FROM faces WHERE user_id = ? AND role = ? ORDER BY id");
    query.bind(1, userId).bind(2, roleName(role));
    while (query.step())
        ids.push_back(query.integer(0));
    return ids;
}

std::optional<StoredFace> Store::face(std::int64_t userId, Role role, std::int64_t faceId) {
    std::lock_guard lock(mutex_);
    auto query = db_.prepare("SELECT data FROM faces WHERE id = ? AND user_id = ? AND role = ?");
    query.bind(1, faceId).bind(2, userId).bind(3, roleName(role));
    if (!query.step())
        return std::nullopt;
    return StoredFace{faceId, query.text(0)};
}

// Inserts with status 'Queued' and returns the new row id; no limit on unfinished tasks is
// applied.
std::int64_t Store::createTask(const TaskRecord& task) {
    std::lock_guard lock(mutex_);
    db_.prepare("INSERT INTO tasks (user_id, type, status, source_path, source_face, target_path, "
                "target_face, realistic, enhancement, created) "
                "VALUES (?, ?, 'Queued', ?, ?, ?, ?, ?, ?, ?)")
        .bind(1, task.userId)
        .bind(2, task.type)
        .bind(3, task.sourcePath)
        .bind(4, task.sourceFace)
        .bind(5, task.targetPath)
        .bind(6, task.targetFace)
        .bind(7, std::int64_t{task.realistic})
        .bind(8, std::int64_t{task.enhancement})
        .bind(9, now())
        .run();
    return db_.lastInsertId();
}

// Type and status come back as stored text without parsing, so any row with this id is returned.
std::optional<TaskRecord> Store::task(std::int64_t taskId) {
    std::lock_guard lock(mutex_);
    auto query = db_.prepare("SELECT user_id, type, status, source_path, source_face, target_path, "
                             "target_face, realistic, enhancement, result_path "
                             "FROM tasks WHERE id = ?");
    query.bind(1, taskId);
    if (!query.step())
        return std::nullopt;
    TaskRecord task;
    task.id = taskId;
    task.userId = query.integer(0);
    task.type = query.text(1);
    task.status = query.text(2);
    task.sourcePath = query.text(3);
    task.sourceFace = query.text(4);
    task.targetPath = query.text(5);
    task.targetFace = query.text(6);
    task.realistic = query.integer(7) != 0;
    task.enhancement = query.integer(8) != 0;
    task.resultPath = query.text(9);
    return task;
}

// Overwrites the status text without checking the current state or the new text.
void Store::setStatus(std::int64_t taskId, const std::string& status) {
    std::lock_guard lock(mutex_);
    db_.prepare("UPDATE tasks SET status = ? WHERE id = ?").bind(1, status).bind(2, taskId).run();
}

// Sets status and result path together; the previous status is not checked.
void Store::finishTask(std::int64_t taskId, const std::string& status,
                       const std::string& resultPath) {
    std::lock_guard lock(mutex_);
    db_.prepare("UPDATE tasks SET status = ?, result_path = ? WHERE id = ?")
        .bind(1, status)
        .bind(2, resultPath)
        .bind(3, taskId)
        .run();
}

// Returns every queued task id in ascending order, not only those just requeued, so tasks never
// started are included too.
std::vector<std::int64_t> Store::requeueUnfinished() {
    std::lock_guard lock(mutex_);
    // Any status beginning with Processing, whatever follows it, becomes Queued; SQLite's LIKE
    // ignores ASCII case.
    db_.exec("UPDATE tasks SET status = 'Queued' WHERE status LIKE 'Processing%'");
    std::vector<std::int64_t> ids;
    auto query = db_.prepare("SELECT id FROM tasks WHERE status = 'Queued' ORDER BY id");
    while (query.step())
        ids.push_back(query.integer(0));
    return ids;
}

// Deletes the user's tasks, faces and uploads, then gives the users row the new media key, in one
// transaction; returns the ids of the removed tasks, read before the delete.
std::vector<std::int64_t> Store::deleteContent(std::int64_t userId,
                                               const std::string& newMediaKey) {
    std::lock_guard lock(mutex_);
    std::vector<std::int64_t> tasks;
    Transaction transaction(db_);
    {
        auto query = db_.prepare("SELECT id FROM tasks WHERE user_id = ?");
        query.bind(1, userId);
        while (query.step())
            tasks.push_back(query.integer(0));
    }
    for (const char* sql :
         {"DELETE FROM tasks WHERE user_id = ?", "DELETE FROM faces WHERE user_id = ?",
          "DELETE FROM uploads WHERE user_id = ?"})
        db_.prepare(sql).bind(1, userId).run();
    db_.prepare("UPDATE users SET media_key = ? WHERE id = ?")
        .bind(1, newMediaKey)
        .bind(2, userId)
        .run();
    transaction.commit();
    return tasks;
}

// Inserts the whole batch inside one transaction committed after the last row; an empty batch
// inserts nothing.
void Store::addAnalyticsEvents(const std::vector<AnalyticsEvent>& events) {
    std::lock_guard lock(mutex_);
    Transaction transaction(db_);
    // One timestamp for the whole batch, so every event in it gets the same received value.
    const auto received = now();
    for (const auto& event : events) {
        db_.prepare("INSERT INTO analytics_events (received, name, event) VALUES (?, ?, ?)")
            .bind(1, received)
            .bind(2, event.name)
            .bind(3, event.json)
            .run();
    }
    transaction.commit();
}

} // namespace pellora::store
