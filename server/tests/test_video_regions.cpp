// A swap made on a reduced copy of a frame's region and put back enlarged: it lands exactly where
// it was made, and every pixel it did not reach keeps its bytes. The surroundings moved at full
// size by a movement given on a coarse grid land where OpenCV's enlargement and remap put them.
#include "video/RegionSwap.h"
#include "video/YuvPicture.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

using namespace pellora::video;

namespace {

struct EnlargeCase {
    const char* name;
    Reduction reduction;
};

class EnlargeTest : public testing::TestWithParam<EnlargeCase> {};

TEST_P(EnlargeTest, theChangeLandsWhereItWasMadeAndNothingElseMoves) {
    const Reduction reduction = GetParam().reduction;
    const cv::Size size(320, 240);
    const YuvColour colour{.bt709 = true, .fullRange = false};
    // A textured grey frame, so that any resampling of untouched pixels would show; the swap's
    // block is a light grey far from all of it (where a swap changes little, the frame's own
    // texture stays, by design).
    cv::Mat frame = newI420(size);
    cv::randu(frame.rowRange(0, size.height), 100, 150);
    cv::randu(frame.rowRange(size.height, frame.rows), 118, 138);
    const cv::Mat original = frame.clone();

    const cv::Rect region = alignedRegion({37, 29, 201, 161}, size, reduction);
    ASSERT_EQ(region.x % (2 * reduction.den), 0);
    ASSERT_EQ(region.width % (2 * reduction.den), 0);
    const cv::Size reduced(region.width * reduction.num / reduction.den,
                           region.height * reduction.num / reduction.den);
    const cv::Mat before = i420ToBgr(frame, region, colour, reduced);
    cv::Mat after = before.clone();
    // A flat block in the middle of the reduced copy, as a swapped face would be.
    const cv::Rect block(reduced.width / 4, reduced.height / 4, reduced.width / 2,
                         reduced.height / 2);
    after(block).setTo(cv::Scalar(240, 240, 240));
    enlargeIntoI420(before, after, block, frame, region, reduction, colour);

    // The block at full size, and how far its edge may blur: a reduced pixel, and a chroma
    // sample's two pixels.
    const double scale = reduction.value();
    const cv::Rect full(region.x + static_cast<int>(block.x / scale),
                        region.y + static_cast<int>(block.y / scale),
                        static_cast<int>(block.width / scale),
                        static_cast<int>(block.height / scale));
    const int blur = static_cast<int>(std::ceil(1 / scale)) + 2;
    const cv::Rect inside(full.x + blur, full.y + blur, full.width - 2 * blur,
                          full.height - 2 * blur);
    const cv::Rect reach(full.x - blur, full.y - blur, full.width + 2 * blur,
                         full.height + 2 * blur);

    const cv::Mat shown = i420ToBgr(frame, {{0, 0}, size}, colour);
    const cv::Mat was = i420ToBgr(original, {{0, 0}, size}, colour);
    const cv::Mat lumaNow = i420Luma(frame);
    const cv::Mat lumaWas = i420Luma(original);
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            if (inside.contains({x, y})) {
                const cv::Vec3b pixel = shown.at<cv::Vec3b>(y, x);
                for (int c = 0; c < 3; ++c) {
                    ASSERT_NEAR(pixel[c], (cv::Vec3b(240, 240, 240))[c], 6)
                        << "inside the block at " << x << "," << y;
                }
            } else if (!reach.contains({x, y})) {
                ASSERT_EQ(lumaNow.at<std::uint8_t>(y, x), lumaWas.at<std::uint8_t>(y, x))
                    << "a pixel the swap did not reach changed at " << x << "," << y;
            }
        }
    }
    // Chroma too: outside the block's reach (in 2 x 2 blocks) every byte is the same.
    const cv::Mat chromaNow = frame.rowRange(size.height, frame.rows);
    const cv::Mat chromaWas = original.rowRange(size.height, original.rows);
    cv::Mat differs = chromaNow != chromaWas;
    int strayChroma = 0;
    for (int y = 0; y < differs.rows; ++y) {
        for (int x = 0; x < differs.cols; ++x) {
            // The U and V planes sit one after the other, each a quarter of the frame.
            const int plane = y * differs.cols + x;
            const int inPlane = plane % (size.area() / 4);
            const cv::Point at(2 * (inPlane % (size.width / 2)), 2 * (inPlane / (size.width / 2)));
            if (differs.at<std::uint8_t>(y, x) != 0 &&
                !cv::Rect(reach.x - 2, reach.y - 2, reach.width + 4, reach.height + 4).contains(at)) {
                ++strayChroma;
            }
        }
    }
    EXPECT_EQ(strayChroma, 0);
    // And it sits where it was made, not a pixel off: the changed luma's centre is the block's.
    cv::Mat changed;
    cv::absdiff(lumaNow, lumaWas, changed);
    const cv::Moments m = cv::moments(changed > 40, true);
    const cv::Point2d centre(region.x + (block.x + block.width / 2.0) / scale - 0.5,
                             region.y + (block.y + block.height / 2.0) / scale - 0.5);
    EXPECT_NEAR(m.m10 / m.m00, centre.x, 0.5);
    EXPECT_NEAR(m.m01 / m.m00, centre.y, 0.5);
    EXPECT_GT(cv::norm(shown(inside), was(inside), cv::NORM_L1), 0.0);
}

INSTANTIATE_TEST_SUITE_P(Ratios, EnlargeTest,
                         testing::Values(EnlargeCase{"half", {1, 2}},
                                         EnlargeCase{"twoThirds", {2, 3}},
                                         EnlargeCase{"twoFifths", {2, 5}},
                                         EnlargeCase{"fourFifths", {4, 5}}),
                         [](const auto& info) { return info.param.name; });

struct MoveCase {
    const char* name;
    cv::Rect at;       // in a 160 x 120 plane
    cv::Size grid;     // of the movement
    float strength;    // its largest shift, in grid pixels (0: nothing moves)
    cv::Vec2f toPlane; // grid pixels to plane pixels
};

class MovePlaneTest : public testing::TestWithParam<MoveCase> {};

TEST_P(MovePlaneTest, landsWhereResizeAndRemapPutItAndStillPixelsKeepTheirBytes) {
    const MoveCase& c = GetParam();
    cv::Mat plane(120, 160, CV_8UC1);
    cv::randu(plane, 0, 256);
    cv::GaussianBlur(plane, plane, {5, 5}, 1.5); // detail a misplaced tap would show
    // A smooth movement, strongest in the middle, nothing at the grid's edge.
    cv::Mat shift(c.grid, CV_32FC2);
    for (int y = 0; y < c.grid.height; ++y) {
        for (int x = 0; x < c.grid.width; ++x) {
            const float u = static_cast<float>(x) / static_cast<float>(c.grid.width - 1);
            const float v = static_cast<float>(y) / static_cast<float>(c.grid.height - 1);
            const float bump = 16 * u * (1 - u) * v * (1 - v);
            shift.at<cv::Vec2f>(y, x) = {c.strength * bump, -0.6f * c.strength * bump};
        }
    }

    // What OpenCV does: the grid enlarged, then the plane resampled where the pixel moves.
    cv::Mat expected = plane.clone();
    cv::Mat map;
    cv::resize(shift, map, c.at.size(), 0, 0, cv::INTER_LINEAR);
    cv::Mat moves(c.at.size(), CV_8UC1);
    for (int y = 0; y < c.at.height; ++y) {
        for (int x = 0; x < c.at.width; ++x) {
            cv::Vec2f& m = map.at<cv::Vec2f>(y, x);
            const float dx = m[0] * c.toPlane[0], dy = m[1] * c.toPlane[1];
            moves.at<std::uint8_t>(y, x) = std::abs(dx) + std::abs(dy) > 0.02f ? 255 : 0;
            m = {static_cast<float>(c.at.x + x) + dx, static_cast<float>(c.at.y + y) + dy};
        }
    }
    cv::Mat warped;
    cv::remap(plane, warped, map, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    warped.copyTo(expected(c.at), moves);

    const cv::Rect around = cv::Rect(c.at.x - 2, c.at.y - 2, c.at.width + 4, c.at.height + 4) &
                            cv::Rect(0, 0, plane.cols, plane.rows);
    const cv::Mat source = plane(around).clone();
    cv::Mat moved = plane.clone();
    movePlane(moved, c.at, shift, c.toPlane, source, around);

    // Bilinear weights in floats here, in 1/32 steps in remap: a level apart at most.
    for (int y = 0; y < plane.rows; ++y) {
        for (int x = 0; x < plane.cols; ++x) {
            const bool inside = c.at.contains({x, y});
            const bool moving = inside && moves.at<std::uint8_t>(y - c.at.y, x - c.at.x) != 0;
            const int got = moved.at<std::uint8_t>(y, x);
            if (moving) {
                ASSERT_NEAR(got, expected.at<std::uint8_t>(y, x), 1) << x << "," << y;
            } else {
                ASSERT_EQ(got, plane.at<std::uint8_t>(y, x)) << "a still pixel at " << x << ","
                                                             << y;
            }
        }
    }
    if (c.strength > 0) {
        EXPECT_GT(cv::countNonZero(moves), c.at.area() / 2);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Movements, MovePlaneTest,
    testing::Values(
        MoveCase{"inside", {30, 20, 90, 70}, {31, 23}, 4.0f, {3.0f, 3.0f}},
        // Chroma: half the full size's pixels, the reduction's factor on top.
        MoveCase{"chromaUneven", {41, 33, 57, 61}, {40, 42}, 6.0f, {1.25f, 1.0f}},
        // Against the plane's corner: taps past it repeat the edge.
        MoveCase{"atTheCorner", {0, 0, 64, 50}, {20, 16}, 3.0f, {2.5f, 2.5f}},
        MoveCase{"still", {10, 10, 50, 40}, {12, 9}, 0.0f, {2.0f, 2.0f}}),
    [](const auto& info) { return info.param.name; });

} // namespace
