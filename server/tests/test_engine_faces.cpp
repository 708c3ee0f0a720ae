// Face detection, landmarks, crops and the face JSON, on real photos.
#include "engine/Face.h"
#include "engine/FaceAnalyzer.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

using pellora::engine::Face;
using pellora::engine::FaceAnalyzer;

// An unset folder records a non-fatal failure and returns an empty image, which callers assert
// against.
cv::Mat photo(const std::string& name) {
    const char* folder = std::getenv("PELLORA_TEST_PHOTOS");
    if (folder == nullptr) {
        ADD_FAILURE() << "PELLORA_TEST_PHOTOS is not set";
        return {};
    }
    cv::Mat image = cv::imread(std::string(folder) + "/" + name, cv::IMREAD_COLOR);
    EXPECT_FALSE(image.empty()) << name;
    return image;
}

// Intersection over union: boxes (0,0,10,10) and (5,0,10,10) share 50 of 150 pixels, giving 0.33.
double overlap(const cv::Rect& a, const cv::Rect& b) {
    const double common = (a & b).area();
    return common / (a.area() + b.area() - common);
}

void expectSaneLandmarks(const Face& face) {
    // The chin and brows may leave the detector's box a little, never by much.
    const int grow = face.box.width / 3;
    const cv::Rect around(face.box.x - grow, face.box.y - grow, face.box.width + 2 * grow,
                          face.box.height + 2 * grow);
    for (const cv::Point2f& p : face.landmarks) {
        EXPECT_TRUE(around.contains(cv::Point(cvRound(p.x), cvRound(p.y)))) << p;
    }
    EXPECT_LT(face.landmarks[36].x, face.landmarks[45].x); // right eye corner left of the left one
    EXPECT_LT(face.landmarks[27].y, face.landmarks[33].y); // nose bridge above its tip
    EXPECT_LT(face.landmarks[33].y, face.landmarks[57].y); // nose above the lower lip
    EXPECT_LT(face.landmarks[57].y, face.landmarks[8].y);  // lip above the chin
}

// One run of the detection test; a blur of 0 means no blur.
struct DetectionCase {
    const char* photo;
    double scale;      // the photo is resized by this before detection
    cv::Rect faceAt1x; // where the face is in the photo as shipped
    double blur = 0;   // Gaussian sigma after resizing, as an out-of-focus phone shot
};

class Detection : public testing::TestWithParam<DetectionCase> {};

// Scales cover the plain path, the downscaled copy (coordinates mapped back) and the second look
// at twice the size for faces below the detector's window. At 0.8 and from 2 up the detector also
// fires on the astronaut's round mission badge and on her name tag: only her face may be listed.
TEST_P(Detection, FindsTheOneFaceWithLandmarksWhereItIs) {
    const DetectionCase c = GetParam();
    cv::Mat image = photo(c.photo);
    ASSERT_FALSE(image.empty());
    if (c.scale != 1.0) {
        // INTER_AREA when shrinking and INTER_LINEAR when enlarging.
        cv::resize(image, image, cv::Size(), c.scale, c.scale,
                   c.scale < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
    }
    if (c.blur > 0) {
        cv::GaussianBlur(image, image, cv::Size(), c.blur);
    }
    // The shipped box scaled and rounded: at 0.6 the astronaut's (179,83,88,88) becomes
    // (107,50,53,53).
    const cv::Rect expected(cvRound(c.faceAt1x.x * c.scale), cvRound(c.faceAt1x.y * c.scale),
                            cvRound(c.faceAt1x.width * c.scale),
                            cvRound(c.faceAt1x.height * c.scale));

    const std::vector<Face> faces = FaceAnalyzer::shared().detect(image);
    // Exactly one face, so any extra detection fails the case.
    ASSERT_EQ(faces.size(), 1u);
    const auto ours = faces.begin();
    // At least 60% overlap with the scaled expected box.
    EXPECT_GT(overlap(ours->box, expected), 0.6) << ours->box << " vs " << expected;
    expectSaneLandmarks(*ours);

    const cv::Mat crop = FaceAnalyzer::crop(image, *ours);
    // The crop is square, at least as wide as the face box and no larger than the image's shorter
    // side.
    EXPECT_EQ(crop.cols, crop.rows);
    EXPECT_GE(crop.cols, ours->box.width);
    EXPECT_LE(crop.cols, std::min(image.cols, image.rows));
}

// Five astronaut scales plus a blurred one at 1x, and Grace Hopper sharp, blurred with sigma 4 and
// enlarged 2.5 times.
INSTANTIATE_TEST_SUITE_P(
    Photos, Detection,
    testing::Values(DetectionCase{"astronaut.png", 1.0, {179, 83, 88, 88}},
                    DetectionCase{"astronaut.png", 0.6, {179, 83, 88, 88}},
                    DetectionCase{"astronaut.png", 0.8, {179, 83, 88, 88}},
                    DetectionCase{"astronaut.png", 2.0, {179, 83, 88, 88}},
                    DetectionCase{"astronaut.png", 3.5, {179, 83, 88, 88}},
                    DetectionCase{"astronaut.png", 1.0, {179, 83, 88, 88}, 2.0},
                    DetectionCase{"grace_hopper.jpg", 1.0, {161, 137, 216, 216}},
                    DetectionCase{"grace_hopper.jpg", 1.0, {161, 137, 216, 216}, 4.0},
                    DetectionCase{"grace_hopper.jpg", 2.5, {161, 137, 216, 216}}));

TEST(Detection, PicturesWithoutAFaceGiveNone) {
    // Uniform random noise, an empty image and flat grey must all give no face.
    cv::Mat noise(240, 320, CV_8UC3);
    cv::randu(noise, 0, 255);
    EXPECT_TRUE(FaceAnalyzer::shared().detect(noise).empty());
    // An empty image gives an empty result instead of an error.
    EXPECT_TRUE(FaceAnalyzer::shared().detect(cv::Mat()).empty());
    const cv::Mat grey(200, 200, CV_8UC3, cv::Scalar(128, 128, 128));
    EXPECT_TRUE(FaceAnalyzer::shared().detect(grey).empty());
}

TEST(Detection, ConcurrentCallsAgreeWithASingleCall) {
    const cv::Mat astronaut = photo("astronaut.png");
    const cv::Mat grace = photo("grace_hopper.jpg");
    ASSERT_FALSE(astronaut.empty() || grace.empty());
    const auto expectedA = FaceAnalyzer::shared().detect(astronaut);
    const auto expectedG = FaceAnalyzer::shared().detect(grace);
    // Compares the count and, when present, the first face's box and landmarks exactly.
    auto same = [](const std::vector<Face>& a, const std::vector<Face>& b) {
        return a.size() == b.size() &&
               (a.empty() || (a[0].box == b[0].box && a[0].landmarks == b[0].landmarks));
    };
    // Each flag is written only by its own thread and read only after both joins.
    bool okA = true, okG = true;
    // Two threads run detect on the shared analyzer at once, with different photos.
    std::thread first([&] {
        for (int i = 0; i < 2; ++i) {
            okA = okA && same(FaceAnalyzer::shared().detect(astronaut), expectedA);
        }
    });
    std::thread second([&] {
        for (int i = 0; i < 2; ++i) {
            okG = okG && same(FaceAnalyzer::shared().detect(grace), expectedG);
        }
    });
    first.join();
    second.join();
    EXPECT_TRUE(okA);
    EXPECT_TRUE(okG);
}

TEST(FaceJson, RoundTripKeepsBoxAndLandmarks) {
    Face face;
    face.box = cv::Rect(12, 34, 56, 78);
    // Each landmark differs, such as (11.25, 199.75) at index 1; quarter steps are exact in float,
    // so exact equality after the round trip is expected.
    for (std::size_t i = 0; i < face.landmarks.size(); ++i) {
        face.landmarks[i] = cv::Point2f(10.25f + i, 200.5f - i * 0.75f);
    }
    Face back;
    ASSERT_TRUE(pellora::engine::fromJson(pellora::engine::toJson(face), back));
    EXPECT_EQ(back.box, face.box);
    EXPECT_EQ(back.landmarks, face.landmarks);
}

class FaceJsonRejects : public testing::TestWithParam<std::string> {};

// A rejected input must leave the given face's box and first landmark as they were.
TEST_P(FaceJsonRejects, LeavesTheFaceUntouched) {
    Face face;
    face.box = cv::Rect(1, 2, 3, 4);
    face.landmarks[0] = cv::Point2f(5, 6);
    EXPECT_FALSE(pellora::engine::fromJson(GetParam(), face));
    EXPECT_EQ(face.box, cv::Rect(1, 2, 3, 4));
    EXPECT_EQ(face.landmarks[0], cv::Point2f(5, 6));
}

// For instance withLandmarks("[0,0,10,10]", 2, "[1,2]") gives
// {"box":[0,0,10,10],"landmarks":[[1,2],[1,2]]}.
std::string withLandmarks(const std::string& box, int count, const std::string& point) {
    std::string points;
    for (int i = 0; i < count; ++i) {
        points += (i ? "," : "") + point;
    }
    return R"({"box":)" + box + R"(,"landmarks":[)" + points + "]}";
}

// Beyond empty, non-JSON and structurally empty inputs, each case departs from a 68-point,
// four-integer-box face in one way. The cases are 67 or 69 points, a three-value box, a zero
// width, a one-value point, string coordinates and a fractional box value.
INSTANTIATE_TEST_SUITE_P(Malformed, FaceJsonRejects,
                         testing::Values("", "not json", "[]", "{}",
                                         withLandmarks("[0,0,10,10]", 67, "[1,2]"),
                                         withLandmarks("[0,0,10,10]", 69, "[1,2]"),
                                         withLandmarks("[0,0,10]", 68, "[1,2]"),
                                         withLandmarks("[0,0,0,10]", 68, "[1,2]"),
                                         withLandmarks("[0,0,10,10]", 68, "[1]"),
                                         withLandmarks("[0,0,10,10]", 68, R"(["1","2"])"),
                                         withLandmarks("[0,0,10.5,10]", 68, "[1,2]")));

} // namespace
