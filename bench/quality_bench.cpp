// How convincing a photo swap looks, over a panel of pairs made from the test portraits and
// variants of them made here (a source face of 40 px, a darkened or tinted target, a mirrored
// source, a turned target, glasses drawn on the astronaut; Grace Hopper wears her own). For each
// pair it prints three figures, measured around the target face (README, "Swap quality"):
//   detail  fine detail of the swapped skin as a percentage of the target's own (100 = as sharp
//           as the target, far less = a smear, far more = grain the target never had);
//   edge    gradient across the face outline ring, as a percentage of the same ring in the target
//           (100 = no new line where the blend hands over);
//   step    how far the colour step across that ring differs from the target's own step, in Lab
//           units (mean over the sectors around the face, and the worst sector).
// It also writes a contact sheet: per pair the source, the target, and the swap plain, with
// enhancement and realistic. Given the sheet of an earlier run (same panel), the new sheet puts
// each earlier result beside the new one.
// Usage: quality_bench PHOTOS_DIR SHEET_OUT [EARLIER_SHEET]
#include "engine/FaceAnalyzer.h"
#include "engine/SwapEngine.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace pellora::engine;

constexpr int tile = 180;
constexpr int sectors = 12;

struct Portrait {
    cv::Mat image;
    Face face;
};

struct Pair {
    std::string name;
    Portrait source;
    Portrait target;
};

cv::Point2f meanOf(const Face& face, int first, int count) {
    cv::Point2f sum(0, 0);
    for (int i = first; i < first + count; ++i) {
        sum += face.landmarks[i];
    }
    return sum * (1.0f / static_cast<float>(count));
}

float eyeSpanOf(const Face& face) {
    const cv::Point2f d = face.landmarks[45] - face.landmarks[36];
    return std::max(1.0f, std::hypot(d.x, d.y));
}

Portrait scaled(const Portrait& p, double faceWidth) {
    const double scale = faceWidth / p.face.box.width;
    Portrait out;
    cv::resize(p.image, out.image, cv::Size(), scale, scale, cv::INTER_AREA);
    out.face = p.face;
    out.face.box = cv::Rect(cvRound(p.face.box.x * scale), cvRound(p.face.box.y * scale),
                            cvRound(p.face.box.width * scale), cvRound(p.face.box.height * scale));
    for (cv::Point2f& q : out.face.landmarks) {
        q *= static_cast<float>(scale);
    }
    return out;
}

// Per-channel gains (B, G, R): light that is dimmer or of another colour, the face unchanged.
Portrait lit(const Portrait& p, cv::Scalar gains) {
    Portrait out{cv::Mat(), p.face};
    cv::multiply(p.image, gains, out.image);
    return out;
}

// A picture mirrored left to right; the landmarks are found again (mirroring swaps their roles).
std::optional<Portrait> mirrored(const Portrait& p) {
    Portrait out;
    cv::flip(p.image, out.image, 1);
    const auto faces = FaceAnalyzer::shared().detect(out.image);
    if (faces.empty()) {
        return std::nullopt;
    }
    out.face = faces[0];
    return out;
}

// The picture turned by `degrees` about the face's centre.
Portrait turned(const Portrait& p, double degrees) {
    const cv::Point2f centre = meanOf(p.face, 0, 68);
    const cv::Mat m = cv::getRotationMatrix2D(centre, degrees, 1.0);
    Portrait out;
    cv::warpAffine(p.image, out.image, m, p.image.size(), cv::INTER_CUBIC, cv::BORDER_REFLECT);
    out.face = p.face;
    std::vector<cv::Point2f> points(p.face.landmarks.begin(), p.face.landmarks.end());
    cv::transform(points, points, m);
    std::ranges::copy(points, out.face.landmarks.begin());
    const cv::Rect2f bounds = cv::boundingRect(points);
    out.face.box = cv::Rect(bounds);
    return out;
}

// Dark frames with slightly shaded lenses, drawn over the eyes along the eye axis.
Portrait withGlasses(const Portrait& p) {
    Portrait out{p.image.clone(), p.face};
    const Face& f = p.face;
    const float s = eyeSpanOf(f);
    const cv::Point2f axis = (f.landmarks[45] - f.landmarks[36]) * (1.0f / s);
    const cv::Point2f down(-axis.y, axis.x);
    const double angle = std::atan2(axis.y, axis.x) * 180.0 / std::numbers::pi;
    const cv::Size2f lens(s * 0.5f, s * 0.36f);
    const int thickness = std::max(2, cvRound(s * 0.035f));
    const cv::Scalar frame(28, 26, 30);
    cv::Mat shade(out.image.size(), CV_8UC1, cv::Scalar(0));
    std::array<cv::Point2f, 2> centres{};
    for (int eye = 0; eye < 2; ++eye) {
        centres[eye] = meanOf(f, eye == 0 ? 36 : 42, 6) + down * (s * 0.04f);
        cv::ellipse(shade, cv::RotatedRect(centres[eye], lens, static_cast<float>(angle)),
                    cv::Scalar(255), cv::FILLED, cv::LINE_AA);
    }
    cv::Mat darker;
    out.image.convertTo(darker, -1, 0.82);
    darker.copyTo(out.image, shade);
    for (int eye = 0; eye < 2; ++eye) {
        cv::ellipse(out.image, cv::RotatedRect(centres[eye], lens, static_cast<float>(angle)),
                    frame, thickness, cv::LINE_AA);
    }
    const cv::Point2f half = axis * (lens.width * 0.5f);
    cv::line(out.image, centres[0] + half - down * (s * 0.04f),
             centres[1] - half - down * (s * 0.04f), frame, thickness, cv::LINE_AA);
    cv::line(out.image, centres[0] - half, f.landmarks[0] - axis * (s * 0.05f), frame, thickness,
             cv::LINE_AA);
    cv::line(out.image, centres[1] + half, f.landmarks[16] + axis * (s * 0.05f), frame, thickness,
             cv::LINE_AA);
    return out;
}

// Signed distance to the target face's outline (the hull of its landmarks): negative inside.
cv::Mat signedDistance(cv::Size size, const Face& face) {
    std::vector<cv::Point> points, hull;
    for (const cv::Point2f& q : face.landmarks) {
        points.emplace_back(cvRound(q.x), cvRound(q.y));
    }
    cv::convexHull(points, hull);
    cv::Mat inside = cv::Mat::zeros(size, CV_8UC1);
    cv::fillConvexPoly(inside, hull, cv::Scalar(255));
    cv::Mat toOutside, toInside;
    cv::distanceTransform(inside, toOutside, cv::DIST_L2, 5);
    cv::distanceTransform(255 - inside, toInside, cv::DIST_L2, 5);
    return toInside - toOutside;
}

cv::Mat greyOf(const cv::Mat& bgr) {
    cv::Mat grey;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    grey.convertTo(grey, CV_32F);
    return grey;
}

struct Figures {
    double detail = 0; // percent of the target's
    double edge = 0;   // percent of the target's
    double step = 0;   // Lab units, mean over sectors
    double worstStep = 0;
};

// The skin the detail figure looks at: the face well inside its outline, without eyes, brows and
// mouth (their strong edges would hide a smeared cheek).
cv::Mat skinOf(const cv::Mat& distance, const Face& face) {
    const float s = eyeSpanOf(face);
    cv::Mat skin = distance < -0.2f * s;
    const int grow = std::max(2, cvRound(s * 0.12f));
    auto cut = [&](int first, int count) {
        std::vector<cv::Point> points, hull;
        for (int i = first; i < first + count; ++i) {
            points.emplace_back(cvRound(face.landmarks[i].x), cvRound(face.landmarks[i].y));
        }
        cv::convexHull(points, hull);
        cv::Mat part = cv::Mat::zeros(skin.size(), CV_8UC1);
        cv::fillConvexPoly(part, hull, cv::Scalar(255));
        cv::dilate(
            part, part,
            cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * grow + 1, 2 * grow + 1)));
        skin.setTo(0, part);
    };
    cut(17, 5);
    cut(22, 5);
    cut(36, 6);
    cut(42, 6);
    cut(48, 12);
    return skin;
}

Figures measure(const cv::Mat& result, const cv::Mat& target, const Face& face) {
    const float s = eyeSpanOf(face);
    const cv::Mat distance = signedDistance(target.size(), face);
    Figures out;

    // Detail: mean absolute high-pass (what a 1 px blur takes away) over the inner skin.
    const cv::Mat skin = skinOf(distance, face);
    auto fine = [&](const cv::Mat& bgr) {
        const cv::Mat grey = greyOf(bgr);
        cv::Mat low;
        cv::GaussianBlur(grey, low, cv::Size(), 1.0);
        return cv::mean(cv::abs(grey - low), skin)[0];
    };
    out.detail = 100.0 * fine(result) / std::max(1e-6, fine(target));

    // Edge: the gradient across the outline (along the distance's own gradient), over a ring that
    // spans every feathered hand-over the engine might use.
    const cv::Mat ring = (distance > -0.35f * s) & (distance < 0.12f * s);
    cv::Mat nx, ny;
    cv::Sobel(distance, nx, CV_32F, 1, 0);
    cv::Sobel(distance, ny, CV_32F, 0, 1);
    cv::Mat norm;
    cv::magnitude(nx, ny, norm);
    norm = cv::max(norm, 1e-6);
    auto across = [&](const cv::Mat& bgr) {
        const cv::Mat grey = greyOf(bgr);
        cv::Mat gx, gy;
        cv::Sobel(grey, gx, CV_32F, 1, 0);
        cv::Sobel(grey, gy, CV_32F, 0, 1);
        cv::Mat along = (gx.mul(nx) + gy.mul(ny)) / norm;
        return cv::mean(cv::abs(along), ring)[0];
    };
    out.edge = 100.0 * across(result) / std::max(1e-6, across(target));

    // Step: per sector around the face, the Lab mean just inside the ring against just outside.
    const cv::Point2f centre = meanOf(face, 0, 68);
    const cv::Mat innerBand = (distance > -0.35f * s) & (distance < -0.18f * s);
    const cv::Mat outerBand = (distance > 0.03f * s) & (distance < 0.15f * s);
    cv::Mat sector(target.size(), CV_8UC1);
    for (int y = 0; y < sector.rows; ++y) {
        for (int x = 0; x < sector.cols; ++x) {
            const double a = std::atan2(y - centre.y, x - centre.x) + std::numbers::pi;
            sector.at<uchar>(y, x) = static_cast<uchar>(
                std::min(sectors - 1, static_cast<int>(a / (2 * std::numbers::pi) * sectors)));
        }
    }
    cv::Mat resultLab, targetLab;
    result.convertTo(resultLab, CV_32F, 1.0 / 255);
    target.convertTo(targetLab, CV_32F, 1.0 / 255);
    cv::cvtColor(resultLab, resultLab, cv::COLOR_BGR2Lab);
    cv::cvtColor(targetLab, targetLab, cv::COLOR_BGR2Lab);
    double sum = 0;
    int counted = 0;
    for (int k = 0; k < sectors; ++k) {
        const cv::Mat here = sector == k;
        const cv::Mat in = innerBand & here;
        const cv::Mat outside = outerBand & here;
        if (cv::countNonZero(in) < 4 || cv::countNonZero(outside) < 4) {
            continue; // the ring leaves the picture here
        }
        const cv::Scalar stepResult = cv::mean(resultLab, in) - cv::mean(resultLab, outside);
        const cv::Scalar stepTarget = cv::mean(targetLab, in) - cv::mean(targetLab, outside);
        const cv::Scalar gap = stepResult - stepTarget;
        const double e = std::sqrt(gap[0] * gap[0] + gap[1] * gap[1] + gap[2] * gap[2]);
        sum += e;
        ++counted;
        out.worstStep = std::max(out.worstStep, e);
    }
    out.step = counted > 0 ? sum / counted : 0;
    return out;
}

// The face's neighbourhood as a square tile, so that faces of every size show alike.
cv::Mat tileOf(const cv::Mat& image, const Face& face) {
    const cv::Point2f c = meanOf(face, 0, 68);
    const float side = eyeSpanOf(face) * 2.6f;
    const cv::Rect square(cvRound(c.x - side / 2), cvRound(c.y - side / 2 - side * 0.05f),
                          cvRound(side), cvRound(side));
    cv::Mat padded;
    const int pad = cvRound(side);
    cv::copyMakeBorder(image, padded, pad, pad, pad, pad, cv::BORDER_CONSTANT,
                       cv::Scalar(24, 24, 24));
    cv::Mat out;
    cv::resize(padded(square + cv::Point(pad, pad)), out, cv::Size(tile, tile), 0, 0,
               side > tile ? cv::INTER_AREA : cv::INTER_CUBIC);
    return out;
}

void label(cv::Mat& image, const std::string& text, cv::Point at, double size = 0.42) {
    cv::putText(image, text, at + cv::Point(1, 1), cv::FONT_HERSHEY_SIMPLEX, size,
                cv::Scalar(0, 0, 0), 2, cv::LINE_AA);
    cv::putText(image, text, at, cv::FONT_HERSHEY_SIMPLEX, size, cv::Scalar(240, 240, 240), 1,
                cv::LINE_AA);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: quality_bench PHOTOS_DIR SHEET_OUT [EARLIER_SHEET]\n");
        return 2;
    }
    const std::string folder = argv[1];
    const std::string sheetPath = argv[2];
    const cv::Mat earlier = argc > 3 ? cv::imread(argv[3], cv::IMREAD_COLOR) : cv::Mat();
    const FaceAnalyzer& analyzer = FaceAnalyzer::shared();
    auto portrait = [&](const char* name) -> std::optional<Portrait> {
        Portrait p;
        p.image = cv::imread(folder + "/" + name, cv::IMREAD_COLOR);
        const auto faces = p.image.empty() ? std::vector<Face>{} : analyzer.detect(p.image);
        if (faces.empty()) {
            return std::nullopt;
        }
        p.face = faces[0];
        return p;
    };
    const auto astronaut = portrait("astronaut.png");
    const auto grace = portrait("grace_hopper.jpg");
    if (!astronaut || !grace) {
        std::fprintf(stderr, "quality_bench: no test photos with a face in '%s'\n", folder.c_str());
        return 1;
    }
    const auto mirroredGrace = mirrored(*grace);
    if (!mirroredGrace) {
        std::fprintf(stderr, "quality_bench: no face in the mirrored portrait\n");
        return 1;
    }
    const std::vector<Pair> panel{
        {"grace > astronaut", *grace, *astronaut},
        {"astronaut > grace", *astronaut, *grace},
        {"40px grace > astronaut", scaled(*grace, 40), *astronaut},
        {"40px astronaut > grace", scaled(*astronaut, 40), *grace},
        {"grace > dark astronaut", *grace, lit(*astronaut, {0.45, 0.45, 0.45})},
        {"grace > warm astronaut", *grace, lit(*astronaut, {0.75, 0.92, 1.15})},
        {"astronaut > cool grace", *astronaut, lit(*grace, {1.15, 1.0, 0.78})},
        {"mirrored grace > astronaut", *mirroredGrace, *astronaut},
        {"grace > turned astronaut", *grace, turned(*astronaut, 9)},
        {"grace > astronaut w/ glasses", *grace, withGlasses(*astronaut)},
        {"glasses astronaut > grace", withGlasses(*astronaut), *grace},
    };

    struct Variant {
        const char* name;
        SwapOptions options;
    };
    const std::array variants{Variant{"plain", {}}, Variant{"enhancement", {true, false}},
                              Variant{"realistic", {false, true}}};
    const int columns = earlier.empty() ? 2 + 3 : 2 + 6;
    const int header = 24;
    cv::Mat sheet(header + tile * static_cast<int>(panel.size()), tile * columns, CV_8UC3,
                  cv::Scalar(18, 18, 20));
    std::vector<std::string> heads{"source", "target"};
    for (const Variant& v : variants) {
        if (!earlier.empty()) {
            heads.push_back(std::string(v.name) + " before");
        }
        heads.emplace_back(v.name);
    }
    for (int c = 0; c < columns; ++c) {
        label(sheet, heads[c], {c * tile + 6, 17});
    }

    std::printf("%-30s %28s %8s %14s\n", "", "detail % of target", "edge %", "colour step");
    std::printf("%-30s %9s %9s %9s %8s %6s %7s\n", "pair", "plain", "enhance", "realist", "plain",
                "mean", "worst");
    std::vector<Figures> plain;
    std::vector<double> enhanced, realistic;
    for (std::size_t row = 0; row < panel.size(); ++row) {
        const Pair& pair = panel[row];
        const SourceFace source = prepareSource(pair.source.image, pair.source.face);
        const int y = header + tile * static_cast<int>(row);
        auto place = [&](const cv::Mat& t, int column) {
            t.copyTo(sheet(cv::Rect(column * tile, y, tile, tile)));
        };
        place(tileOf(pair.source.image, pair.source.face), 0);
        place(tileOf(pair.target.image, pair.target.face), 1);
        label(sheet, pair.name, {6, y + tile - 8}, 0.36);
        std::array<Figures, 3> figures{};
        for (std::size_t v = 0; v < variants.size(); ++v) {
            cv::Mat out = pair.target.image.clone();
            if (!swapFace(source, out, pair.target.face, variants[v].options)) {
                std::fprintf(stderr, "quality_bench: %s failed\n", pair.name.c_str());
                return 1;
            }
            figures[v] = measure(out, pair.target.image, pair.target.face);
            const int column =
                earlier.empty() ? 2 + static_cast<int>(v) : 3 + 2 * static_cast<int>(v);
            if (!earlier.empty()) {
                const int earlierColumn = 2 + static_cast<int>(v);
                const cv::Rect from(earlierColumn * tile, y, tile, tile);
                if ((from & cv::Rect(0, 0, earlier.cols, earlier.rows)) == from) {
                    place(earlier(from), column - 1);
                }
            }
            place(tileOf(out, pair.target.face), column);
        }
        std::printf("%-30s %9.0f %9.0f %9.0f %8.0f %6.1f %7.1f\n", pair.name.c_str(),
                    figures[0].detail, figures[1].detail, figures[2].detail, figures[0].edge,
                    figures[0].step, figures[0].worstStep);
        plain.push_back(figures[0]);
        enhanced.push_back(figures[1].detail);
        realistic.push_back(figures[2].detail);
    }

    auto summary = [](std::vector<double> values, bool lowIsWorst) {
        std::ranges::sort(values);
        return std::pair{values[values.size() / 2], lowIsWorst ? values.front() : values.back()};
    };
    auto column = [&](auto pick) {
        std::vector<double> values;
        for (const Figures& f : plain) {
            values.push_back(pick(f));
        }
        return values;
    };
    const auto detail = summary(column([](const Figures& f) { return f.detail; }), true);
    const auto detailEnh = summary(enhanced, true);
    const auto detailReal = summary(realistic, true);
    const auto edge = summary(column([](const Figures& f) { return f.edge; }), false);
    const auto step = summary(column([](const Figures& f) { return f.step; }), false);
    const auto worst = summary(column([](const Figures& f) { return f.worstStep; }), false);
    std::printf("%-30s %9.0f %9.0f %9.0f %8.0f %6.1f %7.1f\n", "median", detail.first,
                detailEnh.first, detailReal.first, edge.first, step.first, worst.first);
    std::printf("%-30s %9.0f %9.0f %9.0f %8.0f %6.1f %7.1f\n", "worst pair", detail.second,
                detailEnh.second, detailReal.second, edge.second, step.second, worst.second);

    if (!cv::imwrite(sheetPath, sheet, {cv::IMWRITE_JPEG_QUALITY, 88})) {
        std::fprintf(stderr, "quality_bench: cannot write %s\n", sheetPath.c_str());
        return 1;
    }
    std::printf("contact sheet: %s\n", sheetPath.c_str());
    return 0;
}
