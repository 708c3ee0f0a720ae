#pragma once

#include <opencv2/core.hpp>

namespace pellora::engine {

// The touches after the blend, all confined to the face by a soft alpha (CV_32FC1, 0..1).
class FaceFinishing {
public:
    // dst = dst * (1 - alpha) + src * alpha, for 8-bit BGR pictures of the same size.
    static void mix(cv::Mat& dst, const cv::Mat& src, const cv::Mat& alpha);

    // Gives the swapped face the target's broad light and shadow: the target's low-frequency
    // luminance replaces the face's own, the details stay the source's.
    static void relight(cv::Mat& face, const cv::Mat& target, const cv::Mat& alpha, float eyeSpan);
    // Denoises with an edge-preserving filter, then sharpens with an unsharp mask.
    static void enhance(cv::Mat& face, const cv::Mat& alpha, float eyeSpan);
};

} // namespace pellora::engine
