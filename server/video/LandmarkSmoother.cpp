#include "video/LandmarkSmoother.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pellora::video {

namespace {

double alpha(double cutoffHz, double fps) {
    const double tau = 1.0 / (2 * std::numbers::pi * cutoffHz);
    return 1.0 / (1.0 + tau * fps);
}

// The face's size: root-mean-square distance of the points from their centre.
double spread(const LandmarkSmoother::Points& points) {
    cv::Point2f centre(0, 0);
    for (const auto& p : points) {
        centre += p;
    }
    centre *= 1.0f / static_cast<float>(points.size());
    double sum = 0;
    for (const auto& p : points) {
        const cv::Point2f d = p - centre;
        sum += d.dot(d);
    }
    return std::max(1.0, std::sqrt(sum / points.size()));
}

} // namespace

LandmarkSmoother::LandmarkSmoother(double fps)
    : LandmarkSmoother(fps, Settings{}) {}

LandmarkSmoother::LandmarkSmoother(double fps, Settings settings)
    : fps_(fps > 0 ? fps : 30)
    , settings_(settings) {}

LandmarkSmoother::Points LandmarkSmoother::apply(const Points& raw) {
    if (!primed_) {
        primed_ = true;
        value_ = raw;
        speed_ = {0, 0};
        return raw;
    }
    // The head's speed, from the mean movement of all points: the points' own jitter averages out,
    // while a real movement moves them all together.
    cv::Point2d movement(0, 0);
    for (size_t i = 0; i < raw.size(); ++i) {
        movement += cv::Point2d(raw[i] - value_[i]);
    }
    movement *= fps_ / raw.size();
    speed_ += (movement - speed_) * alpha(settings_.derivativeCutoffHz, fps_);
    const double relativeSpeed = std::hypot(speed_.x, speed_.y) / spread(raw);
    const auto a =
        static_cast<float>(alpha(settings_.minCutoffHz + settings_.beta * relativeSpeed, fps_));
    for (size_t i = 0; i < raw.size(); ++i) {
        value_[i] += (raw[i] - value_[i]) * a;
    }
    return value_;
}

void LandmarkSmoother::reset() {
    primed_ = false;
}

} // namespace pellora::video
