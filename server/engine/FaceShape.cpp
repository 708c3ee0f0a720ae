#include "engine/FaceShape.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

namespace pellora::engine {

namespace {

// Eye corners and the nose bridge: what the head's pose moves and the expression does not.
constexpr std::array stablePoints{36, 39, 42, 45, 27, 28, 29, 30};
// A head counts as turned when one jaw half is more than this (as a log ratio, 0.2: 22 %) wider
// than the other.
constexpr float turnedEnough = 0.2f;

float length(cv::Point2f v) {
    return std::hypot(v.x, v.y);
}

// How far the feature's lower points sit below the upper ones along `down`, as a share of the
// feature's width (corner to corner).
float opening(const Face& f, cv::Point2f down, int left, int right,
              std::initializer_list<std::pair<int, int>> upperLower) {
    float gap = 0;
    for (const auto& [upper, lower] : upperLower) {
        gap += (f.landmarks[lower] - f.landmarks[upper]).dot(down);
    }
    gap /= static_cast<float>(upperLower.size());
    return std::max(0.0f, gap) / std::max(1.0f, length(f.landmarks[right] - f.landmarks[left]));
}

// The nose line's middle and how much wider the jaw's half left of it is than the half right of
// it, along `across`: about 1 for a face seen from the front, far from 1 for a turned one.
std::pair<cv::Point2f, float> halves(const Face& f, cv::Point2f across) {
    cv::Point2f nose(0, 0);
    for (const int i : {27, 28, 29, 30}) {
        nose += f.landmarks[i];
    }
    nose *= 0.25f;
    float left = 0, right = 0;
    for (int i = 0; i <= 6; ++i) {
        left += std::max(0.0f, (nose - f.landmarks[i]).dot(across));
        right += std::max(0.0f, (f.landmarks[16 - i] - nose).dot(across));
    }
    return {nose, std::max(1.0f, left) / std::max(1.0f, right)};
}

} // namespace

cv::Matx23f FaceShape::alignment(const Face& from, const Face& to) {
    cv::Point2d meanFrom(0, 0), meanTo(0, 0);
    for (const int i : stablePoints) {
        meanFrom += cv::Point2d(from.landmarks[i]);
        meanTo += cv::Point2d(to.landmarks[i]);
    }
    meanFrom *= 1.0 / stablePoints.size();
    meanTo *= 1.0 / stablePoints.size();
    // Points as complex numbers: the best similarity is to = z * from + t, z = a + ib.
    double dot = 0, cross = 0, norm = 0;
    for (const int i : stablePoints) {
        const cv::Point2d p = cv::Point2d(from.landmarks[i]) - meanFrom;
        const cv::Point2d q = cv::Point2d(to.landmarks[i]) - meanTo;
        dot += p.x * q.x + p.y * q.y;
        cross += p.x * q.y - p.y * q.x;
        norm += p.x * p.x + p.y * p.y;
    }
    if (norm < 1e-9) {
        return {1, 0, static_cast<float>(meanTo.x - meanFrom.x), 0, 1,
                static_cast<float>(meanTo.y - meanFrom.y)};
    }
    const double a = dot / norm, b = cross / norm;
    const double tx = meanTo.x - (a * meanFrom.x - b * meanFrom.y);
    const double ty = meanTo.y - (b * meanFrom.x + a * meanFrom.y);
    return {static_cast<float>(a), static_cast<float>(-b), static_cast<float>(tx),
            static_cast<float>(b), static_cast<float>(a), static_cast<float>(ty)};
}

Face FaceShape::destination(const Face& source, const Face& target) {
    const cv::Matx23f m = alignment(source, target);
    Face out = target;
    for (std::size_t i = 0; i < out.landmarks.size(); ++i) {
        const cv::Point2f p = source.landmarks[i];
        out.landmarks[i] = {m(0, 0) * p.x + m(0, 1) * p.y + m(0, 2),
                            m(1, 0) * p.x + m(1, 1) * p.y + m(1, 2)};
    }
    const cv::Point2f axis = target.landmarks[45] - target.landmarks[36];
    const cv::Point2f down = cv::Point2f(-axis.y, axis.x) * (1.0f / std::max(1.0f, length(axis)));

    // A turned head shows its far side narrower than its near side. When the target's head is
    // plainly turned, the new face turns with it: each side's offsets from the nose line are
    // scaled so that its two jaw halves stand in the target's ratio. Nearly frontal targets are
    // left alone, where the jaw points' own jitter would decide the ratio.
    const cv::Point2f across = axis * (1.0f / std::max(1.0f, length(axis)));
    const float turned = halves(target, across).second;
    if (std::abs(std::log(turned)) >= turnedEnough) {
        const auto [nose, own] = halves(out, across);
        const float turn = std::clamp(std::sqrt(turned / own), 0.7f, 1.4f);
        for (cv::Point2f& p : out.landmarks) {
            const float offset = (p - nose).dot(across);
            p += across * (offset * ((offset < 0 ? turn : 1.0f / turn) - 1.0f));
        }
    }

    // The mouth opens as wide as the target's, relative to the source's own mouth: the lower lip
    // goes down by the difference, and the chin with it.
    const auto mouthOpening = [&](const Face& f) {
        return opening(f, down, 60, 64, {{61, 67}, {62, 66}, {63, 65}});
    };
    const float mouthWidth = length(out.landmarks[54] - out.landmarks[48]);
    const float drop = (mouthOpening(target) - mouthOpening(out)) * mouthWidth;
    if (std::abs(drop) > 0.01f) {
        for (const int i : {55, 56, 57, 58, 59, 65, 66, 67}) {
            out.landmarks[i] += down * drop;
        }
        constexpr std::array<std::pair<int, float>, 7> chin{
            {{5, 0.25f}, {6, 0.5f}, {7, 0.8f}, {8, 1.0f}, {9, 0.8f}, {10, 0.5f}, {11, 0.25f}}};
        for (const auto& [i, share] : chin) {
            out.landmarks[i] += down * (drop * share);
        }
    }

    // Each eye as open as the target's relative to the source's: a blink closes the new eyes,
    // while a target's wider stare opens them only half as much more (the eye's shape is the
    // source's).
    for (const auto& [left, right, upperA, upperB, lowerB, lowerA] :
         {std::array{36, 39, 37, 38, 40, 41}, std::array{42, 45, 43, 44, 46, 47}}) {
        const auto eyeOpening = [&](const Face& f) {
            return opening(f, down, left, right, {{upperA, lowerA}, {upperB, lowerB}});
        };
        const float own = eyeOpening(out);
        if (own < 1e-3f) {
            continue;
        }
        float ratio = eyeOpening(target) / own;
        ratio = ratio < 1.0f ? ratio : std::min(1.3f, 1.0f + 0.5f * (ratio - 1.0f));
        // Lids scale about the line between the eye's corners.
        const cv::Point2f a = out.landmarks[left], b = out.landmarks[right];
        for (const int i : {upperA, upperB, lowerA, lowerB}) {
            const cv::Point2f p = out.landmarks[i];
            const float t = (p - a).dot(b - a) / std::max(1e-6f, (b - a).dot(b - a));
            const cv::Point2f onLine = a + (b - a) * t;
            out.landmarks[i] = onLine + (p - onLine) * ratio;
        }
    }

    std::vector<cv::Point2f> points(out.landmarks.begin(), out.landmarks.end());
    out.box = cv::boundingRect(points);
    return out;
}

} // namespace pellora::engine
