#pragma once

#include <opencv2/core.hpp>

#include <expected>
#include <string>
#include <vector>

namespace pellora::video {

struct VideoLimits {
    double maxDurationSeconds = 60;
    int maxLongSide = 1920;
    // Work grows with frames, not seconds: a clip's own header can claim any length.
    long maxFrames = 3600;  // a minute at 60 fps
    double maxFps = 120;    // phones' slow motion beyond this is refused rather than crawled through
};

// One person found in a target video: a crop to list, and an opaque JSON descriptor that the
// video swap uses to find that person again.
struct VideoPerson {
    cv::Mat crop;
    std::string descriptor;
};

// Decodes the file as it is shown (upright, SDR), samples frames over the clip, groups the faces
// of the same person and returns one entry per person. A person must be seen on more than one
// sampled frame (a face seen once is looked for again a moment later), unless the clip has a
// single frame. Errors are the texts the service answers with 400: "Face not found",
// "Unsupported video", "The video is incomplete", or a limit's text.
std::expected<std::vector<VideoPerson>, std::string> analyzeVideoTarget(const std::string& path,
                                                                        const VideoLimits& limits);

} // namespace pellora::video
