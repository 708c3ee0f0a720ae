#pragma once

#include <opencv2/core.hpp>

#include <vector>

namespace pellora::engine {

// Moves a picture so that its points land on other points: the target points are split into
// Delaunay triangles and each triangle gets its own affine map, so the face bends with the
// landmarks instead of being stretched as a whole.
class PiecewiseWarp {
public:
    // Triangles over `targetPoints` (a region of `size`), each mapped back to `sourcePoints`;
    // both lists have the same count and order.
    PiecewiseWarp(const std::vector<cv::Point2f>& sourcePoints,
                  const std::vector<cv::Point2f>& targetPoints, cv::Size size);

    // The source picture seen through the triangles, in a picture of the region's size. A source
    // much smaller than the region (`enlarging`) is resampled bicubically: bilinear resampling
    // blows a small face up into a smear.
    cv::Mat apply(const cv::Mat& source, bool enlarging = false) const;
    // 255 where a triangle covers the region.
    const cv::Mat& covered() const { return covered_; }
    // The triangles as index triples into the point lists.
    const std::vector<cv::Vec3i>& triangles() const { return triangles_; }

private:
    std::vector<cv::Vec3i> triangles_;
    cv::Mat mapX_, mapY_; // for each region pixel, where it comes from in the source
    cv::Mat covered_;
};

} // namespace pellora::engine
