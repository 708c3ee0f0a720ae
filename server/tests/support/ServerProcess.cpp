/*
 * Runs the server binary as a child process on a loopback port the system picks, or attaches to a
 * running service named in the environment, and hands out HTTP clients aimed at it. launch builds
 * the command line and spawns the child. It captures standard output and appends standard error to
 * a log file beside the data directory. It then reads the first output line to learn the bound
 * address and port. stop terminates and waits once and caches the exit code, so the destructor and
 * repeated calls return that code. Attached instances have no child, so stopping them does
 * nothing.
 */
#include "support/ServerProcess.h"

#include <chrono>
#include <cstdlib>

namespace pellora::testing {

ServerProcess::ServerProcess(fs::path dataDir)
    : dataDir_(std::move(dataDir))
    , logPath_(dataDir_.parent_path() / (dataDir_.filename().string() + "-server.log")) {}

ServerProcess::~ServerProcess() {
    stop();
}

std::unique_ptr<ServerProcess> ServerProcess::start(const fs::path& dataDir,
                                                    const std::vector<std::string>& extraArgs) {
    auto process = std::unique_ptr<ServerProcess>(new ServerProcess(dataDir));
    if (!process->launch(extraArgs))
        return nullptr;
    return process;
}

std::unique_ptr<ServerProcess> ServerProcess::startOrAttach(const fs::path& dataDir) {
    const char* url = std::getenv("PELLORA_TEST_SERVICE_URL");
    if (!url || !*url)
        return start(dataDir);
    auto attached = std::unique_ptr<ServerProcess>(new ServerProcess(dataDir));
    attached->baseUrl_ = url;
    attached->port_ = std::stoi(attached->baseUrl_.substr(attached->baseUrl_.rfind(':') + 1));
    return attached;
}

httplib::Client ServerProcess::client() const {
    // Always loopback with the stored port; reads may take up to 120 s and writes up to 60 s.
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(120, 0);
    client.set_write_timeout(60, 0);
    return client;
}

int ServerProcess::stop() {
    // With no child (attached, never launched or already stopped) this returns the cached code, -1
    // if nothing was ever stopped.
    if (!process_)
        return exitCode_;
    process_->terminate();
    exitCode_ = process_->wait();
    process_.reset();
    return exitCode_;
}

bool ServerProcess::launch(const std::vector<std::string>& extraArgs) {
    const char* binary = std::getenv("PELLORA_SERVER_BIN");
    // Without PELLORA_SERVER_BIN nothing is spawned, and start returns null.
    if (!binary)
        return false;
    // Port 0 makes the system choose a free port, which the banner then reports.
    std::vector<std::string> args{binary, "--listen", "127.0.0.1:0", "--data-dir",
                                  dataDir_.string()};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    auto spawned = video::Subprocess::spawn(
        args, {.captureStdout = true, .stderrPath = logPath_.string(), .appendStderr = true});
    if (!spawned)
        return false;
    process_.emplace(std::move(*spawned));

    // The server prints its address once it is bound; connections made from then on wait in the
    // listen backlog. Its standard output stays open, unread, like the terminal it expects.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::string line;
    // Reads one byte at a time up to the newline; end of output or the 60 s deadline ends the loop
    // with whatever was read.
    for (char c = 0; process_->readExactly(&c, 1, deadline) && c != '\n';)
        line.push_back(c);
    banner_ = line;
    const std::string marker = "listening on ";
    const auto at = line.find(marker);
    if (at == std::string::npos)
        return false;
    baseUrl_ = line.substr(at + marker.size());
    baseUrl_ = baseUrl_.substr(0, baseUrl_.find(' '));
    port_ = std::stoi(baseUrl_.substr(baseUrl_.rfind(':') + 1));
    // A banner whose port parses as 0 counts as a failed start.
    return port_ > 0;
}

} // namespace pellora::testing
