// Picture headers read before decoding: the format and the size of real encoded pictures, and
// the refusal of everything else.
#include "http/PictureHeader.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <string>
#include <vector>

using namespace pellora::http;

namespace {

// Returns the encoded bytes as a string, or an empty string when cv::imencode reports it cannot
// write that extension with those parameters; the first test asserts non-empty so such a case
// fails by name instead of passing as a refusal.
std::string encode(const std::string& extension, const cv::Mat& image,
                   const std::vector<int>& params = {}) {
    std::vector<unsigned char> bytes;
    if (!cv::imencode(extension, image, bytes, params))
        return {};
    return std::string(bytes.begin(), bytes.end());
}

// cv::Mat takes rows first, so picture(321, 123) is 321 wide and 123 tall, matching the asserted
// width and height; channels 4 adds the alpha channel used by the WebP-with-alpha case.
cv::Mat picture(int width, int height, int channels = 3) {
    cv::Mat image(height, width, CV_8UC(channels));
    cv::randu(image, 0, 255);
    return image;
}

// Every case is 321 x 123, not square, so a reader that swapped width and height would fail the
// size checks.
TEST(PictureHeader, ReadsTheSizeOfEveryAcceptedEncoding) {
    struct Case {
        std::string name;
        std::string bytes;
        PictureFormat format;
    };
    const std::vector<Case> cases{
        {"baseline JPEG", encode(".jpg", picture(321, 123)), PictureFormat::jpeg},
        {"progressive JPEG",
         encode(".jpg", picture(321, 123), {cv::IMWRITE_JPEG_PROGRESSIVE, 1}),
         PictureFormat::jpeg},
        {"PNG", encode(".png", picture(321, 123)), PictureFormat::png},
        {"lossy WebP", encode(".webp", picture(321, 123), {cv::IMWRITE_WEBP_QUALITY, 80}),
         PictureFormat::webp},
        {"lossless WebP", encode(".webp", picture(321, 123), {cv::IMWRITE_WEBP_QUALITY, 101}),
         PictureFormat::webp},
        {"WebP with alpha", encode(".webp", picture(321, 123, 4), {cv::IMWRITE_WEBP_QUALITY, 80}),
         PictureFormat::webp},
    };
    for (const auto& c : cases) {
        // The trace names the failing case, since all cases share one loop and one set of
        // assertions.
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty()) << "this OpenCV cannot write it";
        const auto header = readPictureHeader(c.bytes);
        // On failure the streamed error() gives the reader's own reason for refusing.
        ASSERT_TRUE(header) << header.error();
        EXPECT_EQ(header->format, c.format);
        EXPECT_EQ(header->width, 321u);
        EXPECT_EQ(header->height, 123u);
    }
}

// Only the 26 bytes of signature and IHDR are given, so the size must come from the header alone
// without the rest of the file.
TEST(PictureHeader, AHugePictureIsKnownByItsFirstBytes) {
    // The IHDR of a 24000 x 24000 PNG, with nothing after it.
    const std::string header("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x5d\xc0\0\0\x5d\xc0\x08\x00", 26);
    const auto read = readPictureHeader(header);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->width, 24000u);
    EXPECT_EQ(read->height, 24000u);
}

TEST(PictureHeader, RefusesOtherFormatsAndBrokenHeaders) {
    // A real JPEG whose prefixes of 3 and 20 bytes stand for headers cut short.
    const auto jpeg = encode(".jpg", picture(64, 48));
    struct Case {
        std::string name;
        std::string bytes;
    };
    const std::vector<Case> cases{
        {"BMP", encode(".bmp", picture(64, 48))},
        {"TIFF", encode(".tiff", picture(64, 48))},
        {"portable pixmap", encode(".ppm", picture(64, 48))},
        {"GIF", std::string("GIF89a\x40\0\x30\0\0\0\0", 13)},
        {"text", "This is a shopping list, not a photograph."},
        {"empty", ""},
        {"JPEG start of image only", jpeg.substr(0, 3)},
        {"JPEG cut before its frame header", jpeg.substr(0, 20)},
        {"JPEG whose scan starts before any frame header",
         std::string("\xFF\xD8\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 12)},
        {"PNG without IHDR first", std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIDAT", 16) +
                                       std::string(16, '\0')},
        {"PNG of zero width",
         std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\0\0\0\x01\0\x08\x00", 26)},
        {"RIFF that is a WAVE",
         std::string("RIFF\x24\x08\x00\x00WAVEfmt ", 16) + std::string(20, '\0')},
        {"WebP with an unknown first chunk",
         std::string("RIFF\x24\x08\x00\x00WEBPABCD", 16) + std::string(20, '\0')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto header = readPictureHeader(c.bytes);
        // The streamed size is only evaluated when the assertion fails, that is when a header was
        // read and should not have been.
        ASSERT_FALSE(header) << header->width << "x" << header->height;
        // Each refusal, whatever its cause, gives the same message.
        EXPECT_EQ(header.error(), "Unsupported image (JPEG, PNG or WebP only)");
    }
}

} // namespace
