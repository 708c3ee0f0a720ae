/*
 * Tests AppPlayerController: the pure centerModeFrame geometry, the one-time set-up on first
 * layout, placing the layer again after a resize, and endless looping. The real H.264 clips these
 * cases play are made by running the ffmpeg command in a temporary folder, so ffmpeg must be found
 * on the PATH. makeClip() returns the path even when ffmpeg fails and only logs a warning.
 */
#include "screens/AppPlayerController.h"
#include "screens/PlayerFrame.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVideoFrame>
#include <QVideoSink>

// This lets Mode serve as a QTest data column in setUp_data().
Q_DECLARE_METATYPE(AppPlayerController::Mode)

using Mode = AppPlayerController::Mode;
using State = AppPlayerController::State;

class AppPlayerTest : public QObject {
    Q_OBJECT

public:
    // The backend the app itself uses; GStreamer freezes now and then without a display.
    static void initMain() { qputenv("QT_MEDIA_BACKEND", "ffmpeg"); }

private:
    // One temporary folder holds every clip the test object makes.
    QTemporaryDir m_dir;

    // A short H.264 clip of the test pattern, made with ffmpeg.
    QString makeClip(const QString& name, QSize size, double seconds) {
        const QString path = m_dir.filePath(name);
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {"-v", "error", "-y", "-f", "lavfi", "-i",
                      QStringLiteral("testsrc=size=%1x%2:rate=10:duration=%3")
                          .arg(size.width())
                          .arg(size.height())
                          .arg(seconds),
                      "-c:v", "libx264", "-pix_fmt", "yuv420p", path});
        // The exit code is checked only once the 60 s wait succeeded; a timeout or a nonzero exit
        // just logs stderr.
        if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
            qWarning() << "ffmpeg failed:" << ffmpeg.readAllStandardError();
        return path;
    }

private slots:
    void centerModeFrame_data() {
        QTest::addColumn<QSizeF>("natural");
        QTest::addColumn<QSizeF>("bounds");
        QTest::addColumn<bool>("framed");
        QTest::addColumn<QRectF>("expected");
        const QSizeF phone(390, 600);
        // Each expected frame fits the clip inside the view and centres it. For 1920x1080 in
        // 390x600 the scale is min(390/1920, 600/1080) = 0.203125, which gives 390 x 219.375 at y
        // = (600 - 219.375) / 2 = 190.3125. Portrait scales by 600/1920 = 0.3125, giving 337.5
        // wide at x = 26.25.
        QTest::newRow("1080p landscape")
            << QSizeF(1920, 1080) << phone << true << QRectF(0, 190.3125, 390, 219.375);
        QTest::newRow("portrait")
            << QSizeF(1080, 1920) << phone << true << QRectF(26.25, 0, 337.5, 600);
        QTest::newRow("square") << QSizeF(720, 720) << phone << true << QRectF(0, 105, 390, 390);
        QTest::newRow("same shape as the view")
            << QSizeF(195, 300) << phone << true << QRectF(0, 0, 390, 600);
        // A view of no size still yields a frame, collapsed to zero, while a clip with a zero side
        // yields none.
        QTest::newRow("view of no size")
            << QSizeF(1920, 1080) << QSizeF(0, 0) << true << QRectF(0, 0, 0, 0);
        QTest::newRow("zero size") << QSizeF(0, 0) << phone << false << QRectF();
        QTest::newRow("zero height") << QSizeF(1920, 0) << phone << false << QRectF();
    }
    void centerModeFrame() {
        QFETCH(QSizeF, natural);
        QFETCH(QSizeF, bounds);
        QFETCH(bool, framed);
        QFETCH(QRectF, expected);
        const auto frame = ::centerModeFrame(natural, bounds);
        QCOMPARE(frame.has_value(), framed);
        // The frame is compared only when the row expects one.
        if (frame)
            QCOMPARE(*frame, expected);
    }

    void setUp_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<State>("state");
        QTest::addColumn<QRectF>("frame");
        // Clips of 160x90 and 90x160 have the same shapes as 1920x1080 and 1080x1920, so the
        // expected frames repeat the centerModeFrame rows.
        const QString landscape = makeClip("landscape.mp4", QSize(160, 90), 0.5);
        const QString portrait = makeClip("portrait.mp4", QSize(90, 160), 0.5);
        // A text file named as a video covers a file the player cannot decode, and "missing"
        // covers a file that does not exist.
        const QString notAVideo = m_dir.filePath("not-a-video.mp4");
        QFile text(notAVideo);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("this is not a video");
        text.close();
        QTest::newRow("landscape, centre")
            << landscape << Mode::Center << State::Playing << QRectF(0, 190.3125, 390, 219.375);
        QTest::newRow("portrait, centre")
            << portrait << Mode::Center << State::Playing << QRectF(26.25, 0, 337.5, 600);
        // Fill mode expects the layer to cover the whole 390x600 view.
        QTest::newRow("landscape, fill")
            << landscape << Mode::Fill << State::Playing << QRectF(0, 0, 390, 600);
        QTest::newRow("unreadable, centre") << notAVideo << Mode::Center << State::Idle << QRectF();
        QTest::newRow("missing, centre")
            << m_dir.filePath("missing.mp4") << Mode::Center << State::Idle << QRectF();
    }
    // The set-up runs once, on the first layout, and frames the layer; a file whose size
    // cannot be read shows nothing and never reports that it has loaded.
    void setUp() {
        QFETCH(QString, file);
        QFETCH(Mode, mode);
        QFETCH(State, state);
        QFETCH(QRectF, frame);
        AppPlayerController controller(QUrl::fromLocalFile(file), mode);
        QVideoSink sink;
        controller.setVideoOutput(&sink);
        QSignalSpy loaded(&controller, &AppPlayerController::loaded);
        QCOMPARE(controller.state(), State::Constructed);
        QVERIFY(!controller.isPlayerSet());

        // The player exists only after the first layout.
        controller.layout(QSizeF(390, 600));
        QVERIFY(controller.isPlayerSet());
        // Loading is asynchronous, so this waits until it settles in either end state.
        QTRY_VERIFY(controller.state() == State::Playing || controller.state() == State::Idle);
        // A second layout of the same size must not set up again: state, frame and the single
        // loaded signal stay as they were after the first layout.
        controller.layout(QSizeF(390, 600));
        QCOMPARE(controller.state(), state);
        QCOMPARE(controller.frame(), frame);
        QCOMPARE(loaded.size(), state == State::Playing ? 1 : 0);
        // The audio side stays empty: no output exists to play through.
        QCOMPARE(controller.player().audioOutput(), nullptr);
    }

    // A resized window places the centred layer again.
    void relayoutAfterResize() {
        AppPlayerController controller(
            QUrl::fromLocalFile(makeClip("resize.mp4", QSize(160, 90), 0.5)), Mode::Center);
        controller.layout(QSizeF(390, 600));
        QTRY_COMPARE(controller.state(), State::Playing);
        controller.layout(QSizeF(800, 600));
        // For a 16:9 clip in 800x600 the scale is min(800/160, 600/90) = 5, giving 800 x 450 at y
        // = (600 - 450) / 2 = 75.
        QCOMPARE(controller.frame(), QRectF(0, 75, 800, 450));
    }

    // A clip plays to its end and starts again from the top, over and over, drawing frames.
    void loopsForever() {
        AppPlayerController controller(
            QUrl::fromLocalFile(makeClip("loop.mp4", QSize(160, 90), 0.6)), Mode::Fill);
        QVideoSink sink;
        controller.setVideoOutput(&sink);
        int frames = 0;
        connect(&sink, &QVideoSink::videoFrameChanged, this, [&](const QVideoFrame& frame) {
            if (frame.isValid())
                ++frames;
        });
        qint64 furthest = 0;
        int restarts = 0;
        connect(&controller.player(), &QMediaPlayer::positionChanged, this, [&](qint64 position) {
            // Back at the start after having played past the middle.
            if (position < 150 && furthest > 300) {
                ++restarts;
                furthest = 0;
            }
            furthest = std::max(furthest, position);
        });
        controller.layout(QSizeF(390, 600));
        // Two restarts show that playback loops more than once; 30 s leaves room for start-up plus
        // at least 1.2 s of playback.
        QTRY_VERIFY_WITH_TIMEOUT(restarts >= 2, 30000);
        QCOMPARE(controller.player().playbackState(), QMediaPlayer::PlayingState);
        // Frames counted through the sink show that video was actually drawn, not only timed.
        QVERIFY(frames > 0);
    }
};

QTEST_MAIN(AppPlayerTest)
#include "tst_appplayer.moc"
