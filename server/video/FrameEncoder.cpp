#include "video/FrameEncoder.h"

#include "video/VideoProbe.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <sstream>

namespace pellora::video {

namespace {

// Matroska, the small part of it we write: EBML elements with 8-byte sizes, one cluster a frame.
void putId(std::string& out, std::uint32_t id) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        if ((id >> shift) != 0) {
            out.push_back(static_cast<char>((id >> shift) & 0xff));
        }
    }
}

void putSize(std::string& out, std::uint64_t size) {
    out.push_back(0x01);
    for (int shift = 48; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>((size >> shift) & 0xff));
    }
}

std::string element(std::uint32_t id, const std::string& payload) {
    std::string out;
    putId(out, id);
    putSize(out, payload.size());
    return out + payload;
}

std::string unsignedElement(std::uint32_t id, std::uint64_t value) {
    std::string payload;
    for (int shift = 56; shift >= 0; shift -= 8) {
        payload.push_back(static_cast<char>((value >> shift) & 0xff));
    }
    return element(id, payload);
}

std::string streamHeader(int width, int height, bool i420) {
    const std::string ebml = element(
        0x1A45DFA3, unsignedElement(0x4286, 1) + unsignedElement(0x42F7, 1) +
                        unsignedElement(0x42F2, 4) + unsignedElement(0x42F3, 8) +
                        element(0x4282, "matroska") + unsignedElement(0x4287, 4) +
                        unsignedElement(0x4285, 2));
    std::string segment;
    putId(segment, 0x18538067);
    segment += std::string("\x01\xff\xff\xff\xff\xff\xff\xff", 8); // size unknown: a stream
    // Times in nanoseconds: any clock's ticks map to them and back exactly enough.
    const std::string info = element(0x1549A966, unsignedElement(0x2AD7B1, 1) +
                                                     element(0x4D80, "pellora") +
                                                     element(0x5741, "pellora"));
    const std::string video =
        element(0xE0, unsignedElement(0xB0, static_cast<std::uint64_t>(width)) +
                          unsignedElement(0xBA, static_cast<std::uint64_t>(height)) +
                          element(0x2EB524, i420 ? std::string("I420")
                                                 : std::string("BGR\x18", 4)));
    const std::string track =
        element(0xAE, unsignedElement(0xD7, 1) + unsignedElement(0x73C5, 1) +
                          unsignedElement(0x83, 1) + unsignedElement(0x9C, 0) +
                          element(0x86, "V_UNCOMPRESSED") + video);
    return ebml + segment + info + element(0x1654AE6B, track);
}

// Cluster, block group and block headers for one frame of `size` bytes; the pixels follow.
std::string frameHeader(std::uint64_t timeNs, size_t size) {
    // Every duration element has the same length whatever its value.
    const std::string duration = unsignedElement(0x9B, 0);
    std::string block;
    putId(block, 0xA1);
    putSize(block, 4 + size);
    block += std::string("\x81\x00\x00\x00", 4); // track 1, no offset, no flags
    std::string group;
    putId(group, 0xA0);
    putSize(group, block.size() + size + duration.size());
    const std::string timestamp = unsignedElement(0xE7, timeNs);
    std::string cluster;
    putId(cluster, 0x1F43B675);
    putSize(cluster, timestamp.size() + group.size() + block.size() + size + duration.size());
    // The duration goes after the pixels: the caller writes it last.
    return cluster + timestamp + group + block;
}

std::string number(double value) {
    std::ostringstream out;
    out << std::fixed << std::setprecision(6) << value;
    return out.str();
}

} // namespace

std::uint64_t FrameEncoder::nanoseconds(std::int64_t ticks) const {
    const __int128 scaled = static_cast<__int128>(ticks) * settings_.timeBaseNum * 1'000'000'000;
    return static_cast<std::uint64_t>((scaled + settings_.timeBaseDen / 2) /
                                      settings_.timeBaseDen);
}

std::vector<std::string> FrameEncoder::commandLine(const EncodeSettings& settings,
                                                   const std::string& partialPath) {
    std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error",
                                     "-y"};
    if (settings.videoStartSeconds > 0) {
        args.insert(args.end(), {"-itsoffset", number(settings.videoStartSeconds)});
    }
    args.insert(args.end(), {"-f", "matroska", "-i", "pipe:0"});
    if (!settings.audioFrom.empty()) {
        for (auto& arg : localInputArguments(settings.audioFrom, settings.audioDemuxer)) {
            args.push_back(std::move(arg));
        }
    }
    args.insert(args.end(), {"-map", "0:v:0"});
    if (!settings.audioFrom.empty()) {
        args.insert(args.end(), {"-map", "1:a?"});
        if (settings.copyAudio) {
            args.insert(args.end(), {"-c:a", "copy"});
        } else {
            args.insert(args.end(), {"-c:a", "aac", "-b:a", "160k"});
        }
    }
    const std::string clock =
        std::to_string(settings.timeBaseNum) + "/" + std::to_string(settings.timeBaseDen);
    args.insert(args.end(),
                {// Each frame at its own time, in the target's own clock.
                 "-fps_mode", "passthrough", "-enc_time_base:v", clock, "-r", number(settings.fps),
                 // Phones and browsers play 4:2:0 H.264 with the index at the front. Without
                 // B-frames the last frame keeps its length when the times are irregular.
                 "-c:v", "libx264", "-preset", "veryfast", "-bf", "0"});
    if (settings.i420) {
        // Already 4:2:0: the pictures go in untouched and keep the colours they came with.
        args.insert(args.end(), {"-pix_fmt", "yuv420p"});
        for (const auto& [option, value] : {std::pair{"-colorspace", settings.matrix},
                                            std::pair{"-color_primaries", settings.primaries},
                                            std::pair{"-color_trc", settings.transfer}}) {
            if (!value.empty()) {
                args.insert(args.end(), {option, value});
            }
        }
        args.insert(args.end(), {"-color_range", settings.fullRange ? "pc" : "tv"});
    } else {
        args.insert(args.end(), {"-vf", "scale=out_color_matrix=bt709:out_range=tv", "-pix_fmt",
                                 "yuv420p", "-colorspace", "bt709", "-color_primaries", "bt709",
                                 "-color_trc", "bt709", "-color_range", "tv"});
    }
    if (settings.timeBaseNum == 1 && settings.timeBaseDen <= 1'000'000) {
        args.insert(args.end(), {"-video_track_timescale", std::to_string(settings.timeBaseDen)});
    }
    args.insert(args.end(), {"-movflags", "+faststart", "-f", "mp4", "file:" + partialPath});
    return args;
}

std::expected<FrameEncoder, std::string> FrameEncoder::start(const EncodeSettings& settings) {
    const std::string partialPath = settings.outputPath + ".part";
    const std::string logPath = settings.outputPath + ".log";
    auto child =
        Subprocess::spawn(commandLine(settings, partialPath),
                          {.pipeStdin = true, .captureStdout = false, .stderrPath = logPath});
    if (!child) {
        return std::unexpected(child.error());
    }
    return FrameEncoder(settings, std::move(*child), partialPath, logPath);
}

FrameEncoder::FrameEncoder(EncodeSettings settings, Subprocess child, std::string partialPath,
                           std::string logPath)
    : settings_(std::move(settings))
    , child_(std::move(child))
    , partialPath_(std::move(partialPath))
    , logPath_(std::move(logPath)) {}

FrameEncoder::FrameEncoder(FrameEncoder&& other) noexcept
    : settings_(std::move(other.settings_))
    , child_(std::move(other.child_))
    , partialPath_(std::move(other.partialPath_))
    , logPath_(std::move(other.logPath_))
    , done_(other.done_)
    , started_(other.started_)
    , firstPts_(other.firstPts_)
    , lastPts_(other.lastPts_) {
    other.done_ = true; // the files are ours now
}

FrameEncoder::~FrameEncoder() {
    if (child_ && !done_) {
        abort();
    }
}

std::expected<void, std::string> FrameEncoder::write(const cv::Mat& frame, std::int64_t pts,
                                                     std::int64_t duration) {
    const bool fits = settings_.i420
                          ? frame.type() == CV_8UC1 && frame.cols == settings_.width &&
                                frame.rows == settings_.height * 3 / 2 && settings_.width % 2 == 0 &&
                                settings_.height % 2 == 0
                          : frame.type() == CV_8UC3 && frame.cols == settings_.width &&
                                frame.rows == settings_.height;
    if (!fits) {
        return std::unexpected(std::string("A frame changed its size in the middle of the video"));
    }
    if (started_ && pts <= lastPts_) {
        return std::unexpected(std::string("Frame times out of order"));
    }
    std::string header;
    if (!started_) {
        header = streamHeader(settings_.width, settings_.height, settings_.i420);
        started_ = true;
        firstPts_ = pts;
    }
    lastPts_ = pts;
    const cv::Mat packed = frame.isContinuous() ? frame : frame.clone();
    const size_t size = packed.total() * packed.elemSize();
    header += frameHeader(nanoseconds(pts - firstPts_), size);
    const std::string durationElement =
        unsignedElement(0x9B, nanoseconds(std::max<std::int64_t>(1, duration)));
    if (!child_->writeAll(header.data(), header.size()) || !child_->writeAll(packed.data, size) ||
        !child_->writeAll(durationElement.data(), durationElement.size())) {
        return std::unexpected(failure("Encoding failed"));
    }
    return {};
}

std::expected<void, std::string> FrameEncoder::finish() {
    child_->closeStdin();
    const int status = child_->wait();
    done_ = true;
    if (status != 0) {
        auto error = failure("Encoding failed");
        removeFiles();
        return std::unexpected(error);
    }
    std::error_code ec;
    std::filesystem::rename(partialPath_, settings_.outputPath, ec);
    std::filesystem::remove(logPath_);
    if (ec) {
        std::filesystem::remove(partialPath_, ec);
        return std::unexpected("Cannot write " + settings_.outputPath);
    }
    return {};
}

void FrameEncoder::abort() {
    if (!child_ || done_) {
        return;
    }
    child_->kill();
    child_->closeStdin();
    child_->wait();
    done_ = true;
    removeFiles();
}

void FrameEncoder::removeFiles() const {
    std::error_code ec;
    std::filesystem::remove(partialPath_, ec);
    std::filesystem::remove(logPath_, ec);
}

std::string FrameEncoder::failure(const std::string& what) const {
    // ffmpeg's last line says why.
    std::ifstream log(logPath_);
    std::string line;
    std::string last;
    while (std::getline(log, line)) {
        if (!line.empty()) {
            last = line;
        }
    }
    return last.empty() ? what : what + ": " + last;
}

} // namespace pellora::video
