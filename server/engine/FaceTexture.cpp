#include "engine/FaceTexture.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace pellora::engine {

namespace {

cv::Mat greyOf(const cv::Mat& bgr) {
    cv::Mat grey;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    grey.convertTo(grey, CV_32F);
    return grey;
}

// How little of the detail around each pixel runs in one direction (1 for pores and grain, near 0
// along a line): one minus the coherence of the structure tensor over a patch a crease is long.
// The tensor's three products go through one three-channel blur rather than three.
cv::Mat grainShare(const cv::Mat& grey, float eyeSpan) {
    cv::Mat gx, gy;
    cv::Sobel(grey, gx, CV_32F, 1, 0);
    cv::Sobel(grey, gy, CV_32F, 0, 1);
    cv::Mat tensor(grey.size(), CV_32FC3);
    for (int y = 0; y < grey.rows; ++y) {
        const float* dx = gx.ptr<float>(y);
        const float* dy = gy.ptr<float>(y);
        auto* t = tensor.ptr<cv::Vec3f>(y);
        for (int x = 0; x < grey.cols; ++x) {
            t[x] = {dx[x] * dx[x], dy[x] * dy[x], dx[x] * dy[x]};
        }
    }
    const double rho = std::max(1.5, eyeSpan * 0.04);
    if (rho >= 2.0) {
        // A blur this wide keeps nothing a half-size copy loses: a quarter of the pixels and half
        // the taps. Going down and back up blurs by one pixel each way (in variance), taken off
        // the blur in between.
        cv::Mat half;
        cv::pyrDown(tensor, half);
        cv::GaussianBlur(half, half, cv::Size(), std::sqrt(rho * rho - 2.0) / 2.0);
        cv::pyrUp(half, tensor, tensor.size());
    } else {
        cv::GaussianBlur(tensor, tensor, cv::Size(), rho);
    }
    cv::Mat share(grey.size(), CV_32F);
    for (int y = 0; y < grey.rows; ++y) {
        const auto* t = tensor.ptr<cv::Vec3f>(y);
        float* out = share.ptr<float>(y);
        for (int x = 0; x < grey.cols; ++x) {
            // The coherence squared: the eigenvalues' spread over their sum, both squared.
            const float a = t[x][0], b = t[x][1], c = t[x][2];
            const float sum = a + b + 1.0f;
            const float coherence2 = ((a - b) * (a - b) + 4 * c * c) / (sum * sum);
            out[x] = std::clamp(1.0f - coherence2, 0.0f, 1.0f);
        }
    }
    return share;
}

} // namespace

void FaceTexture::carryDetail(cv::Mat& face, const cv::Mat& target, const cv::Mat& weight,
                              float eyeSpan) {
    // Only where detail may go; the rest of the region is left alone and costs nothing.
    const cv::Rect area = cv::boundingRect(weight > 0.0f);
    if (area.empty()) {
        return;
    }
    // The face's grey and the target's side by side, so that each band's blur is one pass.
    cv::Mat grey;
    cv::merge(std::vector{greyOf(face(area)), greyOf(target(area))}, grey);
    // Two bands: what a 1 px blur removes (grain, pores) and the next octave (skin relief).
    const double sigmas[] = {1.0, 2.2};
    // Strong edges of the target (a wrinkle, a strand of hair) are not texture: capped.
    const float caps[] = {10.0f, 14.0f};
    // The local mean power of each band is taken over a box (a box costs the same at every
    // width; a Gaussian this wide would cost more than the rest of the swap).
    const int side = 2 * std::max(2, cvRound(eyeSpan * 0.08f)) + 1;
    cv::Mat rest = grey;
    cv::Mat added = cv::Mat::zeros(area.size(), CV_32F);
    cv::Mat targetBand(area.size(), CV_32F);
    cv::Mat powers(area.size(), CV_32FC3); // the target's whole band, its grain, the face's band
    for (int band = 0; band < 2; ++band) {
        cv::Mat low;
        cv::GaussianBlur(grey, low, cv::Size(), sigmas[band]);
        cv::Mat targetLow;
        cv::extractChannel(low, targetLow, 1);
        // Grain has no direction; a wrinkle, a fold or a shadow's edge does: those stay behind.
        const cv::Mat share = grainShare(targetLow, eyeSpan);
        const float cap = caps[band];
        for (int y = 0; y < area.height; ++y) {
            const auto* r = rest.ptr<cv::Vec2f>(y);
            const auto* l = low.ptr<cv::Vec2f>(y);
            const float* grain = share.ptr<float>(y);
            float* t = targetBand.ptr<float>(y);
            auto* p = powers.ptr<cv::Vec3f>(y);
            for (int x = 0; x < area.width; ++x) {
                const float faceBand = r[x][0] - l[x][0];
                const float whole = std::min(std::max(r[x][1] - l[x][1], -cap), cap);
                t[x] = whole * grain[x];
                p[x] = {whole * whole, t[x] * t[x], faceBand * faceBand};
            }
        }
        cv::blur(powers, powers, cv::Size(side, side));
        // The gain on the target's grain that brings the face's power up to halfway between the
        // grain's and the target's whole band's: where the lines were left behind, the skin
        // between them still reads as finely as the target's, from grain alone. Bounded, so that
        // a little grain beside a deep crease is not blown up into a speckle.
        for (int y = 0; y < area.height; ++y) {
            const auto* p = powers.ptr<cv::Vec3f>(y);
            const float* t = targetBand.ptr<float>(y);
            float* sum = added.ptr<float>(y);
            for (int x = 0; x < area.width; ++x) {
                const float goal = (p[x][1] + p[x][0]) * 0.5f;
                const float lacking = std::max(goal - p[x][2], 0.0f);
                const float gain = std::min(std::sqrt(lacking / std::max(p[x][1], 0.25f)), 2.5f);
                sum[x] += t[x] * gain;
            }
        }
        rest = low;
    }
    for (int y = 0; y < area.height; ++y) {
        auto* pixel = face.ptr<cv::Vec3b>(area.y + y) + area.x;
        const float* extra = added.ptr<float>(y);
        const float* w = weight.ptr<float>(area.y + y) + area.x;
        for (int x = 0; x < area.width; ++x) {
            const float step = extra[x] * w[x];
            for (int c = 0; c < 3; ++c) {
                pixel[x][c] = cv::saturate_cast<uchar>(pixel[x][c] + step);
            }
        }
    }
}

void FaceTexture::blend(cv::Mat& base, const cv::Mat& face, const cv::Mat& alpha, int levels) {
    // Only the difference goes through the pyramid: the base's own bands would be mixed with
    // weight one minus alpha and added back whole, which is the base itself. The warped source's
    // surroundings (no alpha) stay out.
    cv::Mat difference(base.size(), CV_32FC3);
    for (int y = 0; y < base.rows; ++y) {
        const auto* b = base.ptr<cv::Vec3b>(y);
        const auto* f = face.ptr<cv::Vec3b>(y);
        const float* a = alpha.ptr<float>(y);
        auto* d = difference.ptr<cv::Vec3f>(y);
        for (int x = 0; x < base.cols; ++x) {
            d[x] = a[x] > 0.0f ? cv::Vec3f(static_cast<float>(f[x][0] - b[x][0]),
                                           static_cast<float>(f[x][1] - b[x][1]),
                                           static_cast<float>(f[x][2] - b[x][2]))
                               : cv::Vec3f();
        }
    }

    // The alpha's pyramid has one channel: the same weight serves all three colours. The finest
    // band is never stored: the last pass takes it from the difference and its blur.
    std::vector<cv::Mat> bands(levels + 1), weights(levels + 1);
    cv::Mat current = difference, blurred;
    weights[0] = alpha;
    for (int l = 0; l < levels; ++l) {
        cv::Mat down, up;
        cv::pyrDown(current, down);
        cv::pyrUp(down, up, current.size());
        if (l == 0) {
            blurred = up;
        } else {
            cv::subtract(current, up, bands[l]);
        }
        cv::pyrDown(weights[l], weights[l + 1]);
        current = down;
    }
    bands[levels] = current;

    // Each band weighted by its alpha, added onto the coarser levels' sum blown up to its size.
    cv::Mat sum = cv::Mat::zeros(bands[levels].size(), CV_32FC3);
    for (int l = levels; l >= 1; --l) {
        if (l < levels) {
            cv::Mat up;
            cv::pyrUp(sum, up, bands[l].size());
            sum = up;
        }
        for (int y = 0; y < sum.rows; ++y) {
            auto* s = sum.ptr<cv::Vec3f>(y);
            const auto* band = bands[l].ptr<cv::Vec3f>(y);
            const float* w = weights[l].ptr<float>(y);
            for (int x = 0; x < sum.cols; ++x) {
                s[x] += band[x] * w[x];
            }
        }
    }
    cv::Mat coarse;
    cv::pyrUp(sum, coarse, base.size());
    // Where the sum is all but nothing the base keeps its bytes (no rounding drift far out).
    for (int y = 0; y < base.rows; ++y) {
        auto* b = base.ptr<cv::Vec3b>(y);
        const auto* c = coarse.ptr<cv::Vec3f>(y);
        const auto* d = difference.ptr<cv::Vec3f>(y);
        const auto* u = blurred.ptr<cv::Vec3f>(y);
        const float* w = alpha.ptr<float>(y);
        for (int x = 0; x < base.cols; ++x) {
            const cv::Vec3f s = c[x] + (d[x] - u[x]) * w[x];
            if (std::abs(s[0]) + std::abs(s[1]) + std::abs(s[2]) > 0.05f) {
                for (int k = 0; k < 3; ++k) {
                    b[x][k] = cv::saturate_cast<uchar>(static_cast<float>(b[x][k]) + s[k]);
                }
            }
        }
    }
}

int FaceTexture::levelsFor(float eyeSpan) {
    return std::clamp(static_cast<int>(std::floor(std::log2(std::max(2.0f, eyeSpan * 0.1f)))), 1,
                      4);
}

} // namespace pellora::engine
