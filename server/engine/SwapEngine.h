#pragma once

#include "engine/Face.h"

#include <opencv2/core.hpp>

#include <expected>
#include <string>

namespace pellora::engine {

struct SwapOptions {
    bool enhancement = false; // sharpen and denoise the swapped face
    bool realistic = false;   // keep the target's light and shade more faithfully
};

// The source face prepared once (cropped picture and its landmarks), reused for every frame.
// What depends on the source alone is worked out here, in its own picture, and only warped with
// the face on each swap.
struct SourceFace {
    Face face;
    cv::Mat lab;    // the cropped picture, its glasses' frames filled in, in 8-bit Lab: what a
                    // swap warps onto the target
    cv::Mat fringe; // 255 where its hair hangs into the forehead; empty when none does
};
SourceFace prepareSource(const cv::Mat& sourceBgr, const Face& face);

// Colour correction carried from frame to frame so that a video does not flicker; a photo swap
// passes nullptr. Lab' = Lab * scale + meanShift, per channel of 8-bit Lab.
struct ColourState {
    bool valid = false;
    cv::Scalar meanShift;
    cv::Scalar scale;
};

// Where the time of one swap goes, in milliseconds (for the benchmark).
struct SwapTimings {
    double shape = 0; // the source's shape in the target's pose, the surroundings moved to meet it
    double warp = 0;
    double colour = 0;
    double blend = 0;
    double finishing = 0; // realistic and enhancement touches
};

// Puts the source face onto `targetFace` of `target`, in place. Only the face's neighbourhood
// changes; everything outside the returned rectangle stays byte-identical.
std::expected<cv::Rect, std::string> swapFace(const SourceFace& source, cv::Mat& target,
                                              const Face& targetFace, const SwapOptions& options,
                                              ColourState* colour = nullptr,
                                              SwapTimings* timings = nullptr);

// The same onto a face that already has the source's outline in the target's pose
// (FaceShape::destination) with its surroundings already moved to meet it (OutlineWarp): for a
// video that moves them at full size and swaps the face on a reduced copy. `targetGlasses` is
// wearsGlasses() of the target's own face, decided before it was moved.
std::expected<cv::Rect, std::string> swapShapedFace(const SourceFace& source, cv::Mat& target,
                                                    const Face& shapedFace, bool targetGlasses,
                                                    const SwapOptions& options,
                                                    ColourState* colour = nullptr);

// Whether `face` of `picture` wears glasses. Decided on the face as it is: around a new face's
// eyes (higher or lower than the target's) its brows can cross the bridge and pass for frames.
bool wearsGlasses(const cv::Mat& picture, const Face& face);

} // namespace pellora::engine
