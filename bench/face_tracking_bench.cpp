// Following a face through a 720p clip, as the video swap's decoding thread does (two frames at a
// time), in CPU milliseconds per frame and split by the tracker's calls: detections (around the
// face and over the whole frame, spread over all frames), the landmark search (the reduced copy
// and the fit), and what is left (the tracker's own bookkeeping and the smoothing). The clip is
// made in memory like video_bench's: the Grace Hopper portrait in a 16:9 frame, slowly zooming on
// her face; only the tracker's calls are timed, in the CPU time of the thread that makes them (as
// video_bench times the decoding thread). Then the person is away: the portrait slides on out of
// the frame to the left, for as many frames again, and the tracker's CPU while it looks for her
// is printed beside the whole-frame look (the detector at detectionSide, then at twice that when
// it finds nothing) on the same frames, as often.
// Usage: face_tracking_bench PHOTOS_DIR [ROUNDS] [ROWS] [FRAMES] [I420_FILE] (default 5 rounds of
// 150 frames, 720 rows). I420_FILE: the frames read from raw 4:2:0 (e.g. video_bench's clip
// decoded by ffmpeg with -f rawvideo), with their compression's noise, instead of made here.
#include "engine/FaceAnalyzer.h"
#include "video/FaceTracker.h"
#include "video/YuvPicture.h"

#include "Stats.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

using namespace pellora;
using pellora::bench::threadCpuMilliseconds;

namespace {

// One of the finder's calls, its CPU time and count added up.
struct Tally {
    double ms = 0;
    int calls = 0;
};

template <typename Call> auto tallied(Call call, Tally& tally) {
    return [call = std::move(call), &tally](const auto&... args) {
        const double start = threadCpuMilliseconds();
        auto result = call(args...);
        tally.ms += threadCpuMilliseconds() - start;
        ++tally.calls;
        return result;
    };
}

struct Costs {
    double all = 0;
    double process = 0; // the whole process meanwhile: OpenCV's own threads too
    Tally detect;
    Tally near;
    double away = 0;       // the tracker while the person is away
    Tally awayDetect;      // its detections then
    double wholeFrame = 0; // the whole-frame look as often, on the same frames
    Tally landmarks;
    int found = 0;
    // How far a point lies from the midpoint of its places on the frames either side, mapped back
    // onto the still portrait: the clip only zooms, smoothly, so all of that is jitter.
    double jitter = 0;
};

// Frame `index` of the clip from the padded portrait: a window that shrinks by 0.08 % a frame
// down to 1 / 1.3, centred across and a third of the way down, as ffmpeg's zoompan does.
cv::Matx23d toFrameOf(cv::Size padded, int index, cv::Size size) {
    const double zoom = std::min(1.0 + 0.0008 * (index + 1), 1.3);
    const double w = padded.width / zoom;
    const double h = padded.height / zoom;
    const double x = padded.width / 2.0 - w / 2;
    const double y = padded.height / 3.0 - h / 3;
    return {size.width / w, 0, -x * size.width / w, 0, size.height / h, -y * size.height / h};
}

// The frame as I420, the picture moved `shift` px to the left.
cv::Mat frameOf(const cv::Mat& padded, int index, cv::Size size, double shift = 0) {
    cv::Matx23d toFrame = toFrameOf(padded.size(), index, size);
    toFrame(0, 2) -= shift;
    cv::Mat bgr;
    cv::warpAffine(padded, bgr, toFrame, size, cv::INTER_LINEAR);
    cv::Mat i420;
    cv::cvtColor(bgr, i420, cv::COLOR_BGR2YUV_I420);
    return i420;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PHOTOS_DIR [ROUNDS] [ROWS] [FRAMES]\n", argv[0]);
        return 2;
    }
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const int rows = argc > 3 ? std::max(144, std::atoi(argv[3])) : 720;
    const int frames = argc > 4 ? std::max(3, std::atoi(argv[4])) : 150;
    const cv::Mat portrait = cv::imread(std::string(argv[1]) + "/grace_hopper.jpg");
    if (portrait.empty()) {
        std::fprintf(stderr, "cannot read grace_hopper.jpg in %s\n", argv[1]);
        return 1;
    }
    const cv::Size size((rows * 16 / 9 + 1) / 2 * 2, rows);
    cv::Mat scaled;
    cv::resize(portrait, scaled, {portrait.cols * rows / portrait.rows, rows}, 0, 0,
               cv::INTER_AREA);
    cv::Mat padded(size, CV_8UC3, cv::Scalar::all(0));
    scaled.copyTo(padded(cv::Rect((size.width - scaled.cols) / 2, 0, scaled.cols, rows)));

    const auto& analyzer = engine::FaceAnalyzer::shared();
    cv::Mat first;
    cv::warpAffine(padded, first, cv::Matx23d(1, 0, 0, 0, 1, 0), size);
    const auto faces = analyzer.detect(first);
    if (faces.empty()) {
        std::fprintf(stderr, "no face on the first frame\n");
        return 1;
    }
    const std::vector<video::Anchor> anchors{{0, faces.front().box}};

    std::vector<cv::Mat> clip;
    std::FILE* raw = argc > 5 ? std::fopen(argv[5], "rb") : nullptr;
    if (argc > 5 && !raw) {
        std::fprintf(stderr, "cannot read %s\n", argv[5]);
        return 1;
    }
    for (int i = 0; i < frames; ++i) {
        if (!raw) {
            clip.push_back(frameOf(padded, i, size));
            continue;
        }
        cv::Mat i420(size.height * 3 / 2, size.width, CV_8UC1);
        if (std::fread(i420.data, 1, i420.total(), raw) != i420.total()) {
            std::fprintf(stderr, "%s holds fewer than %d frames of %dx%d\n", argv[5], frames,
                         size.width, size.height);
            return 1;
        }
        clip.push_back(i420);
    }
    if (raw) {
        std::fclose(raw);
    }
    // Away: the portrait slid left until the face is out of the frame, then on 2 px a frame.
    std::vector<cv::Mat> away;
    for (int i = 0; i < frames; ++i) {
        away.push_back(frameOf(padded, frames - 1, size, anchors.front().box.br().x + 10 + 2 * i));
    }

    std::vector<Costs> all;
    for (int round = 0; round < rounds; ++round) {
        Costs costs;
        video::FaceFinder inner = video::FaceFinder::fromI420(analyzer, {});
        video::FaceFinder timed{tallied(inner.detectWithin, costs.detect),
                                tallied(inner.detectNear, costs.near),
                                tallied(inner.landmarks, costs.landmarks)};
        video::FaceTracker tracker(timed, anchors, 30);
        std::vector<std::optional<engine::Face>> followed;
        const double processStart = bench::cpuMilliseconds();
        for (int i = 0; i < frames; i += 2) {
            const double start = threadCpuMilliseconds();
            if (i + 1 < frames) {
                auto [one, two] = tracker.nextTwo(clip[i], clip[i + 1]);
                costs.all += threadCpuMilliseconds() - start;
                followed.push_back(std::move(one));
                followed.push_back(std::move(two));
            } else {
                followed.push_back(tracker.next(clip[i]));
                costs.all += threadCpuMilliseconds() - start;
            }
        }
        costs.process = bench::cpuMilliseconds() - processStart;
        const Tally beforeAway = costs.detect;
        for (int i = 0; i + 1 < frames; i += 2) {
            const double start = threadCpuMilliseconds();
            const auto [one, two] = tracker.nextTwo(away[i], away[i + 1]);
            costs.away += threadCpuMilliseconds() - start;
            if (one || two) {
                std::fprintf(stderr, "a face on away frame %d\n", i);
            }
        }
        costs.awayDetect = {costs.detect.ms - beforeAway.ms,
                            costs.detect.calls - beforeAway.calls};
        costs.detect = beforeAway;
        // The whole frame, as the tracker looked before: reduced to detectionSide, then twice that.
        const double fit = std::min(1.0, static_cast<double>(engine::FaceAnalyzer::detectionSide) /
                                             std::max(size.width, size.height));
        for (int i = 0; i < costs.awayDetect.calls; ++i) {
            const double start = threadCpuMilliseconds();
            cv::Mat grey;
            cv::resize(video::i420Luma(away[i * frames / costs.awayDetect.calls]), grey, {}, fit,
                       fit, cv::INTER_AREA);
            if (!analyzer.detectBoxes(grey).empty()) {
                std::fprintf(stderr, "the whole-frame look found a face while away\n");
            }
            costs.wholeFrame += threadCpuMilliseconds() - start;
        }
        std::vector<std::vector<cv::Point2d>> still(frames);
        for (int i = 0; i < frames; ++i) {
            if (!followed[i]) {
                continue;
            }
            ++costs.found;
            cv::Matx23d back;
            cv::invertAffineTransform(toFrameOf(padded.size(), i, size), back);
            for (const cv::Point2f& p : followed[i]->landmarks) {
                still[i].emplace_back(back(0, 0) * p.x + back(0, 2), back(1, 1) * p.y + back(1, 2));
            }
        }
        int triples = 0;
        for (int i = 1; i + 1 < frames; ++i) {
            if (still[i - 1].empty() || still[i].empty() || still[i + 1].empty()) {
                continue;
            }
            for (std::size_t k = 0; k < still[i].size(); ++k) {
                costs.jitter += cv::norm(still[i][k] - (still[i - 1][k] + still[i + 1][k]) * 0.5);
            }
            ++triples;
        }
        costs.jitter *= 100.0 / anchors.front().box.width / std::max(1, triples) / 68;
        all.push_back(costs);
    }
    std::ranges::sort(all, {}, &Costs::all);
    const Costs& m = all[all.size() / 2];
    const double per = 1.0 / frames;
    std::printf("%dp, %d frames, the median of %d rounds by the whole (CPU ms per frame)\n", rows,
                frames, rounds);
    std::printf("tracking %.3f (best round %.3f, worst %.3f); face on %d of %d frames\n",
                m.all * per, all.front().all * per, all.back().all * per, m.found, frames);
    std::printf("the whole process meanwhile %.3f (OpenCV's own threads too)\n", m.process * per);
    std::printf("jitter %.3f px on a 100 px face (a point against the midpoint of the frames "
                "either side, on the still portrait)\n",
                m.jitter);
    std::printf("  detection around the face %.3f (%d calls, %.2f each)\n", m.near.ms * per,
                m.near.calls, m.near.calls ? m.near.ms / m.near.calls : 0.0);
    std::printf("  detection over the frame  %.3f (%d calls)\n", m.detect.ms * per,
                m.detect.calls);
    std::printf("  landmarks (copy and fit)  %.3f (%d calls, %.3f each)\n",
                m.landmarks.ms * per, m.landmarks.calls,
                m.landmarks.calls ? m.landmarks.ms / m.landmarks.calls : 0.0);
    std::printf("  the rest (bookkeeping, smoothing) %.3f\n",
                (m.all - m.near.ms - m.detect.ms - m.landmarks.ms) * per);
    std::printf("away for %d frames: tracking %.3f per frame (%d looks for her, %.2f each); the "
                "whole-frame look as often %.3f per frame (%.2f each)\n",
                frames, m.away * per, m.awayDetect.calls,
                m.awayDetect.calls ? m.awayDetect.ms / m.awayDetect.calls : 0.0,
                m.wholeFrame * per,
                m.awayDetect.calls ? m.wholeFrame / m.awayDetect.calls : 0.0);
    return 0;
}
