/*
 * Thin wrappers over the SQLite C API. Database owns a connection, and prepare hands out
 * Statements that bind, step and read columns. Transaction brackets work between BEGIN IMMEDIATE
 * and COMMIT or ROLLBACK. Failures on the database become std::runtime_error carrying SQLite's own
 * message.
 */
#include "store/Database.h"

#include <stdexcept>
#include <utility>

namespace pellora::store {

namespace {

[[noreturn]] void fail(sqlite3* db, const char* what) {
    // sqlite3_errmsg reports the connection's latest error, so this must run before any other call
    // on that connection.
    throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

} // namespace

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_)
    , statement_(std::exchange(other.statement_, nullptr)) {}

Statement::~Statement() {
    sqlite3_finalize(statement_);
}

Statement& Statement::bind(int index, std::int64_t value) {
    if (sqlite3_bind_int64(statement_, index, value) != SQLITE_OK)
        fail(db_, "bind");
    return *this;
}

Statement& Statement::bind(int index, std::string_view value) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the view may end as soon as bind returns.
    if (sqlite3_bind_text(statement_, index, value.data(), static_cast<int>(value.size()),
                          SQLITE_TRANSIENT) != SQLITE_OK)
        fail(db_, "bind");
    return *this;
}

Statement& Statement::bindNull(int index) {
    if (sqlite3_bind_null(statement_, index) != SQLITE_OK)
        fail(db_, "bind");
    return *this;
}

bool Statement::step() {
    const int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    fail(db_, "step");
}

void Statement::run() {
    while (step()) {
    }
}

std::int64_t Statement::integer(int column) const {
    return sqlite3_column_int64(statement_, column);
}

std::string Statement::text(int column) const {
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    // The length comes from sqlite3_column_bytes, read after the text so that it matches it; a
    // NULL column yields an empty string.
    return bytes ? std::string(bytes, static_cast<size_t>(sqlite3_column_bytes(statement_, column)))
                 : std::string();
}

bool Statement::isNull(int column) const {
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

std::expected<Database, std::string> Database::open(const std::string& path) {
    sqlite3* db = nullptr;
    // NOMUTEX leaves out SQLite's per-connection locking, so a connection must never be used by
    // two threads at once without a guard.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        // SQLite may hand back a handle even when opening fails; it holds the message and must
        // still be closed.
        std::string message = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        return std::unexpected("cannot open " + path + ": " + message);
    }
    Database database(db);
    try {
        database.exec("PRAGMA journal_mode=WAL");
        database.exec("PRAGMA synchronous=NORMAL");
        database.exec("PRAGMA foreign_keys=ON");
        // Deleted rows are the user's data: overwrite them rather than leave them in free pages.
        database.exec("PRAGMA secure_delete=ON");
        // A write blocked by another connection retries for up to five seconds before failing as
        // busy.
        sqlite3_busy_timeout(db, 5000);
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
    return database;
}

Database::Database(Database&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)) {}

Database::~Database() {
    sqlite3_close_v2(db_);
}

void Database::exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw std::runtime_error(std::string("exec: ") + message);
    }
}

Statement Database::prepare(std::string_view sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &statement, nullptr) !=
        SQLITE_OK)
        fail(db_, "prepare");
    return Statement(db_, statement);
}

std::int64_t Database::lastInsertId() const {
    return sqlite3_last_insert_rowid(db_);
}

int Database::changes() const {
    return sqlite3_changes(db_);
}

Transaction::Transaction(Database& db)
    : db_(db) {
    // IMMEDIATE takes the write lock at once, so a conflict shows here rather than midway through
    // the work.
    db_.exec("BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
    // If COMMIT threw, done_ is still false and the transaction is rolled back here; errors are
    // swallowed because a destructor must not throw.
    if (!done_) {
        try {
            db_.exec("ROLLBACK");
        } catch (...) {
        }
    }
}

void Transaction::commit() {
    db_.exec("COMMIT");
    done_ = true;
}

} // namespace pellora::store
