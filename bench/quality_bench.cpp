// How convincing a photo swap looks, over a panel of pairs made from the test portraits and
// variants of them made here (a source face of 40 px, a darkened or tinted target, a mirrored
// source, a turned target, glasses drawn on the astronaut; Grace Hopper wears her own). For each
// pair it prints three figures, measured around the outline the swap blended (the source's shape
// set into the target's pose) against the same around the target's face (README, "Swap quality"):
//   detail  fine detail of the swapped skin as a percentage of the target's own (100 = as sharp
//           as the target, far less = a smear, far more = grain the target never had);
//   edge    gradient across the face outline ring, as a percentage of the same ring in the target
//           (100 = no new line where the blend hands over);
//   step    how far the colour step across that ring differs from the target's own step, in Lab
//           units (mean over the sectors around the face, and the worst sector).
// It also writes a contact sheet: per pair the source, the target, and the swap plain, with
// enhancement and realistic. Given the sheet of an earlier run (same panel), the new sheet puts
// each earlier result beside the new one.
//
// Then whose face a result shows, over every ordered pair of a second panel of people (the two
// portraits and faces from dlib's example photos): the distance of face-api's descriptors
// (bench/identity/describe.sh) from the result to the source and to the target, and the share of
// the way from the target to the source the result has moved (median and mean over the panel),
// plain and with both options on; with a contact sheet of its own.
// Usage: quality_bench PHOTOS_DIR SHEET_OUT [EARLIER_SHEET] [--identity-sheet OUT]
//        [--earlier-identity SHEET] [--faces DLIB_FACES_DIR] [--describe SCRIPT] [--no-identity]
//        [--only TEXT] [--keep DIR]
// --only runs just the pairs whose name holds TEXT (the other rows of the sheets stay empty and
// the summaries count only those pairs); --keep writes every result at full size into DIR.
#include "Stats.h"
#include "engine/FaceAnalyzer.h"
#include "engine/FaceRegions.h"
#include "engine/FaceShape.h"
#include "engine/SwapEngine.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cctype>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#ifndef PELLORA_IDENTITY_SCRIPT
#define PELLORA_IDENTITY_SCRIPT "bench/identity/describe.sh"
#endif

using pellora::bench::median;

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

// Signed distance to the outline of the face the swap replaces (the hull of its landmarks and
// the forehead over the brows): negative inside.
cv::Mat signedDistance(cv::Size size, const Face& face) {
    std::vector<cv::Point> points, hull;
    for (const cv::Point2f& q : face.landmarks) {
        points.emplace_back(cvRound(q.x), cvRound(q.y));
    }
    for (const cv::Point2f& q : FaceRegions::foreheadPoints(face)) {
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

// A picture around one face: the signed distance to its outline, the face's scale and centre.
struct Around {
    cv::Mat distance;
    float span = 0;
    cv::Point2f centre;
    const Face* face = nullptr;
};

Around around(cv::Size size, const Face& face) {
    return {signedDistance(size, face), eyeSpanOf(face), meanOf(face, 0, 68), &face};
}

// The result is measured around the outline the swap blended (a swap that carries the source's
// shape moves the outline, and the target's surroundings are moved to meet it), the target around
// its own. Landmarks fitted again on the result would put the ring elsewhere wherever the fit
// wanders (drawn glasses arms and deep wrinkles pull it inside the face).
Figures measure(const cv::Mat& result, const Face& blendedFace, const cv::Mat& target,
                const Face& targetFace) {
    const Around r = around(result.size(), blendedFace);
    const Around t = around(target.size(), targetFace);
    Figures out;

    // Detail: mean absolute high-pass (what a 1 px blur takes away) over the inner skin.
    auto fine = [&](const cv::Mat& bgr, const Around& a) {
        const cv::Mat grey = greyOf(bgr);
        cv::Mat low;
        cv::GaussianBlur(grey, low, cv::Size(), 1.0);
        return cv::mean(cv::abs(grey - low), skinOf(a.distance, *a.face))[0];
    };
    out.detail = 100.0 * fine(result, r) / std::max(1e-6, fine(target, t));

    // Edge: the gradient across the outline (along the distance's own gradient), over a ring that
    // spans every feathered hand-over the engine might use.
    auto across = [&](const cv::Mat& bgr, const Around& a) {
        const cv::Mat ring = (a.distance > -0.35f * a.span) & (a.distance < 0.12f * a.span);
        cv::Mat nx, ny;
        cv::Sobel(a.distance, nx, CV_32F, 1, 0);
        cv::Sobel(a.distance, ny, CV_32F, 0, 1);
        cv::Mat norm;
        cv::magnitude(nx, ny, norm);
        norm = cv::max(norm, 1e-6);
        const cv::Mat grey = greyOf(bgr);
        cv::Mat gx, gy;
        cv::Sobel(grey, gx, CV_32F, 1, 0);
        cv::Sobel(grey, gy, CV_32F, 0, 1);
        cv::Mat along = (gx.mul(nx) + gy.mul(ny)) / norm;
        return cv::mean(cv::abs(along), ring)[0];
    };
    out.edge = 100.0 * across(result, r) / std::max(1e-6, across(target, t));

    // Step: per sector around the face, the Lab mean just inside the ring against just outside.
    auto steps = [&](const cv::Mat& bgr, const Around& a) {
        const cv::Mat innerBand = (a.distance > -0.35f * a.span) & (a.distance < -0.18f * a.span);
        const cv::Mat outerBand = (a.distance > 0.03f * a.span) & (a.distance < 0.15f * a.span);
        cv::Mat sector(bgr.size(), CV_8UC1);
        for (int y = 0; y < sector.rows; ++y) {
            for (int x = 0; x < sector.cols; ++x) {
                const double angle = std::atan2(y - a.centre.y, x - a.centre.x) + std::numbers::pi;
                sector.at<uchar>(y, x) = static_cast<uchar>(std::min(
                    sectors - 1, static_cast<int>(angle / (2 * std::numbers::pi) * sectors)));
            }
        }
        cv::Mat lab;
        bgr.convertTo(lab, CV_32F, 1.0 / 255);
        cv::cvtColor(lab, lab, cv::COLOR_BGR2Lab);
        std::array<std::optional<cv::Scalar>, sectors> out;
        for (int k = 0; k < sectors; ++k) {
            const cv::Mat here = sector == k;
            const cv::Mat in = innerBand & here;
            const cv::Mat outside = outerBand & here;
            if (cv::countNonZero(in) >= 4 && cv::countNonZero(outside) >= 4) {
                out[k] = cv::mean(lab, in) - cv::mean(lab, outside);
            }
        }
        return out;
    };
    const auto resultSteps = steps(result, r);
    const auto targetSteps = steps(target, t);
    double sum = 0;
    int counted = 0;
    for (int k = 0; k < sectors; ++k) {
        if (!resultSteps[k] || !targetSteps[k]) {
            continue; // the ring leaves the picture here
        }
        const cv::Scalar gap = *resultSteps[k] - *targetSteps[k];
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

// ---- Whose face: face-api descriptors of the results against the source and the target. ----

struct Person {
    std::string name;
    Portrait portrait;
};

// The face of `file` nearest to `near` (a point inside the wanted face).
std::optional<Portrait> personIn(const std::string& file, cv::Point near) {
    Portrait p;
    p.image = cv::imread(file, cv::IMREAD_COLOR);
    const auto faces = p.image.empty() ? std::vector<Face>{} : FaceAnalyzer::shared().detect(p.image);
    double best = 1e18;
    for (const Face& f : faces) {
        const cv::Point2f c = meanOf(f, 0, 68);
        const double d = std::hypot(c.x - near.x, c.y - near.y);
        if (d < best) {
            best = d;
            p.face = f;
        }
    }
    if (faces.empty()) {
        return std::nullopt;
    }
    return p;
}

// dlib's example photos, under the documentation of whichever dlib package is installed.
std::string dlibFacesFolder() {
    namespace fs = std::filesystem;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/usr/share/doc", error)) {
        const fs::path faces = entry.path() / "examples" / "faces";
        if (entry.path().filename().string().starts_with("libdlib") &&
            fs::exists(faces / "bald_guys.jpg", error)) {
            return faces.string();
        }
    }
    return {};
}

// The face cut out square with room around it, at a size the recognizer's detector likes.
cv::Mat identityCrop(const cv::Mat& image, const Face& face) {
    const cv::Point2f c = meanOf(face, 0, 68);
    const float side = eyeSpanOf(face) * 3.2f;
    const int pad = cvRound(side);
    cv::Mat padded;
    cv::copyMakeBorder(image, padded, pad, pad, pad, pad, cv::BORDER_REPLICATE);
    const cv::Rect square(cvRound(c.x - side / 2) + pad, cvRound(c.y - side / 2) + pad,
                          cvRound(side), cvRound(side));
    cv::Mat out;
    constexpr int size = 320;
    cv::resize(padded(square), out, cv::Size(size, size), 0, 0,
               side > size ? cv::INTER_AREA : cv::INTER_CUBIC);
    return out;
}

using Descriptor = std::vector<double>;

// Runs the describer once over every picture; a picture where it finds no face has no entry.
std::map<std::string, Descriptor> describe(const std::string& script,
                                           const std::vector<std::string>& files) {
    std::string command = "'" + script + "'";
    for (const std::string& f : files) {
        command += " '" + f + "'";
    }
    std::map<std::string, Descriptor> out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return out;
    }
    std::string text;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        text += buffer;
    }
    if (pclose(pipe) != 0) {
        std::fprintf(stderr, "quality_bench: the describer failed (%s)\n", script.c_str());
        return {};
    }
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string file;
        fields >> file;
        Descriptor d;
        double v = 0;
        while (fields >> v) {
            d.push_back(v);
        }
        if (d.size() == 128) {
            out[file] = std::move(d);
        }
    }
    return out;
}

double distanceOf(const Descriptor& a, const Descriptor& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        sum += (a[i] - b[i]) * (a[i] - b[i]);
    }
    return std::sqrt(sum);
}

// How far along the way from the target (0) to the source (1) the result lies: its projection on
// the line between the two descriptors.
double movedOf(const Descriptor& result, const Descriptor& source, const Descriptor& target) {
    double along = 0, length = 0;
    for (std::size_t i = 0; i < result.size(); ++i) {
        along += (result[i] - target[i]) * (source[i] - target[i]);
        length += (source[i] - target[i]) * (source[i] - target[i]);
    }
    return along / std::max(1e-9, length);
}

struct IdentityArgs {
    std::string sheet;
    std::string earlier;
    std::string faces;
    std::string script = PELLORA_IDENTITY_SCRIPT;
    std::string only; // pairs whose name holds this text, while iterating
    std::string keep; // folder for every result at full size
};

// Writes a result at full size when a folder was given, named after its pair.
void keepResult(const std::string& folder, std::string name, const cv::Mat& result) {
    if (folder.empty()) {
        return;
    }
    std::ranges::replace_if(name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    cv::imwrite(folder + "/" + name + ".png", result);
}

// The identity panel: every ordered pair of the people, plain and with both options.
int runIdentity(const IdentityArgs& args, const Portrait& astronaut, const Portrait& grace) {
    const std::string folder = args.faces.empty() ? dlibFacesFolder() : args.faces;
    struct Pick {
        const char* name;
        const char* file;
        cv::Point near;
    };
    // A broad smiling face, a narrow long one, a round one behind glasses, a broad bald one.
    const std::array picks{Pick{"tom", "Tom_Cruise_avp_2014_4.jpg", {262, 510}},
                           Pick{"narrow man", "2008_001322.jpg", {145, 200}},
                           Pick{"glasses man", "2008_002506.jpg", {382, 130}},
                           Pick{"broad man", "bald_guys.jpg", {1587, 248}}};
    std::vector<Person> people{{"astronaut", astronaut}, {"grace", grace}};
    for (const Pick& pick : picks) {
        const auto p = personIn(folder + "/" + pick.file, pick.near);
        if (!p) {
            std::fprintf(stderr, "quality_bench: no face in %s/%s (dlib's example photos: "
                                 "libdlib-dev, or --faces DIR)\n", folder.c_str(), pick.file);
            return 1;
        }
        people.push_back({pick.name, *p});
    }

    namespace fs = std::filesystem;
    char pattern[] = "/tmp/quality-identity-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::fprintf(stderr, "quality_bench: no temporary folder\n");
        return 1;
    }
    const fs::path work = pattern;
    std::vector<std::string> files;
    auto write = [&](const std::string& name, const cv::Mat& crop) {
        const std::string file = (work / (name + ".ppm")).string();
        cv::imwrite(file, crop);
        files.push_back(file);
        return file;
    };
    std::vector<std::string> personFile;
    for (std::size_t i = 0; i < people.size(); ++i) {
        personFile.push_back(write("person" + std::to_string(i),
                                   identityCrop(people[i].portrait.image, people[i].portrait.face)));
    }

    struct Row {
        std::size_t source, target;
        std::array<std::string, 2> result; // plain, both options
    };
    const std::array<SwapOptions, 2> variants{SwapOptions{}, SwapOptions{true, true}};
    const cv::Mat earlier = args.earlier.empty() ? cv::Mat() : cv::imread(args.earlier);
    const int columns = earlier.empty() ? 4 : 6;
    const int header = 24;
    const std::size_t count = people.size() * (people.size() - 1);
    cv::Mat sheet(header + tile * static_cast<int>(count), tile * columns, CV_8UC3,
                  cv::Scalar(18, 18, 20));
    const std::vector<std::string> heads =
        earlier.empty() ? std::vector<std::string>{"source", "target", "plain", "both options"}
                        : std::vector<std::string>{"source", "target", "plain before", "plain",
                                                   "both before", "both options"};
    for (int c = 0; c < columns; ++c) {
        label(sheet, heads[c], {c * tile + 6, 17});
    }
    std::vector<Row> rows;
    int sheetRow = 0;
    for (std::size_t s = 0; s < people.size(); ++s) {
        const SourceFace source = prepareSource(people[s].portrait.image, people[s].portrait.face);
        for (std::size_t t = 0; t < people.size(); ++t) {
            if (s == t) {
                continue;
            }
            const std::string pairName = people[s].name + " > " + people[t].name;
            const int y = header + tile * sheetRow++;
            if (pairName.find(args.only) == std::string::npos) {
                continue;
            }
            const Portrait& target = people[t].portrait;
            auto place = [&](const cv::Mat& image, int column) {
                image.copyTo(sheet(cv::Rect(column * tile, y, tile, tile)));
            };
            place(tileOf(people[s].portrait.image, people[s].portrait.face), 0);
            place(tileOf(target.image, target.face), 1);
            label(sheet, people[s].name + " > " + people[t].name, {6, y + tile - 8}, 0.36);
            Row row{s, t, {}};
            for (std::size_t v = 0; v < variants.size(); ++v) {
                cv::Mat out = target.image.clone();
                if (!swapFace(source, out, target.face, variants[v])) {
                    std::fprintf(stderr, "quality_bench: %s > %s failed\n",
                                 people[s].name.c_str(), people[t].name.c_str());
                    return 1;
                }
                row.result[v] = write("result" + std::to_string(rows.size()) + "-" +
                                          std::to_string(v),
                                      identityCrop(out, target.face));
                keepResult(args.keep, pairName + (v == 0 ? " plain" : " both"), out);
                const int column = earlier.empty() ? 2 + static_cast<int>(v)
                                                   : 3 + 2 * static_cast<int>(v);
                if (!earlier.empty()) {
                    const cv::Rect from((2 + static_cast<int>(v)) * tile, y, tile, tile);
                    if ((from & cv::Rect(0, 0, earlier.cols, earlier.rows)) == from) {
                        place(earlier(from), column - 1);
                    }
                }
                place(tileOf(out, target.face), column);
            }
            rows.push_back(row);
        }
    }

    const auto descriptors = describe(args.script, files);
    fs::remove_all(work);
    if (descriptors.empty()) {
        std::fprintf(stderr, "quality_bench: no face descriptors (node and npm are needed)\n");
        return 1;
    }
    std::printf("\nwhose face: face-api descriptor distances (two photos of one person are "
                "usually under 0.6 apart)\n");
    std::printf("%-26s %7s | %-22s | %-22s\n", "", "", "plain", "enhancement + realistic");
    std::printf("%-26s %7s | %6s %6s %7s | %6s %6s %7s\n", "pair", "src-tgt", ">src", ">tgt",
                "moved", ">src", ">tgt", "moved");
    std::array<std::vector<double>, 2> toSource, toTarget, moved;
    std::array<int, 2> closer{}, measured{};
    for (const Row& row : rows) {
        const auto src = descriptors.find(personFile[row.source]);
        const auto tgt = descriptors.find(personFile[row.target]);
        const std::string name = people[row.source].name + " > " + people[row.target].name;
        if (src == descriptors.end() || tgt == descriptors.end()) {
            std::printf("%-26s   (the recognizer finds no face in a portrait)\n", name.c_str());
            continue;
        }
        std::printf("%-26s %7.2f", name.c_str(), distanceOf(src->second, tgt->second));
        for (std::size_t v = 0; v < 2; ++v) {
            const auto res = descriptors.find(row.result[v]);
            if (res == descriptors.end()) {
                std::printf(" | %22s", "no face found");
                continue;
            }
            const double a = distanceOf(res->second, src->second);
            const double b = distanceOf(res->second, tgt->second);
            const double m = movedOf(res->second, src->second, tgt->second);
            toSource[v].push_back(a);
            toTarget[v].push_back(b);
            moved[v].push_back(m);
            closer[v] += a < b ? 1 : 0;
            ++measured[v];
            std::printf(" | %6.2f %6.2f %6.0f%%", a, b, 100 * m);
        }
        std::printf("\n");
    }
    std::printf("%-26s %7s", "median", "");
    for (std::size_t v = 0; v < 2; ++v) {
        std::printf(" | %6.2f %6.2f %6.0f%%", median(toSource[v]), median(toTarget[v]),
                    100 * median(moved[v]));
    }
    // The mean as well: one pair crossing the middle moves the median by up to 0.02, which a
    // change that moves every pair a little does not show.
    const auto mean = [](const std::vector<double>& values) {
        double sum = 0;
        for (const double v : values) {
            sum += v;
        }
        return values.empty() ? 0.0 : sum / static_cast<double>(values.size());
    };
    std::printf("\n%-26s %7s", "mean", "");
    for (std::size_t v = 0; v < 2; ++v) {
        std::printf(" | %6.3f %6.3f %6.0f%%", mean(toSource[v]), mean(toTarget[v]),
                    100 * mean(moved[v]));
    }
    std::printf("\n%-26s %7s", "closer to the source", "");
    for (std::size_t v = 0; v < 2; ++v) {
        std::printf(" | %9d of %-9d", closer[v], measured[v]);
    }
    std::printf("\n");
    if (!args.sheet.empty()) {
        if (!cv::imwrite(args.sheet, sheet, {cv::IMWRITE_JPEG_QUALITY, 88})) {
            std::fprintf(stderr, "quality_bench: cannot write %s\n", args.sheet.c_str());
            return 1;
        }
        std::printf("identity contact sheet: %s\n", args.sheet.c_str());
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> positional;
    IdentityArgs identity;
    bool withIdentity = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--no-identity") {
            withIdentity = false;
        } else if (arg == "--identity-sheet" && hasValue) {
            identity.sheet = argv[++i];
        } else if (arg == "--earlier-identity" && hasValue) {
            identity.earlier = argv[++i];
        } else if (arg == "--faces" && hasValue) {
            identity.faces = argv[++i];
        } else if (arg == "--describe" && hasValue) {
            identity.script = argv[++i];
        } else if (arg == "--only" && hasValue) {
            identity.only = argv[++i];
        } else if (arg == "--keep" && hasValue) {
            identity.keep = argv[++i];
        } else if (!arg.starts_with("--")) {
            positional.push_back(arg);
        } else {
            positional.clear();
            break;
        }
    }
    if (positional.size() < 2 || positional.size() > 3) {
        std::fprintf(stderr, "usage: quality_bench PHOTOS_DIR SHEET_OUT [EARLIER_SHEET] "
                             "[--identity-sheet OUT] [--earlier-identity SHEET] "
                             "[--faces DLIB_FACES_DIR] [--describe SCRIPT] [--no-identity] "
                             "[--only TEXT] [--keep DIR]\n");
        return 2;
    }
    const std::string folder = positional[0];
    const std::string sheetPath = positional[1];
    const cv::Mat earlier =
        positional.size() > 2 ? cv::imread(positional[2], cv::IMREAD_COLOR) : cv::Mat();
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
        if (pair.name.find(identity.only) == std::string::npos) {
            continue;
        }
        const SourceFace source = prepareSource(pair.source.image, pair.source.face);
        const Face blended = FaceShape::destination(source.face, pair.target.face);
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
            figures[v] = measure(out, blended, pair.target.image, pair.target.face);
            keepResult(identity.keep, pair.name + " " + variants[v].name, out);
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
        if (values.empty()) {
            return std::pair{0.0, 0.0}; // no pair of this panel was asked for
        }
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
    return withIdentity ? runIdentity(identity, *astronaut, *grace) : 0;
}
