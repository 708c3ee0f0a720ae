#pragma once

#include <opencv2/core.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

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
    // FFmpeg's names of the frames' colour tags; empty: untagged.
    std::string matrix{};
    std::string primaries{};
    std::string transfer{};
    bool fullRange = false;
};

// Encodes 4:2:0 frames (see YuvPicture.h) with their own times inside this process: H.264
// (libx264 and its own threads, preset veryfast, no B-frames) in an MP4 with the index up front,
// the frames tagged with the colours they came with, and the audio of another file copied or
// re-encoded to AAC. Frame times are kept as given, so a clip of irregular timing keeps its
// picture in step with its sound. The file appears at outputPath only when finish() succeeds.
class FrameEncoder {
public:
    static std::expected<FrameEncoder, std::string> start(const EncodeSettings& settings);

    FrameEncoder(FrameEncoder&&) noexcept;
    FrameEncoder& operator=(FrameEncoder&&) = delete;
    ~FrameEncoder();

    // One frame shown from `pts` (in the settings' clock; times rise). The encoder holds a
    // reference to the frame's pixels, not a copy: they must not change afterwards.
    std::expected<void, std::string> write(const cv::Mat& frame, std::int64_t pts);
    std::expected<void, std::string> finish();
    // Stops at once and removes what was written.
    void abort();

private:
    struct State;
    explicit FrameEncoder(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

} // namespace pellora::video
