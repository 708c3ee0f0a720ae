#include "engine/ColourMatch.h"

#include <algorithm>

namespace pellora::engine {

ColourMatch ColourMatch::estimate(const cv::Mat& sourceLab, const cv::Mat& targetLab,
                                  const cv::Mat& mask) {
    cv::Scalar sourceMean, sourceDev, targetMean, targetDev;
    cv::meanStdDev(sourceLab, sourceMean, sourceDev, mask);
    cv::meanStdDev(targetLab, targetMean, targetDev, mask);
    ColourMatch match;
    for (int c = 0; c < 3; ++c) {
        // A bounded gain: a flat source (or a mask over a beard) must not blow up the contrast.
        const double gain = targetDev[c] / std::max(sourceDev[c], 1.0);
        match.scale[c] = std::clamp(gain, 0.6, 1.6);
        match.shift[c] = targetMean[c] - sourceMean[c] * match.scale[c];
    }
    return match;
}

ColourMatch ColourMatch::followed(const ColourMatch& next, double weight) const {
    ColourMatch blended;
    for (int c = 0; c < 3; ++c) {
        blended.scale[c] = scale[c] + (next.scale[c] - scale[c]) * weight;
        blended.shift[c] = shift[c] + (next.shift[c] - shift[c]) * weight;
    }
    return blended;
}

void ColourMatch::apply(cv::Mat& lab) const {
    // A table per channel, made by the same conversion the pixels would go through.
    cv::Mat values(1, 256, CV_8U);
    for (int v = 0; v < 256; ++v) {
        values.at<uchar>(v) = static_cast<uchar>(v);
    }
    cv::Mat channels[3];
    for (int c = 0; c < 3; ++c) {
        values.convertTo(channels[c], CV_8U, scale[c], shift[c]);
    }
    cv::Mat table;
    cv::merge(channels, 3, table);
    cv::LUT(lab, table, lab);
}

} // namespace pellora::engine
