// The packaged videos play from a copy kept in the app's cache folder: nothing goes to the
// temporary folder, where a killed app would leave it for good.
#include "screens/AppPlayerController.h"
#include "support/ReadFile.h"
#include "theme/Helpers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>
#include <QVideoFrame>
#include <QVideoSink>
#include <cstdlib>
#include <sys/stat.h>

namespace {

// A private temporary folder and cache folder for this run, set before anything reads them.
QString runFolder;

ino_t inode(const QString& path) {
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
}

QString tempFolder() {
    return runFolder + QStringLiteral("/tmp");
}

} // namespace

class ResourceFilesTest : public QObject {
    Q_OBJECT

public:
    static void initMain() {
        // The backend the app itself uses.
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");
        QByteArray base = QDir::tempPath().toLocal8Bit() + "/pellora-tst-resourcefiles-XXXXXX";
        runFolder = QString::fromLocal8Bit(::mkdtemp(base.data()));
        QDir().mkpath(tempFolder());
        qputenv("TMPDIR", QFile::encodeName(tempFolder()));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(runFolder + QStringLiteral("/cache")));
        QDir().mkpath(runFolder + QStringLiteral("/runtime"));
        QFile::setPermissions(runFolder + QStringLiteral("/runtime"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runFolder + QStringLiteral("/runtime")));
    }

private slots:
    void initTestCase() {
        QVERIFY(!runFolder.isEmpty());
        QCOMPARE(QDir::tempPath(), tempFolder());
    }

    void cleanupTestCase() { QDir(runFolder).removeRecursively(); }

    void videosPlayFromTheCacheWithoutTemporaryCopies_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("splash") << "splash_screen_video";
        QTest::newRow("first intro page") << "intro_1";
        QTest::newRow("second intro page") << "intro_2";
    }

    void videosPlayFromTheCacheWithoutTemporaryCopies() {
        QFETCH(QString, name);
        const QByteArray packaged = readFile(QStringLiteral(":/videos/%1.mp4").arg(name));
        QVERIFY(!packaged.isEmpty());

        // A file in the cache folder with the packaged bytes.
        const QUrl url = resourceVideoURL(name);
        QVERIFY(url.isLocalFile());
        const QString path = url.toLocalFile();
        const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        QVERIFY2(path.startsWith(cache + u'/'), qPrintable(path));
        QCOMPARE(readFile(path), packaged);

        // The next start reuses it as it is.
        const ino_t first = inode(path);
        QCOMPARE(resourceVideoURL(name), url);
        QCOMPARE(inode(path), first);

        // Playing it puts nothing into the temporary folder.
        QVideoSink sink;
        int frames = 0;
        connect(&sink, &QVideoSink::videoFrameChanged, this,
                [&](const QVideoFrame& frame) { frames += frame.isValid() ? 1 : 0; });
        AppPlayerController controller(url, AppPlayerController::Mode::Fill);
        controller.setVideoOutput(&sink);
        controller.layout(QSizeF(390, 600));
        QTRY_VERIFY_WITH_TIMEOUT(frames >= 2, 30000);
        QCOMPARE(QDir(tempFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
    }

    void damagedOrOutdatedCopiesAreReplaced() {
        const QUrl url = resourceVideoURL(QStringLiteral("intro_1"));
        const QString path = url.toLocalFile();
        const QByteArray packaged = readFile(QStringLiteral(":/videos/intro_1.mp4"));
        // Cut short (a full disk, a user's tinkering): written again.
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.resize(packaged.size() / 2));
        }
        QCOMPARE(resourceVideoURL(QStringLiteral("intro_1")), url);
        QCOMPARE(readFile(path), packaged);

        // A copy left by an earlier version of the app goes; other videos' copies stay.
        const QString folder = QFileInfo(path).absolutePath();
        QFile earlier(folder + QStringLiteral("/intro_1-0123456789abcdef.mp4"));
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("an older intro");
        earlier.close();
        const QString splash = resourceVideoURL(QStringLiteral("splash_screen_video")).toLocalFile();
        QCOMPARE(resourceVideoURL(QStringLiteral("intro_1")), url);
        QVERIFY(!earlier.exists());
        QVERIFY(QFile::exists(splash));
        QCOMPARE(QDir(folder).entryList({QStringLiteral("intro_1-*")}, QDir::Files),
                 QStringList{QFileInfo(path).fileName()});
    }
};

QTEST_MAIN(ResourceFilesTest)
#include "tst_resourcefiles.moc"
