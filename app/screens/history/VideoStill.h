#pragma once

#include <QFutureWatcher>
#include <QImage>
#include <QQuickItem>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <thread>

// A local video as the history's thumbnail, cropped to fill the item: its first frame as a still
// picture, and while `playing` its frames in turn, muted and looped. Every frame is decoded off
// the main thread at the item's size by one single-threaded decoder (while playing, on a thread
// of its own): a thumbnail never holds a media player's decoder threads and full-size frames.
// `ready` once the first frame is drawn.
class VideoStill : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(bool ready READ isReady NOTIFY readyChanged)
    Q_PROPERTY(bool playing READ isPlaying WRITE setPlaying NOTIFY playingChanged)
    // Pictures drawn while playing, since the source was set.
    Q_PROPERTY(int framesPlayed READ framesPlayed NOTIFY framesPlayedChanged)

public:
    explicit VideoStill(QQuickItem* parent = nullptr);
    ~VideoStill() override;

    const QUrl& source() const { return m_source; }
    void setSource(const QUrl& source);
    bool isReady() const { return !m_image.isNull(); }
    bool isPlaying() const { return m_playing; }
    void setPlaying(bool playing);
    int framesPlayed() const { return m_framesPlayed; }

    // The first picture of a local video file (MP4 family, Matroska), scaled to cover `bounds`
    // (aspect kept); a null image when the file cannot be read. Blocking: for a worker thread.
    static QImage firstFrame(const QString& path, QSize bounds);

signals:
    void sourceChanged();
    void readyChanged();
    void playingChanged();
    void framesPlayedChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* node, UpdatePaintNodeData* data) override;
    void componentComplete() override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    void decode();
    QSize decodeBounds() const;
    void show(const QImage& image);
    // Starts or stops the playing thread as `playing`, the source and the size ask.
    void updatePlayback();

    QUrl m_source;
    QImage m_image;
    QSize m_decodedFor;
    QFutureWatcher<QImage> m_watcher;
    bool m_imageChanged = false; // a new picture for the scene graph to take
    bool m_playing = false;
    int m_framesPlayed = 0;
    // Bumped at each stop: a frame posted by a thread that was stopped is not shown.
    int m_playback = 0;
    std::jthread m_player;
};
