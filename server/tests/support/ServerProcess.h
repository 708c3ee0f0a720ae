#pragma once

// Test support: runs the real pellora-server binary on a free loopback port with its own data
// directory.

#include "support/TestFiles.h"
#include "video/Subprocess.h"

#include <httplib.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pellora::testing {

class ServerProcess {
public:
    // Starts the server (PELLORA_SERVER_BIN) on 127.0.0.1 with a port of its choosing; empty on
    // failure (see the log beside the data directory).
    static std::unique_ptr<ServerProcess> start(const fs::path& dataDir,
                                                const std::vector<std::string>& extraArgs = {});

    // The service named by PELLORA_TEST_SERVICE_URL (http://HOST:PORT, such as a cluster behind
    // its balancer) when set, else a process started as start() does.
    static std::unique_ptr<ServerProcess> startOrAttach(const fs::path& dataDir);

    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;
    ~ServerProcess();

    int port() const { return port_; }
    pid_t pid() const { return process_ ? process_->pid() : -1; }
    const std::string& baseUrl() const { return baseUrl_; }

    httplib::Client client() const;

    // SIGTERM, then waits; the exit code (128 + the signal when a signal ended it).
    int stop();

    std::string log() const { return readBytes(logPath_); }
    // The line the server printed once it was listening.
    const std::string& banner() const { return banner_; }

private:
    explicit ServerProcess(fs::path dataDir);
    bool launch(const std::vector<std::string>& extraArgs);

    fs::path dataDir_;
    fs::path logPath_;
    std::optional<video::Subprocess> process_;
    int port_ = 0;
    int exitCode_ = -1;
    std::string baseUrl_;
    std::string banner_;
};

} // namespace pellora::testing
