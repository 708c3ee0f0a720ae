// The source's face shape in the target's pose, the target's surroundings moved to meet it, and the
// triangles that carry the source's picture onto the new places.
#include "engine/FaceAnalyzer.h"
#include "engine/FaceRegions.h"
#include "engine/FaceShape.h"
#include "engine/OutlineWarp.h"
#include "engine/PiecewiseWarp.h"
#include "engine/SwapEngine.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace pellora::engine;

cv::Mat photo(const std::string& name) {
    const char* folder = std::getenv("PELLORA_TEST_PHOTOS");
    return folder == nullptr ? cv::Mat()
                             : cv::imread(std::string(folder) + "/" + name, cv::IMREAD_COLOR);
}

Face astronautFace() {
    static const Face face = [] {
        const cv::Mat image = photo("astronaut.png");
        const auto faces = image.empty() ? std::vector<Face>{} : FaceAnalyzer::shared().detect(image);
        return faces.empty() ? Face{} : faces[0];
    }();
    return face;
}

float distance(cv::Point2f a, cv::Point2f b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

// The face moved by a similarity: turned, scaled and shifted.
Face posed(const Face& face, double degrees, double scale, cv::Point2f shift) {
    const cv::Matx23d m = cv::getRotationMatrix2D({200, 200}, degrees, scale);
    Face out = face;
    for (cv::Point2f& p : out.landmarks) {
        p = {static_cast<float>(m(0, 0) * p.x + m(0, 1) * p.y + m(0, 2)) + shift.x,
             static_cast<float>(m(1, 0) * p.x + m(1, 1) * p.y + m(1, 2)) + shift.y};
    }
    return out;
}

// Width of the jaw (its two ends) over the distance between the outer eye corners.
float jawShare(const Face& f) {
    return distance(f.landmarks[0], f.landmarks[16]) / distance(f.landmarks[36], f.landmarks[45]);
}

TEST(FaceShape, KeepsTheSourcesProportionsInTheTargetsPose) {
    const Face target = astronautFace();
    ASSERT_FALSE(target.box.empty());
    // The same person in another pose lands exactly on the target.
    const Face same = FaceShape::destination(posed(target, 25, 0.6, {40, -30}), target);
    for (std::size_t i = 0; i < target.landmarks.size(); ++i) {
        EXPECT_LT(distance(same.landmarks[i], target.landmarks[i]), 0.05f) << "point " << i;
    }
    // A source with a broader jaw keeps it, while its eyes sit where the target's are.
    Face broad = target;
    const float middle = (target.landmarks[0].x + target.landmarks[16].x) / 2;
    for (int i = 0; i <= 16; ++i) {
        broad.landmarks[i].x = middle + (broad.landmarks[i].x - middle) * 1.25f;
    }
    const Face shaped = FaceShape::destination(posed(broad, -15, 1.7, {5, 9}), target);
    EXPECT_NEAR(jawShare(shaped), jawShare(broad), 0.01f);
    EXPECT_GT(jawShare(shaped), jawShare(target) * 1.2f);
    for (const int i : {36, 39, 42, 45}) {
        EXPECT_LT(distance(shaped.landmarks[i], target.landmarks[i]), 1.0f) << "eye corner " << i;
    }
}

TEST(FaceShape, OpensTheMouthAndClosesTheEyesWithTheTarget) {
    const Face open = astronautFace(); // she smiles with her mouth open
    ASSERT_FALSE(open.box.empty());
    const float gap = distance(open.landmarks[62], open.landmarks[66]);
    ASSERT_GT(gap, 3.0f);
    // The same face with the mouth and both eyes shut, as a source.
    Face shut = open;
    for (const auto& [upper, lower] : {std::pair{61, 67}, {62, 66}, {63, 65}}) {
        const cv::Point2f middle = (shut.landmarks[upper] + shut.landmarks[lower]) * 0.5f;
        shut.landmarks[upper] = shut.landmarks[lower] = middle;
    }
    const Face opened = FaceShape::destination(shut, open);
    const auto opening = [](const Face& f) {
        float sum = 0;
        for (const auto& [upper, lower] : {std::pair{61, 67}, {62, 66}, {63, 65}}) {
            sum += distance(f.landmarks[upper], f.landmarks[lower]);
        }
        return sum / 3 / distance(f.landmarks[48], f.landmarks[54]);
    };
    EXPECT_NEAR(opening(opened), opening(open), 0.02f);
    EXPECT_GT(opened.landmarks[8].y, shut.landmarks[8].y + gap * 0.5f) << "the chin drops";

    // The open source onto a target with its eyes closed: the lids meet.
    Face blinking = open;
    for (const auto& [upper, lower] : {std::pair{37, 41}, {38, 40}, {43, 47}, {44, 46}}) {
        const cv::Point2f middle = (blinking.landmarks[upper] + blinking.landmarks[lower]) * 0.5f;
        blinking.landmarks[upper] = blinking.landmarks[lower] = middle;
    }
    const Face blinked = FaceShape::destination(open, blinking);
    EXPECT_LT(distance(blinked.landmarks[37], blinked.landmarks[41]), 0.5f);
    EXPECT_LT(distance(blinked.landmarks[44], blinked.landmarks[46]), 0.5f);
}

// How much wider the jaw's half left of the nose line is than the half right of it.
float jawHalves(const Face& f) {
    const float nose = (f.landmarks[27].x + f.landmarks[28].x + f.landmarks[29].x +
                        f.landmarks[30].x) / 4;
    float left = 0, right = 0;
    for (int i = 0; i <= 6; ++i) {
        left += nose - f.landmarks[i].x;
        right += f.landmarks[16 - i].x - nose;
    }
    return left / right;
}

TEST(FaceShape, TurnsWithAPlainlyTurnedTargetOnly) {
    const Face front = astronautFace();
    ASSERT_FALSE(front.box.empty());
    ASSERT_LT(std::abs(std::log(jawHalves(front))), 0.15f) << "the astronaut faces the camera";
    // The same head turned: everything left of the nose line drawn in towards it.
    const auto turnedBy = [&](float squeeze) {
        Face f = front;
        const float nose = (front.landmarks[27].x + front.landmarks[30].x) / 2;
        for (cv::Point2f& p : f.landmarks) {
            if (p.x < nose) {
                p.x = nose + (p.x - nose) * squeeze;
            }
        }
        return f;
    };
    // A frontal source onto a plainly turned head takes its turn.
    const Face turned = turnedBy(0.6f);
    const Face shaped = FaceShape::destination(front, turned);
    EXPECT_NEAR(jawHalves(shaped) / jawHalves(turned), 1.0f, 0.08f);
    // A head turned only a little is not worth the jaw points' jitter: the source's own shape.
    const Face slight = turnedBy(0.9f);
    const Face kept = FaceShape::destination(front, slight);
    EXPECT_NEAR(jawHalves(kept) / jawHalves(front), 1.0f, 0.03f);
}

TEST(OutlineWarp, MovesTheSurroundingsToTheNewOutlineAndNothingBeyondItsArea) {
    const Face target = astronautFace();
    ASSERT_FALSE(target.box.empty());
    const cv::Size size(512, 512);
    // A grid of lines stands in for the background: it shows where each pixel came from.
    cv::Mat picture(size, CV_8UC3, cv::Scalar(200, 200, 200));
    for (int i = 0; i < 512; i += 8) {
        cv::line(picture, {i, 0}, {i, 511}, cv::Scalar(40, 40, 40));
        cv::line(picture, {0, i}, {511, i}, cv::Scalar(40, 40, 40));
    }
    const OutlineWarp same(target, target, size);
    EXPECT_TRUE(same.area().empty()) << "the same face moves nothing";

    Face narrower = target;
    const float middle = (target.landmarks[0].x + target.landmarks[16].x) / 2;
    for (int i = 0; i <= 16; ++i) {
        narrower.landmarks[i].x = middle + (narrower.landmarks[i].x - middle) * 0.85f;
    }
    const OutlineWarp warp(target, narrower, size);
    ASSERT_FALSE(warp.area().empty());
    const cv::Mat moved = warp.apply(picture);
    // The target's jaw, where it met the background, now meets it at the new jaw: the pixel at
    // each new jaw point is the one that was at the old one.
    for (const int i : {2, 4, 12, 14}) {
        const cv::Point2f to = narrower.landmarks[i] - cv::Point2f(warp.area().tl());
        const cv::Point2f from = target.landmarks[i];
        cv::Mat got, want;
        cv::getRectSubPix(moved, {1, 1}, to, got);
        cv::getRectSubPix(picture, {1, 1}, from, want);
        EXPECT_LT(cv::norm(got, want, cv::NORM_INF), 40.0) << "jaw point " << i;
    }
    // At the area's edge it has faded out: the border pixels are the picture's own.
    cv::Mat border = cv::Mat::zeros(moved.size(), CV_8UC1);
    cv::rectangle(border, cv::Rect({0, 0}, moved.size()), cv::Scalar(255), 1);
    cv::Mat diff;
    cv::absdiff(moved, picture(warp.area()), diff);
    cv::cvtColor(diff, diff, cv::COLOR_BGR2GRAY);
    EXPECT_EQ(cv::countNonZero(diff & border), 0);
}

// The warp's maps against the same movement worked out plainly: the spline solved in double and
// evaluated at the nodes of the warp's coarse grid, enlarged pixel by pixel, and faded by each
// pixel's exact distance to the outer edge.
struct MapCase {
    const char* name;
    Face (*to)(const Face&);
};

Face jawScaled(const Face& face, float scale) {
    Face out = face;
    const float middle = (face.landmarks[0].x + face.landmarks[16].x) / 2;
    for (int i = 0; i <= 16; ++i) {
        out.landmarks[i].x = middle + (face.landmarks[i].x - middle) * scale;
    }
    return out;
}

class OutlineWarpMaps : public testing::TestWithParam<MapCase> {};

TEST_P(OutlineWarpMaps, MatchAPlainEvaluation) {
    const Face from = astronautFace();
    ASSERT_FALSE(from.box.empty());
    const Face to = GetParam().to(from);
    const cv::Size size(512, 512);
    const OutlineWarp warp(from, to, size);
    const cv::Rect area = warp.area();
    ASSERT_FALSE(area.empty());

    // The spline: still on the outer edge, each new face point pointing back to its old place.
    // In units of the eye span about the area's centre, for a well-conditioned system.
    std::vector<cv::Point2f> at = FaceRegions::warpPoints(to);
    const std::vector<cv::Point2f> old = FaceRegions::warpPoints(from);
    const std::size_t facePoints = at.size();
    at.insert(at.end(), warp.edge().begin(), warp.edge().end());
    const int n = static_cast<int>(at.size());
    const double span = FaceRegions::eyeSpan(from);
    const cv::Point2d centre(area.x + area.width / 2.0, area.y + area.height / 2.0);
    const auto kernel = [&](cv::Point2d a, cv::Point2d b) {
        const cv::Point2d d = (a - b) * (1 / span);
        const double r2 = d.dot(d);
        return r2 > 0 ? r2 * std::log(r2) : 0.0;
    };
    cv::Mat a = cv::Mat::zeros(n + 3, n + 3, CV_64F), b = cv::Mat::zeros(n + 3, 2, CV_64F);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            a.at<double>(i, j) = kernel(at[i], at[j]);
        }
        const cv::Point2d q = (cv::Point2d(at[i]) - centre) * (1 / span);
        const double row[3] = {1, q.x, q.y};
        for (int k = 0; k < 3; ++k) {
            a.at<double>(i, n + k) = a.at<double>(n + k, i) = row[k];
        }
        if (static_cast<std::size_t>(i) < facePoints) {
            b.at<double>(i, 0) = old[i].x - at[i].x;
            b.at<double>(i, 1) = old[i].y - at[i].y;
        }
    }
    cv::Mat w;
    ASSERT_TRUE(cv::solve(a, b, w, cv::DECOMP_SVD));
    const auto spline = [&](cv::Point2d p) {
        const cv::Point2d q = (p - centre) * (1 / span);
        cv::Point2d value(w.at<double>(n, 0) + w.at<double>(n + 1, 0) * q.x + w.at<double>(n + 2, 0) * q.y,
                          w.at<double>(n, 1) + w.at<double>(n + 1, 1) * q.x + w.at<double>(n + 2, 1) * q.y);
        for (int i = 0; i < n; ++i) {
            value += cv::Point2d(w.at<double>(i, 0), w.at<double>(i, 1)) * kernel(p, at[i]);
        }
        return value;
    };

    // The grid: cells of an eighth of the eye span (3 px at least), nodes at the cells' centres.
    const double step = std::max(3.0, span / 8);
    const int nx = std::max(2, static_cast<int>(std::ceil(area.width / step)));
    const int ny = std::max(2, static_cast<int>(std::ceil(area.height / step)));
    const double cellX = static_cast<double>(area.width) / nx, cellY = static_cast<double>(area.height) / ny;
    std::vector<cv::Point2d> nodes;
    for (int j = 0; j < ny; ++j) {
        for (int i = 0; i < nx; ++i) {
            nodes.push_back(spline({area.x + (i + 0.5) * cellX - 0.5, area.y + (j + 0.5) * cellY - 0.5}));
        }
    }
    const auto enlarged = [&](int x, int y) {
        const double gx = std::clamp((x + 0.5) / cellX - 0.5, 0.0, nx - 1.0);
        const double gy = std::clamp((y + 0.5) / cellY - 0.5, 0.0, ny - 1.0);
        const int i = std::min(static_cast<int>(gx), nx - 2), j = std::min(static_cast<int>(gy), ny - 2);
        const double fx = gx - i, fy = gy - j;
        const auto node = [&](int u, int v) { return nodes[static_cast<std::size_t>(v * nx + u)]; };
        return (node(i, j) * (1 - fx) + node(i + 1, j) * fx) * (1 - fy) +
               (node(i, j + 1) * (1 - fx) + node(i + 1, j + 1) * fx) * fy;
    };

    std::vector<cv::Point> polygon;
    for (const cv::Point2f& p : warp.edge()) {
        polygon.emplace_back(cvRound(p.x), cvRound(p.y));
    }
    const double fade = std::max(2.0, 0.25 * span);
    double worst = 0;
    int strays = 0, moving = 0;
    for (int y = 0; y < area.height; ++y) {
        for (int x = 0; x < area.width; ++x) {
            const cv::Point2d p(area.x + x, area.y + y);
            const double depth = cv::pointPolygonTest(polygon, cv::Point2f(p), true);
            const double t = std::clamp(depth / fade, 0.0, 1.0);
            const cv::Point2d want = p + enlarged(x, y) * (t * t * (3 - 2 * t));
            const cv::Point2d got(warp.mapX().at<float>(y, x), warp.mapY().at<float>(y, x));
            worst = std::max({worst, std::abs(got.x - want.x), std::abs(got.y - want.y)});
            const bool moved = warp.moved().at<std::uint8_t>(y, x) != 0;
            moving += moved ? 1 : 0;
            // Past the edge (by more than its rounding to whole pixels) nothing moves.
            strays += depth < -1 && (moved || got != p) ? 1 : 0;
        }
    }
    EXPECT_LT(worst, 0.01) << "pixels off the plain evaluation";
    EXPECT_EQ(strays, 0) << "pixels past the edge moved";
    EXPECT_GT(moving, area.area() / 10) << "the surroundings hardly moved";
}

INSTANTIATE_TEST_SUITE_P(
    FacePairs, OutlineWarpMaps,
    testing::Values(MapCase{"narrowOntoBroad", [](const Face& f) { return jawScaled(f, 0.85f); }},
                    MapCase{"broadOntoNarrow", [](const Face& f) { return jawScaled(f, 1.15f); }},
                    MapCase{"turned",
                            [](const Face& f) {
                                // Half the jaw drawn in towards the nose, the head tilted a little.
                                Face out = f;
                                const float nose = f.landmarks[30].x;
                                for (int i = 0; i <= 7; ++i) {
                                    out.landmarks[i].x = nose + (f.landmarks[i].x - nose) * 0.75f;
                                }
                                return posed(out, 6, 1.03, {4, -3});
                            }}),
    [](const auto& info) { return std::string(info.param.name); });

struct TriangleCase {
    const char* name;
    cv::Point2f shift;     // the points' grid moved, partly off the region when negative
    bool repeatedPoint;    // one point given twice, as two landmarks can fall together
};

// Points whose source places are one affine map of their target places: every pixel the
// triangles cover must then read the source's picture through that map, and they must cover the
// points' hull, no more. (OpenCV's triangulation can leave out a sliver along the hull, where its
// own outer points lie beyond; a face's hull is the warp's outer ring, outside the face.)
TEST(PiecewiseWarp, ReadsEachPixelThroughItsTriangleAndCoversThePointsHull) {
    const cv::Matx23d toSource(1.1 * std::cos(0.2), -1.1 * std::sin(0.2), 60.0,
                               1.1 * std::sin(0.2), 1.1 * std::cos(0.2), 20.0);
    // A picture whose values are linear in its place: bilinear resampling reads it exactly.
    cv::Mat source(360, 360, CV_8UC3);
    const auto expected = [](double u, double v) {
        return cv::Vec3d(0.4 * u + 0.25 * v, 0.15 * u + 0.5 * v, 40 + 0.3 * u);
    };
    for (int y = 0; y < source.rows; ++y) {
        for (int x = 0; x < source.cols; ++x) {
            const cv::Vec3d value = expected(x, y);
            source.at<cv::Vec3b>(y, x) = cv::Vec3b(cv::saturate_cast<uchar>(value[0]),
                                                   cv::saturate_cast<uchar>(value[1]),
                                                   cv::saturate_cast<uchar>(value[2]));
        }
    }
    const TriangleCase cases[] = {
        {"inside the region", {30, 25}, false},
        {"a point given twice", {30, 25}, true},
        {"partly off the region", {-70, -55}, false},
    };
    const cv::Size size(220, 200);
    for (const TriangleCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<cv::Point2f> target, from;
        for (int row = 0; row < 5; ++row) {
            for (int column = 0; column < 5; ++column) {
                // A little off a square grid, so that no four points share a circle.
                target.emplace_back(c.shift.x + column * 38.0f + 0.9f * ((row * row * 3 + column) % 7),
                                    c.shift.y + row * 33.0f + 0.8f * ((column * column * 5 + row) % 6));
            }
        }
        if (c.repeatedPoint) {
            target.push_back(target[12]);
        }
        for (const cv::Point2f& p : target) {
            from.emplace_back(static_cast<float>(toSource(0, 0) * p.x + toSource(0, 1) * p.y +
                                                 toSource(0, 2)),
                              static_cast<float>(toSource(1, 0) * p.x + toSource(1, 1) * p.y +
                                                 toSource(1, 2)));
        }
        const PiecewiseWarp warp(from, target, size);
        const cv::Mat warped = warp.apply(source);

        std::vector<cv::Point> corners, hull;
        for (const cv::Point2f& p : target) {
            corners.emplace_back(cvRound(p.x), cvRound(p.y));
        }
        cv::convexHull(corners, hull);
        cv::Mat inHull = cv::Mat::zeros(size, CV_8UC1);
        cv::fillConvexPoly(inHull, hull, cv::Scalar(255));
        const cv::Mat ring = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(5, 5));
        cv::Mat surely, maybe;
        cv::erode(inHull, surely, ring, {-1, -1}, 1, cv::BORDER_REPLICATE);
        cv::dilate(inHull, maybe, ring);
        int wrong = 0, uncovered = 0, stray = 0;
        for (int y = 0; y < size.height; ++y) {
            for (int x = 0; x < size.width; ++x) {
                const bool covered = warp.covered().at<uchar>(y, x) != 0;
                uncovered += surely.at<uchar>(y, x) != 0 && !covered;
                stray += maybe.at<uchar>(y, x) == 0 && covered;
                if (!covered) {
                    continue;
                }
                const cv::Vec3d want = expected(toSource(0, 0) * x + toSource(0, 1) * y +
                                                    toSource(0, 2),
                                                toSource(1, 0) * x + toSource(1, 1) * y +
                                                    toSource(1, 2));
                const cv::Vec3b got = warped.at<cv::Vec3b>(y, x);
                for (int k = 0; k < 3; ++k) {
                    wrong += std::abs(got[k] - want[k]) > 1.0;
                }
            }
        }
        EXPECT_GT(cv::countNonZero(warp.covered()), 5000);
        EXPECT_EQ(wrong, 0);
        EXPECT_LT(uncovered, cv::countNonZero(surely) / 50);
        EXPECT_EQ(stray, 0);
    }
}

TEST(FaceShape, ASwapCarriesTheSourcesFaceWidth) {
    // The astronaut made broader and narrower, each swapped onto herself: dlib finds the result's
    // jaw as wide as the source's, not as the target's.
    const cv::Mat astronaut = photo("astronaut.png");
    const Face face = astronautFace();
    ASSERT_FALSE(astronaut.empty() || face.box.empty());
    // Jaw width over the height from the nose bridge to the chin.
    const auto width = [](const Face& f) {
        return distance(f.landmarks[0], f.landmarks[16]) / distance(f.landmarks[27], f.landmarks[8]);
    };
    const float own = width(face);
    for (const double stretch : {1.2, 0.85}) {
        SCOPED_TRACE(stretch);
        cv::Mat source;
        cv::resize(astronaut, source, cv::Size(), stretch, 1.0, cv::INTER_CUBIC);
        Face sourceFace = face;
        for (cv::Point2f& p : sourceFace.landmarks) {
            p.x *= static_cast<float>(stretch);
        }
        sourceFace.box = cv::Rect(cvRound(face.box.x * stretch), face.box.y,
                                  cvRound(face.box.width * stretch), face.box.height);
        cv::Mat out = astronaut.clone();
        ASSERT_TRUE(swapFace(prepareSource(source, sourceFace), out, face, {}));
        const Face found = FaceAnalyzer::shared().landmarks(out, face.box);
        const float moved = (width(found) - own) / (width(sourceFace) - own);
        EXPECT_GT(moved, 0.5) << "the result's jaw is the source's more than the target's";
    }
}

} // namespace
