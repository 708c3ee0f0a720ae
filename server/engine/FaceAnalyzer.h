#pragma once

#include "engine/Face.h"

#include <opencv2/core.hpp>

#include <vector>

namespace pellora::engine {

// dlib's HOG frontal detector and 68-point shape predictor, loaded once per process.
// Safe to call from several threads at once.
class FaceAnalyzer {
public:
    static FaceAnalyzer& shared();

    // Faces of a BGR picture in a stable order (left to right, then top to bottom); detection runs
    // on a downscaled copy, landmarks on the full picture.
    std::vector<Face> detect(const cv::Mat& bgr) const;
    // Landmarks only, for a box known from elsewhere (following a face through a video).
    Face landmarks(const cv::Mat& bgr, const cv::Rect& box) const;

    // A square PNG-ready crop of the face with a margin, clamped to the picture.
    static cv::Mat crop(const cv::Mat& bgr, const Face& face);

private:
    FaceAnalyzer();
};

} // namespace pellora::engine
