/*
 * Starts a child program with posix_spawnp and owns its pid and the parent's ends of its stdin and
 * stdout pipes. A Subprocess comes only from spawn, moves but does not copy, and on release closes
 * its pipes, kills the child and reaps it. writeAll feeds stdin, while readStdout and readExactly
 * (with an optional deadline through waitReadable) drain stdout. wait turns the exit status into
 * one int. runAndCapture runs a program to completion under a timeout and an output cap and
 * returns what it printed.
 */
#include "video/Subprocess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace pellora::video {

namespace {

// Resetting to -1 makes a repeated close a no-op, which release and the move operations rely on.
void closeFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

using Deadline = std::optional<std::chrono::steady_clock::time_point>;

// Waits until `fd` can be read: false once the deadline has passed.
bool waitReadable(int fd, const Deadline& deadline) {
    for (;;) {
        int timeout = -1;
        if (deadline) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                *deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return false;
            }
            // The wait is capped at a minute and the loop recomputes what is left; rounding up
            // keeps poll from waking just before the deadline.
            timeout = static_cast<int>(std::min<long long>(left.count(), 60'000));
        }
        pollfd entry{fd, POLLIN, 0};
        const int ready = ::poll(&entry, 1, timeout);
        // A hang-up also counts as ready, so the following read sees end of file.
        if (ready > 0) {
            return true;
        }
        if (ready < 0 && errno != EINTR) {
            return true; // let the read report it
        }
    }
}

} // namespace

std::expected<Subprocess, std::string> Subprocess::spawn(const std::vector<std::string>& argv,
                                                         const Options& options) {
    if (argv.empty()) {
        return std::unexpected(std::string("No program to run"));
    }
    int inPipe[2] = {-1, -1};
    int outPipe[2] = {-1, -1};
    // O_CLOEXEC keeps the parent's pipe ends out of the child; dup2 onto fd 0 or 1 gives the child
    // a copy that stays open.
    if (options.pipeStdin && ::pipe2(inPipe, O_CLOEXEC) != 0) {
        return std::unexpected(std::string("pipe: ") + std::strerror(errno));
    }
    if (options.captureStdout && ::pipe2(outPipe, O_CLOEXEC) != 0) {
        closeFd(inPipe[0]);
        closeFd(inPipe[1]);
        return std::unexpected(std::string("pipe: ") + std::strerror(errno));
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.pipeStdin) {
        posix_spawn_file_actions_adddup2(&actions, inPipe[0], STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    if (options.captureStdout) {
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    const char* errPath = options.stderrPath.empty() ? "/dev/null" : options.stderrPath.c_str();
    // An empty stderrPath discards stderr; otherwise the file is created 0600, then appended to or
    // truncated.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath,
                                     O_WRONLY | O_CREAT | (options.appendStderr ? O_APPEND : O_TRUNC),
                                     0600);

    // The child starts with default signal handling whatever the service has set up.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<char*> args;
    for (const auto& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);

    Subprocess child;
    // posix_spawnp searches PATH for args[0] and returns an error number instead of setting errno.
    const int rc =
        ::posix_spawnp(&child.pid_, args[0], &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The parent drops the child's ends at once, so the read end sees end of file when the child
    // exits and the child sees a broken pipe when stdin closes.
    closeFd(inPipe[0]);
    closeFd(outPipe[1]);
    if (rc != 0) {
        // No child was started, so the destructor must not kill or wait.
        child.pid_ = -1;
        closeFd(inPipe[1]);
        closeFd(outPipe[0]);
        return std::unexpected("Cannot start " + argv[0] + ": " + std::strerror(rc));
    }
    child.stdinFd_ = inPipe[1];
    child.stdoutFd_ = outPipe[0];
    return child;
}

Subprocess::Subprocess(Subprocess&& other) noexcept
    : pid_(other.pid_)
    , stdinFd_(other.stdinFd_)
    , stdoutFd_(other.stdoutFd_) {
    // The moved-from object holds nothing, so only one owner releases the child.
    other.pid_ = -1;
    other.stdinFd_ = -1;
    other.stdoutFd_ = -1;
}

Subprocess& Subprocess::operator=(Subprocess&& other) noexcept {
    if (this != &other) {
        // Assigning over a live Subprocess kills and reaps its current child first.
        release();
        pid_ = other.pid_;
        stdinFd_ = other.stdinFd_;
        stdoutFd_ = other.stdoutFd_;
        other.pid_ = -1;
        other.stdinFd_ = -1;
        other.stdoutFd_ = -1;
    }
    return *this;
}

Subprocess::~Subprocess() {
    release();
}

void Subprocess::release() {
    closeFd(stdinFd_);
    closeFd(stdoutFd_);
    // SIGKILL then waitpid, so no child is left running or as a zombie.
    if (pid_ > 0) {
        kill();
        wait();
    }
}

bool Subprocess::writeAll(const void* data, size_t size) {
    if (stdinFd_ < 0) {
        return false;
    }
    // A child that exits early must show up as a failed write here, not as a SIGPIPE that ends the
    // whole service: block it on this thread and swallow the one our write raised.
    sigset_t pipeSet;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &pipeSet, &previous);
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE already pending before this write belongs to someone else and is left alone below.
    const bool wasPending = sigismember(&pending, SIGPIPE) == 1;

    const auto* bytes = static_cast<const char*>(data);
    bool ok = true;
    while (size > 0) {
        // Short writes are resumed from where they stopped.
        const ssize_t n = ::write(stdinFd_, bytes, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            ok = false;
            break;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    if (!ok && !wasPending) {
        const timespec zero{0, 0};
        // A zero timeout consumes the SIGPIPE this failed write left pending without blocking,
        // before the old mask could deliver it.
        while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return ok;
}

void Subprocess::closeStdin() {
    closeFd(stdinFd_);
}

std::string Subprocess::readStdout() {
    std::string out;
    if (stdoutFd_ < 0) {
        return out;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(stdoutFd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        out.append(buffer, static_cast<size_t>(n));
    }
    // The pipe is closed after end of file, so a second call returns an empty string.
    closeFd(stdoutFd_);
    return out;
}

void Subprocess::closeStdout() {
    closeFd(stdoutFd_);
}

bool Subprocess::readExactly(void* data, size_t size, Deadline deadline) {
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        // False on a passed deadline, end of file, a read error or a closed pipe; bytes already
        // read are consumed and lost to the caller.
        if (stdoutFd_ < 0 || !waitReadable(stdoutFd_, deadline)) {
            return false;
        }
        const ssize_t n = ::read(stdoutFd_, bytes, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

int Subprocess::wait() {
    if (pid_ <= 0) {
        return -1;
    }
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0) {
        if (errno != EINTR) {
            pid_ = -1;
            return -1;
        }
    }
    // pid_ is cleared on success and on failure alike, so a later wait, kill or terminate does
    // nothing.
    pid_ = -1;
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    // A child ended by a signal reports 128 plus its number, e.g. 137 after SIGKILL.
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

void Subprocess::kill() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
    }
}

void Subprocess::terminate() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
    }
}

std::expected<std::string, std::string> runAndCapture(const std::vector<std::string>& argv,
                                                      const CaptureLimits& limits) {
    // No stdin, and stderr is discarded because stderrPath is empty.
    auto child =
        Subprocess::spawn(argv, {.pipeStdin = false, .captureStdout = true, .stderrPath = {}});
    if (!child) {
        return std::unexpected(child.error());
    }
    // A timeout of zero or less means no deadline.
    const Deadline deadline =
        limits.timeout.count() > 0
            ? Deadline(std::chrono::steady_clock::now() + limits.timeout)
            : std::nullopt;
    std::string out;
    char buffer[16384];
    for (;;) {
        if (!waitReadable(child->stdoutFd_, deadline)) {
            child->kill();
            child->wait();
            return std::unexpected(argv[0] + " took too long");
        }
        const ssize_t n = ::read(child->stdoutFd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        out.append(buffer, static_cast<size_t>(n));
        // The cap is checked after appending, so output may pass it by up to one buffer before the
        // child is killed; zero means no cap.
        if (limits.maxOutputBytes > 0 && out.size() > limits.maxOutputBytes) {
            child->kill();
            child->wait();
            return std::unexpected(argv[0] + " said too much");
        }
    }
    closeFd(child->stdoutFd_);
    // A child that closed its output may still linger: it gets the rest of the time, no more.
    const auto running = [&] {
        // WNOWAIT only peeks, so the child stays reapable by wait; si_pid stays 0 while it has not
        // exited, and a waitid error ends the polling.
        siginfo_t info{};
        return ::waitid(P_PID, static_cast<id_t>(child->pid_), &info,
                        WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == 0;
    };
    // Without a deadline the loop is skipped and wait below blocks until the child exits.
    while (deadline && running()) {
        if (std::chrono::steady_clock::now() >= *deadline) {
            child->kill();
            child->wait();
            return std::unexpected(argv[0] + " took too long");
        }
        const timespec pause{0, 5'000'000};
        ::nanosleep(&pause, nullptr);
    }
    // Any nonzero status fails, including -1 when waitpid itself failed.
    const int status = child->wait();
    if (status != 0) {
        return std::unexpected(argv[0] + " failed with status " + std::to_string(status));
    }
    return out;
}

} // namespace pellora::video
