#pragma once

#include <opencv2/core.hpp>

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

// An 8-bit BGR picture as a PNG file (RGB, 8 bits a channel, one IDAT chunk). Every strip is its
// own deflate run ended by a flush, so the strips join into one valid zlib stream.
std::string encodePng(const cv::Mat& bgr, const PngSettings& settings = {});

} // namespace pellora::queue
