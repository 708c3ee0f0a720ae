#pragma once

#include <libpq-fe.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pellora::store::pg {

// One statement parameter in text form; absent is SQL NULL.
struct Param {
    Param(std::string_view text)
        : value(std::string(text)) {}
    Param(const std::string& text)
        : value(text) {}
    Param(const char* text)
        : value(std::string(text)) {}
    Param(std::int64_t number)
        : value(std::to_string(number)) {}
    Param(int number)
        : value(std::to_string(number)) {}
    Param(double number)
        : value(std::to_string(number)) {}
    Param(bool flag)
        : value(flag ? "t" : "f") {}
    Param(std::nullopt_t) {}
    std::optional<std::string> value;
};

class Result {
public:
    explicit Result(PGresult* result)
        : result_(result, &PQclear) {}
    int rows() const { return PQntuples(result_.get()); }
    // Rows a command changed (UPDATE, DELETE, INSERT).
    int changed() const;
    bool isNull(int row, int column) const { return PQgetisnull(result_.get(), row, column) != 0; }
    std::string text(int row, int column) const;
    std::int64_t integer(int row, int column) const;
    double real(int row, int column) const;
    bool flag(int row, int column) const { return text(row, column) == "t"; }

private:
    std::unique_ptr<PGresult, decltype(&PQclear)> result_;
};

// A checked-out connection. Errors throw: Unavailable when the connection is gone or the server
// is shutting down or starting, std::runtime_error otherwise.
class Connection {
public:
    explicit Connection(PGconn* conn)
        : conn_(conn) {}
    Result exec(const std::string& sql, const std::vector<Param>& params = {});
    PGconn* raw() const { return conn_; }

private:
    PGconn* conn_;
};

// Keywords and values for PQconnectdbParams: the URL, and the password beside it (never in the
// URL, which may show in a process list or a log).
struct ConnectionSettings {
    std::string url;
    std::string password;
};

// Opens a connection; the error text on failure (password never included).
std::expected<PGconn*, std::string> connect(const ConnectionSettings& settings);

// A fixed number of connections shared by every thread. A connection found broken is opened
// again; while the server cannot be reached, new attempts wait out a growing pause (0.2 s up
// to 5 s) and every caller meanwhile fails at once with Unavailable instead of queueing.
class Pool {
public:
    Pool(ConnectionSettings settings, int size);
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;
    ~Pool();

    // Runs `work` on a connection. When the connection turns out broken (the server restarted
    // since it was last used), it is opened again and `work` runs once more: `work` is one
    // statement or one transaction, so a broken connection never committed half of it.
    template <typename Work>
    auto with(Work&& work) -> decltype(work(std::declval<Connection&>())) {
        for (int round = 0;; ++round) {
            Lease lease(*this);
            try {
                Connection connection(lease.conn);
                return work(connection);
            } catch (const std::exception& e) {
                lease.failed(e);
                if (round > 0 || !lease.broken)
                    throw;
            }
        }
    }

private:
    struct Lease {
        explicit Lease(Pool& pool);
        ~Lease();
        void failed(const std::exception& e);
        Pool& pool;
        PGconn* conn;
        bool broken = false;
    };
    PGconn* checkOut();
    void checkIn(PGconn* conn, bool broken);

    ConnectionSettings settings_;
    std::mutex mutex_;
    std::condition_variable returned_;
    std::vector<PGconn*> idle_;
    int free_; // connections not checked out, idle or not yet opened
    std::chrono::steady_clock::time_point nextAttempt_{};
    std::chrono::milliseconds backoff_{0};
};

} // namespace pellora::store::pg
