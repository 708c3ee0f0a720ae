#pragma once

#include <opencv2/core.hpp>

namespace pellora::video {

// How alike two face boxes are as positions of the same face: 0 when they cannot be the same face
// (centres further apart than `reach` box widths, or sizes too different), else up to 1 (the same
// box). Overlap counts, and so does nearness, so a face that moved off its old box still matches.
double boxSimilarity(const cv::Rect& a, const cv::Rect& b, double reach);

// Where and how small a box boxSimilarity could still match with `reference`: every square box it
// accepts lies within `area` and is at least `smallestWidth` wide (and at most four times that).
struct MatchReach {
    cv::Rect area;
    int smallestWidth = 0;
};
MatchReach matchReach(const cv::Rect& reference, double reach);

} // namespace pellora::video
