// The photo result's PNG writer: whatever the filter, strategy and number of strips, the file
// decodes to exactly the picture given, and its zlib stream (checksum included) is whole; strips
// made ahead of a change give the same file as making it all afterwards.
#include "queue/PngEncoder.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

using pellora::queue::encodePng;
using pellora::queue::encodePngAhead;
using pellora::queue::PngSettings;
using Filter = PngSettings::Filter;

namespace {

std::uint32_t big32(const std::string& bytes, size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

// The IDAT data of a PNG, every chunk's CRC checked on the way.
std::string idatOf(const std::string& png) {
    std::string idat;
    for (size_t at = 8; at + 12 <= png.size();) {
        const std::uint32_t length = big32(png, at);
        const std::string type = png.substr(at + 4, 4);
        const auto* typed = reinterpret_cast<const Bytef*>(png.data() + at + 4);
        EXPECT_EQ(crc32(0, typed, length + 4), big32(png, at + 8 + length)) << type;
        if (type == "IDAT") {
            idat += png.substr(at + 8, length);
        }
        at += 12 + length;
    }
    return idat;
}

// A photo-like picture: smooth gradients, noise, flat areas and hard edges.
cv::Mat pictureOf(cv::Size size) {
    cv::Mat picture(size, CV_8UC3);
    if (size.width == 1500) {
        picture.setTo(cv::Scalar(40, 40, 40));
        picture(cv::Rect(700, 100, 3, 3)).setTo(cv::Scalar(0, 255, 9));
        return picture;
    }
    std::mt19937 random(size.width * 131 + size.height);
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            const bool flat = x < size.width / 4;
            picture.at<cv::Vec3b>(y, x) =
                flat ? cv::Vec3b(40, 40, 40)
                     : cv::Vec3b(static_cast<uchar>(x + y), static_cast<uchar>(random() % 256),
                                 static_cast<uchar>((x / 7) % 2 ? 250 : 3));
        }
    }
    return picture;
}

struct PngCase {
    const char* name;
    cv::Size size;
    PngSettings settings;
};

class PngEncoderTest : public testing::TestWithParam<PngCase> {};

TEST_P(PngEncoderTest, decodesToExactlyThePictureGiven) {
    const auto& c = GetParam();
    const cv::Mat picture = pictureOf(c.size);
    const std::string png = encodePng(picture, c.settings);

    const std::string idat = idatOf(png);
    std::vector<Bytef> raw(static_cast<size_t>(c.size.height) * (1 + 3 * c.size.width));
    uLongf rawSize = raw.size();
    // zlib's own inflate checks the stream's Adler-32, which the strips combine.
    ASSERT_EQ(uncompress(raw.data(), &rawSize, reinterpret_cast<const Bytef*>(idat.data()),
                         idat.size()),
              Z_OK);
    EXPECT_EQ(rawSize, raw.size());

    const cv::Mat bytes(1, static_cast<int>(png.size()), CV_8UC1,
                        const_cast<char*>(png.data()));
    const cv::Mat decoded = cv::imdecode(bytes, cv::IMREAD_UNCHANGED);
    ASSERT_EQ(decoded.type(), CV_8UC3);
    ASSERT_EQ(decoded.size(), c.size);
    EXPECT_EQ(cv::norm(decoded, picture, cv::NORM_INF), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, PngEncoderTest,
    testing::Values(
        PngCase{"onePixel", {1, 1}, {}},
        PngCase{"oddWidthFewRows", {7, 3}, {Filter::paeth, 1, 0, 4, true}},
        // More strips asked for than rows allow, and strips whose first row filters against
        // the row above it in another strip.
        PngCase{"manyStripsUp", {333, 517}, {Filter::up, 1, 0, 7, true}},
        PngCase{"manyStripsPaeth", {333, 517}, {Filter::paeth, 1, 0, 3, true}},
        // A flat picture: a code where one byte value takes nearly everything.
        PngCase{"flatManyBlocks", {1500, 400}, {Filter::none, 1, 0, 2, true}},
        // zlib in place of our coder, with the same strips.
        PngCase{"zlibManyStripsUp", {333, 517}, {Filter::up, 1, Z_HUFFMAN_ONLY, 7, false}},
        PngCase{"zlibManyStripsPaeth", {333, 517}, {Filter::paeth, 1, Z_RLE, 3, false}},
        PngCase{"zlibSubOneStrip", {200, 130}, {Filter::sub, 6, Z_DEFAULT_STRATEGY, 1, false}},
        PngCase{"zlibNoneStored", {64, 300}, {Filter::none, 0, Z_DEFAULT_STRATEGY, 2, false}},
        PngCase{"fullHdDefaults", {1920, 1080}, {}}),
    [](const auto& info) { return info.param.name; });

struct AheadCase {
    const char* name;
    cv::Rect change;  // the rows and columns that change after the strips are made ahead
    cv::Range busy;   // the rows said to be about to change
    cv::Size aheadOf; // the picture the strips were made of (its size)
    Filter filter;
};

class PngAheadTest : public testing::TestWithParam<AheadCase> {};

TEST_P(PngAheadTest, givesTheSameFileAsMakingItAllAfterTheChange) {
    const auto& c = GetParam();
    const cv::Size size(333, 517);
    const PngSettings settings{c.filter, 1, 0, 3, true};
    cv::Mat picture = pictureOf(c.aheadOf);
    auto ahead = encodePngAhead(picture, c.busy, settings);
    if (c.aheadOf != size) {
        picture = pictureOf(size);
    }
    picture(c.change).setTo(cv::Scalar(7, 200, 90));
    const std::string expected = encodePng(picture, settings);
    const std::string png =
        encodePng(picture, std::move(ahead), {c.change.y, c.change.y + c.change.height});
    EXPECT_EQ(png, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, PngAheadTest,
    testing::Values(
        AheadCase{"insideTheBusyRows", {40, 150, 100, 120}, {130, 300}, {333, 517}, Filter::up},
        // A strip starts on the row under the change: it filters against a changed row.
        AheadCase{"endsAboveAStrip", {10, 100, 50, 28}, {100, 128}, {333, 517}, Filter::up},
        AheadCase{"paethAcrossStrips", {0, 60, 333, 70}, {64, 128}, {333, 517}, Filter::paeth},
        // More changed than announced: the strips it reaches are made again.
        AheadCase{"pastTheBusyRows", {5, 200, 300, 250}, {250, 300}, {333, 517}, Filter::up},
        AheadCase{"lastRow", {0, 516, 20, 1}, {500, 517}, {333, 517}, Filter::sub},
        // Made ahead of another picture: nothing of it is used.
        AheadCase{"otherSize", {40, 150, 100, 120}, {130, 300}, {200, 100}, Filter::up}),
    [](const auto& info) { return info.param.name; });

TEST(PngEncoder, refusesAnythingButEightBitColour) {
    EXPECT_THROW(encodePng(cv::Mat(4, 4, CV_8UC1)), std::invalid_argument);
    EXPECT_THROW(encodePng(cv::Mat()), std::invalid_argument);
}

} // namespace
