#include "shell/Localisation.h"
#include "shell/Pellora.h"
#include "theme/Fonts.h"
#include "theme/PackagedAssets.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(PelloraPlugin)

int main(int argc, char* argv[]) {
    // GStreamer freezes now and then under Xvfb; the ffmpeg backend plays our muted videos.
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");

    QGuiApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Pellora"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("pellora.com"));
    QCoreApplication::setApplicationName(QStringLiteral("Pellora"));
    installLocalisation(application);
    if (!installFonts())
        qFatal("The application package is incomplete: a font is missing");
    requirePackagedAssets();

    Pellora entry;
    QQmlApplicationEngine engine;
    engine.setInitialProperties({{QStringLiteral("entry"), QVariant::fromValue(&entry)}});
    engine.load(QUrl(QStringLiteral("qrc:/Pellora/qml/Main.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;
    return application.exec();
}
