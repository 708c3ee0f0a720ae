/*
 * Turns an uploaded picture or video into face crops, each paired with its descriptor text, and
 * maps every failure to an HttpError. The picture path checks the header's size before decoding
 * and runs the shared analyzer, while the video path hands the file on disk to the video engine.
 * Both paths encode each crop as PNG and stop at the first crop that fails.
 */
#include "http/FaceExtraction.h"

#include "engine/Face.h"
#include "engine/FaceAnalyzer.h"
#include "engine/PictureDecoder.h"
#include "http/PictureHeader.h"
#include "queue/PngEncoder.h"

namespace pellora::http {

namespace {

// Only non-empty 8-bit three-channel crops reach the encoder; anything else is answered with 500
// rather than 400.
std::expected<std::string, HttpError> encodePng(const cv::Mat& image) {
    if (image.empty() || image.type() != CV_8UC3)
        return std::unexpected(HttpError{500, "Cannot encode a face image"});
    return queue::encodePng(image);
}

} // namespace

std::expected<std::vector<ExtractedFace>, HttpError> extractImageFaces(std::string_view bytes,
                                                                      std::uint64_t maxPixels) {
    const auto header = readPictureHeader(bytes);
    if (!header)
        return std::unexpected(HttpError{400, header.error()});
    // The width is widened to 64 bits before the product, so two 32-bit sizes cannot overflow it.
    // Example: 70000 × 70000 = 4.9e9 is over a 4000000 limit, and the text says 4, in whole
    // megapixels rounded down.
    if (std::uint64_t{header->width} * header->height > maxPixels)
        return std::unexpected(HttpError{
            400, "Image is too large (at most " + std::to_string(maxPixels / 1000000) + " megapixels)"});
    // The decoder also gets the limit. An empty result means the bytes failed to decode even
    // though the header was readable.
    const cv::Mat image = engine::decodePicture(bytes, maxPixels);
    if (image.empty())
        return std::unexpected(HttpError{400, "Unsupported image (JPEG, PNG or WebP only)"});

    const auto& analyzer = engine::FaceAnalyzer::shared();
    const auto faces = analyzer.detect(image);
    if (faces.empty())
        return std::unexpected(HttpError{400, "Face not found"});
    std::vector<ExtractedFace> out;
    for (const auto& face : faces) {
        auto png = encodePng(engine::FaceAnalyzer::crop(image, face));
        if (!png)
            return std::unexpected(png.error());
        out.push_back({std::move(*png), engine::toJson(face)});
    }
    return out;
}

std::expected<std::vector<ExtractedFace>, HttpError>
extractVideoFaces(const std::filesystem::path& file, const video::VideoLimits& limits) {
    auto people = video::analyzeVideoTarget(file.string(), limits);
    if (!people)
        return std::unexpected(HttpError{400, people.error()});
    // A video analysis that succeeds but finds nobody is refused with the same text as the picture
    // path.
    if (people->empty())
        return std::unexpected(HttpError{400, "Face not found"});
    std::vector<ExtractedFace> out;
    for (const auto& person : *people) {
        auto png = encodePng(person.crop);
        if (!png)
            return std::unexpected(png.error());
        out.push_back({std::move(*png), person.descriptor});
    }
    return out;
}

} // namespace pellora::http
