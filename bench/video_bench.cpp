// Frames per second of the whole video swap (decode, follow the face, swap, encode with the
// audio), printed beside plain ffmpeg decoding and re-encoding the same clip with the same encoder
// settings in the same run (x264's threads left to x264 there, one per core in the swap), where
// the swap's time goes, the time the upload's look for faces takes, and the peak memory: the
// process's, and plain ffmpeg's own beside it, then what each clip's own highest is made of.
// Usage: video_bench PHOTOS_DIR [CLIP...] (PHOTOS_DIR holds astronaut.png and grace_hopper.jpg; a
// CLIP is ROWSpxSECONDS, e.g. 720p5; default 720p5 720p20 1080p5, run in that order so that a
// growing peak would show.)
#include "PeakMemory.h"
#include "engine/FaceAnalyzer.h"
#include "engine/PictureDecoder.h"
#include "video/Subprocess.h"
#include "video/VideoSwap.h"
#include "video/VideoTarget.h"


#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

using namespace pellora;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> ffmpeg(const std::vector<std::string>& args) {
    std::vector<std::string> all{"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y"};
    all.insert(all.end(), args.begin(), args.end());
    return all;
}

bool run(const std::vector<std::string>& args) {
    auto done = video::runAndCapture(ffmpeg(args));
    if (!done) {
        std::fprintf(stderr, "%s\n", done.error().c_str());
    }
    return done.has_value();
}

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// CPU seconds (user and system) in `usage`.
double cpuSeconds(const rusage& usage) {
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

rusage usageOf(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return usage;
}

// CPU seconds spent so far by this process or by its waited-for children.
double cpuSeconds(int who) {
    return cpuSeconds(usageOf(who));
}

double peakMiB(int who) {
    return usageOf(who).ru_maxrss / 1024.0;
}

// What one ffmpeg run used: its peak memory (MiB) and CPU seconds.
struct Used {
    double peakMiB = 0;
    double cpuSeconds = 0;
};

// Started by the bench itself in its measuring mode (see main), a small process: a child started
// straight from the bench would report the bench's own peak as its own when that is larger (the
// kernel carries the peak of the memory a child is started from over into it).
std::optional<Used> runMeasured(const std::vector<std::string>& args) {
    std::vector<std::string> all{fs::read_symlink("/proc/self/exe").string(), "--measure"};
    for (std::string& word : ffmpeg(args)) {
        all.push_back(std::move(word));
    }
    const auto done = video::runAndCapture(all);
    Used used;
    if (!done || std::sscanf(done->c_str(), "%lf %lf", &used.peakMiB, &used.cpuSeconds) != 2) {
        std::fprintf(stderr, "%s\n", done ? done->c_str() : done.error().c_str());
        return std::nullopt;
    }
    return used;
}

// The measuring mode: runs the command as a child of this small process and prints that child's
// peak memory in MiB and its CPU seconds.
int measure(char** command) {
    const pid_t child = fork();
    if (child == 0) {
        execvp(command[0], command);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) < 0) {
        return 1;
    }
    std::printf("%.1f %.3f\n", usage.ru_maxrss / 1024.0, cpuSeconds(usage));
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

struct Clip {
    int rows = 720;
    int seconds = 5;
};

std::optional<Clip> parseClip(const std::string& text) {
    Clip clip;
    if (std::sscanf(text.c_str(), "%dp%d", &clip.rows, &clip.seconds) != 2 || clip.rows < 144 ||
        clip.seconds < 1) {
        return std::nullopt;
    }
    return clip;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::string(argv[1]) == "--measure") {
        return measure(argv + 2);
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PHOTOS_DIR [ROWSpSECONDS...]\n", argv[0]);
        return 2;
    }
    const fs::path photos = argv[1];
    std::vector<Clip> clips;
    for (int i = 2; i < argc; ++i) {
        const auto clip = parseClip(argv[i]);
        if (!clip) {
            std::fprintf(stderr, "not a clip: %s (e.g. 720p5)\n", argv[i]);
            return 2;
        }
        clips.push_back(*clip);
    }
    if (clips.empty()) {
        clips = {{720, 5}, {720, 20}, {1080, 5}};
    }
    if (auto loaded = engine::FaceAnalyzer::load(); !loaded) {
        std::fprintf(stderr, "%s\n", loaded.error().c_str());
        return 1;
    }
    const fs::path dir =
        fs::temp_directory_path() / ("pellora-video-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);

    const std::string sourcePath = (photos / "astronaut.png").string();
    const cv::Mat source = engine::readPicture(sourcePath).value_or(cv::Mat());
    const auto sourceFaces = engine::FaceAnalyzer::shared().detect(source);
    if (sourceFaces.empty()) {
        std::fprintf(stderr, "no face in %s\n", sourcePath.c_str());
        return 1;
    }

    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("cores: %u, load average at the start: %.1f; peak memory with the models loaded:"
                " %.0f MiB\n",
                std::thread::hardware_concurrency(), load[0], peakMiB(RUSAGE_SELF));
    std::printf("%6s %7s %7s %11s %9s %6s %9s %9s %10s\n", "clip", "frames", "ffmpeg", "swap fps",
                "ratio", "upload", "peak MiB", "ffmpeg's", "load");
    std::printf("%6s %7s %7s %11s %9s %6s %9s %9s\n", "", "", "fps", "", "", "s", "(process)",
                "peak MiB");
    std::vector<std::string> stageLines;
    std::vector<std::string> memoryLines;
    bench::PeakMemory peak;
    int status = 0;
    for (const Clip& c : clips) {
        const int frames = c.seconds * 30;
        const int width = (c.rows * 16 / 9 + 1) / 2 * 2;
        const std::string name = std::to_string(c.rows) + "p" + std::to_string(c.seconds);
        const std::string clip = (dir / (name + ".mp4")).string();
        const std::string size = std::to_string(width) + "x" + std::to_string(c.rows);
        // A portrait in a 16:9 frame, slowly zooming on the face, with a tone as its audio.
        if (!run({"-i",
                  (photos / "grace_hopper.jpg").string(),
                  "-f",
                  "lavfi",
                  "-i",
                  "sine=frequency=440:duration=" + std::to_string(c.seconds),
                  "-filter_complex",
                  "[0:v]scale=-2:" + std::to_string(c.rows) + ",pad=" + std::to_string(width) +
                      ":" + std::to_string(c.rows) +
                      ":(ow-iw)/2:0,setsar=1,"
                      "zoompan=z='min(zoom+0.0008,1.3)':x='iw/2-iw/zoom/2':y='ih/3-ih/zoom/3':d=" +
                      std::to_string(frames) + ":s=" + size + ":fps=30,format=yuv420p[v]",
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

        // Plain decode and re-encode with the same encoder settings as the swap's.
        auto start = std::chrono::steady_clock::now();
        const auto plain = runMeasured({"-i", clip, "-map", "0:v", "-map", "0:a?", "-c:v",
                                        "libx264", "-preset", "veryfast", "-bf", "0", "-pix_fmt",
                                        "yuv420p", "-c:a", "copy", "-movflags", "+faststart",
                                        (dir / "plain.mp4").string()});
        if (!plain) {
            return 1;
        }
        const double plainFps = frames / seconds(start);
        const double plainCpu = plain->cpuSeconds;
        const double plainPeak = plain->peakMiB;

        peak.reset(); // this clip's own highest, from its upload's look for faces on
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
        video::VideoSwapTimings t;
        const double ownCpuBefore = cpuSeconds(RUSAGE_SELF);
        const double childCpuBefore = cpuSeconds(RUSAGE_CHILDREN);
        start = std::chrono::steady_clock::now();
        if (auto done = video::runVideoSwap(job, {}, cancelled, &t); !done) {
            std::fprintf(stderr, "%s\n", done.error().c_str());
            status = 1;
            continue;
        }
        const double swapFps = frames / seconds(start);
        const bench::MemorySplit split = peak.highest();
        const double ownCpu = cpuSeconds(RUSAGE_SELF) - ownCpuBefore;
        const double childCpu = cpuSeconds(RUSAGE_CHILDREN) - childCpuBefore;
        getloadavg(load, 3);
        std::printf("%6s %7d %7.1f %11.1f %9.2f %6.2f %9.0f %9.0f %10.1f\n", name.c_str(), frames,
                    plainFps, swapFps, swapFps / plainFps, uploadSeconds, peakMiB(RUSAGE_SELF),
                    plainPeak, load[0]);
        std::fflush(stdout);
        // Per frame, in CPU milliseconds of each stage's own thread(s); what the process spent
        // beyond them is x264's threads (and the threads' start and stop).
        const double perFrame = 1000.0 / frames;
        const double stages = t.decode + t.track + t.swap + t.encode;
        char line[1024];
        std::snprintf(line, sizeof line,
                      "%6s  CPU ms/frame: decode %5.2f  track %5.2f  swap %5.2f (conversions %5.2f,"
                      " surroundings moved %5.2f, %ld whole frames, %d workers)  handing to x264"
                      " %5.2f  x264's threads %5.2f\n"
                      "        all: plain ffmpeg %5.2f; swap: this process %5.2f, its children (the"
                      " probe) %5.2f",
                      name.c_str(), t.decode * perFrame, t.track * perFrame, t.swap * perFrame,
                      t.convert * perFrame, t.outline * perFrame, t.wholeFrameRetries, t.workers, t.encode * perFrame,
                      (ownCpu - stages) * perFrame, plainCpu * perFrame, ownCpu * perFrame,
                      childCpu * perFrame);
        stageLines.emplace_back(line);
        std::snprintf(line, sizeof line,
                      "%6s  at %.2f s: %.0f MiB resident = %.0f the libraries' (and files') pages + %.0f"
                      " anonymous; the heap: %.0f in use + %.0f free and kept + %.0f mapped blocks,"
                      " %.0f other (stacks, untouched); at most %d frames in the pipeline;"
                      " the arenas (taken/free): %s; large private mappings (size:resident): %s",
                      name.c_str(), split.seconds, split.residentMiB, split.filesMiB, split.anonymousMiB,
                      split.heapInUseMiB, split.heapFreeMiB, split.heapMappedMiB,
                      split.anonymousMiB - split.heapInUseMiB - split.heapFreeMiB -
                          split.heapMappedMiB,
                      t.framesAlive, split.arenas.c_str(), split.mappings.c_str());
        memoryLines.emplace_back(line);
    }
    std::printf("\nwhere the swap's time goes:\n");
    for (const auto& line : stageLines) {
        std::printf("%s\n", line.c_str());
    }
    std::printf("\nthe memory at each clip's own highest (upload and swap; its time from the"
                " upload's start), sampled every 5 ms:\n");
    for (const auto& line : memoryLines) {
        std::printf("%s\n", line.c_str());
    }
    fs::remove_all(dir);
    return status;
}
