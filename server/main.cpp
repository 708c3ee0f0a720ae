// pellora-server: the face-swap service the app talks to.
#include "engine/FaceAnalyzer.h"
#include "http/GuardedServer.h"
#include "http/RequestLog.h"
#include "http/ServerOptions.h"
#include "http/SwapService.h"
#include "queue/SwapTasks.h"
#include "queue/TaskQueue.h"
#include "queue/TaskRunner.h"
#include "store/AnalyticsStore.h"
#include "store/Housekeeping.h"
#include "store/MediaLayout.h"
#include "store/Store.h"

#include <httplib.h>
#include <opencv2/imgproc.hpp>

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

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
    // Everything the service writes (database, uploads, faces, results) is its user's alone.
    ::umask(077);

    const store::MediaLayout layout(fs::absolute(options->dataDir).lexically_normal());
    std::error_code ec;
    fs::create_directories(layout.usersDir(), ec);
    if (ec) {
        std::fprintf(stderr, "pellora-server: cannot use %s: %s\n", layout.dataDir().c_str(),
                     ec.message().c_str());
        return 1;
    }
    auto store = store::Store::open((layout.dataDir() / "pellora.sqlite").string());
    if (!store) {
        std::fprintf(stderr, "pellora-server: %s\n", store.error().c_str());
        return 1;
    }
    auto analytics = store::AnalyticsStore::open((layout.dataDir() / "analytics.sqlite").string());
    if (!analytics) {
        std::fprintf(stderr, "pellora-server: %s\n", analytics.error().c_str());
        return 1;
    }
    // Tasks cut short by a crash are settled before the sweep, which keeps only what they need.
    const auto recovered = (*store)->recoverUnfinished(options->taskAttempts);
    for (auto id : recovered.failed)
        std::fprintf(stderr, "task %lld ended as an error: the service died during each of its "
                             "runs\n", static_cast<long long>(id));
    store::Housekeeping housekeeping(**store, layout);
    housekeeping.sweepLeftovers();
    fs::create_directories(layout.dataDir() / "incoming", ec);

    auto server = http::makeGuardedServer({.grace = options->clientTimeout}, options->tlsCert,
                                          options->tlsKey);
    if (!server->is_valid()) {
        std::fprintf(stderr, "pellora-server: cannot load the TLS certificate or key\n");
        return 1;
    }
    // httplib gives each connection a pool thread for as long as it is kept alive; a larger pool
    // and a short keep-alive stop a few idle app connections from queueing everyone else.
    server->new_task_queue = [] { return new httplib::ThreadPool(32); };
    server->set_keep_alive_timeout(2);
    // Headers and body go out in separate writes; with Nagle's algorithm the body waits for the
    // client's delayed ACK, about 40 ms on every small reply.
    server->set_tcp_nodelay(true);
    int port = options->port;
    if (port == 0)
        port = server->bind_to_any_port(options->host);
    else if (!server->bind_to_port(options->host, port))
        port = -1;
    if (port <= 0) {
        std::fprintf(stderr, "pellora-server: cannot listen on %s:%d\n", options->host.c_str(),
                     options->port);
        return 1;
    }

    std::thread warmer(warmUp);
    queue::TaskRunner runner(**store, layout);
    queue::TaskQueue tasks(options->workers, [&runner](std::int64_t id, auto& stop) {
        runner.run(id, stop);
    });
    for (const auto& entry : recovered.requeued)
        tasks.push(entry.taskId, entry.userId);
    queue::SwapTasks swaps(**store, layout, tasks, options->maxTasksPerUser);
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
    http::SwapService service(**store, **analytics, layout, tasks, swaps, settings);
    service.install(*server);
    http::RequestLog::install(*server);

    std::thread signalWaiter([&] {
        int received = 0;
        sigwait(&stopSignals, &received);
        server->stop();
    });

    std::printf("pellora-server listening on %s (data in %s, %d workers)\n",
                settings.publicUrl.c_str(), layout.dataDir().c_str(), tasks.workerCount());
    std::fflush(stdout);
    const bool listened = server->listen_after_bind();

    // Running swaps are cancelled and queued again: the next start runs them.
    tasks.stop();
    pthread_kill(signalWaiter.native_handle(), SIGTERM);
    signalWaiter.join();
    warmer.join();
    std::fprintf(stderr, "pellora-server stopped\n");
    return listened ? 0 : 1;
}
