// Person grouping over sampled frames, the person descriptor, landmark smoothing and the tracker
// (one frame at a time and two), driven by a scripted scene in place of the detector; the finder
// on 4:2:0 frames.
#include "engine/FaceAnalyzer.h"
#include "support/TestFiles.h"
#include "video/BoxMatch.h"
#include "video/FaceTracker.h"
#include "video/LandmarkSmoother.h"
#include "video/PersonGrouping.h"
#include "video/YuvPicture.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <random>
#include <string>
#include <tuple>
#include <utility>

using namespace pellora;
using namespace pellora::video;

namespace {

struct GroupingCase {
    const char* name;
    std::vector<SampledFaces> samples;
    // Per person, left to right: the frames it was seen on.
    std::vector<std::vector<int>> expectedFrames;
};

class PersonGroupingTest : public ::testing::TestWithParam<GroupingCase> {};

TEST_P(PersonGroupingTest, linksTheSamePersonAcrossSamples) {
    const auto& c = GetParam();
    const auto people = groupPeople(c.samples);
    ASSERT_EQ(people.size(), c.expectedFrames.size());
    for (size_t p = 0; p < people.size(); ++p) {
        std::vector<int> frames;
        for (const auto& anchor : people[p].anchors) {
            frames.push_back(anchor.frame);
        }
        EXPECT_EQ(frames, c.expectedFrames[p]) << "person " << p;
        ASSERT_EQ(people[p].boxIndices.size(), people[p].anchors.size());
        for (size_t a = 0; a < people[p].anchors.size(); ++a) {
            const auto& sample = *std::ranges::find_if(
                c.samples, [&](const auto& s) { return s.frame == people[p].anchors[a].frame; });
            EXPECT_EQ(sample.boxes[people[p].boxIndices[a]], people[p].anchors[a].box);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PersonGroupingTest,
    ::testing::Values(
        GroupingCase{
            "oneFaceDrifting",
            {{0, {{100, 100, 80, 80}}}, {30, {{150, 110, 84, 84}}}, {60, {{200, 120, 90, 90}}}},
            {{0, 30, 60}}},
        // Listed right to left in the samples, people still come out left to right.
        GroupingCase{"twoFacesSideBySide",
                     {{0, {{400, 100, 80, 80}, {100, 100, 80, 80}}},
                      {30, {{110, 100, 80, 80}, {390, 100, 80, 80}}}},
                     {{0, 30}, {0, 30}}},
        GroupingCase{"latecomer",
                     {{0, {{100, 100, 80, 80}}},
                      {30, {{100, 100, 80, 80}, {400, 300, 60, 60}}},
                      {60, {{400, 310, 60, 60}}}},
                     {{0, 30}, {30, 60}}},
        // A face that shows up across the picture is someone else, not the same face that moved.
        GroupingCase{"farJumpIsAnotherPerson",
                     {{0, {{50, 50, 80, 80}}}, {30, {{500, 300, 80, 80}}}},
                     {{0}, {30}}},
        // Same place but a very different size: a face in the background, not the same one.
        GroupingCase{
            "sizeMismatch", {{0, {{100, 100, 200, 200}}}, {30, {{150, 150, 60, 60}}}}, {{0}, {30}}},
        GroupingCase{"noFaces", {{0, {}}, {30, {}}}, {}}),
    [](const auto& info) { return info.param.name; });

TEST(PersonDescriptor, roundTripsTheAnchors) {
    PersonTrack person{{{0, {10, 20, 30, 40}}, {45, {15, 25, 35, 45}}}, {0, 1}};
    const auto anchors = anchorsFromDescriptor(toDescriptor(person));
    ASSERT_TRUE(anchors);
    ASSERT_EQ(anchors->size(), 2u);
    EXPECT_EQ((*anchors)[1].frame, 45);
    EXPECT_EQ((*anchors)[1].box, cv::Rect(15, 25, 35, 45));
}

TEST(PersonDescriptor, rejectsMalformedText) {
    for (const char* text :
         {"", "not json", "{}", "[]", R"({"anchors": []})", R"({"anchors": [[0, 1, 2, 3]]})",
          R"({"anchors": [[0, 1, 2, 0, 4]]})", R"({"anchors": [[-1, 1, 2, 3, 4]]})",
          R"({"anchors": [[0, "1", 2, 3, 4]]})"}) {
        EXPECT_FALSE(anchorsFromDescriptor(text)) << text;
    }
}

// A 68-point face pattern: a ring of points spread over the box.
LandmarkSmoother::Points facePoints(cv::Point2f centre, float size) {
    LandmarkSmoother::Points points;
    for (size_t i = 0; i < points.size(); ++i) {
        const float angle = static_cast<float>(i) * 0.37f;
        const float radius = size * (0.2f + 0.25f * static_cast<float>(i % 5) / 4.0f);
        points[i] = centre + cv::Point2f(std::cos(angle), std::sin(angle)) * radius;
    }
    return points;
}

double meanError(const LandmarkSmoother::Points& a, const LandmarkSmoother::Points& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        sum += cv::norm(a[i] - b[i]);
    }
    return sum / a.size();
}

TEST(LandmarkSmoother, dampensJitterOfAStillFace) {
    LandmarkSmoother smoother(30);
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0, 1.5f);
    const auto truth = facePoints({320, 240}, 100);
    double rawError = 0;
    double smoothError = 0;
    for (int frame = 0; frame < 120; ++frame) {
        auto raw = truth;
        for (auto& p : raw) {
            p += cv::Point2f(noise(random), noise(random));
        }
        const auto smooth = smoother.apply(raw);
        if (frame >= 30) {
            rawError += meanError(raw, truth);
            smoothError += meanError(smooth, truth);
        }
    }
    EXPECT_LT(smoothError, rawError * 0.5);
}

TEST(LandmarkSmoother, keepsUpWithAMovingFace) {
    LandmarkSmoother smoother(30);
    // Half a face width per second, a brisk head movement.
    const auto at = [](int frame) { return facePoints({200.0f + frame * 50.0f / 30, 240}, 100); };
    LandmarkSmoother::Points smooth{};
    for (int frame = 0; frame < 60; ++frame) {
        smooth = smoother.apply(at(frame));
    }
    EXPECT_LT(meanError(smooth, at(59)), 3.0);
}

TEST(LandmarkSmoother, resetForgetsThePast) {
    LandmarkSmoother smoother(30);
    for (int frame = 0; frame < 10; ++frame) {
        smoother.apply(facePoints({100, 100}, 80));
    }
    smoother.reset();
    const auto elsewhere = facePoints({500, 300}, 80);
    EXPECT_LT(meanError(smoother.apply(elsewhere), elsewhere), 1e-3);
}

// A scripted scene: where each face is on each frame, and whether the detector sees it.
struct SceneFace {
    std::function<std::optional<cv::Rect>(int frame)> box; // nothing: not in the picture
    std::function<bool(int frame)> detectable = [](int) { return true; };
};

struct Scene {
    std::vector<SceneFace> faces; // faces[0] is the chosen person
    std::vector<Anchor> anchors;
    int frames = 0;
    // First frame from which the tracker must be on the person whenever the person is there.
    int settledFrom = 0;
    // Frames where the person is visible yet may be passed through while it is found again.
    std::pair<int, int> refindWindow = {-1, -1};
    // Frames just after the person left, before the next detection notices.
    std::pair<int, int> staleWindow = {-1, -1};
};

// The scene's frame number rides in the first pixel of each frame.
cv::Mat frameOf(int frame) {
    cv::Mat image(1, 1, CV_32S);
    image.at<int>(0, 0) = frame;
    return image;
}

std::vector<cv::Rect> detectIn(const Scene& scene, const cv::Mat& image) {
    const int frame = image.at<int>(0, 0);
    std::vector<cv::Rect> boxes;
    for (const auto& face : scene.faces) {
        if (auto box = face.box(frame); box && face.detectable(frame)) {
            boxes.push_back(*box);
        }
    }
    return boxes;
}

FaceFinder finderFor(const Scene& scene) {
    // Within a region: the faces lying wholly inside it, no smaller than asked for.
    return {[&scene](const cv::Mat& image, const cv::Rect& region, int smallestWidth) {
                auto boxes = detectIn(scene, image);
                std::erase_if(boxes, [&](const cv::Rect& b) {
                    return (b & region) != b || b.width < smallestWidth;
                });
                return boxes;
            },
            // Near a position: the faces overlapping a three-face-wide region around it.
            [&scene](const cv::Mat& image, const cv::Rect& near) {
                const cv::Rect region(near.x - near.width, near.y - near.height, 3 * near.width,
                                      3 * near.height);
                auto boxes = detectIn(scene, image);
                std::erase_if(boxes, [&](const cv::Rect& b) { return (b & region).empty(); });
                return boxes;
            },
            // Like the shape predictor: latches on to the face under the box.
            [&scene](const cv::Mat& image, const cv::Rect& hint) {
                const int frame = image.at<int>(0, 0);
                engine::Face face;
                face.box = hint;
                double best = 0;
                for (const auto& sceneFace : scene.faces) {
                    const auto box = sceneFace.box(frame);
                    if (box && (*box & hint).area() > best) {
                        best = (*box & hint).area();
                        const cv::Point2f centre(box->x + box->width / 2.0f,
                                                 box->y + box->height / 2.0f);
                        face.landmarks = facePoints(centre, static_cast<float>(box->width));
                    }
                }
                if (best == 0) {
                    face.landmarks = facePoints({static_cast<float>(hint.x + hint.width / 2),
                                                 static_cast<float>(hint.y + hint.height / 2)},
                                                static_cast<float>(hint.width));
                }
                return face;
            }};
}

// The person at (300, 300), 100 px, away from frame 20 to 49, back at `back` from frame 50; another
// face 160 px to the right of the person's first place (1.6 widths: out of the tracker's reach).
Scene leavesAndComesBack(cv::Rect back) {
    Scene s;
    s.frames = 90;
    s.faces.push_back({[back](int f) -> std::optional<cv::Rect> {
        if (f < 20) {
            return cv::Rect(300, 300, 100, 100);
        }
        if (f < 50) {
            return std::nullopt;
        }
        return back;
    }});
    s.faces.push_back({[](int) { return std::optional(cv::Rect(460, 300, 100, 100)); }});
    s.anchors = {{0, {300, 300, 100, 100}}};
    s.staleWindow = {20, 31};
    s.refindWindow = {50, 56};
    return s;
}

struct TrackerCase {
    const char* name;
    std::function<Scene()> make;
};

class FaceTrackerTest : public ::testing::TestWithParam<TrackerCase> {};

// The tracker's answers for every frame of a scene, one frame at a time or two (nextTwo).
std::vector<std::optional<pellora::engine::Face>> follow(const Scene& scene,
                                                         const FaceFinder& finder,
                                                         bool twoAtATime) {
    FaceTracker tracker(finder, scene.anchors, 30);
    std::vector<std::optional<pellora::engine::Face>> faces;
    for (int frame = 0; frame < scene.frames; ++frame) {
        if (twoAtATime && frame + 1 < scene.frames) {
            auto [one, two] = tracker.nextTwo(frameOf(frame), frameOf(frame + 1));
            faces.push_back(std::move(one));
            faces.push_back(std::move(two));
            ++frame;
        } else {
            faces.push_back(tracker.next(frameOf(frame)));
        }
    }
    return faces;
}

TEST_P(FaceTrackerTest, staysOnTheChosenPerson) {
    const Scene scene = GetParam().make();
    for (const bool twoAtATime : {false, true}) {
        SCOPED_TRACE(twoAtATime ? "two frames at a time" : "one frame at a time");
        const auto faces = follow(scene, finderFor(scene), twoAtATime);
        for (int frame = 0; frame < scene.frames; ++frame) {
            const auto& face = faces[static_cast<size_t>(frame)];
            const auto truth = scene.faces[0].box(frame);
            if (face) {
                // Whatever it returns is the chosen person, never someone or something nearby.
                if (!truth) {
                    EXPECT_TRUE(frame >= scene.staleWindow.first &&
                                frame < scene.staleWindow.second)
                        << "a face on frame " << frame << " where the person is absent";
                    continue;
                }
                const cv::Point2f centre(truth->x + truth->width / 2.0f,
                                         truth->y + truth->height / 2.0f);
                cv::Point2f mean(0, 0);
                for (const auto& p : face->landmarks) {
                    mean += p;
                }
                mean *= 1.0f / 68;
                EXPECT_LT(cv::norm(mean - centre), truth->width * 0.15) << "frame " << frame;
            } else if (truth && frame >= scene.settledFrom &&
                       !(frame >= scene.refindWindow.first && frame < scene.refindWindow.second)) {
                ADD_FAILURE() << "the person was dropped on frame " << frame;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, FaceTrackerTest,
    ::testing::Values(
        // A larger face-like thing right beside the person, as a helmet beside an astronaut.
        TrackerCase{"largerDecoyNearby",
                    [] {
                        Scene s;
                        s.frames = 90;
                        s.faces.push_back(
                            {[](int f) { return std::optional(cv::Rect(100 + f, 100, 80, 80)); }});
                        s.faces.push_back(
                            {[](int) { return std::optional(cv::Rect(230, 80, 130, 130)); }});
                        s.anchors = {{0, {100, 100, 80, 80}}};
                        return s;
                    }},
        // The detector misses the person for a while and another face is elsewhere: the
        // person passes through, then is found again where it was lost.
        TrackerCase{
            "missedThenFoundAgain",
            [] {
                Scene s;
                s.frames = 90;
                s.faces.push_back({[](int) { return std::optional(cv::Rect(300, 200, 90, 90)); },
                                   [](int f) { return f < 20 || f >= 45; }});
                s.faces.push_back({[](int) { return std::optional(cv::Rect(20, 20, 90, 90)); }});
                s.anchors = {{0, {300, 200, 90, 90}}};
                s.refindWindow = {20, 46};
                return s;
            }},
        // The person walks in after the start; someone else is there all along.
        TrackerCase{"latecomerAmongOthers",
                    [] {
                        Scene s;
                        s.frames = 80;
                        s.faces.push_back({[](int f) -> std::optional<cv::Rect> {
                            if (f < 25) {
                                return std::nullopt;
                            }
                            return cv::Rect(400 - (f - 25), 150, 100, 100);
                        }});
                        s.faces.push_back(
                            {[](int) { return std::optional(cv::Rect(60, 150, 100, 100)); }});
                        s.anchors = {{30, {395, 150, 100, 100}}, {60, {365, 150, 100, 100}}};
                        s.refindWindow = {25, 31};
                        return s;
                    }},
        // The person leaves for a while and comes back elsewhere, at half and at twice the size,
        // as far from where it was as can still be taken for it; someone just beyond that reach
        // is there all along and never taken.
        TrackerCase{"comesBackSmallerAtTheEdgeOfReach",
                    [] { return leavesAndComesBack({395, 325, 50, 50}); }},
        TrackerCase{"comesBackLargerAtTheEdgeOfReach",
                    [] { return leavesAndComesBack({350, 350, 200, 200}); }},
        // The person leaves the picture: nothing is swapped onto where it was.
        TrackerCase{"personLeaves",
                    [] {
                        Scene s;
                        s.frames = 60;
                        s.faces.push_back({[](int f) -> std::optional<cv::Rect> {
                            if (f >= 33) {
                                return std::nullopt;
                            }
                            return cv::Rect(200, 200, 80, 80);
                        }});
                        s.anchors = {{0, {200, 200, 80, 80}}};
                        s.staleWindow = {33, 40};
                        return s;
                    }}),
    [](const auto& info) { return info.param.name; });

struct PairCase {
    const char* name;
    float pixelsPerFrame; // the face's steady movement (80 px wide)
    bool midpoints;       // whether frames between are expected to take the midpoint
};

class FaceTrackerPairTest : public ::testing::TestWithParam<PairCase> {};

// Two at a time gives what one at a time gives (the face moves steadily, so the midpoint is where
// it is), with the landmarks searched on about half the frames while the face moves little, and
// on every frame but for one extra search per detection once it moves more.
TEST_P(FaceTrackerPairTest, midpointsOnlyWhereTheFaceMovesLittle) {
    const PairCase& c = GetParam();
    Scene scene;
    scene.frames = 60;
    scene.faces.push_back({[&c](int f) {
        return std::optional(cv::Rect(100 + static_cast<int>(std::lround(c.pixelsPerFrame * f)),
                                      100, 80, 80));
    }});
    scene.anchors = {{0, {100, 100, 80, 80}}};
    // The landmarks where the face is, to the fraction of a pixel.
    FaceFinder finder = finderFor(scene);
    int searches = 0;
    finder.landmarks = [&](const cv::Mat& image, const cv::Rect& hint) {
        ++searches;
        pellora::engine::Face face;
        face.box = hint;
        const float x = 140 + c.pixelsPerFrame * static_cast<float>(image.at<int>(0, 0));
        face.landmarks = facePoints({x, 140}, 80);
        return face;
    };
    const auto one = follow(scene, finder, false);
    const int searchesOne = std::exchange(searches, 0);
    const auto two = follow(scene, finder, true);
    ASSERT_EQ(one.size(), two.size());
    for (size_t f = 0; f < one.size(); ++f) {
        ASSERT_TRUE(one[f] && two[f]) << "frame " << f;
        EXPECT_LT(meanError(one[f]->landmarks, two[f]->landmarks), 0.01) << "frame " << f;
    }
    EXPECT_EQ(searchesOne, scene.frames);
    if (c.midpoints) {
        EXPECT_LT(searches, scene.frames * 2 / 3);
    } else {
        EXPECT_LE(searches, scene.frames + scene.frames / 10 + 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Movements, FaceTrackerPairTest,
                         ::testing::Values(PairCase{"still", 0.0f, true},
                                         PairCase{"slow", 0.2f, true},
                                         PairCase{"fast", 3.0f, false}),
                         [](const auto& info) { return info.param.name; });

TEST(FaceFinderI420, findsTheLandmarksOnTheFramesLumaInFullRange) {
    // The landmarks of a 4:2:0 frame are the model's on its luma as full-range grey: stretched
    // when the video is limited-range, as it is otherwise.
    const cv::Mat photo = cv::imread(pellora::testing::testPhoto("grace_hopper.jpg").string());
    ASSERT_FALSE(photo.empty());
    cv::Mat bgr(photo.rows / 2 * 2, 640, CV_8UC3, cv::Scalar::all(0));
    photo(cv::Rect(0, 0, photo.cols, bgr.rows)).copyTo(bgr(cv::Rect(64, 0, photo.cols, bgr.rows)));
    cv::Mat i420;
    cv::cvtColor(bgr, i420, cv::COLOR_BGR2YUV_I420);
    const cv::Rect box(64 + 161, 137, 216, 216);
    const auto& analyzer = pellora::engine::FaceAnalyzer::shared();
    for (const bool fullRange : {false, true}) {
        SCOPED_TRACE(fullRange ? "full range" : "limited range");
        cv::Mat grey = i420Luma(i420).clone();
        if (!fullRange) {
            for (auto it = grey.begin<std::uint8_t>(); it != grey.end<std::uint8_t>(); ++it) {
                *it = cv::saturate_cast<std::uint8_t>((*it - 16) * 255.0 / 219.0);
            }
        }
        const auto finder = FaceFinder::fromI420(analyzer, {.bt709 = false, .fullRange = fullRange});
        const pellora::engine::Face found = finder.landmarks(i420, box);
        EXPECT_EQ(found.landmarks, analyzer.landmarks(grey, box).landmarks);
        EXPECT_EQ(found.box, box);
    }
}

// The portrait at `scale` as the `at`th of `slots` places side by side in a grey 4:2:0 frame, and
// the faces found on the whole frame.
struct PortraitFrame {
    cv::Mat i420;
    std::vector<pellora::engine::Face> faces;
    int slot = 0; // a place's width
};

PortraitFrame portraitFrame(const cv::Mat& photo, double scale, int slots, int at) {
    cv::Mat scaled;
    cv::resize(photo, scaled, {}, scale, scale, scale < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
    const int slot = scaled.cols / 2 * 2;
    cv::Mat bgr(scaled.rows / 2 * 2, slot * slots, CV_8UC3, cv::Scalar::all(70));
    scaled(cv::Rect(0, 0, slot, bgr.rows)).copyTo(bgr(cv::Rect(slot * at, 0, slot, bgr.rows)));
    PortraitFrame frame{{}, pellora::engine::FaceAnalyzer::shared().detect(bgr), slot};
    cv::cvtColor(bgr, frame.i420, cv::COLOR_BGR2YUV_I420);
    return frame;
}

// The real detector on 4:2:0 frames made from a portrait at sizes from below the detector's window
// to well above it.
class FaceFinderOnPortraits : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(photo.empty()); }

    static constexpr double portraitScales[] = {0.25, 0.6, 1.8};
    const cv::Mat photo =
        cv::imread(pellora::testing::testPhoto("grace_hopper.jpg").string());
    const FaceFinder finder = FaceFinder::fromI420(pellora::engine::FaceAnalyzer::shared(),
                                                   {.bt709 = false, .fullRange = false});
};

TEST_F(FaceFinderOnPortraits, findsTheFaceNearWhereTheTrackerLeftIt) {
    // The detector on the region around a box the tracker carried along: the face is found
    // whatever its size (small ones below the detector's window included) while the box is off
    // by as much as a face moves between detections, and nothing where there is no face.
    for (const double scale : portraitScales) {
        SCOPED_TRACE("portrait at " + std::to_string(scale));
        // The portrait on the right of a wider frame, its left empty.
        const PortraitFrame frame = portraitFrame(photo, scale, 2, 1);
        ASSERT_EQ(frame.faces.size(), 1u);
        const cv::Rect truth = frame.faces.front().box;
        const cv::Mat& i420 = frame.i420;
        for (const auto& [size, dx, dy] : {std::tuple{1.0, 0.0, 0.0}, {0.85, 0.3, -0.3},
                                           {1.2, -0.4, 0.2}, {1.0, 0.5, 0.0}}) {
            const int width = static_cast<int>(std::lround(truth.width * size));
            const cv::Rect carried(
                static_cast<int>(std::lround(truth.x + truth.width * (0.5 + dx) - width / 2.0)),
                static_cast<int>(std::lround(truth.y + truth.height * (0.5 + dy) - width / 2.0)),
                width, width);
            const auto found = finder.detectNear(i420, carried);
            ASSERT_EQ(found.size(), 1u) << "box " << carried;
            EXPECT_GT(boxSimilarity(truth, found.front(), 0.6), 0.7)
                << found.front() << " for " << truth;
        }
        const cv::Rect empty(truth.x - frame.slot, truth.y, truth.width, truth.height);
        EXPECT_TRUE(finder.detectNear(i420, empty).empty());
    }
}

TEST_F(FaceFinderOnPortraits, findsAFaceTheTrackerWouldTakeWhereverItsReachAllows) {
    // While the person is lost, the detector looks only where a face could be taken for it, as
    // coarsely as the smallest such face allows: the face is found when it came back at half or
    // at twice the size it had, far off its old place, small faces (below the detector's window
    // at the frame's detection size) included; and nothing beyond the reach.
    for (const double scale : portraitScales) {
        SCOPED_TRACE("portrait at " + std::to_string(scale));
        // The portrait in the middle of a frame three times as wide.
        const PortraitFrame frame = portraitFrame(photo, scale, 3, 1);
        ASSERT_EQ(frame.faces.size(), 1u);
        const cv::Rect truth = frame.faces.front().box;
        const cv::Mat& i420 = frame.i420;
        // The person's last known box, at `size` of the face now, its centre `off` (in the two
        // widths' mean) to the left of the face's: found up to 1, not beyond. The sizes and
        // offsets stay a little inside the limits: the detector's box is off by a few pixels.
        for (const auto& [size, off] : {std::pair{1.8, 0.0}, {1.8, 0.8}, {0.55, 0.0}, {0.55, 0.8},
                                        {1.0, 0.8}, {1.0, 1.6}}) {
            const int width = static_cast<int>(std::lround(truth.width * size));
            const double shift = off * (truth.width + width) / 2.0;
            const cv::Rect reference(
                static_cast<int>(std::lround(truth.x + truth.width / 2.0 - shift - width / 2.0)),
                static_cast<int>(std::lround(truth.y + truth.height / 2.0 - width / 2.0)), width,
                width);
            const MatchReach reach = matchReach(reference, 1.0);
            const auto found = finder.detectWithin(i420, reach.area, reach.smallestWidth);
            bool taken = false;
            for (const auto& box : found) {
                taken = taken || boxSimilarity(reference, box, 1.0) > 0;
            }
            EXPECT_EQ(taken, off < 1) << "from " << reference << " for " << truth;
        }
    }
}

} // namespace
