#pragma once

#include "video/Subprocess.h"

#include <opencv2/core.hpp>

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace pellora::video {

struct EncodeSettings {
    int width = 0;
    int height = 0;
    int rateNum = 30;
    int rateDen = 1;
    std::string audioFrom; // a file whose audio streams are kept; empty: no audio
    bool copyAudio = true; // remux as is; false re-encodes to AAC
    std::string outputPath;
};

// Feeds raw BGR frames to an ffmpeg child that writes an H.264 MP4 (yuv420p, index up front) with
// the audio of another file. The file appears at outputPath only when finish() succeeds.
class FrameEncoder {
public:
    static std::expected<FrameEncoder, std::string> start(const EncodeSettings& settings);

    FrameEncoder(FrameEncoder&& other) noexcept;
    FrameEncoder& operator=(FrameEncoder&&) = delete;
    ~FrameEncoder();

    std::expected<void, std::string> write(const cv::Mat& bgr);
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
    void removeFiles() const;

    EncodeSettings settings_;
    std::optional<Subprocess> child_;
    std::string partialPath_;
    std::string logPath_;
    bool done_ = false;
};

} // namespace pellora::video
