#pragma once

#include "engine/Face.h"
#include "video/LandmarkSmoother.h"
#include "video/PersonGrouping.h"
#include "video/YuvPicture.h"

#include <opencv2/core.hpp>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace pellora::engine {
class FaceAnalyzer;
}

namespace pellora::video {

// The two detector calls the tracker needs; the shared analyzer in the service.
struct FaceFinder {
    // Faces within a region of the frame, at least `smallestWidth` wide: looked for only as
    // finely as such a face needs, so a face much smaller may be missed.
    std::function<std::vector<cv::Rect>(const cv::Mat&, const cv::Rect& region, int smallestWidth)>
        detectWithin;
    // Faces near a known position only: much cheaper than looking over the whole frame.
    std::function<std::vector<cv::Rect>(const cv::Mat&, const cv::Rect&)> detectNear;
    std::function<engine::Face(const cv::Mat&, const cv::Rect&)> landmarks;

    // The analyzer's, on 4:2:0 frames (YuvPicture.h): the detector and the landmarks read the
    // luma, with no colour conversion.
    static FaceFinder fromI420(const engine::FaceAnalyzer& analyzer, YuvColour colour);
};

// Follows one chosen person through the frames of a video, given in order. The face detector runs
// only every few frames; in between, the landmarks are found again around where the face was. A
// detection counts only if it overlaps (or lies near) the person's previous position, so another
// face or a face-like thing nearby is never taken over. Landmarks are smoothed over time.
class FaceTracker {
public:
    struct Settings {
        int detectInterval = 10;  // frames between detections while following
        int searchInterval = 5;   // frames between detections while the person is lost
        double followReach = 0.6; // how far (in face widths) a face moves between detections
        double findReach = 1.0;   // how far from where it was last known it may be found again
        // How far the landmarks may move on average over two frames, in face sizes (the points'
        // spread around their centre, about a third of the face's width), for the frame between
        // to take their midpoint: 0.08 is about 6 px on a 240 px face, the shape model's own
        // jitter between frames (about 0.03) included.
        double midpointReach = 0.08;
    };

    FaceTracker(FaceFinder finder, std::vector<Anchor> anchors, double fps);
    FaceTracker(FaceFinder finder, std::vector<Anchor> anchors, double fps, Settings settings);

    // The person's face on the next frame, or nothing when it is not there.
    std::optional<engine::Face> next(const cv::Mat& frame);
    // The same for the next two frames. While following between detections, the landmarks are
    // found on the second only, and the first takes the midpoint of the frames on either side
    // when the face moved little over the two (it moves smoothly: the midpoint is where it was);
    // otherwise both are found, one after the other, as next() does.
    std::pair<std::optional<engine::Face>, std::optional<engine::Face>> nextTwo(
        const cv::Mat& first, const cv::Mat& second);

private:
    // What the tracker knows after a frame, copied whole to look at a frame and take it back.
    struct State {
        int frame = -1;
        int lastDetection = -1;
        bool following = false;
        cv::Rect box;
        std::optional<cv::Rect> lastSeen;
        int lastSeenFrame = -1;
        // The detector's box relative to the landmarks (centre offset and width, in face sizes),
        // to carry the box along with the landmarks between detections.
        cv::Point2d boxOffset;
        double boxScale = 0;
        double boxAspect = 1;
        engine::Face lastRaw; // the last landmarks found, before smoothing
    };

    // The person's landmarks on the next frame as found, before smoothing (detecting when due),
    // and the bookkeeping; nothing when the person is not there.
    std::optional<engine::Face> observe(const cv::Mat& frame);
    std::optional<cv::Rect> pick(const std::vector<cv::Rect>& boxes, const cv::Rect& reference,
                                 double reach) const;
    // The person looked for again while lost, near where it was last seen and then where it was
    // at upload; nothing when it is near neither.
    std::optional<cv::Rect> search(const cv::Mat& frame);
    const Anchor& nearestAnchor(int frame) const;
    void learnBox(const engine::Face& face);
    cv::Rect boxFromLandmarks(const engine::Face& face) const;

    FaceFinder finder_;
    std::vector<Anchor> anchors_;
    Settings settings_;
    LandmarkSmoother smoother_;
    State state_;
    int pairFailedAfter_ = -1; // the detection after which a midpoint was last out of reach
};

} // namespace pellora::video
