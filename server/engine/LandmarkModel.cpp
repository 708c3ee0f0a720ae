#include "engine/LandmarkModel.h"

#include <dlib/geometry/vector.h>
#include <dlib/matrix.h>
#include <dlib/serialize.h>

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <type_traits>

namespace pellora::engine {

namespace {

using LeafValues = dlib::matrix<float, 0, 1>;

// Chosen on the test portraits, scaled and turned, against dlib's own predictor (mean offset per
// point on a 100 px face, the worst point): all leaves in 16 bits with a scale per tree 0.20 and
// 3.3 px, a scale per leaf 0.11 and 2.3 px, with the first two cascades as floats 0.04 and 2.3 px,
// the first four 0.03 and 0.9 px, every leaf a float 0.01 and 0.8 px.
constexpr std::size_t exactCascades = 4;

// The mean of a shape's points (x0 y0 x1 y1 ...).
cv::Point2f centreOf(const std::vector<float>& shape) {
    const std::size_t count = shape.size() / 2;
    float x = 0;
    float y = 0;
    for (std::size_t k = 0; k < count; ++k) {
        x += shape[2 * k];
        y += shape[2 * k + 1];
    }
    return {x / static_cast<float>(count), y / static_cast<float>(count)};
}

// The adds of the leaves are most of a fit: built a second time for AVX2, taken where the
// processor has it. No fused multiply-add in either, so both give the same sums to the last bit.
template <typename Step> void addLeafTo(float* shape, const Step* leaf, float scale, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if constexpr (std::is_same_v<Step, float>) {
            shape[i] += leaf[i];
        } else {
            shape[i] += scale * static_cast<float>(leaf[i]);
        }
    }
}

template <typename Step>
__attribute__((target("avx2"))) void addLeafWide(float* shape, const Step* leaf, float scale,
                                                 std::size_t n) {
    addLeafTo(shape, leaf, scale, n);
}

template <typename Step> void addLeaf(float* shape, const Step* leaf, float scale, std::size_t n) {
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide) {
        addLeafWide(shape, leaf, scale, n);
    } else {
        addLeafTo(shape, leaf, scale, n);
    }
}

std::uint32_t narrow(unsigned long value, unsigned long limit, const char* what) {
    if (value >= limit) {
        throw std::runtime_error(std::string("the file's ") + what + " is out of range");
    }
    return static_cast<std::uint32_t>(value);
}

} // namespace

// dlib's layout: a version (1), the mean shape, for each cascade its trees (each tree its splits
// in breadth-first order, then its leaves), then for each cascade its pixels' anchor points, then
// their offsets. Every number is read on its own, so only one leaf is ever held as floats.
class LandmarkModel::Reader {
public:
    explicit Reader(std::istream& in) : in_(in) {}

    template <typename T> T next() {
        T value{};
        dlib::deserialize(value, in_);
        return value;
    }

    void readInto(LandmarkModel& model) {
        if (next<int>() != 1) {
            throw std::runtime_error("not a shape model of the expected version");
        }
        const auto mean = next<LeafValues>();
        if (mean.size() < 2 || mean.size() % 2 != 0 || mean.size() > 2 * 65536) {
            throw std::runtime_error("the mean shape has an odd size");
        }
        model.meanShape_.assign(mean.begin(), mean.end());
        const std::size_t values = model.meanShape_.size();

        const auto cascadeCount = next<unsigned long>();
        model.cascades_.resize(narrow(cascadeCount, 1000, "cascade count"));
        for (std::size_t c = 0; c < model.cascades_.size(); ++c) {
            Cascade& cascade = model.cascades_[c];
            cascade.firstTree = static_cast<std::uint32_t>(model.trees_.size());
            cascade.treeCount = narrow(next<unsigned long>(), 1u << 20, "tree count");
            cascade.exact = c < exactCascades;
            for (std::uint32_t t = 0; t < cascade.treeCount; ++t) {
                readTree(model, values, cascade.exact);
                if (c == 0 && t == 0) {
                    reserveLike(model, cascade.treeCount, values);
                }
            }
        }
        if (next<unsigned long>() != cascadeCount) {
            throw std::runtime_error("the anchors do not match the cascades");
        }
        std::vector<std::vector<std::uint32_t>> anchors(cascadeCount);
        for (auto& ofCascade : anchors) {
            ofCascade.resize(narrow(next<unsigned long>(), 65536, "pixel count"));
            for (auto& anchor : ofCascade) {
                anchor = narrow(next<unsigned long>(), values / 2, "anchor point");
            }
        }
        if (next<unsigned long>() != cascadeCount) {
            throw std::runtime_error("the offsets do not match the cascades");
        }
        for (std::size_t c = 0; c < cascadeCount; ++c) {
            if (next<unsigned long>() != anchors[c].size()) {
                throw std::runtime_error("a cascade's offsets do not match its anchors");
            }
            Cascade& cascade = model.cascades_[c];
            cascade.firstFeature = static_cast<std::uint32_t>(model.features_.size());
            cascade.featureCount = static_cast<std::uint32_t>(anchors[c].size());
            for (const std::uint32_t anchor : anchors[c]) {
                const auto offset = next<dlib::vector<float, 2>>();
                model.features_.push_back({offset.x(), offset.y(), anchor});
            }
            for (std::uint32_t t = 0; t < cascade.treeCount; ++t) {
                const Tree& tree = model.trees_[cascade.firstTree + t];
                for (std::uint32_t s = 0; s < tree.splitCount; ++s) {
                    const Split& split = model.splits_[tree.firstSplit + s];
                    if (split.first >= cascade.featureCount || split.second >= cascade.featureCount) {
                        throw std::runtime_error("a split reads a pixel its cascade does not have");
                    }
                }
            }
        }
        model.trees_.shrink_to_fit();
        model.splits_.shrink_to_fit();
        model.exactLeaves_.shrink_to_fit();
        model.steps_.shrink_to_fit();
        model.stepScales_.shrink_to_fit();
    }

private:
    void readTree(LandmarkModel& model, std::size_t values, bool exact) {
        Tree tree{};
        tree.firstSplit = static_cast<std::uint32_t>(model.splits_.size());
        tree.splitCount = narrow(next<unsigned long>(), 1u << 16, "split count");
        for (std::uint32_t s = 0; s < tree.splitCount; ++s) {
            Split split{};
            split.first = static_cast<std::uint16_t>(narrow(next<unsigned long>(), 65536, "pixel"));
            split.second = static_cast<std::uint16_t>(narrow(next<unsigned long>(), 65536, "pixel"));
            split.threshold = next<float>();
            model.splits_.push_back(split);
        }
        // A complete binary tree: one leaf more than its splits.
        if (next<unsigned long>() != tree.splitCount + 1ul) {
            throw std::runtime_error("a tree's leaves do not match its splits");
        }
        tree.firstLeaf = static_cast<std::uint32_t>(
            exact ? model.exactLeaves_.size() / values : model.stepScales_.size());
        LeafValues leaf;
        for (std::uint32_t l = 0; l <= tree.splitCount; ++l) {
            dlib::deserialize(leaf, in_);
            if (static_cast<std::size_t>(leaf.size()) != values) {
                throw std::runtime_error("a leaf does not match the mean shape");
            }
            float largest = 0;
            for (const float value : leaf) {
                largest = std::max(largest, std::abs(value));
            }
            if (!std::isfinite(largest)) {
                throw std::runtime_error("a leaf is not a number");
            }
            if (exact) {
                model.exactLeaves_.insert(model.exactLeaves_.end(), leaf.begin(), leaf.end());
                continue;
            }
            constexpr float steps = std::numeric_limits<std::int16_t>::max();
            const float scale = largest > 0 ? largest / steps : 1.0f;
            model.stepScales_.push_back(scale);
            for (const float value : leaf) {
                model.steps_.push_back(static_cast<std::int16_t>(std::lround(value / scale)));
            }
        }
        model.trees_.push_back(tree);
    }

    // Every cascade and tree is usually alike: room for all of them at once, so that growing the
    // arrays never holds two copies.
    static void reserveLike(LandmarkModel& model, std::size_t treesPerCascade, std::size_t values) {
        const std::size_t cascades = model.cascades_.size();
        const std::size_t exact = std::min(cascades, exactCascades);
        const std::size_t leaves = model.trees_.front().splitCount + 1;
        model.trees_.reserve(cascades * treesPerCascade);
        model.splits_.reserve(cascades * treesPerCascade * (leaves - 1));
        model.exactLeaves_.reserve(exact * treesPerCascade * leaves * values);
        model.steps_.reserve((cascades - exact) * treesPerCascade * leaves * values);
        model.stepScales_.reserve((cascades - exact) * treesPerCascade * leaves);
        inLargePages(model.exactLeaves_.data(), model.exactLeaves_.capacity() * sizeof(float));
        inLargePages(model.steps_.data(), model.steps_.capacity() * sizeof(std::int16_t));
    }

    // A fit reads a leaf here and there over some 30 MB: with the usual 4 KiB pages nearly every
    // leaf also missed the processor's page table cache. Asked for 2 MiB pages before the leaves
    // are written (the system gives them to what asks), a fit takes a sixth less.
    static void inLargePages(const void* data, std::size_t bytes) {
        constexpr std::uintptr_t large = 2u << 20;
        const auto at = reinterpret_cast<std::uintptr_t>(data);
        const std::uintptr_t begin = (at + large - 1) & ~(large - 1);
        const std::uintptr_t end = (at + bytes) & ~(large - 1);
        if (end > begin) {
            madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
        }
    }

    std::istream& in_;
};

std::expected<LandmarkModel, std::string> LandmarkModel::read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::unexpected("cannot open " + path);
    }
    LandmarkModel model;
    try {
        Reader(in).readInto(model);
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
    return model;
}

std::size_t LandmarkModel::bytes() const {
    return meanShape_.capacity() * sizeof(float) + cascades_.capacity() * sizeof(Cascade) +
           features_.capacity() * sizeof(Feature) + trees_.capacity() * sizeof(Tree) +
           splits_.capacity() * sizeof(Split) + exactLeaves_.capacity() * sizeof(float) +
           steps_.capacity() * sizeof(std::int16_t) + stepScales_.capacity() * sizeof(float);
}

void LandmarkModel::fit(const cv::Mat& image, const cv::Rect& box, std::span<cv::Point2f> points,
                        const Levels* levels) const {
    const std::size_t values = meanShape_.size();
    const std::size_t count = values / 2;
    if (points.size() < count) {
        throw std::invalid_argument("room for fewer points than the model has");
    }
    CV_Assert(image.depth() == CV_8U && (image.channels() == 1 || image.channels() >= 3));

    // The box's unit square in the picture: its corners' pixel centres at 0 and 1.
    const float left = static_cast<float>(box.x);
    const float top = static_cast<float>(box.y);
    const float width = static_cast<float>(box.width - 1);
    const float height = static_cast<float>(box.height - 1);

    const cv::Point2f meanCentre = centreOf(meanShape_);

    std::vector<float> shape(meanShape_);
    std::vector<float> pixels;
    std::vector<std::size_t> leaves;
    const int channels = image.channels();
    for (const Cascade& cascade : cascades_) {
        // The rotation and scale (least squares, no reflection) from the mean shape to the
        // current one: the pixel offsets turn and grow with the face.
        const cv::Point2f shapeCentre = centreOf(shape);
        double dot = 0;
        double cross = 0;
        double norm = 0;
        for (std::size_t k = 0; k < count; ++k) {
            const double mx = meanShape_[2 * k] - meanCentre.x;
            const double my = meanShape_[2 * k + 1] - meanCentre.y;
            const double sx = shape[2 * k] - shapeCentre.x;
            const double sy = shape[2 * k + 1] - shapeCentre.y;
            dot += mx * sx + my * sy;
            cross += mx * sy - my * sx;
            norm += mx * mx + my * my;
        }
        const float a = norm > 0 ? static_cast<float>(dot / norm) : 1.0f;
        const float b = norm > 0 ? static_cast<float>(cross / norm) : 0.0f;

        pixels.resize(cascade.featureCount);
        for (std::uint32_t f = 0; f < cascade.featureCount; ++f) {
            const Feature& feature = features_[cascade.firstFeature + f];
            const float x = shape[2 * feature.anchor] + a * feature.dx - b * feature.dy;
            const float y = shape[2 * feature.anchor + 1] + b * feature.dx + a * feature.dy;
            const long column = std::lround(left + x * width);
            const long row = std::lround(top + y * height);
            float value = 0; // outside the picture reads as black
            if (column >= 0 && row >= 0 && column < image.cols && row < image.rows) {
                const std::uint8_t* at = image.ptr<std::uint8_t>(static_cast<int>(row)) +
                                         column * channels;
                const int grey = channels == 1 ? at[0] : (at[0] + at[1] + at[2]) / 3;
                value = levels ? (*levels)[grey] : static_cast<float>(grey);
            }
            pixels[f] = value;
        }

        // Every tree's leaf first, then their sum: the leaves are read from memory (the model is
        // far larger than the caches), and knowing them all ahead lets those reads overlap.
        leaves.resize(cascade.treeCount);
        for (std::uint32_t t = 0; t < cascade.treeCount; ++t) {
            const Tree& tree = trees_[cascade.firstTree + t];
            const Split* splits = splits_.data() + tree.firstSplit;
            std::uint32_t node = 0;
            // Without a branch: which way a split goes is a coin toss to the processor, and a
            // wrong guess on the 20 000 splits of a fit cost a fifth of it (same leaves, same sums).
            while (node < tree.splitCount) {
                const Split& split = splits[node];
                node = 2 * node + 2 -
                       static_cast<std::uint32_t>(pixels[split.first] - pixels[split.second] >
                                                  split.threshold);
            }
            leaves[t] = tree.firstLeaf + node - tree.splitCount;
        }
        constexpr std::size_t ahead = 4;
        for (std::size_t t = 0; t < leaves.size(); ++t) {
            const std::size_t leaf = leaves[t];
            const std::size_t later = leaves[std::min(t + ahead, leaves.size() - 1)];
            if (cascade.exact) {
                const float* next = exactLeaves_.data() + later * values;
                for (std::size_t line = 0; line < values * sizeof(float); line += 64) {
                    __builtin_prefetch(reinterpret_cast<const char*>(next) + line);
                }
                addLeaf(shape.data(), exactLeaves_.data() + leaf * values, 1.0f, values);
            } else {
                const std::int16_t* next = steps_.data() + later * values;
                for (std::size_t line = 0; line < values * sizeof(std::int16_t); line += 64) {
                    __builtin_prefetch(reinterpret_cast<const char*>(next) + line);
                }
                addLeaf(shape.data(), steps_.data() + leaf * values, stepScales_[leaf], values);
            }
        }
    }
    for (std::size_t k = 0; k < count; ++k) {
        points[k] = cv::Point2f(left + shape[2 * k] * width, top + shape[2 * k + 1] * height);
    }
}

} // namespace pellora::engine
