// Prints the median time of each swap engine stage on a 1080p target (preparing the source apart
// from the swap proper), and the peak memory with the models loaded. Usage: engine_bench
// [PHOTOS_DIR] (default $PELLORA_TEST_PHOTOS), a folder with astronaut.png and grace_hopper.jpg
// (server/tests/fetch-test-photos.sh).
#include "FullHdPhoto.h"
#include "Stats.h"
#include "engine/FaceAnalyzer.h"
#include "engine/SwapEngine.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using pellora::bench::fullHd;
using pellora::bench::cpuMilliseconds;
using pellora::bench::median;
using pellora::bench::millisecondsOf;

namespace {

using namespace pellora::engine;
using Clock = std::chrono::steady_clock;

constexpr int runs = 25;

double peakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0; // kilobytes on Linux
}

} // namespace

int main(int argc, char** argv) {
    const char* env = std::getenv("PELLORA_TEST_PHOTOS");
    const std::string folder = argc > 1 ? argv[1] : env != nullptr ? env : "";
    const cv::Mat source = cv::imread(folder + "/grace_hopper.jpg", cv::IMREAD_COLOR);
    const cv::Mat photo = cv::imread(folder + "/astronaut.png", cv::IMREAD_COLOR);
    if (source.empty() || photo.empty()) {
        std::fprintf(stderr, "engine_bench: no test photos in '%s'\n", folder.c_str());
        return 1;
    }
    const double baseline = peakMegabytes();
    const double loadMs = millisecondsOf([] { (void)FaceAnalyzer::load(); });
    const double loaded = peakMegabytes();
    const FaceAnalyzer& analyzer = FaceAnalyzer::shared();

    const cv::Mat target = fullHd(photo);
    const auto sourceFaces = analyzer.detect(source);
    const auto boxes = analyzer.detectBoxes(target);
    if (sourceFaces.empty() || boxes.empty()) {
        std::fprintf(stderr, "engine_bench: no face found\n");
        return 1;
    }
    const Face targetFace = analyzer.landmarks(target, boxes[0]);

    std::printf("1080p target %dx%d, target face %dx%d px, %d runs, medians in ms\n", target.cols,
                target.rows, targetFace.box.width, targetFace.box.height, runs);
    std::printf("model load (both dlib models + warm-up): %.0f ms\n", loadMs);

    std::vector<double> detect, landmarks;
    for (int i = 0; i < runs; ++i) {
        detect.push_back(millisecondsOf([&] { (void)analyzer.detectBoxes(target); }));
        landmarks.push_back(millisecondsOf([&] { (void)analyzer.landmarks(target, boxes[0]); }));
    }
    std::printf("%-28s %8.2f\n", "detect (HOG, <= 800 px)", median(detect));
    std::printf("%-28s %8.2f\n", "landmarks (68 points)", median(landmarks));

    // A task prepares its source once (cropping it, filling in the frames of its glasses, its Lab
    // copy and its fringe) and swaps it into every picture or frame: timed apart.
    std::vector<double> prepare;
    SourceFace prepared;
    for (int i = 0; i < runs; ++i) {
        prepare.push_back(
            millisecondsOf([&] { prepared = prepareSource(source, sourceFaces[0]); }));
    }
    std::printf("%-28s %8.2f\n", "prepare the source (once)", median(prepare));

    struct Variant {
        const char* name;
        SwapOptions options;
    };
    for (const Variant& v : {Variant{"plain", {}}, Variant{"enhancement", {true, false}},
                             Variant{"realistic", {false, true}}, Variant{"both", {true, true}}}) {
        std::vector<double> shape, warp, colour, blend, finishing, swap, cpu, whole;
        for (int i = 0; i < runs; ++i) {
            cv::Mat out = target.clone();
            SwapTimings t;
            const double cpuBefore = cpuMilliseconds();
            swap.push_back(millisecondsOf(
                [&] { (void)swapFace(prepared, out, targetFace, v.options, nullptr, &t); }));
            cpu.push_back(cpuMilliseconds() - cpuBefore);
            shape.push_back(t.shape);
            warp.push_back(t.warp);
            colour.push_back(t.colour);
            blend.push_back(t.blend);
            finishing.push_back(t.finishing);
            // Prepare and swap together, as a photo task does them.
            out = target.clone();
            whole.push_back(millisecondsOf([&] {
                const SourceFace fresh = prepareSource(source, sourceFaces[0]);
                (void)swapFace(fresh, out, targetFace, v.options);
            }));
        }
        std::printf("swap %-12s shape %6.2f  warp %6.2f  colour %6.2f  blend %6.2f  finishing "
                    "%6.2f  swap %6.2f (best %6.2f, CPU %6.2f)  with prepare %6.2f (best %6.2f)\n",
                    v.name, median(shape), median(warp), median(colour), median(blend),
                    median(finishing), median(swap), std::ranges::min(swap), median(cpu),
                    median(whole), std::ranges::min(whole));
    }
    // What the service adds after the swap: the result as a PNG.
    std::vector<double> encode;
    for (int i = 0; i < runs; ++i) {
        std::vector<uchar> png;
        encode.push_back(millisecondsOf([&] { cv::imencode(".png", target, png); }));
    }
    std::printf("%-28s %8.2f\n", "PNG encoding of the result", median(encode));
    std::printf("peak memory: %.0f MB before loading, %.0f MB with the models loaded, %.0f MB at "
                "the end\n",
                baseline, loaded, peakMegabytes());
    return 0;
}
