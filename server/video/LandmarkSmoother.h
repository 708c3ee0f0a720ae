#pragma once

#include <opencv2/core.hpp>

#include <array>
#include <vector>

namespace pellora::video {

// Smooths a face's landmarks over time with a One-Euro filter: strong smoothing while the face
// holds still (no jitter), little while it moves (no lag). The speed that opens the filter is the
// whole face's, in face sizes per second, so the same settings suit small and large faces.
class LandmarkSmoother {
public:
    using Points = std::array<cv::Point2f, 68>;

    struct Settings {
        double minCutoffHz = 1.2;
        double beta = 6.0; // extra cutoff per face size per second of speed
        double derivativeCutoffHz = 1.0;
    };

    explicit LandmarkSmoother(double fps);
    LandmarkSmoother(double fps, Settings settings);

    Points apply(const Points& raw);
    // Forget the past (the face was lost and found again).
    void reset();

private:
    double fps_;
    Settings settings_;
    bool primed_ = false;
    Points value_{};
    cv::Point2d speed_{0, 0};
};

} // namespace pellora::video
