#pragma once

#include "video/Subprocess.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace pellora::video {

struct EncodeSettings {
    int width = 0;
    int height = 0;
    // The clock frame times are given in; the result keeps it, so every frame keeps its time.
    int timeBaseNum = 1;
    int timeBaseDen = 30;
    double fps = 30;                // the average rate: how long the last frame is shown
    double videoStartSeconds = 0;   // where the first frame sits on the audio's timeline
    std::string audioFrom;          // a file whose audio streams are kept; empty: no audio
    std::string audioDemuxer;       // the demuxer that file is read with
    bool copyAudio = true;          // remux as is; false re-encodes to AAC
    std::string outputPath;
    // Frames in 4:2:0 (see YuvPicture.h) written as they are, tagged with their own colours;
    // else BGR frames, turned into BT.709 4:2:0 by the encoder.
    bool i420 = false;
    std::string matrix{}; // FFmpeg's names of the frames' colour tags; empty: untagged
    std::string primaries{};
    std::string transfer{};
    bool fullRange = false;
};

// Feeds BGR or 4:2:0 frames with their own times to an ffmpeg child (as uncompressed Matroska, the one
// simple stream ffmpeg reads with a time on every frame) that writes an H.264 MP4 (yuv420p,
// BT.709, index up front) with the audio of another file. Frame times are kept as given, so a
// clip of irregular timing keeps its picture in step with its sound. The file appears at
// outputPath only when finish() succeeds.
class FrameEncoder {
public:
    static std::expected<FrameEncoder, std::string> start(const EncodeSettings& settings);

    FrameEncoder(FrameEncoder&& other) noexcept;
    FrameEncoder& operator=(FrameEncoder&&) = delete;
    ~FrameEncoder();

    // One frame, shown from `pts` for `duration` (both in the settings' clock); times rise.
    std::expected<void, std::string> write(const cv::Mat& frame, std::int64_t pts,
                                           std::int64_t duration);
    std::expected<void, std::string> finish();
    // Stops the child at once and removes what it wrote.
    void abort();

    // The ffmpeg command line (for diagnostics and tests).
    static std::vector<std::string> commandLine(const EncodeSettings& settings,
                                                const std::string& partialPath);

private:
    FrameEncoder(EncodeSettings settings, Subprocess child, std::string partialPath,
                 std::string logPath);
    std::string failure(const std::string& what) const;
    std::uint64_t nanoseconds(std::int64_t ticks) const;
    void removeFiles() const;

    EncodeSettings settings_;
    std::optional<Subprocess> child_;
    std::string partialPath_;
    std::string logPath_;
    bool done_ = false;
    bool started_ = false; // the stream header is out
    std::int64_t firstPts_ = 0;
    std::int64_t lastPts_ = 0;
};

} // namespace pellora::video
