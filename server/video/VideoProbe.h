#pragma once

#include <expected>
#include <string>
#include <vector>

namespace pellora::video {

// What the pipeline needs to know about a target video before decoding it.
struct VideoInfo {
    int width = 0; // of the decoded frames (rotation already applied)
    int height = 0;
    int rateNum = 0; // frame rate as a fraction, as the encoder wants it
    int rateDen = 1;
    double fps = 0;
    double durationSeconds = 0;
    long frameCountEstimate = 0;
    std::vector<std::string> audioCodecs; // one per audio stream
};

// Opens the file with OpenCV's FFmpeg backend and decodes its first frame (the content decides,
// never the name), then reads the stream layout with ffprobe. Fails with "Unsupported video".
std::expected<VideoInfo, std::string> probeVideo(const std::string& path);

// True when every audio stream can go into an MP4 as it is, without re-encoding.
bool audioFitsMp4(const std::vector<std::string>& codecs);

} // namespace pellora::video
