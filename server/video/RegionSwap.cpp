#include "video/RegionSwap.h"

#include "engine/FaceRegions.h"
#include "engine/FaceShape.h"
#include "engine/OutlineWarp.h"

#include <opencv2/imgproc.hpp>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <expected>
#include <optional>
#include <string>
#include <vector>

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

// The small copy the surroundings' movement is worked out on: reduced by a simple ratio, the face
// no less than this many pixels between the eyes. The warp's fade is drawn on that copy's pixels;
// on a coarser one its edge, a fraction of a pixel off there, moves the surroundings visibly less
// faithfully than the photo swap.
constexpr double fieldSpan = 64;

// The copy's reduction: `frame` pixels to `field` pixels, the largest that keeps the face at
// fieldSpan, a whole factor from 2 on and below that a ratio with a denominator up to 4 (faces
// of 80 to 127 px were worked out at full size). Both grids meet on a pixel edge every `field`
// pixels of the copy, so an enlargement from such an edge lands exactly on the frame's pixels.
// Finer ratios above 2 saved nothing measurable and moved the surroundings further from the
// photo swap's (1.8 levels against 1.3 at 3 1/2).
struct FieldRatio {
    int frame = 1;
    int field = 1;
    double value() const { return static_cast<double>(frame) / field; }
};

FieldRatio fieldRatioFor(double eyeSpan) {
    FieldRatio best{std::max(1, static_cast<int>(std::floor(eyeSpan / fieldSpan))), 1};
    if (best.frame >= 2) {
        return best;
    }
    for (int field = 2; field <= 4; ++field) {
        const int frame = static_cast<int>(std::floor(eyeSpan / fieldSpan * field));
        if (frame > field && static_cast<double>(frame) / field > best.value()) {
            best = {frame, field};
        }
    }
    return best;
}

// remap's fixed-point positions: fractions of a pixel in 1/32.
constexpr int fraction = cv::INTER_TAB_SIZE;

// The movement `field` (field pixels, CV_32FC2) enlarged to the pixels of a plane's rectangle
// `at`, `ratio` field pixels to one of the plane's, as remap's fixed-point sampling positions
// (`whole` pixels, and `part` for the fractions in 1/32). Both have their pixels' centres at
// +0.5, as resize has them, and the field starts on a pixel edge of the plane, so the enlargement
// lands exactly; a movement that rounds to nothing reads the pixel's own byte. What is enlarged is
// each field pixel's own place on the plane plus its movement: a place enlarged linearly is the
// place, so the positions come out of resize whole, with no full-size grid added to them. Only the
// rectangles `bands` (in the plane's rectangle) are turned into fixed point.
void positionsFor(const cv::Mat& field, const cv::Rect& at, double ratio,
                  const std::vector<cv::Rect>& bands, cv::Mat& whole, cv::Mat& part) {
    const double scale = 1.0 / ratio;
    const auto placeOf = [&](int fieldPixel, int origin) {
        return origin + (fieldPixel + 0.5) * scale - 0.5;
    };
    cv::Mat places(field.size(), CV_32FC2);
    for (int y = 0; y < field.rows; ++y) {
        const auto* shift = field.ptr<cv::Vec2f>(y);
        auto* place = places.ptr<cv::Vec2f>(y);
        const double row = placeOf(y, at.y);
        for (int x = 0; x < field.cols; ++x) {
            place[x] = {static_cast<float>(placeOf(x, at.x) + shift[x][0] * scale),
                        static_cast<float>(row + shift[x][1] * scale)};
        }
    }
    const cv::Size enlarged(cvRound(field.cols / ratio), cvRound(field.rows / ratio));
    cv::Mat positions;
    cv::resize(places, positions, enlarged, 0, 0, cv::INTER_LINEAR);
    positions = positions(cv::Rect({0, 0}, at.size()));
    // Past the outer field pixels' centres resize holds their value: there the movement is held
    // as it was, but the place goes on with the plane's pixel.
    const double firstCentre = placeOf(0, 0);
    const double lastX = placeOf(field.cols - 1, 0), lastY = placeOf(field.rows - 1, 0);
    for (int y = 0; y < at.height; ++y) {
        auto* row = positions.ptr<cv::Vec2f>(y);
        const double pastY = y < firstCentre ? y - firstCentre : y > lastY ? y - lastY : 0;
        const auto fix = [&](int x, double pastX) {
            row[x][0] += static_cast<float>(pastX);
            row[x][1] += static_cast<float>(pastY);
        };
        int x = 0;
        for (; x < at.width && x < firstCentre; ++x) {
            fix(x, x - firstCentre);
        }
        if (pastY != 0) {
            for (; x < at.width && x <= lastX; ++x) {
                fix(x, 0);
            }
        } else {
            x = std::max(x, static_cast<int>(std::floor(lastX)) + 1);
        }
        for (; x < at.width; ++x) {
            fix(x, x > lastX ? x - lastX : 0);
        }
    }
    whole.create(at.size(), CV_16SC2);
    part.create(at.size(), CV_16UC1);
    for (const cv::Rect& band : bands) {
        cv::Mat wholeBand = whole(band), partBand = part(band);
        cv::convertMaps(positions(band), cv::noArray(), wholeBand, partBand, CV_16SC2);
    }
}

// `plane`'s rectangle `at` resampled at the fixed-point positions (whole pixels, then fractions)
// over the rectangles `bands` of it; all are read from the plane before any is written.
void remapInPlace(cv::Mat plane, const cv::Rect& at, const std::vector<cv::Rect>& bands,
                  const cv::Mat& whole, const cv::Mat& part) {
    cv::Mat warped(at.size(), CV_8UC1);
    for (const cv::Rect& band : bands) {
        cv::Mat into = warped(band);
        cv::remap(plane, into, whole(band), part(band), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    }
    cv::Mat target = plane(at);
    for (const cv::Rect& band : bands) {
        warped(band).copyTo(target(band));
    }
}

// `face` in a copy of `region` scaled by `factor`, its landmarks moved by `offset` there.
engine::Face into(const engine::Face& face, const cv::Rect& region, cv::Point2d factor,
                  double offset = 0) {
    engine::Face local = face;
    for (auto& p : local.landmarks) {
        p = cv::Point2f(static_cast<float>((p.x - region.x) * factor.x + offset),
                        static_cast<float>((p.y - region.y) * factor.y + offset));
    }
    local.box = cv::Rect(cvRound((face.box.x - region.x) * factor.x),
                         cvRound((face.box.y - region.y) * factor.y),
                         cvRound(face.box.width * factor.x), cvRound(face.box.height * factor.y));
    return local;
}

// The surroundings moved to meet the source's outline on the frame's own planes, at full size so
// that they stay sharp. The movement is smooth, so the engine's outline warp is worked out on a
// copy reduced by a simple ratio and enlarged from there, which lands exactly on the frame's
// pixels; only where anything moves (the columns it spans, in bands of rows) is resampled. Keeps
// what it overwrote, so that a swap that fails after it can put the frame back.
class MovedOutline {
public:
    MovedOutline(cv::Mat& i420, const engine::Face& face, const engine::Face& shaped,
                 const cv::Rect& region)
        : planes_(planesOf(i420)) {
        const FieldRatio ratio = fieldRatioFor(engine::FaceRegions::eyeSpan(face));
        const double k = ratio.value();
        // The copy in whole steps of two of its grids' meeting points (the chroma's pixels are
        // two wide), covering the region.
        const int unit = 2 * ratio.field;
        const auto cover = [&](int length) {
            const int field = (length * ratio.field + ratio.frame - 1) / ratio.frame;
            return std::max(unit, (field + unit - 1) / unit * unit);
        };
        const cv::Size fieldSize(cover(region.width), cover(region.height));
        // Pixel centres meet: a frame pixel x is at (x + 0.5) / k - 0.5 in the field.
        const cv::Point2d f(1.0 / k, 1.0 / k);
        const double centred = 0.5 / k - 0.5;
        const engine::OutlineWarp warp(into(face, region, f, centred),
                                       into(shaped, region, f, centred), fieldSize);
        const cv::Rect small = warp.area();
        if (small.empty()) {
            return;
        }
        // How far each field pixel moves, in field pixels, and where it moves by a fraction of
        // a pixel or more, a field pixel to spare for the enlargement, in whole steps of `unit`
        // field pixels. The warp leaves a pixel where it moves less than it counts.
        // Both are filled over the warp's area only, the movement also over the rest of the
        // part that is enlarged once that is known.
        cv::Mat shift(fieldSize, CV_32FC2);
        cv::Mat moving(small.size(), CV_8UC1);
        for (int y = 0; y < small.height; ++y) {
            const float* mx = warp.mapX().ptr<float>(y);
            const float* my = warp.mapY().ptr<float>(y);
            const auto* counts = warp.moved().ptr<std::uint8_t>(y);
            auto* d = shift.ptr<cv::Vec2f>(small.y + y) + small.x;
            auto* m = moving.ptr<std::uint8_t>(y);
            for (int x = 0; x < small.width; ++x) {
                if (counts[x] == 0) {
                    d[x] = {0, 0};
                    m[x] = 0;
                    continue;
                }
                d[x] = {mx[x] - static_cast<float>(small.x + x),
                        my[x] - static_cast<float>(small.y + y)};
                m[x] = std::abs(d[x][0]) + std::abs(d[x][1]) > 0.5 / (k * fraction) ? 255 : 0;
            }
        }
        const cv::Rect reach = cv::boundingRect(moving) + small.tl();
        if (reach.empty()) {
            return;
        }
        const int left = std::max(0, (reach.x - 1) / unit * unit);
        const int top = std::max(0, (reach.y - 1) / unit * unit);
        const cv::Rect field =
            cv::Rect(left, top, (reach.br().x + unit) / unit * unit - left,
                     (reach.br().y + unit) / unit * unit - top) &
            cv::Rect({0, 0}, fieldSize);
        const cv::Rect inner = field & small;
        for (int y = field.y; y < field.br().y; ++y) {
            auto* d = shift.ptr<cv::Vec2f>(y);
            if (y < inner.y || y >= inner.br().y) {
                std::fill(d + field.x, d + field.br().x, cv::Vec2f());
            } else {
                std::fill(d + field.x, d + inner.x, cv::Vec2f());
                std::fill(d + inner.br().x, d + field.br().x, cv::Vec2f());
            }
        }
        const auto toFrame = [&](int fieldPixels) {
            return fieldPixels / ratio.field * ratio.frame;
        };
        area_ = cv::Rect(region.x + toFrame(field.x), region.y + toFrame(field.y),
                         toFrame(field.width), toFrame(field.height)) &
                region;
        if (area_.empty()) {
            return;
        }
        // In bands of rows, only the columns where something moves: the movement is enlarged
        // from the field pixels either side, so a frame pixel can move only within a field pixel
        // of one that does (elsewhere its position rounds to its own place).
        const int bandRows = unit * std::max(1, 16 / ratio.frame);
        std::vector<cv::Rect> bands; // full-size pixels, in `area_`
        for (int top = field.y; top < field.br().y; top += bandRows) {
            const int bottom = std::min(top + bandRows, field.br().y);
            int first = field.br().x, last = -1;
            for (int y = std::max(inner.y, top - 1); y < std::min(inner.br().y, bottom + 1); ++y) {
                const auto* m = moving.ptr<std::uint8_t>(y - small.y) - small.x;
                for (int x = inner.x; x < inner.br().x; ++x) {
                    if (m[x] != 0) {
                        first = std::min(first, x);
                        last = std::max(last, x);
                        break;
                    }
                }
                for (int x = inner.br().x - 1; x > last; --x) {
                    if (m[x] != 0) {
                        last = x;
                        break;
                    }
                }
            }
            if (last < 0) {
                continue;
            }
            const int left = std::max(field.x, std::max(0, first - 1) / unit * unit);
            const int right = std::min(field.br().x, (last + 1 + unit) / unit * unit);
            const cv::Rect band = cv::Rect(region.x + toFrame(left), region.y + toFrame(top),
                                           toFrame(right - left), toFrame(bottom - top)) &
                                  area_;
            if (!band.empty()) {
                bands.push_back(band - area_.tl());
            }
        }
        cv::Mat whole16, part16; // the positions, made for the luma, then for both chroma planes
        std::vector<cv::Rect> planeBands;
        for (int p = 0; p < 3; ++p) {
            const int step = p == 0 ? 1 : 2; // full-size pixels per pixel of this plane
            const cv::Rect at(area_.x / step, area_.y / step, area_.width / step,
                              area_.height / step);
            saved_[p] = planes_.plane[p](at).clone();
            if (p < 2) { // the second chroma plane moves as the first
                planeBands.clear();
                for (const cv::Rect& b : bands) {
                    planeBands.emplace_back(b.x / step, b.y / step, b.width / step,
                                            b.height / step);
                }
                positionsFor(shift(field), at, step / k, planeBands, whole16, part16);
            }
            remapInPlace(planes_.plane[p], at, planeBands, whole16, part16);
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

// The part of `region` the engine's swap of `face` reads and writes on a copy reduced by
// `reduction` (the face's warp points with the engine's margin, a few reduced pixels to spare for
// the scaler's taps at the edge), aligned to the reduction's pattern: only this is converted.
cv::Rect engineArea(const engine::Face& face, const cv::Rect& region, cv::Size picture,
                    Reduction reduction) {
    const cv::Rect points = cv::boundingRect(engine::FaceRegions::warpPoints(face));
    const double scale = reduction.value();
    const double span = engine::FaceRegions::eyeSpan(face) * scale;
    const int spare = cvCeil((std::max(3.0, std::round(span * 0.08)) + 4) / scale) + 1;
    const cv::Rect wanted = points + cv::Size(2 * spare, 2 * spare) - cv::Point(spare, spare);
    return alignedRegion(wanted & cv::Rect({0, 0}, picture), picture, reduction) & region;
}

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
                               const engine::Face& face, const cv::Rect& wholeRegion,
                               Reduction reduction, const engine::SwapOptions& options,
                               engine::ColourState* colour, std::optional<bool>& targetGlasses,
                               const YuvColour& yuv, RegionSwapCosts* costs) {
    const cv::Size size = i420Size(i420);
    const auto reducedSize = [&](const cv::Rect& r) {
        return cv::Size(std::max(2, cvRound(r.width * reduction.value())),
                        std::max(2, cvRound(r.height * reduction.value())));
    };
    const bool fullSize = reducedSize(wholeRegion) == wholeRegion.size();
    const auto factorOf = [&](const cv::Rect& r) {
        const cv::Size s = reducedSize(r);
        return cv::Point2d(static_cast<double>(s.width) / r.width,
                           static_cast<double>(s.height) / r.height);
    };

    // On a reduced copy the face gets its new outline here, the surroundings moved at full size
    // so that they keep their detail; the engine then swaps the face alone, and only the part of
    // the region it works on is converted.
    // Whether the target wears glasses is decided on its own face, before it is moved.
    engine::Face target = face;
    cv::Rect region = wholeRegion;
    std::optional<MovedOutline> moved;
    if (!fullSize) {
        if (!targetGlasses) {
            const auto converting = threadCpuNs();
            const cv::Rect own = engineArea(face, wholeRegion, size, reduction);
            const cv::Mat picture = i420ToBgr(i420, own, yuv, reducedSize(own));
            costs->convertNs += threadCpuNs() - converting;
            targetGlasses = engine::wearsGlasses(picture, into(face, own, factorOf(own)));
        }
        target = engine::FaceShape::destination(source.face, face);
        const auto moving = threadCpuNs();
        moved.emplace(i420, face, target, wholeRegion);
        costs->outlineNs += threadCpuNs() - moving;
        region = engineArea(target, wholeRegion, size, reduction);
    }
    const cv::Size reduced = fullSize ? region.size() : reducedSize(region);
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
        const engine::Face local = into(target, region, factorOf(region));
        changed = fullSize ? engine::swapFace(source, after, local, options, colour)
                           : engine::swapShapedFace(source, after, local, *targetGlasses,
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
