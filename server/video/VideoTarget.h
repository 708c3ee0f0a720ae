#pragma once

#include <opencv2/core.hpp>

#include <expected>
#include <string>
#include <vector>

namespace pellora::video {

struct VideoLimits {
    double maxDurationSeconds = 60;
    int maxLongSide = 1920;
};

// One person found in a target video: a crop to list, and an opaque JSON descriptor that the
// video swap uses to find that person again.
struct VideoPerson {
    cv::Mat crop;
    std::string descriptor;
};

// Decodes the file by content (never by its name), samples frames over the clip, groups the faces
// of the same person and returns one entry per person. Errors are the texts the service answers
// with 400: "Face not found", "Unsupported video", or a duration/resolution limit text.
std::expected<std::vector<VideoPerson>, std::string> analyzeVideoTarget(const std::string& path,
                                                                        const VideoLimits& limits);

} // namespace pellora::video
