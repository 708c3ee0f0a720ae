/*
 * Keeps the service's accounts, uploads, detected faces, swap tasks, rate-limit buckets and usage
 * events in PostgreSQL, shared by many API and worker nodes at once. open builds the connection
 * pool and runs migrate before handing the store out, so every other method can assume the current
 * schema. Each method borrows a pooled connection through pool_.with. Writes to one user's content
 * take that user's row lock through lockUser inside a transaction and check paths with underKey,
 * so deletion, uploads, swaps and expiry of one user run one after another. Tasks go from Queued
 * to Processing through claimNext with a lease that renew extends, and leave it through
 * finishClaimed, releaseClaimed or reapExpired. The changes that make a task claimable notify
 * tasksChannel, which waitForTasks hears on its own listener connection kept in listener_.
 */
#include "store/PostgresStore.h"

#include <poll.h>

#include <algorithm>
#include <cstdio>

#include <exception>
#include <thread>

namespace pellora::store {

namespace {

using pg::Connection;

// Advisory locks of this service live under one first key, so they meet no other application's.
constexpr int lockSpace = 0x5045;
// Second key of the advisory lock that migrate holds while it brings the schema up to date;
// runExclusively takes its locks under the same first key, with hashtext of a job name as the
// second key.
constexpr int migrationLock = 1;
// Channel that task creation, requeueing and lease reaping notify on; waitForTasks issues its
// LISTEN with this same name written out as a literal, so the two must change together.
constexpr const char* tasksChannel = "pellora_tasks";

// Each entry is one version of the schema, applied once and in order. Never edit an entry that
// has shipped: add a new one.
constexpr const char* migrations[] = {
    // 1: accounts, uploads, faces, tasks with their leases.
    R"sql(
CREATE TABLE users (
    id BIGSERIAL PRIMARY KEY,
    token_hash TEXT NOT NULL UNIQUE,
    media_key TEXT NOT NULL UNIQUE,
    created BIGINT NOT NULL
);
CREATE TABLE uploads (
    user_id BIGINT NOT NULL REFERENCES users(id),
    role TEXT NOT NULL,
    kind TEXT NOT NULL,
    path TEXT NOT NULL,
    updated BIGINT NOT NULL,
    PRIMARY KEY (user_id, role)
);
CREATE TABLE faces (
    id BIGSERIAL PRIMARY KEY,
    user_id BIGINT NOT NULL REFERENCES users(id),
    role TEXT NOT NULL,
    data TEXT NOT NULL
);
CREATE INDEX faces_by_user ON faces(user_id, role);
CREATE TABLE tasks (
    id BIGSERIAL PRIMARY KEY,
    user_id BIGINT NOT NULL REFERENCES users(id),
    type TEXT NOT NULL,
    status TEXT NOT NULL,
    source_path TEXT NOT NULL,
    source_face TEXT NOT NULL,
    target_path TEXT NOT NULL,
    target_face TEXT NOT NULL,
    realistic BOOLEAN NOT NULL,
    enhancement BOOLEAN NOT NULL,
    result_path TEXT NOT NULL DEFAULT '',
    created BIGINT NOT NULL,
    attempts INTEGER NOT NULL DEFAULT 0,
    progress INTEGER,
    worker TEXT,
    lease_until TIMESTAMPTZ,
    queued_at TIMESTAMPTZ NOT NULL DEFAULT clock_timestamp(),
    claimed_at TIMESTAMPTZ
);
CREATE INDEX tasks_by_user ON tasks(user_id);
CREATE INDEX tasks_unfinished ON tasks(status, id) WHERE status IN ('Queued', 'Processing');
)sql",
    // 2: token buckets of the doors that need no account, shared by every API node.
    R"sql(
CREATE TABLE rate_buckets (
    door TEXT NOT NULL,
    address TEXT NOT NULL,
    tokens DOUBLE PRECISION NOT NULL,
    updated TIMESTAMPTZ NOT NULL,
    PRIMARY KEY (door, address)
);
)sql",
    // 3: usage events.
    R"sql(
CREATE TABLE analytics_events (
    id BIGSERIAL PRIMARY KEY,
    received BIGINT NOT NULL,
    name TEXT NOT NULL,
    event TEXT NOT NULL
);
)sql",
};

// Status texts stored in tasks.status; the SQL below also spells 'Queued' and 'Processing' as
// literals, and the tasks_unfinished partial index is defined on them, so these strings must match
// those literals exactly.
const std::string queued = "Queued";
const std::string processing = "Processing";

// Maps the kind column back to MediaKind; any other text yields nullopt, which upload() turns into
// no upload at all.
std::optional<MediaKind> kindFromName(const std::string& name) {
    if (name == "image")
        return MediaKind::image;
    if (name == "video")
        return MediaKind::video;
    return std::nullopt;
}

std::string folderOf(const std::string& path) {
    // Cuts at the last slash: "users/k/t/in.jpg" gives "users/k/t", while a path with no slash
    // gives an empty string, which takeExpired and knownFiles skip.
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Runs `work` between BEGIN and COMMIT; a throw rolls back (the pool ends the transaction).
template <typename Work>
auto transaction(Connection& c, Work&& work) {
    // With a void work only COMMIT follows; otherwise work's result is held and returned only
    // after COMMIT has run.
    c.exec("BEGIN");
    if constexpr (std::is_void_v<decltype(work())>) {
        work();
        c.exec("COMMIT");
    } else {
        auto result = work();
        c.exec("COMMIT");
        return result;
    }
}

// Serialises everything one user's content goes through (uploads, swaps, deletion, expiry)
// across every node, for the rest of the transaction. Returns the user's media key.
std::string lockUser(Connection& c, std::int64_t userId) {
    // FOR NO KEY UPDATE blocks other lockers of the same row until this transaction ends, but not
    // inserts whose foreign key points at it. Callers must be inside BEGIN, since in autocommit
    // the lock would end with the statement. An unknown id gives no row and an empty key, which
    // underKey rejects.
    const auto row = c.exec("SELECT media_key FROM users WHERE id = $1 FOR NO KEY UPDATE", {userId});
    return row.rows() > 0 ? row.text(0, 0) : std::string();
}

// A file written under the media key the user had before their content was deleted (on another
// node, in between) must not be recorded: its folder is gone.
bool underKey(const std::string& path, const std::string& mediaKey) {
    // The trailing slash keeps key "ab" from matching "users/abc/x.jpg"; an empty key, as lockUser
    // returns for a missing user, never matches.
    return !mediaKey.empty() && path.starts_with("users/" + mediaKey + "/");
}

} // namespace

int PostgresStore::schemaVersion() {
    // The number of migrations entries is the schema version this build knows, 3 here; version v
    // runs migrations[v - 1].
    return static_cast<int>(std::size(migrations));
}

std::expected<std::unique_ptr<PostgresStore>, std::string>
PostgresStore::open(const pg::ConnectionSettings& settings, int connections) {
    // Migration runs before the store is returned, so a caller never sees a store on an older
    // schema; a reported error and a thrown exception both become the unexpected string, and the
    // built store is dropped.
    auto store = std::make_unique<PostgresStore>(settings, connections);
    try {
        if (auto migrated = store->migrate(); !migrated)
            return std::unexpected(migrated.error());
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
    return store;
}

// settings_ is kept as well as handed to the pool, because waitForTasks opens its listener
// connection from it outside the pool. The pool gets at least two connections, whatever smaller
// count is asked for.
PostgresStore::PostgresStore(pg::ConnectionSettings settings, int connections)
    : settings_(std::move(settings))
    , pool_(settings_, std::max(2, connections)) {}

PostgresStore::~PostgresStore() {
    // The listener connection belongs to the store, not to the pool, so it is closed here by hand.
    PQfinish(listener_);
}

std::expected<void, std::string> PostgresStore::migrate() {
    return pool_.with([&](Connection& c) -> std::expected<void, std::string> {
        // Held for the session: a node that starts while another migrates waits, then finds
        // the work done. Closing the connection (a crash) releases it.
        c.exec("SELECT pg_advisory_lock($1, $2)", {lockSpace, migrationLock});
        // outcome starts as success; a database schema newer than this build turns it into an
        // error, which also stops the loop below before anything is applied.
        std::expected<void, std::string> outcome;
        try {
            c.exec("CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, "
                   "applied TIMESTAMPTZ NOT NULL DEFAULT now())");
            // COALESCE gives 0 for an empty table, so a fresh database runs every migration; with
            // current at 1, versions 2 and 3 are applied in order.
            const int current = static_cast<int>(
                c.exec("SELECT COALESCE(MAX(version), 0) FROM schema_migrations").integer(0, 0));
            if (current > schemaVersion()) {
                outcome = std::unexpected("the database's schema (version " +
                                          std::to_string(current) + ") is newer than this "
                                          "build's (version " + std::to_string(schemaVersion()) +
                                          ")");
            }
            for (int version = current + 1; outcome && version <= schemaVersion(); ++version) {
                // Each version's DDL and its schema_migrations row commit together, so a failure
                // leaves that version unrecorded and it is retried whole on the next start, while
                // earlier versions stay committed.
                transaction(c, [&] {
                    c.exec(migrations[version - 1]);
                    c.exec("INSERT INTO schema_migrations (version) VALUES ($1)", {version});
                });
                std::fprintf(stderr, "database schema migrated to version %d\n", version);
            }
        } catch (...) {
            // A throw may leave a migration transaction open. Plain libpq calls are used here
            // because they return codes rather than throw, so the cleanup cannot replace the first
            // exception. Unlocking every advisory lock frees the migration lock before the
            // connection goes back to the pool.
            if (PQtransactionStatus(c.raw()) != PQTRANS_IDLE)
                PQclear(PQexec(c.raw(), "ROLLBACK"));
            PQclear(PQexec(c.raw(), "SELECT pg_advisory_unlock_all()"));
            throw;
        }
        // Released explicitly on the normal path: the pooled connection lives on, and a
        // session-level lock would otherwise stay held by it.
        c.exec("SELECT pg_advisory_unlock($1, $2)", {lockSpace, migrationLock});
        return outcome;
    });
}

User PostgresStore::createUser(const std::string& tokenHash, const std::string& mediaKey) {
    return pool_.with([&](Connection& c) {
        // token_hash and media_key are both UNIQUE, so a repeated value makes the insert fail
        // instead of creating a second user; the returned User carries the key that was passed in.
        const auto row = c.exec("INSERT INTO users (token_hash, media_key, created) "
                                "VALUES ($1, $2, $3) RETURNING id",
                                {tokenHash, mediaKey, now()});
        return User{row.integer(0, 0), mediaKey};
    });
}

std::optional<User> PostgresStore::userByTokenHash(const std::string& tokenHash) {
    return pool_.with([&](Connection& c) -> std::optional<User> {
        const auto row = c.exec("SELECT id, media_key FROM users WHERE token_hash = $1", {tokenHash});
        if (row.rows() == 0)
            return std::nullopt;
        return User{row.integer(0, 0), row.text(0, 1)};
    });
}

std::optional<User> PostgresStore::user(std::int64_t userId) {
    return pool_.with([&](Connection& c) -> std::optional<User> {
        // Read without a lock, so deleteContent may change the key right after.
        const auto row = c.exec("SELECT media_key FROM users WHERE id = $1", {userId});
        if (row.rows() == 0)
            return std::nullopt;
        return User{userId, row.text(0, 0)};
    });
}

std::expected<ReplacedUpload, std::string>
PostgresStore::replaceUpload(std::int64_t userId, Role role, MediaKind kind,
                             const std::string& path, const std::vector<std::string>& faces,
                             const FaceWriter& beforeCommit) {
    // Converted once, outside the lambda, since several statements of the transaction bind it.
    const std::string roleText(roleName(role));
    return pool_.with([&](Connection& c) -> std::expected<ReplacedUpload, std::string> {
        ReplacedUpload result;
        // The transaction is written out by hand rather than through transaction(), because the
        // key check and beforeCommit must roll back and return an error instead of throwing.
        c.exec("BEGIN");
        if (!underKey(path, lockUser(c, userId))) {
            c.exec("ROLLBACK");
            return std::unexpected(std::string("the user's content was deleted meanwhile"));
        }
        // Old faces are removed first and their ids collected into oldFaceIds for the caller.
        const auto old = c.exec("DELETE FROM faces WHERE user_id = $1 AND role = $2 RETURNING id",
                                {userId, roleText});
        for (int i = 0; i < old.rows(); ++i)
            result.oldFaceIds.push_back(old.integer(i, 0));
        const auto oldUpload = c.exec("SELECT path FROM uploads WHERE user_id = $1 AND role = $2",
                                      {userId, roleText});
        if (oldUpload.rows() > 0)
            result.oldPath = oldUpload.text(0, 0);
        // One upload per user and role: the primary key turns this into an upsert that replaces
        // kind, path and time in place.
        c.exec("INSERT INTO uploads (user_id, role, kind, path, updated) VALUES ($1, $2, $3, $4, "
               "$5) ON CONFLICT (user_id, role) DO UPDATE SET kind = excluded.kind, "
               "path = excluded.path, updated = excluded.updated",
               {userId, roleText, kindName(kind), path, now()});
        for (const auto& data : faces) {
            const auto row = c.exec(
                "INSERT INTO faces (user_id, role, data) VALUES ($1, $2, $3) RETURNING id",
                {userId, roleText, data});
            result.newFaceIds.push_back(row.integer(0, 0));
        }
        // beforeCommit receives the new face ids while their rows are still uncommitted; if it
        // reports failure, the rollback restores the old upload and faces, so the database never
        // records faces whose data was not written.
        if (beforeCommit) {
            if (auto written = beforeCommit(result.newFaceIds); !written) {
                c.exec("ROLLBACK");
                return std::unexpected(written.error());
            }
        }
        c.exec("COMMIT");
        // Uploading again to the same path would otherwise hand the new file back as the old one;
        // clearing oldPath keeps it from being treated as replaced.
        if (result.oldPath == path)
            result.oldPath.clear();
        // DELETE ... RETURNING has no guaranteed order, so the ids are sorted to match the
        // ascending order faceIds returns.
        std::sort(result.oldFaceIds.begin(), result.oldFaceIds.end());
        return result;
    });
}

void PostgresStore::touchUploads(std::int64_t userId) {
    pool_.with([&](Connection& c) {
        // Refreshing updated on every upload of the user moves them past the cutoff that
        // takeExpired compares against.
        c.exec("UPDATE uploads SET updated = $1 WHERE user_id = $2", {now(), userId});
    });
}

std::optional<Upload> PostgresStore::upload(std::int64_t userId, Role role) {
    return pool_.with([&](Connection& c) -> std::optional<Upload> {
        const auto row = c.exec("SELECT kind, path FROM uploads WHERE user_id = $1 AND role = $2",
                                {userId, roleName(role)});
        if (row.rows() == 0)
            return std::nullopt;
        // A stored kind this build does not know is reported as no upload.
        const auto kind = kindFromName(row.text(0, 0));
        if (!kind)
            return std::nullopt;
        return Upload{*kind, row.text(0, 1)};
    });
}

std::vector<std::int64_t> PostgresStore::faceIds(std::int64_t userId, Role role) {
    return pool_.with([&](Connection& c) {
        const auto rows = c.exec("SELECT id FROM faces WHERE user_id = $1 AND role = $2 ORDER BY id",
                                 {userId, roleName(role)});
        std::vector<std::int64_t> ids;
        for (int i = 0; i < rows.rows(); ++i)
            ids.push_back(rows.integer(i, 0));
        return ids;
    });
}

std::optional<StoredFace> PostgresStore::face(std::int64_t userId, Role role, std::int64_t faceId) {
    return pool_.with([&](Connection& c) -> std::optional<StoredFace> {
        // User and role are matched as well as the id, so an id that belongs to another user or
        // role yields nullopt.
        const auto row = c.exec("SELECT data FROM faces WHERE id = $1 AND user_id = $2 AND role = $3",
                                {faceId, userId, roleName(role)});
        if (row.rows() == 0)
            return std::nullopt;
        return StoredFace{faceId, row.text(0, 0)};
    });
}

std::optional<std::int64_t> PostgresStore::createTaskIfRoom(const TaskRecord& task,
                                                            int maxUnfinished) {
    return pool_.with([&](Connection& c) -> std::optional<std::int64_t> {
        // A hand-written transaction, because the cap check returns nullopt after ROLLBACK while a
        // deleted user throws.
        c.exec("BEGIN");
        // Two API nodes taking the same user's swaps at once count one after the other.
        if (!underKey(task.targetPath, lockUser(c, task.userId))) {
            c.exec("ROLLBACK");
            throw std::runtime_error("the user's content was deleted while a swap was started");
        }
        const auto count = c.exec("SELECT COUNT(*) FROM tasks WHERE user_id = $1 AND status IN "
                                  "('Queued', 'Processing')",
                                  {task.userId});
        // Counts this user's Queued and Processing tasks: with maxUnfinished 2 and two such tasks
        // the insert is refused, and a cap of 0 refuses every request.
        if (count.integer(0, 0) >= maxUnfinished) {
            c.exec("ROLLBACK");
            return std::nullopt;
        }
        const auto row = c.exec(
            "INSERT INTO tasks (user_id, type, status, source_path, source_face, target_path, "
            "target_face, realistic, enhancement, created) "
            "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10) RETURNING id",
            {task.userId, wireName(task.type), queued, task.sourcePath, task.sourceFace,
             task.targetPath, task.targetFace, task.realistic, task.enhancement, now()});
        // Delivered to the listening workers at commit.
        c.exec("SELECT pg_notify($1, '')", {tasksChannel});
        c.exec("COMMIT");
        return row.integer(0, 0);
    });
}

std::optional<TaskRecord> PostgresStore::task(std::int64_t taskId) {
    return pool_.with([&](Connection& c) -> std::optional<TaskRecord> {
        const auto row = c.exec(
            "SELECT user_id, type, status, progress, source_path, source_face, target_path, "
            "target_face, realistic, enhancement, result_path, attempts FROM tasks WHERE id = $1",
            {taskId});
        if (row.rows() == 0)
            return std::nullopt;
        const auto type = taskTypeFromWire(row.text(0, 1));
        // A row whose type or status text this build cannot parse is reported as missing.
        const auto state = stateFromText(row.text(0, 2));
        if (!type || !state)
            return std::nullopt;
        TaskRecord record;
        record.id = taskId;
        record.userId = row.integer(0, 0);
        record.type = *type;
        record.status.state = *state;
        // percent is set only while processing and only once a progress value was stored;
        // claimNext and beginAttempt reset progress to NULL.
        if (*state == TaskState::processing && !row.isNull(0, 3))
            record.status.percent = static_cast<int>(row.integer(0, 3));
        record.sourcePath = row.text(0, 4);
        record.sourceFace = row.text(0, 5);
        record.targetPath = row.text(0, 6);
        record.targetFace = row.text(0, 7);
        record.realistic = row.flag(0, 8);
        record.enhancement = row.flag(0, 9);
        record.resultPath = row.text(0, 10);
        record.attempts = static_cast<int>(row.integer(0, 11));
        return record;
    });
}

int PostgresStore::unfinishedTasks(std::int64_t userId) {
    return pool_.with([&](Connection& c) {
        // No user lock is taken, so the count can be stale by the time the caller acts;
        // createTaskIfRoom repeats the check under the lock.
        return static_cast<int>(c.exec("SELECT COUNT(*) FROM tasks WHERE user_id = $1 AND status "
                                       "IN ('Queued', 'Processing')",
                                       {userId})
                                    .integer(0, 0));
    });
}

std::optional<int> PostgresStore::beginAttempt(std::int64_t taskId) {
    return pool_.with([&](Connection& c) -> std::optional<int> {
        // No status condition: any existing task is set to Processing and its attempt count
        // raised; the new count is returned, and a missing task gives nullopt.
        const auto row = c.exec("UPDATE tasks SET status = $1, progress = NULL, attempts = "
                                "attempts + 1 WHERE id = $2 RETURNING attempts",
                                {processing, taskId});
        if (row.rows() == 0)
            return std::nullopt;
        return static_cast<int>(row.integer(0, 0));
    });
}

void PostgresStore::setProgress(std::int64_t taskId, int percent) {
    pool_.with([&](Connection& c) {
        // Writes whatever the task's status or holder; a missing task changes nothing.
        c.exec("UPDATE tasks SET progress = $1 WHERE id = $2", {percent, taskId});
    });
}

void PostgresStore::finishTask(std::int64_t taskId, TaskState state, const std::string& resultPath) {
    pool_.with([&](Connection& c) {
        // Clears holder and lease whatever the task's state, unlike finishClaimed, which acts only
        // for the worker that still holds the claim.
        c.exec("UPDATE tasks SET status = $1, progress = NULL, result_path = $2, worker = NULL, "
               "lease_until = NULL WHERE id = $3",
               {statusText({state, {}}), resultPath, taskId});
    });
}

void PostgresStore::returnToQueue(std::int64_t taskId) {
    pool_.with([&](Connection& c) {
        // Only unfinished tasks move back. The decrement, floored at 0, undoes the claim's
        // increment, and queued_at is reset so claimNext measures the new wait.
        c.exec("UPDATE tasks SET status = $1, progress = NULL, attempts = GREATEST(0, attempts - "
               "1), worker = NULL, lease_until = NULL, queued_at = clock_timestamp() "
               "WHERE id = $2 AND status IN ('Queued', 'Processing')",
               {queued, taskId});
        // Sent even when the UPDATE matched no row; in autocommit it goes out as soon as this
        // statement commits.
        c.exec("SELECT pg_notify($1, '')", {tasksChannel});
    });
}

RecoveredTasks PostgresStore::recoverUnfinished(int maxAttempts) {
    // Other processes may be running tasks right now: only a lease that ran out says a run died.
    RecoveredTasks recovered;
    // Only failed is filled: tasks whose lease ran out at maxAttempts become Error, while the
    // others go back to Queued inside reapExpired.
    recovered.failed = reapExpired(maxAttempts);
    return recovered;
}

ExpiredFiles PostgresStore::takeExpired(std::int64_t cutoff) {
    ExpiredFiles expired;
    pool_.with([&](Connection& c) {
        // Only finished tasks expire, judged by their created time; each one's folder is taken
        // from its target path, and a path with no slash adds nothing.
        const auto tasks = c.exec("DELETE FROM tasks WHERE created < $1 AND status IN ('Done', "
                                  "'Error') RETURNING target_path",
                                  {cutoff});
        for (int i = 0; i < tasks.rows(); ++i)
            if (auto folder = folderOf(tasks.text(i, 0)); !folder.empty())
                expired.taskFolders.push_back(std::move(folder));
        // Full buckets are the same as none.
        c.exec("DELETE FROM rate_buckets WHERE updated < clock_timestamp() - interval '1 hour'");
    });
    // Listed in a separate call and without a lock; each candidate is then removed in its own
    // short transaction, so no user stays locked for the whole sweep.
    const auto stale = pool_.with([&](Connection& c) {
        return c.exec("SELECT uploads.user_id, uploads.role FROM uploads WHERE updated < $1",
                      {cutoff});
    });
    for (int i = 0; i < stale.rows(); ++i) {
        const auto userId = stale.integer(i, 0);
        const auto role = stale.text(i, 1);
        pool_.with([&](Connection& c) {
            transaction(c, [&] {
                // The user lock orders this deletion against replaceUpload and deleteContent
                // running on any node.
                lockUser(c, userId);
                // Used again or replaced since it was listed: it stays.
                const auto upload = c.exec(
                    "DELETE FROM uploads USING users WHERE uploads.user_id = $1 AND uploads.role "
                    "= $2 AND uploads.updated < $3 AND users.id = uploads.user_id "
                    "RETURNING uploads.path, users.media_key",
                    {userId, role, cutoff});
                if (upload.rows() == 0)
                    return;
                expired.uploads.push_back(upload.text(0, 0));
                // The face ids are grouped under the media key read in the same statement that
                // removed the upload.
                ExpiredFiles::Faces faces{upload.text(0, 1), {}};
                const auto ids = c.exec(
                    "DELETE FROM faces WHERE user_id = $1 AND role = $2 RETURNING id",
                    {userId, role});
                for (int j = 0; j < ids.rows(); ++j)
                    faces.ids.push_back(ids.integer(j, 0));
                expired.faces.push_back(std::move(faces));
            });
        });
    }
    return expired;
}

KnownFiles PostgresStore::knownFiles() {
    return pool_.with([&](Connection& c) {
        KnownFiles known;
        // One snapshot for all four reads.
        c.exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
        const auto users = c.exec("SELECT media_key FROM users");
        for (int i = 0; i < users.rows(); ++i)
            known.byMediaKey[users.text(i, 0)];
        const auto uploads = c.exec("SELECT users.media_key, uploads.path FROM uploads JOIN users "
                                    "ON users.id = uploads.user_id");
        for (int i = 0; i < uploads.rows(); ++i)
            known.byMediaKey[uploads.text(i, 0)].uploads.insert(uploads.text(i, 1));
        const auto faces = c.exec(
            "SELECT users.media_key, faces.id FROM faces JOIN users ON users.id = faces.user_id");
        for (int i = 0; i < faces.rows(); ++i)
            known.byMediaKey[faces.text(i, 0)].faces.insert(faces.integer(i, 1));
        const auto tasks = c.exec("SELECT users.media_key, tasks.target_path, tasks.status, "
                                  "tasks.result_path FROM tasks JOIN users ON users.id = "
                                  "tasks.user_id");
        for (int i = 0; i < tasks.rows(); ++i) {
            const auto folder = folderOf(tasks.text(i, 1));
            if (folder.empty())
                continue;
            const auto state = stateFromText(tasks.text(i, 2));
            auto& files = known.byMediaKey[tasks.text(i, 0)];
            // Each task folder maps to its result path when Done and to an empty string otherwise;
            // Queued and Processing folders are also listed as live.
            files.tasks[folder] = state == TaskState::done ? tasks.text(i, 3) : "";
            if (state == TaskState::queued || state == TaskState::processing)
                files.liveTasks.insert(folder);
        }
        // Ending the read-only transaction returns the connection to the pool with no open
        // snapshot.
        c.exec("COMMIT");
        return known;
    });
}

std::vector<std::int64_t> PostgresStore::deleteContent(std::int64_t userId,
                                                       const std::string& newMediaKey) {
    return pool_.with([&](Connection& c) {
        return transaction(c, [&] {
            // Under the user's row lock, tasks, faces and uploads go in one transaction with the
            // key change, so a concurrent replaceUpload or createTaskIfRoom either finishes first
            // or finds its path no longer under the new key and fails.
            lockUser(c, userId);
            std::vector<std::int64_t> ids;
            const auto tasks = c.exec("DELETE FROM tasks WHERE user_id = $1 RETURNING id", {userId});
            for (int i = 0; i < tasks.rows(); ++i)
                ids.push_back(tasks.integer(i, 0));
            c.exec("DELETE FROM faces WHERE user_id = $1", {userId});
            c.exec("DELETE FROM uploads WHERE user_id = $1", {userId});
            c.exec("UPDATE users SET media_key = $1 WHERE id = $2", {newMediaKey, userId});
            // Only deleted task ids are returned; face and upload rows go without a report.
            return ids;
        });
    });
}

bool PostgresStore::allowRequest(std::string_view door, const std::string& address,
                                 double perMinute, double burst) {
    // A burst below 1 is raised to 1, so a request for a door and address with no bucket yet is
    // always granted.
    burst = std::max(1.0, burst);
    return pool_.with([&](Connection& c) {
        // One statement: the refill, the check and the take, atomic on the bucket's row.
        const auto row = c.exec(
            "INSERT INTO rate_buckets AS b (door, address, tokens, updated) "
            "VALUES ($1, $2, $3::float8 - 1, clock_timestamp()) "
            "ON CONFLICT (door, address) DO UPDATE SET "
            "tokens = LEAST($3::float8, b.tokens + EXTRACT(EPOCH FROM clock_timestamp() - "
            "b.updated) * $4::float8) - 1, updated = clock_timestamp() "
            "WHERE LEAST($3::float8, b.tokens + EXTRACT(EPOCH FROM clock_timestamp() - b.updated) "
            "* $4::float8) >= 1 RETURNING tokens",
            {std::string(door), address, burst, perMinute / 60.0});
        // A new bucket starts full and spends one token; an existing one refills at perMinute/60
        // per elapsed second, up to burst. When fewer than 1 token would result, the WHERE skips
        // the update, tokens and updated stay as they were, and no row returns. With burst 5 and
        // 30 per minute, 0.2 tokens plus 2 seconds gives 1.2: allowed, leaving 0.2.
        return row.rows() > 0;
    });
}

bool PostgresStore::runExclusively(std::string_view name, const std::function<void()>& job) {
    std::exception_ptr failure;
    const bool ran = pool_.with([&](Connection& c) {
        // pg_try_advisory_lock does not wait: while any session holds the lock for this name, the
        // job is skipped and false returned.
        const auto got = c.exec("SELECT pg_try_advisory_lock($1, hashtext($2))",
                                {lockSpace, std::string(name)});
        if (!got.flag(0, 0))
            return false;
        // The exception is kept rather than let through so the unlock below still runs on this
        // connection; it is rethrown once the connection is back in the pool.
        try {
            job();
        } catch (...) {
            failure = std::current_exception();
        }
        c.exec("SELECT pg_advisory_unlock($1, hashtext($2))", {lockSpace, std::string(name)});
        return true;
    });
    if (failure)
        std::rethrow_exception(failure);
    return ran;
}

bool PostgresStore::reachable() {
    try {
        // Any std::exception thrown while reaching or querying the database counts as unreachable.
        return pool_.with([](Connection& c) { return c.exec("SELECT 1").rows() == 1; });
    } catch (const std::exception&) {
        return false;
    }
}

std::map<TaskState, std::int64_t> PostgresStore::taskCounts() {
    return pool_.with([](Connection& c) {
        std::map<TaskState, std::int64_t> counts;
        const auto rows = c.exec("SELECT status, COUNT(*) FROM tasks GROUP BY status");
        for (int i = 0; i < rows.rows(); ++i)
            if (const auto state = stateFromText(rows.text(i, 0)))
                counts[*state] += rows.integer(i, 1);
        return counts;
    });
}

std::optional<Claim> PostgresStore::claimNext(const std::string& worker,
                                              std::chrono::seconds lease) {
    return pool_.with([&](Connection& c) -> std::optional<Claim> {
        // Workers on every node run this at once: SKIP LOCKED lets each take a different row
        // instead of queueing behind the first.
        const auto row = c.exec(
            "UPDATE tasks SET status = 'Processing', progress = NULL, attempts = attempts + 1, "
            "worker = $1, lease_until = clock_timestamp() + make_interval(secs => $2), "
            "claimed_at = clock_timestamp() "
            "WHERE id = (SELECT t.id FROM tasks t LEFT JOIN (SELECT user_id, COUNT(*) AS n FROM "
            "tasks WHERE status = 'Processing' GROUP BY user_id) r ON r.user_id = t.user_id "
            "WHERE t.status = 'Queued' ORDER BY COALESCE(r.n, 0), t.id LIMIT 1 "
            "FOR UPDATE OF t SKIP LOCKED) "
            "RETURNING id, user_id, attempts, EXTRACT(EPOCH FROM claimed_at - queued_at)",
            {worker, static_cast<std::int64_t>(lease.count())});
        // The inner query picks the queued task whose user has the fewest tasks Processing, lowest
        // id first: if user A has one running and B none, B's oldest queued task goes first. A row
        // carries id, user, the raised attempt count and the seconds from queued_at to claimed_at;
        // no free queued task gives nullopt.
        if (row.rows() == 0)
            return std::nullopt;
        return Claim{row.integer(0, 0), row.integer(0, 1), static_cast<int>(row.integer(0, 2)),
                     row.real(0, 3)};
    });
}

std::vector<std::int64_t> PostgresStore::renew(const std::string& worker,
                                               const std::vector<std::int64_t>& taskIds,
                                               std::chrono::seconds lease) {
    if (taskIds.empty())
        return {};
    // The ids become a Postgres array literal such as {3,7,9}, bound as one text parameter and
    // cast to bigint[].
    std::string ids = "{";
    for (size_t i = 0; i < taskIds.size(); ++i)
        ids += (i ? "," : "") + std::to_string(taskIds[i]);
    ids += "}";
    return pool_.with([&](Connection& c) {
        const auto rows = c.exec("UPDATE tasks SET lease_until = clock_timestamp() + "
                                 "make_interval(secs => $1) WHERE id = ANY($2::bigint[]) AND "
                                 "worker = $3 AND status = 'Processing' RETURNING id",
                                 {static_cast<std::int64_t>(lease.count()), ids, worker});
        // Only tasks still Processing under this worker are extended; an id missing from the
        // result was finished, released or reaped, and this worker no longer holds it.
        std::vector<std::int64_t> held;
        for (int i = 0; i < rows.rows(); ++i)
            held.push_back(rows.integer(i, 0));
        return held;
    });
}

bool PostgresStore::finishClaimed(std::int64_t taskId, const std::string& worker, TaskState state,
                                  const std::string& resultPath) {
    return pool_.with([&](Connection& c) {
        // True only when exactly one row changed, that is when this worker still held the task;
        // after its lease was reaped or another worker claimed it, nothing is written and false is
        // returned.
        return c.exec("UPDATE tasks SET status = $1, progress = NULL, result_path = $2, worker = "
                      "NULL, lease_until = NULL WHERE id = $3 AND worker = $4 AND status = "
                      "'Processing'",
                      {statusText({state, {}}), resultPath, taskId, worker})
                   .changed() == 1;
    });
}

void PostgresStore::releaseClaimed(std::int64_t taskId, const std::string& worker) {
    pool_.with([&](Connection& c) {
        // The notify runs inside the transaction, so it goes out at commit, once the task is
        // visible as Queued; it is sent even if the worker no longer held the task.
        transaction(c, [&] {
            c.exec("UPDATE tasks SET status = 'Queued', progress = NULL, attempts = GREATEST(0, "
                   "attempts - 1), worker = NULL, lease_until = NULL, queued_at = "
                   "clock_timestamp() WHERE id = $1 AND worker = $2 AND status = 'Processing'",
                   {taskId, worker});
            c.exec("SELECT pg_notify($1, '')", {tasksChannel});
        });
    });
}

std::vector<std::int64_t> PostgresStore::reapExpired(int maxAttempts) {
    return pool_.with([&](Connection& c) {
        return transaction(c, [&] {
            const auto rows = c.exec(
                "UPDATE tasks SET status = CASE WHEN attempts >= $1 THEN 'Error' ELSE 'Queued' "
                "END, progress = NULL, worker = NULL, lease_until = NULL, queued_at = "
                "clock_timestamp() WHERE status = 'Processing' AND lease_until < "
                "clock_timestamp() RETURNING id, status",
                {maxAttempts});
            std::vector<std::int64_t> failed;
            bool requeued = false;
            for (int i = 0; i < rows.rows(); ++i) {
                if (rows.text(i, 1) == "Error")
                    failed.push_back(rows.integer(i, 0));
                else
                    requeued = true;
            }
            // Workers are woken only when some task became claimable again.
            if (requeued)
                c.exec("SELECT pg_notify($1, '')", {tasksChannel});
            return failed;
        });
    });
}

bool PostgresStore::waitForTasks(std::chrono::milliseconds timeout) {
    const auto now = std::chrono::steady_clock::now();
    // A missing or broken listener is dropped and replaced at most once every two seconds; until
    // one exists, each call sleeps for the timeout or 2 seconds, whichever is shorter, and reports
    // nothing.
    if (!listener_ || PQstatus(listener_) != CONNECTION_OK) {
        PQfinish(listener_);
        listener_ = nullptr;
        if (now >= nextListen_) {
            auto conn = pg::connect(settings_);
            if (conn) {
                // The channel name is written out here and must match tasksChannel.
                PGresult* listened = PQexec(*conn, "LISTEN pellora_tasks");
                const bool ok = PQresultStatus(listened) == PGRES_COMMAND_OK;
                PQclear(listened);
                if (ok) {
                    // listener_ now owns the connection; the destructor closes it.
                    listener_ = *conn;
                    // Tasks announced while nobody listened are found by the caller's next look.
                    return true;
                }
                PQfinish(*conn);
            }
            nextListen_ = now + std::chrono::seconds(2);
        }
        std::this_thread::sleep_for(std::min(timeout, std::chrono::milliseconds(2000)));
        return false;
    }
    // Waits up to timeout for the socket to become readable; whether anything arrived is read back
    // through libpq below.
    pollfd fd{PQsocket(listener_), POLLIN, 0};
    ::poll(&fd, 1, static_cast<int>(timeout.count()));
    // A read failure closes the listener and returns true, so the caller looks for work at once
    // and the next call reconnects.
    if (PQconsumeInput(listener_) == 0) {
        PQfinish(listener_);
        listener_ = nullptr;
        return true;
    }
    bool announced = false;
    // Drains every pending notification, so several announcements since the last call count as one
    // wake-up.
    while (PGnotify* notify = PQnotifies(listener_)) {
        announced = true;
        PQfreemem(notify);
    }
    return announced;
}

void PostgresStore::add(const std::vector<AnalyticsEvent>& events) {
    pool_.with([&](Connection& c) {
        transaction(c, [&] {
            // One received time for the whole batch, and all rows in one transaction, so if an
            // insert throws none of the batch is stored.
            const auto received = now();
            for (const auto& event : events)
                c.exec("INSERT INTO analytics_events (received, name, event) VALUES ($1, $2, $3)",
                       {received, event.name, event.json});
        });
    });
}

} // namespace pellora::store
