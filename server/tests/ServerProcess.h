/*
 * Gives tests a running service to talk to, either a server binary spawned as a child process or
 * an already running service named by an environment variable. ServerProcess::start spawns the
 * binary on an OS-chosen loopback port and reads the first line of its stdout to learn the address
 * it bound; stop(), also called by the destructor, sends SIGTERM and reaps the child.
 * ServiceClient wraps the process's httplib client with the app's requests and, after useToken,
 * sends the token header on every request. facePaths, baseName and errorText pull values out of
 * replies, and TempDir gives each test a data directory deleted along with it.
 */
#pragma once

// Test support: runs the real pellora-server binary on a free loopback port with its own data
// directory, and speaks to it with httplib.

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// The POSIX environment block, passed to posix_spawn so that the server inherits the test's
// environment variables.
extern char** environ;

namespace pellora::testing {

namespace fs = std::filesystem;

// When PELLORA_TEST_PHOTOS is unset, the relative folder "test-photos" is used, resolved against
// the current working directory.
inline fs::path testPhoto(const std::string& name) {
    const char* dir = std::getenv("PELLORA_TEST_PHOTOS");
    return fs::path(dir ? dir : "test-photos") / name;
}

// Reads the whole file in binary mode so bytes pass unchanged; a missing or unreadable file yields
// an empty string.
inline std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A fresh directory under the system's temporary folder, removed with the object.
class TempDir {
public:
    TempDir() {
        std::random_device random;
        // The name joins a random number with the process id so that parallel test processes and
        // repeated objects get distinct folders.
        path_ = fs::temp_directory_path() /
                ("pellora-test-" + std::to_string(random()) + "-" + std::to_string(::getpid()));
        fs::create_directories(path_);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    // Errors are collected in ec and ignored, so a failed removal never throws out of the
    // destructor.
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

class ServerProcess {
public:
    // Starts the server on 127.0.0.1 with a port of its choosing; empty on failure (see log()).
    static std::unique_ptr<ServerProcess> start(const fs::path& dataDir,
                                                const std::vector<std::string>& extraArgs = {}) {
        // The constructor is private, so std::make_unique cannot reach it and the pointer is built
        // directly; a failed launch destroys the object, whose destructor stops any child already
        // spawned.
        auto process = std::unique_ptr<ServerProcess>(new ServerProcess(dataDir));
        if (!process->launch(extraArgs))
            return nullptr;
        return process;
    }

    // The service named by PELLORA_TEST_SERVICE_URL (http://HOST:PORT, such as a cluster behind
    // its balancer) when set, else a process started as start() does.
    static std::unique_ptr<ServerProcess> startOrAttach(const fs::path& dataDir) {
        const char* url = std::getenv("PELLORA_TEST_SERVICE_URL");
        if (!url || !*url)
            return start(dataDir);
        auto attached = std::unique_ptr<ServerProcess>(new ServerProcess(dataDir));
        attached->baseUrl_ = url;
        attached->port_ = std::stoi(attached->baseUrl_.substr(attached->baseUrl_.rfind(':') + 1));
        return attached;
    }

    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;
    ~ServerProcess() { stop(); }

    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    const std::string& baseUrl() const { return baseUrl_; }

    httplib::Client client() const {
        httplib::Client client("127.0.0.1", port_);
        client.set_read_timeout(120, 0);
        client.set_write_timeout(60, 0);
        return client;
    }

    // SIGTERM, then waits; returns the exit code (or -1 if it died of a signal).
    int stop() {
        // Already stopped or never started: returns the code kept from the first stop, or -1, so
        // the destructor's call after an explicit stop() sends no second signal.
        if (pid_ <= 0)
            return exitCode_;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        // Closes the parent's read end of the server's stdout pipe.
        if (stdout_ >= 0)
            ::close(stdout_);
        stdout_ = -1;
        // A normal exit(3) gives 3; death by a signal such as SIGKILL gives -1.
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return exitCode_;
    }

    std::string log() const { return readBytes(logPath_); }
    // The line the server printed once it was listening.
    const std::string& banner() const { return banner_; }

private:
    explicit ServerProcess(fs::path dataDir)
        : dataDir_(std::move(dataDir))
        , logPath_(dataDir_.parent_path() / (dataDir_.filename().string() + "-server.log")) {}

    bool launch(const std::vector<std::string>& extraArgs) {
        // Without this variable no process is started and start() returns null.
        const char* binary = std::getenv("PELLORA_SERVER_BIN");
        if (!binary)
            return false;
        // Port 0 lets the kernel choose a free port; the real one is read back from the banner
        // line below.
        std::vector<std::string> args{binary, "--listen", "127.0.0.1:0", "--data-dir",
                                      dataDir_.string()};
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        std::vector<char*> argv;
        // The pointers point into args, which lives until posix_spawn has copied them.
        for (auto& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);

        int pipeEnds[2];
        if (::pipe(pipeEnds) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // In the child, stdout becomes the pipe's write end, the unused read end is closed, and
        // stderr is appended to the log file, created with mode 0600 if absent.
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, logPath_.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0600);
        const int spawned = posix_spawn(&pid_, binary, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeEnds[1]);
        stdout_ = pipeEnds[0];
        if (spawned != 0) {
            pid_ = -1;
            return false;
        }
        // The server prints its address once it is bound; connections made from then on wait
        // in the listen backlog.
        std::string line;
        for (;;) {
            pollfd fd{stdout_, POLLIN, 0};
            // Each byte waits at most 60 seconds; a timeout or poll error fails the launch.
            if (::poll(&fd, 1, 60000) <= 0)
                return false;
            char c = 0;
            // One byte at a time so that nothing past the newline is taken from the pipe;
            // end-of-file, meaning the server exited, fails the launch.
            if (::read(stdout_, &c, 1) != 1)
                return false;
            if (c == '\n')
                break;
            line.push_back(c);
        }
        banner_ = line;
        const std::string marker = "listening on ";
        const auto at = line.find(marker);
        if (at == std::string::npos)
            return false;
        baseUrl_ = line.substr(at + marker.size());
        baseUrl_ = baseUrl_.substr(0, baseUrl_.find(' '));
        port_ = std::stoi(baseUrl_.substr(baseUrl_.rfind(':') + 1));
        // A parsed port of 0 counts as failure.
        return port_ > 0;
    }

    fs::path dataDir_;
    fs::path logPath_;
    pid_t pid_ = -1;
    int stdout_ = -1;
    int port_ = 0;
    int exitCode_ = -1;
    std::string baseUrl_;
    std::string banner_;
};

// The calls the app makes, spelled once.
class ServiceClient {
public:
    explicit ServiceClient(const ServerProcess& server)
        : client_(server.client()) {}

    // Gives an empty string when there is no reply or the status is not 200; a 200 reply without a
    // "text" field makes at() throw.
    std::string signUp() {
        auto res = client_.Post("/sign_up_mobile");
        if (!res || res->status != 200)
            return {};
        return nlohmann::json::parse(res->body).at("text").get<std::string>();
    }

    // Replaces all default headers, so every later request from this client carries this token.
    void useToken(const std::string& token) { client_.set_default_headers({{"token", token}}); }

    httplib::Result upload(const std::string& endpoint, const std::string& partName,
                           const std::string& fileName, const std::string& bytes,
                           const std::string& contentType = "application/octet-stream") {
        // A single multipart part with the given field name, file name and content type.
        httplib::MultipartFormDataItems items{{partName, bytes, fileName, contentType}};
        return client_.Post(endpoint.c_str(), items);
    }

    httplib::Result startSwap(const std::string& sourceNum, const std::string& targetNum,
                              const std::string& type = "ImageToImage",
                              const std::string& realistic = "false",
                              const std::string& enhancement = "false") {
        // Plain form fields with no file name or content type; every value is sent as text, such
        // as "false".
        httplib::MultipartFormDataItems items{{"source_num", sourceNum, "", ""},
                                              {"target_num", targetNum, "", ""},
                                              {"type_swap", type, "", ""},
                                              {"realistic", realistic, "", ""},
                                              {"enhancement", enhancement, "", ""}};
        return client_.Post("/start_swap", items);
    }

    std::string status(std::int64_t taskId) {
        // A failed request gives a marker string instead of throwing, so waitForEnd keeps polling
        // through it.
        auto res = client_.Get(("/check_status?task_id=" + std::to_string(taskId)).c_str());
        if (!res || res->status != 200)
            return "(request failed)";
        return nlohmann::json::parse(res->body).at("status").get<std::string>();
    }

    // Polls until the status is no longer a running one; gives up after many polls so that a
    // broken service fails the test instead of hanging it.
    std::string waitForEnd(std::int64_t taskId) {
        std::string status;
        // At most 600 polls 200 ms apart, about two minutes plus request time; afterwards the last
        // status is returned even if it is still Queued or Processing.
        for (int i = 0; i < 600; ++i) {
            status = this->status(taskId);
            if (status != "Queued" && !status.starts_with("Processing"))
                return status;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return status;
    }

    httplib::Client& http() { return client_; }

private:
    httplib::Client client_;
};

// The face addresses of a {"data": [{"path": ...}]} reply.
inline std::vector<std::string> facePaths(const std::string& body) {
    std::vector<std::string> paths;
    const auto reply = nlohmann::json::parse(body);
    for (const auto& face : reply.at("data"))
        paths.push_back(face.at("path").get<std::string>());
    return paths;
}

// The number in ".../faces/<number>.png".
inline std::string baseName(const std::string& url) {
    auto name = url.substr(url.rfind('/') + 1);
    return name.substr(0, name.rfind('.'));
}

inline std::string errorText(const httplib::Result& res) {
    if (!res)
        return "(no reply)";
    // With exceptions turned off, invalid JSON yields a discarded value instead of throwing, and
    // it then fails the object check.
    const auto body = nlohmann::json::parse(res->body, nullptr, false);
    if (!body.is_object() || !body.contains("text") || !body["text"].is_string())
        return "(no text body: " + res->body.substr(0, 80) + ")";
    return body["text"].get<std::string>();
}

} // namespace pellora::testing
