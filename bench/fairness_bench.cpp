// Fairness under load, against a real pellora-server process: one user queues 20 video swaps,
// then another user starts a photo swap; prints how long the photo waits until "Done", and how
// many of the videos were finished by then.
// Usage: fairness_bench [VIDEOS] (PELLORA_SERVER_BIN picks another server binary to compare)
// Needs the test photos: server/tests/fetch-test-photos.sh <build>/server/test-photos
#include "support/ServiceClient.h"

#include <chrono>
#include <cstdio>

using namespace pellora::testing;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

} // namespace

int main(int argc, char** argv) {
    const int videos = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    setenv("PELLORA_SERVER_BIN", PELLORA_SERVER_BIN_DEFAULT, 0);
    setenv("PELLORA_TEST_PHOTOS", PELLORA_TEST_PHOTOS_DEFAULT, 0);
    TempDir dir;
    const auto clip = dir.path() / "clip.mp4";
    if (const auto made = makeClip(clip); !made) {
        std::fprintf(stderr, "ffmpeg could not make the clip: %s\n", made.error().c_str());
        return 1;
    }
    auto server = ServerProcess::start(dir.path() / "data");
    if (!server) {
        std::fprintf(stderr, "the server did not start (PELLORA_SERVER_BIN?)\n");
        return 1;
    }

    ServiceClient busy(*server);
    const auto busyUploads = busy.signedUpWithUploads(sourcePhoto(), targetVideo(clip));
    ServiceClient other(*server);
    const auto otherUploads = other.signedUpWithUploads();
    if (!busyUploads.ok() || !otherUploads.ok()) {
        std::fprintf(stderr, "%s%s\n", busyUploads.error.c_str(), otherUploads.error.c_str());
        return 1;
    }
    const auto busySource = busyUploads.sourceNum();
    const auto busyTarget = busyUploads.targetNum();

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
    const auto photo = other.startSwap(otherUploads);
    if (photo == 0) {
        std::fprintf(stderr, "photo swap not started\n");
        return 1;
    }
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
