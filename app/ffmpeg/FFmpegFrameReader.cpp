// The app's FFmpeg, loaded on first use (FFmpegLibrary): the history's video stills.
#include "screens/history/FrameReader.h"

#include <QFile>
#include <QString>
#include <algorithm>
#include <cmath>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace {

// Deleters for unique_ptr. Each passes its FFmpeg free routine the address of a local copy,
// because those routines take a pointer to the pointer.
struct FormatCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecFreer {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct PacketFreer {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameFreer {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct ScalerFreer {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};

// Decodes the best video stream of a local file one frame at a time and scales each frame into a
// QImage. open must succeed before next yields anything.
class FFmpegFrameReader final : public FrameReader {
public:
    bool open(const QString& path);
    std::optional<Frame> next(QSize bounds, bool loop) override;

private:
    bool rewind();
    QImage scaled(QSize bounds);

    std::unique_ptr<AVFormatContext, FormatCloser> m_format;
    std::unique_ptr<AVCodecContext, CodecFreer> m_decoder;
    // Allocated at construction. open refuses to go on if either allocation failed.
    std::unique_ptr<AVPacket, PacketFreer> m_packet{av_packet_alloc()};
    std::unique_ptr<AVFrame, FrameFreer> m_frame{av_frame_alloc()};
    std::unique_ptr<SwsContext, ScalerFreer> m_scaler;
    // Index of the decoded stream, or -1 until open finds one.
    int m_stream = -1;
    // Set once a null packet has been sent to drain the decoder at end of input, and cleared by
    // rewind.
    bool m_flushed = false;
};

bool FFmpegFrameReader::open(const QString& path) {
    if (!m_packet || !m_frame)
        return false;
    // Local files of the video containers the app keeps, nothing else.
    AVDictionary* options = nullptr;
    // Limits opening to local files and the listed containers. The options dictionary is freed
    // after the call whatever the result.
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm", 0);
    AVFormatContext* opened = nullptr;
    // The explicit file: prefix together with the locally encoded path keeps the input within the
    // file protocol the whitelist allows.
    const QByteArray url = "file:" + QFile::encodeName(path);
    const int openResult = avformat_open_input(&opened, url.constData(), nullptr, &options);
    av_dict_free(&options);
    if (openResult < 0)
        return false;
    // Owned from here on, so any early return below still closes the input.
    m_format.reset(opened);
    if (avformat_find_stream_info(m_format.get(), nullptr) < 0)
        return false;
    const AVCodec* codec = nullptr;
    m_stream = av_find_best_stream(m_format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (m_stream < 0 || !codec)
        return false;
    m_decoder.reset(avcodec_alloc_context3(codec));
    if (!m_decoder ||
        avcodec_parameters_to_context(m_decoder.get(), m_format->streams[m_stream]->codecpar) < 0)
        return false;
    m_decoder->thread_count = 1;
    return avcodec_open2(m_decoder.get(), codec, nullptr) >= 0;
}

bool FFmpegFrameReader::rewind() {
    // Seeks backward from timestamp 0 to the nearest keyframe. Flushing then drops the frames the
    // decoder held from before the seek.
    if (av_seek_frame(m_format.get(), m_stream, 0, AVSEEK_FLAG_BACKWARD) < 0)
        return false;
    avcodec_flush_buffers(m_decoder.get());
    m_flushed = false;
    return true;
}

std::optional<FrameReader::Frame> FFmpegFrameReader::next(QSize bounds, bool loop) {
    if (!m_decoder)
        return std::nullopt;
    // A file that ends before its first picture is not read round and round.
    bool rewound = false;
    // The usual send/receive loop. It tries to take a frame; on EAGAIN it feeds another packet; at
    // end of file it sends a null packet to drain the decoder. Once drained, EAGAIN also counts as
    // the end.
    for (;;) {
        const int received = avcodec_receive_frame(m_decoder.get(), m_frame.get());
        if (received == 0)
            break;
        if (received == AVERROR_EOF || (received == AVERROR(EAGAIN) && m_flushed)) {
            // Without loop, the end means no frame. With loop, it rewinds at most once per call,
            // so a stream that yields nothing returns nullopt instead of spinning.
            if (!loop || rewound || !rewind())
                return std::nullopt;
            rewound = true;
            continue;
        }
        // Any other decoder error ends reading.
        if (received != AVERROR(EAGAIN))
            return std::nullopt;
        if (av_read_frame(m_format.get(), m_packet.get()) < 0) {
            // The end: whatever the decoder still holds.
            avcodec_send_packet(m_decoder.get(), nullptr);
            m_flushed = true;
            continue;
        }
        // Packets of other streams are not decoded, but every packet is unreferenced.
        if (m_packet->stream_index == m_stream)
            avcodec_send_packet(m_decoder.get(), m_packet.get());
        av_packet_unref(m_packet.get());
    }
    const AVStream* stream = m_format->streams[m_stream];
    // Time is counted from the stream's start. For example, start 1000, stamp 4000 and a time base
    // of 1/1000 give 3.0 seconds; a missing stamp gives 0.
    const int64_t start = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
    const int64_t stamp = m_frame->best_effort_timestamp;
    const double seconds = stamp == AV_NOPTS_VALUE ? 0 : (stamp - start) * av_q2d(stream->time_base);
    QImage image = scaled(bounds);
    // The frame's buffers are released once scaled, so the next receive starts clean.
    av_frame_unref(m_frame.get());
    if (image.isNull())
        return std::nullopt;
    return Frame{std::move(image), seconds};
}

QImage FFmpegFrameReader::scaled(QSize bounds) {
    const AVFrame* frame = m_frame.get();
    // A frame without size, or empty bounds, gives a null image, which next reports as no frame.
    if (frame->width <= 0 || frame->height <= 0 || bounds.isEmpty())
        return {};
    // Scaled to cover the bounds, never up.
    const double scale = std::min(1.0, std::max(double(bounds.width()) / frame->width,
                                                double(bounds.height()) / frame->height));
    const int width = std::max(1, int(std::lround(frame->width * scale)));
    const int height = std::max(1, int(std::lround(frame->height * scale)));
    // The scaler is handed over to sws_getCachedContext, which reuses it when the settings match
    // and replaces it otherwise. The result is owned again on the next line.
    SwsContext* scaler = sws_getCachedContext(m_scaler.release(), frame->width, frame->height,
                                              AVPixelFormat(frame->format), width, height,
                                              AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    m_scaler.reset(scaler);
    if (!scaler)
        return {};
    QImage image(width, height, QImage::Format_ARGB32);
    // One packed plane, written straight into the image's pixels with the image's own row stride.
    uint8_t* planes[4] = {image.bits(), nullptr, nullptr, nullptr};
    const int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
    sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
    return image;
}

} // namespace

extern "C" {

// Players report their own failures; FFmpeg's log (which the media backend's FFmpeg shares)
// stays quiet.
Q_DECL_EXPORT void pelloraQuietLog() {
    // Only fatal messages are logged by this process's FFmpeg from then on.
    av_log_set_level(AV_LOG_FATAL);
}

// Returns an owning raw pointer, or null when the file cannot be opened; on that failure the
// partly opened reader is freed.
Q_DECL_EXPORT FrameReader* pelloraOpenFrameReader(const QString& path) {
    auto reader = std::make_unique<FFmpegFrameReader>();
    return reader->open(path) ? reader.release() : nullptr;
}

} // extern "C"
