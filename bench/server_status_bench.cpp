// Latency of "/check_status" under concurrent load, against a real pellora-server process with
// a finished photo task, plus the service's peak memory with the face models loaded.
// Usage: server_status_bench [REQUESTS_PER_CLIENT]
// Needs the test photos: server/tests/fetch-test-photos.sh <build>/server/test-photos
#include "Stats.h"
#include "support/ServiceClient.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>
#include <vector>

using namespace pellora::testing;
using Clock = std::chrono::steady_clock;

using pellora::bench::percentile;

namespace {

// Scans /proc/<pid>/status for the "VmHWM:" line and parses what follows its six-character prefix;
// stol skips the padding and stops at " kB", so "VmHWM:   812340 kB" gives 812340. Returns -1 when
// the file cannot be read or has no such line.
long peakKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmHWM:"))
            return std::stol(line.substr(6));
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    // Non-numeric, zero or negative arguments parse to at most 0 with atoi and are raised to 1;
    // with no argument each client sends 500 requests.
    const int perClient = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
    // The build's own server and photos unless told otherwise.
    setenv("PELLORA_SERVER_BIN", PELLORA_SERVER_BIN_DEFAULT, 0);
    setenv("PELLORA_TEST_PHOTOS", PELLORA_TEST_PHOTOS_DEFAULT, 0);
    TempDir dir;
    auto server = ServerProcess::start(dir.path() / "data");
    if (!server) {
        std::fprintf(stderr, "the server did not start (PELLORA_SERVER_BIN?)\n");
        return 1;
    }

    ServiceClient setup(*server);
    const auto uploads = setup.signedUpWithUploads();
    if (!uploads.ok()) {
        std::fprintf(stderr, "%s\n", uploads.error.c_str());
        return 1;
    }
    const auto taskId = setup.startSwap(uploads);
    // Waits for the task to end before any timing, so every status check asks about a finished
    // task.
    std::printf("photo task: %s\n", setup.waitForEnd(taskId).c_str());
    const std::string path = "/check_status?task_id=" + std::to_string(taskId);

    std::printf("%8s %10s %10s %10s %10s %12s\n", "clients", "median ms", "p95 ms", "p99 ms",
                "max ms", "requests/s");
    // Each level sends perClient requests per client, so 64 clients at the default make 32000
    // requests.
    for (int clients : {1, 4, 16, 64}) {
        // One vector per thread lets the threads record without a lock; they are merged only after
        // all joins.
        std::vector<std::vector<double>> latencies(static_cast<size_t>(clients));
        std::vector<std::thread> threads;
        const auto begin = Clock::now();
        for (int c = 0; c < clients; ++c) {
            // Each thread builds its own client with keep-alive, so its requests reuse one
            // connection rather than each paying for a new connection.
            threads.emplace_back([&, c] {
                httplib::Client client = server->client();
                client.set_default_headers({{"token", uploads.token}});
                client.set_keep_alive(true);
                auto& mine = latencies[static_cast<size_t>(c)];
                mine.reserve(static_cast<size_t>(perClient));
                for (int i = 0; i < perClient; ++i) {
                    const auto start = Clock::now();
                    auto res = client.Get(path.c_str());
                    const auto ms =
                        std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                    // Failed or non-200 requests are dropped, leaving them out of both the
                    // latencies and the requests/s figure.
                    if (res && res->status == 200)
                        mine.push_back(ms);
                }
            });
        }
        for (auto& thread : threads)
            thread.join();
        // Wall time runs from before the threads are created to after the last join, so thread
        // start-up is included.
        const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        std::vector<double> all;
        for (const auto& mine : latencies)
            all.insert(all.end(), mine.begin(), mine.end());
        if (all.empty()) {
            std::printf("%8d  every request failed\n", clients);
            continue;
        }
        // Sorted so that all.back() is the maximum.
        std::sort(all.begin(), all.end());
        // Throughput is successful requests over wall seconds: 2000 in 0.5 s prints 4000.
        std::printf("%8d %10.2f %10.2f %10.2f %10.2f %12.0f\n", clients, percentile(all, 0.5),
                    percentile(all, 0.95), percentile(all, 0.99), all.back(),
                    static_cast<double>(all.size()) / seconds);
    }
    // Read after every level, so it is the high-water mark of the whole run, not of one level.
    std::printf("service peak memory (VmHWM): %.1f MiB\n",
                static_cast<double>(peakKiB(server->pid())) / 1024.0);
    return 0;
}
