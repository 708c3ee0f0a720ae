#pragma once

#include "http/HttpError.h"
#include "video/VideoTarget.h"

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

// Decodes an uploaded picture by its content and lists its faces; 400 "Face not found" when
// there is none.
std::expected<std::vector<ExtractedFace>, HttpError> extractImageFaces(std::string_view bytes);

// The people of an uploaded video (the file already on disk), with the video engine's own 400
// texts.
std::expected<std::vector<ExtractedFace>, HttpError>
extractVideoFaces(const std::filesystem::path& file, const video::VideoLimits& limits);

} // namespace pellora::http
