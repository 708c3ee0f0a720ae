#include "engine/FaceAnalyzer.h"

#include "engine/LandmarkModel.h"

#include <dlib/image_processing.h>
#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/image_transforms.h>
#include <dlib/opencv/cv_image.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>
#include <stdexcept>
#include <utility>

namespace pellora::engine {

namespace {

constexpr const char* defaultPredictorPath =
    "/usr/share/dlib/shape_predictor_68_face_landmarks.dat";

std::string predictorPath() {
    const char* path = std::getenv("PELLORA_SHAPE_PREDICTOR");
    return path != nullptr && *path != '\0' ? path : defaultPredictorPath;
}

// The picture as 8-bit BGR, sharing the data when it already is.
cv::Mat asBgr(const cv::Mat& image) {
    if (image.empty() || image.type() == CV_8UC3) {
        return image;
    }
    cv::Mat bgr;
    if (image.type() == CV_8UC1) {
        cv::cvtColor(image, bgr, cv::COLOR_GRAY2BGR);
    } else if (image.type() == CV_8UC4) {
        cv::cvtColor(image, bgr, cv::COLOR_BGRA2BGR);
    }
    return bgr;
}

// The picture as the detector's 8-bit grey, sharing the data when it already is (a video's luma
// goes straight in); empty for any other kind of picture.
cv::Mat asGrey(const cv::Mat& image) {
    if (image.empty() || image.type() == CV_8UC1) {
        return image;
    }
    cv::Mat grey;
    if (image.type() == CV_8UC3) {
        cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
    } else if (image.type() == CV_8UC4) {
        cv::cvtColor(image, grey, cv::COLOR_BGRA2GRAY);
    }
    return grey;
}

// The upright cut-out: a face of about 100 px (the detector's window is 80) with half a face of
// margin on every side.
constexpr unsigned long uprightSide = 150;
constexpr double uprightPadding = 0.5;

// Measured on the two test portraits at many sizes, sharp and heavily blurred, noisy, dim, turned,
// grey, mirrored and compressed, against the badges, name tag and folds the detector fires on
// there: the faces scored 0.87 and more together (most of them above 1.5), the rest 0.7 at most.
constexpr double faceThreshold = 0.8;

cv::Rect toCv(const dlib::rectangle& r, double scale) {
    const int x = static_cast<int>(std::lround(r.left() / scale));
    const int y = static_cast<int>(std::lround(r.top() / scale));
    const int right = static_cast<int>(std::lround((r.right() + 1) / scale));
    const int bottom = static_cast<int>(std::lround((r.bottom() + 1) / scale));
    return {x, y, right - x, bottom - y};
}

} // namespace

struct FaceAnalyzer::Models {
    explicit Models(LandmarkModel model) : shape(std::move(model)) {}

    using Detector = dlib::frontal_face_detector;

    // A detector copy lent to one caller at a time, given back when the lease ends.
    class Lease {
    public:
        Lease(Models& models, std::unique_ptr<Detector> detector)
            : models_(models), detector_(std::move(detector)) {}
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease() { models_.giveBack(std::move(detector_)); }
        Detector& operator*() const { return *detector_; }

    private:
        Models& models_;
        std::unique_ptr<Detector> detector_;
    };

    // dlib's detector keeps its last picture's feature pyramid (about 10 MiB at our sizes), so it
    // cannot be shared, and a copy per thread held one for each of the service's 32 request
    // threads. A few copies are lent out instead, no more than the cores: detection is all
    // computation, so more at once would not finish sooner.
    Lease lend() {
        std::unique_lock lock(mutex);
        freed.wait(lock, [&] { return !idle.empty() || made < limit; });
        if (idle.empty()) {
            ++made;
            lock.unlock();
            return {*this, std::make_unique<Detector>(detectorPrototype)};
        }
        std::unique_ptr<Detector> detector = std::move(idle.back());
        idle.pop_back();
        return {*this, std::move(detector)};
    }

    void giveBack(std::unique_ptr<Detector> detector) {
        {
            const std::lock_guard lock(mutex);
            idle.push_back(std::move(detector));
        }
        freed.notify_one();
    }

    const Detector detectorPrototype = dlib::get_frontal_face_detector(); // never run itself
    LandmarkModel shape; // read-only once loaded, shared by every thread

    std::mutex mutex;
    std::condition_variable freed;
    std::vector<std::unique_ptr<Detector>> idle;
    unsigned made = 0;
    const unsigned limit = std::max(1u, std::thread::hardware_concurrency());
};

namespace {

LandmarkModel readShapeModel() {
    const std::string path = predictorPath();
    auto model = LandmarkModel::read(path);
    if (!model) {
        throw std::runtime_error("cannot load the face landmark model " + path + ": " +
                                 model.error());
    }
    if (model->pointCount() != Face{}.landmarks.size()) {
        throw std::runtime_error("the face landmark model " + path + " does not have 68 points");
    }
    return std::move(*model);
}

} // namespace

FaceAnalyzer::FaceAnalyzer()
    : models_(std::make_unique<Models>(readShapeModel())) {
    // The first colour conversion of a process builds OpenCV's tables (about 100 ms): pay it now.
    const cv::Mat probe(8, 8, CV_8UC3, cv::Scalar(90, 120, 200));
    cv::Mat lab;
    cv::cvtColor(probe, lab, cv::COLOR_BGR2Lab);
    cv::cvtColor(lab, lab, cv::COLOR_Lab2BGR);
    cv::Mat probeF;
    probe.convertTo(probeF, CV_32FC3, 1.0 / 255.0);
    cv::cvtColor(probeF, lab, cv::COLOR_BGR2Lab);
    cv::cvtColor(lab, lab, cv::COLOR_Lab2BGR);
}

FaceAnalyzer::~FaceAnalyzer() = default;

FaceAnalyzer& FaceAnalyzer::shared() {
    static FaceAnalyzer instance;
    return instance;
}

std::expected<void, std::string> FaceAnalyzer::load() {
    try {
        shared();
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
    return {};
}

std::vector<cv::Rect> FaceAnalyzer::detectBoxes(const cv::Mat& image, FaceSizes sizes) const {
    std::vector<cv::Rect> boxes;
    for (const auto& found : detectScored(image, sizes)) {
        boxes.push_back(found.box);
    }
    return boxes;
}

std::vector<FaceAnalyzer::Detection> FaceAnalyzer::detectScored(const cv::Mat& image,
                                                                 FaceSizes sizes) const {
    const cv::Mat gray = asGrey(image);
    if (gray.empty()) {
        return {};
    }

    const int side = std::max(gray.cols, gray.rows);
    const double fitted = std::min(1.0, static_cast<double>(detectionSide) / side);
    const Models::Lease lease = models_->lend();
    auto& detector = *lease;
    auto run = [&](double scale) {
        cv::Mat scaled = gray;
        if (scale != 1.0) {
            cv::resize(gray, scaled, cv::Size(), scale, scale,
                       scale < 1.0 ? cv::INTER_AREA : cv::INTER_LINEAR);
        }
        std::vector<dlib::rect_detection> found;
        detector(dlib::cv_image<unsigned char>(scaled), found);
        std::vector<Detection> boxes;
        for (const auto& r : found) {
            const cv::Rect box = toCv(r.rect, scale) & cv::Rect(0, 0, gray.cols, gray.rows);
            if (!box.empty()) {
                boxes.push_back({box, r.detection_confidence});
            }
        }
        return boxes;
    };

    std::vector<Detection> boxes = run(fitted);
    if (boxes.empty() && sizes == FaceSizes::any) {
        // Small faces are below the detector's 80 px window: look again at twice the size.
        boxes = run(fitted * 2.0);
    }
    std::ranges::sort(boxes, [](const Detection& a, const Detection& b) {
        return a.box.x != b.box.x ? a.box.x < b.box.x : a.box.y < b.box.y;
    });
    return boxes;
}

double FaceAnalyzer::uprightConfidence(const cv::Mat& image, const Face& face) const {
    const cv::Mat gray = asGrey(image);
    if (gray.empty()) {
        return -1;
    }
    std::vector<dlib::point> parts;
    for (const cv::Point2f& p : face.landmarks) {
        parts.emplace_back(std::lround(p.x), std::lround(p.y));
    }
    const dlib::full_object_detection shape(
        dlib::rectangle(face.box.x, face.box.y, face.box.br().x - 1, face.box.br().y - 1), parts);
    dlib::array2d<unsigned char> upright;
    dlib::extract_image_chip(dlib::cv_image<unsigned char>(gray),
                             dlib::get_face_chip_details(shape, uprightSide, uprightPadding),
                             upright);
    std::vector<dlib::rect_detection> found;
    // Below the usual threshold too: a weak second look still counts towards the sum.
    {
        const Models::Lease lease = models_->lend();
        (*lease)(upright, found, -1.0);
    }
    const dlib::point centre(uprightSide / 2, uprightSide / 2);
    double best = -1;
    for (const auto& r : found) {
        if (r.rect.contains(centre)) {
            best = std::max(best, r.detection_confidence);
        }
    }
    return best;
}

bool FaceAnalyzer::looksLikeFace(const cv::Mat& bgr, const Face& face,
                                 double detectionConfidence) const {
    return detectionConfidence + uprightConfidence(bgr, face) >= faceThreshold;
}

Face FaceAnalyzer::landmarks(const cv::Mat& image, const cv::Rect& box,
                             const LandmarkModel::Levels* levels) const {
    Face face;
    face.box = box;
    // Grey pictures (the video's luma) are read as they are, colour ones by their pixels' mean.
    const bool readable = image.depth() == CV_8U &&
                          (image.channels() == 1 || image.channels() == 3 || image.channels() == 4);
    if (image.empty() || box.empty() || !readable) {
        return face;
    }
    models_->shape.fit(image, box, face.landmarks, levels);
    // Whole pixels, as dlib gave them: the swap's shapes and checks were tuned on those.
    for (cv::Point2f& point : face.landmarks) {
        point = cv::Point2f(std::round(point.x), std::round(point.y));
    }
    return face;
}

std::vector<Face> FaceAnalyzer::detect(const cv::Mat& image) const {
    const cv::Mat bgr = asBgr(image);
    std::vector<Face> faces;
    for (const Detection& found : detectScored(bgr)) {
        Face face = landmarks(bgr, found.box);
        if (looksLikeFace(bgr, face, found.confidence)) {
            faces.push_back(face);
        }
    }
    return faces;
}

cv::Mat FaceAnalyzer::crop(const cv::Mat& bgr, const Face& face) {
    if (bgr.empty()) {
        return {};
    }
    float left = static_cast<float>(face.box.x);
    float top = static_cast<float>(face.box.y);
    float right = static_cast<float>(face.box.br().x);
    float bottom = static_cast<float>(face.box.br().y);
    for (const cv::Point2f& p : face.landmarks) {
        left = std::min(left, p.x);
        top = std::min(top, p.y);
        right = std::max(right, p.x);
        bottom = std::max(bottom, p.y);
    }
    const cv::Rect2f extent(left, top, right - left, bottom - top);
    const float centreX = extent.x + extent.width / 2;
    const float centreY = extent.y + extent.height / 2;
    int side = static_cast<int>(std::max(extent.width, extent.height) * 1.6f);
    side = std::clamp(side, 1, std::min(bgr.cols, bgr.rows));
    const int x = std::clamp(static_cast<int>(centreX - side / 2.0f), 0, bgr.cols - side);
    const int y = std::clamp(static_cast<int>(centreY - side / 2.0f), 0, bgr.rows - side);
    return bgr(cv::Rect(x, y, side, side)).clone();
}

} // namespace pellora::engine
