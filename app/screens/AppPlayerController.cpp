#include "screens/AppPlayerController.h"

#include "platform/FFmpegLibrary.h"
#include "screens/PlayerFrame.h"

#include <QMediaMetaData>
#include <QTimer>

AppPlayerController::AppPlayerController(QObject* parent)
    : QObject(parent) {
    // Before the first video is opened: the backend's FFmpeg logs through the app's.
    FFmpegLibrary::load();
    connect(&m_player, &QMediaPlayer::mediaStatusChanged, this,
            &AppPlayerController::onMediaStatusChanged);
    connect(&m_player, &QMediaPlayer::errorOccurred, this, [this] {
        if (m_state == State::Preparing)
            setState(State::Idle);
    });
}

AppPlayerController::AppPlayerController(const QUrl& url, Mode mode, QObject* parent)
    : AppPlayerController(parent) {
    setMode(mode);
    setUrl(url);
}

AppPlayerController::~AppPlayerController() {
    // Nothing may reach this object from the player while it goes away.
    m_player.disconnect(this);
    m_player.stop();
}

void AppPlayerController::setUrl(const QUrl& url) {
    if (isPlayerSet() || url == m_url)
        return;
    m_url = url;
    // Opening starts now, so that the size is often known by the first layout; nothing plays.
    m_player.setSource(url);
    emit urlChanged();
}

void AppPlayerController::setMode(Mode mode) {
    if (isPlayerSet() || mode == m_mode)
        return;
    m_mode = mode;
    emit modeChanged();
}

void AppPlayerController::setFaces(const QList<QUrl>& faces) {
    if (isPlayerSet() || faces == m_faces)
        return;
    m_faces = faces;
    emit facesChanged();
}

void AppPlayerController::setVideoOutput(QObject* output) {
    if (output == m_videoOutput)
        return;
    m_videoOutput = output;
    m_player.setVideoOutput(output);
    emit videoOutputChanged();
}

void AppPlayerController::layout(QSizeF bounds) {
    m_bounds = bounds;
    switch (m_state) {
    case State::Constructed:
        if (m_mode == Mode::Fill) {
            placeLayer();
            startPlayback();
        } else {
            setState(State::Preparing);
            // The file may have been opened, or have failed to open, before the first layout.
            if (m_player.error() != QMediaPlayer::NoError)
                setState(State::Idle);
            else
                onMediaStatusChanged(m_player.mediaStatus());
        }
        break;
    case State::Playing:
        placeLayer();
        break;
    case State::Preparing:
    case State::Idle:
        break;
    }
}

void AppPlayerController::onMediaStatusChanged(QMediaPlayer::MediaStatus status) {
    switch (status) {
    case QMediaPlayer::LoadedMedia:
    case QMediaPlayer::BufferingMedia:
    case QMediaPlayer::BufferedMedia:
        if (m_state == State::Preparing)
            frameFromNaturalSize();
        break;
    case QMediaPlayer::InvalidMedia:
        if (m_state == State::Preparing)
            setState(State::Idle);
        break;
    case QMediaPlayer::EndOfMedia:
        if (m_state == State::Playing)
            onReachEnd();
        break;
    case QMediaPlayer::NoMedia:
    case QMediaPlayer::LoadingMedia:
    case QMediaPlayer::StalledMedia:
        break;
    }
}

void AppPlayerController::frameFromNaturalSize() {
    m_naturalSize = naturalSize();
    if (!m_naturalSize) {
        setState(State::Idle);
        return;
    }
    placeLayer();
    startPlayback();
}

void AppPlayerController::placeLayer() {
    QRectF frame;
    if (m_mode == Mode::Fill)
        frame = QRectF(QPointF(0, 0), m_bounds);
    else if (m_naturalSize)
        frame = centerModeFrame(*m_naturalSize, m_bounds).value_or(QRectF());
    if (frame == m_frame)
        return;
    m_frame = frame;
    emit frameChanged();
}

void AppPlayerController::startPlayback() {
    setState(State::Playing);
    m_player.play();
    emit loaded();
}

void AppPlayerController::onReachEnd() {
    // Restart from the top once the player has finished handling the end: the ffmpeg backend
    // ignores an infinite loop count, so looping is done here.
    QTimer::singleShot(0, this, [this] {
        m_player.setPosition(0);
        m_player.play();
    });
}

void AppPlayerController::setState(State state) {
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged();
}

std::optional<QSizeF> AppPlayerController::naturalSize() const {
    if (!m_player.hasVideo())
        return std::nullopt;
    // The first video track's size; the player's own metadata when the backend lists no tracks.
    const auto tracks = m_player.videoTracks();
    QSize size = tracks.isEmpty() ? QSize() : tracks.first().value(QMediaMetaData::Resolution).toSize();
    if (size.isEmpty())
        size = m_player.metaData().value(QMediaMetaData::Resolution).toSize();
    if (size.isEmpty())
        return std::nullopt;
    return QSizeF(size);
}
