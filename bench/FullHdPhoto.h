#pragma once

// A full-HD target made from a test portrait, for the benches that time a 1080p photo.

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace pellora::bench {

// The photo scaled to 1080 rows and padded (mirrored) to 1920 columns.
inline cv::Mat fullHd(const cv::Mat& photo) {
    cv::Mat scaled;
    const double scale = 1080.0 / photo.rows;
    cv::resize(photo, scaled, cv::Size(), scale, scale, cv::INTER_CUBIC);
    const int pad = std::max(0, 1920 - scaled.cols);
    cv::Mat padded;
    cv::copyMakeBorder(scaled, padded, 0, 0, pad / 2, pad - pad / 2, cv::BORDER_REFLECT);
    return padded(cv::Rect(0, 0, 1920, 1080)).clone();
}

} // namespace pellora::bench
