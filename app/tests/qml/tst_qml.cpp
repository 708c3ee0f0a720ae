// Runs every tst_*.qml of this folder (found when the program starts, so a new test file needs
// no build change) in one Qt Quick Test program, with the app's QML modules, texts and fonts.

#include "gallery/QueueFixtures.h"
#include "shell/AppSetup.h"
#include "support/TestEnvironment.h"
#include "workflow/SwapModel.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QQmlEngine>
#include <QSettings>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

Q_IMPORT_QML_PLUGIN(PelloraPlugin)

// Puts a swap model into the states the service would bring it to (faces known, a target
// uploaded), for the views that show them.
class SwapModelFixtures : public QObject {
    Q_OBJECT

public:
    Q_INVOKABLE void setSourceFaces(SwapModel* model, const QList<QUrl>& faces) {
        model->setSourceFaces(faces);
    }
    Q_INVOKABLE void setTarget(SwapModel* model, const QUrl& content, const QUrl& face) {
        model->applyUpload(content, face.isEmpty() ? QList<QUrl>() : QList<QUrl>{face}, true);
    }
    // A target with several faces (a group photo).
    Q_INVOKABLE void setTargetFaces(SwapModel* model, const QUrl& content, const QList<QUrl>& faces) {
        model->applyUpload(content, faces, true);
    }
};

// Folders of files with the ages the picker's tests need; gone when the program ends.
class FolderFixtures : public QObject {
    Q_OBJECT

public:
    // Each entry is "name" or "name/" (a folder) with its age in seconds, as {name, age}.
    // Files of a picture type hold a small picture; the rest a few bytes.
    Q_INVOKABLE QUrl makeFolder(const QVariantList& entries) {
        const QString folder = m_root.filePath(QString::number(m_made++));
        QDir().mkpath(folder);
        const QDateTime now = QDateTime::currentDateTime();
        for (const QVariant& entry : entries) {
            const QVariantMap fields = entry.toMap();
            const QString name = fields.value(QStringLiteral("name")).toString();
            const QDateTime time = now.addSecs(-fields.value(QStringLiteral("age")).toLongLong());
            const QString path = QDir(folder).filePath(name);
            if (name.endsWith(u'/')) {
                QDir().mkpath(path);
            } else if (name.endsWith(u".jpg") || name.endsWith(u".png")) {
                QImage picture(16, 12, QImage::Format_RGB32);
                picture.fill(Qt::darkCyan);
                picture.save(path);
            } else {
                QFile file(path);
                if (file.open(QIODevice::WriteOnly))
                    file.write("not a picture");
            }
            QFile file(path);
            if (file.open(QIODevice::ReadWrite))
                file.setFileTime(time, QFileDevice::FileModificationTime);
        }
        return QUrl::fromLocalFile(folder);
    }

private:
    QTemporaryDir m_root;
    int m_made = 0;
};

class Setup : public QObject {
    Q_OBJECT

public slots:
    void applicationAvailable() {
        // Not in test mode: the screenshot scenes find their files under XDG_DATA_HOME.
        TestEnvironment::name(QStringLiteral("PelloraQmlTests"), false);
        // The packaged videos are copied into the cache folder to be played: a throwaway one.
        if (!m_cache.isValid())
            qFatal("No temporary folder for the cache");
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_cache.path()));
        AppSetup::prepare(*QCoreApplication::instance());
    }

    void qmlEngineAvailable(QQmlEngine*) {
        // Tests fill the shared dialog and preloader queues through `QueueFixtures`.
        static const bool registered =
            qmlRegisterSingletonInstance("Pellora.Testing", 1, 0, "QueueFixtures", &m_fixtures) >= 0;
        Q_UNUSED(registered)
        static const bool swapFixtures = qmlRegisterSingletonInstance(
            "Pellora.Testing", 1, 0, "SwapModelFixtures", &m_swapFixtures) >= 0;
        Q_UNUSED(swapFixtures)
        static const bool folderFixtures = qmlRegisterSingletonInstance(
            "Pellora.Testing", 1, 0, "FolderFixtures", &m_folderFixtures) >= 0;
        Q_UNUSED(folderFixtures)
        // Nothing a test stores may reach the user's real settings.
        if (!m_settings.isValid())
            qFatal("No temporary folder for the settings");
        TestEnvironment::redirectSettings(m_settings.path());
    }

private:
    QTemporaryDir m_settings;
    QTemporaryDir m_cache;
    QueueFixtures m_fixtures;
    SwapModelFixtures m_swapFixtures;
    FolderFixtures m_folderFixtures;
};

QUICK_TEST_MAIN_WITH_SETUP(pellora_qml, Setup)

#include "tst_qml.moc"
