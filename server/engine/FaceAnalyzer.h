#pragma once

#include "engine/Face.h"

#include <opencv2/core.hpp>

#include <expected>
#include <memory>
#include <string>
#include <vector>

namespace pellora::engine {

// dlib's HOG frontal detector and 68-point shape predictor, loaded once per process.
// Safe to call from several threads at once.
class FaceAnalyzer {
public:
    // Loads the models on first use; throws std::runtime_error when the predictor file is missing
    // (call load() first to get that as a value).
    static FaceAnalyzer& shared();
    // Loads the models and warms up, so that start-up fails early and the first request is fast.
    static std::expected<void, std::string> load();

    // Faces of a BGR picture in a stable order (left to right, then top to bottom); detection runs
    // on a downscaled copy, landmarks on the full picture.
    std::vector<Face> detect(const cv::Mat& bgr) const;
    // Landmarks only, for a box known from elsewhere (following a face through a video).
    Face landmarks(const cv::Mat& bgr, const cv::Rect& box) const;
    // Detection boxes only, in the picture's pixels and the same order as detect().
    std::vector<cv::Rect> detectBoxes(const cv::Mat& bgr) const;

    // A square PNG-ready crop of the face with a margin, clamped to the picture.
    static cv::Mat crop(const cv::Mat& bgr, const Face& face);

    // The largest side detection runs at; bigger pictures are downscaled first.
    static constexpr int detectionSide = 800;

    ~FaceAnalyzer();
    FaceAnalyzer(const FaceAnalyzer&) = delete;
    FaceAnalyzer& operator=(const FaceAnalyzer&) = delete;

private:
    FaceAnalyzer();

    struct Models;
    std::unique_ptr<Models> models_;
};

} // namespace pellora::engine
