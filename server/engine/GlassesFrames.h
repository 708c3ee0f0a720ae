#pragma once

#include "engine/Face.h"

#include <opencv2/core.hpp>

namespace pellora::engine {

// Where the frames of a pair of glasses sit: the rim around each eye and the bridge over the
// nose. A face counts as wearing glasses when a thin dark line (a black-hat: how much darker a
// pixel is than its closing) crosses most of the bridge, which bare skin there never shows.
class GlassesFrames {
public:
    // A soft weight (CV_32FC1, 0..1) over the rims and the bridge, the eyes themselves left out,
    // for `bgr`, a region whose top-left corner is `offset` in the face's coordinates; empty when
    // the face wears no glasses. The whole rim, not only its dark lines: pale or clear frames
    // and the lens's own shading go with it.
    static cv::Mat find(const cv::Mat& bgr, const Face& face, cv::Point offset);

    // The frames themselves: 255 on the thin dark or bright lines inside `rims`, what find()
    // gave for the same picture (metal, plastic, the lens's edge and its glints), 0 elsewhere;
    // empty when the face wears no glasses (`rims` empty).
    static cv::Mat lines(const cv::Mat& bgr, const Face& face, const cv::Mat& rims);

    // A copy of `bgr` with the frames' lines filled from the skin around them.
    static cv::Mat removed(const cv::Mat& bgr, const Face& face, cv::Point offset);
};

} // namespace pellora::engine
