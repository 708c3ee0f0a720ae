#include "video/VideoProbe.h"

#include "video/Subprocess.h"

#include <nlohmann/json.hpp>
#include <opencv2/videoio.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace pellora::video {

namespace {

const std::string unsupported = "Unsupported video";

// "30000/1001" -> {30000, 1001}; {0, 1} when it is not a usable rate.
std::pair<int, int> parseRate(const std::string& text) {
    int num = 0;
    int den = 0;
    if (std::sscanf(text.c_str(), "%d/%d", &num, &den) != 2 || num <= 0 || den <= 0) {
        return {0, 1};
    }
    return {num, den};
}

double toDouble(const nlohmann::json& value) {
    if (value.is_number()) {
        return value.get<double>();
    }
    if (value.is_string()) {
        try {
            return std::stod(value.get<std::string>());
        } catch (...) {
        }
    }
    return 0;
}

} // namespace

std::expected<VideoInfo, std::string> probeVideo(const std::string& path) {
    VideoInfo info;
    {
        cv::VideoCapture capture(path, cv::CAP_FFMPEG);
        cv::Mat first;
        if (!capture.isOpened() || !capture.read(first) || first.empty()) {
            return std::unexpected(unsupported);
        }
        info.width = first.cols;
        info.height = first.rows;
        info.fps = capture.get(cv::CAP_PROP_FPS);
        info.frameCountEstimate = std::lround(capture.get(cv::CAP_PROP_FRAME_COUNT));
    }

    // "file:" keeps a name like "http:..." or "-x" a plain local file.
    auto probed = runAndCapture({"ffprobe", "-v", "error", "-show_entries",
                                 "format=duration:stream=codec_type,codec_name,avg_frame_rate,"
                                 "r_frame_rate,duration",
                                 "-of", "json", "file:" + path});
    if (!probed) {
        return std::unexpected(unsupported);
    }
    const auto json = nlohmann::json::parse(*probed, nullptr, false);
    if (json.is_discarded()) {
        return std::unexpected(unsupported);
    }
    bool videoSeen = false;
    for (const auto& stream : json.value("streams", nlohmann::json::array())) {
        const std::string type = stream.value("codec_type", "");
        if (type == "audio") {
            info.audioCodecs.push_back(stream.value("codec_name", ""));
        } else if (type == "video" && !videoSeen) {
            videoSeen = true;
            // The average rate keeps the clip's length for variable-rate phone videos, where the
            // nominal rate can be far higher.
            auto [num, den] = parseRate(stream.value("avg_frame_rate", ""));
            if (num == 0) {
                std::tie(num, den) = parseRate(stream.value("r_frame_rate", ""));
            }
            info.rateNum = num;
            info.rateDen = den;
            if (stream.contains("duration")) {
                info.durationSeconds = toDouble(stream["duration"]);
            }
        }
    }
    if (json.contains("format") && json["format"].contains("duration")) {
        info.durationSeconds = std::max(info.durationSeconds, toDouble(json["format"]["duration"]));
    }
    if (info.rateNum == 0 && info.fps > 0) {
        info.rateNum = static_cast<int>(std::lround(info.fps * 1000));
        info.rateDen = 1000;
    }
    if (info.rateNum == 0) {
        return std::unexpected(unsupported);
    }
    info.fps = static_cast<double>(info.rateNum) / info.rateDen;
    if (info.durationSeconds <= 0 && info.frameCountEstimate > 0) {
        info.durationSeconds = static_cast<double>(info.frameCountEstimate) / info.fps;
    }
    if (info.frameCountEstimate <= 0) {
        info.frameCountEstimate = std::max(1L, std::lround(info.durationSeconds * info.fps));
    }
    return info;
}

bool audioFitsMp4(const std::vector<std::string>& codecs) {
    static constexpr std::array<std::string_view, 6> fits = {"aac",  "mp3",  "ac3",
                                                             "eac3", "alac", "opus"};
    return std::ranges::all_of(codecs, [](const std::string& codec) {
        return std::ranges::find(fits, codec) != fits.end();
    });
}

} // namespace pellora::video
