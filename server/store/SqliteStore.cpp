/*
 * Implements the embedded Store over one SQLite Database: open() creates the tables, adds the
 * columns the table text lacks and hands the Database to a SqliteStore. Most methods take mutex_
 * for their whole body and run short prepared statements; those touching several tables or reading
 * then writing (replacing uploads, creating and recovering tasks, expiring and deleting content)
 * wrap them in a Transaction committed at the end. Task state is stored as text through statusText
 * and read back through stateFromText, and the attempts counter is raised by beginAttempt and
 * lowered by returnToQueue. Rate limits go to in-memory token buckets instead of the database.
 */
#include "store/SqliteStore.h"

#include <chrono>
#include <limits>

namespace pellora::store {

namespace {

// Every statement uses IF NOT EXISTS, so running the whole text on each open leaves existing
// tables and rows untouched; columns introduced later live in addedColumns instead.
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
)sql";

// Columns added after the first release; older databases gain them at open.
struct AddedColumn {
    const char* table;
    const char* column;
    const char* definition;
};
// Each definition has a default or allows NULL, so the ALTER can fill rows that already exist.
constexpr AddedColumn addedColumns[] = {
    {"uploads", "updated", "INTEGER NOT NULL DEFAULT 0"},
    {"tasks", "attempts", "INTEGER NOT NULL DEFAULT 0"},
    {"tasks", "progress", "INTEGER"},
};

void addMissingColumns(Database& db) {
    for (const auto& added : addedColumns) {
        auto columns = db.prepare(std::string("PRAGMA table_info(") + added.table + ")");
        bool present = false;
        // Column 1 of a table_info row is the column name; the loop keeps stepping through the
        // remaining rows after a match.
        while (columns.step())
            present = present || columns.text(1) == added.column;
        if (!present)
            db.exec((std::string("ALTER TABLE ") + added.table + " ADD COLUMN " + added.column +
                     " " + added.definition)
                        .c_str());
    }
    // Uploads from before the column count as made now, not as expired.
    db.prepare("UPDATE uploads SET updated = ? WHERE updated = 0").bind(1, Store::now()).run();
}

// Inverse of kindName; any other text yields nullopt, which upload() reports as no upload.
std::optional<MediaKind> kindFromName(const std::string& name) {
    if (name == "image")
        return MediaKind::image;
    if (name == "video")
        return MediaKind::video;
    return std::nullopt;
}

} // namespace

// Whole seconds since the Unix epoch; the created and updated columns hold this value, so the
// cutoff given to takeExpired must use the same scale.
std::int64_t Store::now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Texts stored in the role and kind columns; any role other than source maps to target, any kind
// other than image to video.
std::string_view roleName(Role role) {
    return role == Role::source ? "source" : "target";
}

std::string_view kindName(MediaKind kind) {
    return kind == MediaKind::image ? "image" : "video";
}

// Fails with the Database error text if the file cannot be opened, or with the exception message
// if creating tables or adding columns throws.
std::expected<std::unique_ptr<Store>, std::string> Store::open(const std::string& path) {
    auto db = Database::open(path);
    if (!db)
        return std::unexpected(db.error());
    try {
        // Tables first, because addMissingColumns inspects and alters tables that must already
        // exist.
        db->exec(schema);
        addMissingColumns(*db);
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
    return std::unique_ptr<Store>(std::make_unique<SqliteStore>(std::move(*db)));
}

SqliteStore::SqliteStore(Database db)
    : db_(std::move(db)) {}

User SqliteStore::createUser(const std::string& tokenHash, const std::string& mediaKey) {
    std::lock_guard lock(mutex_);
    db_.prepare("INSERT INTO users (token_hash, media_key, created) VALUES (?, ?, ?)")
        .bind(1, tokenHash)
        .bind(2, mediaKey)
        .bind(3, now())
        .run();
    return User{db_.lastInsertId(), mediaKey};
}

std::optional<User> SqliteStore::userByTokenHash(const std::string& tokenHash) {
    std::lock_guard lock(mutex_);
    auto query = db_.prepare("SELECT id, media_key FROM users WHERE token_hash = ?");
    query.bind(1, tokenHash);
    if (!query.step())
        return std::nullopt;
    return User{query.integer(0), query.text(1)};
}

std::optional<User> SqliteStore::user(std::int64_t userId) {
    std::lock_guard lock(mutex_);
    auto query = db_.prepare("SELECT media_key FROM users WHERE id = ?");
    query.bind(1, userId);
    if (!query.step())
        return std::nullopt;
    return User{userId, query.text(0)};
}

// Swaps the upload and faces of one user and role in one transaction and reports what changed.
// Example: faces 4 and 5 at a.jpg, new path b.jpg with two face texts → oldFaceIds {4,5}, oldPath
// a.jpg, newFaceIds the two inserted ids in argument order.
std::expected<ReplacedUpload, std::string>
SqliteStore::replaceUpload(std::int64_t userId, Role role, MediaKind kind, const std::string& path,
                     const std::vector<std::string>& faces, const FaceWriter& beforeCommit) {
    std::lock_guard lock(mutex_);
    ReplacedUpload result;
    Transaction transaction(db_);
    {
        // Old face ids and path are read before the delete and upsert below, which would otherwise
        // erase or overwrite them.
        auto old = db_.prepare("SELECT id FROM faces WHERE user_id = ? AND role = ?");
        old.bind(1, userId).bind(2, roleName(role));
        while (old.step())
            result.oldFaceIds.push_back(old.integer(0));
        auto oldUpload = db_.prepare("SELECT path FROM uploads WHERE user_id = ? AND role = ?");
        oldUpload.bind(1, userId).bind(2, roleName(role));
        if (oldUpload.step())
            result.oldPath = oldUpload.text(0);
    }
    db_.prepare("DELETE FROM faces WHERE user_id = ? AND role = ?")
        .bind(1, userId)
        .bind(2, roleName(role))
        .run();
    // Upsert on the (user_id, role) key: a second upload for the same role overwrites kind and
    // path and resets updated to now instead of adding a row.
    db_.prepare("INSERT INTO uploads (user_id, role, kind, path, updated) VALUES (?, ?, ?, ?, ?) "
                "ON CONFLICT (user_id, role) DO UPDATE SET kind = excluded.kind, "
                "path = excluded.path, updated = excluded.updated")
        .bind(1, userId)
        .bind(2, roleName(role))
        .bind(3, kindName(kind))
        .bind(4, path)
        .bind(5, now())
        .run();
    for (const auto& data : faces) {
        db_.prepare("INSERT INTO faces (user_id, role, data) VALUES (?, ?, ?)")
            .bind(1, userId)
            .bind(2, roleName(role))
            .bind(3, data)
            .run();
        // lastInsertId right after each insert gives that face's id.
        result.newFaceIds.push_back(db_.lastInsertId());
    }
    // beforeCommit sees the new ids while the rows are still uncommitted; if it returns an error,
    // this method returns that error without reaching commit().
    if (beforeCommit) {
        if (auto written = beforeCommit(result.newFaceIds); !written)
            return std::unexpected(written.error());
    }
    transaction.commit();
    // When the new path equals the old one, oldPath comes back empty, so it never names the file
    // the upload now points to.
    if (result.oldPath == path)
        result.oldPath.clear();
    return result;
}

// Sets updated to now for every role of the user, so takeExpired skips these uploads until its
// cutoff passes this moment.
void SqliteStore::touchUploads(std::int64_t userId) {
    std::lock_guard lock(mutex_);
    db_.prepare("UPDATE uploads SET updated = ? WHERE user_id = ?").bind(1, now()).bind(2, userId).run();
}

// Returns nullopt both when no row exists and when the stored kind text is unknown.
std::optional<Upload> SqliteStore::upload(std::int64_t userId, Role role) {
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

std::vector<std::int64_t> SqliteStore::faceIds(std::int64_t userId, Role role) {
    std::lock_guard lock(mutex_);
    std::vector<std::int64_t> ids;
    // Ids come back ascending, which with AUTOINCREMENT is also insertion order.
    auto query = db_.prepare("SELECT id FROM faces WHERE user_id = ? AND role = ? ORDER BY id");
    query.bind(1, userId).bind(2, roleName(role));
    while (query.step())
        ids.push_back(query.integer(0));
    return ids;
}

std::optional<StoredFace> SqliteStore::face(std::int64_t userId, Role role, std::int64_t faceId) {
    std::lock_guard lock(mutex_);
    // Matching user and role as well as id means a face id belonging to another user or role
    // yields nullopt.
    auto query = db_.prepare("SELECT data FROM faces WHERE id = ? AND user_id = ? AND role = ?");
    query.bind(1, faceId).bind(2, userId).bind(3, roleName(role));
    if (!query.step())
        return std::nullopt;
    return StoredFace{faceId, query.text(0)};
}

std::int64_t Store::createTask(const TaskRecord& task) {
    // Passes the largest int as the limit, so only a user with that many unfinished tasks would be
    // refused.
    return *createTaskIfRoom(task, std::numeric_limits<int>::max());
}

// Count and insert run under mutex_ and one transaction, so two calls for the same user cannot
// both pass the check. Example: maxUnfinished 3 with three queued or processing tasks → nullopt,
// nothing inserted.
std::optional<std::int64_t> SqliteStore::createTaskIfRoom(const TaskRecord& task,
                                                          int maxUnfinished) {
    std::lock_guard lock(mutex_);
    Transaction transaction(db_);
    if (unfinishedLocked(task.userId) >= maxUnfinished)
        return std::nullopt;
    db_.prepare("INSERT INTO tasks (user_id, type, status, source_path, source_face, target_path, "
                "target_face, realistic, enhancement, created) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
        .bind(1, task.userId)
        .bind(2, wireName(task.type))
        .bind(3, statusText({TaskState::queued, {}}))
        .bind(4, task.sourcePath)
        .bind(5, task.sourceFace)
        .bind(6, task.targetPath)
        .bind(7, task.targetFace)
        .bind(8, std::int64_t{task.realistic})
        .bind(9, std::int64_t{task.enhancement})
        .bind(10, now())
        .run();
    // Read before commit(), right after the insert, so it is the new task's id.
    const auto id = db_.lastInsertId();
    transaction.commit();
    return id;
}

std::optional<TaskRecord> SqliteStore::task(std::int64_t taskId) {
    std::lock_guard lock(mutex_);
    auto query = db_.prepare("SELECT user_id, type, status, progress, source_path, source_face, "
                             "target_path, target_face, realistic, enhancement, result_path, "
                             "attempts FROM tasks WHERE id = ?");
    query.bind(1, taskId);
    if (!query.step())
        return std::nullopt;
    const auto type = taskTypeFromWire(query.text(1));
    const auto state = stateFromText(query.text(2));
    // An unknown type or status text makes the task look absent.
    if (!type || !state)
        return std::nullopt;
    TaskRecord task;
    task.id = taskId;
    task.userId = query.integer(0);
    task.type = *type;
    task.status.state = *state;
    // progress is NULL until setProgress runs and is cleared by each status change; it is reported
    // only for processing tasks.
    if (*state == TaskState::processing && !query.isNull(3))
        task.status.percent = static_cast<int>(query.integer(3));
    task.sourcePath = query.text(4);
    task.sourceFace = query.text(5);
    task.targetPath = query.text(6);
    task.targetFace = query.text(7);
    task.realistic = query.integer(8) != 0;
    task.enhancement = query.integer(9) != 0;
    task.resultPath = query.text(10);
    task.attempts = static_cast<int>(query.integer(11));
    return task;
}

int SqliteStore::unfinishedTasks(std::int64_t userId) {
    std::lock_guard lock(mutex_);
    return unfinishedLocked(userId);
}

// Caller must already hold mutex_. Counts every task whose status is neither done nor error, so
// queued, processing and any other text all count against the limit.
int SqliteStore::unfinishedLocked(std::int64_t userId) {
    auto query = db_.prepare("SELECT COUNT(*) FROM tasks WHERE user_id = ? AND status NOT IN (?, ?)");
    query.bind(1, userId)
        .bind(2, statusText({TaskState::done, {}}))
        .bind(3, statusText({TaskState::error, {}}));
    // COUNT(*) always yields one row, so the result of step() is not checked.
    query.step();
    return static_cast<int>(query.integer(0));
}

// Marks the task processing, clears progress and raises attempts, then reads back the new count: a
// task with attempts 2 returns 3.
std::optional<int> SqliteStore::beginAttempt(std::int64_t taskId) {
    std::lock_guard lock(mutex_);
    db_.prepare("UPDATE tasks SET status = ?, progress = NULL, attempts = attempts + 1 WHERE id = ?")
        .bind(1, statusText({TaskState::processing, {}}))
        .bind(2, taskId)
        .run();
    // changes() is the row count of the UPDATE just run; zero means no task has this id.
    if (db_.changes() == 0)
        return std::nullopt;
    auto query = db_.prepare("SELECT attempts FROM tasks WHERE id = ?");
    query.bind(1, taskId);
    if (!query.step())
        return std::nullopt;
    return static_cast<int>(query.integer(0));
}

// Updates progress whatever the status; task() shows it only while processing.
void SqliteStore::setProgress(std::int64_t taskId, int percent) {
    std::lock_guard lock(mutex_);
    db_.prepare("UPDATE tasks SET progress = ? WHERE id = ?").bind(1, percent).bind(2, taskId).run();
}

// Writes the given state and result path and clears progress without checking the previous state.
void SqliteStore::finishTask(std::int64_t taskId, TaskState state, const std::string& resultPath) {
    std::lock_guard lock(mutex_);
    db_.prepare("UPDATE tasks SET status = ?, progress = NULL, result_path = ? WHERE id = ?")
        .bind(1, statusText({state, {}}))
        .bind(2, resultPath)
        .bind(3, taskId)
        .run();
}

// Puts a task back to queued and takes back the attempt beginAttempt counted, never below zero:
// attempts 1 becomes 0. Done and error tasks are left as they are.
void SqliteStore::returnToQueue(std::int64_t taskId) {
    std::lock_guard lock(mutex_);
    db_.prepare("UPDATE tasks SET status = ?, progress = NULL, attempts = MAX(0, attempts - 1) "
                "WHERE id = ? AND status NOT IN (?, ?)")
        .bind(1, statusText({TaskState::queued, {}}))
        .bind(2, taskId)
        .bind(3, statusText({TaskState::done, {}}))
        .bind(4, statusText({TaskState::error, {}}))
        .run();
}

// Sorts every unfinished task into failed or requeued in one transaction. With maxAttempts 3:
// processing with 3 attempts → error; processing with 2 → queued; already queued → stays queued
// and is listed in requeued; unparseable status → error.
RecoveredTasks SqliteStore::recoverUnfinished(int maxAttempts) {
    std::lock_guard lock(mutex_);
    RecoveredTasks recovered;
    Transaction transaction(db_);
    auto query = db_.prepare("SELECT id, user_id, status, attempts FROM tasks "
                             "WHERE status NOT IN (?, ?) ORDER BY id");
    query.bind(1, statusText({TaskState::done, {}})).bind(2, statusText({TaskState::error, {}}));
    while (query.step()) {
        const auto id = query.integer(0);
        const auto state = stateFromText(query.text(2));
        if (!state || (*state == TaskState::processing && query.integer(3) >= maxAttempts))
            recovered.failed.push_back(id);
        else
            recovered.requeued.push_back({id, query.integer(1)});
    }
    // Updates run only after the select loop has finished; failed tasks also lose any result path.
    for (auto id : recovered.failed)
        db_.prepare("UPDATE tasks SET status = ?, progress = NULL, result_path = '' WHERE id = ?")
            .bind(1, statusText({TaskState::error, {}}))
            .bind(2, id)
            .run();
    for (const auto& entry : recovered.requeued)
        db_.prepare("UPDATE tasks SET status = ?, progress = NULL WHERE id = ?")
            .bind(1, statusText({TaskState::queued, {}}))
            .bind(2, entry.taskId)
            .run();
    transaction.commit();
    return recovered;
}

// In one transaction, removes finished tasks created before cutoff and uploads not updated since,
// returning the files on disk those rows referred to.
ExpiredFiles SqliteStore::takeExpired(std::int64_t cutoff) {
    std::lock_guard lock(mutex_);
    ExpiredFiles expired;
    Transaction transaction(db_);
    {
        // Only done and error tasks expire; queued or processing ones stay however old they are.
        auto tasks = db_.prepare("SELECT target_path FROM tasks WHERE created < ? AND status IN (?, ?)");
        tasks.bind(1, cutoff)
            .bind(2, statusText({TaskState::done, {}}))
            .bind(3, statusText({TaskState::error, {}}));
        while (tasks.step()) {
            const auto target = tasks.text(0);
            // The task folder is the target path up to its last slash, e.g. media/k/42/target.mp4
            // → media/k/42; a path without a slash adds no folder, though its row is still
            // deleted.
            const auto slash = target.rfind('/');
            if (slash != std::string::npos)
                expired.taskFolders.push_back(target.substr(0, slash));
        }
    }
    db_.prepare("DELETE FROM tasks WHERE created < ? AND status IN (?, ?)")
        .bind(1, cutoff)
        .bind(2, statusText({TaskState::done, {}}))
        .bind(3, statusText({TaskState::error, {}}))
        .run();
    // Stale uploads are collected first, so the select is finished before deleting from the same
    // tables.
    struct Stale {
        std::int64_t userId;
        std::string role;
        std::string mediaKey;
    };
    std::vector<Stale> stale;
    {
        // The join leaves out uploads whose user row is missing; each stale upload's path is
        // reported as stored.
        auto uploads = db_.prepare("SELECT uploads.user_id, uploads.role, uploads.path, "
                                   "users.media_key FROM uploads JOIN users ON users.id = "
                                   "uploads.user_id WHERE uploads.updated < ?");
        uploads.bind(1, cutoff);
        while (uploads.step()) {
            stale.push_back({uploads.integer(0), uploads.text(1), uploads.text(3)});
            expired.uploads.push_back(uploads.text(2));
        }
    }
    for (const auto& upload : stale) {
        // Face ids are grouped under the owner's media key and read before those faces are
        // deleted.
        ExpiredFiles::Faces faces{upload.mediaKey, {}};
        auto ids = db_.prepare("SELECT id FROM faces WHERE user_id = ? AND role = ?");
        ids.bind(1, upload.userId).bind(2, upload.role);
        while (ids.step())
            faces.ids.push_back(ids.integer(0));
        expired.faces.push_back(std::move(faces));
        for (const char* sql : {"DELETE FROM faces WHERE user_id = ? AND role = ?",
                                "DELETE FROM uploads WHERE user_id = ? AND role = ?"})
            db_.prepare(sql).bind(1, upload.userId).bind(2, upload.role).run();
    }
    transaction.commit();
    return expired;
}

// Maps each media key to the uploads, face ids and task folders the database still refers to.
// operator[] in the users pass gives every key an entry, even one with no content.
KnownFiles SqliteStore::knownFiles() {
    std::lock_guard lock(mutex_);
    KnownFiles known;
    auto users = db_.prepare("SELECT media_key FROM users");
    while (users.step())
        known.byMediaKey[users.text(0)];
    auto uploads = db_.prepare(
        "SELECT users.media_key, uploads.path FROM uploads JOIN users ON users.id = uploads.user_id");
    while (uploads.step())
        known.byMediaKey[uploads.text(0)].uploads.insert(uploads.text(1));
    auto faces = db_.prepare(
        "SELECT users.media_key, faces.id FROM faces JOIN users ON users.id = faces.user_id");
    while (faces.step())
        known.byMediaKey[faces.text(0)].faces.insert(faces.integer(1));
    auto tasks = db_.prepare("SELECT users.media_key, tasks.target_path, tasks.status, "
                             "tasks.result_path FROM tasks JOIN users ON users.id = tasks.user_id");
    while (tasks.step()) {
        const auto target = tasks.text(1);
        const auto slash = target.rfind('/');
        // Tasks whose target path has no slash have no folder and are skipped.
        if (slash == std::string::npos)
            continue;
        const auto state = stateFromText(tasks.text(2));
        auto& files = known.byMediaKey[tasks.text(0)];
        const auto folder = target.substr(0, slash);
        // The folder maps to the result path only for done tasks, otherwise to an empty string; a
        // later row with the same folder overwrites an earlier one.
        files.tasks[folder] = state == TaskState::done ? tasks.text(3) : "";
        if (state == TaskState::queued || state == TaskState::processing)
            files.liveTasks.insert(folder);
    }
    return known;
}

// Removes the user's tasks, faces and uploads and sets a new media key in one transaction, keeping
// the users row and its token hash. Returns the ids of the removed tasks, collected before the
// delete.
std::vector<std::int64_t> SqliteStore::deleteContent(std::int64_t userId,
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

bool SqliteStore::allowRequest(std::string_view door, const std::string& address,
                               double perMinute, double burst) {
    // Goes to the in-memory buckets, keyed by door and address, without mutex_ or the database.
    return buckets_.take(door, address, perMinute, burst);
}

bool SqliteStore::runExclusively(std::string_view, const std::function<void()>& job) {
    // One process owns the file: nobody else can be running the job.
    job();
    return true;
}

// True when a trivial query returns a row through the shared connection.
bool SqliteStore::reachable() {
    std::lock_guard lock(mutex_);
    auto query = db_.prepare("SELECT 1");
    return query.step();
}

std::map<TaskState, std::int64_t> SqliteStore::taskCounts() {
    std::lock_guard lock(mutex_);
    std::map<TaskState, std::int64_t> counts;
    auto query = db_.prepare("SELECT status, COUNT(*) FROM tasks GROUP BY status");
    while (query.step())
        if (const auto state = stateFromText(query.text(0)))
            counts[*state] += query.integer(1);
    return counts;
}

} // namespace pellora::store
