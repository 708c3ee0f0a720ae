#pragma once

#include "video/VideoProbe.h"
#include "video/YuvPicture.h"

#include <opencv2/core.hpp>

#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace pellora::video {

// Decodes a probed video inside this process into 8-bit 4:2:0 frames (see YuvPicture.h) as the
// video is shown: turned by its display rotation, HDR (HLG, PQ) tone-mapped to SDR BT.709, one
// picture per frame of the file (never repeated or dropped). The file is opened as a local file
// by the demuxer the probe found, under the same protocol and format limits as every other open.
class VideoDecoder {
public:
    static std::expected<VideoDecoder, std::string> open(const std::string& path,
                                                         const VideoInfo& info);

    VideoDecoder(VideoDecoder&&) noexcept;
    VideoDecoder& operator=(VideoDecoder&&) noexcept;
    ~VideoDecoder();

    // The next frame; nothing at the end or on a failure (then failed() is true).
    std::optional<cv::Mat> next();
    bool failed() const;
    long framesRead() const;
    // How the frames' colours are to be read, and tagged in the result.
    const YuvColour& colour() const;
    // The frames' colour tags by FFmpeg's names ("bt709", "smpte170m", ...; empty: untagged).
    std::string matrixName() const;
    std::string primariesName() const;
    std::string transferName() const;

    // The filters between decoder and frames, for diagnostics and tests ("null": none).
    static std::string filterChain(const VideoInfo& info, bool needsFormat);

private:
    struct State;
    explicit VideoDecoder(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

} // namespace pellora::video
