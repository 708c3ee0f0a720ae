// pellora-server: the face-swap service the app talks to.
#include "engine/FaceAnalyzer.h"
#include "http/AdminService.h"
#include "http/GuardedServer.h"
#include "http/RequestLog.h"
#include "http/ServerOptions.h"
#include "http/SwapService.h"
#include "queue/ClusterQueue.h"
#include "queue/SwapTasks.h"
#include "queue/TaskQueue.h"
#include "queue/TaskRunner.h"
#include "store/AnalyticsStore.h"
#include "store/Housekeeping.h"
#include "store/MediaLayout.h"
#include "store/OpenStore.h"
#include "store/Secrets.h"
#include "store/Store.h"

#include <httplib.h>
#include <opencv2/imgproc.hpp>

#include <pthread.h>
#include <unistd.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

namespace fs = std::filesystem;
using namespace pellora;

namespace {

std::string derivedPublicUrl(const http::ServerOptions& options, int port) {
    std::string host = options.host;
    // A wildcard address is no address to hand out; local clients reach it on loopback.
    if (host == "0.0.0.0" || host == "::" || host.empty())
        host = "127.0.0.1";
    if (host.find(':') != std::string::npos)
        host = "[" + host + "]";
    return (options.tlsCert.empty() ? "http://" : "https://") + host + ":" + std::to_string(port);
}

// Loads the face models and pays OpenCV's first-use costs before the first upload does.
void warmUp() {
    engine::FaceAnalyzer::shared();
    cv::Mat bgr(16, 16, CV_8UC3, cv::Scalar(80, 120, 160));
    cv::Mat lab;
    cv::cvtColor(bgr, lab, cv::COLOR_BGR2Lab);
    bgr.convertTo(bgr, CV_32FC3, 1.0 / 255);
    cv::cvtColor(bgr, lab, cv::COLOR_BGR2Lab);
}

} // namespace

int main(int argc, char** argv) {
    auto options = http::parseServerOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!options) {
        std::fprintf(stderr, "pellora-server: %s\n\n%s", options.error().c_str(),
                     http::serverUsage().c_str());
        return 2;
    }
    if (options->help) {
        std::fputs(http::serverUsage().c_str(), stdout);
        return 0;
    }
    if (options->version) {
        std::fputs(http::serverVersion().c_str(), stdout);
        return 0;
    }

    // SIGTERM and SIGINT are taken by one thread with sigwait; every other thread inherits the
    // block, so the handlers never interrupt a request or a swap.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    const auto analyticsKey = http::analyticsKey(*options, std::getenv("PELLORA_ANALYTICS_KEY"));
    if (!analyticsKey) {
        std::fprintf(stderr, "pellora-server: %s\n", analyticsKey.error().c_str());
        return 2;
    }
    const auto password =
        http::databasePassword(*options, std::getenv("PELLORA_DATABASE_PASSWORD"));
    if (!password) {
        std::fprintf(stderr, "pellora-server: %s\n", password.error().c_str());
        return 2;
    }
    // Everything the service writes (database, uploads, faces, results) is its user's alone.
    ::umask(077);

    const auto dataDir = fs::absolute(options->dataDir).lexically_normal();
    const store::MediaLayout layout(
        options->mediaDir.empty() ? dataDir : fs::absolute(options->mediaDir).lexically_normal());
    std::error_code ec;
    fs::create_directories(dataDir, ec);
    if (!ec)
        fs::create_directories(layout.usersDir(), ec);
    if (ec) {
        std::fprintf(stderr, "pellora-server: cannot use %s: %s\n", layout.dataDir().c_str(),
                     ec.message().c_str());
        return 1;
    }
    // A node may start before its database: keep trying for a while (systemd restarts it after).
    std::expected<store::OpenedStore, std::string> opened;
    for (int attempt = 0;; ++attempt) {
        opened = store::openStore(options->database, *password, dataDir,
                                  options->databaseConnections);
        if (opened || !store::isPostgresUrl(options->database) || attempt >= 15)
            break;
        std::fprintf(stderr, "pellora-server: %s; trying again\n", opened.error().c_str());
        std::this_thread::sleep_for(std::chrono::seconds(2));
    }
    if (!opened) {
        std::fprintf(stderr, "pellora-server: %s\n", opened.error().c_str());
        return 1;
    }
    store::Store& store = *opened->store;
    // Tasks cut short by a crash are settled before the sweep, which keeps only what they need.
    // A shared store has leases for that instead: other nodes may be running tasks right now.
    store::RecoveredTasks recovered;
    if (!store.shared()) {
        recovered = store.recoverUnfinished(options->taskAttempts);
        for (auto id : recovered.failed)
            std::fprintf(stderr, "task %lld ended as an error: the service died during each of "
                                 "its runs\n", static_cast<long long>(id));
    }
    store::Housekeeping housekeeping(store, layout);
    housekeeping.sweepLeftovers();
    fs::create_directories(layout.dataDir() / "incoming", ec);

    const bool serveApi = options->role != http::ServerOptions::Role::worker;
    const int workers = options->role == http::ServerOptions::Role::api ? 0 : options->workers;

    std::unique_ptr<httplib::Server> server;
    int port = 0;
    if (serveApi) {
        server = http::makeGuardedServer({.grace = options->clientTimeout}, options->tlsCert,
                                         options->tlsKey);
        if (!server->is_valid()) {
            std::fprintf(stderr, "pellora-server: cannot load the TLS certificate or key\n");
            return 1;
        }
        // httplib gives each connection a pool thread for as long as it is kept alive; a larger
        // pool and a short keep-alive stop a few idle app connections from queueing everyone
        // else.
        server->new_task_queue = [] { return new httplib::ThreadPool(32); };
        server->set_keep_alive_timeout(2);
        // Headers and body go out in separate writes; with Nagle's algorithm the body waits for
        // the client's delayed ACK, about 40 ms on every small reply.
        server->set_tcp_nodelay(true);
        port = options->port;
        if (port == 0)
            port = server->bind_to_any_port(options->host);
        else if (!server->bind_to_port(options->host, port))
            port = -1;
        if (port <= 0) {
            std::fprintf(stderr, "pellora-server: cannot listen on %s:%d\n",
                         options->host.c_str(), options->port);
            return 1;
        }
    }
    std::unique_ptr<httplib::Server> admin;
    int adminPort = 0;
    if (options->adminPort >= 0) {
        admin = std::make_unique<httplib::Server>();
        admin->new_task_queue = [] { return new httplib::ThreadPool(2); };
        adminPort = options->adminPort == 0 ? admin->bind_to_any_port(options->adminHost)
                    : admin->bind_to_port(options->adminHost, options->adminPort)
                        ? options->adminPort
                        : -1;
        if (adminPort <= 0) {
            std::fprintf(stderr, "pellora-server: cannot listen on %s:%d\n",
                         options->adminHost.c_str(), options->adminPort);
            return 1;
        }
    }

    std::atomic<bool> modelsLoaded{false};
    std::thread warmer([&modelsLoaded] {
        warmUp();
        modelsLoaded = true;
    });
    queue::TaskRunner runner(store, layout);
    std::unique_ptr<queue::TaskQueue> localQueue;
    std::unique_ptr<queue::ClusterQueue> clusterQueue;
    queue::Dispatch* dispatch = nullptr;
    if (opened->leases) {
        char host[256] = {};
        ::gethostname(host, sizeof host - 1);
        queue::ClusterQueue::Settings settings{
            .workers = workers,
            .lease = options->lease,
            .poll = options->poll,
            .maxAttempts = options->taskAttempts,
            .node = std::string(host) + ":" + std::to_string(::getpid()) + ":" +
                    store::randomUrlSafe(6)};
        auto* leases = opened->leases;
        clusterQueue = std::make_unique<queue::ClusterQueue>(
            store, *leases, settings,
            [&runner, leases](const store::Claim& claim, const std::string& worker,
                              std::atomic<bool>& stop) {
                runner.runClaimed(claim, worker, *leases, stop);
            });
        dispatch = clusterQueue.get();
    } else {
        localQueue = std::make_unique<queue::TaskQueue>(
            workers, [&runner](std::int64_t id, auto& stop) { runner.run(id, stop); });
        for (const auto& entry : recovered.requeued)
            localQueue->push(entry.taskId, entry.userId);
        dispatch = localQueue.get();
    }
    queue::SwapTasks swaps(store, layout, *dispatch, options->maxTasksPerUser);
    housekeeping.startRetention(options->retention);

    http::ServiceSettings settings;
    settings.publicUrl =
        options->publicUrl.empty() ? derivedPublicUrl(*options, port) : options->publicUrl;
    settings.analyticsKey = *analyticsKey;
    settings.videoLimits = {.maxDurationSeconds = options->maxVideoSeconds,
                            .maxLongSide = options->maxVideoSide};
    settings.maxImagePixels = options->maxImagePixels;
    settings.signUpsPerMinute = options->signUpsPerMinute;
    settings.analyticsPerMinute = options->analyticsPerMinute;
    settings.trustedProxies = options->trustedProxies;
    http::SwapService service(store, *opened->analytics, layout, *dispatch, swaps, settings);
    if (server) {
        service.install(*server);
        http::RequestLog::install(*server);
    }
    http::AdminService adminService(store, modelsLoaded, workers);
    std::thread adminThread;
    if (admin) {
        adminService.install(*admin);
        adminThread = std::thread([&admin] { admin->listen_after_bind(); });
    }

    // A stop signal can come after the announcement below but before the listening loop has
    // begun, when the server's stop() does nothing: wait for the loop (or its end) first.
    std::atomic<bool> listenEnded = false;
    std::thread signalWaiter([&] {
        int received = 0;
        sigwait(&stopSignals, &received);
        if (!server)
            return;
        while (!listenEnded && !server->is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        server->stop();
    });

    const std::string adminNote =
        admin ? ", operators on " + options->adminHost + ":" + std::to_string(adminPort) : "";
    const std::string boundUrl = derivedPublicUrl(*options, port);
    const std::string publicNote =
        settings.publicUrl != boundUrl ? "public address " + settings.publicUrl + ", " : "";
    if (server)
        std::printf("pellora-server listening on %s (%sdata in %s, %d workers%s)\n",
                    boundUrl.c_str(), publicNote.c_str(), layout.dataDir().c_str(), workers,
                    adminNote.c_str());
    else
        std::printf("pellora-server worker listening on http://%s:%d (operators only; media in "
                    "%s, %d workers)\n",
                    options->adminHost.c_str(), adminPort, layout.dataDir().c_str(), workers);
    std::fflush(stdout);
    bool listened = true;
    if (server) {
        listened = server->listen_after_bind();
        listenEnded = true;
        pthread_kill(signalWaiter.native_handle(), SIGTERM);
    }
    signalWaiter.join();

    // Running swaps are cancelled and queued again: the next start (or another worker) runs
    // them.
    if (clusterQueue)
        clusterQueue->stop();
    if (localQueue)
        localQueue->stop();
    if (admin) {
        admin->stop();
        adminThread.join();
    }
    warmer.join();
    std::fprintf(stderr, "pellora-server stopped\n");
    return listened ? 0 : 1;
}
