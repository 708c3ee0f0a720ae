// Clips made at test time with ffmpeg from the test portraits, shaped like what phones record and
// like what a hostile client uploads. Shared by the video tests and the service's attack suite.
#pragma once

#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace pellora::testclips {

namespace fs = std::filesystem;

inline std::string photo(const std::string& name) {
    return testing::testPhoto(name).string();
}

inline void ffmpeg(std::vector<std::string> args) {
    const auto done = testing::runFfmpeg(std::move(args));
    ASSERT_TRUE(done) << done.error();
}

// A still portrait held for `seconds` at 15 fps, scaled to `size` (e.g. "400x468"), H.264.
inline std::string makeStillClip(const fs::path& dir, const std::string& name,
                                 const std::string& portrait, const std::string& size,
                                 double seconds) {
    const auto out = dir / name;
    const auto made = testing::makeClip(
        out, {.portrait = portrait, .size = size, .seconds = seconds, .fps = 15});
    EXPECT_TRUE(made) << made.error();
    return out.string();
}

// The start of `clip` only, as an upload cut off midway leaves it: the index up front still
// announces every frame.
inline std::string makeTruncatedClip(const fs::path& dir, const std::string& clip) {
    std::ifstream in(clip, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string out = (dir / "truncated.mp4").string();
    std::ofstream(out, std::ios::binary).write(bytes.data(),
                                               static_cast<std::streamsize>(bytes.size() * 6 / 10));
    return out;
}

// `clip` (an MP4) with every duration in its headers set to zero; the frames are untouched, so a
// length limit that believes the header lets any number of them through.
inline std::string makeZeroDurationClip(const fs::path& dir, const std::string& clip) {
    std::ifstream in(clip, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto read32 = [&](size_t at) {
        return (std::uint32_t(std::uint8_t(bytes[at])) << 24) |
               (std::uint32_t(std::uint8_t(bytes[at + 1])) << 16) |
               (std::uint32_t(std::uint8_t(bytes[at + 2])) << 8) | std::uint8_t(bytes[at + 3]);
    };
    const auto zero = [&](size_t at, size_t length) {
        for (size_t i = 0; i < length; ++i) {
            bytes[at + i] = 0;
        }
    };
    // Boxes: size, type, then the payload; the duration sits after version, flags, two dates and
    // (in mvhd and mdhd) the time scale, or (in tkhd) the track id and a reserved word.
    const auto walk = [&](auto&& self, size_t from, size_t to) -> void {
        while (from + 8 <= to) {
            const std::uint32_t size = read32(from);
            const std::string type = bytes.substr(from + 4, 4);
            if (size < 8 || from + size > to) {
                return;
            }
            const bool wide = bytes[from + 8] == 1;
            if (type == "moov" || type == "trak" || type == "mdia") {
                self(self, from + 8, from + size);
            } else if (type == "mvhd" || type == "mdhd") {
                wide ? zero(from + 8 + 4 + 16 + 4, 8) : zero(from + 8 + 4 + 8 + 4, 4);
            } else if (type == "tkhd") {
                wide ? zero(from + 8 + 4 + 16 + 8, 8) : zero(from + 8 + 4 + 8 + 8, 4);
            }
            from += size;
        }
    };
    walk(walk, 0, bytes.size());
    const std::string out = (dir / "zero.mp4").string();
    std::ofstream(out, std::ios::binary).write(bytes.data(),
                                               static_cast<std::streamsize>(bytes.size()));
    return out;
}

// A text file with a video's name that tells FFmpeg to read other things: an HLS playlist or a
// concat list naming `target` (a URL or a path).
inline std::string makePlaylist(const fs::path& dir, const std::string& target) {
    const std::string out = (dir / "playlist.mp4").string();
    std::ofstream(out) << "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n"
                       << "#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:2.0,\n"
                       << target << "\n#EXT-X-ENDLIST\n";
    return out;
}

inline std::string makeConcatList(const fs::path& dir, const std::string& target) {
    const std::string out = (dir / "list.mp4").string();
    std::ofstream(out) << "ffconcat version 1.0\nfile '" << target << "'\n";
    return out;
}

} // namespace pellora::testclips
