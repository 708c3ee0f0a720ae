#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

struct AVFormatContext;

namespace pellora::video {

// What the pipeline needs to know about a target video before decoding it.
struct VideoInfo {
    int width = 0; // as the video is shown: the display rotation applied
    int height = 0;
    int rotation = 0;        // degrees the stored frames are turned for display: 0, 90, 180, 270
    std::string demuxer;     // "mov", "matroska" or "avi": every later open insists on it
    int streamIndex = 0;     // the video stream within the file
    std::string transfer;    // the colour transfer as tagged ("bt709", "arib-std-b67", ...)
    bool hdr = false;        // HLG or PQ: tone-mapped to SDR when decoded
    int timeBaseNum = 1;     // the video stream's clock
    int timeBaseDen = 1;
    // Every frame's presentation time and how long it is shown, in the stream's clock, in order.
    // Counted from the file itself, not taken from a header.
    std::vector<std::int64_t> framePts;
    std::vector<std::int64_t> frameDurations;
    std::vector<bool> keyFrames; // per frame: decodable on its own (a seek lands there cheaply)
    double startSeconds = 0; // where the file's timeline begins (the earliest stream)
    double fps = 0;          // the average rate
    double durationSeconds = 0;
    std::vector<std::string> audioCodecs; // one per audio stream

    long frameCount() const { return static_cast<long>(framePts.size()); }
    // The frame's time in seconds from the start of the file's timeline.
    double frameSeconds(long frame) const;
};

// The containers a target video may come in (FFmpeg demuxer names). Anything else - playlists,
// concat lists, image sequences, raw streams - is refused before a single frame is read, and every
// open is limited to the local file itself.
extern const std::vector<std::string> allowedDemuxers;

// The arguments that open `path` for ffmpeg or ffprobe as a plain local file read by the given
// demuxer only (empty: any demuxer on the list).
std::vector<std::string> localInputArguments(const std::string& path, const std::string& demuxer);
// The same open in this process with FFmpeg's libraries: the input, or nullptr when it cannot be
// opened within these limits (the caller closes it with avformat_close_input).
AVFormatContext* openLocalInput(const std::string& path, const std::string& demuxer);

// Reads the stream layout and the frame timing with ffprobe, within a time limit. Fails with
// "Unsupported video" (not a video we take, a duration that reads as zero) or "The video is
// incomplete" (fewer frames in the file than its header promises).
std::expected<VideoInfo, std::string> probeVideo(const std::string& path);

// True when every audio stream can go into an MP4 as it is, without re-encoding.
bool audioFitsMp4(const std::vector<std::string>& codecs);

} // namespace pellora::video
