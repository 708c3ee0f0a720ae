#include "video/RegionSwap.h"

#include "engine/FaceShape.h"
#include "engine/OutlineWarp.h"

#include <opencv2/imgproc.hpp>

#include <time.h>

#include <exception>
#include <expected>
#include <optional>
#include <string>

namespace pellora::video {

long long threadCpuNs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

namespace {

// The three planes of a 4:2:0 frame, sharing its data.
struct PlaneViews {
    cv::Mat plane[3];
};

PlaneViews planesOf(cv::Mat& i420) {
    const cv::Size size = i420Size(i420);
    const cv::Size half(size.width / 2, size.height / 2);
    std::uint8_t* y = i420.ptr<std::uint8_t>(0);
    std::uint8_t* u = y + static_cast<size_t>(size.area());
    std::uint8_t* v = u + static_cast<size_t>(half.area());
    return {{cv::Mat(size, CV_8UC1, y), cv::Mat(half, CV_8UC1, u), cv::Mat(half, CV_8UC1, v)}};
}

engine::Face into(const engine::Face& face, const cv::Rect& region, cv::Point2d factor) {
    engine::Face local = face;
    for (auto& p : local.landmarks) {
        p = cv::Point2f(static_cast<float>((p.x - region.x) * factor.x),
                        static_cast<float>((p.y - region.y) * factor.y));
    }
    local.box = cv::Rect(cvRound((face.box.x - region.x) * factor.x),
                         cvRound((face.box.y - region.y) * factor.y),
                         cvRound(face.box.width * factor.x), cvRound(face.box.height * factor.y));
    return local;
}

// The surroundings moved to meet the source's outline on the frame's own planes, at full size so
// that they stay sharp, by the engine's outline warp worked out on the reduced copy (the movement
// is smooth: its map enlarges without loss). Keeps what it overwrote, so that a swap that fails
// after it can put the frame back.
class MovedOutline {
public:
    MovedOutline(cv::Mat& i420, const engine::Face& face, const engine::Face& shaped,
                 const cv::Rect& region, cv::Size reduced)
        : planes_(planesOf(i420)) {
        const cv::Point2d f(static_cast<double>(reduced.width) / region.width,
                            static_cast<double>(reduced.height) / region.height);
        const engine::OutlineWarp warp(into(face, region, f), into(shaped, region, f), reduced);
        const cv::Rect small = warp.area();
        if (small.empty()) {
            return;
        }
        // How far each pixel of the warp's area moves, in reduced pixels: the warp applied to
        // the pixels' own positions, less those.
        cv::Mat position(reduced, CV_32FC2);
        for (int y = 0; y < reduced.height; ++y) {
            auto* row = position.ptr<cv::Vec2f>(y);
            for (int x = 0; x < reduced.width; ++x) {
                row[x] = {static_cast<float>(x), static_cast<float>(y)};
            }
        }
        const cv::Mat shift = warp.apply(position) - position(small);
        const int left = cvFloor(small.x / f.x);
        const int top = cvFloor(small.y / f.y);
        area_ = evenRegion({region.x + left, region.y + top,
                            cvCeil(small.br().x / f.x) - left, cvCeil(small.br().y / f.y) - top},
                           i420Size(i420));
        if (area_.empty()) {
            return;
        }
        for (int p = 0; p < 3; ++p) {
            const int step = p == 0 ? 1 : 2; // full-size pixels per pixel of this plane
            const cv::Rect at(area_.x / step, area_.y / step, area_.width / step,
                              area_.height / step);
            saved_[p] = planes_.plane[p](at).clone();
            // The movement is smooth: enlarged, it is the full-size one (a fraction of a pixel
            // off where the even edges differ, which moves nothing visibly).
            cv::Mat map;
            cv::resize(shift, map, at.size(), 0, 0, cv::INTER_LINEAR);
            const cv::Vec2f toPlane(static_cast<float>(1.0 / (f.x * step)),
                                    static_cast<float>(1.0 / (f.y * step)));
            cv::Mat moved(at.size(), CV_8UC1);
            for (int y = 0; y < at.height; ++y) {
                auto* m = map.ptr<cv::Vec2f>(y);
                auto* flag = moved.ptr<std::uint8_t>(y);
                for (int x = 0; x < at.width; ++x) {
                    const float dx = m[x][0] * toPlane[0];
                    const float dy = m[x][1] * toPlane[1];
                    flag[x] = std::abs(dx) + std::abs(dy) > 0.02f ? 255 : 0;
                    m[x] = {static_cast<float>(at.x + x) + dx, static_cast<float>(at.y + y) + dy};
                }
            }
            cv::Mat warped;
            cv::remap(planes_.plane[p], warped, map, cv::noArray(), cv::INTER_LINEAR,
                      cv::BORDER_REPLICATE);
            warped.copyTo(planes_.plane[p](at), moved);
        }
    }

    void undo() {
        for (int p = 0; p < 3 && !area_.empty(); ++p) {
            const int step = p == 0 ? 1 : 2;
            saved_[p].copyTo(planes_.plane[p](cv::Rect(area_.x / step, area_.y / step,
                                                       area_.width / step, area_.height / step)));
        }
    }

private:
    PlaneViews planes_;
    cv::Rect area_;
    cv::Mat saved_[3];
};

} // namespace

Reduction reductionFor(double fraction) {
    static constexpr Reduction steps[] = {{1, 1}, {4, 5}, {2, 3}, {3, 5}, {1, 2},
                                          {2, 5}, {1, 3}, {1, 4}, {1, 5}};
    Reduction chosen = steps[0];
    for (const Reduction& step : steps) {
        if (step.value() >= fraction) {
            chosen = step;
        }
    }
    return chosen;
}

cv::Rect alignedRegion(const cv::Rect& region, cv::Size picture, Reduction reduction) {
    const int step = 2 * reduction.den;
    const int left = std::max(0, region.x) / step * step;
    const int top = std::max(0, region.y) / step * step;
    const int right = std::min(picture.width, (region.br().x + step - 1) / step * step);
    const int bottom = std::min(picture.height, (region.br().y + step - 1) / step * step);
    return evenRegion({left, top, right - left, bottom - top}, picture);
}

RegionSwapOutcome swapInRegion(const engine::SourceFace& source, cv::Mat& i420,
                               const engine::Face& face, const cv::Rect& region, Reduction reduction,
                               const engine::SwapOptions& options, engine::ColourState* colour,
                               const YuvColour& yuv, RegionSwapCosts* costs) {
    const cv::Size size = i420Size(i420);
    const cv::Size reduced(std::max(2, cvRound(region.width * reduction.value())),
                           std::max(2, cvRound(region.height * reduction.value())));
    const bool fullSize = reduced == region.size();
    const cv::Point2d factor(static_cast<double>(reduced.width) / region.width,
                             static_cast<double>(reduced.height) / region.height);

    // On a reduced copy the face gets its new outline here, the surroundings moved at full size
    // so that they keep their detail; the engine then swaps the face alone.
    // Whether the target wears glasses is decided on its own face, before it is moved.
    engine::Face target = face;
    std::optional<MovedOutline> moved;
    bool targetGlasses = false;
    if (!fullSize) {
        const auto converting = threadCpuNs();
        targetGlasses =
            engine::wearsGlasses(i420ToBgr(i420, region, yuv, reduced), into(face, region, factor));
        costs->convertNs += threadCpuNs() - converting;
        target = engine::FaceShape::destination(source.face, face);
        const auto moving = threadCpuNs();
        moved.emplace(i420, face, target, region, reduced);
        costs->outlineNs += threadCpuNs() - moving;
    }
    const auto failed = [&](RegionSwapOutcome outcome) {
        if (moved) {
            moved->undo();
        }
        return outcome;
    };

    auto converting = threadCpuNs();
    const cv::Mat before = i420ToBgr(i420, region, yuv, reduced);
    cv::Mat after = before.clone();
    costs->convertNs += threadCpuNs() - converting;
    std::expected<cv::Rect, std::string> changed;
    try {
        const engine::Face local = into(target, region, factor);
        changed = fullSize ? engine::swapFace(source, after, local, options, colour)
                           : engine::swapShapedFace(source, after, local, targetGlasses,
                                                   options, colour);
    } catch (const std::exception&) {
        return failed(RegionSwapOutcome::failed);
    }
    if (!changed) {
        return failed(RegionSwapOutcome::failed);
    }
    // A rectangle cut off by the region (not by the picture) wanted more.
    const bool cut = (changed->x == 0 && region.x > 0) || (changed->y == 0 && region.y > 0) ||
                     (changed->br().x == reduced.width && region.br().x < size.width) ||
                     (changed->br().y == reduced.height && region.br().y < size.height);
    if (cut) {
        return failed(RegionSwapOutcome::cut);
    }
    converting = threadCpuNs();
    if (fullSize) {
        // Only the swap's rectangle can differ: it alone goes back.
        const cv::Rect back = evenRegion(*changed, region.size());
        bgrIntoI420(after(back), before(back), i420, region.tl() + back.tl(), yuv);
    } else {
        enlargeIntoI420(before, after, *changed, i420, region, reduction, yuv);
    }
    costs->convertNs += threadCpuNs() - converting;
    return RegionSwapOutcome::done;
}

} // namespace pellora::video
