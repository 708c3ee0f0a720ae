#include "engine/OutlineWarp.h"

#include "engine/FaceRegions.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace pellora::engine {

namespace {

// How far past the face's own outer ring the surroundings still move, in eye spans, and over how
// much of that the movement fades out.
constexpr float ringReach = 0.55f;
constexpr float fadeWidth = 0.25f;

// Thin-plate spline interpolation of 2-D values given at points: the smoothest surface (least
// bending) through them. Coordinates are normalised (centre and scale) for a well-posed system.
class ThinPlateSpline {
public:
    ThinPlateSpline(const std::vector<cv::Point2f>& at, const std::vector<cv::Point2f>& values,
                    cv::Point2f centre, float scale)
        : centre_(centre), scale_(1.0f / scale) {
        const int n = static_cast<int>(at.size());
        points_.reserve(at.size());
        for (const cv::Point2f& p : at) {
            points_.push_back((p - centre_) * scale_);
        }
        cv::Mat a = cv::Mat::zeros(n + 3, n + 3, CV_64F);
        cv::Mat b = cv::Mat::zeros(n + 3, 2, CV_64F);
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                a.at<double>(i, j) = kernel(points_[i] - points_[j]);
            }
            a.at<double>(i, i) += 1e-6; // a hair of smoothing keeps near-duplicate points solvable
            const double row[3] = {1.0, points_[i].x, points_[i].y};
            for (int k = 0; k < 3; ++k) {
                a.at<double>(i, n + k) = row[k];
                a.at<double>(n + k, i) = row[k];
            }
            b.at<double>(i, 0) = values[i].x;
            b.at<double>(i, 1) = values[i].y;
        }
        cv::Mat solution;
        if (!cv::solve(a, b, solution, cv::DECOMP_LU)) {
            cv::solve(a, b, solution, cv::DECOMP_SVD);
        }
        weights_.resize(at.size());
        for (int i = 0; i < n; ++i) {
            weights_[i] = {static_cast<float>(solution.at<double>(i, 0)),
                           static_cast<float>(solution.at<double>(i, 1))};
        }
        for (int k = 0; k < 3; ++k) {
            affine_[k] = {static_cast<float>(solution.at<double>(n + k, 0)),
                          static_cast<float>(solution.at<double>(n + k, 1))};
        }
    }

    cv::Point2f operator()(cv::Point2f p) const {
        const cv::Point2f q = (p - centre_) * scale_;
        cv::Point2f sum = affine_[0] + affine_[1] * q.x + affine_[2] * q.y;
        for (std::size_t i = 0; i < points_.size(); ++i) {
            sum += weights_[i] * static_cast<float>(kernel(q - points_[i]));
        }
        return sum;
    }

private:
    static double kernel(cv::Point2f d) {
        const double r2 = static_cast<double>(d.x) * d.x + static_cast<double>(d.y) * d.y;
        return r2 > 1e-12 ? r2 * std::log(r2) : 0.0;
    }

    cv::Point2f centre_;
    float scale_;
    std::vector<cv::Point2f> points_, weights_;
    cv::Point2f affine_[3];
};

cv::Point2f centroidOf(const Face& face) {
    cv::Point2f sum(0, 0);
    for (const cv::Point2f& p : face.landmarks) {
        sum += p;
    }
    return sum * (1.0f / static_cast<float>(face.landmarks.size()));
}

float lengthOf(cv::Point2f v) {
    return std::hypot(v.x, v.y);
}

} // namespace

OutlineWarp::OutlineWarp(const Face& from, const Face& to, cv::Size size) {
    const std::vector<cv::Point2f> fromPoints = FaceRegions::warpPoints(from);
    const std::vector<cv::Point2f> toPoints = FaceRegions::warpPoints(to);
    float largest = 0;
    for (std::size_t i = 0; i < toPoints.size(); ++i) {
        largest = std::max(largest, lengthOf(fromPoints[i] - toPoints[i]));
    }
    if (largest < 0.05f) {
        return; // the same face: nothing moves
    }
    const float span = FaceRegions::eyeSpan(from);
    const cv::Point2f centre = centroidOf(from);

    // The outer edge: past both faces' outer rings, through the anchors and the midpoints
    // between them.
    const std::size_t ringFirst = toPoints.size() - FaceRegions::ringCount;
    std::vector<cv::Point2f> outer;
    for (std::size_t i = ringFirst; i < toPoints.size(); ++i) {
        const cv::Point2f direction = fromPoints[i] - centre;
        const float length = std::max(1e-3f, lengthOf(direction));
        const float reach =
            std::max(length, lengthOf(toPoints[i] - centre)) + ringReach * span;
        outer.push_back(centre + direction * (reach / length));
    }
    const std::size_t anchors = outer.size();
    for (std::size_t i = 0; i < anchors; ++i) {
        const cv::Point2f a = outer[i], b = outer[(i + 1) % anchors];
        const cv::Point2f middle = (a + b) * 0.5f;
        const cv::Point2f direction = middle - centre;
        const float length = std::max(1e-3f, lengthOf(direction));
        const float reach = std::max(lengthOf(a - centre), lengthOf(b - centre));
        outer.push_back(centre + direction * (reach / length));
    }
    std::vector<cv::Point> polygon;
    for (std::size_t i = 0; i < anchors; ++i) {
        polygon.emplace_back(cvRound(outer[i].x), cvRound(outer[i].y));
        polygon.emplace_back(cvRound(outer[anchors + i].x), cvRound(outer[anchors + i].y));
    }
    area_ = cv::boundingRect(polygon) & cv::Rect(0, 0, size.width, size.height);
    if (area_.width < 2 || area_.height < 2) {
        area_ = {};
        return;
    }

    // Each new place points back to where its pixel is in the picture; the outer edge stays put.
    std::vector<cv::Point2f> at = toPoints;
    std::vector<cv::Point2f> values;
    for (std::size_t i = 0; i < toPoints.size(); ++i) {
        values.push_back(fromPoints[i] - toPoints[i]);
    }
    for (const cv::Point2f& p : outer) {
        at.push_back(p);
        values.emplace_back(0.0f, 0.0f);
    }
    const ThinPlateSpline spline(at, values, centre, span);

    // Inside the outer edge, the movement fades out over its last stretch.
    cv::Mat inside = cv::Mat::zeros(area_.size(), CV_8UC1);
    {
        std::vector<cv::Point> local;
        for (const cv::Point& p : polygon) {
            local.push_back(p - area_.tl());
        }
        cv::fillPoly(inside, std::vector{local}, cv::Scalar(255));
    }
    cv::Mat depth;
    cv::distanceTransform(inside, depth, cv::DIST_L2, cv::DIST_MASK_3);

    // The spline is smooth: worked out on a coarse grid whose bilinear enlargement is exact.
    const float step = std::max(3.0f, span / 8.0f);
    const int nx = std::max(2, static_cast<int>(std::ceil(area_.width / step)));
    const int ny = std::max(2, static_cast<int>(std::ceil(area_.height / step)));
    cv::Mat gridX(ny, nx, CV_32F), gridY(ny, nx, CV_32F);
    const float sx = static_cast<float>(area_.width) / static_cast<float>(nx);
    const float sy = static_cast<float>(area_.height) / static_cast<float>(ny);
    for (int j = 0; j < ny; ++j) {
        for (int i = 0; i < nx; ++i) {
            const cv::Point2f p(static_cast<float>(area_.x) + (static_cast<float>(i) + 0.5f) * sx - 0.5f,
                                static_cast<float>(area_.y) + (static_cast<float>(j) + 0.5f) * sy - 0.5f);
            const cv::Point2f v = spline(p);
            gridX.at<float>(j, i) = v.x;
            gridY.at<float>(j, i) = v.y;
        }
    }
    cv::Mat shiftX, shiftY;
    cv::resize(gridX, shiftX, area_.size(), 0, 0, cv::INTER_LINEAR);
    cv::resize(gridY, shiftY, area_.size(), 0, 0, cv::INTER_LINEAR);

    mapX_.create(area_.size(), CV_32F);
    mapY_.create(area_.size(), CV_32F);
    moved_ = cv::Mat::zeros(area_.size(), CV_8UC1);
    const float fade = std::max(2.0f, fadeWidth * span);
    for (int y = 0; y < area_.height; ++y) {
        const float* d = depth.ptr<float>(y);
        const float* ux = shiftX.ptr<float>(y);
        const float* uy = shiftY.ptr<float>(y);
        float* mx = mapX_.ptr<float>(y);
        float* my = mapY_.ptr<float>(y);
        auto* m = moved_.ptr<std::uint8_t>(y);
        for (int x = 0; x < area_.width; ++x) {
            const float t = std::clamp(d[x] / fade, 0.0f, 1.0f);
            const float w = t * t * (3.0f - 2.0f * t);
            const float dx = ux[x] * w, dy = uy[x] * w;
            mx[x] = static_cast<float>(area_.x + x) + dx;
            my[x] = static_cast<float>(area_.y + y) + dy;
            m[x] = std::abs(dx) + std::abs(dy) > 0.02f ? 255 : 0;
        }
    }
}

cv::Mat OutlineWarp::apply(const cv::Mat& picture) const {
    cv::Mat out = picture(area_).clone();
    if (area_.empty()) {
        return out;
    }
    cv::Mat warped;
    cv::remap(picture, warped, mapX_, mapY_, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    warped.copyTo(out, moved_);
    return out;
}

} // namespace pellora::engine
