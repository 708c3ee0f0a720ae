#include "video/VideoTarget.h"

#include "engine/FaceAnalyzer.h"
#include "video/PersonGrouping.h"
#include "video/VideoProbe.h"

#include <opencv2/videoio.hpp>

#include <algorithm>
#include <sstream>

namespace pellora::video {

namespace {

// Enough looks over the clip to meet someone who is only in part of it, few enough to answer an
// upload quickly.
constexpr long sampleCount = 8;

std::string number(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

} // namespace

std::expected<std::vector<VideoPerson>, std::string> analyzeVideoTarget(const std::string& path,
                                                                        const VideoLimits& limits) {
    auto info = probeVideo(path);
    if (!info) {
        return std::unexpected(info.error());
    }
    if (info->durationSeconds > limits.maxDurationSeconds + 0.01) {
        return std::unexpected("Video too long: the limit is " + number(limits.maxDurationSeconds) +
                               " s");
    }
    if (std::max(info->width, info->height) > limits.maxLongSide) {
        return std::unexpected("Video resolution too high: the limit is " +
                               number(limits.maxLongSide) + " px on the long side");
    }

    const auto& analyzer = engine::FaceAnalyzer::shared();
    cv::VideoCapture capture(path, cv::CAP_FFMPEG);
    if (!capture.isOpened()) {
        return std::unexpected(std::string("Unsupported video"));
    }
    const long frames = std::max(1L, info->frameCountEstimate);
    const long samples = std::min(sampleCount, frames);

    std::vector<SampledFaces> sampled;
    std::vector<std::vector<cv::Mat>> crops; // per sample, per box
    for (long i = 0; i < samples; ++i) {
        const long frame = i * frames / samples;
        cv::Mat image;
        if (i > 0) {
            capture.set(cv::CAP_PROP_POS_FRAMES, static_cast<double>(frame));
        }
        if (!capture.read(image) || image.empty()) {
            continue; // the frame count was an estimate
        }
        SampledFaces sample{static_cast<int>(frame), analyzer.detectBoxes(image)};
        std::vector<cv::Mat> sampleCrops;
        for (const auto& box : sample.boxes) {
            sampleCrops.push_back(
                engine::FaceAnalyzer::crop(image, analyzer.landmarks(image, box)));
        }
        sampled.push_back(std::move(sample));
        crops.push_back(std::move(sampleCrops));
    }

    std::vector<VideoPerson> people;
    for (const auto& person : groupPeople(sampled)) {
        // The crop where the face is largest shows the person best.
        size_t best = 0;
        for (size_t a = 1; a < person.anchors.size(); ++a) {
            if (person.anchors[a].box.area() > person.anchors[best].box.area()) {
                best = a;
            }
        }
        const auto sample = std::ranges::find_if(
            sampled, [&](const SampledFaces& s) { return s.frame == person.anchors[best].frame; });
        const auto sampleIndex = static_cast<size_t>(sample - sampled.begin());
        people.push_back({crops[sampleIndex][static_cast<size_t>(person.boxIndices[best])],
                          toDescriptor(person)});
    }
    if (people.empty()) {
        return std::unexpected(std::string("Face not found"));
    }
    return people;
}

} // namespace pellora::video
