// Runs every tst_*.qml of this folder (found when the program starts, so a new test file needs
// no build change) in one Qt Quick Test program, with the app's QML modules, texts and fonts.

#include "shell/AppSetup.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QFile>
#include <QQmlEngine>
#include <QSettings>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

Q_IMPORT_QML_PLUGIN(PelloraPlugin)
Q_IMPORT_QML_PLUGIN(Pellora_TestingPlugin)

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
        // Nothing a test stores may reach the user's real settings.
        if (!m_settings.isValid())
            qFatal("No temporary folder for the settings");
        TestEnvironment::redirectSettings(m_settings.path());
    }

private:
    QTemporaryDir m_settings;
    QTemporaryDir m_cache;
};

QUICK_TEST_MAIN_WITH_SETUP(pellora_qml, Setup)

#include "tst_qml.moc"
