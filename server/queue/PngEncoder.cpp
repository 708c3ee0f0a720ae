#include "queue/PngEncoder.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace pellora::queue {

namespace {

void putBig32(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>((value >> shift) & 0xff));
    }
}

void putChunk(std::string& out, const char (&type)[5], const std::string& data) {
    putBig32(out, static_cast<std::uint32_t>(data.size()));
    const size_t start = out.size();
    out.append(type, 4);
    out += data;
    const auto* bytes = reinterpret_cast<const Bytef*>(out.data() + start);
    putBig32(out, static_cast<std::uint32_t>(crc32(0, bytes, static_cast<uInt>(out.size() - start))));
}

std::uint8_t paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) {
        return static_cast<std::uint8_t>(a);
    }
    return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

// One row of BGR pixels as filtered RGB behind its filter byte; `above` is the BGR row above it
// (none on the first row). The filters work byte by byte, so they can read BGR in RGB order.
void filterRow(const std::uint8_t* bgr, const std::uint8_t* above, int width,
               PngSettings::Filter filter, std::uint8_t* out) {
    using Filter = PngSettings::Filter;
    // The first row of the picture has nothing above it: "up" is "none" there, "paeth" is "sub".
    const Filter used = above == nullptr && filter == Filter::up      ? Filter::none
                        : above == nullptr && filter == Filter::paeth ? Filter::sub
                                                                      : filter;
    out[0] = static_cast<std::uint8_t>(used == Filter::none  ? 0
                                       : used == Filter::sub ? 1
                                       : used == Filter::up  ? 2
                                                             : 4);
    std::uint8_t* data = out + 1;
    const int n = 3 * width;
    // RGB byte i sits at this byte of the BGR row.
    const auto at = [](int i) { return i - i % 3 + 2 - i % 3; };
    switch (used) {
    case Filter::none:
        for (int x = 0; x < n; x += 3) {
            data[x] = bgr[x + 2];
            data[x + 1] = bgr[x + 1];
            data[x + 2] = bgr[x];
        }
        break;
    case Filter::sub:
        data[0] = bgr[2];
        data[1] = bgr[1];
        data[2] = bgr[0];
        for (int x = 3; x < n; x += 3) {
            data[x] = static_cast<std::uint8_t>(bgr[x + 2] - bgr[x - 1]);
            data[x + 1] = static_cast<std::uint8_t>(bgr[x + 1] - bgr[x - 2]);
            data[x + 2] = static_cast<std::uint8_t>(bgr[x] - bgr[x - 3]);
        }
        break;
    case Filter::up:
        for (int x = 0; x < n; x += 3) {
            data[x] = static_cast<std::uint8_t>(bgr[x + 2] - above[x + 2]);
            data[x + 1] = static_cast<std::uint8_t>(bgr[x + 1] - above[x + 1]);
            data[x + 2] = static_cast<std::uint8_t>(bgr[x] - above[x]);
        }
        break;
    case Filter::paeth:
        for (int i = 0; i < n; ++i) {
            const int b = at(i);
            data[i] = static_cast<std::uint8_t>(
                i < 3 ? bgr[b] - above[b] : bgr[b] - paeth(bgr[b - 3], above[b], above[b - 3]));
        }
        break;
    }
}

struct Strip {
    int firstRow = 0;
    int endRow = 0;
    // Raw deflate, ended by a sync flush (or the final block); not zeroed before it is written.
    std::unique_ptr<std::uint8_t[]> deflated;
    size_t size = 0;
    uLong adler = 1;
    size_t rawSize = 0;
    bool ok = false;
};

// Filters and compresses the strip's rows one at a time, so the filtered picture never exists
// whole.
void compressStrip(const cv::Mat& bgr, const PngSettings& settings, bool last, Strip& strip) {
    const int width = bgr.cols;
    const size_t rowBytes = 1 + 3 * static_cast<size_t>(width);
    std::vector<std::uint8_t> row(rowBytes);
    strip.rawSize = rowBytes * static_cast<size_t>(strip.endRow - strip.firstRow);

    z_stream z{};
    if (deflateInit2(&z, settings.level, Z_DEFLATED, -15, 9, settings.strategy) != Z_OK) {
        return;
    }
    const size_t capacity = deflateBound(&z, strip.rawSize) + 64;
    strip.deflated.reset(new std::uint8_t[capacity]);
    z.next_out = strip.deflated.get();
    z.avail_out = static_cast<uInt>(capacity);
    bool ok = true;
    for (int y = strip.firstRow; y < strip.endRow && ok; ++y) {
        filterRow(bgr.ptr<std::uint8_t>(y), y == 0 ? nullptr : bgr.ptr<std::uint8_t>(y - 1),
                  width, settings.filter, row.data());
        strip.adler = adler32(strip.adler, row.data(), static_cast<uInt>(rowBytes));
        z.next_in = row.data();
        z.avail_in = static_cast<uInt>(rowBytes);
        const int flush = y + 1 < strip.endRow ? Z_NO_FLUSH : last ? Z_FINISH : Z_SYNC_FLUSH;
        const int result = deflate(&z, flush);
        ok = flush == Z_FINISH ? result == Z_STREAM_END : result == Z_OK && z.avail_in == 0;
    }
    strip.ok = ok;
    strip.size = capacity - z.avail_out;
    deflateEnd(&z);
}

} // namespace

std::string encodePng(const cv::Mat& bgr, const PngSettings& settings) {
    if (bgr.empty() || bgr.type() != CV_8UC3) {
        throw std::invalid_argument("encodePng needs an 8-bit BGR picture");
    }
    const int cores = static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
    // Strips below about 64 rows cost more in flushes and threads than they save.
    const int count =
        std::clamp(settings.threads > 0 ? settings.threads : cores, 1, std::max(1, bgr.rows / 64));
    std::vector<Strip> strips(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        strips[static_cast<size_t>(i)].firstRow = bgr.rows * i / count;
        strips[static_cast<size_t>(i)].endRow = bgr.rows * (i + 1) / count;
    }
    {
        std::vector<std::jthread> helpers;
        for (int i = 1; i < count; ++i) {
            helpers.emplace_back([&, i] {
                compressStrip(bgr, settings, i == count - 1, strips[static_cast<size_t>(i)]);
            });
        }
        compressStrip(bgr, settings, count == 1, strips.front());
    }

    size_t deflatedSize = 0;
    for (const Strip& strip : strips) {
        if (!strip.ok) {
            throw std::runtime_error("PNG compression failed");
        }
        deflatedSize += strip.size;
    }
    std::string header;
    putBig32(header, static_cast<std::uint32_t>(bgr.cols));
    putBig32(header, static_cast<std::uint32_t>(bgr.rows));
    header += std::string("\x08\x02\x00\x00\x00", 5); // 8 bits, RGB, deflate, adaptive, plain
    std::string png("\x89PNG\r\n\x1a\n", 8);
    png.reserve(deflatedSize + 64);
    putChunk(png, "IHDR", header);

    // One IDAT chunk: the zlib header, the strips, the checksum of everything they hold.
    putBig32(png, static_cast<std::uint32_t>(deflatedSize + 6));
    const size_t chunkStart = png.size();
    png += "IDAT";
    png += "\x78\x01"; // deflate, 32 KiB window, no dictionary
    uLong adler = 1;
    for (const Strip& strip : strips) {
        png.append(reinterpret_cast<const char*>(strip.deflated.get()), strip.size);
        adler = adler32_combine(adler, strip.adler, static_cast<z_off_t>(strip.rawSize));
    }
    putBig32(png, static_cast<std::uint32_t>(adler));
    const auto* chunk = reinterpret_cast<const Bytef*>(png.data() + chunkStart);
    putBig32(png, static_cast<std::uint32_t>(
                      crc32_z(0, chunk, png.size() - chunkStart)));
    putChunk(png, "IEND", {});
    return png;
}

} // namespace pellora::queue
