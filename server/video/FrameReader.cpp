#include "video/FrameReader.h"

#include <algorithm>
#include <iomanip>
#include <sstream>

namespace pellora::video {

namespace {

// HLG and PQ to SDR: to linear light (100 nits as 1.0), into BT.709 primaries, highlights rolled
// off smoothly (mobius keeps the mid-tones, so faces and skin stay as bright as in an SDR
// rendering), then the BT.709 curve.
constexpr const char* toneMapToSdr = "zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,"
                                     "tonemap=tonemap=mobius:desat=0,zscale=t=bt709,format=gbrp";

std::string seconds(double value) {
    std::ostringstream out;
    out << std::fixed << std::setprecision(6) << value;
    return out.str();
}

std::vector<std::string> command(const std::string& path, const VideoInfo& info,
                                 const std::vector<std::string>& beforeInput, long count,
                                 const std::string& select) {
    std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error"};
    args.insert(args.end(), beforeInput.begin(), beforeInput.end());
    for (auto& arg : localInputArguments(path, info.demuxer)) {
        args.push_back(std::move(arg));
    }
    // The rotation is applied by ffmpeg itself (it turns the picture as players do).
    args.insert(args.end(), {"-map", "0:" + std::to_string(info.streamIndex), "-an", "-sn", "-dn",
                             "-fps_mode", "passthrough"});
    if (count > 0) {
        args.insert(args.end(), {"-frames:v", std::to_string(count)});
    }
    std::string filters = select;
    if (info.hdr) {
        filters += (filters.empty() ? "" : ",") + std::string(toneMapToSdr);
    }
    if (!filters.empty()) {
        args.insert(args.end(), {"-vf", filters});
    }
    args.insert(args.end(), {"-pix_fmt", "bgr24", "-f", "rawvideo", "pipe:1"});
    return args;
}

} // namespace

std::vector<std::string> FrameReader::commandLine(const std::string& path, const VideoInfo& info,
                                                  long first, long count) {
    std::vector<std::string> seek;
    if (first > 0 && first < info.frameCount()) {
        // Halfway to the frame before: the seek lands on this frame whatever the rounding.
        const double at = (info.frameSeconds(first - 1) + info.frameSeconds(first)) / 2;
        seek = {"-ss", seconds(std::max(0.0, at))};
    }
    return command(path, info, seek, count, {});
}

std::vector<std::string> FrameReader::selectionCommandLine(const std::string& path,
                                                           const VideoInfo& info,
                                                           const std::vector<long>& frames,
                                                           bool keyFramesOnly) {
    // By time, not by count: which frames a decoder skips is its own business.
    std::string select;
    for (const long frame : frames) {
        select += (select.empty() ? "select=" : "+") + std::string("lt(abs(t-") +
                  seconds(info.frameSeconds(frame)) + ")\\,0.0005)";
    }
    const std::vector<std::string> skip =
        keyFramesOnly ? std::vector<std::string>{"-skip_frame", "nokey"}
                      : std::vector<std::string>{};
    return command(path, info, skip, static_cast<long>(frames.size()), select);
}

std::expected<FrameReader, std::string> FrameReader::openSelected(const std::string& path,
                                                                  const VideoInfo& info,
                                                                  const std::vector<long>& frames,
                                                                  bool keyFramesOnly) {
    auto child = Subprocess::spawn(selectionCommandLine(path, info, frames, keyFramesOnly),
                                   {.pipeStdin = false, .captureStdout = true, .stderrPath = {}});
    if (!child) {
        return std::unexpected(child.error());
    }
    return FrameReader(std::move(*child), info.width, info.height);
}

std::expected<FrameReader, std::string> FrameReader::open(const std::string& path,
                                                          const VideoInfo& info, long first,
                                                          long count) {
    auto child = Subprocess::spawn(commandLine(path, info, first, count),
                                   {.pipeStdin = false, .captureStdout = true, .stderrPath = {}});
    if (!child) {
        return std::unexpected(child.error());
    }
    return FrameReader(std::move(*child), info.width, info.height);
}

FrameReader::FrameReader(Subprocess child, int width, int height)
    : child_(std::move(child))
    , width_(width)
    , height_(height) {}

std::optional<cv::Mat> FrameReader::next(
    std::optional<std::chrono::steady_clock::time_point> deadline) {
    cv::Mat frame(height_, width_, CV_8UC3);
    if (!child_.readExactly(frame.data, frame.total() * frame.elemSize(), deadline)) {
        late_ = deadline && std::chrono::steady_clock::now() >= *deadline;
        return std::nullopt;
    }
    ++read_;
    return frame;
}

bool FrameReader::finish() {
    if (late_) {
        child_.kill();
    }
    // Frames not read are not wanted: a child still writing gets a broken pipe and stops.
    child_.closeStdout();
    return child_.wait() == 0 && !late_;
}

} // namespace pellora::video
