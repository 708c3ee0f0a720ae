/*
 * Decodes one probed video stream in this process with libavformat and libavcodec and hands out
 * each frame as a packed 8-bit I420 cv::Mat. State owns every FFmpeg object, and its next() pulls
 * frames through a loop that first drains the filter graph, then the decoder, then reads another
 * packet, flushing each stage once the one before it has ended. The filter graph is built from the
 * first decoded frame and skipped entirely when the chain is "null", in which case decoded frames
 * go straight to toMat. Colour tags are taken from the first frame handed out and read back
 * through the accessors.
 */
#include "video/VideoDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavfilter/version_major.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <dlfcn.h>

#include <cstring>
#include <mutex>
#include <type_traits>

namespace pellora::video {

namespace {

// HLG and PQ to SDR, as the command-line decoding did it: to linear light (100 nits as 1.0), into
// BT.709 primaries, highlights rolled off smoothly (mobius keeps the mid-tones), the BT.709
// curve; then 4:2:0 with the BT.709 matrix.
constexpr const char* toneMapToSdr =
    "zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,tonemap=tonemap=mobius:desat=0,"
    "zscale=t=bt709,format=gbrp,scale=out_color_matrix=bt709:out_range=tv,format=yuv420p";

// The probe gives 0, 90, 180 or 270; any other value, 0 included, yields an empty string, which
// filterChain treats as no turn. A half turn is the two flips together.
std::string rotationFilters(int rotation) {
    // The probe's rotation turns the picture counter-clockwise for display.
    switch (rotation) {
    case 90:
        return "transpose=cclock";
    case 180:
        return "hflip,vflip";
    case 270:
        return "transpose=clock";
    default:
        return {};
    }
}

// FFmpeg's filters, loaded the first time a clip needs one (rotated, HDR, not 8-bit 4:2:0):
// libavfilter links some 27 libraries of its own (speech synthesis voices among them, 10 MiB
// resident in all) that an upright 8-bit clip, most of them, never uses.
struct FilterLibrary {
    // Typed from the libavfilter declarations and filled by load() through dlsym; every
    // libavfilter call in this file goes through these pointers.
    decltype(&avfilter_graph_alloc) graphAlloc = nullptr;
    decltype(&avfilter_graph_free) graphFree = nullptr;
    decltype(&avfilter_get_by_name) byName = nullptr;
    decltype(&avfilter_graph_create_filter) createFilter = nullptr;
    decltype(&avfilter_inout_alloc) inoutAlloc = nullptr;
    decltype(&avfilter_inout_free) inoutFree = nullptr;
    decltype(&avfilter_graph_parse_ptr) parse = nullptr;
    decltype(&avfilter_graph_config) config = nullptr;
    decltype(&av_buffersrc_add_frame_flags) addFrame = nullptr;
    decltype(&av_buffersink_get_frame) getFrame = nullptr;

    // Nothing when the library or one of its functions is missing.
    static const FilterLibrary* load() {
        // call_once loads at most once per process, even with decoders on several threads; a
        // failed load is not retried, so every later call returns nothing too.
        static FilterLibrary library;
        static bool loaded = false;
        static std::once_flag once;
        // The soname ends in the major version of the headers compiled against, so the function
        // types below match the library found; RTLD_LOCAL keeps its symbols out of the global
        // lookup.
        std::call_once(once, [] {
            // Kept for the process's life: graphs may be made again by the next clip.
            void* handle = dlopen("libavfilter.so." AV_STRINGIFY(LIBAVFILTER_VERSION_MAJOR),
                                  RTLD_NOW | RTLD_LOCAL);
            if (handle == nullptr) {
                return;
            }
            // Casts dlsym's result to the pointer's own type; the && chain below stops at the
            // first missing symbol, leaving loaded false.
            const auto find = [handle](auto& function, const char* name) {
                function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(
                    dlsym(handle, name));
                return function != nullptr;
            };
            loaded = find(library.graphAlloc, "avfilter_graph_alloc") &&
                     find(library.graphFree, "avfilter_graph_free") &&
                     find(library.byName, "avfilter_get_by_name") &&
                     find(library.createFilter, "avfilter_graph_create_filter") &&
                     find(library.inoutAlloc, "avfilter_inout_alloc") &&
                     find(library.inoutFree, "avfilter_inout_free") &&
                     find(library.parse, "avfilter_graph_parse_ptr") &&
                     find(library.config, "avfilter_graph_config") &&
                     find(library.addFrame, "av_buffersrc_add_frame_flags") &&
                     find(library.getFrame, "av_buffersink_get_frame");
        });
        return loaded ? &library : nullptr;
    }
};

// Empty for an unspecified tag or a value FFmpeg has no name for (null), else FFmpeg's name.
std::string nameOr(const char* name, bool unspecified) {
    return unspecified || name == nullptr ? std::string() : std::string(name);
}

} // namespace

// demuxerDone is set when av_read_frame reaches the end, decoderDone when the decoder has nothing
// more to give, graphFlushed once the end-of-stream frame has gone into the buffer source; read
// counts frames handed out.
struct VideoDecoder::State {
    AVFormatContext* format = nullptr;
    AVCodecContext* decoder = nullptr;
    const FilterLibrary* filters = nullptr; // loaded with the first graph
    AVFilterGraph* graph = nullptr;
    AVFilterContext* source = nullptr;
    AVFilterContext* sink = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* decoded = nullptr;
    AVFrame* filtered = nullptr;
    VideoInfo info;
    int stream = 0;
    bool graphReady = false;
    bool formatConverted = false; // the pictures went through a conversion to 4:2:0
    bool demuxerDone = false;
    bool decoderDone = false;
    bool graphFlushed = false;
    bool failed = false;
    long read = 0;
    YuvColour colour;
    AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;
    AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
    AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;

    // open() may fail with a partly built State, so each member may still be null here; filters is
    // set whenever graph is, since a graph is only allocated after the library loaded.
    ~State() {
        av_frame_free(&filtered);
        av_frame_free(&decoded);
        av_packet_free(&packet);
        if (graph != nullptr) {
            filters->graphFree(&graph);
        }
        avcodec_free_context(&decoder);
        avformat_close_input(&format);
    }

    // Built on the first frame, which tells the decoded size and pixel format.
    bool buildGraph(const AVFrame* first) {
        // Only 8-bit 4:2:0 counts as plain; HDR counts as converted too, since the tone map ends
        // in format=yuv420p. A 10-bit upright SDR clip gets "scale=out_range=tv,format=yuv420p"
        // and formatConverted true.
        const bool plain = first->format == AV_PIX_FMT_YUV420P;
        formatConverted = !plain || info.hdr;
        const std::string chain = filterChain(info, !plain);
        // An upright 8-bit 4:2:0 SDR clip: no graph is made and libavfilter is never loaded; graph
        // stays null, so next() passes decoded frames straight to toMat.
        if (chain == "null") {
            graphReady = true;
            return true;
        }
        filters = FilterLibrary::load();
        if (filters == nullptr) {
            return false;
        }
        graph = filters->graphAlloc();
        if (graph == nullptr) {
            return false;
        }
        // Every filter runs on the calling thread: the cores belong to the swaps.
        graph->nb_threads = 1;
        // The buffer source must describe the frames exactly, e.g.
        // "video_size=1920x1080:pix_fmt=<enum value>:time_base=1/600:pixel_aspect=1/1"; an unknown
        // aspect (0 numerator) becomes 1/1.
        const AVRational timeBase = format->streams[stream]->time_base;
        const AVRational aspect =
            first->sample_aspect_ratio.num > 0 ? first->sample_aspect_ratio : AVRational{1, 1};
        const std::string arguments =
            "video_size=" + std::to_string(first->width) + "x" + std::to_string(first->height) +
            ":pix_fmt=" + std::to_string(first->format) + ":time_base=" +
            std::to_string(timeBase.num) + "/" + std::to_string(timeBase.den) +
            ":pixel_aspect=" + std::to_string(aspect.num) + "/" + std::to_string(aspect.den);
        if (filters->createFilter(&source, filters->byName("buffer"), "in", arguments.c_str(),
                                  nullptr, graph) < 0 ||
            filters->createFilter(&sink, filters->byName("buffersink"), "out", nullptr, nullptr,
                                  graph) < 0) {
            return false;
        }
        // The sink accepts yuv420p only, so format negotiation ends in what toMat takes;
        // AV_PIX_FMT_NONE ends the list.
        const AVPixelFormat wanted[] = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_NONE};
        if (av_opt_set_int_list(sink, "pix_fmts", wanted, AV_PIX_FMT_NONE,
                                AV_OPT_SEARCH_CHILDREN) < 0) {
            return false;
        }
        // The chain is parsed between the source's open end, labelled "in", and the sink's,
        // labelled "out"; parse takes over what it links, and inoutFree releases what is left
        // either way.
        AVFilterInOut* outputs = filters->inoutAlloc();
        AVFilterInOut* inputs = filters->inoutAlloc();
        outputs->name = av_strdup("in");
        outputs->filter_ctx = source;
        inputs->name = av_strdup("out");
        inputs->filter_ctx = sink;
        const int parsed =
            filters->parse(graph, chain.c_str(), &inputs, &outputs, nullptr);
        filters->inoutFree(&inputs);
        filters->inoutFree(&outputs);
        if (parsed < 0 || filters->config(graph, nullptr) < 0) {
            return false;
        }
        graphReady = true;
        return true;
    }

    // Tone-mapped output is always BT.709 in the limited range, so its tags are fixed. Otherwise
    // the tags come from the frame; the second flag, full (JPEG) range, holds only when no
    // conversion to the limited range happened in between.
    void learnColour(const AVFrame* frame) {
        if (info.hdr) {
            matrix = AVCOL_SPC_BT709;
            primaries = AVCOL_PRI_BT709;
            transfer = AVCOL_TRC_BT709;
            colour = {true, false};
            return;
        }
        matrix = frame->colorspace;
        primaries = frame->color_primaries;
        transfer = frame->color_trc;
        // Anything not already 4:2:0 went through a conversion to the limited range.
        colour = {matrix == AVCOL_SPC_BT709,
                  !formatConverted && frame->color_range == AVCOL_RANGE_JPEG};
    }

    // Sizes are compared with the probe's displayed size, so a rotated picture must come out of
    // the graph already turned; an odd size such as 1081 rows fails since halved chroma rows could
    // not cover it.
    std::optional<cv::Mat> toMat(const AVFrame* frame) {
        if (frame->format != AV_PIX_FMT_YUV420P || frame->width != info.width ||
            frame->height != info.height || frame->width % 2 != 0 || frame->height % 2 != 0) {
            failed = true; // a size change midway, or a size 4:2:0 cannot hold
            return std::nullopt;
        }
        if (read == 0) {
            learnColour(frame);
        }
        // Rows are copied without their linesize padding, back to back from i420.data: for
        // 1920x1080 that is 2,073,600 Y bytes, then 518,400 each of U and V, 3,110,400 in all.
        const int w = frame->width;
        const int h = frame->height;
        cv::Mat i420 = newI420({w, h});
        std::uint8_t* out = i420.data;
        for (int plane = 0; plane < 3; ++plane) {
            const int pw = plane == 0 ? w : w / 2;
            const int ph = plane == 0 ? h : h / 2;
            for (int y = 0; y < ph; ++y) {
                std::memcpy(out, frame->data[plane] + static_cast<size_t>(y) * frame->linesize[plane],
                            static_cast<size_t>(pw));
                out += pw;
            }
        }
        ++read;
        return i420;
    }

    std::optional<cv::Mat> next() {
        // Each pass either returns or moves one stage forward: take a filtered frame, else a
        // decoded one, else feed one packet; a failure anywhere ends the loop.
        while (!failed) {
            if (graph != nullptr) {
                const int got = filters->getFrame(sink, filtered);
                if (got >= 0) {
                    auto mat = toMat(filtered);
                    av_frame_unref(filtered);
                    return mat;
                }
                // The sink reports its end only after the flush below, so this means every frame
                // has come out.
                if (got == AVERROR_EOF) {
                    return std::nullopt;
                }
                if (got != AVERROR(EAGAIN)) {
                    failed = true;
                    return std::nullopt;
                }
                // The decoder has ended and the sink wants input: send the null frame once to
                // flush the graph; an EAGAIN after that ends the stream.
                if (decoderDone) {
                    if (graphFlushed) {
                        return std::nullopt;
                    }
                    graphFlushed = true;
                    if (filters->addFrame(source, nullptr, 0) < 0) {
                        failed = true;
                    }
                    continue;
                }
            }
            const int received = avcodec_receive_frame(decoder, decoded);
            if (received >= 0) {
                // The first decoded frame builds the graph, since only it tells the size and pixel
                // format.
                if (!graphReady && !buildGraph(decoded)) {
                    failed = true;
                    return std::nullopt;
                }
                if (graph == nullptr) {
                    auto mat = toMat(decoded);
                    av_frame_unref(decoded);
                    return mat;
                }
                // Fed frames come back out of the sink on the next pass; the decoded frame is
                // released so the decoder can reuse it.
                if (filters->addFrame(source, decoded, 0) < 0) {
                    failed = true;
                }
                av_frame_unref(decoded);
                continue;
            }
            if (received == AVERROR_EOF) {
                decoderDone = true;
                if (graph == nullptr) {
                    return std::nullopt;
                }
                continue;
            }
            if (received != AVERROR(EAGAIN)) {
                failed = true;
                return std::nullopt;
            }
            // After the null packet a decoder should answer EOF; EAGAIN here is taken as drained
            // as well.
            if (demuxerDone) {
                // Everything sent and drained: nothing more will come.
                decoderDone = true;
                if (graph == nullptr) {
                    return std::nullopt;
                }
                continue;
            }
            const int demuxed = av_read_frame(format, packet);
            if (demuxed == AVERROR_EOF) {
                demuxerDone = true;
                // The null packet puts the decoder into draining, so later receives give its held
                // frames and then EOF.
                avcodec_send_packet(decoder, nullptr);
                continue;
            }
            if (demuxed < 0) {
                failed = true;
                return std::nullopt;
            }
            // Packets of other streams are dropped unsent, should the demuxer still return any.
            if (packet->stream_index == stream) {
                // A damaged packet is skipped, as players do; the frame count tells if any went.
                const int sent = avcodec_send_packet(decoder, packet);
                if (sent < 0 && sent != AVERROR_INVALIDDATA) {
                    failed = true;
                }
            }
            av_packet_unref(packet);
        }
        return std::nullopt;
    }
};

// Rotation comes first, then colour work: rotation 90 on an HDR clip gives "transpose=cclock,"
// followed by the tone map; rotation 0 on plain 8-bit SDR gives "null".
std::string VideoDecoder::filterChain(const VideoInfo& info, bool needsFormat) {
    std::string chain = rotationFilters(info.rotation);
    const auto add = [&chain](const std::string& filters) {
        chain += (chain.empty() ? "" : ",") + filters;
    };
    if (info.hdr) {
        add(toneMapToSdr);
    } else if (needsFormat) {
        // 10-bit, 4:2:2, 4:4:4 or full-range pictures: 8-bit 4:2:0 in the limited range.
        add("scale=out_range=tv,format=yuv420p");
    }
    return chain.empty() ? "null" : chain;
}

std::expected<VideoDecoder, std::string> VideoDecoder::open(const std::string& path,
                                                            const VideoInfo& info) {
    const std::string unsupported = "Unsupported video";
    auto state = std::make_unique<State>();
    state->info = info;
    // An empty demuxer means the probe found none of the allowed ones.
    if (info.demuxer.empty()) {
        return std::unexpected(unsupported);
    }
    // The same limits as every command-line open: the local file itself, by the demuxer found.
    state->format = openLocalInput(path, info.demuxer);
    // The probed index is checked again against the file as opened here.
    if (state->format == nullptr || info.streamIndex < 0 ||
        static_cast<unsigned>(info.streamIndex) >= state->format->nb_streams) {
        return std::unexpected(unsupported);
    }
    state->stream = info.streamIndex;
    // AVDISCARD_ALL lets the demuxer skip the other streams' packets.
    for (unsigned i = 0; i < state->format->nb_streams; ++i) {
        if (static_cast<int>(i) != state->stream) {
            state->format->streams[i]->discard = AVDISCARD_ALL;
        }
    }
    const AVStream* stream = state->format->streams[state->stream];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (codec == nullptr || stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) {
        return std::unexpected(unsupported);
    }
    state->decoder = avcodec_alloc_context3(codec);
    if (state->decoder == nullptr ||
        avcodec_parameters_to_context(state->decoder, stream->codecpar) < 0) {
        return std::unexpected(unsupported);
    }
    // The same time base as the buffer source's, so frame timestamps stay in the stream's units
    // through the graph.
    state->decoder->pkt_timebase = stream->time_base;
    // One thread: the cores are busy with the swaps, and every frame thread would hold frames.
    state->decoder->thread_count = 1;
    if (avcodec_open2(state->decoder, codec, nullptr) < 0) {
        return std::unexpected(unsupported);
    }
    state->packet = av_packet_alloc();
    state->decoded = av_frame_alloc();
    state->filtered = av_frame_alloc();
    if (state->packet == nullptr || state->decoded == nullptr || state->filtered == nullptr) {
        return std::unexpected(std::string("Out of memory"));
    }
    return VideoDecoder(std::move(state));
}

VideoDecoder::VideoDecoder(std::unique_ptr<State> state)
    : state_(std::move(state)) {}
// Defaulted here, where State is complete, as unique_ptr to an incomplete type requires.
VideoDecoder::VideoDecoder(VideoDecoder&&) noexcept = default;
VideoDecoder& VideoDecoder::operator=(VideoDecoder&&) noexcept = default;
VideoDecoder::~VideoDecoder() = default;

// Every accessor dereferences state_, which a move leaves null: none may be called on a moved-from
// decoder.
std::optional<cv::Mat> VideoDecoder::next() {
    return state_->next();
}

bool VideoDecoder::failed() const {
    return state_->failed;
}

// Counts frames toMat handed out, not frames decoded; a skipped damaged packet shows as fewer
// frames than the probe listed.
long VideoDecoder::framesRead() const {
    return state_->read;
}

const YuvColour& VideoDecoder::colour() const {
    return state_->colour;
}

// Empty until the first frame has been handed out, as the tags start unspecified.
std::string VideoDecoder::matrixName() const {
    return nameOr(av_color_space_name(state_->matrix), state_->matrix == AVCOL_SPC_UNSPECIFIED);
}

std::string VideoDecoder::primariesName() const {
    return nameOr(av_color_primaries_name(state_->primaries),
                  state_->primaries == AVCOL_PRI_UNSPECIFIED);
}

std::string VideoDecoder::transferName() const {
    return nameOr(av_color_transfer_name(state_->transfer),
                  state_->transfer == AVCOL_TRC_UNSPECIFIED);
}

} // namespace pellora::video
