#include "screens/history/VideoStill.h"

#include "screens/history/HeapTrim.h"

#include <QCoreApplication>
#include <QFile>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace {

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

// One local video file read picture by picture, each scaled to cover the bounds it is asked
// for (never up), by a single-threaded decoder.
class FrameReader {
public:
    struct Frame {
        QImage image;
        double seconds; // from the start of the video
    };

    bool open(const QString& path);
    // The next picture; with `loop`, the first again after the last. Nothing at the end, or
    // when the file cannot be read on.
    std::optional<Frame> next(QSize bounds, bool loop);

private:
    bool rewind();
    QImage scaled(QSize bounds);

    std::unique_ptr<AVFormatContext, FormatCloser> m_format;
    std::unique_ptr<AVCodecContext, CodecFreer> m_decoder;
    std::unique_ptr<AVPacket, PacketFreer> m_packet{av_packet_alloc()};
    std::unique_ptr<AVFrame, FrameFreer> m_frame{av_frame_alloc()};
    std::unique_ptr<SwsContext, ScalerFreer> m_scaler;
    int m_stream = -1;
    bool m_flushed = false;
};

bool FrameReader::open(const QString& path) {
    if (!m_packet || !m_frame)
        return false;
    // Local files of the video containers the app keeps, nothing else.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm", 0);
    AVFormatContext* opened = nullptr;
    const QByteArray url = "file:" + QFile::encodeName(path);
    const int openResult = avformat_open_input(&opened, url.constData(), nullptr, &options);
    av_dict_free(&options);
    if (openResult < 0)
        return false;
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

bool FrameReader::rewind() {
    if (av_seek_frame(m_format.get(), m_stream, 0, AVSEEK_FLAG_BACKWARD) < 0)
        return false;
    avcodec_flush_buffers(m_decoder.get());
    m_flushed = false;
    return true;
}

std::optional<FrameReader::Frame> FrameReader::next(QSize bounds, bool loop) {
    if (!m_decoder)
        return std::nullopt;
    // A file that ends before its first picture is not read round and round.
    bool rewound = false;
    for (;;) {
        const int received = avcodec_receive_frame(m_decoder.get(), m_frame.get());
        if (received == 0)
            break;
        if (received == AVERROR_EOF || (received == AVERROR(EAGAIN) && m_flushed)) {
            if (!loop || rewound || !rewind())
                return std::nullopt;
            rewound = true;
            continue;
        }
        if (received != AVERROR(EAGAIN))
            return std::nullopt;
        if (av_read_frame(m_format.get(), m_packet.get()) < 0) {
            // The end: whatever the decoder still holds.
            avcodec_send_packet(m_decoder.get(), nullptr);
            m_flushed = true;
            continue;
        }
        if (m_packet->stream_index == m_stream)
            avcodec_send_packet(m_decoder.get(), m_packet.get());
        av_packet_unref(m_packet.get());
    }
    const AVStream* stream = m_format->streams[m_stream];
    const int64_t start = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
    const int64_t stamp = m_frame->best_effort_timestamp;
    const double seconds = stamp == AV_NOPTS_VALUE ? 0 : (stamp - start) * av_q2d(stream->time_base);
    QImage image = scaled(bounds);
    av_frame_unref(m_frame.get());
    if (image.isNull())
        return std::nullopt;
    return Frame{std::move(image), seconds};
}

QImage FrameReader::scaled(QSize bounds) {
    const AVFrame* frame = m_frame.get();
    if (frame->width <= 0 || frame->height <= 0 || bounds.isEmpty())
        return {};
    // Scaled to cover the bounds, never up.
    const double scale = std::min(1.0, std::max(double(bounds.width()) / frame->width,
                                                double(bounds.height()) / frame->height));
    const int width = std::max(1, int(std::lround(frame->width * scale)));
    const int height = std::max(1, int(std::lround(frame->height * scale)));
    SwsContext* scaler = sws_getCachedContext(m_scaler.release(), frame->width, frame->height,
                                              AVPixelFormat(frame->format), width, height,
                                              AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    m_scaler.reset(scaler);
    if (!scaler)
        return {};
    QImage image(width, height, QImage::Format_ARGB32);
    uint8_t* planes[4] = {image.bits(), nullptr, nullptr, nullptr};
    const int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
    sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
    return image;
}

} // namespace

VideoStill::VideoStill(QQuickItem* parent)
    : QQuickItem(parent) {
    setFlag(ItemHasContents);
    connect(&m_watcher, &QFutureWatcher<QImage>::finished, this, [this] {
        // A playing thread draws its own pictures.
        if (!m_player.joinable())
            show(m_watcher.result());
        trimHeapSoon();
    });
}

VideoStill::~VideoStill() {
    // The decode may go on; nothing of it reaches this item any more.
    m_watcher.disconnect(this);
    // The playing thread stops within a frame; what it posted goes with this item.
    m_player = {};
}

void VideoStill::show(const QImage& image) {
    const bool wasReady = isReady();
    m_image = image;
    m_imageChanged = true;
    update();
    if (wasReady != isReady())
        emit readyChanged();
}

void VideoStill::setPlaying(bool playing) {
    if (playing == m_playing)
        return;
    m_playing = playing;
    emit playingChanged();
    updatePlayback();
}

void VideoStill::updatePlayback() {
    const QSize bounds = decodeBounds();
    const bool wanted = m_playing && isComponentComplete() && !bounds.isEmpty() &&
                        m_source.isLocalFile();
    if (m_player.joinable()) {
        // Joined here: the thread waits between frames on a stop it is told of at once.
        m_player = {};
        ++m_playback;
        trimHeapSoon();
    }
    if (!wanted)
        return;
    const int playback = m_playback;
    m_player = std::jthread([this, playback, bounds,
                             path = m_source.toLocalFile()](std::stop_token stop) {
        FrameReader reader;
        if (!reader.open(path))
            return;
        std::mutex mutex;
        std::condition_variable_any wake;
        using Clock = std::chrono::steady_clock;
        Clock::time_point started = Clock::now();
        double previous = -1;
        while (!stop.stop_requested()) {
            auto frame = reader.next(bounds, true);
            if (!frame)
                return;
            // Looped: the clock starts again with the first picture.
            if (frame->seconds <= previous)
                started = Clock::now() - std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(frame->seconds));
            previous = frame->seconds;
            const auto due = started + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(frame->seconds));
            {
                std::unique_lock lock(mutex);
                wake.wait_until(lock, stop, due, [] { return false; });
            }
            if (stop.stop_requested())
                return;
            // Alive while this thread runs (it is joined before the item goes); a picture
            // still queued when the item goes is dropped with it.
            QMetaObject::invokeMethod(
                this,
                [this, playback, image = std::move(frame->image)] {
                    if (playback != m_playback)
                        return;
                    show(image);
                    ++m_framesPlayed;
                    emit framesPlayedChanged();
                },
                Qt::QueuedConnection);
        }
    });
}

void VideoStill::setSource(const QUrl& source) {
    if (source == m_source)
        return;
    m_source = source;
    m_decodedFor = {};
    m_framesPlayed = 0;
    emit sourceChanged();
    emit framesPlayedChanged();
    decode();
    updatePlayback();
}

void VideoStill::componentComplete() {
    QQuickItem::componentComplete();
    decode();
    updatePlayback();
}

void VideoStill::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    update();
    // Decoded again only when it grows: a smaller item draws the larger picture scaled down.
    const QSizeF grown = newGeometry.size();
    if (grown.width() > m_decodedFor.width() || grown.height() > m_decodedFor.height()) {
        decode();
        if (m_playing)
            updatePlayback();
    }
}

QSize VideoStill::decodeBounds() const {
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    return {int(std::ceil(width() * ratio)), int(std::ceil(height() * ratio))};
}

void VideoStill::decode() {
    if (!isComponentComplete() || width() <= 0 || height() <= 0 || !m_source.isLocalFile())
        return;
    const QSize bounds = decodeBounds();
    m_decodedFor = size().toSize();
    // One at a time: a screenful of decoders at once would hold a screenful of full-size frames
    // (and each worker thread a heap of its own).
    static QThreadPool* const decoders = [] {
        auto* pool = new QThreadPool(QCoreApplication::instance());
        pool->setMaxThreadCount(1);
        return pool;
    }();
    m_watcher.setFuture(
        QtConcurrent::run(decoders, &VideoStill::firstFrame, m_source.toLocalFile(), bounds));
}

QSGNode* VideoStill::updatePaintNode(QSGNode* node, UpdatePaintNodeData*) {
    auto* imageNode = static_cast<QSGImageNode*>(node);
    if (m_image.isNull() || width() <= 0 || height() <= 0) {
        delete imageNode;
        return nullptr;
    }
    if (!imageNode) {
        imageNode = window()->createImageNode();
        imageNode->setOwnsTexture(true);
        imageNode->setFiltering(QSGTexture::Linear);
        m_imageChanged = true;
    }
    if (m_imageChanged) {
        imageNode->setTexture(window()->createTextureFromImage(m_image));
        m_imageChanged = false;
    }
    // Cropped to fill, as the playing video is drawn: the middle of the picture in the item's
    // shape.
    const QSizeF picture = m_image.size();
    const qreal scale = std::max(width() / picture.width(), height() / picture.height());
    const QSizeF shown(width() / scale, height() / scale);
    imageNode->setRect(boundingRect());
    imageNode->setSourceRect(QRectF((picture.width() - shown.width()) / 2,
                                    (picture.height() - shown.height()) / 2, shown.width(),
                                    shown.height()));
    return imageNode;
}

QImage VideoStill::firstFrame(const QString& path, QSize bounds) {
    if (bounds.isEmpty())
        return {};
    FrameReader reader;
    if (!reader.open(path))
        return {};
    auto frame = reader.next(bounds, false);
    return frame ? std::move(frame->image) : QImage();
}
