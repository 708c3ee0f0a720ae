#pragma once

#include "engine/Face.h"
#include "engine/LandmarkModel.h"

#include <opencv2/core.hpp>

#include <expected>
#include <memory>
#include <string>
#include <vector>

namespace pellora::engine {

// dlib's HOG frontal detector and its 68-point landmark model (held as a LandmarkModel), loaded
// once per process.
// Safe to call from several threads at once.
class FaceAnalyzer {
public:
    // Loads the models on first use; throws std::runtime_error when the predictor file is missing
    // (call load() first to get that as a value).
    static FaceAnalyzer& shared();
    // Loads the models and warms up, so that start-up fails early and the first request is fast.
    static std::expected<void, std::string> load();

    // Faces of a BGR picture in a stable order (left to right, then top to bottom); detection runs
    // on a downscaled copy, landmarks on the full picture. Only detections whose landmark fit
    // looks like a face are kept (see looksLikeFace).
    std::vector<Face> detect(const cv::Mat& bgr) const;
    // Landmarks only, for a box known from elsewhere (following a face through a video); `levels`
    // maps a grey picture's bytes to the grey the model reads (a video's limited-range luma).
    Face landmarks(const cv::Mat& bgr, const cv::Rect& box,
                   const LandmarkModel::Levels* levels = nullptr) const;
    // Which faces a detection looks for. Faces below the detector's 80 px window are found by
    // looking again at twice the size when the first look finds none; a caller that knows its
    // faces are larger (it scaled the picture for them) spares that.
    enum class FaceSizes { any, window };

    // Detection boxes only, in the picture's pixels, sorted like detect() and not checked: for
    // following a face already known to be one. Grey pictures are read as they are.
    std::vector<cv::Rect> detectBoxes(const cv::Mat& image,
                                      FaceSizes sizes = FaceSizes::any) const;

    struct Detection {
        cv::Rect box;
        double confidence = 0; // the detector's score; 0 is its own threshold
    };
    std::vector<Detection> detectScored(const cv::Mat& image,
                                        FaceSizes sizes = FaceSizes::any) const;

    // The detector also fires on round badges, logos and patterned cloth, and the landmark model
    // then draws a face on them anyway. The check: the picture cut out and set upright by the
    // landmarks must be found again as a face, and the two scores together must be clear.
    bool looksLikeFace(const cv::Mat& bgr, const Face& face, double detectionConfidence) const;
    // How strongly the upright cut-out is found again (below zero: not at all).
    double uprightConfidence(const cv::Mat& bgr, const Face& face) const;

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
