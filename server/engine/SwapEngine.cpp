#include "engine/SwapEngine.h"

#include "engine/ColourMatch.h"
#include "engine/FaceFinishing.h"
#include "engine/FaceRegions.h"
#include "engine/FaceShape.h"
#include "engine/FaceTexture.h"
#include "engine/GlassesFrames.h"
#include "engine/OutlineWarp.h"
#include "engine/PiecewiseWarp.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>

namespace pellora::engine {

namespace {

// How far a video's colour transfer follows each new frame's estimate.
constexpr double colourFollow = 0.2;

class Stopwatch {
public:
    double lap() {
        const auto now = std::chrono::steady_clock::now();
        const double ms = std::chrono::duration<double, std::milli>(now - last_).count();
        last_ = now;
        return ms;
    }

private:
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

bool finite(const Face& face) {
    return std::ranges::all_of(face.landmarks, [](const cv::Point2f& p) {
        return std::isfinite(p.x) && std::isfinite(p.y);
    });
}

cv::Rect boundsOf(const std::vector<cv::Point2f>& points) {
    float left = points.front().x, top = points.front().y, right = left, bottom = top;
    for (const cv::Point2f& p : points) {
        left = std::min(left, p.x);
        top = std::min(top, p.y);
        right = std::max(right, p.x);
        bottom = std::max(bottom, p.y);
    }
    const int x = static_cast<int>(std::floor(left));
    const int y = static_cast<int>(std::floor(top));
    return {x, y, static_cast<int>(std::ceil(right)) - x + 1,
            static_cast<int>(std::ceil(bottom)) - y + 1};
}

cv::Mat eroded(const cv::Mat& mask, int radius) {
    if (radius <= 0) {
        return mask.clone();
    }
    cv::Mat out;
    cv::erode(
        mask, out,
        cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * radius + 1, 2 * radius + 1)));
    return out;
}

// Each pixel's distance to the edge of `mask` (0 outside it) over the mask's rectangle with a
// pixel to spare, `box`: the zeros around it are the nearest ones anyway.
cv::Mat depthIn(const cv::Mat& mask, cv::Rect& box) {
    box = cv::boundingRect(mask);
    box = (box + cv::Size(2, 2) - cv::Point(1, 1)) & cv::Rect(0, 0, mask.cols, mask.rows);
    cv::Mat depth;
    cv::distanceTransform(mask(box), depth, cv::DIST_L2, cv::DIST_MASK_5);
    return depth;
}

// A soft 0..1 alpha from the distance to the mask's edge: 0 until `start` pixels inside, rising
// smoothly to 1 over `width` pixels more. One distance map serves every ramp and every inset,
// where erosions and blurs of this width would each cost more than the warp.
cv::Mat ramp(const cv::Mat& distance, float start, float width) {
    cv::Mat alpha(distance.size(), CV_32F);
    for (int y = 0; y < distance.rows; ++y) {
        const float* d = distance.ptr<float>(y);
        float* a = alpha.ptr<float>(y);
        for (int x = 0; x < distance.cols; ++x) {
            const float t = std::clamp((d[x] - start) / width, 0.0f, 1.0f);
            a[x] = t * t * (3.0f - 2.0f * t);
        }
    }
    return alpha;
}

// The sums of `picture`'s pixels inside `mask` and of the mask itself (0..1) over blocks of
// `side` x `side` pixels, the last row and column of blocks cut short by the picture's edge, each
// divided by the full block's area: a 4-channel float picture `side` times smaller. A block
// across the mask's edge thus holds only the face's pixels, never the hair or background beside
// them.
cv::Mat maskedBlockSums(const cv::Mat& picture, const cv::Mat& mask, int side) {
    const cv::Size blocks((picture.cols + side - 1) / side, (picture.rows + side - 1) / side);
    cv::Mat sums = cv::Mat::zeros(blocks, CV_32FC4);
    for (int y = 0; y < picture.rows; ++y) {
        const auto* p = picture.ptr<cv::Vec3b>(y);
        const uchar* m = mask.ptr<uchar>(y);
        auto* out = sums.ptr<cv::Vec4f>(y / side);
        for (int bx = 0, x = 0; bx < blocks.width; ++bx) {
            int b = 0, g = 0, r = 0, n = 0;
            for (const int stop = std::min(x + side, picture.cols); x < stop; ++x) {
                if (m[x] != 0) {
                    b += p[x][0];
                    g += p[x][1];
                    r += p[x][2];
                    ++n;
                }
            }
            out[bx] += cv::Vec4f(static_cast<float>(b), static_cast<float>(g),
                                 static_cast<float>(r), static_cast<float>(n));
        }
    }
    sums *= 1.0 / (side * side);
    return sums;
}

// Adds to the face the difference of low-frequency colour (blurred by `sigma`) between the target
// and the face over the mask, times `share` (CV_32FC1, 0..1) when given; all four of the same
// size, the mask's rectangle. Worked out on sums over blocks about half the blur wide: at these
// blur radii the full size adds nothing but time.
void evenOutLight(cv::Mat& face, const cv::Mat& original, const cv::Mat& mask, double sigma,
                  const cv::Mat& share = {}) {
    const int side = std::max(1, static_cast<int>(sigma / 2.0));
    // Each picture's low-pass over the mask only (normalised convolution: nothing outside the
    // mask, nor past the rectangle's edge, counts), both side by side in one eight-channel blur.
    cv::Mat both;
    cv::merge(std::vector{maskedBlockSums(original, mask, side), maskedBlockSums(face, mask, side)},
              both);
    cv::GaussianBlur(both, both, cv::Size(), sigma / side, 0, cv::BORDER_CONSTANT);
    cv::Mat difference(both.size(), CV_32FC3);
    for (int y = 0; y < both.rows; ++y) {
        const auto* low = both.ptr<cv::Vec<float, 8>>(y);
        auto* d = difference.ptr<cv::Vec3f>(y);
        for (int x = 0; x < both.cols; ++x) {
            const float fromOriginal = 1.0f / std::max(low[x][3], 1e-3f);
            const float fromFace = 1.0f / std::max(low[x][7], 1e-3f);
            for (int c = 0; c < 3; ++c) {
                d[x][c] = low[x][c] * fromOriginal - low[x][c + 4] * fromFace;
            }
        }
    }
    // Each block's value sits at its centre, where a resize by a whole factor puts it.
    cv::Mat full;
    cv::resize(difference, full, difference.size() * side, 0, 0, cv::INTER_LINEAR);
    // Added in one pass over the face's bytes; outside the mask they stay as they are.
    for (int y = 0; y < face.rows; ++y) {
        auto* pixel = face.ptr<cv::Vec3b>(y);
        const auto* step = full.ptr<cv::Vec3f>(y);
        const uchar* in = mask.ptr<uchar>(y);
        const float* part = share.empty() ? nullptr : share.ptr<float>(y);
        for (int x = 0; x < face.cols; ++x) {
            if (in[x] == 0) {
                continue;
            }
            const cv::Vec3f added = part != nullptr ? step[x] * part[x] : step[x];
            for (int c = 0; c < 3; ++c) {
                pixel[x][c] = cv::saturate_cast<uchar>(static_cast<float>(pixel[x][c]) + added[c]);
            }
        }
    }
}

// The source's own hair reaching into the forehead (a fringe): pixels darker than its skin by
// more than the skin's own spread, above the brows and inside the mask, joined to dark pixels
// outside it (the hair it hangs from). The brows are cut out first, so that a fringe down to them
// does not take them along. 255 where the hair is.
cv::Mat fringeOf(const cv::Mat& faceLab, const cv::Mat& mask, const cv::Mat& skin,
                 const Face& face, float span) {
    cv::Mat lightness;
    cv::extractChannel(faceLab, lightness, 0);
    cv::Scalar mean, spread;
    cv::meanStdDev(lightness, mean, spread, skin);
    const double cut = mean[0] - std::max(8.0, 1.2 * spread[0]);
    cv::Mat dark = lightness < cut;
    dark.setTo(0, FaceRegions::browMask(mask.size(), face, {0, 0}));
    dark &= FaceRegions::aboveBrows(mask.size(), face, {0, 0}, span * 0.05f);
    cv::Mat labels;
    const int count = cv::connectedComponents(dark, labels, 8, CV_32S);
    std::vector<uchar> hanging(count, 0);
    for (int y = 0; y < dark.rows; ++y) {
        const int* label = labels.ptr<int>(y);
        const uchar* in = mask.ptr<uchar>(y);
        for (int x = 0; x < dark.cols; ++x) {
            if (label[x] != 0 && in[x] == 0) {
                hanging[label[x]] = 1;
            }
        }
    }
    cv::Mat hair = cv::Mat::zeros(mask.size(), CV_8UC1);
    for (int y = 0; y < dark.rows; ++y) {
        const int* label = labels.ptr<int>(y);
        const uchar* in = mask.ptr<uchar>(y);
        uchar* out = hair.ptr<uchar>(y);
        for (int x = 0; x < dark.cols; ++x) {
            out[x] = label[x] != 0 && hanging[label[x]] != 0 && in[x] != 0 ? 255 : 0;
        }
    }
    return hair;
}

} // namespace

SourceFace prepareSource(const cv::Mat& sourceBgr, const Face& face) {
    SourceFace prepared;
    if (sourceBgr.empty() || !finite(face)) {
        return prepared;
    }
    cv::Mat bgr = sourceBgr;
    if (sourceBgr.type() == CV_8UC1) {
        cv::cvtColor(sourceBgr, bgr, cv::COLOR_GRAY2BGR);
    } else if (sourceBgr.type() == CV_8UC4) {
        cv::cvtColor(sourceBgr, bgr, cv::COLOR_BGRA2BGR);
    } else if (sourceBgr.type() != CV_8UC3) {
        return prepared;
    }
    // Keep the warp's outer ring and a margin; the rest of the source is never looked at.
    const cv::Rect extent = boundsOf(FaceRegions::warpPoints(face));
    const int margin = std::max(4, static_cast<int>(FaceRegions::eyeSpan(face) * 0.25f));
    const cv::Rect crop = (extent + cv::Size(2 * margin, 2 * margin) - cv::Point(margin, margin)) &
                          cv::Rect(0, 0, bgr.cols, bgr.rows);
    if (crop.empty()) {
        return prepared;
    }
    prepared.face.box = (face.box - crop.tl()) & cv::Rect(0, 0, crop.width, crop.height);
    const cv::Point2f offset(static_cast<float>(crop.x), static_cast<float>(crop.y));
    for (std::size_t i = 0; i < face.landmarks.size(); ++i) {
        prepared.face.landmarks[i] = face.landmarks[i] - offset;
    }
    // The source's own glasses are not part of the person: their frames are filled from the skin
    // around them here, once, so that no ghost of them comes along into any frame.
    const cv::Mat unframed = GlassesFrames::removed(bgr(crop), prepared.face, {0, 0});
    cv::cvtColor(unframed, prepared.lab, cv::COLOR_BGR2Lab);
    // A fringe is found once here, on the source's own picture, and warped with the face on each
    // swap instead of looked for again on every warped copy.
    const cv::Size size = prepared.lab.size();
    const float span = FaceRegions::eyeSpan(prepared.face);
    const cv::Mat mask = eroded(FaceRegions::faceMask(size, prepared.face, {0, 0}), 1);
    cv::Rect box;
    const cv::Mat depth = depthIn(mask, box);
    cv::Mat skin = cv::Mat::zeros(size, CV_8UC1);
    skin(box).setTo(255, depth > span * 0.08f);
    if (cv::countNonZero(skin) < 16) {
        skin = mask;
    }
    if (cv::countNonZero(mask) > 0) {
        cv::Mat fringe = fringeOf(prepared.lab, mask, skin, prepared.face, span);
        if (cv::countNonZero(fringe) > 0) {
            prepared.fringe = std::move(fringe);
        }
    }
    return prepared;
}

namespace {

// The swap proper, onto a target whose face already has the source's outline (`targetFace`);
// `targetGlasses` says whether the target's own face wears glasses.
std::expected<cv::Rect, std::string> swapInPlace(const SourceFace& source, cv::Mat& target,
                                                 const Face& targetFace, bool targetGlasses,
                                                 const SwapOptions& options, ColourState* colour,
                                                 Stopwatch& clock, SwapTimings& spent) {

    const float span = FaceRegions::eyeSpan(targetFace);
    const std::vector<cv::Point2f> targetPoints = FaceRegions::warpPoints(targetFace);
    const int margin = std::max(3, cvRound(span * 0.08f));
    const cv::Rect picture(0, 0, target.cols, target.rows);
    const cv::Rect roi =
        (boundsOf(targetPoints) + cv::Size(2 * margin, 2 * margin) - cv::Point(margin, margin)) &
        picture;
    if (roi.width < 8 || roi.height < 8) {
        return std::unexpected(std::string("The target face is outside the picture"));
    }

    // Warp: the source shrinks first when it is much larger, so that the warp does not alias.
    // Its Lab copy is warped, with its fringe when it has one.
    cv::Mat sourceLab = source.lab, sourceFringe = source.fringe;
    std::vector<cv::Point2f> sourcePoints = FaceRegions::warpPoints(source.face);
    const double ratio = span / FaceRegions::eyeSpan(source.face);
    if (ratio < 0.75) {
        for (cv::Mat* picture : {&sourceLab, &sourceFringe}) {
            if (!picture->empty()) {
                cv::Mat smaller;
                cv::resize(*picture, smaller, cv::Size(), ratio, ratio, cv::INTER_AREA);
                *picture = smaller;
            }
        }
        for (cv::Point2f& p : sourcePoints) {
            p *= static_cast<float>(ratio);
        }
    }
    // The face's outline first: its rectangle (a pixel to spare) bounds the warp and every step
    // over the new face's pixels below, none of which reads the new face outside it.
    const cv::Rect local(0, 0, roi.width, roi.height);
    const cv::Mat outline = FaceRegions::faceMask(roi.size(), targetFace, roi.tl());
    const cv::Rect region =
        (cv::boundingRect(outline) + cv::Size(2, 2) - cv::Point(1, 1)) & local;
    if (region.empty()) {
        return std::unexpected(std::string("The target face is too small"));
    }
    std::vector<cv::Point2f> localPoints = targetPoints;
    const cv::Point2f origin(static_cast<float>(roi.x + region.x),
                             static_cast<float>(roi.y + region.y));
    for (cv::Point2f& p : localPoints) {
        p -= origin;
    }
    const PiecewiseWarp warp(sourcePoints, localPoints, region.size());
    cv::Mat faceLab = warp.apply(sourceLab, ratio > 1.25);
    const cv::Mat original = target(roi);
    // Only the hull's rasterised rim comes off: the hand-over below already starts well inside
    // the outline (off the jaw line, where a seam is easiest to see), and the source's cheek
    // contour up to it is part of who the person is.
    cv::Mat mask = cv::Mat::zeros(roi.size(), CV_8UC1);
    {
        cv::Mat part = mask(region);
        eroded(outline(region) & warp.covered(), 1).copyTo(part);
    }
    if (cv::countNonZero(mask(region)) == 0) {
        return std::unexpected(std::string("The target face is too small"));
    }
    spent.warp = clock.lap();

    // Glasses: the source's frames were filled in when it was prepared; frames the target wears
    // stay where they are, over the new face.
    const cv::Mat targetFrames =
        targetGlasses ? GlassesFrames::find(original, targetFace, roi.tl()) : cv::Mat();

    // Colour: measured on the inner skin, away from hair and background at the outline. From
    // here on the work is over the mask's rectangle `box`.
    cv::Rect box;
    const cv::Mat inside = depthIn(mask, box); // for every inset and soft edge below
    cv::Mat skin = inside > span * 0.08f;
    if (!targetFrames.empty()) {
        skin.setTo(0, targetFrames(box) > 0.05f);
    }
    if (cv::countNonZero(skin) < 16) {
        skin = mask(box); // a tiny face has no inner skin to spare
    }
    // The target's colours are read over the skin only: the rest of it is never converted.
    const cv::Rect measured = cv::boundingRect(skin);
    cv::Mat originalLab;
    cv::cvtColor(original(measured + box.tl()), originalLab, cv::COLOR_BGR2Lab);
    ColourMatch match = ColourMatch::estimate(faceLab(measured + box.tl() - region.tl()),
                                              originalLab, skin(measured));
    if (colour != nullptr) {
        if (colour->valid) {
            match = ColourMatch{colour->scale, colour->meanShift}.followed(match, colourFollow);
        }
        *colour = ColourState{true, match.shift, match.scale};
    }
    cv::Mat fringe;
    if (!sourceFringe.empty()) {
        fringe = cv::Mat::zeros(roi.size(), CV_8UC1);
        cv::Mat part = fringe(region);
        cv::bitwise_and(warp.apply(sourceFringe) > 127, mask(region), part);
    }
    match.apply(faceLab);
    // The new face in the region's picture; outside the warped rectangle nothing reads it.
    cv::Mat face(roi.size(), CV_8UC3);
    {
        cv::Mat part = face(region);
        cv::cvtColor(faceLab, part, cv::COLOR_Lab2BGR);
    }
    spent.colour = clock.lap();

    // Blend: the local colour left over after the global transfer (uneven light across the face)
    // is evened out at low frequency, the target's own fine detail fills in where the source has
    // less (a small source face blown up), and the face goes in band by band.
    {
        cv::Mat within = face(box);
        evenOutLight(within, original(box), mask(box), std::max(3.0f, span * 0.45f));
        // Near the outline the light must meet the target's closely, whatever the two faces' own
        // shading there: a finer evening-out over a band along the edge, none deeper in.
        const cv::Mat edge = 1.0f - ramp(inside, span * 0.15f, span * 0.25f);
        evenOutLight(within, original(box), mask(box), std::max(2.0f, span * 0.12f), edge);
    }
    // What a k x k blur over the mask's rectangle reads around it.
    const auto reachOf = [&](int k) {
        const int r = k / 2;
        return (box + cv::Size(2 * r, 2 * r) - cv::Point(r, r)) & local;
    };
    // `drawn` (0 or 255 over reachOf(k)) as `scale * value + shift`, blurred by a k x k Gaussian,
    // over the mask's rectangle: the same as blurring the whole region's, at its cost.
    const auto blurredOverBox = [&](const cv::Mat& drawn, int k, double scale, double shift) {
        cv::Mat values;
        drawn.convertTo(values, CV_32F, scale, shift);
        cv::Mat out;
        cv::GaussianBlur(values(box - reachOf(k).tl()), out, cv::Size(k, k), 0);
        return out;
    };
    const int levels = FaceTexture::levelsFor(span);
    // The broad bands reach about 2^levels pixels past the alpha, so it starts inside the mask's
    // edge: a quarter that far, both from the outline, since the band left to the target there is
    // the new face's own cheek edge and jaw contour, and from the open mouth, put back exactly
    // below, since the band around it is the new face's lips (a wider one kept the target's lips
    // and moustache).
    const cv::Mat mouth = FaceRegions::innerMouthMask(roi.size(), targetFace, roi.tl());
    const float handOver = static_cast<float>(1 << (levels - 1));
    const float soft = std::max(2.0f, span * 0.05f);
    cv::Mat alpha = cv::Mat::zeros(roi.size(), CV_32F);
    cv::Mat alphaInside = alpha(box);
    ramp(inside, handOver * 0.25f, soft).copyTo(alphaInside);
    // The target's brows were moved to where the new ones go, but a thick brow reaches above its
    // landmarks into the band the hand-over leaves to the target: the new face covers it,
    // fading out over the last fifth of an eye span to the outline.
    {
        const int k = 2 * std::max(1, cvRound(span * 0.03f)) + 1;
        const cv::Mat brows = blurredOverBox(
            FaceRegions::thickBrowMask(roi.size(), targetFace, roi.tl())(reachOf(k)), k,
            1.0 / 255.0, 0.0);
        cv::max(alphaInside, brows.mul(ramp(inside, 0.0f, span * 0.2f)), alphaInside);
    }
    // The source's fringe stays behind: the target's forehead shows where it hung.
    if (!fringe.empty() && cv::countNonZero(fringe) > 0) {
        cv::Mat hair;
        const int grow = std::max(1, cvRound(span * 0.02f));
        cv::dilate(fringe, hair,
                   cv::getStructuringElement(cv::MORPH_ELLIPSE,
                                             cv::Size(2 * grow + 1, 2 * grow + 1)));
        const int k = 2 * std::max(1, cvRound(span * 0.03f)) + 1;
        cv::multiply(alphaInside, 1.0f - blurredOverBox(hair(reachOf(k)), k, 1.0 / 255.0, 0.0),
                     alphaInside);
    }
    // Around the mouth only as far as its own ramp reaches: a second map of the whole region
    // would cost more than the rest of the blend's masks.
    if (const cv::Rect lips = cv::boundingRect(mouth); !lips.empty()) {
        const int reach = static_cast<int>(std::ceil(handOver * 0.25f + soft)) + 1;
        const cv::Rect around =
            (lips + cv::Size(2 * reach, 2 * reach) - cv::Point(reach, reach)) & local;
        cv::Mat fromMouth;
        cv::distanceTransform(~mouth(around), fromMouth, cv::DIST_L2, cv::DIST_MASK_5);
        cv::Mat part = alpha(around);
        cv::min(part, ramp(fromMouth, handOver * 0.25f, soft), part);
    }
    // The target's detail, where it may go: over the mask's rectangle (0 outside the mask).
    {
        const int k = 2 * std::max(1, cvRound(span * 0.04f)) + 1;
        const cv::Rect reach = reachOf(k);
        const cv::Point corner = roi.tl() + reach.tl();
        const cv::Mat features = FaceRegions::featureMask(reach.size(), targetFace, corner) |
                                 FaceRegions::browMask(reach.size(), targetFace, corner);
        cv::Mat weight = blurredOverBox(features, k, -1.0 / 255.0, 1.0)
                             .mul(ramp(inside, 0.0f, std::max(2.0f, span * 0.08f)));
        if (!targetFrames.empty()) {
            weight = weight.mul(1.0f - targetFrames(box));
        }
        cv::Mat within = face(box);
        FaceTexture::carryDetail(within, original(box), weight, span);
    }
    cv::Mat result = original.clone();
    FaceTexture::blend(result, face, alpha, levels);
    // The broad bands reach into the mouth too: an open mouth keeps its own teeth exactly.
    original.copyTo(result, mouth);
    spent.blend = clock.lap();

    if (options.realistic) {
        // The target's light, not its eyes and mouth: those are who the person is. Its
        // expression already comes with the face's new shape.
        FaceFinishing::relight(result, original, alpha, span);
    }
    if (options.enhancement) {
        FaceFinishing::enhance(result, alpha, span);
    }
    // The target's frames go back over the new face, only where their lines are: the eyes behind
    // them are the source's.
    if (const cv::Mat rims = GlassesFrames::lines(original, targetFace, targetFrames);
        !rims.empty()) {
        // Softened by a pixel, over the lines' rectangle and that pixel around it only.
        const cv::Rect at = (cv::boundingRect(rims) + cv::Size(2, 2) - cv::Point(1, 1)) & local;
        const cv::Rect read = (at + cv::Size(2, 2) - cv::Point(1, 1)) & local;
        if (!at.empty()) {
            cv::Mat values, weight;
            rims(read).convertTo(values, CV_32F, 1.0 / 255.0);
            cv::GaussianBlur(values(at - read.tl()), weight, cv::Size(3, 3), 0);
            cv::Mat part = result(at);
            FaceFinishing::mix(part, original(at), weight);
        }
    }
    result.copyTo(target(roi));
    spent.finishing = clock.lap();
    return roi;
}

// What makes a swap impossible before it starts, if anything.
std::optional<std::string> invalid(const SourceFace& source, const cv::Mat& target,
                                   const Face& targetFace) {
    if (source.lab.empty() || source.lab.type() != CV_8UC3 || !finite(source.face)) {
        return std::string("The source face is missing");
    }
    if (target.empty() || target.type() != CV_8UC3) {
        return std::string("The target picture is not an 8-bit colour picture");
    }
    if (!finite(targetFace)) {
        return std::string("The target face is invalid");
    }
    return std::nullopt;
}

} // namespace

bool wearsGlasses(const cv::Mat& picture, const Face& face) {
    const cv::Rect own =
        boundsOf(FaceRegions::warpPoints(face)) & cv::Rect(0, 0, picture.cols, picture.rows);
    return !own.empty() && !GlassesFrames::find(picture(own), face, own.tl()).empty();
}

std::expected<cv::Rect, std::string> swapShapedFace(const SourceFace& source, cv::Mat& target,
                                                    const Face& shapedFace, bool targetGlasses,
                                                    const SwapOptions& options,
                                                    ColourState* colour) {
    if (auto wrong = invalid(source, target, shapedFace)) {
        return std::unexpected(*wrong);
    }
    Stopwatch clock;
    SwapTimings spent;
    return swapInPlace(source, target, shapedFace, targetGlasses, options, colour, clock, spent);
}

std::expected<cv::Rect, std::string> swapFace(const SourceFace& source, cv::Mat& target,
                                              const Face& targetFace, const SwapOptions& options,
                                              ColourState* colour, SwapTimings* timings) {
    if (auto wrong = invalid(source, target, targetFace)) {
        return std::unexpected(*wrong);
    }
    Stopwatch clock;
    SwapTimings spent;

    // The source's own face shape, in the target's pose; the target's surroundings move to meet
    // its outline. All of it happens on a copy of the face's neighbourhood, written back whole
    // only when the swap succeeds.
    const Face shaped = FaceShape::destination(source.face, targetFace);
    const OutlineWarp outline(targetFace, shaped, target.size());
    const cv::Rect picture(0, 0, target.cols, target.rows);
    const float span = FaceRegions::eyeSpan(shaped);
    const int margin = std::max(3, cvRound(span * 0.08f));
    const cv::Rect faceArea =
        (boundsOf(FaceRegions::warpPoints(shaped)) + cv::Size(2 * margin, 2 * margin) -
         cv::Point(margin, margin)) &
        picture;
    const cv::Rect area = outline.area().empty() ? faceArea : (faceArea | outline.area());
    if (area.width < 8 || area.height < 8) {
        return std::unexpected(std::string("The target face is outside the picture"));
    }
    cv::Mat work = target(area).clone();
    if (!outline.area().empty()) {
        outline.apply(target).copyTo(work(outline.area() - area.tl()));
    }
    const bool targetGlasses = wearsGlasses(target, targetFace);
    Face local = shaped;
    for (cv::Point2f& p : local.landmarks) {
        p -= cv::Point2f(static_cast<float>(area.x), static_cast<float>(area.y));
    }
    local.box -= area.tl();
    spent.shape = clock.lap();
    const auto swapped =
        swapInPlace(source, work, local, targetGlasses, options, colour, clock, spent);
    if (!swapped) {
        return std::unexpected(swapped.error());
    }
    work.copyTo(target(area));
    if (timings != nullptr) {
        *timings = spent;
    }
    return area;
}

} // namespace pellora::engine
