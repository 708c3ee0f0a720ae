// Decoding the uploads' formats with their own libraries: the same pixels as OpenCV's image
// codecs for every kind of JPEG, PNG and WebP the service takes, Exif orientations applied, and
// an empty picture, never a crash, for anything broken or too large.
#include "engine/PictureDecoder.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <unistd.h>

namespace {

using pellora::engine::decodePicture;

// Colour everywhere and every level of each channel, with sharp edges: a test card, odd-sized.
cv::Mat card() {
    // forEach hands each pixel its place as row then column, so blue climbs with the column (to
    // 246 at column 82), green with the row (to 240 at row 60) and red wraps modulo 256. For
    // example, the pixel at row 2, column 3 gets blue 9, green 8 and red (14 + 15) % 256 = 29.
    cv::Mat image(61, 83, CV_8UC3);
    image.forEach<cv::Vec3b>([](cv::Vec3b& p, const int* at) {
        p = {static_cast<uchar>(at[1] * 3), static_cast<uchar>(at[0] * 4),
             static_cast<uchar>((at[0] * 7 + at[1] * 5) % 256)};
    });
    // A filled white block 20 wide and 30 high at (10, 8) puts saturated values beside the
    // gradients, with hard edges on all four sides.
    cv::rectangle(image, {10, 8, 20, 30}, cv::Scalar(255, 255, 255), cv::FILLED);
    return image;
}

// Gives the encoded bytes as a string, the form decodePicture takes. A failed encode is recorded
// as a non-fatal failure and the test goes on.
std::string encoded(const cv::Mat& image, const std::string& extension,
                    const std::vector<int>& parameters = {}) {
    std::vector<uchar> bytes;
    EXPECT_TRUE(cv::imencode(extension, image, bytes, parameters)) << extension;
    return {bytes.begin(), bytes.end()};
}

// Pictures that differ in size or type score 1e9, which fails any tolerance, so cv::norm is only
// ever called on matching matrices.
double largestDifference(const cv::Mat& a, const cv::Mat& b) {
    if (a.size() != b.size() || a.type() != b.type()) {
        return 1e9;
    }
    return cv::norm(a, b, cv::NORM_INF);
}

// A CMYK JPEG as print workflows write them (Adobe's inverted channels, stored as YCCK), which
// OpenCV cannot write: made with libjpeg itself.
std::string cmykJpeg(const cv::Mat& bgr) {
    cv::Mat cmyk(bgr.size(), CV_8UC4);
    bgr.forEach<cv::Vec3b>([&cmyk](const cv::Vec3b& p, const int* at) {
        // k is the brightest channel, and ink scales each channel by 255 / k. For example, BGR
        // (40, 80, 200) gives k 200 and channels 255, 102 and 51. Black, where k is 0, gives all
        // zeros, with no division.
        const int k = std::max({p[0], p[1], p[2]});
        auto ink = [k](int v) { return static_cast<uchar>(k == 0 ? 0 : v * 255 / k); };
        // Red, the third BGR channel, fills the first slot, so the order is C, M, Y, K as JCS_CMYK
        // expects.
        cmyk.at<cv::Vec4b>(at[0], at[1]) = {ink(p[2]), ink(p[1]), ink(p[0]), static_cast<uchar>(k)};
    });
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    // jpeg_mem_dest allocates the output buffer and sets out and size when compression finishes.
    // libjpeg allocates it with malloc, which is why std::free releases it below.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = static_cast<JDIMENSION>(cmyk.cols);
    info.image_height = static_cast<JDIMENSION>(cmyk.rows);
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    // jpeg_set_defaults picks its settings from in_color_space, so that field must be set first.
    // jpeg_set_colorspace then changes only the stored space, to YCCK.
    jpeg_set_defaults(&info);
    jpeg_set_colorspace(&info, JCS_YCCK);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    // Each call writes one row and advances next_scanline, so the loop ends after the last of the
    // 61 rows.
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = cmyk.ptr<uchar>(static_cast<int>(info.next_scanline));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string bytes(reinterpret_cast<const char*>(out), size);
    std::free(out);
    return bytes;
}

struct FormatCase {
    const char* name;
    std::string bytes;
    double tolerance; // 0: the very pixels OpenCV decodes
};

void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.name; }

std::vector<FormatCase> formatCases() {
    const cv::Mat colour = card();
    cv::Mat grey;
    cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
    cv::Mat withAlpha;
    cv::cvtColor(colour, withAlpha, cv::COLOR_BGR2BGRA);
    // Column 5 becomes fully transparent with its colour zeroed. Decoding to three channels must
    // drop alpha the same way OpenCV does.
    withAlpha.col(5).setTo(cv::Scalar(0, 0, 0, 0));
    cv::Mat deep;
    // Scaling by 257 maps 255 to 65535, so each 16-bit sample holds its 8-bit value in both bytes
    // and reduces back to it exactly.
    colour.convertTo(deep, CV_16UC3, 257.0);
    cv::Mat greyDeep;
    grey.convertTo(greyDeep, CV_16UC1, 257.0);
    // The comparison leaves only 0 and 255, the two levels a bilevel PNG can hold.
    cv::Mat binary = grey > 128;
    return {
        {"jpeg", encoded(colour, ".jpg", {cv::IMWRITE_JPEG_QUALITY, 90}), 0},
        {"jpeg_grey", encoded(grey, ".jpg"), 0},
        {"jpeg_progressive", encoded(colour, ".jpg", {cv::IMWRITE_JPEG_PROGRESSIVE, 1}), 0},
        {"jpeg_optimised_restarts",
         encoded(colour, ".jpg", {cv::IMWRITE_JPEG_OPTIMIZE, 1, cv::IMWRITE_JPEG_RST_INTERVAL, 2}), 0},
        {"png", encoded(colour, ".png"), 0},
        {"png_grey", encoded(grey, ".png"), 0},
        {"png_alpha", encoded(withAlpha, ".png"), 0},
        {"png_16_bit", encoded(deep, ".png"), 0},
        {"png_grey_16_bit", encoded(greyDeep, ".png"), 0},
        {"png_one_bit", encoded(binary, ".png", {cv::IMWRITE_PNG_BILEVEL, 1}), 0},
        {"webp_lossless", encoded(colour, ".webp", {cv::IMWRITE_WEBP_QUALITY, 101}), 0},
        // libwebp's own YUV to RGB against OpenCV's converting libwebp's BGRA.
        {"webp_lossy", encoded(colour, ".webp", {cv::IMWRITE_WEBP_QUALITY, 80}), 2},
        {"webp_alpha", encoded(withAlpha, ".webp", {cv::IMWRITE_WEBP_QUALITY, 101}), 0},
        // OpenCV's integer CMYK conversion against ours.
        {"jpeg_cmyk", cmykJpeg(colour), 2},
    };
}

class Formats : public testing::TestWithParam<FormatCase> {};

TEST_P(Formats, DecodesTheSamePixelsAsOpenCv) {
    const FormatCase& c = GetParam();
    const cv::Mat ours = decodePicture(c.bytes);
    const cv::Mat expected =
        cv::imdecode(std::vector<uchar>(c.bytes.begin(), c.bytes.end()), cv::IMREAD_COLOR);
    // The reference must decode, or a case OpenCV rejects would be compared against an empty
    // picture.
    ASSERT_FALSE(expected.empty());
    // Every accepted format comes out as 8-bit BGR, including 16-bit, grey, alpha and CMYK
    // sources.
    ASSERT_EQ(ours.type(), CV_8UC3);
    EXPECT_LE(largestDifference(ours, expected), c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(Uploads, Formats, testing::ValuesIn(formatCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Formats, TheTestPortraitsDecodeAsOpenCvDecodesThem) {
    for (const char* name : {"astronaut.png", "grace_hopper.jpg"}) {
        const std::string bytes = pellora::testing::readBytes(pellora::testing::testPhoto(name));
        // The path-based reader must match both the byte decoder and cv::imread, with no
        // difference at all.
        const auto read = pellora::engine::readPicture(pellora::testing::testPhoto(name));
        ASSERT_TRUE(read.has_value()) << read.error();
        const cv::Mat& ours = *read;
        EXPECT_EQ(largestDifference(ours, decodePicture(bytes)), 0) << name;
        EXPECT_EQ(largestDifference(ours, cv::imread(pellora::testing::testPhoto(name).string())), 0)
            << name;
    }
}

// An Exif block with one entry, the orientation, in either byte order, put after the JPEG's start.
std::string withOrientation(const std::string& jpeg, int orientation, bool bigEndian) {
    // Writes the low size bytes of value, least significant first, or reversed for big-endian. For
    // example, 42 in two bytes is 2A 00 little-endian and 00 2A big-endian.
    auto number = [bigEndian](std::uint32_t value, int size) {
        std::string out(size, '\0');
        for (int i = 0; i < size; ++i) {
            out[bigEndian ? size - 1 - i : i] = static_cast<char>(value >> (8 * i) & 0xFF);
        }
        return out;
    };
    // This is a TIFF header (order mark, 42, first directory at offset 8) followed by one
    // directory entry. The entry has tag 0x0112, type SHORT, count 1, and the value padded to four
    // bytes, and the next-directory offset is 0. That makes 26 bytes.
    std::string tiff = std::string(bigEndian ? "MM" : "II") + number(42, 2) + number(8, 4) +
                       number(1, 2) + number(0x0112, 2) + number(3, 2) + number(1, 4) +
                       number(static_cast<std::uint32_t>(orientation), 2) + number(0, 2) +
                       number(0, 4);
    const std::string payload = std::string("Exif\0\0", 6) + tiff;
    // The APP1 length counts its own two bytes but not the marker: 6 + 26 + 2 = 34.
    const std::size_t length = payload.size() + 2;
    const std::string segment = std::string("\xFF\xE1") + static_cast<char>(length >> 8) +
                                static_cast<char>(length & 0xFF) + payload;
    // The segment goes straight after the SOI marker, the JPEG's first two bytes.
    return jpeg.substr(0, 2) + segment + jpeg.substr(2);
}

TEST(Formats, JpegsAreTurnedAsTheirExifOrientationSays) {
    const std::string plain = encoded(card(), ".jpg", {cv::IMWRITE_JPEG_QUALITY, 95});
    const cv::Mat upright = decodePicture(plain);
    ASSERT_FALSE(upright.empty());
    // OpenCV's imdecode applies Exif orientation by default, so it is the reference for all eight
    // values in both byte orders.
    for (int orientation = 1; orientation <= 8; ++orientation) {
        for (const bool bigEndian : {false, true}) {
            const std::string bytes = withOrientation(plain, orientation, bigEndian);
            const cv::Mat ours = decodePicture(bytes);
            const cv::Mat expected =
                cv::imdecode(std::vector<uchar>(bytes.begin(), bytes.end()), cv::IMREAD_COLOR);
            EXPECT_EQ(largestDifference(ours, expected), 0)
                << "orientation " << orientation << (bigEndian ? " big" : " little") << "-endian";
            // The turned picture holds the same pixels: sideways from 5 on.
            EXPECT_EQ(ours.rows, orientation >= 5 ? upright.cols : upright.rows) << orientation;
        }
    }
}

struct BrokenCase {
    const char* name;
    std::string bytes;
};

void PrintTo(const BrokenCase& c, std::ostream* out) { *out << c.name; }

std::vector<BrokenCase> brokenCases() {
    const cv::Mat colour = card();
    const std::string jpeg = encoded(colour, ".jpg");
    const std::string progressive = encoded(colour, ".jpg", {cv::IMWRITE_JPEG_PROGRESSIVE, 1});
    const std::string png = encoded(colour, ".png");
    const std::string webp = encoded(colour, ".webp", {cv::IMWRITE_WEBP_QUALITY, 80});
    std::string badPngData = png;
    badPngData[badPngData.size() / 2] ^= 0x55; // a chunk's check fails
    std::string hugeJpeg = jpeg; // a SOF that announces 65000 x 65000
    // In an SOF0 segment, height and width follow the marker, the two length bytes and the
    // precision byte, at offset 5. 0xFDE8 is 65000.
    const auto sof = hugeJpeg.find("\xFF\xC0");
    hugeJpeg.replace(sof + 5, 4, "\xFD\xE8\xFD\xE8");
    return {
        {"empty", ""},
        {"jpeg_signature_only", "\xFF\xD8\xFF"},
        {"jpeg_cut_in_half", jpeg.substr(0, jpeg.size() / 2)},
        {"progressive_jpeg_cut_in_half", progressive.substr(0, progressive.size() / 2)},
        {"jpeg_of_65000_px_a_side", hugeJpeg},
        {"png_cut_in_half", png.substr(0, png.size() / 2)},
        {"png_header_only", png.substr(0, 33)},
        {"png_with_a_bad_chunk", badPngData},
        {"webp_cut_in_half", webp.substr(0, webp.size() / 2)},
        {"webp_header_only", webp.substr(0, 30)},
        {"gif", encoded(colour, ".bmp").replace(0, 2, "GIF89a")},
        {"bmp", encoded(colour, ".bmp")},
        {"text", "just some words, not a picture"},
    };
}

class Broken : public testing::TestWithParam<BrokenCase> {};

TEST_P(Broken, GivesAnEmptyPicture) {
    // An empty Mat is the only failure signal; none of these inputs may throw or crash.
    EXPECT_TRUE(decodePicture(GetParam().bytes).empty());
}

INSTANTIATE_TEST_SUITE_P(Uploads, Broken, testing::ValuesIn(brokenCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Broken, APictureAboveThePixelCapIsNotDecoded) {
    const cv::Mat colour = card(); // 83 x 61 = 5063 pixels
    for (const char* extension : {".jpg", ".png", ".webp"}) {
        const std::string bytes = encoded(colour, extension);
        // The second argument caps the pixel count inclusively: one pixel under the card's 5063
        // refuses it, and exactly 5063 decodes it.
        EXPECT_TRUE(decodePicture(bytes, 5062).empty()) << extension;
        EXPECT_FALSE(decodePicture(bytes, 5063).empty()) << extension;
    }
}

TEST(Broken, AFileThatCannotBeReadOrDecodedSaysWhich) {
    // The process id keeps concurrent test runs from sharing the directory.
    const auto dir = std::filesystem::temp_directory_path() /
                     ("pellora-pictures-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    { std::ofstream(dir / "notes.jpg") << "not a picture"; }
    struct Case {
        std::filesystem::path path;
        std::string reason;
    };
    // Each case fails at a different stage, with its own message: a missing path cannot be opened,
    // a directory opens but cannot be read, and a text file reads but cannot be decoded. Only the
    // last case names the bare file name rather than the full path.
    for (const Case& c : {Case{"/nonexistent/picture.jpg", "cannot open /nonexistent/picture.jpg"},
                          Case{dir, "cannot read " + dir.string()},
                          Case{dir / "notes.jpg", "cannot decode notes.jpg"}}) {
        const auto read = pellora::engine::readPicture(c.path);
        ASSERT_FALSE(read.has_value()) << c.path;
        EXPECT_EQ(read.error(), c.reason);
    }
    std::filesystem::remove_all(dir);
}

} // namespace
