/*
 * Reads the width and height of a JPEG, PNG or WebP upload from its first bytes, without decoding
 * it. readPictureHeader picks a parser by signature; PNG and WebP are read at fixed offsets, and
 * JPEG is walked segment by segment up to its first frame header. Every refusal carries the same
 * text, and a zero width or height is refused too.
 */
#include "http/PictureHeader.h"

namespace pellora::http {

namespace {

// Combines count bytes (at most 4) starting at `at`, most significant first, with no bounds check
// of its own. Example: 0x01 0x02 gives 258.
std::uint32_t bigEndian(std::string_view bytes, size_t at, int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
    return value;
}

// Least significant byte first. Example: 0x01 0x02 gives 513.
std::uint32_t littleEndian(std::string_view bytes, size_t at, int count) {
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
    return value;
}

const std::string unreadable = "Unsupported image (JPEG, PNG or WebP only)";

// The walk starts after the two-byte start of the file. Each segment with a length is skipped as 2
// + length bytes, because the length counts itself but not the marker.
std::expected<PictureHeader, std::string> jpeg(std::string_view bytes) {
    size_t at = 2;
    while (at + 4 <= bytes.size()) {
        if (static_cast<unsigned char>(bytes[at]) != 0xFF)
            return std::unexpected(unreadable);
        const auto marker = static_cast<unsigned char>(bytes[at + 1]);
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) { // no length
            at += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) // the image data began without a frame header
            return std::unexpected(unreadable);
        const auto length = bigEndian(bytes, at + 2, 2);
        // Rejecting a length under 2 means every skip moves forward at least 4 bytes, so the walk
        // cannot stall.
        if (length < 2)
            return std::unexpected(unreadable);
        // Every start-of-frame marker but DHT, JPG and DAC, which share the range.
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                           marker != 0xCC;
        if (frame) {
            // The height is at at+5 and the width at at+7, so 9 bytes from `at` must be present.
            if (length < 7 || at + 9 > bytes.size())
                return std::unexpected(unreadable);
            return PictureHeader{PictureFormat::jpeg, bigEndian(bytes, at + 7, 2),
                                 bigEndian(bytes, at + 5, 2)};
        }
        at += 2 + length;
    }
    // Running out of bytes before any frame header is a refusal.
    return std::unexpected(unreadable);
}

std::expected<PictureHeader, std::string> png(std::string_view bytes) {
    // Signature, then the IHDR chunk first: length 13, type, width, height.
    if (bytes.size() < 24 || bytes.substr(12, 4) != "IHDR")
        return std::unexpected(unreadable);
    // The width is at offset 16 and the height at 20, both 4 bytes, as in the comment above.
    return PictureHeader{PictureFormat::png, bigEndian(bytes, 16, 4), bigEndian(bytes, 20, 4)};
}

// Thirty bytes cover the furthest read, which ends at payload + 9 (offset 29).
std::expected<PictureHeader, std::string> webp(std::string_view bytes) {
    // RIFF header (12 bytes), then the first chunk: its type, its size, its payload.
    if (bytes.size() < 30)
        return std::unexpected(unreadable);
    const auto chunk = bytes.substr(12, 4);
    const size_t payload = 20;
    if (chunk == "VP8 ") {
        // Frame tag (3 bytes), start code 9d 01 2a, then 14-bit width and height.
        if (bytes.substr(payload + 3, 3) != "\x9d\x01\x2a")
            return std::unexpected(unreadable);
        // Only the low 14 bits of each 16-bit field are the size.
        return PictureHeader{PictureFormat::webp, littleEndian(bytes, payload + 6, 2) & 0x3FFF,
                             littleEndian(bytes, payload + 8, 2) & 0x3FFF};
    }
    if (chunk == "VP8L") {
        if (static_cast<unsigned char>(bytes[payload]) != 0x2F)
            return std::unexpected(unreadable);
        const auto bits = littleEndian(bytes, payload + 1, 4);
        // Both sizes share one 32-bit field, 14 bits each and stored one less. Example: a low
        // field of 99 gives a width of 100.
        return PictureHeader{PictureFormat::webp, (bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1};
    }
    if (chunk == "VP8X") {
        // Flags and reserved bits (4 bytes), then the canvas size less one, 24 bits each.
        return PictureHeader{PictureFormat::webp, littleEndian(bytes, payload + 4, 3) + 1,
                             littleEndian(bytes, payload + 7, 3) + 1};
    }
    return std::unexpected(unreadable);
}

} // namespace

std::expected<PictureHeader, std::string> readPictureHeader(std::string_view bytes) {
    // Starts as a refusal, so a signature that matches none of the three formats returns it
    // unchanged.
    std::expected<PictureHeader, std::string> header = std::unexpected(unreadable);
    if (bytes.starts_with("\xFF\xD8\xFF"))
        header = jpeg(bytes);
    else if (bytes.starts_with("\x89PNG\r\n\x1a\n"))
        header = png(bytes);
    else if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP")
        header = webp(bytes);
    // A zero dimension is refused for every format, including VP8 and PNG, whose stored sizes can
    // be zero.
    if (header && (header->width == 0 || header->height == 0))
        return std::unexpected(unreadable);
    return header;
}

} // namespace pellora::http
