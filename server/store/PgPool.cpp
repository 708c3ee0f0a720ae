/*
 * Wraps libpq: exec runs one statement and either returns a Result that owns the PGresult or
 * throws. It throws Unavailable for lost connections and server restarts, and runtime_error
 * otherwise. connect opens a single connection from the settings. Pool hands out a bounded number
 * of connections through Lease: it opens them lazily, reuses idle ones and backs off after failed
 * connects. A Lease gives its connection back on destruction; through failed, it first marks the
 * connection broken or rolls back an open transaction.
 */
#include "store/PgPool.h"

#include "store/Metrics.h"
#include "store/Store.h"

#include <charconv>
#include <stdexcept>

namespace pellora::store::pg {

namespace {

// After a failed connect the pause starts at 0.2 s and doubles up to 5 s.
constexpr std::chrono::milliseconds firstPause{200};
constexpr std::chrono::milliseconds longestPause{5000};

// Connection failures, and a server that is shutting down or starting up.
bool meansUnreachable(PGconn* conn, const std::string& sqlState) {
    // SQLSTATE class 08 covers connection exceptions. 57P01 to 57P03 cover the server shutting
    // down, crashing, or not yet accepting connections.
    return PQstatus(conn) == CONNECTION_BAD || sqlState.starts_with("08") ||
           sqlState == "57P01" || sqlState == "57P02" || sqlState == "57P03";
}

} // namespace

int Result::changed() const {
    const char* count = PQcmdTuples(result_.get());
    // PQcmdTuples gives an empty string for commands without a row count. from_chars then fails
    // and the result stays 0.
    int value = 0;
    std::from_chars(count, count + std::char_traits<char>::length(count), value);
    return value;
}

std::string Result::text(int row, int column) const {
    return std::string(PQgetvalue(result_.get(), row, column),
                       static_cast<size_t>(PQgetlength(result_.get(), row, column)));
}

std::int64_t Result::integer(int row, int column) const {
    // A SQL NULL reads as an empty string, so integer and real return 0 for it, as they do for any
    // text that is not a number.
    const auto value = text(row, column);
    std::int64_t number = 0;
    std::from_chars(value.data(), value.data() + value.size(), number);
    return number;
}

double Result::real(int row, int column) const {
    const auto value = text(row, column);
    double number = 0;
    std::from_chars(value.data(), value.data() + value.size(), number);
    return number;
}

Result Connection::exec(const std::string& sql, const std::vector<Param>& params) {
    std::vector<const char*> values;
    values.reserve(params.size());
    // An absent value becomes a null pointer, which libpq sends as SQL NULL. The pointers stay
    // valid because params outlives the call.
    for (const auto& param : params)
        values.push_back(param.value ? param.value->c_str() : nullptr);
    // Without parameters, the simple protocol: it takes several statements at once (migrations).
    PGresult* result = values.empty()
                           ? PQexec(conn_, sql.c_str())
                           : PQexecParams(conn_, sql.c_str(), static_cast<int>(values.size()),
                                          nullptr, values.data(), nullptr, nullptr, 0);
    // PQresultStatus reports a null result (out of memory) as a fatal error. Such a result falls
    // to the error path, which then takes its message from the connection.
    const auto status = PQresultStatus(result);
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
        return Result(result);
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const std::string sqlState = state ? state : "";
    std::string message = result ? PQresultErrorMessage(result) : PQerrorMessage(conn_);
    PQclear(result);
    while (!message.empty() && message.back() == '\n')
        message.pop_back();
    Metrics::shared().countDatabaseError();
    // The exception type matters to Pool::with: Unavailable marks the lease broken and lets the
    // work run once more on a fresh connection, while runtime_error is rethrown at once.
    if (meansUnreachable(conn_, sqlState))
        throw Unavailable("database unreachable: " + message);
    throw std::runtime_error("database: " + message);
}

std::expected<PGconn*, std::string> connect(const ConnectionSettings& settings) {
    std::vector<const char*> keys{"dbname", "connect_timeout", "application_name"};
    // The call below sets expand_dbname to 1, so libpq parses the URL passed as dbname into its
    // parts. The password travels as a keyword of its own. connect_timeout is 3 seconds.
    std::vector<const char*> values{settings.url.c_str(), "3", "pellora-server"};
    if (!settings.password.empty()) {
        keys.push_back("password");
        values.push_back(settings.password.c_str());
    }
    // libpq reads both arrays up to their null entries.
    keys.push_back(nullptr);
    values.push_back(nullptr);
    PGconn* conn = PQconnectdbParams(keys.data(), values.data(), 1);
    if (conn && PQstatus(conn) == CONNECTION_OK) {
        // Notices ("already exists, skipping") are no concern of the log.
        PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);
        return conn;
    }
    std::string message = conn ? PQerrorMessage(conn) : "out of memory";
    PQfinish(conn);
    while (!message.empty() && message.back() == '\n')
        message.pop_back();
    return std::unexpected(message);
}

// No connection is opened here: free_ starts at size, and checkOut opens connections as they are
// needed.
Pool::Pool(ConnectionSettings settings, int size)
    : settings_(std::move(settings))
    , free_(size) {}

Pool::~Pool() {
    // Only idle connections are closed here.
    for (auto* conn : idle_)
        PQfinish(conn);
}

PGconn* Pool::checkOut() {
    std::unique_lock lock(mutex_);
    // Blocks until a slot is free, so at most size connections are out at once.
    returned_.wait(lock, [&] { return free_ > 0; });
    while (!idle_.empty()) {
        PGconn* conn = idle_.back();
        idle_.pop_back();
        // An idle connection that went bad is closed and dropped, leaving its slot for a new
        // connection.
        if (PQstatus(conn) == CONNECTION_OK) {
            --free_;
            return conn;
        }
        PQfinish(conn);
    }
    const auto now = std::chrono::steady_clock::now();
    // Inside the backoff window, callers fail at once rather than waiting on a server that just
    // refused them.
    if (now < nextAttempt_) {
        Metrics::shared().countDatabaseError();
        throw Unavailable("database unreachable (waiting before the next attempt)");
    }
    // The slot is claimed before unlocking, so other threads cannot exceed size while this one
    // connects without the lock.
    --free_;
    lock.unlock();
    auto conn = connect(settings_);
    lock.lock();
    if (conn) {
        backoff_ = std::chrono::milliseconds(0);
        return *conn;
    }
    ++free_;
    // On each further failure the pause runs 200, 400, 800, 1600, 3200, then 5000 ms. A success
    // resets it to zero.
    backoff_ = std::min(longestPause, std::max(firstPause, backoff_ * 2));
    nextAttempt_ = std::chrono::steady_clock::now() + backoff_;
    // The slot was given back, so one thread waiting in checkOut may proceed.
    returned_.notify_one();
    Metrics::shared().countDatabaseError();
    throw Unavailable("database unreachable: " + conn.error());
}

void Pool::checkIn(PGconn* conn, bool broken) {
    {
        std::lock_guard lock(mutex_);
        ++free_;
        if (broken) {
            // A restart breaks every connection at once: open fresh ones rather than fail once
            // on each stale one.
            PQfinish(conn);
            for (auto* idle : idle_)
                PQfinish(idle);
            idle_.clear();
        } else {
            idle_.push_back(conn);
        }
    }
    // The notify comes after the lock is released, so the woken thread can take the lock at once.
    returned_.notify_one();
}

Pool::Lease::Lease(Pool& owner)
    : pool(owner)
    , conn(owner.checkOut()) {}

Pool::Lease::~Lease() {
    // A connection that went bad during use counts as broken even when failed was never called.
    pool.checkIn(conn, broken || PQstatus(conn) != CONNECTION_OK);
}

// Unavailable or a dead connection marks the lease broken. checkIn then closes every idle
// connection, and with may run the work once more. Any other error keeps the connection, but first
// rolls back whatever transaction the failed statement left open, including an aborted one.
void Pool::Lease::failed(const std::exception& e) {
    if (dynamic_cast<const Unavailable*>(&e) || PQstatus(conn) != CONNECTION_OK) {
        broken = true;
        return;
    }
    // A statement failed inside a transaction: end it before the connection is reused.
    if (PQtransactionStatus(conn) != PQTRANS_IDLE)
        PQclear(PQexec(conn, "ROLLBACK"));
}

} // namespace pellora::store::pg
