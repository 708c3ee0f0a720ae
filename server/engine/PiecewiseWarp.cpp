#include "engine/PiecewiseWarp.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace pellora::engine {

namespace {

// Delaunay triangles of the points, as indices (Subdiv2D hands back coordinates).
std::vector<cv::Vec3i> delaunay(const std::vector<cv::Point2f>& points) {
    float left = std::numeric_limits<float>::max(), top = left;
    float right = std::numeric_limits<float>::lowest(), bottom = right;
    for (const cv::Point2f& p : points) {
        left = std::min(left, p.x);
        top = std::min(top, p.y);
        right = std::max(right, p.x);
        bottom = std::max(bottom, p.y);
    }
    const cv::Rect bounds(static_cast<int>(std::floor(left)) - 1,
                          static_cast<int>(std::floor(top)) - 1,
                          static_cast<int>(std::ceil(right - left)) + 3,
                          static_cast<int>(std::ceil(bottom - top)) + 3);
    cv::Subdiv2D subdiv(bounds);
    for (const cv::Point2f& p : points) {
        subdiv.insert(p);
    }
    // Subdiv2D hands back the very coordinates inserted: each is looked up by them, the first of
    // two equal points standing for both.
    std::vector<int> order(points.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = static_cast<int>(i);
    }
    const auto before = [&](int a, int b) {
        const cv::Point2f& p = points[a];
        const cv::Point2f& q = points[b];
        return p.x < q.x || (p.x == q.x && (p.y < q.y || (p.y == q.y && a < b)));
    };
    std::sort(order.begin(), order.end(), before);
    auto indexOf = [&](cv::Point2f q) {
        const auto at = std::lower_bound(order.begin(), order.end(), q, [&](int a, cv::Point2f v) {
            const cv::Point2f& p = points[a];
            return p.x < v.x || (p.x == v.x && p.y < v.y);
        });
        return at != order.end() && points[*at] == q ? *at : -1;
    };
    std::vector<cv::Vec6f> corners;
    subdiv.getTriangleList(corners);
    std::vector<cv::Vec3i> triangles;
    for (const cv::Vec6f& t : corners) {
        const cv::Vec3i ids(indexOf({t[0], t[1]}), indexOf({t[2], t[3]}), indexOf({t[4], t[5]}));
        if (ids[0] >= 0 && ids[1] >= 0 && ids[2] >= 0) {
            triangles.push_back(ids);
        }
    }
    return triangles;
}

// The affine map taking the triangle `to` onto `from`, solved directly (two edge vectors and
// their inverse) rather than through a general 6 x 6 solve; empty when `to` has no area.
std::optional<cv::Matx23d> affineBetween(const cv::Point2f (&to)[3], const cv::Point2f (&from)[3]) {
    const cv::Point2d u = cv::Point2d(to[1]) - cv::Point2d(to[0]);
    const cv::Point2d v = cv::Point2d(to[2]) - cv::Point2d(to[0]);
    const double det = u.x * v.y - u.y * v.x;
    if (std::abs(det) < 1e-3) {
        return std::nullopt; // a degenerate triangle has no affine map
    }
    const cv::Point2d p = cv::Point2d(from[1]) - cv::Point2d(from[0]);
    const cv::Point2d q = cv::Point2d(from[2]) - cv::Point2d(from[0]);
    // [p q] times the inverse of [u v].
    const double a = (p.x * v.y - q.x * u.y) / det, b = (q.x * u.x - p.x * v.x) / det;
    const double c = (p.y * v.y - q.y * u.y) / det, d = (q.y * u.x - p.y * v.x) / det;
    return cv::Matx23d(a, b, from[0].x - a * to[0].x - b * to[0].y, c, d,
                       from[0].y - c * to[0].x - d * to[0].y);
}

} // namespace

PiecewiseWarp::PiecewiseWarp(const std::vector<cv::Point2f>& sourcePoints,
                             const std::vector<cv::Point2f>& targetPoints, cv::Size size)
    : triangles_(delaunay(targetPoints))
    , mapX_(size, CV_32FC1, cv::Scalar(-1))
    , mapY_(size, CV_32FC1, cv::Scalar(-1))
    , covered_(cv::Mat::zeros(size, CV_8UC1)) {
    // Label each region pixel with its triangle, then map every pixel with that triangle's affine.
    cv::Mat label = cv::Mat::zeros(size, CV_16UC1);
    std::vector<cv::Matx23d> affines;
    for (const cv::Vec3i& t : triangles_) {
        const cv::Point2f to[3] = {targetPoints[t[0]], targetPoints[t[1]], targetPoints[t[2]]};
        const cv::Point2f from[3] = {sourcePoints[t[0]], sourcePoints[t[1]], sourcePoints[t[2]]};
        // A triangle wholly outside the region (the outer ring's, around a face's rectangle)
        // is not drawn.
        const float right = std::max({to[0].x, to[1].x, to[2].x});
        const float bottom = std::max({to[0].y, to[1].y, to[2].y});
        if (right < 0 || bottom < 0 || std::min({to[0].x, to[1].x, to[2].x}) >= size.width ||
            std::min({to[0].y, to[1].y, to[2].y}) >= size.height) {
            continue;
        }
        const auto affine = affineBetween(to, from);
        if (!affine) {
            continue; // its neighbours cover it
        }
        affines.push_back(*affine);
        constexpr int shift = 4; // sub-pixel corners so neighbouring triangles meet exactly
        cv::Point corners[3];
        for (int i = 0; i < 3; ++i) {
            corners[i] =
                cv::Point(cvRound(to[i].x * (1 << shift)), cvRound(to[i].y * (1 << shift)));
        }
        cv::fillConvexPoly(label, corners, 3, cv::Scalar(static_cast<double>(affines.size())),
                           cv::LINE_8, shift);
    }
    // Along a row each triangle's map is its row's start plus a step per pixel.
    for (int y = 0; y < size.height; ++y) {
        const auto* labels = label.ptr<std::uint16_t>(y);
        auto* xs = mapX_.ptr<float>(y);
        auto* ys = mapY_.ptr<float>(y);
        auto* cover = covered_.ptr<std::uint8_t>(y);
        int current = 0;
        double stepX = 0, stepY = 0, startX = 0, startY = 0;
        for (int x = 0; x < size.width; ++x) {
            const int l = labels[x];
            if (l == 0) {
                continue;
            }
            if (l != current) {
                const cv::Matx23d& m = affines[l - 1];
                current = l;
                stepX = m(0, 0);
                stepY = m(1, 0);
                startX = m(0, 1) * y + m(0, 2);
                startY = m(1, 1) * y + m(1, 2);
            }
            xs[x] = static_cast<float>(stepX * x + startX);
            ys[x] = static_cast<float>(stepY * x + startY);
            cover[x] = 255;
        }
    }
}

cv::Mat PiecewiseWarp::apply(const cv::Mat& source, bool enlarging) const {
    cv::Mat warped;
    cv::remap(source, warped, mapX_, mapY_, enlarging ? cv::INTER_CUBIC : cv::INTER_LINEAR,
              cv::BORDER_REPLICATE);
    return warped;
}

} // namespace pellora::engine
