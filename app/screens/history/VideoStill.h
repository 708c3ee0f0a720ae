#pragma once

#include <QFutureWatcher>
#include <QImage>
#include <QQuickItem>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// The first frame of a local video as a still picture, cropped to fill the item: what the
// history shows for a video that is not playing. The frame is decoded off the main thread at
// the item's size (no player, no decoder left running); `ready` once it is drawn.
class VideoStill : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(bool ready READ isReady NOTIFY readyChanged)

public:
    explicit VideoStill(QQuickItem* parent = nullptr);
    ~VideoStill() override;

    const QUrl& source() const { return m_source; }
    void setSource(const QUrl& source);
    bool isReady() const { return !m_image.isNull(); }


    // The first picture of a local video file (MP4 family, Matroska), scaled to cover `bounds`
    // (aspect kept); a null image when the file cannot be read. Blocking: for a worker thread.
    static QImage firstFrame(const QString& path, QSize bounds);

signals:
    void sourceChanged();
    void readyChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* node, UpdatePaintNodeData* data) override;
    void componentComplete() override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    void decode();

    QUrl m_source;
    QImage m_image;
    QSize m_decodedFor;
    QFutureWatcher<QImage> m_watcher;
    bool m_imageChanged = false; // a new picture for the scene graph to take
};
