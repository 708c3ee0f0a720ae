// Fairness under load, against a real pellora-server process: one user queues 20 video swaps,
// then another user starts a photo swap; prints how long the photo waits until "Done", and how
// many of the videos were finished by then.
// Usage: fairness_bench [VIDEOS] (PELLORA_SERVER_BIN picks another server binary to compare)
// Needs the test photos: server/tests/fetch-test-photos.sh <build>/server/test-photos
#include "ServerProcess.h"

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>

using namespace pellora::testing;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

bool makeClip(const fs::path& photo, const fs::path& clip) {
    std::vector<std::string> args{"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error",
                                  "-y",     "-loop",        "1",        "-i",        photo.string(),
                                  "-t",     "2",            "-r",       "10",        "-vf",
                                  "scale=256:300", "-c:v",  "libx264",  "-pix_fmt",  "yuv420p",
                                  clip.string()};
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string firstFace(const httplib::Result& res) {
    if (!res || res->status != 200)
        return {};
    return baseName(facePaths(res->body).at(0));
}

} // namespace

int main(int argc, char** argv) {
    const int videos = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    setenv("PELLORA_SERVER_BIN", PELLORA_SERVER_BIN_DEFAULT, 0);
    setenv("PELLORA_TEST_PHOTOS", PELLORA_TEST_PHOTOS_DEFAULT, 0);
    TempDir dir;
    const auto clip = dir.path() / "clip.mp4";
    if (!makeClip(testPhoto("grace_hopper.jpg"), clip)) {
        std::fprintf(stderr, "ffmpeg could not make the clip (PELLORA_TEST_PHOTOS?)\n");
        return 1;
    }
    auto server = ServerProcess::start(dir.path() / "data");
    if (!server) {
        std::fprintf(stderr, "the server did not start (PELLORA_SERVER_BIN?)\n");
        return 1;
    }

    ServiceClient busy(*server);
    busy.useToken(busy.signUp());
    const auto busySource = firstFace(busy.upload("/upload_source_image", "image", "s.png",
                                                  readBytes(testPhoto("astronaut.png"))));
    const auto busyTarget =
        firstFace(busy.upload("/upload_target_video", "video", "t.mp4", readBytes(clip)));
    ServiceClient other(*server);
    other.useToken(other.signUp());
    const auto otherSource = firstFace(other.upload("/upload_source_image", "image", "s.png",
                                                    readBytes(testPhoto("astronaut.png"))));
    const auto otherTarget = firstFace(other.upload("/upload_target_image", "image", "t.jpg",
                                                    readBytes(testPhoto("grace_hopper.jpg"))));
    if (busySource.empty() || busyTarget.empty() || otherSource.empty() || otherTarget.empty()) {
        std::fprintf(stderr, "uploads failed\n");
        return 1;
    }

    std::vector<std::int64_t> queued;
    for (int i = 0; i < videos; ++i) {
        auto res = busy.startSwap(busySource, busyTarget, "ImageToVideo");
        if (!res || res->status != 200) {
            std::fprintf(stderr, "video swap %d not started: %s\n", i + 1, errorText(res).c_str());
            break;
        }
        queued.push_back(json::parse(res->body).at("task_id").get<std::int64_t>());
    }

    const auto start = Clock::now();
    auto res = other.startSwap(otherSource, otherTarget);
    if (!res || res->status != 200) {
        std::fprintf(stderr, "photo swap not started: %s\n", errorText(res).c_str());
        return 1;
    }
    const auto photo = json::parse(res->body).at("task_id").get<std::int64_t>();
    std::string status;
    while ((status = other.status(photo)) == "Queued" || status.starts_with("Processing"))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const double waited = std::chrono::duration<double>(Clock::now() - start).count();
    int videosDone = 0;
    for (auto id : queued)
        videosDone += busy.status(id) == "Done" ? 1 : 0;

    std::printf("server: %s\n", std::getenv("PELLORA_SERVER_BIN"));
    std::printf("%zu video swaps queued by one user; another user's photo swap ended \"%s\"\n",
                queued.size(), status.c_str());
    std::printf("photo waited %.1f s; videos finished by then: %d\n", waited, videosDone);
    return status == "Done" ? 0 : 1;
}
