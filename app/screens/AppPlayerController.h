#pragma once

#include <QList>
#include <QMediaPlayer>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <optional>

// Plays one video muted and endlessly for a player view. The view hands over its video output
// and reports its size on every layout pass; the first pass starts the one-time set-up:
//   fill mode    - the video layer covers the whole view; playback starts at once;
//   centre mode  - the layer is the video's natural size fitted into the view and centred,
//                  once the file has been opened; a file whose size cannot be read stays idle.
// `loaded` is emitted once, when playback starts. There is no audio output at all: the ffmpeg
// backend crashes with one on machines without a sound device, and our videos are muted anyway.
class AppPlayerController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Given at creation; later writes are ignored once the set-up has begun.
    Q_PROPERTY(QUrl url READ url WRITE setUrl NOTIFY urlChanged)
    Q_PROPERTY(Mode mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(QList<QUrl> faces READ faces WRITE setFaces NOTIFY facesChanged)
    // The VideoOutput (or QVideoSink) the frames go to.
    Q_PROPERTY(QObject* videoOutput READ videoOutput WRITE setVideoOutput NOTIFY videoOutputChanged)
    // Read by tests.
    Q_PROPERTY(bool isPlayerSet READ isPlayerSet NOTIFY stateChanged)
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    // The video layer in the view's coordinates; empty until the set-up has placed it.
    Q_PROPERTY(qreal frameX READ frameX NOTIFY frameChanged)
    Q_PROPERTY(qreal frameY READ frameY NOTIFY frameChanged)
    Q_PROPERTY(qreal frameWidth READ frameWidth NOTIFY frameChanged)
    Q_PROPERTY(qreal frameHeight READ frameHeight NOTIFY frameChanged)

public:
    enum class Mode { Center, Fill };
    Q_ENUM(Mode)
    enum class State {
        Constructed, // not laid out yet
        Preparing,   // centre mode: waiting for the file to open
        Playing,     // set up and looping
        Idle,        // set up, but the video's size could not be read: shows nothing
    };
    Q_ENUM(State)

    explicit AppPlayerController(QObject* parent = nullptr);
    AppPlayerController(const QUrl& url, Mode mode, QObject* parent = nullptr);
    ~AppPlayerController() override;

    const QUrl& url() const { return m_url; }
    void setUrl(const QUrl& url);
    Mode mode() const { return m_mode; }
    void setMode(Mode mode);
    const QList<QUrl>& faces() const { return m_faces; }
    void setFaces(const QList<QUrl>& faces);
    QObject* videoOutput() const { return m_videoOutput; }
    void setVideoOutput(QObject* output);

    bool isPlayerSet() const { return m_state != State::Constructed; }
    State state() const { return m_state; }
    QRectF frame() const { return m_frame; }
    qreal frameX() const { return m_frame.x(); }
    qreal frameY() const { return m_frame.y(); }
    qreal frameWidth() const { return m_frame.width(); }
    qreal frameHeight() const { return m_frame.height(); }

    // A layout pass of the view with its current size: the first one starts the set-up; later
    // ones only place the layer again for the new size (the window can be resized).
    Q_INVOKABLE void layout(QSizeF bounds);

    QMediaPlayer& player() { return m_player; }

signals:
    void urlChanged();
    void modeChanged();
    void facesChanged();
    void videoOutputChanged();
    void stateChanged();
    void frameChanged();
    // Playback has started.
    void loaded();

private:
    void onMediaStatusChanged(QMediaPlayer::MediaStatus status);
    void frameFromNaturalSize();
    void placeLayer();
    void startPlayback();
    void onReachEnd();
    void setState(State state);
    std::optional<QSizeF> naturalSize() const;

    QMediaPlayer m_player;
    QUrl m_url;
    Mode m_mode = Mode::Center;
    QList<QUrl> m_faces;
    QPointer<QObject> m_videoOutput;
    State m_state = State::Constructed;
    QSizeF m_bounds;
    std::optional<QSizeF> m_naturalSize;
    QRectF m_frame;
};
