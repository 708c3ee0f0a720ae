#pragma once

#include <opencv2/core.hpp>

namespace pellora::engine {

// The texture work between the colour transfer and the finishing touches: the target's own fine
// detail carried into the new face, and the hand-over from face to target band by band.
class FaceTexture {
public:
    // Adds the target's fine detail (pores, grain, sensor noise) to `face` wherever the face has
    // less of it than the target, by as much as it lacks: a source blown up from a small face is
    // otherwise a smooth smear beside the sharp hair around it. `weight` (CV_32FC1, 0..1) says
    // where detail may be carried (the skin, not the eyes or mouth). 8-bit BGR pictures.
    static void carryDetail(cv::Mat& face, const cv::Mat& target, const cv::Mat& weight,
                            float eyeSpan);

    // Multi-band blend of `face` into `base` in place: each band of the face's difference from
    // the base is mixed in with `alpha` (CV_32FC1, 0..1) blurred to that band's scale, so broad
    // colour hands over across a wide ring and fine detail across a narrow one, leaving no line.
    // Pixels that no level's alpha reaches keep their exact bytes.
    static void blend(cv::Mat& base, const cv::Mat& face, const cv::Mat& alpha, int levels);

    // Pyramid levels for a face of this eye span: the coarsest band spans about a tenth of it.
    // Coarser bands hand the face's broad shading back to the target's over a wide ring, and
    // the face's outer band is much of who the person is (its light already meets the
    // target's there, evened out before the blend).
    static int levelsFor(float eyeSpan);
};

} // namespace pellora::engine
