#pragma once

#include "engine/Face.h"

#include <opencv2/core.hpp>

#include <expected>
#include <string>

namespace pellora::engine {

struct SwapOptions {
    bool enhancement = false; // sharpen and denoise the swapped face
    bool realistic = false;   // keep the target's lighting, mouth and eyes more faithfully
};

// The source face prepared once (cropped picture and its landmarks), reused for every frame.
struct SourceFace {
    cv::Mat image;
    Face face;
};
SourceFace prepareSource(const cv::Mat& sourceBgr, const Face& face);

// Colour correction carried from frame to frame so that a video does not flicker; a photo swap
// passes nullptr.
struct ColourState {
    bool valid = false;
    cv::Scalar meanShift;
    cv::Scalar scale;
};

// Puts the source face onto `targetFace` of `target`, in place. Only the face's neighbourhood
// changes; everything outside the returned rectangle stays byte-identical.
std::expected<cv::Rect, std::string> swapFace(const SourceFace& source, cv::Mat& target,
                                              const Face& targetFace, const SwapOptions& options,
                                              ColourState* colour = nullptr);

} // namespace pellora::engine
