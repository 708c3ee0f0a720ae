#pragma once

#include <opencv2/core.hpp>

#include <memory>
#include <string>

namespace pellora::queue {

// How a PNG is made. The defaults are the fastest choice measured on 1080p photo results
// (photo_path_bench prints the others beside it): the "up" filter, Huffman coding alone
// (matching strings barely pays on photos: about 6 % smaller at twice the time and more), done by
// our own coder at a fraction of zlib's work, the rows split into strips coded at once on every
// core.
struct PngSettings {
    enum class Filter { none, sub, up, paeth };
    Filter filter = Filter::up;
    int level = 1;    // zlib's level, 0..9
    int strategy = 2; // zlib's strategy (Z_HUFFMAN_ONLY)
    int threads = 0;  // strips compressed at once; 0: one per core
    // Our own Huffman-only deflate (a code per block of 128 KiB) instead of zlib's, which
    // level and strategy then do not touch.
    bool ownHuffman = true;
};

// Strips of a picture's PNG made before the picture is final (encodePngAhead).
class PngAhead {
public:
    PngAhead();
    PngAhead(PngAhead&&) noexcept;
    PngAhead& operator=(PngAhead&&) noexcept;
    ~PngAhead();

private:
    friend PngAhead encodePngAhead(const cv::Mat&, cv::Range, const PngSettings&);
    friend std::string encodePng(const cv::Mat&, PngAhead&&, cv::Range);
    struct Strips;
    std::unique_ptr<Strips> strips_;
};

// An 8-bit BGR picture as a PNG file (RGB, 8 bits a channel, one IDAT chunk). The rows go in
// strips of a fixed height, each its own deflate run ended by a flush, so the strips join into
// one valid zlib stream; `settings.threads` strips are compressed at once.
std::string encodePng(const cv::Mat& bgr, const PngSettings& settings = {});

// The strips of `bgr` that neither `busy` rows nor the row above them touch, made now on the
// calling thread: for a picture of which only those rows are about to change, on a core that
// would otherwise wait.
PngAhead encodePngAhead(const cv::Mat& bgr, cv::Range busy, const PngSettings& settings = {});
// The PNG of `bgr` with the strips made ahead (of the same picture as it was, with the same
// size) kept where the rows that have `changed` since leave them alone; the rest made now.
std::string encodePng(const cv::Mat& bgr, PngAhead&& ahead, cv::Range changed);

} // namespace pellora::queue
