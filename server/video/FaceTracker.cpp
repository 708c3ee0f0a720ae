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

// The detector's window is 80 px: a face about this wide is found as surely as a larger one, from
// 0.75 to 1.33 of its width, at two thirds of the cost of 120 px (measured on the test portraits,
// sharp and blurred, at face widths from 36 to 380 px; 90 px missed a few more).
constexpr double nearFaceWidth = 100;
// The detector's window: the smallest face it finds, in the pixels it looks at.
constexpr double detectorWindow = 80;

// Where a face near `box` is looked for: three quarters of a face on every side holds a face that
// moved as far as the tracker takes one (0.6 of a face) whole, at two thirds of the area of a
// whole face on every side.
cv::Rect aroundFace(const cv::Rect& box) {
    const int dx = box.width * 3 / 4;
    const int dy = box.height * 3 / 4;
    return {box.x - dx, box.y - dy, box.width + 2 * dx, box.height + 2 * dy};
}

// A limited-range luma byte's grey on the full range.
const engine::LandmarkModel::Levels& limitedToFull() {
    static const engine::LandmarkModel::Levels levels = [] {
        engine::LandmarkModel::Levels table{};
        for (int i = 0; i < 256; ++i) {
            table[static_cast<std::size_t>(i)] =
                cv::saturate_cast<std::uint8_t>((i - 16) * 255.0 / 219.0);
        }
        return table;
    }();
    return levels;
}

// `region` of the frame's luma, scaled by `scale` and stretched to full range: the detector works
// on grey, and the luma is the frame's own grey, with no colour conversion.
cv::Mat lumaOf(const cv::Mat& i420, const cv::Rect& region, double scale, bool fullRange) {
    const cv::Mat luma = i420Luma(i420)(region);
    cv::Mat grey;
    if (scale != 1) {
        cv::resize(luma, grey, {}, scale, scale, scale < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
    } else {
        grey = luma.clone();
    }
    if (!fullRange) {
        const cv::Mat table(1, 256, CV_8UC1, const_cast<std::uint8_t*>(limitedToFull().data()));
        cv::LUT(grey, table, grey);
    }
    return grey;
}

cv::Rect scaledBack(const cv::Rect& box, cv::Point2d factor, cv::Point offset) {
    return {static_cast<int>(std::lround(box.x / factor.x)) + offset.x,
            static_cast<int>(std::lround(box.y / factor.y)) + offset.y,
            static_cast<int>(std::lround(box.width / factor.x)),
            static_cast<int>(std::lround(box.height / factor.y))};
}

cv::Point2d factorOf(const cv::Mat& reduced, const cv::Rect& region) {
    return {static_cast<double>(reduced.cols) / region.width,
            static_cast<double>(reduced.rows) / region.height};
}

} // namespace

FaceFinder FaceFinder::fromI420(const engine::FaceAnalyzer& analyzer, YuvColour colour) {
    return {[&analyzer, colour](const cv::Mat& i420, const cv::Rect& within, int smallestWidth) {
                // Scaled so that the smallest face wanted fills the detector's window, so one
                // look finds it, but never finer than twice the whole frame at detectionSide:
                // the finest the detector looked before for faces anywhere.
                const cv::Size size = i420Size(i420);
                const cv::Rect region = evenRegion(within, size);
                if (region.empty()) {
                    return std::vector<cv::Rect>{};
                }
                const double finest =
                    2 * std::min(1.0, static_cast<double>(engine::FaceAnalyzer::detectionSide) /
                                          std::max(size.width, size.height));
                const double scale = std::min(finest, detectorWindow / std::max(1, smallestWidth));
                const cv::Mat grey = lumaOf(i420, region, scale, colour.fullRange);
                const cv::Point2d factor = factorOf(grey, region);
                auto boxes =
                    analyzer.detectBoxes(grey, engine::FaceAnalyzer::FaceSizes::window);
                for (auto& found : boxes) {
                    found = scaledBack(found, factor, region.tl());
                }
                return boxes;
            },
            [&analyzer, colour](const cv::Mat& i420, const cv::Rect& box) {
                // Scaled so that the face is about nearFaceWidth, small faces enlarged: no face
                // that size can be below the detector's window, so it looks once.
                const cv::Rect region = evenRegion(aroundFace(box), i420Size(i420));
                if (region.empty()) {
                    return std::vector<cv::Rect>{};
                }
                const double scale = nearFaceWidth / std::max(1, box.width);
                const cv::Mat grey = lumaOf(i420, region, scale, colour.fullRange);
                const cv::Point2d factor = factorOf(grey, region);
                auto boxes =
                    analyzer.detectBoxes(grey, engine::FaceAnalyzer::FaceSizes::window);
                for (auto& found : boxes) {
                    found = scaledBack(found, factor, region.tl());
                }
                return boxes;
            },
            [&analyzer, colour](const cv::Mat& i420, const cv::Rect& box) {
                // The shape model reads a few hundred pixels a cascade, wherever they are and
                // whatever the face's size: straight from the frame's luma, stretched to full
                // range as they are read, with no copy of the face.
                const cv::Rect frame({0, 0}, i420Size(i420));
                if ((box & frame).empty()) {
                    return analyzer.landmarks(cv::Mat(), box);
                }
                return analyzer.landmarks(i420Luma(i420), box,
                                          colour.fullRange ? nullptr : &limitedToFull());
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

std::optional<engine::Face> FaceTracker::observe(const cv::Mat& frame) {
    State& s = state_;
    ++s.frame;
    const int interval = s.following ? settings_.detectInterval : settings_.searchInterval;
    const bool detectNow = s.lastDetection < 0 || s.frame - s.lastDetection >= interval;

    engine::Face face;
    if (detectNow) {
        s.lastDetection = s.frame;
        std::optional<cv::Rect> found;
        if (s.following) {
            found = pick(finder_.detectNear(frame, s.box), s.box, settings_.followReach);
        } else {
            found = search(frame);
            if (found) {
                smoother_.reset();
            }
        }
        s.following = found.has_value();
        if (!found) {
            return std::nullopt;
        }
        s.box = *found;
        face = finder_.landmarks(frame, s.box);
        face.box = s.box;
        learnBox(face);
    } else if (s.following) {
        face = finder_.landmarks(frame, s.box);
        face.box = s.box;
        s.box = boxFromLandmarks(face);
    } else {
        return std::nullopt;
    }
    s.lastRaw = face;
    s.lastSeen = s.box;
    s.lastSeenFrame = s.frame;
    return face;
}

std::optional<engine::Face> FaceTracker::next(const cv::Mat& frame) {
    auto face = observe(frame);
    if (face) {
        face->landmarks = smoother_.apply(face->landmarks);
    }
    return face;
}

std::pair<std::optional<engine::Face>, std::optional<engine::Face>> FaceTracker::nextTwo(
    const cv::Mat& first, const cv::Mat& second) {
    const State before = state_;
    // Neither frame may be due a detection (the second is frame + 2). A face that moved too far
    // for a midpoint is not tried again before the next detection: a fast one costs an extra
    // landmark search once a detection interval at most.
    if (!before.following || before.lastDetection < 0 || pairFailedAfter_ == before.lastDetection ||
        before.frame + 2 - before.lastDetection >= settings_.detectInterval) {
        auto one = next(first);
        return {std::move(one), next(second)};
    }
    ++state_.frame; // the first, filled in below
    std::optional<engine::Face> after = observe(second); // a landmark search: none is due
    double moved = 0;
    if (after) {
        for (size_t i = 0; i < after->landmarks.size(); ++i) {
            moved += cv::norm(after->landmarks[i] - before.lastRaw.landmarks[i]);
        }
        moved /= static_cast<double>(after->landmarks.size());
    }
    if (!after || moved > settings_.midpointReach * shapeOf(before.lastRaw).size) {
        // Too far for a midpoint: each frame on its own, the second searched again from the
        // first's box.
        pairFailedAfter_ = before.lastDetection;
        state_ = before;
        auto one = next(first);
        return {std::move(one), next(second)};
    }
    engine::Face between = *after;
    for (size_t i = 0; i < between.landmarks.size(); ++i) {
        between.landmarks[i] = (before.lastRaw.landmarks[i] + after->landmarks[i]) * 0.5f;
    }
    between.landmarks = smoother_.apply(between.landmarks);
    after->landmarks = smoother_.apply(after->landmarks);
    return {std::optional(std::move(between)), std::move(after)};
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

std::optional<cv::Rect> FaceTracker::search(const cv::Mat& frame) {
    const State& s = state_;
    // Where it was lost a moment ago, else where the person was seen at upload.
    std::vector<cv::Rect> references;
    if (s.lastSeen && s.frame - s.lastSeenFrame <= 3 * settings_.detectInterval) {
        references.push_back(*s.lastSeen);
    }
    if (!anchors_.empty()) {
        references.push_back(nearestAnchor(s.frame).box);
    }
    // A box anywhere else, or of another size, would not be taken: the detector looks only where
    // and as finely as one could be, once for both places when they overlap.
    std::vector<MatchReach> reaches;
    for (const auto& reference : references) {
        reaches.push_back(matchReach(reference, settings_.findReach));
    }
    if (reaches.size() == 2 && (reaches[0].area & reaches[1].area).area() > 0) {
        const auto boxes = finder_.detectWithin(
            frame, reaches[0].area | reaches[1].area,
            std::min(reaches[0].smallestWidth, reaches[1].smallestWidth));
        for (const auto& reference : references) {
            if (auto found = pick(boxes, reference, settings_.findReach)) {
                return found;
            }
        }
        return std::nullopt;
    }
    for (std::size_t i = 0; i < references.size(); ++i) {
        const auto boxes = finder_.detectWithin(frame, reaches[i].area, reaches[i].smallestWidth);
        if (auto found = pick(boxes, references[i], settings_.findReach)) {
            return found;
        }
    }
    return std::nullopt;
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
    State& s = state_;
    const cv::Point2d boxCentre(s.box.x + s.box.width / 2.0, s.box.y + s.box.height / 2.0);
    s.boxOffset = (boxCentre - shape.centre) * (1.0 / shape.size);
    s.boxScale = s.box.width / shape.size;
    s.boxAspect = static_cast<double>(s.box.height) / std::max(1, s.box.width);
}

cv::Rect FaceTracker::boxFromLandmarks(const engine::Face& face) const {
    const Shape shape = shapeOf(face);
    const cv::Point2d centre = shape.centre + state_.boxOffset * shape.size;
    const double width = state_.boxScale * shape.size;
    const double height = width * state_.boxAspect;
    return {static_cast<int>(std::lround(centre.x - width / 2)),
            static_cast<int>(std::lround(centre.y - height / 2)),
            static_cast<int>(std::lround(width)), static_cast<int>(std::lround(height))};
}

} // namespace pellora::video
