#include "video/FrameEncoder.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace pellora::video {

std::vector<std::string> FrameEncoder::commandLine(const EncodeSettings& settings,
                                                   const std::string& partialPath) {
    std::vector<std::string> args = {
        "ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y",
        // Frames come raw on standard input, in the clip's own rate and size.
        "-f", "rawvideo", "-pix_fmt", "bgr24", "-s",
        std::to_string(settings.width) + "x" + std::to_string(settings.height), "-framerate",
        std::to_string(settings.rateNum) + "/" + std::to_string(settings.rateDen), "-i", "pipe:0"};
    if (!settings.audioFrom.empty()) {
        args.insert(args.end(), {"-i", "file:" + settings.audioFrom});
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
    // Phones and browsers play 4:2:0 H.264 with the index at the front.
    args.insert(args.end(), {"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p",
                             "-movflags", "+faststart", "-f", "mp4", "file:" + partialPath});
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
    , done_(other.done_) {
    other.done_ = true; // the files are ours now
}

FrameEncoder::~FrameEncoder() {
    if (child_ && !done_) {
        abort();
    }
}

std::expected<void, std::string> FrameEncoder::write(const cv::Mat& bgr) {
    if (bgr.cols != settings_.width || bgr.rows != settings_.height || bgr.type() != CV_8UC3) {
        return std::unexpected(std::string("A frame changed its size in the middle of the video"));
    }
    const cv::Mat packed = bgr.isContinuous() ? bgr : bgr.clone();
    if (!child_->writeAll(packed.data, packed.total() * packed.elemSize())) {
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
