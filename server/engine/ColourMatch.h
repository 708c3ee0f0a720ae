#pragma once

#include <opencv2/core.hpp>

namespace pellora::engine {

// Colour transfer in Lab: the warped source face gets the mean and spread of the target face's
// colours, so that skin tone and white balance match before the blend.
class ColourMatch {
public:
    // lab' = lab * scale + shift, per Lab channel (8-bit Lab).
    cv::Scalar scale{1, 1, 1};
    cv::Scalar shift{0, 0, 0};

    // The transfer from the source colours to the target colours over the mask.
    static ColourMatch estimate(const cv::Mat& sourceLab, const cv::Mat& targetLab,
                                const cv::Mat& mask);
    // Moves this transfer part of the way towards `next` (damping from frame to frame).
    ColourMatch followed(const ColourMatch& next, double weight) const;
    // Applies the transfer to an 8-bit Lab picture in place.
    void apply(cv::Mat& lab) const;
};

} // namespace pellora::engine
