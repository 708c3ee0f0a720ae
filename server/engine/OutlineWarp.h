#pragma once

#include "engine/Face.h"

#include <opencv2/core.hpp>

#include <vector>

namespace pellora::engine {

// Moves the target's picture so that its face takes another outline: the face's landmarks go to
// their new places and the surroundings (cheek edge, neck, hair line, background) follow smoothly
// over a ring around the face, a thin-plate spline fading to nothing at the ring's outer edge.
// Beyond that edge not a byte changes.
class OutlineWarp {
public:
    // From the face as it is (`from`) to the face as it will be (`to`), in a picture of `size`.
    OutlineWarp(const Face& from, const Face& to, cv::Size size);

    // The rectangle of the picture the warp may change (empty when nothing moves).
    const cv::Rect& area() const { return area_; }
    // The picture's `area()` with the face moved: `picture` is the whole, untouched picture.
    cv::Mat apply(const cv::Mat& picture) const;
    // Where each pixel of `area()` comes from, in the whole picture (CV_32FC1), for a caller that
    // moves another picture by it; apply() leaves a pixel in place where `moved()` is 0.
    const cv::Mat& mapX() const { return mapX_; }
    const cv::Mat& mapY() const { return mapY_; }
    const cv::Mat& moved() const { return moved_; }
    // The outer edge, in order round the face: the spline holds still on it and nothing moves
    // outside the polygon of its points rounded to whole pixels, with the movement fading out
    // over the last stretch inside it.
    const std::vector<cv::Point2f>& edge() const { return edge_; }

private:
    cv::Rect area_;
    cv::Mat mapX_, mapY_; // where each pixel of the area comes from, in the whole picture
    cv::Mat moved_;       // 255 where the map leaves the pixel's own place
    std::vector<cv::Point2f> edge_;
    cv::Rect moving_;     // within the area, around every pixel `moved_` marks
};

} // namespace pellora::engine
