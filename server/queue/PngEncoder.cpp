#include "queue/PngEncoder.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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

// Deflate with Huffman codes alone (no string matching): for filtered photos that is all zlib's
// fastest settings win anyway, at a fraction of the work. Each block of about 128 KiB gets its own
// code, built from that block's byte counts.
class HuffmanDeflater {
public:
    HuffmanDeflater(std::uint8_t* out, size_t capacity)
        : out_(out)
        , capacity_(capacity) {}

    bool block(const std::uint8_t* data, size_t size, bool final) {
        // Four tables counted at once: a run of equal bytes (flat areas) would otherwise make
        // each increment wait for the one before.
        std::array<std::array<std::uint32_t, 256>, 4> partial{};
        size_t i = 0;
        for (; i + 4 <= size; i += 4) {
            ++partial[0][data[i]];
            ++partial[1][data[i + 1]];
            ++partial[2][data[i + 2]];
            ++partial[3][data[i + 3]];
        }
        for (; i < size; ++i) {
            ++partial[0][data[i]];
        }
        std::array<std::uint32_t, 257> counts{};
        for (size_t s = 0; s < 256; ++s) {
            counts[s] = partial[0][s] + partial[1][s] + partial[2][s] + partial[3][s];
        }
        counts[256] = 1; // the end of the block
        std::array<std::uint8_t, 257> lengths{};
        codeLengths(counts.data(), 257, 15, lengths.data());
        std::array<std::uint32_t, 257> codes{};
        canonicalCodes(lengths.data(), 257, codes.data());

        // The lengths of the 257 literal codes and of one unused distance code, sent plainly
        // (no repeat codes) with a code of their own.
        std::array<std::uint32_t, 19> lengthCounts{};
        for (const std::uint8_t length : lengths) {
            ++lengthCounts[length];
        }
        ++lengthCounts[0];
        std::array<std::uint8_t, 19> lengthLengths{};
        codeLengths(lengthCounts.data(), 19, 7, lengthLengths.data());
        std::array<std::uint32_t, 19> lengthCodes{};
        canonicalCodes(lengthLengths.data(), 19, lengthCodes.data());

        put(final ? 1 : 0, 1);
        put(2, 2); // dynamic codes
        put(0, 5); // 257 literal/length codes
        put(0, 5); // 1 distance code
        put(15, 4); // all 19 code length codes
        static constexpr std::array<int, 19> order = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                      11, 4,  12, 3, 13, 2, 14, 1, 15};
        for (const int symbol : order) {
            put(lengthLengths[static_cast<size_t>(symbol)], 3);
        }
        for (const std::uint8_t length : lengths) {
            put(lengthCodes[length], lengthLengths[length]);
        }
        put(lengthCodes[0], lengthLengths[0]); // the distance code: unused
        putSymbols(data, size, codes.data(), lengths.data());
        put(codes[256], lengths[256]);
        return !overflow_;
    }

    // An empty stored block: the stream so far ends on a byte, and more may follow.
    bool syncFlush() {
        put(0, 3);
        alignToByte();
        put(0x0000, 16);
        put(0xffff, 16);
        alignToByte();
        return !overflow_;
    }

    bool finish() {
        alignToByte();
        return !overflow_;
    }

    size_t size() const { return written_; }

private:
    // The block's bytes by their codes. With room for the worst case (15 bits a byte) checked
    // once, three codes (45 bits at most) go into the bit buffer between unchecked 8-byte stores
    // that keep only its whole bytes; without that room, code by code through put().
    void putSymbols(const std::uint8_t* data, size_t size, const std::uint32_t* codes,
                    const std::uint8_t* lengths) {
        size_t i = 0;
        if constexpr (std::endian::native == std::endian::little) {
            if (!overflow_ && written_ + 2 * size + 16 <= capacity_) {
                std::uint64_t bits = buffer_;
                int filled = filled_;
                const auto store = [&] {
                    std::memcpy(out_ + written_, &bits, sizeof bits);
                    written_ += static_cast<size_t>(filled >> 3);
                    bits >>= filled & ~7; // 48 at most: 7 bits left over and 45 put
                    filled &= 7;
                };
                store();
                for (; i + 3 <= size; i += 3) {
                    bits |= static_cast<std::uint64_t>(codes[data[i]]) << filled;
                    filled += lengths[data[i]];
                    bits |= static_cast<std::uint64_t>(codes[data[i + 1]]) << filled;
                    filled += lengths[data[i + 1]];
                    bits |= static_cast<std::uint64_t>(codes[data[i + 2]]) << filled;
                    filled += lengths[data[i + 2]];
                    store();
                }
                buffer_ = bits;
                filled_ = filled;
            }
        }
        for (; i < size; ++i) {
            put(codes[data[i]], lengths[data[i]]);
        }
    }

    void put(std::uint32_t bits, int count) {
        buffer_ |= static_cast<std::uint64_t>(bits) << filled_;
        filled_ += count;
        if (filled_ >= 32) {
            if (written_ + 4 > capacity_) {
                overflow_ = true;
                written_ = 0;
            }
            for (int i = 0; i < 4; ++i) {
                out_[written_++] = static_cast<std::uint8_t>(buffer_ >> (8 * i));
            }
            buffer_ >>= 32;
            filled_ -= 32;
        }
    }

    void alignToByte() {
        while (filled_ > 0) {
            if (written_ + 1 > capacity_) {
                overflow_ = true;
                written_ = 0;
            }
            out_[written_++] = static_cast<std::uint8_t>(buffer_);
            buffer_ >>= 8;
            filled_ = std::max(0, filled_ - 8);
        }
        buffer_ = 0;
    }

    // Huffman code lengths of at most `limit` bits; symbols never seen get none. Counts are
    // halved until the longest code fits (rarely needed: a block of 128 KiB is far from it).
    static void codeLengths(const std::uint32_t* counts, int symbols, int limit,
                            std::uint8_t* lengths) {
        std::vector<std::uint32_t> weights(counts, counts + symbols);
        // A code needs two symbols at least.
        if (std::count_if(weights.begin(), weights.end(), [](auto w) { return w > 0; }) < 2) {
            weights[weights[0] == 0 ? 0 : 1] = 1;
        }
        for (;;) {
            // Nodes: leaves first, then the inner ones; each remembers its parent.
            std::vector<std::uint64_t> weight;
            std::vector<int> parent;
            std::vector<std::pair<std::uint64_t, int>> heap;
            for (int s = 0; s < symbols; ++s) {
                weight.push_back(weights[static_cast<size_t>(s)]);
                parent.push_back(-1);
                if (weights[static_cast<size_t>(s)] > 0) {
                    heap.emplace_back(weights[static_cast<size_t>(s)], s);
                }
            }
            const auto later = [](const auto& a, const auto& b) { return a > b; };
            std::make_heap(heap.begin(), heap.end(), later);
            while (heap.size() > 1) {
                std::pop_heap(heap.begin(), heap.end(), later);
                const auto a = heap.back();
                heap.pop_back();
                std::pop_heap(heap.begin(), heap.end(), later);
                const auto b = heap.back();
                heap.pop_back();
                const int node = static_cast<int>(weight.size());
                weight.push_back(a.first + b.first);
                parent.push_back(-1);
                parent[static_cast<size_t>(a.second)] = node;
                parent[static_cast<size_t>(b.second)] = node;
                heap.emplace_back(a.first + b.first, node);
                std::push_heap(heap.begin(), heap.end(), later);
            }
            int longest = 0;
            for (int s = 0; s < symbols; ++s) {
                int depth = 0;
                if (weights[static_cast<size_t>(s)] > 0) {
                    for (int at = s; parent[static_cast<size_t>(at)] >= 0;
                         at = parent[static_cast<size_t>(at)]) {
                        ++depth;
                    }
                }
                lengths[s] = static_cast<std::uint8_t>(depth);
                longest = std::max(longest, depth);
            }
            if (longest <= limit) {
                return;
            }
            for (auto& w : weights) {
                w = w == 0 ? 0 : (w + 1) / 2;
            }
        }
    }

    // The canonical codes of deflate, bit-reversed for writing from the lowest bit up.
    static void canonicalCodes(const std::uint8_t* lengths, int symbols, std::uint32_t* codes) {
        std::array<std::uint32_t, 16> perLength{};
        for (int s = 0; s < symbols; ++s) {
            ++perLength[lengths[s]];
        }
        perLength[0] = 0;
        std::array<std::uint32_t, 16> next{};
        std::uint32_t code = 0;
        for (int bits = 1; bits < 16; ++bits) {
            code = (code + perLength[static_cast<size_t>(bits - 1)]) << 1;
            next[static_cast<size_t>(bits)] = code;
        }
        for (int s = 0; s < symbols; ++s) {
            const int length = lengths[s];
            std::uint32_t value = length == 0 ? 0 : next[static_cast<size_t>(length)]++;
            std::uint32_t reversed = 0;
            for (int i = 0; i < length; ++i) {
                reversed = (reversed << 1) | (value & 1);
                value >>= 1;
            }
            codes[s] = reversed;
        }
    }

    std::uint8_t* out_;
    size_t capacity_;
    size_t written_ = 0;
    std::uint64_t buffer_ = 0;
    int filled_ = 0;
    bool overflow_ = false;
};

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

    if (settings.ownHuffman) {
        constexpr size_t blockBytes = 128 << 10;
        const size_t rowsPerBlock = std::max<size_t>(1, blockBytes / rowBytes);
        std::vector<std::uint8_t> block(rowsPerBlock * rowBytes);
        // Every byte costs 15 bits at most, each block a few hundred bytes of header.
        const size_t blocks = strip.rawSize / (rowsPerBlock * rowBytes) + 1;
        const size_t capacity = strip.rawSize * 2 + blocks * 512 + 64;
        strip.deflated.reset(new std::uint8_t[capacity]);
        HuffmanDeflater deflater(strip.deflated.get(), capacity);
        bool ok = true;
        for (int y = strip.firstRow; y < strip.endRow && ok; y += static_cast<int>(rowsPerBlock)) {
            const int end = std::min(strip.endRow, y + static_cast<int>(rowsPerBlock));
            for (int row = y; row < end; ++row) {
                filterRow(bgr.ptr<std::uint8_t>(row),
                          row == 0 ? nullptr : bgr.ptr<std::uint8_t>(row - 1), width,
                          settings.filter, block.data() + rowBytes * static_cast<size_t>(row - y));
            }
            const size_t size = rowBytes * static_cast<size_t>(end - y);
            strip.adler = adler32_z(strip.adler, block.data(), size);
            ok = deflater.block(block.data(), size, last && end == strip.endRow);
        }
        ok = ok && (last ? deflater.finish() : deflater.syncFlush());
        strip.ok = ok;
        strip.size = deflater.size();
        return;
    }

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

// Rows per strip: enough for the flushes and code tables to cost nothing measurable, few enough
// that the rows a photo swap changes leave most strips alone.
constexpr int stripRows = 64;

std::vector<Strip> stripsOf(const cv::Mat& bgr) {
    if (bgr.empty() || bgr.type() != CV_8UC3) {
        throw std::invalid_argument("encodePng needs an 8-bit BGR picture");
    }
    std::vector<Strip> strips(static_cast<size_t>((bgr.rows + stripRows - 1) / stripRows));
    for (size_t i = 0; i < strips.size(); ++i) {
        strips[i].firstRow = static_cast<int>(i) * stripRows;
        strips[i].endRow = std::min(bgr.rows, strips[i].firstRow + stripRows);
    }
    return strips;
}

// A strip's bytes depend on its rows and, through the filters, on the row above it.
bool touches(const Strip& strip, cv::Range rows) {
    return !rows.empty() && rows.start < strip.endRow && rows.end >= strip.firstRow;
}

// Compresses the strips not done yet, `threads` at once, and joins them all into the file.
std::string assemble(const cv::Mat& bgr, const PngSettings& settings, std::vector<Strip>& strips) {
    const int cores = static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
    std::vector<size_t> todo;
    for (size_t i = 0; i < strips.size(); ++i) {
        if (!strips[i].ok) {
            todo.push_back(i);
        }
    }
    const int threads = std::clamp(settings.threads > 0 ? settings.threads : cores, 1,
                                   std::max(1, static_cast<int>(todo.size())));
    {
        std::atomic<size_t> next{0};
        const auto work = [&] {
            for (size_t at = next++; at < todo.size(); at = next++) {
                const size_t i = todo[at];
                compressStrip(bgr, settings, i + 1 == strips.size(), strips[i]);
            }
        };
        std::vector<std::jthread> helpers;
        for (int i = 1; i < threads; ++i) {
            helpers.emplace_back(work);
        }
        work();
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

} // namespace

struct PngAhead::Strips {
    cv::Size size;
    PngSettings settings;
    std::vector<Strip> strips;
};

PngAhead::PngAhead() = default;
PngAhead::PngAhead(PngAhead&&) noexcept = default;
PngAhead& PngAhead::operator=(PngAhead&&) noexcept = default;
PngAhead::~PngAhead() = default;

std::string encodePng(const cv::Mat& bgr, const PngSettings& settings) {
    std::vector<Strip> strips = stripsOf(bgr);
    return assemble(bgr, settings, strips);
}

PngAhead encodePngAhead(const cv::Mat& bgr, cv::Range busy, const PngSettings& settings) {
    PngAhead ahead;
    ahead.strips_ = std::make_unique<PngAhead::Strips>();
    ahead.strips_->size = bgr.size();
    ahead.strips_->settings = settings;
    ahead.strips_->strips = stripsOf(bgr);
    auto& strips = ahead.strips_->strips;
    for (size_t i = 0; i < strips.size(); ++i) {
        if (!touches(strips[i], busy)) {
            compressStrip(bgr, settings, i + 1 == strips.size(), strips[i]);
        }
    }
    return ahead;
}

std::string encodePng(const cv::Mat& bgr, PngAhead&& ahead, cv::Range changed) {
    if (!ahead.strips_ || ahead.strips_->size != bgr.size()) {
        return encodePng(bgr, ahead.strips_ ? ahead.strips_->settings : PngSettings{});
    }
    std::vector<Strip>& strips = ahead.strips_->strips;
    for (Strip& strip : strips) {
        if (touches(strip, changed)) {
            strip = Strip{.firstRow = strip.firstRow, .endRow = strip.endRow};
        }
    }
    return assemble(bgr, ahead.strips_->settings, strips);
}

} // namespace pellora::queue
