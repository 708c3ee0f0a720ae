// The face models' memory and time. The 68-point landmark model: our compact copy against dlib's
// own shape predictor read from the same file, the memory each takes once read (resident and heap
// in use) and the time each takes to fit a face, on the test portraits in colour and in grey (the
// tracker's luma). The detector: what the process keeps after detections on 1080p pictures from
// many long-lived threads, as the service's request threads make them.
// Usage: face_models_bench PHOTOS_DIR [ROUNDS] (PHOTOS_DIR holds astronaut.png and
// grace_hopper.jpg)
#include "engine/FaceAnalyzer.h"
#include "engine/LandmarkModel.h"

#include <dlib/image_processing.h>
#include <dlib/opencv/cv_image.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <malloc.h>


#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace {

const char* const modelPath = "/usr/share/dlib/shape_predictor_68_face_landmarks.dat";

double residentMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stod(line.substr(6)) / 1024.0;
        }
    }
    return 0;
}

double heapMiB() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Median milliseconds of one call over `rounds` calls.
double medianMs(int rounds, const std::function<void()>& call) {
    std::vector<double> times;
    call(); // warm
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        call();
        times.push_back(seconds(start) * 1000.0);
    }
    std::ranges::nth_element(times, times.begin() + times.size() / 2);
    return times[times.size() / 2];
}

struct Portrait {
    const char* name;
    cv::Rect face;
    cv::Mat bgr;
    cv::Mat grey;
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PHOTOS_DIR [ROUNDS]\n", argv[0]);
        return 2;
    }
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 300;
    std::vector<Portrait> portraits{{"astronaut.png", {179, 83, 88, 88}, {}, {}},
                                    {"grace_hopper.jpg", {161, 137, 216, 216}, {}, {}}};
    for (Portrait& p : portraits) {
        p.bgr = cv::imread(std::string(argv[1]) + "/" + p.name, cv::IMREAD_COLOR);
        if (p.bgr.empty()) {
            std::fprintf(stderr, "cannot read %s in %s\n", p.name, argv[1]);
            return 1;
        }
        cv::transform(p.bgr, p.grey, cv::Matx13f(1 / 3.0f, 1 / 3.0f, 1 / 3.0f));
    }
    malloc_trim(0);

    const double rssStart = residentMiB();
    const double heapStart = heapMiB();
    auto start = std::chrono::steady_clock::now();
    auto ours = pellora::engine::LandmarkModel::read(modelPath);
    const double oursLoad = seconds(start);
    if (!ours) {
        std::fprintf(stderr, "%s\n", ours.error().c_str());
        return 1;
    }
    malloc_trim(0);
    const double rssOurs = residentMiB();
    const double heapOurs = heapMiB();

    start = std::chrono::steady_clock::now();
    dlib::shape_predictor theirs;
    dlib::deserialize(modelPath) >> theirs;
    const double theirsLoad = seconds(start);
    malloc_trim(0);
    const double rssTheirs = residentMiB();
    const double heapTheirs = heapMiB();

    std::printf("model read        load s  resident MiB  heap MiB  arrays MiB\n");
    std::printf("ours           %9.2f %13.1f %9.1f %11.1f\n", oursLoad, rssOurs - rssStart,
                heapOurs - heapStart, ours->bytes() / (1024.0 * 1024.0));
    std::printf("dlib's         %9.2f %13.1f %9.1f\n", theirsLoad, rssTheirs - rssOurs,
                heapTheirs - heapOurs);

    std::printf("\nms per face (median of %d)   ours   dlib's\n", rounds);
    for (const Portrait& p : portraits) {
        std::array<cv::Point2f, 68> points;
        const dlib::rectangle rect(p.face.x, p.face.y, p.face.br().x - 1, p.face.br().y - 1);
        const double oursBgr = medianMs(rounds, [&] { ours->fit(p.bgr, p.face, points); });
        const double theirsBgr = medianMs(rounds, [&] {
            (void)theirs(dlib::cv_image<dlib::bgr_pixel>(p.bgr), rect);
        });
        const double oursGrey = medianMs(rounds, [&] { ours->fit(p.grey, p.face, points); });
        const double theirsGrey = medianMs(rounds, [&] {
            (void)theirs(dlib::cv_image<unsigned char>(p.grey), rect);
        });
        std::printf("%-17s colour %6.3f %8.3f\n", p.name, oursBgr, theirsBgr);
        std::printf("%-17s grey   %6.3f %8.3f\n", "", oursGrey, theirsGrey);
    }

    // Detections from threads that stay, each on its own 1080p picture.
    constexpr int threads = 8;
    cv::Mat fullHd;
    cv::resize(portraits[1].bgr, fullHd, {1920, 1080});
    const auto& analyzer = pellora::engine::FaceAnalyzer::shared();
    analyzer.detect(fullHd);
    malloc_trim(0);
    const double rssOneDetection = residentMiB();
    std::latch detected(threads);
    std::latch leave(1);
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i) {
        workers.emplace_back([&] {
            analyzer.detect(fullHd);
            detected.count_down();
            leave.wait();
        });
    }
    detected.wait();
    malloc_trim(0);
    const double rssThreads = residentMiB();
    leave.count_down();
    for (auto& worker : workers) {
        worker.join();
    }
    std::printf("\ndetections on 1080p: resident %.1f MiB after one, %.1f MiB with %d more "
                "threads that each made one and stay\n",
                rssOneDetection, rssThreads, threads);
    return 0;
}
