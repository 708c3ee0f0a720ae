#pragma once

#include <opencv2/core.hpp>

namespace pellora::video {

// A decoded video frame kept as the decoder made it: 8-bit 4:2:0 in one single-channel matrix of
// height * 3 / 2 rows (the luma plane, then the two quarter-size chroma planes, I420 order), even
// sizes only. Only the regions the face work needs are turned into BGR, and back.
struct YuvColour {
    bool bt709 = false;    // the BT.709 matrix; else BT.601's, as players assume for the untagged
    bool fullRange = false;
};

cv::Size i420Size(const cv::Mat& i420);
// An uninitialised picture with the room past its end that conversions need.
cv::Mat newI420(cv::Size size);
// The luma plane, shared with the frame.
cv::Mat i420Luma(const cv::Mat& i420);

// `region` widened to even edges and clipped to the picture (4:2:0 chroma covers 2 x 2 pixels).
cv::Rect evenRegion(const cv::Rect& region, cv::Size picture);

// The region (even edges, inside the picture) as BGR, with room to spare after each row; scaled to
// `size` on the way when one is given (a reduced copy costs no full-size conversion).
cv::Mat i420ToBgr(const cv::Mat& i420, const cv::Rect& region, const YuvColour& colour,
                  cv::Size size = {});

// Writes `after` back into the region at `at` (even), where it differs from `before` (the same
// region as i420ToBgr gave it): every changed pixel's luma, and the chroma of every 2 x 2 block
// with a changed pixel. Pixels left alone by the swap keep their bytes exactly.
void bgrIntoI420(const cv::Mat& after, const cv::Mat& before, cv::Mat& i420, cv::Point at,
                 const YuvColour& colour);

// A reduced copy's size as an exact ratio, so that its pixels fall on the frame's in a pattern.
struct Reduction {
    int num = 1;
    int den = 1;
    double value() const { return static_cast<double>(num) / den; }
};

// Puts a swap made on a reduced BGR copy of `region` (`before` as i420ToBgr gave it, `after`
// swapped, `changed` the swap's rectangle in it) back at full size: the enlarged swap, with the
// picture's own finer detail kept where the swap changed it little. Pixels the swap left alone
// keep their bytes exactly. The region's size is a multiple of 2 x `reduction.den` (up to the
// picture's edge) and the copy's is exactly `reduction` of it.
void enlargeIntoI420(const cv::Mat& before, const cv::Mat& after, const cv::Rect& changed,
                     cv::Mat& i420, const cv::Rect& region, Reduction reduction,
                     const YuvColour& colour);

} // namespace pellora::video
