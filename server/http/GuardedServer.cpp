/*
 * Serves each httplib connection through its own loop. The socket is made non-blocking and any TLS
 * handshake must finish within the grace period. A PacedStream then feeds httplib's parser, with
 * read and write deadlines that grow with the bytes moved. A handler refuses a request through
 * closeAfterReply, which sets thread-local flags; the loop reads them after process_request
 * returns, drops the unread body and ends the connection. Both exits close the socket through
 * lingerAndClose.
 */
#include "http/GuardedServer.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <type_traits>

namespace pellora::http {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Set by closeAfterReply; httplib runs a request from routing to its reply on one thread.
thread_local bool lastReply = false;
// How much of a refused body to drop before closing. It is reset before every request, so one
// request's value never carries over to the next.
thread_local std::uint64_t bodyToDiscard = 0;

// Retries poll when a signal interrupts it. A negative timeout is clamped to zero, so poll returns
// at once instead of waiting with no limit. Both a timeout and an error give false.
bool waitFor(int fd, short events, milliseconds timeout) {
    pollfd entry{fd, events, 0};
    int ready = 0;
    do {
        ready = ::poll(&entry, 1, static_cast<int>(std::max<long long>(0, timeout.count())));
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

// Leaves ip and port unchanged when the lookup fails. For a family that is neither IPv4 nor IPv6,
// ip becomes empty and port is left as it was.
void addressOf(int fd, bool peer, std::string& ip, int& port) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    const int got = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length)
                         : ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    if (got != 0)
        return;
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        port = ntohs(v4.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        port = ntohs(v6.sin6_port);
    }
    ip = text;
}

// One connection's byte stream (plain or TLS over a non-blocking socket), with a deadline on
// every read and write that follows from the client's pace.
class PacedStream final : public httplib::Stream {
public:
    // Only a reference to the pace is kept, so the ClientPace must outlive the stream; Guarded
    // passes its own member.
    PacedStream(int fd, SSL* ssl, const ClientPace& pace, milliseconds ioTimeout)
        : fd_(fd)
        , ssl_(ssl)
        , pace_(pace)
        , ioTimeout_(ioTimeout) {}

    // Waits (up to `idle`) for the next request's first byte; false when none comes or the
    // server stops.
    template <typename StillServing> bool waitForRequest(milliseconds idle, StillServing serving) {
        // Bytes already in the buffer, or already decrypted and held inside OpenSSL, count as a
        // request arriving, because poll on the socket cannot see them.
        if (begin_ < end_ || (ssl_ && SSL_pending(ssl_) > 0))
            return true;
        const auto until = Clock::now() + idle;
        while (serving()) {
            const auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now());
            if (left.count() <= 0)
                return false;
            // Polls in slices of at most 100 ms, so a server stop is noticed within that time
            // instead of after the whole idle wait.
            if (waitFor(fd_, POLLIN, std::min(left, milliseconds(100))))
                return true;
        }
        return false;
    }

    // Restarts the clocks and header counters for a new request. begin_ and end_ are left alone
    // because the buffer may already hold this request's first bytes.
    void beginRequest() {
        readStart_ = Clock::now();
        bytesRead_ = 0;
        inHeaders_ = true;
        headerBytes_ = 0;
        lineBytes_ = 0;
        writing_ = false;
        bytesWritten_ = 0;
    }

    // Reads and drops up to `bytes` of a refused body.
    void discard(std::uint64_t bytes) {
        // Stops early and leaves the rest unread when fill fails, which happens on close, on error
        // or when the body's deadline has passed.
        while (bytes > 0) {
            if (begin_ == end_ && !fill())
                return;
            const auto n = std::min<std::uint64_t>(bytes, end_ - begin_);
            begin_ += n;
            bytes -= n;
        }
    }

    bool is_readable() const override {
        return begin_ < end_ || (ssl_ && SSL_pending(ssl_) > 0) || waitFor(fd_, POLLIN, ioTimeout_);
    }
    bool is_writable() const override { return waitFor(fd_, POLLOUT, ioTimeout_); }

    ssize_t read(char* ptr, size_t size) override {
        if (begin_ == end_ && !fill())
            return -1;
        size_t n = std::min(size, end_ - begin_);
        // Example: for "Host: x\r\n\r\n" the first newline ends a line of 7 counted bytes, so the
        // headers go on; the second follows 0 counted bytes and ends the block. Every byte,
        // carriage returns included, counts toward maxHeaderBytes, and going over it fails the
        // read.
        if (inHeaders_) {
            // httplib reads the header block a byte at a time; it ends at the first empty line.
            for (size_t i = 0; i < n && inHeaders_; ++i) {
                const char c = buffer_[begin_ + i];
                if (++headerBytes_ > pace_.maxHeaderBytes)
                    return -1;
                if (c == '\n') {
                    inHeaders_ = lineBytes_ > 0;
                    lineBytes_ = 0;
                } else if (c != '\r') {
                    ++lineBytes_;
                }
            }
        }
        // All n bytes are handed over even when the header block ended partway through them; the
        // bytes after the blank line are the start of the body.
        std::memcpy(ptr, buffer_ + begin_, n);
        begin_ += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (!writing_) {
            writing_ = true;
            writeStart_ = Clock::now();
        }
        // Example: with a 10 s grace and 8192 bytes a second, once 81920 bytes are written the
        // next write must finish within 20 s of the reply's first write. The deadline is fixed
        // when each call starts.
        const auto deadline = writeStart_ + pace_.grace + allowance(bytesWritten_);
        for (;;) {
            ssize_t n = 0;
            short wanted = POLLOUT;
            if (ssl_) {
                // Caps a single call at 1 GiB so the length fits SSL_write's int parameter.
                n = SSL_write(ssl_, ptr, static_cast<int>(std::min<size_t>(size, 1 << 30)));
                if (n <= 0 && !retryable(SSL_get_error(ssl_, static_cast<int>(n)), wanted))
                    return -1;
            } else {
                // MSG_NOSIGNAL stops a closed peer from raising SIGPIPE; the failed send then
                // returns -1 instead.
                n = ::send(fd_, ptr, size, MSG_NOSIGNAL);
                if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                    return -1;
            }
            if (n > 0) {
                bytesWritten_ += static_cast<size_t>(n);
                return n;
            }
            // When nothing was written, the loop waits for the event OpenSSL asked for, or for
            // writability, and then retries. It gives up once the deadline passes.
            if (!waitUntil(deadline, wanted))
                return -1;
        }
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        addressOf(fd_, true, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        addressOf(fd_, false, ip, port);
    }
    socket_t socket() const override { return fd_; }

private:
    // What a client moving at the minimum pace needs for `bytes`.
    Clock::duration allowance(size_t bytes) const {
        return std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(static_cast<double>(bytes) /
                                          static_cast<double>(pace_.minBytesPerSecond)));
    }

    // OpenSSL may need to read before it can write, or the reverse, so the event to poll for is
    // taken from the error instead of being fixed.
    static bool retryable(int sslError, short& wanted) {
        if (sslError == SSL_ERROR_WANT_READ) {
            wanted = POLLIN;
            return true;
        }
        if (sslError == SSL_ERROR_WANT_WRITE) {
            wanted = POLLOUT;
            return true;
        }
        return false;
    }

    bool waitUntil(Clock::time_point deadline, short events) const {
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        // Each poll is bounded by ioTimeout as well as by the deadline. A socket that stays quiet
        // for ioTimeout therefore fails the operation even if the deadline is still ahead.
        return waitFor(fd_, events, std::min(left, ioTimeout_));
    }

    bool fill() {
        // Headers get the grace alone; a body earns more time with every byte it delivers.
        const auto deadline =
            readStart_ + pace_.grace + (inHeaders_ ? Clock::duration{} : allowance(bytesRead_));
        for (;;) {
            ssize_t n = 0;
            short wanted = POLLIN;
            if (ssl_) {
                n = SSL_read(ssl_, buffer_, sizeof buffer_);
                if (n <= 0 && !retryable(SSL_get_error(ssl_, static_cast<int>(n)), wanted))
                    return false;
            } else {
                // A return of 0 means the peer closed its side, which ends the stream.
                n = ::recv(fd_, buffer_, sizeof buffer_, 0);
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                    return false;
            }
            if (n > 0) {
                // The buffer's contents are replaced. Callers only call fill once begin_ has
                // reached end_, so no unread bytes are lost.
                begin_ = 0;
                end_ = static_cast<size_t>(n);
                bytesRead_ += end_;
                return true;
            }
            if (!waitUntil(deadline, wanted))
                return false;
        }
    }

    int fd_;
    SSL* ssl_;
    const ClientPace& pace_;
    milliseconds ioTimeout_;

    // begin_ and end_ mark the unread part of this buffer.
    char buffer_[16 * 1024];
    size_t begin_ = 0;
    size_t end_ = 0;

    Clock::time_point readStart_ = Clock::now();
    size_t bytesRead_ = 0;
    bool inHeaders_ = true;
    size_t headerBytes_ = 0;
    size_t lineBytes_ = 0;
    bool writing_ = false;
    Clock::time_point writeStart_;
    size_t bytesWritten_ = 0;
};

// Retries SSL_accept and waits for the direction OpenSSL asks for. Any other error, or reaching
// the deadline, fails the handshake.
bool handshake(SSL* ssl, int fd, Clock::time_point deadline) {
    for (;;) {
        const int done = SSL_accept(ssl);
        if (done == 1)
            return true;
        const int error = SSL_get_error(ssl, done);
        short wanted = 0;
        if (error == SSL_ERROR_WANT_READ)
            wanted = POLLIN;
        else if (error == SSL_ERROR_WANT_WRITE)
            wanted = POLLOUT;
        else
            return false;
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || !waitFor(fd, wanted, left))
            return false;
    }
}

// After a refusal the client may still be sending: give it a moment to see the reply before the
// close turns into a reset.
void lingerAndClose(int fd, bool unreadBody) {
    ::shutdown(fd, SHUT_WR);
    // Drains at most 4 MiB within 500 ms and stops sooner if the peer closes or goes quiet. The
    // write side is already shut down, so the client sees the end of the reply.
    if (unreadBody) {
        char sink[16 * 1024];
        size_t drained = 0;
        const auto until = Clock::now() + milliseconds(500);
        while (drained < 4u * 1024 * 1024) {
            const auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now());
            if (left.count() <= 0 || !waitFor(fd, POLLIN, left))
                break;
            const auto n = ::recv(fd, sink, sizeof sink, 0);
            if (n <= 0)
                break;
            drained += static_cast<size_t>(n);
        }
    }
    ::close(fd);
}

// Overrides httplib's per-connection hook; Base is httplib::Server or httplib::SSLServer.
template <typename Base> class Guarded final : public Base {
public:
    template <typename... Args>
    explicit Guarded(const ClientPace& pace, Args&&... args)
        : Base(std::forward<Args>(args)...)
        , pace_(pace) {}

private:
    static constexpr bool tls = std::is_base_of_v<httplib::SSLServer, Base>;

    bool process_and_close_socket(socket_t sock) override {
        ::fcntl(sock, F_SETFL, ::fcntl(sock, F_GETFL) | O_NONBLOCK);
        // Built from httplib's read-timeout settings, this bounds each single poll rather than a
        // whole request.
        const milliseconds ioTimeout(this->read_timeout_sec_ * 1000 +
                                     this->read_timeout_usec_ / 1000);
        SSL* ssl = nullptr;
        if constexpr (tls) {
            ssl = SSL_new(this->ssl_context());
            // Every TLS setup failure frees the session, clears OpenSSL's error queue for this
            // thread and closes the socket without draining.
            if (!ssl || SSL_set_fd(ssl, sock) != 1 ||
                !handshake(ssl, sock, Clock::now() + pace_.grace)) {
                SSL_free(ssl);
                ERR_clear_error();
                lingerAndClose(sock, false);
                return false;
            }
        }
        PacedStream stream(sock, ssl, pace_, ioTimeout);
        // The loop stops serving once the listening socket is marked invalid, which is how a
        // server stop reaches open connections.
        const auto serving = [this] { return this->svr_sock_ != INVALID_SOCKET; };
        const milliseconds keepAlive(this->keep_alive_timeout_sec_ * 1000);
        bool ok = true;
        lastReply = false;
        // Serves at most keep_alive_max_count_ requests on one connection; when left is 1,
        // process_request is told this is the last one.
        for (size_t left = this->keep_alive_max_count_; left > 0 && serving(); --left) {
            if (!stream.waitForRequest(keepAlive, serving))
                break;
            stream.beginRequest();
            lastReply = false;
            bodyToDiscard = 0;
            bool closed = false;
            // In TLS mode each request is given the connection's SSL session.
            ok = this->process_request(stream, left == 1, closed, [ssl](httplib::Request& req) {
                if constexpr (tls)
                    req.ssl = ssl;
            });
            // The body is dropped only after a closeAfterReply refusal whose processing succeeded,
            // so the client can finish sending and read the reply.
            if (lastReply && ok && bodyToDiscard > 0)
                stream.discard(bodyToDiscard);
            if (!ok || closed || lastReply)
                break;
        }
        if (ssl) {
            SSL_shutdown(ssl);
            SSL_free(ssl);
            ERR_clear_error();
        }
        // Only a closeAfterReply refusal drains before closing. The flag is then cleared so this
        // thread's next connection starts clean.
        lingerAndClose(sock, lastReply);
        lastReply = false;
        return ok;
    }

    ClientPace pace_;
};

} // namespace

// Has to run on the thread that is serving the request, because it sets that thread's flags for
// the connection loop to read.
void closeAfterReply(httplib::Response& res, std::uint64_t discardBytes) {
    lastReply = true;
    bodyToDiscard = discardBytes;
    res.set_header("Connection", "close");
}

// An empty certificate selects plain HTTP. The TLS 1.2 minimum is set only when the server is
// valid, so callers must still check is_valid().
std::unique_ptr<httplib::Server> makeGuardedServer(const ClientPace& pace,
                                                   const std::string& tlsCert,
                                                   const std::string& tlsKey) {
    if (tlsCert.empty())
        return std::make_unique<Guarded<httplib::Server>>(pace);
    auto server =
        std::make_unique<Guarded<httplib::SSLServer>>(pace, tlsCert.c_str(), tlsKey.c_str());
    if (server->is_valid())
        SSL_CTX_set_min_proto_version(server->ssl_context(), TLS1_2_VERSION);
    return server;
}

} // namespace pellora::http
