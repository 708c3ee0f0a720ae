// The operators' listener: health, readiness and Prometheus figures on a port of its own, on
// loopback; the public port exposes none of it.
#include "support/ServiceClient.h"

#include <gtest/gtest.h>

#include <regex>

using namespace pellora::testing;
using json = nlohmann::json;

namespace {

// The value of the first sample line `name{...labels...} value` whose labels contain `labels`.
double sample(const std::string& text, const std::string& name, const std::string& labels = "") {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with(name + "{") && !line.starts_with(name + " "))
            continue;
        const auto space = line.rfind(' ');
        if (line.substr(0, space).find(labels) != std::string::npos)
            return std::stod(line.substr(space + 1));
    }
    return -1;
}

TEST(AdminListener, HealthReadinessAndFiguresOnLoopbackOnly) {
    TempDir dir;
    auto server = ServerProcess::start(dir.path() / "data", {"--admin-listen", "0"});
    ASSERT_NE(server, nullptr);
    std::smatch found;
    ASSERT_TRUE(std::regex_search(server->banner(), found,
                                  std::regex(R"(operators on 127\.0\.0\.1:(\d+))")))
        << server->banner();
    httplib::Client admin("127.0.0.1", std::stoi(found[1]));
    admin.set_read_timeout(60, 0);

    auto health = admin.Get("/healthz");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
    // Ready once the face models are loaded.
    int readiness = 0;
    std::string missing;
    for (int i = 0; i < 600 && readiness != 200; ++i) {
        if (auto ready = admin.Get("/readyz")) {
            readiness = ready->status;
            missing = ready->body;
        }
        if (readiness != 200)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(readiness, 200) << missing;

    ServiceClient client(*server);
    const auto uploads = client.signedUpWithUploads();
    ASSERT_TRUE(uploads.ok()) << uploads.error;
    const auto taskId = client.startSwap(uploads);
    ASSERT_GT(taskId, 0);
    ASSERT_EQ(client.waitForEnd(taskId), "Done");
    client.http().Get("/no/such/route/abc123");

    // A request is counted once its answer has gone out, so the last one may show a moment later;
    // the earlier ones on the same connection were counted before it was read.
    std::string text;
    for (int i = 0; i < 100; ++i) {
        auto metrics = admin.Get("/metrics");
        ASSERT_TRUE(metrics && metrics->status == 200);
        text = metrics->body;
        if (sample(text, "pellora_http_requests_total", R"(route="other",status="404")") != -1)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(sample(text, "pellora_http_requests_total", R"(route="/sign_up_mobile",status="200")"), 1);
    EXPECT_EQ(sample(text, "pellora_http_requests_total", R"(route="/start_swap",status="200")"), 1);
    EXPECT_EQ(sample(text, "pellora_http_requests_total", R"(route="other",status="404")"), 1)
        << "unknown paths count under one route, not one each";
    EXPECT_EQ(text.find("abc123"), std::string::npos);
    EXPECT_EQ(sample(text, "pellora_tasks", R"(state="done")"), 1);
    EXPECT_EQ(sample(text, "pellora_queue_depth"), 0);
    EXPECT_EQ(sample(text, "pellora_task_runs_total", R"(type="ImageToImage",outcome="done")"), 1);
    EXPECT_EQ(sample(text, "pellora_task_run_seconds_count", R"(type="ImageToImage")"), 1);
    EXPECT_EQ(sample(text, "pellora_task_run_seconds_bucket", R"(le="+Inf")"), 1);
    EXPECT_GT(sample(text, "pellora_worker_busy_seconds_total"), 0);
    EXPECT_EQ(sample(text, "pellora_task_claim_wait_seconds_count"), 1);
    EXPECT_EQ(sample(text, "pellora_database_errors_total"), 0);
    // Every line is a comment or a sample: a name, optional labels, a number.
    std::istringstream lines(text);
    const std::regex sampleLine(R"([a-z_]+(\{[a-z_]+="[^"]*"(,[a-z_]+="[^"]*")*\})? [0-9.e+-]+)");
    for (std::string line; std::getline(lines, line);)
        EXPECT_TRUE(line.starts_with("# ") || std::regex_match(line, sampleLine)) << line;

    for (const char* path : {"/healthz", "/readyz", "/metrics"}) {
        auto open = client.http().Get(path);
        ASSERT_TRUE(open);
        EXPECT_EQ(open->status, 404) << path << " on the public port";
    }
}

} // namespace
