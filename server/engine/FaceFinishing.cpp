#include "engine/FaceFinishing.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace pellora::engine {

void FaceFinishing::mix(cv::Mat& dst, const cv::Mat& src, const cv::Mat& alpha) {
    for (int y = 0; y < dst.rows; ++y) {
        auto* out = dst.ptr<cv::Vec3b>(y);
        const auto* in = src.ptr<cv::Vec3b>(y);
        const auto* a = alpha.ptr<float>(y);
        for (int x = 0; x < dst.cols; ++x) {
            if (a[x] <= 0.0f) {
                continue;
            }
            for (int c = 0; c < 3; ++c) {
                out[x][c] = cv::saturate_cast<uchar>(out[x][c] + (in[x][c] - out[x][c]) * a[x]);
            }
        }
    }
}

void FaceFinishing::relight(cv::Mat& face, const cv::Mat& target, const cv::Mat& alpha,
                            float eyeSpan) {
    cv::Mat faceLab, targetLab;
    cv::cvtColor(face, faceLab, cv::COLOR_BGR2Lab);
    cv::cvtColor(target, targetLab, cv::COLOR_BGR2Lab);
    cv::Mat faceL, targetL;
    cv::extractChannel(faceLab, faceL, 0);
    cv::extractChannel(targetLab, targetL, 0);
    faceL.convertTo(faceL, CV_32F);
    targetL.convertTo(targetL, CV_32F);

    // Broad enough to be the light's fall, not the target's cheekbones and folds.
    const double sigma = std::max(2.0, eyeSpan * 0.5);
    cv::Mat faceLow, targetLow;
    cv::GaussianBlur(faceL, faceLow, cv::Size(), sigma);
    cv::GaussianBlur(targetL, targetLow, cv::Size(), sigma);
    cv::Mat relit = faceL + (targetLow - faceLow).mul(alpha);
    relit.convertTo(relit, CV_8U);
    cv::insertChannel(relit, faceLab, 0);
    // Only where the face is: the Lab round trip alone would nudge the pixels around it.
    cv::Mat relitBgr;
    cv::cvtColor(faceLab, relitBgr, cv::COLOR_Lab2BGR);
    relitBgr.copyTo(face, alpha > 0.0f);
}

void FaceFinishing::enhance(cv::Mat& face, const cv::Mat& alpha, float eyeSpan) {
    // Denoise: the edge-preserving filter's result gives back half of what it took, since skin
    // without any of its grain reads as plastic.
    cv::Mat smooth;
    const double space = std::clamp(eyeSpan / 40.0, 2.0, 8.0);
    cv::bilateralFilter(face, smooth, -1, 14.0, space);
    cv::addWeighted(face, 0.5, smooth, 0.5, 0.0, smooth);
    // Sharpen the finest band only: a wide unsharp mask deepens every shadow around the eyes.
    cv::Mat blurred;
    cv::GaussianBlur(smooth, blurred, cv::Size(), std::clamp(eyeSpan / 120.0, 0.8, 1.5));
    cv::Mat sharp;
    cv::addWeighted(smooth, 1.7, blurred, -0.7, 0.0, sharp);
    mix(face, sharp, alpha);
}

} // namespace pellora::engine
