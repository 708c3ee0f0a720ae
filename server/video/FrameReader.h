#pragma once

#include "video/Subprocess.h"
#include "video/VideoProbe.h"

#include <opencv2/core.hpp>

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace pellora::video {

// Decodes a probed video with an ffmpeg child into 8-bit BGR frames as the video is shown:
// upright at the displayed size (the display rotation applied), one picture per frame of the
// file (never a frame repeated or dropped to fit a rate), and HDR (HLG, PQ) tone-mapped to SDR
// BT.709 - once, here, so that every later step sees ordinary pictures.
class FrameReader {
public:
    // From frame `first` on (a seek to its time), at most `count` frames (0: to the end).
    static std::expected<FrameReader, std::string> open(const std::string& path,
                                                        const VideoInfo& info, long first = 0,
                                                        long count = 0);

    // Only the given frames (indices, rising), in one pass. With `keyFramesOnly` (every one of them
    // a keyframe) nothing else is even decoded; should the decoder skip one of them anyway, fewer
    // frames come.
    static std::expected<FrameReader, std::string> openSelected(const std::string& path,
                                                                const VideoInfo& info,
                                                                const std::vector<long>& frames,
                                                                bool keyFramesOnly);

    // The next frame; nothing at the end, on a short read, or when the deadline passes.
    std::optional<cv::Mat> next(std::optional<std::chrono::steady_clock::time_point> deadline = {});
    // Ends the child (stopped if frames are left). True when it decoded to its end without failing.
    bool finish();
    long framesRead() const { return read_; }

    // The ffmpeg command line (for diagnostics and tests).
    static std::vector<std::string> commandLine(const std::string& path, const VideoInfo& info,
                                                long first, long count);
    static std::vector<std::string> selectionCommandLine(const std::string& path,
                                                         const VideoInfo& info,
                                                         const std::vector<long>& frames,
                                                         bool keyFramesOnly);

private:
    FrameReader(Subprocess child, int width, int height);

    Subprocess child_;
    int width_;
    int height_;
    long read_ = 0;
    bool late_ = false;
};

} // namespace pellora::video
