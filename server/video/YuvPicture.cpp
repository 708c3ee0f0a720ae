#include "video/YuvPicture.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace pellora::video {

namespace {

struct Planes {
    std::uint8_t* data[3];
    int stride[3];
};

// The region's corner in each plane of the picture.
Planes planesAt(const cv::Mat& i420, cv::Point at) {
    const cv::Size size = i420Size(i420);
    const int w = size.width;
    const int h = size.height;
    std::uint8_t* y = const_cast<std::uint8_t*>(i420.ptr<std::uint8_t>(0));
    std::uint8_t* u = y + static_cast<size_t>(w) * h;
    std::uint8_t* v = u + static_cast<size_t>(w / 2) * (h / 2);
    const size_t chroma = static_cast<size_t>(at.y / 2) * (w / 2) + at.x / 2;
    return {{y + static_cast<size_t>(at.y) * w + at.x, u + chroma, v + chroma},
            {w, w / 2, w / 2}};
}

// swscale's vector code reads and writes a little past the end of a row: every buffer it touches
// gets room to spare after each row and after the last.
constexpr int spareColumns = 64;
constexpr int spareRows = 2;

cv::Mat spacious(int rows, int cols, int type) {
    cv::Mat backing(rows + spareRows, cols + spareColumns, type);
    return backing(cv::Rect(0, 0, cols, rows));
}

struct SwsFree {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};

std::unique_ptr<SwsContext, SwsFree> converter(cv::Size size, AVPixelFormat from, AVPixelFormat to,
                                               const YuvColour& colour) {
    std::unique_ptr<SwsContext, SwsFree> context(sws_getContext(
        size.width, size.height, from, size.width, size.height, to, SWS_BILINEAR, nullptr,
        nullptr, nullptr));
    if (!context) {
        throw std::runtime_error("cannot convert the frame's colours");
    }
    const int* coefficients = sws_getCoefficients(colour.bt709 ? SWS_CS_ITU709 : SWS_CS_ITU601);
    const int yuvRange = colour.fullRange ? 1 : 0;
    const bool toYuv = to == AV_PIX_FMT_YUV420P;
    sws_setColorspaceDetails(context.get(), coefficients, toYuv ? 1 : yuvRange, coefficients,
                             toYuv ? yuvRange : 1, 0, 1 << 16, 1 << 16);
    return context;
}

} // namespace

cv::Size i420Size(const cv::Mat& i420) {
    return {i420.cols, i420.rows * 2 / 3};
}

cv::Mat i420Luma(const cv::Mat& i420) {
    return i420.rowRange(0, i420Size(i420).height);
}

cv::Rect evenRegion(const cv::Rect& region, cv::Size picture) {
    const int left = std::max(0, region.x) & ~1;
    const int top = std::max(0, region.y) & ~1;
    const int right = std::min(picture.width, (region.x + region.width + 1) & ~1);
    const int bottom = std::min(picture.height, (region.y + region.height + 1) & ~1);
    if (right <= left || bottom <= top) {
        return {};
    }
    return {left, top, right - left, bottom - top};
}

cv::Mat newI420(cv::Size size) {
    cv::Mat backing((size.height * 3 / 2) + spareRows, size.width, CV_8UC1);
    return backing.rowRange(0, size.height * 3 / 2);
}

cv::Mat i420ToBgr(const cv::Mat& i420, const cv::Rect& region, const YuvColour& colour) {
    cv::Mat bgr = spacious(region.height, region.width, CV_8UC3);
    if (region.empty()) {
        return bgr;
    }
    const auto context = converter(region.size(), AV_PIX_FMT_YUV420P, AV_PIX_FMT_BGR24, colour);
    const Planes from = planesAt(i420, region.tl());
    std::uint8_t* to[1] = {bgr.data};
    const int toStride[1] = {static_cast<int>(bgr.step)};
    sws_scale(context.get(), from.data, from.stride, 0, region.height, to, toStride);
    return bgr;
}

void bgrIntoI420(const cv::Mat& after, const cv::Mat& before, cv::Mat& i420, cv::Point at,
                 const YuvColour& colour) {
    const int w = after.cols;
    const int h = after.rows;
    if (w == 0 || h == 0) {
        return;
    }
    // The whole region in 4:2:0 first, then only what changed is copied over.
    cv::Mat planes[3] = {spacious(h, w, CV_8UC1), spacious(h / 2, w / 2, CV_8UC1),
                         spacious(h / 2, w / 2, CV_8UC1)};
    const auto context = converter(after.size(), AV_PIX_FMT_BGR24, AV_PIX_FMT_YUV420P, colour);
    cv::Mat source = spacious(h, w, CV_8UC3);
    after.copyTo(source);
    const std::uint8_t* from[1] = {source.data};
    const int fromStride[1] = {static_cast<int>(source.step)};
    const Planes made{{planes[0].data, planes[1].data, planes[2].data},
                      {static_cast<int>(planes[0].step), static_cast<int>(planes[1].step),
                       static_cast<int>(planes[2].step)}};
    sws_scale(context.get(), from, fromStride, 0, h, made.data, made.stride);

    // Which pixels the swap changed, and which 2 x 2 blocks hold one.
    cv::Mat difference;
    cv::absdiff(after, before, difference);
    cv::Mat channels[3];
    cv::split(difference, channels);
    const cv::Mat changed = channels[0] | channels[1] | channels[2];
    cv::Mat blocks(h / 2, w / 2, CV_8UC1);
    for (int y = 0; y < h / 2; ++y) {
        const std::uint8_t* upper = changed.ptr<std::uint8_t>(2 * y);
        const std::uint8_t* lower = changed.ptr<std::uint8_t>(2 * y + 1);
        std::uint8_t* block = blocks.ptr<std::uint8_t>(y);
        for (int x = 0; x < w / 2; ++x) {
            block[x] = upper[2 * x] | upper[2 * x + 1] | lower[2 * x] | lower[2 * x + 1];
        }
    }
    const Planes into = planesAt(i420, at);
    planes[0].copyTo(cv::Mat(h, w, CV_8UC1, into.data[0], static_cast<size_t>(into.stride[0])),
                     changed);
    for (int p = 1; p < 3; ++p) {
        planes[p].copyTo(
            cv::Mat(h / 2, w / 2, CV_8UC1, into.data[p], static_cast<size_t>(into.stride[p])),
            blocks);
    }
}

} // namespace pellora::video
