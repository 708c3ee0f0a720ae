// The component gallery: every shared control in its states, with fixed data and no service.
//   pellora-gallery [--page NAME]
// --page picks one state (see Gallery.qml). scripts/screenshots.sh shoots the same pages through
// the components scene.

#include "shell/AppSetup.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(PelloraPlugin)
Q_IMPORT_QML_PLUGIN(Pellora_TestingPlugin)

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("PelloraGallery"));
    AppSetup::prepare(application);

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption pageOption(QStringLiteral("page"), QStringLiteral("State to show."),
                                        QStringLiteral("name"), QStringLiteral("theme"));
    parser.addOption(pageOption);
    parser.process(application);

    QQmlApplicationEngine engine;
    engine.setInitialProperties({{QStringLiteral("page"), parser.value(pageOption)}});
    engine.load(QUrl(QStringLiteral("qrc:/gallery/Gallery.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;

    return application.exec();
}
