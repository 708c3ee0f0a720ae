#include "engine/GlassesFrames.h"

#include "engine/FaceRegions.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace pellora::engine {

namespace {

// A frame is far darker than the skin beside it; creases and shadows on the bridge much less so.
constexpr double frameContrast = 24.0;
// Share of the middle of the bridge one dark line must cross.
constexpr double bridgeCover = 0.7;
// How much darker (or, for glints and pale rims, brighter) than its surroundings a frame's line is.
constexpr double lineDarker = 40.0;
constexpr double lineBrighter = 55.0;

cv::Point2f meanOf(const Face& face, int first, int count) {
    cv::Point2f sum(0, 0);
    for (int i = first; i < first + count; ++i) {
        sum += face.landmarks[i];
    }
    return sum * (1.0f / static_cast<float>(count));
}

cv::Mat grown(cv::Mat mask, int radius) {
    cv::dilate(
        mask, mask,
        cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * radius + 1, 2 * radius + 1)));
    return mask;
}

void fillHull(cv::Mat& mask, const Face& face, int first, int count, cv::Point2f offset) {
    std::vector<cv::Point> points, hull;
    for (int i = first; i < first + count; ++i) {
        points.emplace_back(cvRound(face.landmarks[i].x - offset.x),
                            cvRound(face.landmarks[i].y - offset.y));
    }
    cv::convexHull(points, hull);
    cv::fillConvexPoly(mask, hull, cv::Scalar(255));
}

} // namespace

cv::Mat GlassesFrames::find(const cv::Mat& bgr, const Face& face, cv::Point offset) {
    const float s = FaceRegions::eyeSpan(face);
    if (s < 24.0f) {
        return {}; // frames on a face this small are a pixel or two
    }
    const cv::Point2f axis = (face.landmarks[45] - face.landmarks[36]) * (1.0f / s);
    const cv::Point2f down(-axis.y, axis.x);
    const cv::Point2f origin(static_cast<float>(offset.x), static_cast<float>(offset.y));

    // The bridge: between the inner eye corners, from a little below them to brow height.
    const cv::Point2f inner[] = {face.landmarks[39] - origin, face.landmarks[42] - origin};
    std::vector<cv::Point> corners;
    for (const cv::Point2f& p : {inner[0] - down * (s * 0.2f), inner[1] - down * (s * 0.2f),
                                 inner[1] + down * (s * 0.05f), inner[0] + down * (s * 0.05f)}) {
        corners.emplace_back(cvRound(p.x), cvRound(p.y));
    }
    cv::Mat bridge = cv::Mat::zeros(bgr.size(), CV_8UC1);
    cv::fillConvexPoly(bridge, corners, cv::Scalar(255));
    cv::Mat eyes = cv::Mat::zeros(bgr.size(), CV_8UC1);
    fillHull(eyes, face, 36, 6, origin);
    fillHull(eyes, face, 42, 6, origin);
    {
        // Grown over the eyes' own rectangle and the growth around it only.
        const int radius = std::max(2, cvRound(s * 0.05f));
        const cv::Rect around = (cv::boundingRect(eyes) + cv::Size(2 * radius, 2 * radius) -
                                 cv::Point(radius, radius)) &
                                cv::Rect(0, 0, bgr.cols, bgr.rows);
        cv::Mat part = eyes(around);
        cv::dilate(part, part,
                   cv::getStructuringElement(cv::MORPH_ELLIPSE,
                                             cv::Size(2 * radius + 1, 2 * radius + 1)));
    }
    bridge.setTo(0, eyes);
    bridge.setTo(0, FaceRegions::browMask(bgr.size(), face, offset));
    const cv::Rect box = cv::boundingRect(bridge);
    if (box.width < 3 || box.height < 3) {
        return {};
    }
    cv::Mat grey;
    cv::cvtColor(bgr(box), grey, cv::COLOR_BGR2GRAY);
    const int k = 2 * std::max(2, cvRound(s * 0.06f)) + 1;
    cv::Mat dark;
    cv::morphologyEx(grey, dark, cv::MORPH_BLACKHAT,
                     cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(k, k)));
    const cv::Mat lines = (dark > frameContrast) & bridge(box);
    // A frame's bridge is one line across the middle of the nose's bridge. The shadows of the
    // eyes' inner corners at its ends, and specks of brow hair or a crease between them, together
    // cross it too but are not one line.
    const int side = box.width / 4;
    const cv::Rect middle(side, 0, box.width - 2 * side, box.height);
    cv::Mat labels, stats, centroids;
    const int count =
        cv::connectedComponentsWithStats(lines(middle), labels, stats, centroids, 8, CV_32S);
    int widest = 0;
    for (int i = 1; i < count; ++i) {
        widest = std::max(widest, stats.at<int>(i, cv::CC_STAT_WIDTH));
    }
    if (widest < bridgeCover * middle.width) {
        return {};
    }

    // The rims: an oval around each eye, wide enough for large lenses, and the bridge.
    const double angle = std::atan2(axis.y, axis.x) * 180.0 / std::numbers::pi;
    cv::Mat rims = cv::Mat::zeros(bgr.size(), CV_8UC1);
    for (const cv::Point2f& eye : {meanOf(face, 36, 6) - origin, meanOf(face, 42, 6) - origin}) {
        cv::ellipse(rims,
                    cv::RotatedRect(eye + down * (s * 0.03f), cv::Size2f(s * 0.66f, s * 0.56f),
                                    static_cast<float>(angle)),
                    cv::Scalar(255), cv::FILLED);
    }
    cv::fillConvexPoly(rims, corners, cv::Scalar(255));
    // The temple arms, from each rim's outer side back to the face's edge.
    const int arm = std::max(2, cvRound(s * 0.12f));
    for (const auto& [corner, edge] : {std::pair{36, 0}, std::pair{45, 16}}) {
        const cv::Point2f from = face.landmarks[corner] - origin;
        const cv::Point2f to = face.landmarks[edge] - origin;
        cv::line(rims, cv::Point(cvRound(from.x), cvRound(from.y)),
                 cv::Point(cvRound(to.x), cvRound(to.y)), cv::Scalar(255), arm);
    }
    rims.setTo(0, eyes);
    // Blurred over the rims' rectangle and as far as the blur reaches around it only: the rest
    // of the region stays 0, as a blur of the whole would leave it.
    const int blur = 2 * std::max(1, cvRound(s * 0.04f)) + 1;
    const cv::Rect whole(0, 0, bgr.cols, bgr.rows);
    const cv::Rect reach = (cv::boundingRect(rims) + cv::Size(blur - 1, blur - 1) -
                            cv::Point(blur / 2, blur / 2)) & whole;
    const cv::Rect read = (reach + cv::Size(blur - 1, blur - 1) - cv::Point(blur / 2, blur / 2)) &
                          whole;
    cv::Mat values;
    rims(read).convertTo(values, CV_32F, 1.0 / 255.0);
    cv::Mat weight = cv::Mat::zeros(bgr.size(), CV_32F);
    cv::Mat part = weight(reach);
    cv::GaussianBlur(values(reach - read.tl()), part, cv::Size(blur, blur), 0);
    return weight;
}

cv::Mat GlassesFrames::lines(const cv::Mat& bgr, const Face& face, const cv::Mat& rims) {
    if (rims.empty()) {
        return {};
    }
    const cv::Rect box = cv::boundingRect(rims > 0.25f);
    cv::Mat out = cv::Mat::zeros(bgr.size(), CV_8UC1);
    if (box.empty()) {
        return out;
    }
    const float s = FaceRegions::eyeSpan(face);
    cv::Mat grey;
    cv::cvtColor(bgr(box), grey, cv::COLOR_BGR2GRAY);
    const int k = 2 * std::max(2, cvRound(s * 0.05f)) + 1;
    const cv::Mat shape = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(k, k));
    cv::Mat dark, bright;
    cv::morphologyEx(grey, dark, cv::MORPH_BLACKHAT, shape);
    cv::morphologyEx(grey, bright, cv::MORPH_TOPHAT, shape);
    cv::Mat found = ((dark > lineDarker) | (bright > lineBrighter)) & (rims(box) > 0.5f);
    // A line's soft edge goes with it.
    found = grown(found, std::max(1, cvRound(s * 0.012f)));
    found.copyTo(out(box));
    return out;
}

cv::Mat GlassesFrames::removed(const cv::Mat& bgr, const Face& face, cv::Point offset) {
    cv::Mat out = bgr.clone();
    const cv::Mat found = lines(bgr, face, find(bgr, face, offset));
    if (found.empty()) {
        return out;
    }
    const int margin = std::max(4, cvRound(FaceRegions::eyeSpan(face) * 0.05f));
    cv::Rect box = cv::boundingRect(found);
    box = (box + cv::Size(2 * margin, 2 * margin) - cv::Point(margin, margin)) &
          cv::Rect(0, 0, bgr.cols, bgr.rows);
    if (box.empty()) {
        return out;
    }
    cv::Mat filled;
    cv::inpaint(bgr(box), found(box), filled, 3, cv::INPAINT_TELEA);
    filled.copyTo(out(box));
    return out;
}

} // namespace pellora::engine
