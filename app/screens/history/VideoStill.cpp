#include "screens/history/VideoStill.h"

#include <QFile>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>
#include <memory>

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

} // namespace

VideoStill::VideoStill(QQuickItem* parent)
    : QQuickItem(parent) {
    setFlag(ItemHasContents);
    connect(&m_watcher, &QFutureWatcher<QImage>::finished, this, [this] {
        const bool wasReady = isReady();
        m_image = m_watcher.result();
        m_imageChanged = true;
        update();
        if (wasReady != isReady())
            emit readyChanged();
    });
}

VideoStill::~VideoStill() {
    // The decode may go on; nothing of it reaches this item any more.
    m_watcher.disconnect(this);
}

void VideoStill::setSource(const QUrl& source) {
    if (source == m_source)
        return;
    m_source = source;
    m_decodedFor = {};
    emit sourceChanged();
    decode();
}

void VideoStill::componentComplete() {
    QQuickItem::componentComplete();
    decode();
}

void VideoStill::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    update();
    // Decoded again only when it grows: a smaller item draws the larger picture scaled down.
    const QSizeF grown = newGeometry.size();
    if (grown.width() > m_decodedFor.width() || grown.height() > m_decodedFor.height())
        decode();
}

void VideoStill::decode() {
    if (!isComponentComplete() || width() <= 0 || height() <= 0 || !m_source.isLocalFile())
        return;
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QSize bounds(int(std::ceil(width() * ratio)), int(std::ceil(height() * ratio)));
    m_decodedFor = size().toSize();
    m_watcher.setFuture(QtConcurrent::run(&VideoStill::firstFrame, m_source.toLocalFile(), bounds));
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
    // Local files of the video containers the app keeps, nothing else.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm", 0);
    AVFormatContext* opened = nullptr;
    const QByteArray url = "file:" + QFile::encodeName(path);
    const int openResult = avformat_open_input(&opened, url.constData(), nullptr, &options);
    av_dict_free(&options);
    if (openResult < 0)
        return {};
    const std::unique_ptr<AVFormatContext, FormatCloser> format(opened);
    if (avformat_find_stream_info(format.get(), nullptr) < 0)
        return {};
    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (stream < 0 || !codec)
        return {};
    const std::unique_ptr<AVCodecContext, CodecFreer> decoder(avcodec_alloc_context3(codec));
    if (!decoder ||
        avcodec_parameters_to_context(decoder.get(), format->streams[stream]->codecpar) < 0)
        return {};
    decoder->thread_count = 1;
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0)
        return {};

    const std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    const std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
    if (!packet || !frame)
        return {};
    bool decoded = false;
    bool flushed = false;
    while (!decoded) {
        const int received = avcodec_receive_frame(decoder.get(), frame.get());
        if (received == 0) {
            decoded = true;
            break;
        }
        if (received != AVERROR(EAGAIN) || flushed)
            return {};
        const int read = av_read_frame(format.get(), packet.get());
        if (read < 0) {
            // The end: whatever the decoder still holds.
            avcodec_send_packet(decoder.get(), nullptr);
            flushed = true;
            continue;
        }
        if (packet->stream_index == stream)
            avcodec_send_packet(decoder.get(), packet.get());
        av_packet_unref(packet.get());
    }
    if (frame->width <= 0 || frame->height <= 0)
        return {};

    // Scaled to cover the bounds, never up.
    const double scale = std::min(1.0, std::max(double(bounds.width()) / frame->width,
                                                double(bounds.height()) / frame->height));
    const int width = std::max(1, int(std::lround(frame->width * scale)));
    const int height = std::max(1, int(std::lround(frame->height * scale)));
    const std::unique_ptr<SwsContext, ScalerFreer> scaler(sws_getContext(
        frame->width, frame->height, AVPixelFormat(frame->format), width, height,
        AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!scaler)
        return {};
    QImage image(width, height, QImage::Format_ARGB32);
    uint8_t* planes[4] = {image.bits(), nullptr, nullptr, nullptr};
    const int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
    sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, planes, strides);
    return image;
}
