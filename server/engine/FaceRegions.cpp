/*
 * Draws 8-bit masks of face parts and builds the warp's point set from a Face's 68 landmarks, all
 * sized by eyeSpan and oriented by the eye line's perpendicular. Every mask is drawn in a region
 * whose top-left corner in the picture is `offset`, so each point is shifted by it first; anything
 * falling outside the region is clipped by the drawing call. The forehead points feed both
 * warpPoints and faceMask, so the warped area and the masked face share one upper edge. faceMask
 * subtracts innerMouthMask, so the two stay consistent.
 */
#include "engine/FaceRegions.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>

namespace pellora::engine {

namespace {

// dlib's 68-point layout.
constexpr int rightEyeFirst = 36, leftEyeFirst = 42, eyeCount = 6;
constexpr int rightBrowFirst = 17, leftBrowFirst = 22, browCount = 5;
constexpr int outerMouthFirst = 48, outerMouthCount = 12;
constexpr int innerMouthFirst = 60, innerMouthCount = 8;
// Outline points the outer ring is grown from: along the jaw, then over the brows.
constexpr std::array ringAnchors{0, 2, 4, 6, 8, 10, 12, 14, 16, 26, 24, 22, 21, 19, 17};
// Callers find the ring at the end of warpPoints by ringCount, so the anchor list and that
// constant must agree.
static_assert(ringAnchors.size() == FaceRegions::ringCount);
// Each ring point sits 18% further from the centroid than its anchor.
constexpr float ringGrowth = 0.18f;
// The forehead the face takes along above the brows, in eye spans: the brows are as much the
// person as the eyes, and nearly every forehead is bare that far up (not under a cap's brim).
constexpr float foreheadHeight = 0.2f;

// Landmarks rounded to whole pixels and moved into the region's coordinates.
std::vector<cv::Point> shifted(const Face& face, int first, int count, cv::Point offset) {
    std::vector<cv::Point> points;
    for (int i = first; i < first + count; ++i) {
        points.emplace_back(cvRound(face.landmarks[i].x) - offset.x,
                            cvRound(face.landmarks[i].y) - offset.y);
    }
    return points;
}

// The face's own up: across the line through the outer eye corners.
cv::Point2f up(const Face& face) {
    // Uses outer eye corners 36 and 45. For a level face with 36 at x=100 and 45 at x=160, axis is
    // (60, 0) and up is (0, -1), towards smaller y.
    const cv::Point2f axis = face.landmarks[45] - face.landmarks[36];
    const float length = std::max(1.0f, std::hypot(axis.x, axis.y));
    return {axis.y / length, -axis.x / length};
}

// Mean of all 68 landmarks, the point the ring grows away from.
cv::Point2f centroid(const Face& face) {
    cv::Point2f sum(0, 0);
    for (const cv::Point2f& p : face.landmarks) {
        sum += p;
    }
    return sum * (1.0f / static_cast<float>(face.landmarks.size()));
}

} // namespace

std::vector<cv::Point2f> FaceRegions::warpPoints(const Face& face) {
    std::vector<cv::Point2f> points(face.landmarks.begin(), face.landmarks.end());
    const std::vector<cv::Point2f> forehead = foreheadPoints(face);
    points.insert(points.end(), forehead.begin(), forehead.end());
    const cv::Point2f centre = centroid(face);
    // Brow anchors go above the forehead points: with an eye span of 60, forehead points are
    // lifted 12 px and brow ring points 22.8 px.
    const cv::Point2f lift = up(face) * (eyeSpan(face) * (foreheadHeight + ringGrowth));
    for (const int anchor : ringAnchors) {
        const cv::Point2f p = face.landmarks[anchor];
        // Anchors 0 to 16 are jaw points, 17 and up are brow points.
        const bool brow = anchor >= rightBrowFirst;
        // Order: 68 landmarks, 10 forehead points, 15 ring points, 93 in all.
        points.push_back(p + (p - centre) * ringGrowth + (brow ? lift : cv::Point2f()));
    }
    return points;
}

std::vector<cv::Point2f> FaceRegions::foreheadPoints(const Face& face) {
    const cv::Point2f lift = up(face) * (eyeSpan(face) * foreheadHeight);
    std::vector<cv::Point2f> points;
    // Both brows are contiguous (17 to 26), so one loop covers them.
    for (int i = rightBrowFirst; i < leftBrowFirst + browCount; ++i) {
        points.push_back(face.landmarks[i] + lift);
    }
    return points;
}

cv::Mat FaceRegions::faceMask(cv::Size size, const Face& face, cv::Point offset) {
    cv::Mat mask = cv::Mat::zeros(size, CV_8UC1);
    std::vector<cv::Point> points = shifted(face, 0, static_cast<int>(face.landmarks.size()), offset);
    for (const cv::Point2f& p : foreheadPoints(face)) {
        points.emplace_back(cvRound(p.x) - offset.x, cvRound(p.y) - offset.y);
    }
    std::vector<cv::Point> hull;
    // The hull makes the outline convex, so hollows in the jaw line are filled.
    cv::convexHull(points, hull);
    cv::fillConvexPoly(mask, hull, cv::Scalar(255), cv::LINE_8);
    mask.setTo(0, innerMouthMask(size, face, offset));
    return mask;
}

cv::Mat FaceRegions::featureMask(cv::Size size, const Face& face, cv::Point offset) {
    cv::Mat mask = cv::Mat::zeros(size, CV_8UC1);
    for (const int first : {rightEyeFirst, leftEyeFirst}) {
        std::vector<cv::Point> eye;
        cv::convexHull(shifted(face, first, eyeCount, offset), eye);
        cv::fillConvexPoly(mask, eye, cv::Scalar(255), cv::LINE_8);
    }
    std::vector<cv::Point> mouth;
    cv::convexHull(shifted(face, outerMouthFirst, outerMouthCount, offset), mouth);
    cv::fillConvexPoly(mask, mouth, cv::Scalar(255), cv::LINE_8);
    // An eye span of 60 gives 4 px and a 9 by 9 ellipse.
    const int grow = std::max(1, cvRound(eyeSpan(face) * 0.06f));
    cv::dilate(mask, mask,
               cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * grow + 1, 2 * grow + 1)));
    return mask;
}

cv::Mat FaceRegions::innerMouthMask(cv::Size size, const Face& face, cv::Point offset) {
    cv::Mat mask = cv::Mat::zeros(size, CV_8UC1);
    const std::vector<cv::Point> mouth = shifted(face, innerMouthFirst, innerMouthCount, offset);
    // Filled as its own polygon, not a hull, so a closed mouth gives a sliver or nothing.
    cv::fillPoly(mask, std::vector{mouth}, cv::Scalar(255), cv::LINE_8);
    return mask;
}

cv::Mat FaceRegions::browMask(cv::Size size, const Face& face, cv::Point offset) {
    cv::Mat mask = cv::Mat::zeros(size, CV_8UC1);
    // An eye span of 60 gives 7 px strokes along each open brow line.
    const int thickness = std::max(2, cvRound(eyeSpan(face) * 0.12f));
    for (const int first : {rightBrowFirst, leftBrowFirst}) {
        cv::polylines(mask, std::vector{shifted(face, first, browCount, offset)}, false,
                      cv::Scalar(255), thickness, cv::LINE_8);
    }
    return mask;
}

cv::Mat FaceRegions::thickBrowMask(cv::Size size, const Face& face, cv::Point offset) {
    cv::Mat mask = cv::Mat::zeros(size, CV_8UC1);
    const float span = eyeSpan(face);
    // The region offset is folded into the lift. With span 60 the line moves 4.2 px up and is 13
    // px thick, so the band reaches about 10.7 px above the landmarks.
    const cv::Point2f lift = up(face) * (span * 0.07f) - cv::Point2f(offset);
    const int thickness = std::max(3, cvRound(span * 0.22f));
    for (const int first : {rightBrowFirst, leftBrowFirst}) {
        std::vector<cv::Point> line;
        for (int i = first; i < first + browCount; ++i) {
            const cv::Point2f p = face.landmarks[i] + lift;
            line.emplace_back(cvRound(p.x), cvRound(p.y));
        }
        cv::polylines(mask, std::vector{line}, false, cv::Scalar(255), thickness, cv::LINE_8);
    }
    return mask;
}

cv::Mat FaceRegions::aboveBrows(cv::Size size, const Face& face, cv::Point offset, float margin) {
    const cv::Point2f towards = up(face);
    cv::Point2f brows(0, 0);
    for (int i = rightBrowFirst; i < leftBrowFirst + browCount; ++i) {
        brows += face.landmarks[i];
    }
    // Mean of the 10 brow points, in region coordinates.
    brows = brows * (1.0f / (2 * browCount)) - cv::Point2f(offset);
    cv::Mat mask(size, CV_8UC1);
    for (int y = 0; y < mask.rows; ++y) {
        uchar* row = mask.ptr<uchar>(y);
        for (int x = 0; x < mask.cols; ++x) {
            const cv::Point2f p(static_cast<float>(x), static_cast<float>(y));
            // Signed distance along the face's up; a tilted face gives a tilted boundary.
            row[x] = (p - brows).dot(towards) > margin ? 255 : 0;
        }
    }
    return mask;
}

float FaceRegions::eyeSpan(const Face& face) {
    const cv::Point2f d = face.landmarks[45] - face.landmarks[36];
    // Floored at 1 so that sizes and divisions derived from it never reach zero.
    return std::max(1.0f, std::hypot(d.x, d.y));
}

cv::Rect2f FaceRegions::outline(const Face& face) {
    cv::Point2f low = face.landmarks[0];
    cv::Point2f high = low;
    for (const cv::Point2f& p : face.landmarks) {
        low = {std::min(low.x, p.x), std::min(low.y, p.y)};
        high = {std::max(high.x, p.x), std::max(high.y, p.y)};
    }
    // Covers the 68 landmarks only, not the forehead or ring points.
    return {low, high};
}

} // namespace pellora::engine
