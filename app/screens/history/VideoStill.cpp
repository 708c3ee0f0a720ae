#include "screens/history/VideoStill.h"

#include "platform/FFmpegLibrary.h"
#include "screens/history/FrameReader.h"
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
        const auto reader = FFmpegLibrary::openFrameReader(path);
        if (!reader)
            return;
        std::mutex mutex;
        std::condition_variable_any wake;
        using Clock = std::chrono::steady_clock;
        Clock::time_point started = Clock::now();
        double previous = -1;
        while (!stop.stop_requested()) {
            auto frame = reader->next(bounds, true);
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
    const auto reader = FFmpegLibrary::openFrameReader(path);
    if (!reader)
        return {};
    auto frame = reader->next(bounds, false);
    return frame ? std::move(frame->image) : QImage();
}
