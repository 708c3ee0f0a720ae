#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace pellora::http {

enum class PictureFormat { jpeg, png, webp };

struct PictureHeader {
    PictureFormat format;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Reads the format and the size from the first bytes of an upload, before anything decodes it:
// only JPEG, PNG and WebP pass. A few hundred bytes of header can announce a picture of gigabytes.
std::expected<PictureHeader, std::string> readPictureHeader(std::string_view bytes);

} // namespace pellora::http
