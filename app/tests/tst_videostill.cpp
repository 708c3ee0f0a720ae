// The first frame of a video as the history's still picture.
#include "screens/history/PlaybackSlots.h"
#include "screens/history/VideoStill.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// Tests the first-frame still for history videos and the slots that cap how many holders may play
// at once.
class VideoStillTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // Writes bytes to a file in the temporary folder and returns its path; it returns an empty
    // string if the file cannot be opened.
    QString write(const QString& name, const QByteArray& bytes) {
        QFile file(m_dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(bytes);
        return file.fileName();
    }

private slots:
    void firstFrameCoversTheBounds() {
        // The packaged intro page video (portrait).
        QFile packaged(QStringLiteral(":/videos/intro_1.mp4"));
        QVERIFY(packaged.open(QIODevice::ReadOnly));
        // The resource is copied to a real file because firstFrame is given a path on disk.
        const QString video = write(QStringLiteral("intro.mp4"), packaged.readAll());

        const QImage still = VideoStill::firstFrame(video, QSize(120, 120));

        QVERIFY(!still.isNull());
        // Scaled so that it covers 120 x 120 and no more: its shorter side is 120.
        QCOMPARE(std::min(still.width(), still.height()), 120);
        QVERIFY(std::max(still.width(), still.height()) >= 120);
    }

    // None of these rows is a playable local video: an empty file, plain text, a playlist naming a
    // file elsewhere, and the bytes of an image.
    void whatIsNotALocalVideoGivesNothing_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("text") << QByteArray("not a video at all");
        QTest::newRow("a playlist naming another file")
            << QByteArray("#EXTM3U\n#EXTINF:1,\n/etc/passwd\n");
        QTest::newRow("a picture") << QByteArray::fromHex(
            "89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c4890000000b49444154"
            "789c63f80f040009fb03fdfb5e6b2b0000000049454e44ae426082");
    }

    void whatIsNotALocalVideoGivesNothing() {
        QFETCH(QByteArray, content);
        // Every row is written under a .mp4 name, so the file extension alone cannot decide the
        // result.
        const QString path = write(QStringLiteral("result_content.mp4"), content);
        QVERIFY(VideoStill::firstFrame(path, QSize(120, 120)).isNull());
    }

    void slotsAreCappedAndFreedByTheirHolders() {
        // The counts below show a limit of two holders.
        PlaybackSlots playback(nullptr, 2);
        QSignalSpy released(&playback, &PlaybackSlots::released);
        QObject first, second;
        auto* third = new QObject;
        QVERIFY(playback.request(&first));
        QVERIFY(playback.request(third));
        // A holder asking again keeps its one slot and still gets true, without taking a second.
        QVERIFY(playback.request(&first)); // held already
        // Both slots are taken, so a new holder is refused.
        QVERIFY(!playback.request(&second));
        QCOMPARE(playback.held(), 2);

        // A holder that goes away without a word gives its slot back.
        delete third;
        QCOMPARE(playback.held(), 1);
        QCOMPARE(released.size(), 1);
        QVERIFY(playback.request(&second));
        playback.release(&first);
        // Releasing twice frees the slot only once, so held drops by one and released fires once
        // more.
        playback.release(&first);
        QCOMPARE(playback.held(), 1);
        QCOMPARE(released.size(), 2);
    }
};

QTEST_MAIN(VideoStillTest)
#include "tst_videostill.moc"
