#include "video/YuvPicture.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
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
                                               const YuvColour& colour, cv::Size toSize = {}) {
    if (toSize.empty()) {
        toSize = size;
    }
    std::unique_ptr<SwsContext, SwsFree> context(sws_getContext(
        size.width, size.height, from, toSize.width, toSize.height, to, SWS_BILINEAR, nullptr,
        nullptr, nullptr));
    if (!context) {
        throw std::runtime_error("cannot convert the frame's colours");
    }
    const int* coefficients = sws_getCoefficients(colour.bt709 ? SWS_CS_ITU709 : SWS_CS_ITU601);
    const int yuvRange = colour.fullRange ? 1 : 0;
    const bool toYuv = to == AV_PIX_FMT_YUV420P || to == AV_PIX_FMT_YUV444P;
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

cv::Mat i420ToBgr(const cv::Mat& i420, const cv::Rect& region, const YuvColour& colour,
                  cv::Size size) {
    if (size.empty()) {
        size = region.size();
    }
    cv::Mat bgr = spacious(size.height, size.width, CV_8UC3);
    if (region.empty()) {
        return bgr;
    }
    const auto context =
        converter(region.size(), AV_PIX_FMT_YUV420P, AV_PIX_FMT_BGR24, colour, size);
    const Planes from = planesAt(i420, region.tl());
    std::uint8_t* to[1] = {bgr.data};
    const int toStride[1] = {static_cast<int>(bgr.step)};
    sws_scale(context.get(), from.data, from.stride, 0, region.height, to, toStride);
    return bgr;
}

namespace {

// The region's 4:2:0 planes made from BGR, each with room to spare.
struct MadePlanes {
    cv::Mat plane[3];
};

MadePlanes bgrToPlanes(const cv::Mat& bgr, const YuvColour& colour) {
    const int w = bgr.cols;
    const int h = bgr.rows;
    MadePlanes made{{spacious(h, w, CV_8UC1), spacious(h / 2, w / 2, CV_8UC1),
                     spacious(h / 2, w / 2, CV_8UC1)}};
    const auto context = converter(bgr.size(), AV_PIX_FMT_BGR24, AV_PIX_FMT_YUV420P, colour);
    cv::Mat source = spacious(h, w, CV_8UC3);
    bgr.copyTo(source);
    const std::uint8_t* from[1] = {source.data};
    const int fromStride[1] = {static_cast<int>(source.step)};
    std::uint8_t* to[3] = {made.plane[0].data, made.plane[1].data, made.plane[2].data};
    const int toStride[3] = {static_cast<int>(made.plane[0].step),
                             static_cast<int>(made.plane[1].step),
                             static_cast<int>(made.plane[2].step)};
    sws_scale(context.get(), from, fromStride, 0, h, to, toStride);
    return made;
}

// The picture's three planes at full resolution (4:4:4), for work on a reduced copy.
cv::Mat toYuv444(const cv::Mat& bgr, const YuvColour& colour) {
    const int w = bgr.cols;
    const int h = bgr.rows;
    cv::Mat planes = spacious(3 * h, w, CV_8UC1);
    const auto context = converter(bgr.size(), AV_PIX_FMT_BGR24, AV_PIX_FMT_YUV444P, colour);
    cv::Mat source = spacious(h, w, CV_8UC3);
    bgr.copyTo(source);
    const std::uint8_t* from[1] = {source.data};
    const int fromStride[1] = {static_cast<int>(source.step)};
    std::uint8_t* to[3] = {planes.ptr(0), planes.ptr(h), planes.ptr(2 * h)};
    const int toStride[3] = {static_cast<int>(planes.step), static_cast<int>(planes.step),
                             static_cast<int>(planes.step)};
    sws_scale(context.get(), from, fromStride, 0, h, to, toStride);
    return planes;
}

// into = after + (into - before) * (255 - weight) / 255, the division rounding half away from
// zero: the enlarged swap, with the picture's own finer detail kept where the swap changed
// little. Exact where after == before and the weight is 0. Kept to integer steps the compiler
// vectorises: n / 255 is (n + 1 + (n >> 8)) >> 8 for n below 65535.
void enlargedIntoPlane(const cv::Mat& after, const cv::Mat& before, const cv::Mat& weight,
                       cv::Mat into) {
    const int width = into.cols; // read once: the stores could alias the header
    for (int y = 0; y < into.rows; ++y) {
        const std::uint8_t* a = after.ptr<std::uint8_t>(y);
        const std::uint8_t* b = before.ptr<std::uint8_t>(y);
        const std::uint8_t* w = weight.ptr<std::uint8_t>(y);
        std::uint8_t* o = into.ptr<std::uint8_t>(y);
        for (int x = 0; x < width; ++x) {
            const int detail = o[x] - b[x];
            const int n = (detail < 0 ? -detail : detail) * (255 - w[x]) + 127;
            const int size = (n + 1 + (n >> 8)) >> 8;
            const int kept = detail < 0 ? -size : size;
            o[x] = static_cast<std::uint8_t>(std::clamp(a[x] + kept, 0, 255));
        }
    }
}

// How far the swap took each pixel, as a weight: changes beyond 24 levels (summed over the
// three colours) are a new face, whose detail is the enlarged swap's alone. The weight is
// sum * 255 / 24 = sum * 85 / 8, rounded half to even as a float's conversion rounds it.
cv::Mat swapWeight(const cv::Mat& after, const cv::Mat& before) {
    cv::Mat weight(after.size(), CV_8UC1);
    const int width = after.cols;
    for (int y = 0; y < after.rows; ++y) {
        const std::uint8_t* a = after.ptr<std::uint8_t>(y);
        const std::uint8_t* b = before.ptr<std::uint8_t>(y);
        std::uint8_t* w = weight.ptr<std::uint8_t>(y);
        for (int x = 0; x < width; ++x) {
            const int sum = std::abs(a[3 * x] - b[3 * x]) + std::abs(a[3 * x + 1] - b[3 * x + 1]) +
                            std::abs(a[3 * x + 2] - b[3 * x + 2]);
            const int eighths = sum * 85;
            const int whole = eighths >> 3;
            const int rest = eighths & 7;
            const int rounded = whole + ((rest > 4 || (rest == 4 && (whole & 1) != 0)) ? 1 : 0);
            w[x] = static_cast<std::uint8_t>(std::min(rounded, 255));
        }
    }
    return weight;
}

} // namespace

void enlargeIntoI420(const cv::Mat& before, const cv::Mat& after, const cv::Rect& changed,
                     cv::Mat& i420, const cv::Rect& region, Reduction reduction,
                     const YuvColour& colour) {
    // The changed pixels and a reduced pixel around them, widened to whole steps of the ratio so
    // that the enlargement lands exactly on the frame's pixels.
    const int small = 2 * reduction.num;
    const int large = 2 * reduction.den;
    const auto span = [&](int from, int length, int reducedSize, int fullSize) {
        const int first = std::max(0, (from - 2) / small * small);
        const int last = std::min(reducedSize, (from + length + 2 + small - 1) / small * small);
        const int fullFirst = first / small * large;
        const int fullLast = last == reducedSize ? fullSize : last / small * large;
        return std::array{first, last, fullFirst, std::min(fullSize, fullLast)};
    };
    const auto xs = span(changed.x, changed.width, after.cols, region.width);
    const auto ys = span(changed.y, changed.height, after.rows, region.height);
    const cv::Rect area(xs[0], ys[0], xs[1] - xs[0], ys[1] - ys[0]);
    const cv::Rect local(xs[2], ys[2], xs[3] - xs[2], ys[3] - ys[2]);
    if (area.empty() || local.empty()) {
        return;
    }
    const cv::Mat was = toYuv444(before(area), colour);
    const cv::Mat is = toYuv444(after(area), colour);
    const int h = area.height;
    const cv::Mat weight = swapWeight(after(area), before(area));

    const Planes into = planesAt(i420, region.tl() + local.tl());
    cv::Mat weightBig; // enlarged for the luma, then once for both chroma planes
    for (int p = 0; p < 3; ++p) {
        const int step = p == 0 ? 1 : 2; // full-size pixels per pixel of this plane
        const cv::Size size(local.width / step, local.height / step);
        const auto enlarge = [&](const cv::Mat& reduced) {
            cv::Mat big;
            cv::resize(reduced, big, size, 0, 0, cv::INTER_LINEAR);
            return big;
        };
        if (p < 2) {
            weightBig = enlarge(weight);
        }
        const cv::Mat plane(size, CV_8UC1, into.data[p], static_cast<size_t>(into.stride[p]));
        enlargedIntoPlane(enlarge(is.rowRange(p * h, (p + 1) * h)),
                          enlarge(was.rowRange(p * h, (p + 1) * h)), weightBig, plane);
    }
}

void bgrIntoI420(const cv::Mat& after, const cv::Mat& before, cv::Mat& i420, cv::Point at,
                 const YuvColour& colour) {
    const int w = after.cols;
    const int h = after.rows;
    if (w == 0 || h == 0) {
        return;
    }
    // The whole region in 4:2:0 first, then only what changed is copied over.
    const MadePlanes made = bgrToPlanes(after, colour);
    const cv::Mat (&planes)[3] = made.plane;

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
