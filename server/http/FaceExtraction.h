#pragma once

#include "http/HttpError.h"
#include "video/VideoTarget.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace pellora::http {

// A face found in an upload: its crop as PNG bytes and what the swap needs to find it again.
struct ExtractedFace {
    std::string png;
    std::string data;
};

// Checks an uploaded picture's header (format, at most `maxPixels`), decodes it and lists its
// faces; 400 with a text for a refused picture, 400 "Face not found" when there is no face.
std::expected<std::vector<ExtractedFace>, HttpError> extractImageFaces(std::string_view bytes,
                                                                      std::uint64_t maxPixels);

// The people of an uploaded video (the file already on disk), with the video engine's own 400
// texts.
std::expected<std::vector<ExtractedFace>, HttpError>
extractVideoFaces(const std::filesystem::path& file, const video::VideoLimits& limits);

} // namespace pellora::http
