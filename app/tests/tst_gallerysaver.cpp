#include "errors/DialogManager.h"
#include "platform/DesktopPhotoLibrary.h"
#include "screens/GallerySaver.h"
#include "shell/Localisation.h"
#include "support/EventLog.h"

#include <QBuffer>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLocale>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent/QtConcurrentMap>
#include <unistd.h>

namespace {

QByteArray pngBytes() {
    QImage image(24, 16, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Every file of `folder` (hidden ones too, so a left-over temporary would show) with its bytes.
QMap<QString, QByteArray> filesIn(const QString& folder) {
    QMap<QString, QByteArray> files;
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden)) {
        QFile file(dir.filePath(name));
        file.open(QIODevice::ReadOnly);
        files.insert(name, file.readAll());
    }
    return files;
}

// A desktop whose file handler cannot be called: QDesktopServices answers false, as when the
// desktop refuses.
class RefusingDesktop : public QObject {
    Q_OBJECT
};

} // namespace

class GallerySaverTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<EventLog> m_events;
    std::unique_ptr<DesktopPhotoLibrary> m_library;

    DialogManager& dialogs() { return DialogManager::shared(); }
    QString pictures() const { return m_dir->filePath("Pictures/Pellora"); }
    QString videos() const { return m_dir->filePath("Videos/Pellora"); }

    QUrl writeResult(const QString& name, const QByteArray& bytes) {
        const QString path = m_dir->filePath("history/" + name);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return QUrl::fromLocalFile(path);
    }

private slots:
    void initTestCase() {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QVERIFY(installLocalisation(*QCoreApplication::instance()));
    }

    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        m_events = std::make_unique<EventLog>(m_dir->path());
        m_library = std::make_unique<DesktopPhotoLibrary>(pictures(), videos());
        while (!dialogs().isEmpty())
            dialogs().dismiss();
    }

    void saves_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("folder"); // where the copy lands: "Pictures" or "Videos"
        QTest::addColumn<QString>("typeWord");
        QTest::newRow("png picture") << "result_content.png" << pngBytes() << "Pictures" << "Image";
        QTest::newRow("mp4 video") << "result_content.mp4" << QByteArray("mp4 bytes") << "Videos"
                                   << "Video";
        // heic counts as a video type, so it takes the video way, unread.
        QTest::newRow("heic") << "result_content.heic" << QByteArray("heic bytes") << "Videos"
                              << "Video";
    }
    // A result is copied whole into the user's folder and one success box names its type.
    void saves() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, folder);
        QFETCH(QString, typeWord);
        GallerySaver saver(*m_library, dialogs(), m_events->manager());
        saver.save(writeResult(name, bytes));
        // The answer comes later, never inside the call.
        QVERIFY(dialogs().isEmpty());

        QTRY_COMPARE(dialogs().dialogs().size(), 1);
        const Dialog dialog = dialogs().front();
        QCOMPARE(dialog.kind(), Dialog::Kind::Success);
        // It names the folder, and its second button shows it.
        const QString where = m_dir->filePath(folder + "/Pellora");
        QCOMPARE(dialog.text(), qtTrId("savedToFolder").arg(typeWord, where));
        QVERIFY(dialog.text().startsWith(typeWord + " "));
        QCOMPARE(dialog.secondButtonTitle(), qtTrId("showInFolder"));
        QVERIFY(dialog.action());

        const auto saved = filesIn(where);
        QCOMPARE(saved.size(), 1);
        QCOMPARE(saved.first(), bytes);
        QCOMPARE(QFileInfo(saved.firstKey()).suffix(), QFileInfo(name).suffix());
        QVERIFY(!QDir(folder == "Pictures" ? videos() : pictures()).exists());
        QCOMPARE(m_events->names(), QStringList{"BUTTON_TAPPED"});
        QCOMPARE(m_events->events().first().properties,
                 std::optional<QVariantMap>({{"Button Name", "Save result"}}));
    }

    void failures_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("blocked"); // "": nothing; "file": a file named like the
                                              // folder; "read-only": the folder can't be written
        QTest::addColumn<QString>("typeWord");
        QTest::newRow("picture folder refused")
            << "result_content.png" << pngBytes() << "read-only" << "image";
        QTest::newRow("picture folder blocked by a file")
            << "result_content.jpg" << pngBytes() << "file" << "image";
        QTest::newRow("video folder blocked by a file")
            << "result_content.mov" << QByteArray("mov") << "file" << "video";
        QTest::newRow("picture that does not decode")
            << "result_content.png" << QByteArray("not a png") << "" << "image";
        QTest::newRow("empty picture") << "result_content.jpeg" << QByteArray() << "" << "image";
    }
    // Every failure ends in one "ERROR" event and one error box of unknown whose payload names
    // the type in lower case; the box itself shows the generic text.
    void failures() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, blocked);
        QFETCH(QString, typeWord);
        const bool isPicture = typeWord == "image";
        const QString folder = isPicture ? pictures() : videos();
        const QString parent = QFileInfo(folder).path();
        QDir().mkpath(parent);
        if (blocked == "file") {
            QFile file(folder);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else if (blocked == "read-only") {
            if (geteuid() == 0)
                QSKIP("root writes into read-only folders");
            QFile::setPermissions(parent, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        }

        GallerySaver saver(*m_library, dialogs(), m_events->manager());
        saver.save(writeResult(name, bytes));
        QTRY_COMPARE(dialogs().dialogs().size(), 1);
        QFile::setPermissions(parent, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner);

        const Dialog dialog = dialogs().front();
        QCOMPARE(dialog.kind(), Dialog::Kind::Error);
        const AppError expected = AppError::unknown(qtTrId("failedSaveToGallery").arg(typeWord));
        QCOMPARE(dialog.appError(), expected);
        QVERIFY(expected.text().contains(" " + typeWord + " "));
        QCOMPARE(dialog.body(), qtTrId("error"));

        const auto events = m_events->events();
        QCOMPARE(m_events->names(), (QStringList{"BUTTON_TAPPED", "ERROR"}));
        QCOMPARE(events.at(1).properties,
                 std::optional<QVariantMap>({{"error", expected.description()}}));
        QVERIFY(!QFileInfo(folder).isDir() || filesIn(folder).isEmpty());
    }

    // A result that is neither picture nor video is not saved and nothing is shown.
    void otherFilesAreIgnored() {
        GallerySaver saver(*m_library, dialogs(), m_events->manager());
        saver.save(writeResult("notes.txt", "text"));
        QTest::qWait(200);
        QVERIFY(dialogs().isEmpty());
        QCOMPARE(m_events->names(), QStringList{"BUTTON_TAPPED"});
        QVERIFY(!QDir(pictures()).exists() && !QDir(videos()).exists());
    }

    // Saving the same result twice keeps two copies; the answer still comes when the saver
    // that asked is gone.
    void savingTwiceKeepsBoth() {
        const QUrl result = writeResult("result_content.png", pngBytes());
        {
            GallerySaver saver(*m_library, dialogs(), m_events->manager());
            saver.save(result);
            saver.save(result);
        }
        QTRY_COMPARE(dialogs().dialogs().size(), 2);
        const auto saved = filesIn(pictures());
        QCOMPARE(saved.size(), 2);
        QCOMPARE(saved.first(), pngBytes());
        QCOMPARE(saved.last(), pngBytes());
    }

    // The folder under the home folder reads "~/...".
    void folderAsTheUserReadsIt() {
        QCOMPARE(GallerySaver::displayFolder(QDir::homePath() + "/Pictures/Pellora/Pellora 1.png"),
                 QStringLiteral("~/Pictures/Pellora"));
        QCOMPARE(GallerySaver::displayFolder("/media/card/Pellora/Pellora 1.png"),
                 QStringLiteral("/media/card/Pellora"));
    }

    // The desktop refusing to show the folder is said in an error box naming it.
    void refusedShowInFolderSaysSo() {
        RefusingDesktop desktop;
        QDesktopServices::setUrlHandler("file", &desktop, "openWithoutAnswer");
        GallerySaver::showInFolder(pictures() + "/Pellora 1.png");
        QDesktopServices::unsetUrlHandler("file");
        QCOMPARE(dialogs().dialogs().size(), 1);
        const Dialog dialog = dialogs().front();
        QCOMPARE(dialog.kind(), Dialog::Kind::Error);
        QCOMPARE(dialog.body(), qtTrId("desktopRefused").arg(pictures()));
    }

    void concurrentWritesNeverOverwrite_data() {
        QTest::addColumn<bool>("hardLinks");
        QTest::newRow("hard links") << true;
        // FAT, exFAT and some network shares: the name is claimed, then renamed onto.
        QTest::newRow("no hard links") << false;
    }
    // Many saves at once into one folder, all in the same second: each gets a name of its own
    // and keeps its own bytes; no temporary file is left behind.
    void concurrentWritesNeverOverwrite() {
        QFETCH(bool, hardLinks);
        QList<QByteArray> contents;
        for (int i = 0; i < 12; ++i)
            contents.append("content " + QByteArray::number(i));
        const QString folder = pictures();
        const QList<DesktopPhotoLibrary::Written> written =
            QtConcurrent::blockingMapped(contents, [folder, hardLinks](const QByteArray& bytes) {
                return DesktopPhotoLibrary::writeNew(folder, "png", bytes, {}, hardLinks);
            });
        QSet<QString> paths;
        for (qsizetype i = 0; i < written.size(); ++i) {
            QVERIFY2(!written[i].error, qPrintable(written[i].error.value_or("")));
            QVERIFY(written[i].path.startsWith(folder + "/Pellora "));
            QFile file(written[i].path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), contents[i]);
            paths.insert(written[i].path);
        }
        QCOMPARE(paths.size(), contents.size());
        QCOMPARE(filesIn(folder).size(), contents.size());
    }
};

QTEST_MAIN(GallerySaverTest)
#include "tst_gallerysaver.moc"
