#pragma once

#include <opencv2/core.hpp>

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace pellora::engine {

// A face's landmarks by a cascade of regression trees (one millisecond face alignment): starting
// from the mean shape in the face's box, each cascade reads a few hundred pixels at points tied
// to the current shape and adds the leaves its trees choose by pairs of those pixels.
//
// Read from dlib's shape predictor file one value at a time into flat arrays: the splits packed,
// the leaves of the first cascades as floats (they move the shape most, and a small error there
// changes which pixels every later cascade reads), the rest as 16-bit steps with a scale per leaf.
// About half the heap of dlib's own object, which keeps every leaf in its own block. Read-only
// once made, so any number of threads may fit shapes with one model.
class LandmarkModel {
public:
    static std::expected<LandmarkModel, std::string> read(const std::string& path);

    std::size_t pointCount() const { return meanShape_.size() / 2; }
    // The model's arrays, for the memory figures.
    std::size_t bytes() const;

    // A grey level for each of the picture's byte values (a video's limited-range luma stretched
    // to full range): applied to the pixels the model reads only, so the picture needs no copy.
    using Levels = std::array<std::uint8_t, 256>;

    // The shape of the face in `box` of an 8-bit grey, BGR or BGRA picture, in the picture's
    // pixels (not rounded). `points` must hold pointCount() entries.
    void fit(const cv::Mat& image, const cv::Rect& box, std::span<cv::Point2f> points,
             const Levels* levels = nullptr) const;

private:
    LandmarkModel() = default;

    // A feature pixel: an offset from one point of the mean shape, in the box's unit square.
    struct Feature {
        float dx;
        float dy;
        std::uint32_t anchor;
    };
    // Goes to the first child when the first pixel is brighter than the second by more than
    // `threshold`.
    struct Split {
        std::uint16_t first;
        std::uint16_t second;
        float threshold;
    };
    struct Tree {
        std::uint32_t firstSplit;
        std::uint32_t splitCount;
        std::uint32_t firstLeaf; // its first leaf in exactLeaves_ or in steps_ and stepScales_
    };
    struct Cascade {
        std::uint32_t firstFeature;
        std::uint32_t featureCount;
        std::uint32_t firstTree;
        std::uint32_t treeCount;
        bool exact; // its leaves are floats
    };

    class Reader;

    std::vector<float> meanShape_; // x0 y0 x1 y1 ... in the box's unit square
    std::vector<Cascade> cascades_;
    std::vector<Feature> features_;
    std::vector<Tree> trees_;
    std::vector<Split> splits_;
    std::vector<float> exactLeaves_;  // a leaf: one value per coordinate
    std::vector<std::int16_t> steps_; // a leaf: one step per coordinate
    std::vector<float> stepScales_;   // a step's value, per leaf
};

} // namespace pellora::engine
