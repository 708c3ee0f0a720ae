// Crash soak: several users swap photos and short videos while the service is killed with
// SIGKILL at random moments and started again on the same data. At the end every task the users
// were given is "Done" or "Error", every "Done" task serves a whole file, and no temporary or
// partial file is left. The test command runs a short soak; scripts/crash-soak.sh a long one
// (PELLORA_SOAK_SWAPS, PELLORA_SOAK_USERS, PELLORA_SOAK_SEED).
#include "support/ServiceClient.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include <csignal>

#include <atomic>
#include <mutex>
#include <random>

using namespace pellora::testing;
using json = nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

int fromEnvironment(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value ? std::max(1, std::atoi(value)) : fallback;
}

// The service under test, killed and started again by one thread while others use it.
class Crashing {
public:
    explicit Crashing(fs::path data)
        : data_(std::move(data)) {
        restart(false);
    }
    ~Crashing() {
        std::lock_guard lock(mutex_);
        server_.reset();
    }

    // Kills the running process with SIGKILL (or stops it with SIGTERM) and starts a new one.
    void restart(bool kill) {
        std::lock_guard lock(mutex_);
        if (server_ && kill)
            ::kill(server_->pid(), SIGKILL);
        server_.reset();
        // A start can fail for reasons outside the service (its binary being relinked by a
        // build); give it a while.
        for (int i = 0; i < 30 && !server_; ++i) {
            server_ = ServerProcess::start(data_);
            if (!server_)
                std::this_thread::sleep_for(1s);
        }
        if (!server_) {
            const auto log = readBytes(data_.parent_path() / (data_.filename().string() + "-server.log"));
            ADD_FAILURE() << "the service did not start again; its log ends:\n"
                          << log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
        }
        port_ = server_ ? server_->port() : 0;
    }

    // A client of the process running now; requests fail while it is down.
    httplib::Client client(const std::string& token) {
        httplib::Client client("127.0.0.1", port_.load());
        client.set_read_timeout(60, 0);
        client.set_connection_timeout(2, 0);
        client.set_default_headers({{"token", token}});
        return client;
    }

    std::string log() {
        std::lock_guard lock(mutex_);
        return server_ ? server_->log() : std::string();
    }

private:
    fs::path data_;
    std::mutex mutex_;
    std::unique_ptr<ServerProcess> server_;
    std::atomic<int> port_ = 0;
};

// Repeats a request until the service answers it (it may be down or just killed).
template <typename Request> httplib::Result untilAnswered(Request request) {
    for (int i = 0; i < 600; ++i) {
        auto res = request();
        if (res && res->status < 500)
            return res;
        std::this_thread::sleep_for(100ms);
    }
    return request();
}

struct Swap {
    std::string token;
    std::int64_t taskId;
    bool video;
};

TEST(CrashSoak, EveryTaskEndsDoneOrErrorWithWholeResultsAndNoLeftovers) {
    const int swaps = fromEnvironment("PELLORA_SOAK_SWAPS", 6);
    const int users = fromEnvironment("PELLORA_SOAK_USERS", 3);
    std::mt19937 random(static_cast<unsigned>(fromEnvironment("PELLORA_SOAK_SEED", 13)));
    TempDir dir;
    const auto clip = dir.path() / "clip.mp4";
    const auto made = makeClip(clip, {.size = "192x224", .seconds = 1, .fps = 8});
    ASSERT_TRUE(made) << made.error();
    const auto sourceBytes = readBytes(testPhoto("astronaut.png"));
    const auto photoBytes = readBytes(testPhoto("grace_hopper.jpg"));
    const auto clipBytes = readBytes(clip);

    Crashing service(dir.path() / "data");
    std::vector<std::string> tokens;
    for (int u = 0; u < users; ++u) {
        auto res = untilAnswered([&] { return service.client("").Post("/sign_up_mobile"); });
        ASSERT_TRUE(res && res->status == 200);
        tokens.push_back(json::parse(res->body).at("text").get<std::string>());
    }

    // Kills at random moments while the swaps go in, and for a while after.
    std::atomic<bool> submitting = true;
    std::atomic<int> kills = 0;
    std::thread killer;
    // However the loop below ends, the killer stops before the test does.
    struct Joiner {
        std::atomic<bool>& submitting;
        std::thread& thread;
        ~Joiner() {
            submitting = false;
            if (thread.joinable())
                thread.join();
        }
    } joiner{submitting, killer};
    killer = std::thread([&] {
        std::mt19937 dice(random());
        // Long enough apart that an upload (a model load after every start) gets through now
        // and then; short enough to land in uploads, swaps and encodes alike.
        std::uniform_int_distribution<int> pause(1500, 6000);
        const int wanted = std::max(3, swaps / 3);
        while (submitting || kills < wanted) {
            std::this_thread::sleep_for(std::chrono::milliseconds(pause(dice)));
            service.restart(true);
            ++kills;
        }
    });

    std::vector<Swap> started;
    for (int i = 0; i < swaps; ++i) {
        const auto& token = tokens[static_cast<size_t>(i % users)];
        const bool video = i % 4 == 3;
        const auto upload = [&](const char* endpoint, const char* part, const std::string& name,
                                const std::string& bytes) -> std::string {
            auto res = untilAnswered([&] {
                return service.client(token).Post(
                    endpoint, httplib::MultipartFormDataItems{{part, bytes, name, ""}});
            });
            if (!res || res->status != 200) {
                ADD_FAILURE() << endpoint << ": " << errorText(res);
                return {};
            }
            return baseName(facePaths(res->body).at(0));
        };
        // Every swap uploads afresh, so kills land in uploads too.
        const auto sourceNum = upload("/upload_source_image", "image", "s.png", sourceBytes);
        const auto targetNum =
            video ? upload("/upload_target_video", "video", "t.mp4", clipBytes)
                  : upload("/upload_target_image", "image", "t.jpg", photoBytes);
        ASSERT_FALSE(sourceNum.empty() || targetNum.empty()) << service.log();
        auto res = untilAnswered([&] {
            return service.client(token).Post(
                "/start_swap",
                httplib::MultipartFormDataItems{
                    {"source_num", sourceNum, "", ""},
                    {"target_num", targetNum, "", ""},
                    {"type_swap", video ? "ImageToVideo" : "ImageToImage", "", ""},
                    {"realistic", "false", "", ""},
                    {"enhancement", "false", "", ""}});
        });
        // A start whose reply a kill swallowed is sent again; the first task, if it was
        // recorded, stays unknown to us (and runs all the same).
        ASSERT_TRUE(res && res->status == 200) << errorText(res);
        started.push_back({token, json::parse(res->body).at("task_id").get<std::int64_t>(), video});
    }
    submitting = false;
    killer.join();

    int done = 0;
    int failed = 0;
    for (const auto& swap : started) {
        SCOPED_TRACE("task " + std::to_string(swap.taskId));
        std::string status;
        for (int i = 0; i < 1200; ++i) {
            auto res = untilAnswered([&] {
                return service.client(swap.token).Get(
                    ("/check_status?task_id=" + std::to_string(swap.taskId)).c_str());
            });
            status = res ? json::parse(res->body).at("status").get<std::string>() : "(down)";
            if (status == "Done" || status == "Error" || status == "NotFound")
                break;
            std::this_thread::sleep_for(200ms);
        }
        EXPECT_TRUE(status == "Done" || status == "Error") << status;
        failed += status == "Error" ? 1 : 0;
        if (status != "Done")
            continue;
        ++done;
        auto result = untilAnswered([&] {
            return service.client(swap.token).Get(
                ("/get_result?task_id=" + std::to_string(swap.taskId)).c_str());
        });
        ASSERT_TRUE(result && result->status == 200);
        if (swap.video) {
            const auto file = dir.path() / ("result-" + std::to_string(swap.taskId) + ".mp4");
            std::ofstream(file, std::ios::binary) << result->body;
            cv::VideoCapture capture(file.string(), cv::CAP_FFMPEG);
            cv::Mat frame;
            int frames = 0;
            while (capture.read(frame))
                ++frames;
            EXPECT_GE(frames, 8) << "a whole clip";
        } else {
            const cv::Mat decoded = cv::imdecode(
                cv::Mat(1, static_cast<int>(result->body.size()), CV_8UC1, result->body.data()),
                cv::IMREAD_COLOR);
            EXPECT_FALSE(decoded.empty()) << "a whole picture";
        }
    }

    std::printf("%d swaps from %d users, %d kills: %d done, %d error\n", swaps, users,
                kills.load(), done, failed);

    // One last start sweeps what the last kill left; then nothing temporary may remain.
    service.restart(false);
    for (const auto& entry : fs::recursive_directory_iterator(dir.path() / "data")) {
        const auto name = entry.path().filename().string();
        EXPECT_EQ(name.find(".tmp-"), std::string::npos) << entry.path();
        EXPECT_FALSE(name.ends_with(".part") || name.ends_with(".log")) << entry.path();
        EXPECT_FALSE(entry.path().parent_path().filename() == "incoming") << entry.path();
    }
}

} // namespace
