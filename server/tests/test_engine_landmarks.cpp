// The compact landmark model against dlib's own shape predictor read from the same file, on the
// test portraits as shipped, scaled, turned, grey and cut at the edge; and broken model files.
#include "engine/FaceAnalyzer.h"
#include "engine/LandmarkModel.h"
#include "support/TestFiles.h"

#include <dlib/image_processing.h>
#include <dlib/opencv/cv_image.h>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <array>
#include <cmath>
#include <fstream>

namespace {

using pellora::engine::LandmarkModel;
namespace fs = std::filesystem;

const char* const modelPath = "/usr/share/dlib/shape_predictor_68_face_landmarks.dat";

const LandmarkModel& ours() {
    static const LandmarkModel model = [] {
        auto read = LandmarkModel::read(modelPath);
        if (!read) {
            throw std::runtime_error(read.error());
        }
        return std::move(*read);
    }();
    return model;
}

const dlib::shape_predictor& dlibs() {
    static const dlib::shape_predictor predictor = [] {
        dlib::shape_predictor loaded;
        dlib::deserialize(modelPath) >> loaded;
        return loaded;
    }();
    return predictor;
}

struct FitCase {
    const char* photo;
    double scale = 1;
    double degrees = 0;      // turned about the face's centre, counter-clockwise
    int channels = 3;        // 1: grey, 4: BGRA
    cv::Point cutAt{-1, -1}; // the picture cut from this point on, through the face
};

std::ostream& operator<<(std::ostream& out, const FitCase& c) {
    return out << c.photo << " x" << c.scale << " " << c.degrees << " deg, " << c.channels
               << " channels, cut at " << c.cutAt;
}

// Where the face is in each portrait as shipped.
cv::Rect faceOf(const std::string& photo) {
    return photo == "astronaut.png" ? cv::Rect(179, 83, 88, 88) : cv::Rect(161, 137, 216, 216);
}

struct Offsets {
    double mean = 0;  // per point, on the scale of a face 100 px wide
    double worst = 0;
};

// Our points against dlib's for one altered portrait. dlib rounds its points to whole pixels;
// ours are rounded alike before they are compared.
Offsets compare(const FitCase& c) {
    cv::Mat image = cv::imread(pellora::testing::testPhoto(c.photo).string(), cv::IMREAD_COLOR);
    if (image.empty()) {
        ADD_FAILURE() << "no " << c.photo;
        return {};
    }
    const cv::Rect face = faceOf(c.photo);
    cv::Rect box(cvRound(face.x * c.scale), cvRound(face.y * c.scale),
                 cvRound(face.width * c.scale), cvRound(face.height * c.scale));
    if (c.scale != 1) {
        cv::resize(image, image, {}, c.scale, c.scale, c.scale < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
    }
    if (c.degrees != 0) {
        const cv::Point2f centre(box.x + box.width / 2.0f, box.y + box.height / 2.0f);
        cv::warpAffine(image, image, cv::getRotationMatrix2D(centre, c.degrees, 1.0), image.size());
    }
    if (c.cutAt.x >= 0) {
        image = image(cv::Rect(c.cutAt, image.size()) & cv::Rect({}, image.size())).clone();
        box -= c.cutAt;
    }
    // dlib reads a colour pixel as its channels' mean, as ours does; grey pictures as they are.
    cv::Mat input = image;
    if (c.channels == 1) {
        cv::transform(image, input, cv::Matx13f(1 / 3.0f, 1 / 3.0f, 1 / 3.0f));
    } else if (c.channels == 4) {
        cv::cvtColor(image, input, cv::COLOR_BGR2BGRA);
    }

    std::array<cv::Point2f, 68> fitted;
    ours().fit(input, box, fitted);
    const dlib::rectangle rect(box.x, box.y, box.br().x - 1, box.br().y - 1);
    const dlib::full_object_detection expected =
        c.channels == 1 ? dlibs()(dlib::cv_image<unsigned char>(input), rect)
                        : dlibs()(dlib::cv_image<dlib::bgr_pixel>(image), rect);
    if (expected.num_parts() != fitted.size()) {
        ADD_FAILURE() << "dlib gave " << expected.num_parts() << " points";
        return {};
    }
    Offsets offsets;
    const double perHundred = 100.0 / box.width;
    for (std::size_t i = 0; i < fitted.size(); ++i) {
        const double dx = std::lround(fitted[i].x) - expected.part(i).x();
        const double dy = std::lround(fitted[i].y) - expected.part(i).y();
        const double off = std::hypot(dx, dy) * perHundred;
        offsets.mean += off / fitted.size();
        offsets.worst = std::max(offsets.worst, off);
    }
    return offsets;
}

// The cascade is chaotic at the margin: a sampled point a hair either side of a pixel's edge reads
// another pixel and may pick other leaves from there on, so a few fits differ by a pixel or so
// (dlib's float sums against ours alone do that on the grey portrait below). The bounds hold the
// typical fit to a small fraction of that and every point within a pixel and a half.
constexpr double typicalMean = 0.1; // over many fits, per point on a face 100 px wide
constexpr double anyMean = 0.5;     // for any one fit
constexpr double anyPoint = 1.5;

TEST(Fit, MatchesDlibsPredictorOnScaledAndTurnedPortraits) {
    double sum = 0;
    int count = 0;
    for (const char* photo : {"astronaut.png", "grace_hopper.jpg"}) {
        for (const double scale : {0.5, 0.75, 1.0, 1.5, 2.0}) {
            for (const double degrees : {-20.0, -8.0, 0.0, 8.0, 20.0}) {
                const FitCase c{photo, scale, degrees};
                const Offsets offsets = compare(c);
                EXPECT_LT(offsets.mean, anyMean) << c;
                EXPECT_LT(offsets.worst, anyPoint) << c;
                sum += offsets.mean;
                ++count;
            }
        }
    }
    EXPECT_LT(sum / count, typicalMean);
}

class Fit : public testing::TestWithParam<FitCase> {};

TEST_P(Fit, MatchesDlibsPredictorForEveryKindOfPicture) {
    const Offsets offsets = compare(GetParam());
    EXPECT_LT(offsets.mean, anyMean);
    EXPECT_LT(offsets.worst, anyPoint);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, Fit,
    testing::Values(FitCase{"grace_hopper.jpg", 1, 0, 1}, FitCase{"astronaut.png", 1, 8, 1},
                    FitCase{"astronaut.png", 1, 0, 4},
                    // The face half off the picture's left and top: those pixels read as black.
                    FitCase{"grace_hopper.jpg", 1, 0, 3, {250, 200}},
                    FitCase{"astronaut.png", 1, 0, 1, {215, 40}}));

TEST(Fit, FaceAnalyzerGivesTheModelsPointsForGreyAndColourAlike) {
    // The tracker hands in the video's luma: the same picture as grey or as BGR gives one shape.
    cv::Mat image = cv::imread(pellora::testing::testPhoto("grace_hopper.jpg").string());
    ASSERT_FALSE(image.empty());
    cv::Mat grey;
    cv::transform(image, grey, cv::Matx13f(1 / 3.0f, 1 / 3.0f, 1 / 3.0f));
    cv::Mat greyBgr;
    cv::cvtColor(grey, greyBgr, cv::COLOR_GRAY2BGR);
    const auto& analyzer = pellora::engine::FaceAnalyzer::shared();
    const cv::Rect grace = faceOf("grace_hopper.jpg");
    const auto fromGrey = analyzer.landmarks(grey, grace);
    const auto fromBgr = analyzer.landmarks(greyBgr, grace);
    EXPECT_EQ(fromGrey.landmarks, fromBgr.landmarks);
    EXPECT_EQ(fromGrey.box, grace);
    // Eyes level, the nose tip between them.
    EXPECT_NEAR(fromGrey.landmarks[36].y, fromGrey.landmarks[45].y, grace.height * 0.1);
    EXPECT_GT(fromGrey.landmarks[30].x, fromGrey.landmarks[36].x);
    EXPECT_LT(fromGrey.landmarks[30].x, fromGrey.landmarks[45].x);
}

TEST(Fit, LevelsReadThePictureAsMappedByThem) {
    // A video's limited-range luma comes with a table that stretches it to full range: the fit is
    // the fit of the stretched picture, the table applied to a colour pixel's mean.
    const cv::Mat bgr = cv::imread(pellora::testing::testPhoto("grace_hopper.jpg").string());
    ASSERT_FALSE(bgr.empty());
    LandmarkModel::Levels stretch{};
    for (int i = 0; i < 256; ++i) {
        stretch[static_cast<std::size_t>(i)] =
            cv::saturate_cast<std::uint8_t>((i - 16) * 255.0 / 219.0);
    }
    cv::Mat grey(bgr.size(), CV_8UC1);
    cv::Mat stretched(bgr.size(), CV_8UC1);
    for (int y = 0; y < bgr.rows; ++y) {
        for (int x = 0; x < bgr.cols; ++x) {
            const cv::Vec3b& p = bgr.at<cv::Vec3b>(y, x);
            grey.at<std::uint8_t>(y, x) = static_cast<std::uint8_t>((p[0] + p[1] + p[2]) / 3);
            stretched.at<std::uint8_t>(y, x) = stretch[grey.at<std::uint8_t>(y, x)];
        }
    }
    const cv::Rect box = faceOf("grace_hopper.jpg");
    std::array<cv::Point2f, 68> expected;
    ours().fit(stretched, box, expected);
    std::array<cv::Point2f, 68> plain;
    ours().fit(grey, box, plain);
    ASSERT_NE(plain, expected) << "the stretch does not change the fit: nothing is shown";
    for (const cv::Mat& picture : {grey, bgr}) {
        std::array<cv::Point2f, 68> fitted;
        ours().fit(picture, box, fitted, &stretch);
        EXPECT_EQ(fitted, expected) << picture.channels() << " channels";
    }
}

struct BrokenCase {
    const char* name;
    std::streamsize keep; // the real model's first bytes kept; -1: the bytes below instead
    const char* bytes = "";
};

class BrokenModel : public testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenModel, IsAnErrorNotACrash) {
    const BrokenCase c = GetParam();
    pellora::testing::TempDir dir;
    const fs::path path = dir.path() / "model.dat";
    {
        std::ofstream out(path, std::ios::binary);
        if (c.keep >= 0) {
            std::ifstream in(modelPath, std::ios::binary);
            std::vector<char> head(static_cast<std::size_t>(c.keep));
            in.read(head.data(), c.keep);
            out.write(head.data(), in.gcount());
        } else {
            out << c.bytes;
        }
    }
    const auto read = LandmarkModel::read(path.string());
    ASSERT_FALSE(read.has_value());
    EXPECT_FALSE(read.error().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Files, BrokenModel,
    testing::Values(BrokenCase{"empty", 0}, BrokenCase{"header_only", 3},
                    BrokenCase{"cut_in_the_first_tree", 5000},
                    BrokenCase{"cut_in_the_trees", 3'000'000},
                    BrokenCase{"other_version", -1, "\x02\x01\x02"},
                    BrokenCase{"text", -1, "not a model at all, just some words in a file"}),
    [](const testing::TestParamInfo<BrokenCase>& info) { return std::string(info.param.name); });

TEST(BrokenModel, MissingFileIsAnError) {
    const auto read = LandmarkModel::read("/nonexistent/shape_model.dat");
    ASSERT_FALSE(read.has_value());
    EXPECT_NE(read.error().find("/nonexistent/shape_model.dat"), std::string::npos);
}

} // namespace
