/*
 * Decodes JPEG, PNG and WebP bytes into 8-bit BGR pictures, picking the decoder by the leading
 * signature bytes. Each decoder checks the picture's dimensions against the pixel budget with
 * fits() before allocating anything. libjpeg and libpng report errors by longjmp, so each of those
 * is split in two: an outer function sets up the callbacks and always frees the library's state,
 * and an inner "Into" function holds the setjmp and writes its results through references. A
 * JPEG's Exif orientation is read from its APP1 marker and applied after decoding.
 */
#include "engine/PictureDecoder.h"

#include "engine/FileBytes.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <string>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>
#include <png.h>
#include <webp/decode.h>

namespace pellora::engine {

namespace {

// The product is taken in 64 bits, so two sides of 65535 (about 4.3e9 pixels) cannot overflow
// before the comparison with maxPixels, whose default is 2^28.
bool fits(std::uint64_t width, std::uint64_t height, std::uint64_t maxPixels) {
    return width > 0 && height > 0 && width <= 65535 && height <= 65535 &&
           width * height <= maxPixels;
}

// Reads `size` bytes at `at` as an unsigned number. Little-endian walks from the last byte back,
// so bytes 0x34 0x12 with size 2 give 0x1234. Nothing is bounds-checked here: each caller has
// already made sure `at + size` lies within `bytes`.
std::uint32_t readNumber(std::string_view bytes, std::size_t at, int size, bool bigEndian) {
    std::uint32_t value = 0;
    for (int i = 0; i < size; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[at + (bigEndian ? i : size - 1 - i)]);
        value = value << 8 | byte;
    }
    return value;
}

// The orientation (1..8) an Exif block gives, 1 when it gives none.
int exifOrientation(std::string_view exif) {
    // "Exif\0\0", then a TIFF header: byte order, 42, the first directory's offset.
    if (exif.size() < 14 || exif.substr(0, 6) != std::string_view("Exif\0\0", 6)) {
        // 14 bytes are the six-byte "Exif\0\0" prefix plus the eight-byte TIFF header that
        // readNumber reads at offsets 0..7.
        return 1;
    }
    const std::string_view tiff = exif.substr(6);
    const bool big = tiff.substr(0, 2) == "MM";
    if (!big && tiff.substr(0, 2) != "II") {
        return 1;
    }
    const std::uint32_t directory = readNumber(tiff, 4, 4, big);
    // The second test is written as a subtraction so that `directory + 2` cannot wrap. It leaves
    // room for the two-byte entry count.
    if (directory > tiff.size() || tiff.size() - directory < 2) {
        return 1;
    }
    const std::uint32_t entries = readNumber(tiff, directory, 2, big);
    for (std::uint32_t i = 0; i < entries; ++i) {
        // Each directory entry is 12 bytes (tag, type, count, value). A SHORT value sits in the
        // first two bytes of the value field, at offset 8.
        const std::size_t entry = directory + 2 + std::size_t{i} * 12;
        if (entry + 12 > tiff.size()) {
            break;
        }
        if (readNumber(tiff, entry, 2, big) == 0x0112) { // orientation, a SHORT
            const std::uint32_t value = readNumber(tiff, entry + 8, 2, big);
            // A value outside 1..8 counts as no orientation.
            return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
        }
    }
    return 1;
}

// The picture as it is meant to be seen.
cv::Mat oriented(cv::Mat image, int orientation) {
    cv::Mat turned;
    switch (orientation) {
    case 2: cv::flip(image, turned, 1); break;
    case 3: cv::rotate(image, turned, cv::ROTATE_180); break;
    case 4: cv::flip(image, turned, 0); break;
    case 5: cv::transpose(image, turned); break;
    case 6: cv::rotate(image, turned, cv::ROTATE_90_CLOCKWISE); break;
    // Rotating counterclockwise and then mirroring left to right is the transpose across the other
    // diagonal.
    case 7: cv::rotate(image, turned, cv::ROTATE_90_COUNTERCLOCKWISE); cv::flip(turned, turned, 1); break;
    case 8: cv::rotate(image, turned, cv::ROTATE_90_COUNTERCLOCKWISE); break;
    default: return image;
    }
    return turned;
}

// `manager` is the first member because libjpeg hands the callbacks a pointer to it, which they
// cast back to the whole JpegErrors.
struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    bool cutShort = false; // the data ended before the last row
};

// No C++ object may live between setjmp and a longjmp to it: everything the decoding needs is
// made before and filled in after.
bool decodeJpegInto(jpeg_decompress_struct& info, JpegErrors& errors, std::string_view bytes,
                    std::uint64_t maxPixels, cv::Mat& image, int& orientation) {
    // A nonzero return means error_exit jumped back here. The state is freed by decodeJpeg either
    // way.
    if (setjmp(errors.jump) != 0) {
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()),
                 static_cast<unsigned long>(bytes.size()));
    // Keeps the APP1 markers (up to 0xFFFF bytes each) so that the orientation can be read once
    // the header is in.
    jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK ||
        !fits(info.image_width, info.image_height, maxPixels)) {
        return false;
    }
    // Read now: the saved markers go with the picture's memory when the decoding finishes.
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker != nullptr; marker = marker->next) {
        if (marker->marker == JPEG_APP0 + 1) {
            orientation = exifOrientation(
                {reinterpret_cast<const char*>(marker->data), marker->data_length});
        }
    }
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    // CMYK and YCCK come out as four channels and are converted below. Everything else asks for
    // the extended BGR space, so rows arrive in OpenCV's byte order.
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
    jpeg_start_decompress(&info);
    image.create(static_cast<int>(info.output_height), static_cast<int>(info.output_width),
                 cmyk ? CV_8UC4 : CV_8UC3);
    // One row at a time, straight into the Mat's row. The loop stops as soon as emit_message flags
    // the data as cut short.
    while (info.output_scanline < info.output_height && !errors.cutShort) {
        JSAMPROW row = image.ptr<unsigned char>(static_cast<int>(info.output_scanline));
        jpeg_read_scanlines(&info, &row, 1);
    }
    if (errors.cutShort) {
        return false;
    }
    jpeg_finish_decompress(&info);
    return true;
}

cv::Mat decodeJpeg(std::string_view bytes, std::uint64_t maxPixels) {
    // Both are declared out here, zero-initialised, so that they outlive the longjmp and
    // jpeg_destroy_decompress can run on either path.
    jpeg_decompress_struct info{};
    JpegErrors errors{};
    info.err = jpeg_std_error(&errors.manager);
    // A captureless lambda converts to the C function pointer libjpeg wants. error_exit must not
    // return, so it jumps back to the setjmp in decodeJpegInto.
    errors.manager.error_exit = [](j_common_ptr common) {
        std::longjmp(reinterpret_cast<JpegErrors*>(common->err)->jump, 1);
    };
    errors.manager.emit_message = [](j_common_ptr common, int level) {
        auto* errors = reinterpret_cast<JpegErrors*>(common->err);
        const auto* info = reinterpret_cast<j_decompress_ptr>(common);
        // The data ran out: an error unless only the end marker was missing.
        if (level < 0 && errors->manager.msg_code == JWRN_JPEG_EOF &&
            (info->output_height == 0 || info->output_scanline < info->output_height)) {
            errors->cutShort = true;
        }
    };
    cv::Mat image;
    int orientation = 1;
    const bool decoded = decodeJpegInto(info, errors, bytes, maxPixels, image, orientation);
    // Runs on success and after a jump alike.
    jpeg_destroy_decompress(&info);
    if (!decoded) {
        return {};
    }
    if (image.type() == CV_8UC4) {
        // Adobe's CMYK is stored inverted: each channel times the key is the colour.
        cv::Mat bgr(image.size(), CV_8UC3);
        image.forEach<cv::Vec4b>([&bgr](const cv::Vec4b& p, const int* at) {
            // Only the CMYK path produces four channels. Example: a stored (200, 100, 50, 128)
            // gives B = 50*128/255 = 25, G = 100*128/255 = 50, R = 200*128/255 = 100.
            const int k = p[3];
            bgr.at<cv::Vec3b>(at[0], at[1]) = {static_cast<uchar>(p[2] * k / 255),
                                               static_cast<uchar>(p[1] * k / 255),
                                               static_cast<uchar>(p[0] * k / 255)};
        });
        image = bgr;
    }
    // Turning comes last, after the colour conversion, so it acts on the final three-channel
    // picture.
    return oriented(image, orientation);
}

// Read cursor for the libpng callback; `at` never passes `bytes.size()`.
struct PngSource {
    std::string_view bytes;
    std::size_t at = 0;
};

bool decodePngInto(png_structp png, png_infop info, std::uint64_t maxPixels, cv::Mat& image,
                   std::vector<png_bytep>& rows) {
    // libpng's error callback jumps back here. `image` and `rows` live in the caller, so nothing
    // is left to unwind.
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (!fits(width, height, maxPixels)) {
        return false;
    }
    const int colour = png_get_color_type(png, info);
    // Everything to 8-bit BGR: palettes and low bit depths widened, 16 bits narrowed, grey made
    // colour, transparency dropped.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_gray_to_rgb(png);
    }
    png_set_bgr(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // After the transforms, each row must be exactly 3 bytes per pixel; any other layout is
    // rejected rather than letting libpng overrun a row of the Mat.
    if (png_get_rowbytes(png, info) != std::size_t{width} * 3) {
        return false;
    }
    image.create(static_cast<int>(height), static_cast<int>(width), CV_8UC3);
    // The row pointers point into the Mat itself, so png_read_image writes every interlace pass
    // straight into it.
    rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) {
        rows[y] = image.ptr<png_byte>(static_cast<int>(y));
    }
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    return true;
}

cv::Mat decodePng(std::string_view bytes, std::uint64_t maxPixels) {
    // Quiet: a broken upload is the client's, not a line in the service's log.
    png_structp png = png_create_read_struct(
        PNG_LIBPNG_VER_STRING, nullptr,
        [](png_structp png, png_const_charp) { png_longjmp(png, 1); },
        [](png_structp, png_const_charp) {});
    if (png == nullptr) {
        return {};
    }
    png_infop info = png_create_info_struct(png);
    PngSource source{bytes};
    png_set_read_fn(png, &source, [](png_structp png, png_bytep to, png_size_t length) {
        auto* from = static_cast<PngSource*>(png_get_io_ptr(png));
        // A short read raises png_error, which jumps back out of decodePngInto, and the decode
        // returns an empty picture.
        if (from->bytes.size() - from->at < length) {
            png_error(png, "cut short");
        }
        std::copy_n(from->bytes.data() + from->at, length, reinterpret_cast<char*>(to));
        from->at += length;
    });
    cv::Mat image;
    std::vector<png_bytep> rows;
    const bool decoded = info != nullptr && decodePngInto(png, info, maxPixels, image, rows);
    // Frees the read struct and, when it exists, the info struct, on both paths.
    png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    return decoded ? image : cv::Mat();
}

cv::Mat decodeWebp(std::string_view bytes, std::uint64_t maxPixels) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    int width = 0;
    int height = 0;
    // Only the header is parsed for the dimensions, so the size check comes before any allocation.
    if (!WebPGetInfo(data, bytes.size(), &width, &height) || !fits(width, height, maxPixels)) {
        return {};
    }
    cv::Mat image(height, width, CV_8UC3);
    // Decodes straight into the freshly made, continuous Mat: total() * 3 is its byte count, and
    // step is its row stride.
    if (WebPDecodeBGRInto(data, bytes.size(), image.data, image.total() * 3,
                          static_cast<int>(image.step)) == nullptr) {
        return {};
    }
    return image;
}

} // namespace

cv::Mat decodePicture(std::string_view bytes, std::uint64_t maxPixels) {
    if (bytes.starts_with("\xFF\xD8\xFF")) {
        return decodeJpeg(bytes, maxPixels);
    }
    if (bytes.starts_with("\x89PNG\r\n\x1a\n")) {
        return decodePng(bytes, maxPixels);
    }
    // The size test keeps substr(8, 4) inside the bytes.
    if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") {
        return decodeWebp(bytes, maxPixels);
    }
    // An unrecognised signature gives an empty picture, the same result as a failed decode.
    return {};
}

std::expected<cv::Mat, std::string> readPicture(const std::filesystem::path& path,
                                                std::uint64_t maxPixels) {
    const auto bytes = readFileBytes(path);
    if (!bytes) {
        return std::unexpected(bytes.error());
    }
    cv::Mat picture = decodePicture(*bytes, maxPixels);
    if (picture.empty()) {
        // Only the file's name goes into the message, not its full path.
        return std::unexpected("cannot decode " + path.filename().string());
    }
    return picture;
}

} // namespace pellora::engine
