#pragma once

#include <opencv2/core.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace pellora::engine {

// The formats the service takes (JPEG, PNG, WebP) decoded by their own libraries into 8-bit BGR:
// grey, palette and 16-bit pictures widened or narrowed to it, alpha dropped, a JPEG turned as its
// Exif orientation says. OpenCV's image codecs would do the same but load some forty libraries
// (GDAL, GDCM, poppler, ...) of 38 MiB resident into every process that links them.
// An empty picture for anything else: another format, broken or cut short (a JPEG cut short is
// an error too, not grey below the cut), or more than `maxPixels`.
cv::Mat decodePicture(std::string_view bytes, std::uint64_t maxPixels = std::uint64_t{1} << 28);
// The picture in the file at `path`, or why not: it cannot be opened or read, or not decoded.
std::expected<cv::Mat, std::string> readPicture(const std::filesystem::path& path,
                                                std::uint64_t maxPixels = std::uint64_t{1} << 28);

} // namespace pellora::engine
