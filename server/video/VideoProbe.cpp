#include "video/VideoProbe.h"

#include "video/Subprocess.h"

#include <nlohmann/json.hpp>

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

namespace pellora::video {

const std::vector<std::string> allowedDemuxers = {"mov", "matroska", "avi"};

namespace {

const std::string unsupported = "Unsupported video";
const std::string incomplete = "The video is incomplete";

// A crafted file must not keep ffprobe busy (a real clip is read in about a second) or make it
// talk without end (a short line a packet: room for far more than any clip we take).
constexpr CaptureLimits probeLimits{std::chrono::seconds(30), 16 << 20};

// The clip may end this much before its header says before we call it cut short: phones write
// audio a little longer than the picture.
constexpr double missingTailTolerance = 0.5;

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

long toLong(const nlohmann::json& value) {
    if (value.is_number_integer()) {
        return value.get<long>();
    }
    if (value.is_string()) {
        long result = 0;
        const std::string text = value.get<std::string>();
        if (std::from_chars(text.data(), text.data() + text.size(), result).ec == std::errc()) {
            return result;
        }
    }
    return 0;
}

// "HH:MM:SS.fraction", as Matroska files carry their streams' lengths.
double clockSeconds(const std::string& text) {
    int hours = 0;
    int minutes = 0;
    double seconds = 0;
    if (std::sscanf(text.c_str(), "%d:%d:%lf", &hours, &minutes, &seconds) != 3) {
        return 0;
    }
    return hours * 3600.0 + minutes * 60.0 + seconds;
}

struct Packet {
    std::int64_t pts = 0;
    std::int64_t duration = 0;
    bool key = false;
    bool discarded = false; // before the start of the edit: decoded for reference, never shown
};

// The packets of one stream as ffprobe lists them; the decode time stands in where a container
// keeps no presentation time.
std::vector<Packet> packetsOf(const nlohmann::json& listed, int streamIndex) {
    std::vector<Packet> packets;
    for (const auto& entry : listed) {
        if (entry.value("stream_index", -1) != streamIndex) {
            continue;
        }
        Packet packet;
        if (entry.contains("pts") && entry["pts"].is_number_integer()) {
            packet.pts = entry["pts"].get<std::int64_t>();
        } else if (entry.contains("dts") && entry["dts"].is_number_integer()) {
            packet.pts = entry["dts"].get<std::int64_t>();
        } else {
            continue;
        }
        if (entry.contains("duration") && entry["duration"].is_number_integer()) {
            packet.duration = entry["duration"].get<std::int64_t>();
        }
        const std::string flags = entry.value("flags", "");
        packet.discarded = flags.find('D') != std::string::npos;
        packet.key = flags.find('K') != std::string::npos;
        packets.push_back(packet);
    }
    return packets;
}

// The first name of FFmpeg's list for a demuxer ("mov,mp4,m4a,3gp,3g2,mj2" -> "mov").
std::string demuxerOf(const std::string& formatName) {
    const std::string first = formatName.substr(0, formatName.find(','));
    return std::ranges::find(allowedDemuxers, first) != allowedDemuxers.end() ? first
                                                                              : std::string();
}

// The rotation as side data (newer files) or as the old "rotate" tag, in whole turns of 90.
std::optional<int> rotationOf(const nlohmann::json& stream) {
    double degrees = 0;
    for (const auto& side : stream.value("side_data_list", nlohmann::json::array())) {
        if (side.contains("rotation")) {
            degrees = toDouble(side["rotation"]);
        }
    }
    if (degrees == 0 && stream.contains("tags") && stream["tags"].contains("rotate")) {
        degrees = toDouble(stream["tags"]["rotate"]);
    }
    const long turned = std::lround(degrees);
    if (std::abs(degrees - static_cast<double>(turned)) > 0.01 || turned % 90 != 0) {
        return std::nullopt; // a slanted picture: no phone records one
    }
    return static_cast<int>(((turned % 360) + 360) % 360);
}

} // namespace

double VideoInfo::frameSeconds(long frame) const {
    if (frame < 0 || frame >= frameCount()) {
        return 0;
    }
    return static_cast<double>(framePts[static_cast<size_t>(frame)]) * timeBaseNum / timeBaseDen -
           startSeconds;
}

namespace {

std::string demuxerList() {
    std::string list;
    for (const auto& name : allowedDemuxers) {
        list += (list.empty() ? "" : ",") + name;
    }
    return list;
}

} // namespace

std::vector<std::string> localInputArguments(const std::string& path, const std::string& demuxer) {
    std::vector<std::string> args = {"-protocol_whitelist", "file", "-format_whitelist",
                                     demuxerList()};
    if (!demuxer.empty()) {
        args.insert(args.end(), {"-f", demuxer});
    }
    // "file:" keeps a name like "http:..." or "-x" a plain local file.
    args.insert(args.end(), {"-i", "file:" + path});
    return args;
}

AVFormatContext* openLocalInput(const std::string& path, const std::string& demuxer) {
    const AVInputFormat* format = nullptr;
    if (!demuxer.empty()) {
        format = av_find_input_format(demuxer.c_str());
        if (format == nullptr) {
            return nullptr;
        }
    }
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", demuxerList().c_str(), 0);
    AVFormatContext* input = nullptr;
    const std::string url = "file:" + path;
    const int opened = avformat_open_input(&input, url.c_str(), format, &options);
    av_dict_free(&options);
    return opened < 0 ? nullptr : input;
}

std::expected<VideoInfo, std::string> probeVideo(const std::string& path) {
    // One pass (each start of ffprobe costs a few tenths of a second): the layout, and every
    // packet, since a header can say anything.
    std::vector<std::string> command = {"ffprobe", "-v", "error"};
    for (auto& arg : localInputArguments(path, {})) {
        command.push_back(std::move(arg));
    }
    command.insert(command.end(),
                   {"-show_entries",
                    "format=format_name,duration,start_time:stream=index,codec_type,codec_name,"
                    "width,height,color_transfer,time_base,duration,nb_frames:"
                    "stream_disposition=attached_pic:stream_side_data=rotation:"
                    "stream_tags=rotate,DURATION:packet=stream_index,pts,dts,duration,flags",
                    "-of", "json=c=1"});
    const auto probed = runAndCapture(command, probeLimits);
    if (!probed) {
        return std::unexpected(unsupported);
    }
    const auto json = nlohmann::json::parse(*probed, nullptr, false);
    if (json.is_discarded() || !json.contains("format")) {
        return std::unexpected(unsupported);
    }

    VideoInfo info;
    const auto& format = json["format"];
    info.demuxer = demuxerOf(format.value("format_name", ""));
    const double declaredDuration = format.contains("duration") ? toDouble(format["duration"]) : 0;
    if (info.demuxer.empty() || !(declaredDuration > 0)) {
        return std::unexpected(unsupported);
    }
    info.startSeconds = format.contains("start_time") ? toDouble(format["start_time"]) : 0;

    const nlohmann::json* video = nullptr;
    const nlohmann::json streams = json.value("streams", nlohmann::json::array());
    for (const auto& stream : streams) {
        const std::string type = stream.value("codec_type", "");
        const bool cover = stream.contains("disposition") &&
                           stream["disposition"].value("attached_pic", 0) == 1;
        if (type == "audio") {
            info.audioCodecs.push_back(stream.value("codec_name", ""));
        } else if (type == "video" && !cover && video == nullptr) {
            video = &stream;
        }
    }
    if (video == nullptr) {
        return std::unexpected(unsupported);
    }
    const auto rotation = rotationOf(*video);
    const int storedWidth = video->value("width", 0);
    const int storedHeight = video->value("height", 0);
    if (!rotation || storedWidth <= 0 || storedHeight <= 0 ||
        std::sscanf(video->value("time_base", "").c_str(), "%d/%d", &info.timeBaseNum,
                    &info.timeBaseDen) != 2 ||
        info.timeBaseNum <= 0 || info.timeBaseDen <= 0) {
        return std::unexpected(unsupported);
    }
    info.rotation = *rotation;
    const bool sideways = info.rotation % 180 != 0;
    info.width = sideways ? storedHeight : storedWidth;
    info.height = sideways ? storedWidth : storedHeight;
    info.streamIndex = video->value("index", 0);
    info.transfer = video->value("color_transfer", "");
    info.hdr = info.transfer == "arib-std-b67" || info.transfer == "smpte2084";

    // The frames as the file holds them.
    const std::vector<Packet> packets =
        packetsOf(json.value("packets", nlohmann::json::array()), info.streamIndex);
    for (const auto& packet : packets) {
        if (!packet.discarded) {
            info.framePts.push_back(packet.pts);
        }
    }
    if (info.framePts.empty()) {
        return std::unexpected(unsupported);
    }
    std::ranges::sort(info.framePts);
    if (std::ranges::adjacent_find(info.framePts) != info.framePts.end()) {
        return std::unexpected(unsupported); // two frames at one moment: no real clip has that
    }

    info.keyFrames.assign(info.framePts.size(), false);
    for (const auto& packet : packets) {
        if (packet.key && !packet.discarded) {
            const auto at = std::ranges::lower_bound(info.framePts, packet.pts);
            info.keyFrames[static_cast<size_t>(at - info.framePts.begin())] = true;
        }
    }

    // Each frame lasts until the next; the last one as long as the file says, else as the one
    // before it.
    std::int64_t lastDuration = 0;
    for (const auto& packet : packets) {
        if (packet.pts == info.framePts.back()) {
            lastDuration = packet.duration;
        }
    }
    for (size_t i = 0; i + 1 < info.framePts.size(); ++i) {
        info.frameDurations.push_back(info.framePts[i + 1] - info.framePts[i]);
    }
    if (lastDuration <= 0) {
        lastDuration = info.frameDurations.empty() ? 0 : info.frameDurations.back();
    }
    const double tick = static_cast<double>(info.timeBaseNum) / info.timeBaseDen;
    if (lastDuration <= 0) {
        lastDuration = std::max<std::int64_t>(1, std::llround(declaredDuration / tick));
    }
    info.frameDurations.push_back(lastDuration);

    const std::int64_t span = info.framePts.back() + lastDuration - info.framePts.front();
    info.durationSeconds = static_cast<double>(span) * tick;
    if (!(info.durationSeconds > 0)) {
        return std::unexpected(unsupported);
    }
    info.fps = static_cast<double>(info.frameCount()) / info.durationSeconds;

    // A file cut short keeps the header of the whole clip: fewer frames in it than announced, or
    // a picture that stops well before the announced end.
    const long announcedFrames = toLong(video->value("nb_frames", nlohmann::json()));
    double announcedSeconds = toDouble(video->value("duration", nlohmann::json()));
    if (announcedSeconds <= 0 && video->contains("tags") && video->at("tags").contains("DURATION")) {
        announcedSeconds = clockSeconds(video->at("tags").value("DURATION", ""));
    }
    if (announcedSeconds <= 0 && info.audioCodecs.empty()) {
        announcedSeconds = declaredDuration;
    }
    if ((announcedFrames > 0 && static_cast<long>(packets.size()) < announcedFrames) ||
        (announcedSeconds > 0 &&
         info.durationSeconds + missingTailTolerance < announcedSeconds)) {
        return std::unexpected(incomplete);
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
