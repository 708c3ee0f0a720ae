// Frames per second of the whole video swap of a 720p 30 fps clip (decode, follow the face, swap,
// encode with the audio), printed beside plain ffmpeg decoding and re-encoding of the same clip in
// the same run, the time the upload's look for faces takes, and the peak memory.
// Usage: video_bench PHOTOS_DIR [SECONDS...] (PHOTOS_DIR holds astronaut.png and grace_hopper.jpg;
// default lengths 5 and 20 seconds, run in that order so that a growing peak would show.)
#include "engine/FaceAnalyzer.h"
#include "video/Subprocess.h"
#include "video/VideoSwap.h"
#include "video/VideoTarget.h"

#include <opencv2/imgcodecs.hpp>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

using namespace pellora;
namespace fs = std::filesystem;

namespace {

bool run(std::vector<std::string> args) {
    args.insert(args.begin(), {"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y"});
    auto done = video::runAndCapture(args);
    if (!done) {
        std::fprintf(stderr, "%s\n", done.error().c_str());
    }
    return done.has_value();
}

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double peakMiB(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_maxrss / 1024.0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PHOTOS_DIR [SECONDS...]\n", argv[0]);
        return 2;
    }
    const fs::path photos = argv[1];
    std::vector<int> lengths;
    for (int i = 2; i < argc; ++i) {
        lengths.push_back(std::atoi(argv[i]));
    }
    if (lengths.empty()) {
        lengths = {5, 20};
    }
    if (auto loaded = engine::FaceAnalyzer::load(); !loaded) {
        std::fprintf(stderr, "%s\n", loaded.error().c_str());
        return 1;
    }
    const fs::path dir =
        fs::temp_directory_path() / ("pellora-video-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);

    const std::string sourcePath = (photos / "astronaut.png").string();
    const cv::Mat source = cv::imread(sourcePath);
    const auto sourceFaces = engine::FaceAnalyzer::shared().detect(source);
    if (sourceFaces.empty()) {
        std::fprintf(stderr, "no face in %s\n", sourcePath.c_str());
        return 1;
    }

    std::printf("cores: %u\n", std::thread::hardware_concurrency());
    std::printf("%8s %8s %12s %12s %7s %10s %14s %14s\n", "seconds", "frames", "ffmpeg fps",
                "swap fps", "ratio", "upload s", "peak MiB", "ffmpeg MiB");
    int status = 0;
    for (const int length : lengths) {
        const int frames = length * 30;
        const std::string clip = (dir / ("clip" + std::to_string(length) + ".mp4")).string();
        // A portrait in a 720p frame, slowly zooming on the face, with a tone as its audio.
        if (!run({"-i",
                  (photos / "grace_hopper.jpg").string(),
                  "-f",
                  "lavfi",
                  "-i",
                  "sine=frequency=440:duration=" + std::to_string(length),
                  "-filter_complex",
                  "[0:v]scale=-2:720,pad=1280:720:(ow-iw)/2:0,setsar=1,"
                  "zoompan=z='min(zoom+0.0008,1.3)':x='iw/2-iw/zoom/2':y='ih/3-ih/zoom/3':d=" +
                      std::to_string(frames) + ":s=1280x720:fps=30,format=yuv420p[v]",
                  "-map",
                  "[v]",
                  "-map",
                  "1:a",
                  "-frames:v",
                  std::to_string(frames),
                  "-c:v",
                  "libx264",
                  "-preset",
                  "veryfast",
                  "-c:a",
                  "aac",
                  clip})) {
            return 1;
        }

        // Plain decode and re-encode with the same settings as the swap's encoder.
        auto start = std::chrono::steady_clock::now();
        if (!run({"-i", clip, "-map", "0:v", "-map", "0:a?", "-c:v", "libx264", "-preset",
                  "veryfast", "-pix_fmt", "yuv420p", "-c:a", "copy", "-movflags", "+faststart",
                  (dir / "plain.mp4").string()})) {
            return 1;
        }
        const double plainFps = frames / seconds(start);

        start = std::chrono::steady_clock::now();
        const auto people = video::analyzeVideoTarget(clip, {});
        const double uploadSeconds = seconds(start);
        if (!people) {
            std::fprintf(stderr, "%s\n", people.error().c_str());
            return 1;
        }
        video::VideoSwapJob job;
        job.sourceImagePath = sourcePath;
        job.sourceFace = sourceFaces.front();
        job.targetVideoPath = clip;
        job.personDescriptor = people->front().descriptor;
        job.outputPath = (dir / "swapped.mp4").string();
        std::atomic<bool> cancelled{false};
        start = std::chrono::steady_clock::now();
        if (auto done = video::runVideoSwap(job, {}, cancelled); !done) {
            std::fprintf(stderr, "%s\n", done.error().c_str());
            status = 1;
            continue;
        }
        const double swapFps = frames / seconds(start);
        std::printf("%8d %8d %12.1f %12.1f %7.2f %10.2f %14.0f %14.0f\n", length, frames,
                    plainFps, swapFps, swapFps / plainFps, uploadSeconds, peakMiB(RUSAGE_SELF),
                    peakMiB(RUSAGE_CHILDREN));
        std::fflush(stdout);
    }
    fs::remove_all(dir);
    return status;
}
