#include "video/FaceTracker.h"

#include "engine/FaceAnalyzer.h"
#include "video/BoxMatch.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace pellora::video {

namespace {

struct Shape {
    cv::Point2d centre;
    double size = 1;
};

Shape shapeOf(const engine::Face& face) {
    cv::Point2d centre(0, 0);
    for (const auto& p : face.landmarks) {
        centre += cv::Point2d(p);
    }
    centre *= 1.0 / face.landmarks.size();
    double sum = 0;
    for (const auto& p : face.landmarks) {
        const cv::Point2d d = cv::Point2d(p) - centre;
        sum += d.dot(d);
    }
    return {centre, std::max(1.0, std::sqrt(sum / face.landmarks.size()))};
}

} // namespace

namespace {

// The detector's window is 80 px: a face about this wide is found as surely as a larger one.
constexpr double nearFaceWidth = 120;

// Detects on the region around `box` (a face width on every side), scaled down so that the face is
// about `nearFaceWidth` wide, and maps the boxes back to the frame.
std::vector<cv::Rect> detectAround(const engine::FaceAnalyzer& analyzer, const cv::Mat& bgr,
                                   const cv::Rect& box) {
    const cv::Rect region =
        cv::Rect(box.x - box.width, box.y - box.height, 3 * box.width, 3 * box.height) &
        cv::Rect(0, 0, bgr.cols, bgr.rows);
    if (region.area() <= 0) {
        return {};
    }
    const double scale = std::min(1.0, nearFaceWidth / std::max(1, box.width));
    cv::Mat patch = bgr(region);
    if (scale < 1) {
        cv::resize(patch, patch, {}, scale, scale, cv::INTER_AREA);
    }
    std::vector<cv::Rect> boxes = analyzer.detectBoxes(patch);
    for (auto& found : boxes) {
        found = cv::Rect(static_cast<int>(std::lround(found.x / scale)) + region.x,
                         static_cast<int>(std::lround(found.y / scale)) + region.y,
                         static_cast<int>(std::lround(found.width / scale)),
                         static_cast<int>(std::lround(found.height / scale)));
    }
    return boxes;
}

} // namespace

FaceFinder FaceFinder::fromI420(const engine::FaceAnalyzer& analyzer, YuvColour colour) {
    return {[&analyzer, colour](const cv::Mat& i420) {
                const cv::Size size = i420Size(i420);
                return analyzer.detectBoxes(i420ToBgr(i420, {{0, 0}, size}, colour));
            },
            [&analyzer, colour](const cv::Mat& i420, const cv::Rect& box) {
                // The region detectAround looks at, and no more.
                const cv::Rect region = evenRegion(
                    {box.x - box.width, box.y - box.height, 3 * box.width, 3 * box.height},
                    i420Size(i420));
                if (region.empty()) {
                    return std::vector<cv::Rect>{};
                }
                auto boxes =
                    detectAround(analyzer, i420ToBgr(i420, region, colour), box - region.tl());
                for (auto& found : boxes) {
                    found += region.tl();
                }
                return boxes;
            },
            [&analyzer, colour](const cv::Mat& i420, const cv::Rect& box) {
                // The shape model looks a little past the box: half a box on every side.
                const cv::Rect region =
                    evenRegion({box.x - box.width / 2, box.y - box.height / 2, 2 * box.width,
                                2 * box.height},
                               i420Size(i420));
                if (region.empty()) {
                    return analyzer.landmarks(cv::Mat(), box);
                }
                engine::Face face =
                    analyzer.landmarks(i420ToBgr(i420, region, colour), box - region.tl());
                const cv::Point2f shift(static_cast<float>(region.x), static_cast<float>(region.y));
                for (auto& point : face.landmarks) {
                    point += shift;
                }
                face.box = box;
                return face;
            }};
}

FaceFinder FaceFinder::from(const engine::FaceAnalyzer& analyzer) {
    return {[&analyzer](const cv::Mat& bgr) { return analyzer.detectBoxes(bgr); },
            [&analyzer](const cv::Mat& bgr, const cv::Rect& box) {
                return detectAround(analyzer, bgr, box);
            },
            [&analyzer](const cv::Mat& bgr, const cv::Rect& box) {
                return analyzer.landmarks(bgr, box);
            }};
}

FaceTracker::FaceTracker(FaceFinder finder, std::vector<Anchor> anchors, double fps)
    : FaceTracker(std::move(finder), std::move(anchors), fps, Settings{}) {}

FaceTracker::FaceTracker(FaceFinder finder, std::vector<Anchor> anchors, double fps,
                         Settings settings)
    : finder_(std::move(finder))
    , anchors_(std::move(anchors))
    , settings_(settings)
    , smoother_(fps) {}

std::optional<engine::Face> FaceTracker::next(const cv::Mat& frame) {
    ++frame_;
    const int interval = following_ ? settings_.detectInterval : settings_.searchInterval;
    const bool detectNow = lastDetection_ < 0 || frame_ - lastDetection_ >= interval;

    engine::Face face;
    if (detectNow) {
        lastDetection_ = frame_;
        std::optional<cv::Rect> found;
        if (following_) {
            found = pick(finder_.detectNear(frame, box_), box_, settings_.followReach);
        } else {
            const auto boxes = finder_.detect(frame);
            // Where it was lost a moment ago, else where the person was seen at upload.
            const bool recent =
                lastSeen_ && frame_ - lastSeenFrame_ <= 3 * settings_.detectInterval;
            if (recent) {
                found = pick(boxes, *lastSeen_, settings_.findReach);
            }
            if (!found && !anchors_.empty()) {
                found = pick(boxes, nearestAnchor(frame_).box, settings_.findReach);
            }
            if (found) {
                smoother_.reset();
            }
        }
        following_ = found.has_value();
        if (!found) {
            return std::nullopt;
        }
        box_ = *found;
        face = finder_.landmarks(frame, box_);
        face.box = box_;
        learnBox(face);
    } else if (following_) {
        face = finder_.landmarks(frame, box_);
        face.box = box_;
        box_ = boxFromLandmarks(face);
    } else {
        return std::nullopt;
    }
    lastSeen_ = box_;
    lastSeenFrame_ = frame_;
    face.landmarks = smoother_.apply(face.landmarks);
    return face;
}

std::optional<cv::Rect> FaceTracker::pick(const std::vector<cv::Rect>& boxes,
                                          const cv::Rect& reference, double reach) const {
    std::optional<cv::Rect> best;
    double bestScore = 0;
    for (const auto& box : boxes) {
        const double score = boxSimilarity(reference, box, reach);
        if (score > bestScore) {
            bestScore = score;
            best = box;
        }
    }
    return best;
}

const Anchor& FaceTracker::nearestAnchor(int frame) const {
    const Anchor* best = &anchors_.front();
    for (const auto& anchor : anchors_) {
        if (std::abs(anchor.frame - frame) < std::abs(best->frame - frame)) {
            best = &anchor;
        }
    }
    return *best;
}

void FaceTracker::learnBox(const engine::Face& face) {
    const Shape shape = shapeOf(face);
    const cv::Point2d boxCentre(box_.x + box_.width / 2.0, box_.y + box_.height / 2.0);
    boxOffset_ = (boxCentre - shape.centre) * (1.0 / shape.size);
    boxScale_ = box_.width / shape.size;
    boxAspect_ = static_cast<double>(box_.height) / std::max(1, box_.width);
}

cv::Rect FaceTracker::boxFromLandmarks(const engine::Face& face) const {
    const Shape shape = shapeOf(face);
    const cv::Point2d centre = shape.centre + boxOffset_ * shape.size;
    const double width = boxScale_ * shape.size;
    const double height = width * boxAspect_;
    return {static_cast<int>(std::lround(centre.x - width / 2)),
            static_cast<int>(std::lround(centre.y - height / 2)),
            static_cast<int>(std::lround(width)), static_cast<int>(std::lround(height))};
}

} // namespace pellora::video
