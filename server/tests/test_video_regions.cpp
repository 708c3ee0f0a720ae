// A swap made on a reduced copy of a frame's region and put back enlarged: it lands exactly where
// it was made, every pixel it did not reach keeps its bytes, and the surroundings it moves at
// full size move as the photo swap moves them.
#include "support/TestFiles.h"

#include "engine/FaceAnalyzer.h"
#include "engine/FaceRegions.h"
#include "engine/FaceShape.h"
#include "engine/OutlineWarp.h"
#include "video/RegionSwap.h"
#include "video/YuvPicture.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <string>

using namespace pellora::video;
namespace engine = pellora::engine;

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

// Where the swap changed a pixel little, the frame's own fine detail (finer than the reduced copy
// holds) stays, as much of it as the swap left: a one-pixel checkerboard the copy averages away
// keeps its full contrast where nothing changed, most of it where the swap lifted the colours a
// little, and none where the swap changed them by 24 levels or more (summed over the colours).
TEST(EnlargeDetail, isKeptAsFarAsTheSwapLeftThePixel) {
    struct Case {
        int lift;      // levels added to each colour of the swap's block
        double kept;   // the checkerboard's contrast expected back, of 10
    };
    const Case cases[] = {{0, 10}, {2, 10 * (255 - 64) / 255.0}, {12, 0}};
    const cv::Size size(320, 240);
    const YuvColour colour{.bt709 = false, .fullRange = false};
    const Reduction half{1, 2};
    for (const Case& c : cases) {
        cv::Mat frame = newI420(size);
        for (int y = 0; y < size.height; ++y) {
            for (int x = 0; x < size.width; ++x) {
                frame.at<std::uint8_t>(y, x) = ((x + y) % 2 == 0) ? 135 : 115;
            }
        }
        frame.rowRange(size.height, frame.rows).setTo(128);
        const cv::Mat original = frame.clone();
        const cv::Rect region = alignedRegion({40, 32, 200, 160}, size, half);
        const cv::Size reduced(region.width / 2, region.height / 2);
        const cv::Mat before = i420ToBgr(frame, region, colour, reduced);
        cv::Mat after = before.clone();
        const cv::Rect block(reduced.width / 4, reduced.height / 4, reduced.width / 2,
                             reduced.height / 2);
        after(block) += cv::Scalar::all(c.lift);
        enlargeIntoI420(before, after, block, frame, region, half, colour);

        // The checkerboard's contrast inside the block, away from its edge.
        const cv::Rect inside(region.x + 2 * block.x + 4, region.y + 2 * block.y + 4,
                              2 * block.width - 8, 2 * block.height - 8);
        double light = 0, dark = 0;
        for (int y = inside.y; y < inside.br().y; ++y) {
            for (int x = inside.x; x < inside.br().x; ++x) {
                ((x + y) % 2 == 0 ? light : dark) += frame.at<std::uint8_t>(y, x);
            }
        }
        const double pixels = inside.area() / 2.0;
        EXPECT_NEAR((light - dark) / pixels / 2, c.kept, 0.75) << "lift " << c.lift;
        if (c.lift == 0) {
            EXPECT_EQ(cv::norm(frame, original, cv::NORM_INF), 0) << "nothing changed, yet";
        } else {
            // The lift itself reaches the frame.
            EXPECT_GT((light + dark) / pixels / 2, 125 + c.lift * 0.5) << "lift " << c.lift;
        }
    }
}

// The surroundings are moved on the frame's planes from a movement worked out on a small copy;
// past the new face they must land where the photo swap's full-size outline warp puts them, not
// a fraction of the movement off or scaled wrongly. The face as large as in a 1080p clip (about
// 230 px between the eyes: a copy reduced by a whole factor) and as in a 720p one (about 115 px:
// reduced by a ratio between 1 and 2). Where nothing moves, nothing changes.
TEST(MovedSurroundings, matchTheFullSizeOutlineWarp) {
    ASSERT_TRUE(engine::FaceAnalyzer::load()) << "the face models are missing";
    const cv::Mat sourcePhoto = cv::imread(pellora::testing::testPhoto("astronaut.png").string());
    const cv::Mat portrait = cv::imread(pellora::testing::testPhoto("grace_hopper.jpg").string());
    ASSERT_FALSE(sourcePhoto.empty() || portrait.empty()) << "set PELLORA_TEST_PHOTOS";
    const auto sourceFaces = engine::FaceAnalyzer::shared().detect(sourcePhoto);
    ASSERT_FALSE(sourceFaces.empty());
    const engine::SourceFace source = engine::prepareSource(sourcePhoto, sourceFaces.front());

    struct Case {
        double scale;
        Reduction reduction; // the swap's own copy, as the video swap picks it
    };
    for (const Case& c : {Case{2.0, {1, 2}}, Case{1.0, {3, 5}}}) {
        SCOPED_TRACE("portrait at " + std::to_string(c.scale));
        cv::Mat targetPhoto;
        cv::resize(portrait, targetPhoto, {}, c.scale, c.scale, cv::INTER_CUBIC);

        // The portrait as a 4:2:0 frame, and as the BGR a player shows of it.
        const cv::Size size(targetPhoto.cols & ~1, targetPhoto.rows & ~1);
        cv::Mat frame;
        cv::cvtColor(targetPhoto(cv::Rect({0, 0}, size)), frame, cv::COLOR_BGR2YUV_I420);
        const YuvColour colour{.bt709 = false, .fullRange = false};
        const auto faces =
            engine::FaceAnalyzer::shared().detect(i420ToBgr(frame, {{0, 0}, size}, colour));
        ASSERT_EQ(faces.size(), 1u);
        const engine::Face& face = faces.front();

        // The photo swap's movement of the surroundings, at full size, on the luma (the chroma
        // is moved on its own quarter-size planes).
        const engine::Face shaped = engine::FaceShape::destination(source.face, face);
        const engine::OutlineWarp warp(face, shaped, size);
        ASSERT_FALSE(warp.area().empty());
        const cv::Mat luma = i420Luma(frame).clone();
        cv::Mat expected = luma.clone();
        warp.apply(luma).copyTo(expected(warp.area()));

        const float span = engine::FaceRegions::eyeSpan(face);
        const int spare = static_cast<int>(1.4f * span);
        const cv::Rect region = alignedRegion(
            {face.box.x - spare, face.box.y - spare, face.box.width + 2 * spare,
             face.box.height + 2 * spare},
            size, c.reduction);
        std::optional<bool> glasses;
        engine::ColourState carried;
        RegionSwapCosts costs;
        ASSERT_EQ(swapInRegion(source, frame, face, region, c.reduction, {}, &carried, glasses,
                               colour, &costs),
                  RegionSwapOutcome::done);
        const cv::Mat result = i420Luma(frame);

        // Past the new face (both outlines, with room for the swap's soft edge and its
        // enlargement), where the surroundings moved by more than a few levels.
        cv::Rect faceArea = cv::boundingRect(engine::FaceRegions::warpPoints(face)) |
                            cv::boundingRect(engine::FaceRegions::warpPoints(shaped));
        const int room = static_cast<int>(0.25f * span) + 8;
        faceArea = {faceArea.x - room, faceArea.y - room, faceArea.width + 2 * room,
                    faceArea.height + 2 * room};
        cv::Mat movedBy;
        cv::absdiff(expected, luma, movedBy);
        cv::Mat ring = movedBy > 12;
        ring(faceArea & cv::Rect({0, 0}, size)).setTo(0);
        ASSERT_GT(cv::countNonZero(ring), 200) << "too little moves past the face to tell";

        cv::Mat offExpected, offShown;
        cv::absdiff(result, expected, offExpected);
        cv::absdiff(result, luma, offShown);
        const double fromExpected = cv::mean(offExpected, ring)[0];
        const double fromShown = cv::mean(offShown, ring)[0];
        EXPECT_LT(fromExpected, 3.0) << "moved elsewhere than the photo swap moves it";
        EXPECT_GT(fromShown, 10.0) << "the surroundings did not move";
        // Hardly a pixel of it left nearer where it was than where it should be (a part of the
        // movement skipped, as at the edge of what is resampled, leaves pixels unmoved).
        cv::Mat unmoved = offExpected > offShown;
        unmoved.setTo(0, ring == 0);
        EXPECT_LT(cv::countNonZero(unmoved), cv::countNonZero(ring) / 100)
            << "of " << cv::countNonZero(ring) << " moved pixels";

        // Where the photo swap's warp moves nothing (a few pixels to spare), away from the new
        // face, the frame keeps its bytes: the move's own edges make no seam.
        cv::Mat still(size, CV_8UC1, cv::Scalar(255));
        still(warp.area()).setTo(0, warp.moved());
        cv::erode(still, still, cv::Mat(), {-1, -1}, 3);
        still(faceArea & cv::Rect({0, 0}, size)).setTo(0);
        cv::Mat changed = offShown > 1;
        changed.setTo(0, still == 0);
        EXPECT_EQ(cv::countNonZero(changed), 0) << "of " << cv::countNonZero(still) << " still pixels";
    }
}

} // namespace
