#pragma once

#include "engine/Face.h"
#include "engine/SwapEngine.h"
#include "video/YuvPicture.h"

#include <opencv2/core.hpp>

#include <optional>

namespace pellora::video {

enum class RegionSwapOutcome {
    done,   // the face is swapped and written back
    cut,    // the swap wanted more than the region: nothing was written back
    failed, // no swap (the face is off the picture or the swap threw): nothing was written back
};

// The largest reduction that still leaves `fraction` of the size (or more): simple ratios only.
Reduction reductionFor(double fraction);
// `region` (even edges) grown to whole steps of the reduction's pattern, inside the picture.
cv::Rect alignedRegion(const cv::Rect& region, cv::Size picture, Reduction reduction);

// CPU time of a region swap's own steps, in nanoseconds, added to by each swap.
struct RegionSwapCosts {
    long long convertNs = 0; // the region turned into BGR and back
    long long outlineNs = 0; // the surroundings moved at full size to meet the new outline
};

// Swaps `face` (frame coordinates) of a 4:2:0 frame on a BGR copy of `region` only. With a
// reduction below 1 (and a region aligned to it) the copy is reduced by it and the swap put back
// enlarged, while the surroundings the swap moves to meet the new outline are moved at full size
// first (so they stay sharp), and only the part of the region the engine works on is converted.
// The rest of the frame keeps its bytes. `targetGlasses` is whether the target wears glasses,
// decided here (on a reduced copy) when it is not known yet.
RegionSwapOutcome swapInRegion(const engine::SourceFace& source, cv::Mat& i420,
                               const engine::Face& face, const cv::Rect& region, Reduction reduction,
                               const engine::SwapOptions& options, engine::ColourState* colour,
                               std::optional<bool>& targetGlasses, const YuvColour& yuv,
                               RegionSwapCosts* costs);

// CPU time of the calling thread, in nanoseconds.
long long threadCpuNs();

} // namespace pellora::video
