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
        xs_.reserve(at.size());
        ys_.reserve(at.size());
        for (const cv::Point2f& p : at) {
            const cv::Point2f q = (p - centre_) * scale_;
            xs_.push_back(q.x);
            ys_.push_back(q.y);
        }
        // The kernel between each two points (a hair of smoothing on the diagonal keeps
        // near-duplicate points solvable), the values, and the affine part's rows (1, x, y).
        std::vector<double> kernel(static_cast<std::size_t>(n) * n);
        std::vector<double> affine(static_cast<std::size_t>(n) * 3);
        std::vector<double> value(static_cast<std::size_t>(n) * 2);
        for (int i = 0; i < n; ++i) {
            double* ki = &kernel[static_cast<std::size_t>(i) * n];
            for (int j = 0; j < i; ++j) {
                const double dx = static_cast<double>(xs_[i]) - xs_[j];
                const double dy = static_cast<double>(ys_[i]) - ys_[j];
                const double r2 = dx * dx + dy * dy;
                ki[j] = r2 > 1e-12 ? r2 * std::log(r2) : 0.0;
                kernel[static_cast<std::size_t>(j) * n + i] = ki[j];
            }
            ki[i] = 1e-6;
            affine[3 * i] = 1.0;
            affine[3 * i + 1] = xs_[i];
            affine[3 * i + 2] = ys_[i];
            value[2 * i] = values[i].x;
            value[2 * i + 1] = values[i].y;
        }
        std::vector<double> solution(static_cast<std::size_t>(n + 3) * 2);
        if (!solveInNullSpace(n, kernel, affine, value, solution)) {
            solveBySvd(n, kernel, affine, value, solution);
        }
        const auto at2 = [&](int i, int c) { return solution[2 * static_cast<std::size_t>(i) + c]; };
        wx_.resize(at.size());
        wy_.resize(at.size());
        for (int i = 0; i < n; ++i) {
            wx_[i] = static_cast<float>(at2(i, 0));
            wy_[i] = static_cast<float>(at2(i, 1));
        }
        for (int k = 0; k < 3; ++k) {
            affine_[k] = {at2(n + k, 0), at2(n + k, 1)};
        }
    }

    // The values at `count` points along a row, from `first` on by `step` in x, into `outX` and
    // `outY`. The kernels of the whole row go through one vectorised log.
    void row(cv::Point2f first, float step, int count, float* outX, float* outY) const {
        const std::size_t n = xs_.size();
        kernels_.resize(n * static_cast<std::size_t>(count));
        const float qy = (first.y - centre_.y) * scale_;
        for (int c = 0; c < count; ++c) {
            const float qx = (first.x + static_cast<float>(c) * step - centre_.x) * scale_;
            float* k = kernels_.data() + static_cast<std::size_t>(c) * n;
            for (std::size_t i = 0; i < n; ++i) {
                const float dx = qx - xs_[i], dy = qy - ys_[i];
                // Never zero, so that its log is finite: r² log r² is then nothing as it should be.
                k[i] = std::max(dx * dx + dy * dy, 1e-30f);
            }
        }
        logs_.resize(kernels_.size());
        const cv::Mat r2(1, static_cast<int>(kernels_.size()), CV_32F, kernels_.data());
        cv::Mat logged(1, static_cast<int>(logs_.size()), CV_32F, logs_.data());
        cv::log(r2, logged);
        for (int c = 0; c < count; ++c) {
            const float* k = kernels_.data() + static_cast<std::size_t>(c) * n;
            const float* l = logs_.data() + static_cast<std::size_t>(c) * n;
            float sx = 0, sy = 0;
            for (std::size_t i = 0; i < n; ++i) {
                const float u = k[i] * l[i];
                sx += wx_[i] * u;
                sy += wy_[i] * u;
            }
            const double qx = (first.x + static_cast<float>(c) * step - centre_.x) * scale_;
            outX[c] = static_cast<float>(affine_[0].x + affine_[1].x * qx + affine_[2].x * qy) + sx;
            outY[c] = static_cast<float>(affine_[0].y + affine_[1].y * qx + affine_[2].y * qy) + sy;
        }
    }

private:
    // The system [K P; P' 0] [w; a] = [v; 0] (K the n x n kernel, P the n x 3 affine rows, v
    // the n x 2 values; `solution` gets w then a, two columns a row). The weights w are kept
    // orthogonal to P, so they are w = Q [0; z] for Q the Householder reflections that turn P
    // into a triangle; there K is positive definite (the kernel is conditionally so), and z comes
    // out of a symmetric elimination without pivoting on the upper triangle only: about half the
    // work of an elimination of the whole system. False when a pivot is not positive.
    static bool solveInNullSpace(int n, std::vector<double> k, std::vector<double> p,
                                 std::vector<double> v, std::vector<double>& solution) {
        if (n <= 3) {
            return false;
        }
        const auto K = [&](int i, int j) -> double& { return k[static_cast<std::size_t>(i) * n + j]; };
        std::vector<double> u[3];
        double beta[3] = {0, 0, 0};
        std::vector<double> t(static_cast<std::size_t>(n));
        for (int c = 0; c < 3; ++c) {
            // The reflection that zeroes P's column c below row c.
            double norm2 = 0;
            for (int i = c; i < n; ++i) {
                norm2 += p[3 * i + c] * p[3 * i + c];
            }
            const double norm = std::sqrt(norm2);
            if (norm < 1e-12) {
                return false;
            }
            u[c].assign(static_cast<std::size_t>(n), 0.0);
            for (int i = c; i < n; ++i) {
                u[c][i] = p[3 * i + c];
            }
            u[c][c] += p[3 * c + c] >= 0 ? norm : -norm;
            double uu = 0;
            for (int i = c; i < n; ++i) {
                uu += u[c][i] * u[c][i];
            }
            beta[c] = 2.0 / uu;
            const auto reflect = [&](double* column, int stride) { // column -= beta u (u' column)
                double dot = 0;
                for (int i = c; i < n; ++i) {
                    dot += u[c][i] * column[static_cast<std::size_t>(i) * stride];
                }
                dot *= beta[c];
                for (int i = c; i < n; ++i) {
                    column[static_cast<std::size_t>(i) * stride] -= dot * u[c][i];
                }
            };
            for (int j = c; j < 3; ++j) {
                reflect(&p[j], 3);
            }
            reflect(&v[0], 2);
            reflect(&v[1], 2);
            // K <- H K H, H = I - beta u u': K - u q' - q u', q = t - (beta/2)(t'u) u, t = beta K u.
            double tu = 0;
            for (int i = 0; i < n; ++i) {
                double sum = 0;
                for (int j = c; j < n; ++j) {
                    sum += K(i, j) * u[c][j];
                }
                t[i] = beta[c] * sum;
                tu += t[i] * u[c][i];
            }
            for (int i = 0; i < n; ++i) {
                t[i] -= 0.5 * beta[c] * tu * u[c][i];
            }
            for (int i = 0; i < n; ++i) {
                const double ui = u[c][i], qi = t[i];
                double* row = &K(i, 0);
                for (int j = 0; j < n; ++j) {
                    row[j] -= ui * t[j] + qi * u[c][j];
                }
            }
        }
        // z from K's lower right block, by symmetric elimination on its upper triangle.
        const int m = n - 3;
        std::vector<double> z(static_cast<std::size_t>(m) * 2);
        for (int i = 0; i < m; ++i) {
            z[2 * i] = v[2 * (i + 3)];
            z[2 * i + 1] = v[2 * (i + 3) + 1];
        }
        const auto B = [&](int i, int j) -> double& { return K(i + 3, j + 3); };
        for (int r = 0; r < m; ++r) {
            const double pivot = B(r, r);
            if (!(pivot > 1e-14)) {
                return false;
            }
            const double* br = &B(r, 0);
            const double inverse = 1.0 / pivot;
            for (int i = r + 1; i < m; ++i) {
                const double f = br[i] * inverse; // B(i, r), by symmetry
                if (f == 0.0) {
                    continue;
                }
                double* bi = &B(i, 0);
                for (int j = i; j < m; ++j) {
                    bi[j] -= f * br[j];
                }
                z[2 * i] -= f * z[2 * r];
                z[2 * i + 1] -= f * z[2 * r + 1];
            }
        }
        for (int i = m - 1; i >= 0; --i) {
            const double* bi = &B(i, 0);
            double sx = z[2 * i], sy = z[2 * i + 1];
            for (int j = i + 1; j < m; ++j) {
                sx -= bi[j] * z[2 * j];
                sy -= bi[j] * z[2 * j + 1];
            }
            z[2 * i] = sx / bi[i];
            z[2 * i + 1] = sy / bi[i];
        }
        // The affine part: R a = (Q'v) top - (Q'KQ) top right z, R the reflected P's top.
        double rhs[3][2];
        for (int c = 0; c < 3; ++c) {
            double sx = v[2 * c], sy = v[2 * c + 1];
            for (int j = 0; j < m; ++j) {
                sx -= K(c, j + 3) * z[2 * j];
                sy -= K(c, j + 3) * z[2 * j + 1];
            }
            rhs[c][0] = sx;
            rhs[c][1] = sy;
        }
        solution.assign(static_cast<std::size_t>(n + 3) * 2, 0.0);
        for (int c = 2; c >= 0; --c) {
            for (int s = 0; s < 2; ++s) {
                double sum = rhs[c][s];
                for (int j = c + 1; j < 3; ++j) {
                    sum -= p[3 * c + j] * solution[2 * (n + j) + s];
                }
                solution[2 * (n + c) + s] = sum / p[3 * c + c];
            }
        }
        // w = H1 H2 H3 [0; z].
        for (int i = 0; i < m; ++i) {
            solution[2 * (i + 3)] = z[2 * i];
            solution[2 * (i + 3) + 1] = z[2 * i + 1];
        }
        for (int c = 2; c >= 0; --c) {
            for (int s = 0; s < 2; ++s) {
                double dot = 0;
                for (int i = c; i < n; ++i) {
                    dot += u[c][i] * solution[2 * i + s];
                }
                dot *= beta[c];
                for (int i = c; i < n; ++i) {
                    solution[2 * i + s] -= dot * u[c][i];
                }
            }
        }
        return true;
    }

    // The same system by singular value decomposition, for points too close to solve otherwise.
    static void solveBySvd(int n, const std::vector<double>& k, const std::vector<double>& p,
                           const std::vector<double>& v, std::vector<double>& solution) {
        cv::Mat a = cv::Mat::zeros(n + 3, n + 3, CV_64F);
        cv::Mat b = cv::Mat::zeros(n + 3, 2, CV_64F);
        for (int i = 0; i < n; ++i) {
            std::copy_n(&k[static_cast<std::size_t>(i) * n], n, a.ptr<double>(i));
            for (int c = 0; c < 3; ++c) {
                a.at<double>(i, n + c) = a.at<double>(n + c, i) = p[3 * i + c];
            }
            b.at<double>(i, 0) = v[2 * i];
            b.at<double>(i, 1) = v[2 * i + 1];
        }
        cv::Mat x;
        cv::solve(a, b, x, cv::DECOMP_SVD);
        solution.assign(static_cast<std::size_t>(n + 3) * 2, 0.0);
        for (int i = 0; i < n + 3; ++i) {
            solution[2 * i] = x.at<double>(i, 0);
            solution[2 * i + 1] = x.at<double>(i, 1);
        }
    }

    cv::Point2f centre_;
    float scale_;
    std::vector<float> xs_, ys_, wx_, wy_;
    cv::Point2d affine_[3];
    mutable std::vector<float> kernels_, logs_;
};

// The squared distance of each pixel of a picture of `size` inside `polygon` to its edge, up to
// `reach` (where it stops counting): exact, but worked out only in the band along each edge on
// its inner side (a pixel inside is on the inner side of the edge nearest to it).
cv::Mat squaredDepth(cv::Size size, const std::vector<cv::Point>& polygon, float reach) {
    cv::Mat depth(size, CV_32F, cv::Scalar(reach * reach));
    const int rows = size.height, cols = size.width;
    // Inside lies left of each edge for a polygon going round one way, right the other.
    const float turn = cv::contourArea(polygon, true) > 0 ? 1.0f : -1.0f;
    for (std::size_t s = 0; s < polygon.size(); ++s) {
        const cv::Point2f a = polygon[s], b = polygon[(s + 1) % polygon.size()];
        const cv::Point2f d = b - a;
        const float length2 = d.dot(d);
        const float inverse = length2 > 0 ? 1.0f / length2 : 0.0f;
        const int top = std::max(0, static_cast<int>(std::floor(std::min(a.y, b.y) - reach)));
        const int bottom = std::min(rows - 1, static_cast<int>(std::ceil(std::max(a.y, b.y) + reach)));
        const float left = std::min(a.x, b.x) - reach, right = std::max(a.x, b.x) + reach;
        // Within reach of a slanted edge, a row is within reach of its line on one side of it.
        const bool slanted = std::abs(d.y) > 1e-3f;
        const float slant = slanted ? reach * std::sqrt(length2) / std::abs(d.y) : 0;
        // A pixel the polygon's rounding counts as inside may be up to a pixel and a half past it.
        const float spare = slant * (1.5f / reach);
        const bool insideLeft = turn * d.y > 0; // inside at smaller x than the line's crossing
        for (int y = top; y <= bottom; ++y) {
            const float py = static_cast<float>(y) - a.y;
            float from = left, to = right;
            if (slanted) {
                const float crossing = a.x + py * d.x / d.y;
                from = std::max(from, insideLeft ? crossing - slant : crossing - spare);
                to = std::min(to, insideLeft ? crossing + spare : crossing + slant);
            } else if (turn * d.x * py < -1.5f * std::abs(d.x)) {
                continue; // the outer side of a level edge
            }
            const int x0 = std::max(0, static_cast<int>(std::floor(from)));
            const int x1 = std::min(cols - 1, static_cast<int>(std::ceil(to)));
            float* out = depth.ptr<float>(y);
            for (int x = x0; x <= x1; ++x) {
                const float px = static_cast<float>(x) - a.x;
                const float t = std::clamp((px * d.x + py * d.y) * inverse, 0.0f, 1.0f);
                const float ex = px - t * d.x, ey = py - t * d.y;
                out[x] = std::min(out[x], ex * ex + ey * ey);
            }
        }
    }
    return depth;
}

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
        edge_.push_back(outer[i]);
        edge_.push_back(outer[anchors + i]);
    }
    for (const cv::Point2f& p : edge_) {
        polygon.emplace_back(cvRound(p.x), cvRound(p.y));
    }
    area_ = cv::boundingRect(polygon) & cv::Rect(0, 0, size.width, size.height);
    if (area_.width < 2 || area_.height < 2) {
        area_ = {};
        edge_.clear();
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
    std::vector<cv::Point> local;
    for (const cv::Point& p : polygon) {
        local.push_back(p - area_.tl());
    }
    cv::Mat inside = cv::Mat::zeros(area_.size(), CV_8UC1);
    cv::fillPoly(inside, std::vector{local}, cv::Scalar(255));
    const float fade = std::max(2.0f, fadeWidth * span);
    const cv::Mat depth = squaredDepth(area_.size(), local, fade);

    // The spline is smooth: worked out on a coarse grid and enlarged bilinearly (where it bends
    // sharply, near face points close together, that is off by up to a pixel or two).
    const float step = std::max(3.0f, span / 8.0f);
    const int nx = std::max(2, static_cast<int>(std::ceil(area_.width / step)));
    const int ny = std::max(2, static_cast<int>(std::ceil(area_.height / step)));
    cv::Mat gridX(ny, nx, CV_32F), gridY(ny, nx, CV_32F);
    const float sx = static_cast<float>(area_.width) / static_cast<float>(nx);
    const float sy = static_cast<float>(area_.height) / static_cast<float>(ny);
    for (int j = 0; j < ny; ++j) {
        const cv::Point2f first(static_cast<float>(area_.x) + 0.5f * sx - 0.5f,
                                static_cast<float>(area_.y) + (static_cast<float>(j) + 0.5f) * sy - 0.5f);
        spline.row(first, sx, nx, gridX.ptr<float>(j), gridY.ptr<float>(j));
    }
    cv::Mat shiftX, shiftY;
    cv::resize(gridX, shiftX, area_.size(), 0, 0, cv::INTER_LINEAR);
    cv::resize(gridY, shiftY, area_.size(), 0, 0, cv::INTER_LINEAR);

    mapX_.create(area_.size(), CV_32F);
    mapY_.create(area_.size(), CV_32F);
    moved_.create(area_.size(), CV_8UC1);
    const float inverseFade = 1.0f / fade, full = fade * fade;
    int left = area_.width, right = -1, top = area_.height, bottom = -1;
    for (int y = 0; y < area_.height; ++y) {
        const float* d = depth.ptr<float>(y);
        const auto* in = inside.ptr<std::uint8_t>(y);
        const float* ux = shiftX.ptr<float>(y);
        const float* uy = shiftY.ptr<float>(y);
        float* mx = mapX_.ptr<float>(y);
        float* my = mapY_.ptr<float>(y);
        auto* m = moved_.ptr<std::uint8_t>(y);
        const float row = static_cast<float>(area_.y + y);
        int first = area_.width, last = -1;
        for (int x = 0; x < area_.width; ++x) {
            float w = in[x] != 0 ? 1.0f : 0.0f;
            if (w != 0 && d[x] < full) { // in the fading stretch
                const float t = std::sqrt(d[x]) * inverseFade;
                w = t * t * (3.0f - 2.0f * t);
            }
            const float dx = ux[x] * w, dy = uy[x] * w;
            mx[x] = static_cast<float>(area_.x + x) + dx;
            my[x] = row + dy;
            const bool moves = std::abs(dx) + std::abs(dy) > 0.02f;
            m[x] = moves ? 255 : 0;
            if (moves) {
                first = std::min(first, x);
                last = x;
            }
        }
        if (last >= 0) {
            left = std::min(left, first);
            right = std::max(right, last);
            top = std::min(top, y);
            bottom = y;
        }
    }
    moving_ = right < 0 ? cv::Rect() : cv::Rect(left, top, right - left + 1, bottom - top + 1);
}

cv::Mat OutlineWarp::apply(const cv::Mat& picture) const {
    cv::Mat out = picture(area_).clone();
    if (moving_.empty()) {
        return out;
    }
    cv::Mat warped;
    cv::remap(picture, warped, mapX_(moving_), mapY_(moving_), cv::INTER_LINEAR,
              cv::BORDER_REPLICATE);
    warped.copyTo(out(moving_), moved_(moving_));
    return out;
}

} // namespace pellora::engine
