// The photo swap on real photos: what changes, what must not, the two options and threads; the
// band blend and the colour transfer on drawn pictures.
#include "engine/ColourMatch.h"
#include "engine/FaceAnalyzer.h"
#include "engine/FaceRegions.h"
#include "engine/FaceShape.h"
#include "engine/FaceTexture.h"
#include "engine/GlassesFrames.h"
#include "engine/OutlineWarp.h"
#include "engine/SwapEngine.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

using namespace pellora::engine;

cv::Mat photo(const std::string& name) {
    const char* folder = std::getenv("PELLORA_TEST_PHOTOS");
    if (folder == nullptr) {
        ADD_FAILURE() << "PELLORA_TEST_PHOTOS is not set";
        return {};
    }
    return cv::imread(std::string(folder) + "/" + name, cv::IMREAD_COLOR);
}

// Both photos with their face, detected once for the whole program.
struct Photos {
    cv::Mat astronaut = photo("astronaut.png");
    cv::Mat grace = photo("grace_hopper.jpg");
    Face astronautFace = firstFace(astronaut);
    Face graceFace = firstFace(grace);

    static Face firstFace(const cv::Mat& image) {
        const auto faces =
            image.empty() ? std::vector<Face>{} : FaceAnalyzer::shared().detect(image);
        return faces.empty() ? Face{} : faces[0];
    }
};

class Swap : public testing::Test {
protected:
    void SetUp() override {
        static const Photos loaded;
        ASSERT_FALSE(loaded.astronaut.empty() || loaded.grace.empty());
        ASSERT_FALSE(loaded.astronautFace.box.empty() || loaded.graceFace.box.empty());
        astronaut_ = &loaded.astronaut;
        grace_ = &loaded.grace;
        astronautFace_ = &loaded.astronautFace;
        graceFace_ = &loaded.graceFace;
    }

    // Grace Hopper's face onto the astronaut (whose open smile shows teeth).
    static cv::Mat graceOntoAstronaut(const SwapOptions& options, cv::Rect* changed = nullptr) {
        cv::Mat out = astronaut_->clone();
        const auto rect =
            swapFace(prepareSource(*grace_, *graceFace_), out, *astronautFace_, options);
        EXPECT_TRUE(rect.has_value()) << (rect ? "" : rect.error());
        if (changed != nullptr && rect) {
            *changed = *rect;
        }
        return out;
    }

    static double meanDifference(const cv::Mat& a, const cv::Mat& b, const cv::Rect& region) {
        cv::Mat diff;
        cv::absdiff(a(region), b(region), diff);
        const cv::Scalar m = cv::mean(diff);
        return (m[0] + m[1] + m[2]) / 3;
    }

    // Pixels outside `rect` that differ between the two pictures.
    static int changedOutside(const cv::Mat& a, const cv::Mat& b, const cv::Rect& rect) {
        cv::Mat diff;
        cv::absdiff(a, b, diff);
        cv::Mat any;
        cv::transform(diff, any, cv::Matx13f(1, 1, 1));
        any(rect).setTo(0);
        return cv::countNonZero(any);
    }

    // The target with its face moved to the swap's new outline, as the swap moves it.
    static cv::Mat moved(const cv::Mat& target, const Face& from, const Face& to) {
        const OutlineWarp warp(from, to, target.size());
        cv::Mat out = target.clone();
        if (!warp.area().empty()) {
            warp.apply(target).copyTo(out(warp.area()));
        }
        return out;
    }

    static inline const cv::Mat* astronaut_ = nullptr;
    static inline const cv::Mat* grace_ = nullptr;
    static inline const Face* astronautFace_ = nullptr;
    static inline const Face* graceFace_ = nullptr;
};

TEST_F(Swap, ChangesTheFaceAndNothingOutsideItsRectangle) {
    // The last case cuts the astronaut's picture through her face: the swap must stay inside.
    const int cut = astronautFace_->box.x + astronautFace_->box.width / 2;
    Face halfFace = *astronautFace_;
    halfFace.box.x -= cut;
    for (cv::Point2f& p : halfFace.landmarks) {
        p.x -= cut;
    }
    const struct {
        const char* name;
        cv::Mat target;
        Face targetFace;
        SourceFace source;
    } cases[] = {
        {"grace onto astronaut", *astronaut_, *astronautFace_, prepareSource(*grace_, *graceFace_)},
        {"astronaut onto grace", *grace_, *graceFace_, prepareSource(*astronaut_, *astronautFace_)},
        {"grace onto half a face",
         (*astronaut_)(cv::Rect(cut, 0, astronaut_->cols - cut, astronaut_->rows)), halfFace,
         prepareSource(*grace_, *graceFace_)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Mat out = c.target.clone();
        const auto rect = swapFace(c.source, out, c.targetFace, {});
        ASSERT_TRUE(rect.has_value()) << rect.error();

        const cv::Rect picture(0, 0, c.target.cols, c.target.rows);
        const cv::Rect box = c.targetFace.box & picture;
        EXPECT_EQ(out.size(), c.target.size());
        EXPECT_EQ(out.type(), c.target.type());
        EXPECT_EQ(*rect & box, box) << "the face lies inside the rectangle";
        EXPECT_EQ(*rect & picture, *rect);
        // Only the face's neighbourhood: the face and the ring around it that moves to meet the
        // new outline.
        const cv::Rect neighbourhood =
            c.targetFace.box + cv::Size(c.targetFace.box.width * 3 / 2,
                                        c.targetFace.box.height * 3 / 2) -
            cv::Point(c.targetFace.box.width * 3 / 4, c.targetFace.box.height * 3 / 4);
        EXPECT_EQ(*rect & neighbourhood, *rect);
        EXPECT_EQ(changedOutside(out, c.target, *rect), 0);
        // The middle of the face (eyes to mouth) is someone else now.
        const cv::Rect inner = cv::Rect(c.targetFace.box.x + c.targetFace.box.width / 4,
                                        c.targetFace.box.y + c.targetFace.box.height / 4,
                                        c.targetFace.box.width / 2, c.targetFace.box.height / 2) &
                               picture;
        EXPECT_GT(meanDifference(out, c.target, inner), 6.0);
    }
}

struct OptionsCase {
    const char* name;
    SwapOptions options;
};

class SwapOptionsTest : public Swap, public testing::WithParamInterface<OptionsCase> {
protected:
    // Mean difference of the broad light (grey blurred by half an eye span) over the face's box.
    static double lightGap(const cv::Mat& a, const cv::Mat& b, const Face& face) {
        const double sigma = 0.5 * (face.landmarks[45].x - face.landmarks[36].x);
        cv::Mat light[2];
        for (int i = 0; i < 2; ++i) {
            cv::cvtColor(i == 0 ? a : b, light[i], cv::COLOR_BGR2GRAY);
            light[i].convertTo(light[i], CV_32F);
            cv::GaussianBlur(light[i], light[i], cv::Size(), sigma);
        }
        return cv::mean(cv::abs(light[0] - light[1])(face.box))[0];
    }
};

TEST_P(SwapOptionsTest, ChangesTheFaceOnlyAndKeepsTheOpenMouth) {
    cv::Rect plainRect, rect;
    const cv::Mat plain = graceOntoAstronaut({}, &plainRect);
    const cv::Mat out = graceOntoAstronaut(GetParam().options, &rect);
    EXPECT_EQ(rect, plainRect);
    EXPECT_EQ(changedOutside(out, *astronaut_, rect), 0);
    // The target as the swap moves it to the new outline: its teeth and its light.
    const Face shaped =
        FaceShape::destination(prepareSource(*grace_, *graceFace_).face, *astronautFace_);
    const cv::Mat teeth = moved(*astronaut_, *astronautFace_, shaped);
    if (GetParam().options.enhancement) {
        EXPECT_GT(meanDifference(out, plain, astronautFace_->box), 0.5)
            << "the option does something";
    }
    if (GetParam().options.realistic) {
        // What it is for, not how much it changes: that shrinks as the plain swap's own light
        // comes nearer the target's.
        EXPECT_LT(lightGap(out, teeth, *astronautFace_),
                  0.8 * lightGap(plain, teeth, *astronautFace_))
            << "the face's broad light comes nearer the target's";
    }

    // The inner mouth is cut out of the swap: the target's own teeth stay exactly as they were,
    // moved only with the new face's mouth.
    std::vector<cv::Point> mouth;
    for (int i = 60; i < 68; ++i) {
        mouth.emplace_back(cvRound(shaped.landmarks[i].x), cvRound(shaped.landmarks[i].y));
    }
    cv::Mat inside = cv::Mat::zeros(astronaut_->size(), CV_8UC1);
    cv::fillPoly(inside, std::vector{mouth}, cv::Scalar(255));
    cv::erode(inside, inside, cv::Mat());
    ASSERT_GT(cv::countNonZero(inside), 20) << "the astronaut smiles with an open mouth";
    cv::Mat diff;
    cv::absdiff(out, teeth, diff);
    cv::Mat grey;
    cv::cvtColor(diff, grey, cv::COLOR_BGR2GRAY);
    grey.setTo(0, inside == 0);
    EXPECT_EQ(cv::countNonZero(grey), 0);
}

INSTANTIATE_TEST_SUITE_P(Flags, SwapOptionsTest,
                         testing::Values(OptionsCase{"enhancement", {true, false}},
                                         OptionsCase{"realistic", {false, true}},
                                         OptionsCase{"both", {true, true}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Swap, TwoThreadsGiveTheSequentialResults) {
    const SwapOptions options{true, true};
    const cv::Mat expectedA = graceOntoAstronaut(options);
    cv::Mat expectedG = grace_->clone();
    ASSERT_TRUE(
        swapFace(prepareSource(*astronaut_, *astronautFace_), expectedG, *graceFace_, options));

    cv::Mat outA, outG;
    std::thread first([&] {
        for (int i = 0; i < 3; ++i) {
            outA = graceOntoAstronaut(options);
        }
    });
    std::thread second([&] {
        for (int i = 0; i < 3; ++i) {
            outG = grace_->clone();
            (void)swapFace(prepareSource(*astronaut_, *astronautFace_), outG, *graceFace_, options);
        }
    });
    first.join();
    second.join();
    EXPECT_EQ(cv::norm(outA, expectedA, cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(outG, expectedG, cv::NORM_INF), 0.0);
}

TEST_F(Swap, ColourStateCarriesTheTransferBetweenFrames) {
    const SourceFace source = prepareSource(*grace_, *graceFace_);
    ColourState state;
    cv::Mat first = astronaut_->clone();
    ASSERT_TRUE(swapFace(source, first, *astronautFace_, {}, &state));
    ASSERT_TRUE(state.valid);
    // Same frame again: the carried transfer is the one it would estimate, so nothing moves.
    cv::Mat again = astronaut_->clone();
    ASSERT_TRUE(swapFace(source, again, *astronautFace_, {}, &state));
    EXPECT_EQ(cv::norm(first, again, cv::NORM_INF), 0.0);
    // A darker frame: the carried transfer moves towards the fresh estimate, only part of the way.
    const ColourState before = state;
    cv::Mat darker;
    astronaut_->convertTo(darker, -1, 0.6);
    ColourState fresh;
    cv::Mat scratch = darker.clone();
    ASSERT_TRUE(swapFace(source, scratch, *astronautFace_, {}, &fresh));
    scratch = darker.clone();
    ASSERT_TRUE(swapFace(source, scratch, *astronautFace_, {}, &state));
    for (int c = 0; c < 3; ++c) {
        const double gap = fresh.meanShift[c] - before.meanShift[c];
        if (std::abs(gap) < 1.0) {
            continue; // this channel barely moves with the light
        }
        const double moved = (state.meanShift[c] - before.meanShift[c]) / gap;
        EXPECT_GT(moved, 0.05) << "channel " << c;
        EXPECT_LT(moved, 0.6) << "channel " << c;
    }
    EXPECT_GT(std::abs(fresh.meanShift[0] - before.meanShift[0]), 1.0) << "lightness moves";
}

TEST_F(Swap, ATinyTargetFaceKeepsItsColours) {
    // About 13 px wide: the masks shrink to almost nothing, the swap must still hold together.
    constexpr double scale = 0.15;
    cv::Mat target;
    cv::resize(*astronaut_, target, cv::Size(), scale, scale, cv::INTER_AREA);
    Face face = *astronautFace_;
    face.box = cv::Rect(cvRound(face.box.x * scale), cvRound(face.box.y * scale),
                        cvRound(face.box.width * scale), cvRound(face.box.height * scale));
    for (cv::Point2f& p : face.landmarks) {
        p *= static_cast<float>(scale);
    }
    cv::Mat out = target.clone();
    const auto rect = swapFace(prepareSource(*grace_, *graceFace_), out, face, {});
    ASSERT_TRUE(rect.has_value()) << rect.error();
    const cv::Scalar before = cv::mean(target(face.box));
    const cv::Scalar after = cv::mean(out(face.box));
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(after[c], before[c], 6.0) << "channel " << c;
    }
}

// The face's light is evened out against the target's own skin alone: whatever lies beside the
// face (a background, a collar, hair of any colour) leaves everything well inside it as it is.
TEST_F(Swap, WhatLiesBesideTheFaceLeavesItsInsideAlone) {
    const SourceFace source = prepareSource(*grace_, *graceFace_);
    const Face& face = *astronautFace_;
    const cv::Mat hull = FaceRegions::faceMask(astronaut_->size(), face, {0, 0});
    const int depth = cvRound(FaceRegions::eyeSpan(face) * 0.35f);
    cv::Mat deep;
    cv::erode(hull, deep,
              cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * depth + 1, 2 * depth + 1)));
    ASSERT_GT(cv::countNonZero(deep), 1000);
    cv::Mat first;
    for (const cv::Scalar& beside : {cv::Scalar(0, 0, 0), cv::Scalar(255, 255, 255),
                                    cv::Scalar(40, 40, 230), cv::Scalar(200, 120, 20)}) {
        cv::Mat target = astronaut_->clone();
        target.setTo(beside, hull == 0);
        const auto rect = swapShapedFace(source, target, face, false, {});
        ASSERT_TRUE(rect.has_value()) << rect.error();
        cv::Mat inside;
        target.copyTo(inside, deep);
        if (first.empty()) {
            first = inside;
        } else {
            EXPECT_EQ(cv::norm(inside, first, cv::NORM_INF), 0) << beside;
        }
    }
}

// What a 1 px blur takes away (pores, grain), averaged over both cheeks of `face` below where
// the rims of glasses sit.
double fineDetail(const cv::Mat& image, const Face& face) {
    cv::Mat grey, low;
    cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
    grey.convertTo(grey, CV_32F);
    cv::GaussianBlur(grey, low, cv::Size(), 1.0);
    const cv::Mat fine = cv::abs(grey - low);
    const float span = face.landmarks[45].x - face.landmarks[36].x;
    double sum = 0;
    for (const auto& [outer, inner, below] : {std::array{36, 39, 41}, std::array{45, 42, 46}}) {
        const cv::Point2f a = face.landmarks[outer], b = face.landmarks[inner];
        const float top = face.landmarks[below].y + span * 0.35f;
        const cv::Rect cheek(cvRound(std::min(a.x, b.x)), cvRound(top),
                             cvRound(std::abs(b.x - a.x)), cvRound(face.landmarks[48].y - top));
        sum += cv::mean(fine(cheek))[0];
    }
    return sum / 2;
}

// The same face with its picture scaled by `scale`.
std::pair<cv::Mat, Face> scaledPortrait(const cv::Mat& image, const Face& face, double scale) {
    cv::Mat out;
    cv::resize(image, out, cv::Size(), scale, scale, cv::INTER_AREA);
    Face moved = face;
    moved.box = cv::Rect(cvRound(face.box.x * scale), cvRound(face.box.y * scale),
                         cvRound(face.box.width * scale), cvRound(face.box.height * scale));
    for (cv::Point2f& p : moved.landmarks) {
        p *= static_cast<float>(scale);
    }
    return {out, moved};
}

TEST_F(Swap, ASmallSourceFaceTakesOnTheTargetsFineDetail) {
    // A 40 px face blown up to Grace Hopper's 200 px: without help her cheeks become a smear.
    const auto [small, smallFace] =
        scaledPortrait(*astronaut_, *astronautFace_, 40.0 / astronautFace_->box.width);
    const SourceFace source = prepareSource(small, smallFace);
    const double own = fineDetail(*grace_, *graceFace_);
    const OptionsCase cases[] = {
        {"plain", {}}, {"enhancement", {true, false}}, {"realistic", {false, true}}};
    for (const OptionsCase& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Mat out = grace_->clone();
        ASSERT_TRUE(swapFace(source, out, *graceFace_, c.options));
        const double kept = fineDetail(out, *graceFace_) / own;
        EXPECT_GT(kept, 0.6) << "the new cheeks are as fine-grained as the target's";
        EXPECT_LT(kept, 1.6) << "and not grainier than the target ever was";
    }
}

// Dark rims around both eyes and a bridge between them; returns the drawn lines.
cv::Mat drawGlasses(cv::Mat& image, const Face& face) {
    const cv::Point2f axis = face.landmarks[45] - face.landmarks[36];
    const float span = std::hypot(axis.x, axis.y);
    const float angle = std::atan2(axis.y, axis.x) * 180.0f / static_cast<float>(CV_PI);
    cv::Mat lines = cv::Mat::zeros(image.size(), CV_8UC1);
    const int thickness = std::max(2, cvRound(span * 0.035f));
    cv::Point2f centres[2];
    for (int eye = 0; eye < 2; ++eye) {
        cv::Point2f sum(0, 0);
        for (int i = 36 + 6 * eye; i < 42 + 6 * eye; ++i) {
            sum += face.landmarks[i];
        }
        centres[eye] = sum * (1.0f / 6);
        cv::ellipse(lines,
                    cv::RotatedRect(centres[eye], cv::Size2f(span * 0.5f, span * 0.36f), angle),
                    cv::Scalar(255), thickness);
    }
    const cv::Point2f half = axis * 0.25f; // half a rim's width along the eyes
    cv::line(lines, centres[0] + half, centres[1] - half, cv::Scalar(255), thickness);
    image.setTo(cv::Scalar(30, 28, 32), lines);
    return lines;
}

// Short dark specks across the whole bridge of the nose, none touching the next (brow hairs, a
// crease, the shadows of deep-set eyes): together they cross it, but they are not a frame.
cv::Mat withSpecks(const cv::Mat& image, const Face& face) {
    cv::Mat out = image.clone();
    const cv::Point2f a = face.landmarks[39], b = face.landmarks[42];
    const float span = std::hypot(face.landmarks[45].x - face.landmarks[36].x,
                                  face.landmarks[45].y - face.landmarks[36].y);
    const int steps = cvRound(std::abs(b.x - a.x) / 3.0f);
    for (int i = 0; i <= steps; ++i) {
        const cv::Point2f p = a + (b - a) * (static_cast<float>(i) / static_cast<float>(steps));
        const float up = span * (i % 2 == 0 ? 0.06f : 0.14f);
        cv::circle(out, cv::Point(cvRound(p.x), cvRound(p.y - up)), 1, cv::Scalar(30, 28, 32),
                   cv::FILLED);
    }
    return out;
}

TEST_F(Swap, GlassesAreFoundOnlyOnFacesThatWearThem) {
    cv::Mat astronautGlasses = astronaut_->clone();
    drawGlasses(astronautGlasses, *astronautFace_);
    const cv::Mat astronautSpecks = withSpecks(*astronaut_, *astronautFace_);
    const struct {
        const char* name;
        const cv::Mat* image;
        const Face* face;
        bool wearsGlasses;
    } cases[] = {
        {"astronaut", astronaut_, astronautFace_, false},
        {"grace hopper, in her own glasses", grace_, graceFace_, true},
        {"astronaut with drawn glasses", &astronautGlasses, astronautFace_, true},
        {"astronaut with specks across the bridge", &astronautSpecks, astronautFace_, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GlassesFrames::find(*c.image, *c.face, {0, 0}).empty(), !c.wearsGlasses)
            << c.name;
    }
}

TEST_F(Swap, TheTargetKeepsItsGlassesAndTheSourceLeavesItsOwnBehind) {
    auto level = [](const cv::Mat& image, const cv::Mat& lines) {
        cv::Mat grey;
        cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
        return cv::mean(grey, lines)[0];
    };

    // Frames on the target stay as dark as drawn, under a source that wears glasses of its own;
    // they move with the new face's eyes.
    cv::Mat target = astronaut_->clone();
    const cv::Mat targetLines = drawGlasses(target, *astronautFace_);
    cv::Mat out = target.clone();
    const SourceFace grace = prepareSource(*grace_, *graceFace_);
    ASSERT_TRUE(swapFace(grace, out, *astronautFace_, {}));
    cv::Mat lines3, movedLines;
    cv::cvtColor(targetLines, lines3, cv::COLOR_GRAY2BGR);
    cv::cvtColor(moved(lines3, *astronautFace_, FaceShape::destination(grace.face, *astronautFace_)),
                 movedLines, cv::COLOR_BGR2GRAY);
    EXPECT_LT(level(out, movedLines > 200), level(target, targetLines) + 15);
    // The eyes between the frames are the source's, not the target's.
    cv::Mat eyes = cv::Mat::zeros(target.size(), CV_8UC1);
    for (int first : {36, 42}) {
        std::vector<cv::Point> eye;
        for (int i = first; i < first + 6; ++i) {
            eye.emplace_back(cvRound(astronautFace_->landmarks[i].x),
                             cvRound(astronautFace_->landmarks[i].y));
        }
        cv::fillConvexPoly(eyes, eye, cv::Scalar(255));
    }
    EXPECT_GT(meanDifference(out, target, cv::boundingRect(eyes)), 8.0);

    // Frames on the source: the astronaut in glasses onto herself without. Where the frames would
    // land the result matches the same swap without glasses, not a frame.
    cv::Mat source = astronaut_->clone();
    drawGlasses(source, *astronautFace_);
    cv::Mat bare = astronaut_->clone();
    ASSERT_TRUE(swapFace(prepareSource(*astronaut_, *astronautFace_), bare, *astronautFace_, {}));
    out = astronaut_->clone();
    ASSERT_TRUE(swapFace(prepareSource(source, *astronautFace_), out, *astronautFace_, {}));
    EXPECT_NEAR(level(out, targetLines), level(bare, targetLines), 12);
}

// The astronaut's fringe hangs into her forehead: it is found once on her own picture, and each
// swap leaves the target's forehead showing where the fringe lands on the new face.
TEST_F(Swap, ASourcesFringeStaysBehindWhereItLands) {
    const SourceFace source = prepareSource(*astronaut_, *astronautFace_);
    ASSERT_FALSE(source.fringe.empty()) << "the astronaut's fringe was not found";
    // Above the middle of her brows only.
    const auto browsMiddle = [](const Face& face) {
        float sum = 0;
        for (int i = 17; i < 27; ++i) {
            sum += face.landmarks[i].y;
        }
        return sum / 10;
    };
    EXPECT_LT(cv::boundingRect(source.fringe).br().y, browsMiddle(source.face));

    SourceFace bare = source;
    bare.fringe = cv::Mat();
    cv::Mat out = grace_->clone(), without = grace_->clone();
    ASSERT_TRUE(swapFace(source, out, *graceFace_, {}));
    ASSERT_TRUE(swapFace(bare, without, *graceFace_, {}));
    const cv::Mat target =
        moved(*grace_, *graceFace_, FaceShape::destination(source.face, *graceFace_));
    // Where the two swaps differ is the fringe's place: there the fringe left out shows the
    // target's forehead far more closely than the source's hair brought along.
    cv::Mat apart;
    cv::absdiff(out, without, apart);
    cv::transform(apart, apart, cv::Matx13f(1, 1, 1));
    const cv::Mat landed = apart > 30;
    ASSERT_GT(cv::countNonZero(landed), 50) << "the fringe made no difference";
    cv::Mat off, offWithout;
    cv::absdiff(out, target, off);
    cv::absdiff(without, target, offWithout);
    const cv::Scalar a = cv::mean(off, landed), b = cv::mean(offWithout, landed);
    EXPECT_LT(a[0] + a[1] + a[2], 0.5 * (b[0] + b[1] + b[2]));
    // And only above the new brows (the hand-over softens its edge by a few pixels).
    const Face shaped = FaceShape::destination(source.face, *graceFace_);
    EXPECT_LT(cv::boundingRect(landed).br().y, browsMiddle(shaped) + 4);
}

struct FailureCase {
    const char* name;
    bool emptySource;
    cv::Mat target;
    cv::Point2f faceShift;
};

TEST_F(Swap, RefusesWhatItCannotSwap) {
    const SourceFace source = prepareSource(*grace_, *graceFace_);
    const FailureCase cases[] = {
        {"no source", true, astronaut_->clone(), {}},
        {"empty target", false, cv::Mat(), {}},
        {"grey target", false, cv::Mat(astronaut_->size(), CV_8UC1, cv::Scalar(9)), {}},
        {"face outside", false, astronaut_->clone(), {5000, 5000}},
    };
    for (const FailureCase& c : cases) {
        Face face = *astronautFace_;
        for (cv::Point2f& p : face.landmarks) {
            p += c.faceShift;
        }
        cv::Mat target = c.target.clone();
        const cv::Mat before = target.clone();
        const auto rect = swapFace(c.emptySource ? SourceFace{} : source, target, face, {});
        EXPECT_FALSE(rect.has_value()) << c.name;
        EXPECT_TRUE(before.empty() || cv::norm(before, target, cv::NORM_INF) == 0) << c.name;
    }
}

// The band blend on drawn pictures: a disc of alpha 1 over a base of stripes, the face a
// different pattern inside the disc and anything at all outside it.
TEST(BandBlend, TakesTheFaceInsideKeepsTheBaseFarOutAndIgnoresTheFaceOutside) {
    const cv::Size size(256, 256);
    const cv::Point centre(128, 128);
    cv::Mat base(size, CV_8UC3), face(size, CV_8UC3);
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            base.at<cv::Vec3b>(y, x) = cv::Vec3b(40 + (x / 3 % 2) * 30, 90, 200 - y / 4);
            face.at<cv::Vec3b>(y, x) = cv::Vec3b(180, 60 + (y / 5 % 2) * 50, 30 + x / 8);
        }
    }
    cv::Mat alpha = cv::Mat::zeros(size, CV_32F);
    cv::circle(alpha, centre, 100, cv::Scalar(1), cv::FILLED);
    cv::Mat inside = cv::Mat::zeros(size, CV_8U);
    cv::circle(inside, centre, 100, cv::Scalar(255), cv::FILLED);
    cv::Mat centreOnly = cv::Mat::zeros(size, CV_8U);
    cv::circle(centreOnly, centre, 30, cv::Scalar(255), cv::FILLED);
    const cv::Rect corner(0, 0, 20, 20);
    for (int levels = 1; levels <= 4; ++levels) {
        SCOPED_TRACE(levels);
        cv::Mat dark = face.clone(), bright = face.clone();
        dark.setTo(cv::Scalar::all(0), ~inside);
        bright.setTo(cv::Scalar::all(255), ~inside);
        cv::Mat fromDark = base.clone(), fromBright = base.clone();
        FaceTexture::blend(fromDark, dark, alpha, levels);
        FaceTexture::blend(fromBright, bright, alpha, levels);
        EXPECT_EQ(cv::norm(fromDark, fromBright, cv::NORM_INF), 0);
        cv::Mat middle, faceMiddle;
        fromDark.copyTo(middle, centreOnly);
        face.copyTo(faceMiddle, centreOnly);
        EXPECT_LE(cv::norm(middle, faceMiddle, cv::NORM_INF), 1);
        EXPECT_EQ(cv::norm(fromDark(corner), base(corner), cv::NORM_INF), 0);
    }
}

struct TransferCase {
    cv::Scalar scale, shift;
    cv::Vec3b in, out;
};

TEST(ColourTransfer, ScalesShiftsAndSaturatesEachChannel) {
    const TransferCase cases[] = {
        {{1, 1, 1}, {0, 0, 0}, {0, 128, 255}, {0, 128, 255}},
        {{1.5, 0.6, 1}, {-20, 10, 7}, {100, 100, 100}, {130, 70, 107}},
        {{1.5, 1.6, 0.6}, {-20, 40, -200}, {10, 200, 30}, {0, 255, 0}},
    };
    for (const TransferCase& c : cases) {
        cv::Mat lab(2, 3, CV_8UC3, cv::Scalar(c.in[0], c.in[1], c.in[2]));
        ColourMatch{c.scale, c.shift}.apply(lab);
        for (int y = 0; y < lab.rows; ++y) {
            for (int x = 0; x < lab.cols; ++x) {
                EXPECT_EQ(lab.at<cv::Vec3b>(y, x), c.out) << c.scale << " " << c.shift;
            }
        }
    }
}

} // namespace
