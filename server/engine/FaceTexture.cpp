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

// Local mean power of a band over a box `side` pixels wide (a box costs the same at every width;
// a Gaussian this wide would cost more than the rest of the swap).
cv::Mat powerOf(const cv::Mat& band, int side) {
    cv::Mat power = band.mul(band);
    cv::blur(power, power, cv::Size(side, side));
    return power;
}

// How little of the detail around each pixel runs in one direction (1 for pores and grain, near 0
// along a line): one minus the coherence of the structure tensor over a patch a crease is long.
cv::Mat grainShare(const cv::Mat& grey, float eyeSpan) {
    cv::Mat gx, gy;
    cv::Sobel(grey, gx, CV_32F, 1, 0);
    cv::Sobel(grey, gy, CV_32F, 0, 1);
    cv::Mat xx = gx.mul(gx), yy = gy.mul(gy), xy = gx.mul(gy);
    const double rho = std::max(1.5, eyeSpan * 0.04);
    cv::GaussianBlur(xx, xx, cv::Size(), rho);
    cv::GaussianBlur(yy, yy, cv::Size(), rho);
    cv::GaussianBlur(xy, xy, cv::Size(), rho);
    cv::Mat share(grey.size(), CV_32F);
    for (int y = 0; y < grey.rows; ++y) {
        const float* a = xx.ptr<float>(y);
        const float* b = yy.ptr<float>(y);
        const float* c = xy.ptr<float>(y);
        float* out = share.ptr<float>(y);
        for (int x = 0; x < grey.cols; ++x) {
            const float spread = std::sqrt((a[x] - b[x]) * (a[x] - b[x]) + 4 * c[x] * c[x]);
            const float coherence = spread / (a[x] + b[x] + 1.0f);
            out[x] = std::clamp(1.0f - coherence * coherence, 0.0f, 1.0f);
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
    const cv::Mat faceGrey = greyOf(face(area));
    const cv::Mat targetGrey = greyOf(target(area));
    // Two bands: what a 1 px blur removes (grain, pores) and the next octave (skin relief).
    const double sigmas[] = {1.0, 2.2};
    // Strong edges of the target (a wrinkle, a strand of hair) are not texture: capped.
    const float caps[] = {10.0f, 14.0f};
    const int side = 2 * std::max(2, cvRound(eyeSpan * 0.08f)) + 1;
    cv::Mat faceRest = faceGrey, targetRest = targetGrey;
    cv::Mat added = cv::Mat::zeros(area.size(), CV_32F);
    for (int band = 0; band < 2; ++band) {
        cv::Mat faceLow, targetLow;
        cv::GaussianBlur(faceGrey, faceLow, cv::Size(), sigmas[band]);
        cv::GaussianBlur(targetGrey, targetLow, cv::Size(), sigmas[band]);
        const cv::Mat faceBand = faceRest - faceLow;
        cv::Mat targetBand = targetRest - targetLow;
        targetBand = cv::min(cv::max(targetBand, -caps[band]), caps[band]);
        const cv::Mat wholePower = powerOf(targetBand, side);
        // Grain has no direction; a wrinkle, a fold or a shadow's edge does: those stay behind.
        targetBand = targetBand.mul(grainShare(targetLow, eyeSpan));
        // The gain on the target's grain that brings the face's power up to halfway between the
        // grain's and the target's whole band's: where the lines were left behind, the skin
        // between them still reads as finely as the target's, from grain alone. Bounded, so that
        // a little grain beside a deep crease is not blown up into a speckle.
        const cv::Mat targetPower = powerOf(targetBand, side);
        const cv::Mat goal = (targetPower + wholePower) * 0.5f;
        cv::Mat gain = cv::max(goal - powerOf(faceBand, side), 0.0f);
        cv::divide(gain, cv::max(targetPower, 0.25f), gain);
        cv::sqrt(gain, gain);
        gain = cv::min(gain, 2.5f);
        added += targetBand.mul(gain);
        faceRest = faceLow;
        targetRest = targetLow;
    }
    added = added.mul(weight(area));
    for (int y = 0; y < area.height; ++y) {
        auto* pixel = face.ptr<cv::Vec3b>(area.y + y) + area.x;
        const float* extra = added.ptr<float>(y);
        for (int x = 0; x < area.width; ++x) {
            for (int c = 0; c < 3; ++c) {
                pixel[x][c] = cv::saturate_cast<uchar>(pixel[x][c] + extra[x]);
            }
        }
    }
}

void FaceTexture::blend(cv::Mat& base, const cv::Mat& face, const cv::Mat& alpha, int levels) {
    // Only the difference goes through the pyramid: the base's own bands would be mixed with
    // weight one minus alpha and added back whole, which is the base itself.
    cv::Mat difference;
    cv::subtract(face, base, difference, cv::noArray(), CV_32FC3);
    cv::Mat alpha3;
    cv::merge(std::vector{alpha, alpha, alpha}, alpha3);
    const cv::Mat support = alpha > 0.0f;
    difference.setTo(cv::Scalar::all(0), ~support); // the warped source's surroundings stay out

    std::vector<cv::Mat> bands(levels + 1), weights(levels + 1);
    cv::Mat current = difference;
    weights[0] = alpha3;
    for (int l = 0; l < levels; ++l) {
        cv::Mat down, up;
        cv::pyrDown(current, down);
        cv::pyrUp(down, up, current.size());
        bands[l] = current - up;
        cv::pyrDown(weights[l], weights[l + 1]);
        current = down;
    }
    bands[levels] = current;

    cv::Mat sum = bands[levels].mul(weights[levels]);
    for (int l = levels - 1; l >= 0; --l) {
        cv::Mat up;
        cv::pyrUp(sum, up, bands[l].size());
        sum = up + bands[l].mul(weights[l]);
    }
    // Where the sum is all but nothing the base keeps its bytes (no rounding drift far out).
    cv::Mat reach;
    cv::transform(cv::abs(sum), reach, cv::Matx13f(1, 1, 1));
    cv::Mat baseF;
    base.convertTo(baseF, CV_32FC3);
    baseF += sum;
    cv::Mat blended;
    baseF.convertTo(blended, CV_8UC3);
    blended.copyTo(base, reach > 0.05f);
}

int FaceTexture::levelsFor(float eyeSpan) {
    return std::clamp(static_cast<int>(std::floor(std::log2(std::max(2.0f, eyeSpan * 0.1f)))), 1,
                      4);
}

} // namespace pellora::engine
