#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace pellora::video {

// Bounds on a child whose output we collect: a crafted input must not keep it busy or make it talk
// without end.
struct CaptureLimits {
    std::chrono::milliseconds timeout{0}; // zero: none
    size_t maxOutputBytes = 0;            // zero: none
};

// A child program started from an argument vector (never through a shell), with its standard input
// as a pipe we write to or its standard output as a pipe we read. Killed and reaped when dropped.
class Subprocess {
public:
    struct Options {
        bool pipeStdin = false;
        bool captureStdout = false;
        std::string stderrPath; // empty: discarded
        bool appendStderr = false;
    };

    static std::expected<Subprocess, std::string> spawn(const std::vector<std::string>& argv,
                                                        const Options& options);

    Subprocess(Subprocess&& other) noexcept;
    Subprocess& operator=(Subprocess&& other) noexcept;
    Subprocess(const Subprocess&) = delete;
    Subprocess& operator=(const Subprocess&) = delete;
    ~Subprocess();

    // Writes everything to the child's standard input; false once the child has gone away (no
    // SIGPIPE is raised).
    bool writeAll(const void* data, size_t size);
    void closeStdin();
    // Reads the child's standard output to its end.
    std::string readStdout();
    // Stops listening: a child that writes more gets a broken pipe and ends.
    void closeStdout();
    // Reads exactly `size` bytes of the child's standard output: false at its end (or a short
    // block), or when the deadline passes first.
    bool readExactly(void* data, size_t size,
                     std::optional<std::chrono::steady_clock::time_point> deadline = {});
    // Waits for the child: its exit status, or 128 + the signal that ended it.
    int wait();
    void kill();
    // Asks the child to stop (SIGTERM); wait() tells how it ended.
    void terminate();
    pid_t pid() const { return pid_; }

private:
    friend std::expected<std::string, std::string> runAndCapture(const std::vector<std::string>&,
                                                                 const CaptureLimits&);
    Subprocess() = default;
    void release();

    pid_t pid_ = -1;
    int stdinFd_ = -1;
    int stdoutFd_ = -1;
};

// Runs a program to its end and returns its standard output, or an error when it could not start,
// exited with a failure, or went past a limit (it is killed then).
std::expected<std::string, std::string> runAndCapture(const std::vector<std::string>& argv,
                                                      const CaptureLimits& limits = {});

} // namespace pellora::video
